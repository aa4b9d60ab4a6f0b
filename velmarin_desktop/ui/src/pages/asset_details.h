// The popup of one asset of the wallet: its name and ticker, the wallet's balance and its value,
// the asset id with a copy action, precision and issuer, the supply the trading server reports,
// and the way to its market and to a block explorer.
#pragma once

#include <string_view>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::asset_details {

// The 560-pixel card; the root view adds the backdrop.
ui_kit::Element render(app_view::AppView& view,
                       const velmarin_desktop::ui::page::AssetDetails& page);
// A label in a fixed column, then its value.
ui_kit::Element row(std::string_view label, std::string_view value);

}  // namespace velmarin::pages::asset_details
