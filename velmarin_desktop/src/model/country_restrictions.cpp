/*
 * Warns about tokens that residents of some countries may not hold. The server's asset list is cut
 * down to entries with a registrar and stored on the wallet; market_shown reads it when a market
 * is selected and puts a notice in the model, which view turns into a page and update removes.
 * List and selection can come in either order, so the answer's handler calls market_shown again
 * for the market on screen. model.country_check_asset holds the last asset checked and keeps
 * repeated selections quiet.
 */
#include "velmarin_desktop/src/model/country_restrictions.h"

#include <algorithm>

#include "platform/base/src/log.h"
#include "velmarin_desktop/src/model/markets.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_wallet/src/countries.h"

namespace velmarin_desktop::model::country_restrictions {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model::country_restrictions";
using base::log::Level;
namespace api = velmarin_api;
namespace server = velmarin_wallet::server;
using ServerAssets = std::map<elements::AssetId, ServerAsset>;

// Only a secure page is offered for registering.
constexpr std::string_view kHttps = "https://";

// A case-sensitive substring test, so the domain may stand anywhere in the registrar text.
bool is_restricted_issuer(const ServerAsset& asset) {
    return asset.domain_agent &&
           asset.domain_agent->find(kRestrictedIssuerDomain) != std::string::npos;
}

// The registrar entries of an asset list; a later duplicate replaces an earlier one.
ServerAssets registrar_entries(std::vector<api::Asset>& assets) {
    ServerAssets out;
    for (auto& asset : assets) {
        if (!asset.domain_agent) continue;
        // The strings are moved out of the response, while asset_id is left intact because it is
        // still needed as the key.
        ServerAsset entry{std::move(asset.domain_agent), std::move(asset.domain_agent_link),
                          std::nullopt};
        if (asset.amp_asset_restrictions) {
            // A restrictions object without a list allows no country at all.
            entry.allowed_countries = std::move(asset.amp_asset_restrictions->allowed_countries)
                                          .value_or(std::vector<std::string>{});
        }
        out.insert_or_assign(asset.asset_id, std::move(entry));
    }
    return out;
}

void assets_answered(Model& model, WalletId wallet, server::Result result) {
    // A failed or unexpected answer returns before anything is stored, so a list from an earlier
    // request stays in use.
    if (const auto* error = std::get_if<server::Error>(&result)) {
        VM_LOG_TO(kTarget, Level::Warn, "Assets failed: {}", error->what());
        return;
    }
    auto& response = std::get<api::Response>(result);
    // The alternative is picked by the method's number, so the response variant must keep its
    // alternatives in the order of api::Method.
    auto* list = std::get_if<static_cast<std::size_t>(api::Method::Assets)>(&response);
    if (list == nullptr) {
        VM_LOG_TO(kTarget, Level::Error, "unexpected Assets response");
        return;
    }
    ServerAssets entries = registrar_entries(list->assets);
    const auto restricted = std::ranges::count_if(entries, [](const auto& entry) {
        return entry.second.allowed_countries && is_restricted_issuer(entry.second);
    });
    VM_LOG_TO(kTarget, Level::Info, "{} assets with a registrar, {} with country restrictions",
              entries.size(), restricted);
    // The wallet may have been closed while the request was under way, hence the lookup by id at
    // this point.
    const auto found = model.wallets.find(wallet);
    if (found == model.wallets.end()) return;
    found->second.server_assets = std::move(entries);
    if (model.markets && model.markets->wallet == wallet && model.markets->selected) {
        market_shown(model, wallet, model.markets->selected->base);
    }
}

}  // namespace

void load(Model& model, WalletId wallet, Effects& effects) {
    model.send_server_request(
        wallet,
        api::Request::make<api::Method::Assets>(api::AssetsRequestParam{
            .embedded_icons = false, .all_assets = true, .amp_asset_restrictions = true}),
        [wallet](Model& m, Effects&, server::Result result) {
            assets_answered(m, wallet, std::move(result));
        },
        effects);
}

void market_shown(Model& model, WalletId wallet, const ui::AssetId& asset) {
    // Selecting A, A, B, A checks A, B and A again: just the last asset is remembered.
    if (model.country_check_asset == asset) return;
    const auto found = model.wallets.find(wallet);
    // Without the list the check waits for it: the list's arrival checks the market again.
    if (found == model.wallets.end() || !found->second.server_assets) return;
    // Recorded once the list is known to be there; set earlier, the call made on the list's
    // arrival would return at the top and the notice would be lost. It precedes the tests below,
    // so an unrestricted asset is remembered too.
    model.country_check_asset = asset;
    const auto& assets = *found->second.server_assets;
    const auto entry = assets.find(asset);
    if (entry == assets.end() || !entry->second.allowed_countries || !entry->second.domain_agent) {
        return;
    }
    if (!is_restricted_issuer(entry->second) || model.settings.country_restrictions_dismissed) {
        return;
    }
    model.country_notice = CountryNotice{
        ui::SharedList<std::string>(blocked_countries(*entry->second.allowed_countries)), wallet,
        asset};
}

// An empty allowed list blocks the whole table, and a code in it that the table lacks has no
// effect.
std::vector<std::string> blocked_countries(const std::vector<std::string>& allowed) {
    std::vector<std::string> out;
    for (const auto& country : velmarin_wallet::countries::all()) {
        if (std::ranges::find(allowed, country.code) != allowed.end()) continue;
        std::string text;
        // The 3 covers the space and two brackets: "Germany" and "Deutschland" need 7 + 11 + 3 =
        // 21 characters.
        text.reserve(country.name.size() + country.native_name.size() + 3);
        text.append(country.name).append(" (").append(country.native_name).append(")");
        out.push_back(std::move(text));
    }
    return out;
}

std::optional<ui::UiPage> view(const CountryNotice& notice, const Model& model) {
    const auto found = model.wallets.find(notice.wallet);
    if (found == model.wallets.end()) return std::nullopt;
    const wallet::Wallet& wallet = found->second;
    ui::page::CountryRestrictions page;
    const auto known = wallet::known_asset(model, wallet.network, notice.asset);
    page.ticker = known ? known->ticker : wallet::short_asset_id(notice.asset);
    // The link is read from the wallet's current list each time, while the countries were fixed
    // when the notice was raised. A link without the https prefix is left off the page.
    if (wallet.server_assets) {
        const auto entry = wallet.server_assets->find(notice.asset);
        if (entry != wallet.server_assets->end()) {
            const auto& link = entry->second.domain_agent_link;
            if (link && link->size() > 7 && link->starts_with(kHttps)) {
                page.link = *link;
            }
        }
    }
    page.countries = notice.countries;
    return page;
}

void update(Model& model, ui::UiCountryRestrictions message, Effects& effects) {
    // An answer that comes after the notice has gone changes nothing. Closing leaves
    // country_check_asset as it is, so selecting the same market again does not bring the notice
    // straight back.
    if (!model.country_notice) return;
    model.country_notice.reset();
    if (message != ui::UiCountryRestrictions::DontShowAgain) return;
    model.settings.country_restrictions_dismissed = true;
    settings::Settings::update(effects, settings::SettingsKey::CountryRestrictionsDismissed, {});
}

}  // namespace velmarin_desktop::model::country_restrictions
