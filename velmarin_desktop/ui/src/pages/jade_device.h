// The Jade device popup of the add-wallet wizard: what the chosen device reports, the network to
// unlock it for, and Unlock or Continue. The network choice is the one thing kept between
// renders, on the root view.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::jade_device {

using velmarin_wallet::network::Network;

// The choice of the device page: kept while the device and the offered networks stay the same.
struct JadeDeviceForm {
    std::string device;
    std::vector<Network> choices;  // the page's networks without Regtest, in order
    Network selected = Network::Mainnet;
};

// "Liquid", "Liquid Testnet", "Regtest".
std::string_view network_name(Network network);

ui_kit::Element render(app_view::AppView& view, const velmarin_desktop::ui::page::JadeDevice& page);
// A label in a 96-pixel muted column, then the value, in small text.
ui_kit::Element info_row(std::string_view label, std::string_view value);

}  // namespace velmarin::pages::jade_device
