// The popup of one transaction: its kind, chain, amounts, date, status, fee and id, a private
// memo, and the block-explorer link, which for Liquid carries the wallet's unblinding data.
#pragma once

#include <string_view>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::tx_details {

namespace ui = velmarin_desktop::ui;

// Keeps the memo input of the first details popup on the stack: made, seeded with the stored
// memo, when the popup appears or shows another transaction, and dropped without a popup. Its
// edits send SetMemo with the whole text; the stored memo is never written into it again.
void sync_memo(app_view::AppView& view);

// The 560-pixel card; the root view adds the backdrop.
ui_kit::Element render(app_view::AppView& view, const ui::page::TxDetails& page);
// One amount, white when it leaves the wallet, green when it comes in.
ui_kit::Element amount_line(const ui::TxAmount& amount);
// A label in an 80-pixel column, then its value.
ui_kit::Element row(std::string_view label, std::string_view value);

}  // namespace velmarin::pages::tx_details
