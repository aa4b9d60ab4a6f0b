// Stand-in until the markets are built: the country-restriction notice.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin_desktop::model::country_restrictions {

// The server's record of an asset that has a registrar, as the wallet keeps it (plain data until
// the markets fill it).
struct ServerAsset {
    std::optional<std::string> domain_agent;  // the registrar
    std::optional<std::string> domain_agent_link;
    std::optional<std::vector<std::string>> allowed_countries;
    friend bool operator==(const ServerAsset&, const ServerAsset&) = default;
};

// Requests the server's asset list for the wallet, when its server link comes up.
void load(Model& model, WalletId wallet, Effects& effects);
void update(Model& model, bool dont_show_again, Effects& effects);
std::optional<ui::UiPage> view(const ui::SharedList<std::string>& notice, const Model& model);

}  // namespace velmarin_desktop::model::country_restrictions
