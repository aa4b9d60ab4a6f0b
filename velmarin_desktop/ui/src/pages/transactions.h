// The history of the selected wallet beside the rail: a count line, the search box, the CSV
// export, six filter chips and a virtualised table of every transaction and peg order. The model
// filters, searches and counts; the page shows what it gets and sends the user's choices back.
#pragma once

#include <cstddef>
#include <string>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::transactions {

namespace ui = velmarin_desktop::ui;

// The table column is never narrower than this; a narrower content area scrolls it sideways.
inline constexpr float kTableMinWidth = 918;

// Keeps the search input: made empty on the first render with a history page on the stack and
// kept until one without; its edits send Search with the whole text. The model's search text is
// never written into it, so typing is never interrupted by the answers.
void sync_search(app_view::AppView& view);

// The history content of the main page.
ui_kit::Element render(app_view::AppView& view, const ui::page::Transactions& page);
// Row `index` of the table; a click opens the transaction, or the peg order's status.
ui_kit::Element tx_row(std::size_t index, const ui::TxRow& row);

// The header's count line: the plural follows `total`, and the listed count shows only when the
// filter or the search hides rows.
std::string count_line(std::size_t listed, std::uint32_t total);
// The text of an empty table.
std::string empty_text(const ui::page::Transactions& page);
// The status cell's text.
std::string status_text(const ui::TxRow& row);

}  // namespace velmarin::pages::transactions
