// The status popup of one stored peg order: what the server last reported of it (state, order
// data, the deposits it saw with their payouts, the two addresses) and two editors, the return
// address for refunds of a peg-out and the Bitcoin payout fee rate. Every value comes from the
// model's view; the controls only send messages. Two inputs and a select live on the root view
// between renders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/page.h"
#include "velmarin_desktop/ui/src/pages/peg.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::peg_status {

namespace ui = velmarin_desktop::ui;

// What the status popup keeps between renders, on the root view while such a popup is on the
// stack. The label copy and the remembered index say what was last handed to the fee select, so
// that only the user's own picks reach the model.
struct PegStatusForm {
    std::vector<std::string> fee_labels;
    std::optional<std::uint32_t> fee_index;
    std::shared_ptr<ui_kit::TextInput> return_address_input;
    std::shared_ptr<peg::Select> fee_select;
    std::shared_ptr<ui_kit::TextInput> custom_fee_input;

    // Empty inputs, each sending its whole text, untrimmed, on every edit by the user, and an
    // empty select. The return address's placeholder is in the language of this moment.
    static PegStatusForm create(app_view::AppView& view);
    // A select over `labels` with `selected`, whose picks go to the fee select handler.
    static std::shared_ptr<peg::Select> new_select(std::vector<std::string> labels,
                                                   std::optional<std::size_t> selected,
                                                   app_view::AppView& view);
    // Brings the fee select in line with the page's rates and chosen row, once per render.
    void sync_fees(const ui::page::PegStatus& page, app_view::AppView& view);
};

// The status popup, kind 37; any other kind gives an empty element and touches nothing. Creates
// the view's form on first use and syncs its fee select.
ui_kit::Element render(app_view::AppView& view, const ui::UiPage& page);

// One deposit: its txid, amount and state, and its payout and payout transaction when the server
// reported them. A line above it parts it from what comes before.
ui_kit::Element tx_rows(const ui::PegTx& deposit);

// A labelled address with an icon-only copy button named `id`. The copy goes to the clipboard
// and the window tells the user; the model hears nothing of it.
ui_kit::Element address_row(std::string id, std::string_view label, std::string value,
                            app_view::AppView& view);

}  // namespace velmarin::pages::peg_status
