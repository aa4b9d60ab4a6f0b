// The USDt transfer popups: the form with its Receive and Send tabs, the deposit address of a
// chain, the review of a send, and the body of the shared sent card. They draw the dialog's view
// as it stands and send every action to the model; only the form's two inputs and the deposit
// page's QR flag live on the root view between renders.
#pragma once

#include <cstdint>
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

namespace velmarin::pages::ostrelle {

namespace ui = velmarin_desktop::ui;

// The display name and the token label of a foreign chain ("Tron", "USDT (TRC-20)").
struct ChainLabel {
    std::string_view name;
    std::string_view token;
};
ChainLabel chain_label(ui::TetherChain chain);

// --- The form ------------------------------------------------------------------------------------

// What the form page keeps between renders, on the root view while a page of the dialog short of
// its sent page is on the stack.
struct TetherForm {
    std::shared_ptr<ui_kit::TextInput> address_input;
    std::shared_ptr<ui_kit::TextInput> amount_input;
    // The amount revision whose text was last written into the amount input; none for a new form.
    std::optional<std::uint32_t> synced_rev;

    // Two empty inputs that send their whole text, untrimmed, on every edit by the user.
    static TetherForm create();
    // Takes the model's amount text into the input only when its revision moved (or the form is
    // new) and the texts differ, so that the echo of what the user types never overwrites it.
    void sync_amount(const ui::TetherSendForm& form);
};

// The form page; a page of any other kind is a bug. Creates the view's form on first use.
ui_kit::Element render(app_view::AppView& view, const ui::UiPage& page);
// One of the two tabs. Only the tab not selected, while `enabled`, takes a click.
ui_kit::Element direction_tab(ui::TetherDirection direction, bool selected, bool enabled);
// The line of the rates' state; none once they are loaded.
std::optional<ui_kit::Element> rates_line(const ui::TetherRates& rates);

// --- The deposit page ----------------------------------------------------------------------------

// The chain's permanent deposit address with its terms; the QR button flips the view's
// `deposit_qr_shown`.
ui_kit::Element render_deposit(app_view::AppView& view, std::string_view address,
                               ui::TetherChain chain, const ui::TetherTerms& terms);
// The button of a chain on the Receive tab, with the terms or the note under it.
ui_kit::Element deposit_chain_row(const ui::TetherDepositChain& row, bool enabled);
// One bullet line per text, in order.
ui_kit::Element bullets(std::vector<std::string> lines);
// The lines the deposit page lists for the chain and its terms: 3 to 5.
std::vector<std::string> deposit_lines(ui::TetherChain chain, const ui::TetherTerms& terms);

// --- The review and the sent card ----------------------------------------------------------------

// The review of a send; a page of any other kind is a bug.
ui_kit::Element render_confirm(const ui::UiPage& page);
// What arrives on the target chain: exactly that amount when `exact`, else at least it.
ui_kit::Element summary_card(const ui::TetherSummary& summary, bool exact);
// The body of the sent card, naming the chain and the usual time when known.
std::string sent_text(std::string_view chain, const std::optional<std::string>& expected);

}  // namespace velmarin::pages::ostrelle
