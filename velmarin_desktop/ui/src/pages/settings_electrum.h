// The Electrum servers page of the settings dialog: per network a tab, per chain a choice of the
// built-in servers or a custom one. The form is built once per visit from the model's rows and
// never rewritten by later ones; only Test and Save tell the model anything.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/values.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::settings::electrum {

using Network = velmarin_wallet::network::Network;
using Chain = velmarin_wallet::electrum_server::Chain;

// The networks of the two tabs, in tab order.
inline constexpr std::array<Network, 2> TAB_NETWORKS = {Network::Mainnet, Network::Testnet};

// One network and chain as the user edits it.
struct FormRow {
    std::optional<std::uint32_t> selected;  // a preset; none: the custom server
    std::shared_ptr<ui_kit::TextInput> host;
    std::shared_ptr<ui_kit::TextInput> port;
    bool tls = false;
    Chain chain = Chain::Liquid;
    Network network = Network::Mainnet;
};

struct ElectrumForm {
    std::vector<FormRow> rows;
    std::size_t tab = 0;  // an index of TAB_NETWORKS

    // The form of the model's rows, on the first tab.
    static ElectrumForm make(const std::vector<velmarin_desktop::ui::ElectrumServerRow>& rows);
    // The rows of `network` (all rows without one), in form order, their texts as typed.
    std::vector<velmarin_desktop::ui::ElectrumServerInput> inputs(
        std::optional<Network> network) const;
};

// "Mainnet" for the main network, "Testnet" for any other.
std::string tab_label(Network network);

// The row at `index` of the view's form, drawn with the presets and status of the model's row
// of the same network and chain; nothing when the model has no such row.
std::optional<ui_kit::Element> server(
    app_view::AppView& view, std::size_t index, const FormRow& row,
    const std::vector<velmarin_desktop::ui::ElectrumServerRow>& rows, bool checking);

// The 520-pixel card; makes the view's form when it has none.
ui_kit::Element render(app_view::AppView& view,
                       const std::vector<velmarin_desktop::ui::ElectrumServerRow>& rows,
                       bool checking);

}  // namespace velmarin::pages::settings::electrum
