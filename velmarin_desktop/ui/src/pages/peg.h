// The peg popups: the form on which the user picks the two sides, types an amount on either side
// and picks the Bitcoin fee rate, and the created order that someone else or the wallet pays.
// Both draw the model's view as it stands and send every action to the model; only the form's
// controls, with copies of what was last put into them, live on the root view between renders.
// The small widgets at the end are shared with the peg status and USDt transfer pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::peg {

namespace ui = velmarin_desktop::ui;

// A select that lives across renders: its items, its selection and where its events go. The
// element drawn from it shows both; a pick by the user first becomes the selection, as the
// widget shows it at once, then raises the event. A select the form has replaced raises none.
struct Select {
    std::vector<std::string> items;
    std::optional<std::size_t> selected;
    std::function<void(const Select&)> on_event;
};

// Which amount input the user typed in last.
inline constexpr std::uint8_t kSendSide = 0;
inline constexpr std::uint8_t kRecvSide = 1;
inline constexpr std::uint8_t kNoSide = 2;

// Which select an event comes from.
inline constexpr std::uint8_t kFromSelect = 0;
inline constexpr std::uint8_t kToSelect = 1;
inline constexpr std::uint8_t kFeeSelect = 2;

// What the form page keeps between renders, on the root view while a peg form is on the stack.
// The copies say what was last handed to each control, so that the model's values reach the
// controls without fighting the user's typing and a value put there by the page is never sent
// back as if the user had chosen it.
struct PegForm {
    std::vector<ui::PegChoice> from_items;
    std::vector<ui::PegChoice> to_items;
    std::vector<std::string> fee_labels;
    std::optional<std::uint32_t> fee_index;
    std::optional<std::uint32_t> last_amount_rev;
    std::optional<ui::PegChoiceId> from_id;
    std::optional<ui::PegChoiceId> to_id;
    std::shared_ptr<Select> from_select;
    std::shared_ptr<Select> to_select;
    std::shared_ptr<Select> fee_select;
    std::shared_ptr<ui_kit::TextInput> address_input;
    std::shared_ptr<ui_kit::TextInput> custom_fee_input;
    std::shared_ptr<ui_kit::TextInput> send_input;
    std::shared_ptr<ui_kit::TextInput> recv_input;
    std::uint8_t edited_side = kNoSide;

    // Empty inputs and selects, each sending the user's changes as they happen: the address and
    // the custom rate their whole text, untrimmed, on every edit.
    static PegForm create(app_view::AppView& view);
    // A select over `labels` with `selected`, whose events go to the select handler of `which`.
    static std::shared_ptr<Select> new_select(std::vector<std::string> labels,
                                              std::optional<std::size_t> selected,
                                              std::uint8_t which, app_view::AppView& view);
    // Every edit of `input` by the user marks `side` as the one typed in and sends its whole text
    // as that side's amount.
    static void subscribe_amount(const std::shared_ptr<ui_kit::TextInput>& input, std::uint8_t side,
                                 app_view::AppView& view);
    // Writes `text` into `input` unless it already holds exactly that: no event, no message.
    static void sync_amounts(ui_kit::TextInput& input, const std::string& text);

    // Brings the selects and, when the page has amounts, the amount inputs and the fee select in
    // line with the page, once per render.
    void sync(const ui::page::Peg& page, app_view::AppView& view);
};

// The labels of `choices`, in order.
std::vector<std::string> select_items(const std::vector<ui::PegChoice>& choices);

// Whether Continue may be pressed: the direction is known, nothing is requested, a typed
// receiving address is there and accepted, and amounts, when the page has them, are ready. Without
// amounts it may: the model then says what is missing.
bool can_continue(const ui::page::Peg& page);

// The peg form, kind 33. Creates the view's form on first use and syncs it with the page.
ui_kit::Element render(app_view::AppView& view, const ui::page::Peg& page);
// The two amount inputs, the fee-rate block when the page offers rates, the fee rows and the
// status line.
ui_kit::Element amounts_section(const ui::PegAmounts& amounts, const PegForm& form);
// One labelled amount input, named `id`, with its unit and, `with_max`, the Max button.
ui_kit::Element amount_row(std::string id, std::string_view label,
                           const std::shared_ptr<ui_kit::TextInput>& input, std::string_view unit,
                           bool with_max);

// A created order, kind 34: the peg address with its QR code and Copy while someone else pays,
// the rows, the note of the funding stage and its buttons.
ui_kit::Element render_order(app_view::AppView& view, const ui::PegOrder& order);

// The direction as the hint under the title says it.
std::string direction_text(bool peg_out);

// The heading of one section of a form: small medium-weight text in the muted colour.
ui_kit::Element section_label(std::string_view label);

// One line of details: the label at the left end in the muted colour, the value at the right end
// in the monospace face.
ui_kit::Element info_row(std::string_view label, std::string_view value);

}  // namespace velmarin::pages::peg
