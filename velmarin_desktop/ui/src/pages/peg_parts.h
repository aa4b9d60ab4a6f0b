// What the peg page sources share: their unit size, colours, small texts, footer row, the fee
// select with its sync and pick rules, the custom rate box, the copy of an address and the way
// the form's clicks reach the model. Only those sources include it.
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
#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/ui/src/pages/peg.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::peg {

inline constexpr float kRem = 16;

// Hands the message to the model.
void send(const velmarin_desktop::ui::UiPeg& message);

// The theme's muted text colour, its colour of errors and its colour of warnings.
ui_kit::Color muted();
ui_kit::Color danger();
ui_kit::Color warning();

// A line of small text in `color`.
ui_kit::Element small_text(std::string text, ui_kit::Color color);

// A block of a form: its `section_label` heading, then what the caller adds, a little apart.
ui_kit::Element section(std::string_view label);

// The row of a page's last buttons, at its right end, a little apart from what is above.
ui_kit::Element footer_row();

// A select entity over `labels` with `selected`, whose events go to `on_event`.
std::shared_ptr<Select> make_select(std::vector<std::string> labels,
                                    std::optional<std::size_t> selected,
                                    std::function<void(const Select&)> on_event);

// The element of a select entity named `id`. A pick first becomes the entity's selection, as
// the widget shows it at once, then raises the entity's event.
ui_kit::Element select_element(const std::shared_ptr<Select>& select, std::string id,
                               std::string placeholder);

// A box `width` pixels wide holding the custom fee-rate input named `id`, with its "sat/vB"
// suffix beside it.
ui_kit::Element custom_fee_box(const std::shared_ptr<ui_kit::TextInput>& input, std::string id,
                               float width, bool disabled);

// Brings a fee select in line with the view's `rates` and chosen row `index`: equal labels leave
// the select alone, the same number of labels replaces its items in place (same entity, same
// subscription), another number has `rebuild` make a new one over the labels already carrying
// the row. Then the selection follows `index`, and `labels` and `remembered` hold what was synced.
void sync_fee_select(const std::vector<std::string>& rates, std::optional<std::uint32_t> index,
                     std::vector<std::string>& labels, std::optional<std::uint32_t>& remembered,
                     std::shared_ptr<Select>& select,
                     const std::function<std::shared_ptr<Select>(
                         std::vector<std::string>, std::optional<std::size_t>)>& rebuild);

// The row a fee select's event asks for: its selection, when there is one inside `labels` that
// differs from the `remembered` row of the view. None otherwise, so that a selection the sync set
// and a pick of the row already chosen are never sent.
std::optional<std::uint32_t> picked_fee(const Select& select,
                                        const std::vector<std::string>& labels,
                                        std::optional<std::uint32_t> remembered);

// What a click on a copy button of an address does: the address goes to the clipboard and the
// window says so. The model hears nothing of it.
ui_kit::Handler copy_address(app_view::AppView& view, std::string address);

}  // namespace velmarin::pages::peg
