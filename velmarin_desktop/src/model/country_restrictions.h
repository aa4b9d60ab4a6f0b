// The notice of a security token that only residents of some countries may hold: the server's
// asset list per wallet, the check when a market of such an asset is selected, and the notice's
// view and answers.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin_desktop::model::country_restrictions {

// The domain of the security-token issuer whose assets carry the notice, as it appears in an
// asset's registrar text. Set when the program is configured.
extern const std::string_view kRestrictedIssuerDomain;

// The server's record of an asset that has a registrar.
struct ServerAsset {
    std::optional<std::string> domain_agent;  // the registrar; always present once stored
    std::optional<std::string> domain_agent_link;
    // ISO 3166-1 alpha-3 codes as the server sent them; absent without restrictions, empty when
    // the restrictions allow no country.
    std::optional<std::vector<std::string>> allowed_countries;
    friend bool operator==(const ServerAsset&, const ServerAsset&) = default;
};

// The notice on screen: the blocked countries' texts, shared with its views.
struct CountryNotice {
    ui::SharedList<std::string> countries;
    WalletId wallet;
    ui::AssetId asset;
    friend bool operator==(const CountryNotice&, const CountryNotice&) = default;
};

// Requests the server's asset list for the wallet, when its server link comes up; the answer
// replaces the wallet's `server_assets`.
void load(Model& model, WalletId wallet, Effects& effects);
// A market of this base asset was selected (or the list arrived while it is): raises the notice
// once for a restricted asset of the issuer, unless the user asked never to see it again.
void market_shown(Model& model, WalletId wallet, const ui::AssetId& asset);
// Every country of the table whose code is not byte for byte one of `allowed`, as
// "Name (Native name)", in the table's order.
std::vector<std::string> blocked_countries(const std::vector<std::string>& allowed);
// The notice's page; none while its wallet is closed.
std::optional<ui::UiPage> view(const CountryNotice& notice, const Model& model);
// Close or DontShowAgain: the notice goes; DontShowAgain also keeps that in the settings.
void update(Model& model, ui::UiCountryRestrictions message, Effects& effects);

}  // namespace velmarin_desktop::model::country_restrictions
