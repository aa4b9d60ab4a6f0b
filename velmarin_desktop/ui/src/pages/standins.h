// Stand-ins until the order book, the order panel and the prices of the Markets page and the
// peg status page are built: each renderer draws a plain card whose element id is "standin-"
// and its page kind ("standin-peg"), so that stacks can be checked, and each form is an empty
// shell. The issue that builds a page replaces its namespace here with its own header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui_kit/element.h"
#include "platform/ui_kit/scroll_state.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages {

namespace ui = velmarin_desktop::ui;
using app_view::AppView;
using ui_kit::Element;

// The stand-in card of a page kind.
Element standin(std::string_view kind);

namespace markets {
struct OrderForm {};
// Keeps the view's order form in step with the stack: dropped without a Markets page.
void sync_order_form(AppView& view);
// The order book's side, the order panel and a price of the Markets page, each a plain box.
Element book_side(std::string id, std::string empty_text, std::string title,
                  const std::vector<ui::OrderRow>& rows, std::uint32_t colour,
                  const ui::page::MarketView& market, std::shared_ptr<ui_kit::ScrollState> scroll,
                  bool connected);
Element order_panel(AppView& view, const ui::page::Markets& page);
Element price_figure(std::string_view label, const std::optional<std::string>& price,
                     std::string_view ticker);
}  // namespace markets
namespace peg_status {
struct PegStatusForm {};
Element render(AppView& view, const ui::page::PegStatus& page);
}  // namespace peg_status

}  // namespace velmarin::pages
