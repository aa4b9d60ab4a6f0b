// The Markets tab of the main page: the wallet's markets grouped by kind in a scrolling list,
// and for the selected one its header with tickers, kind and prices, the price chart, the order
// book and the order panel. The page keeps nothing of its own; what it shows comes from the
// view model and a few fields of the root view on every render.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/page.h"
#include "velmarin_desktop/ui/src/pages/markets_chart.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::markets {

namespace ui = velmarin_desktop::ui;

// The page, drawn in the main page's content area. Only a Markets page may be given.
ui_kit::Element render(app_view::AppView& view, const ui::UiPage& page);

// Row `index` of the market list (headings between groups are not counted). The selected row
// is highlighted and takes no click; any other selects its market.
ui_kit::Element market_row(app_view::AppView& view, std::size_t index, const ui::MarketRow& row,
                           bool selected);

// A ticker that opens its asset's details.
ui_kit::Element asset_link(std::string id, std::string_view ticker, const ui::AssetId& asset);

// The two assets' icons at `size`, the quote's overlapping the base's by a third; an image id
// without an image shows the default icon.
ui_kit::Element pair_icons(const app_view::AppView& view, ui::ImageId base, ui::ImageId quote,
                           float size);

}  // namespace velmarin::pages::markets
