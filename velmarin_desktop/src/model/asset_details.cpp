/*
 * Runs the asset popup from opening to closing: model.asset_details holds at most one State, and
 * view builds the page afresh from it and the rest of the model. open stores the state with its
 * supply still Loading and then sends the server request; answered later puts in Loaded or
 * Unavailable. update drops the state on any message and may go on to the market. Registry
 * records, prices and balances are not copied into the state, so a change to them shows in the
 * next view.
 */
#include "velmarin_desktop/src/model/asset_details.h"

#include <fmt/format.h>

#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/explorer.h"
#include "velmarin_desktop/src/model/model.h"

namespace velmarin_desktop::model::asset_details {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model::asset_details";
using base::log::Level;
namespace api = velmarin_api;
namespace server = velmarin_wallet::server;

// The supply answer for the popup, when it still shows the wallet and the asset it was asked for.
void answered(Model& model, WalletId wallet, const ui::AssetId& asset, server::Result result) {
    // The popup may have been closed, or opened on something else, while the request was under
    // way; a late answer must not fill in another asset's supply.
    if (!model.asset_details || model.asset_details->wallet != wallet ||
        model.asset_details->asset != asset) {
        return;
    }
    // Unavailable stands unless real figures turn up, so an error, a response of another method
    // and a missing chain_stats all end the Loading state.
    Supply supply = supply::Unavailable{};
    if (const auto* error = std::get_if<server::Error>(&result)) {
        VM_LOG_TO(kTarget, Level::Debug, "AssetDetails of {} failed: {}", asset.to_string(),
                  error->what());
    } else if (auto& response = std::get<api::Response>(result);
               response.method() != api::Method::AssetDetails) {
        VM_LOG_TO(kTarget, Level::Error, "unexpected AssetDetails response");
    } else {
        // The enumerator's number serves as the index of the response alternative, so this access
        // relies on the method check in the branch above.
        const auto& details =
            std::get<static_cast<std::size_t>(api::Method::AssetDetails)>(response);
        if (details.chain_stats) supply = supply::Loaded{*details.chain_stats};
    }
    model.asset_details->supply = std::move(supply);
}

}  // namespace

void open(Model& model, WalletId wallet_id, const ui::AssetId& asset, Effects& effects) {
    const auto found = model.wallets.find(wallet_id);
    if (found == model.wallets.end()) return;
    const auto network = found->second.network;
    const ui::ImageId icon = model.asset_icon(network, asset, effects);
    // Stored before the request is sent, because answered discards a result that finds no matching
    // popup.
    model.asset_details = State{supply::Loading{}, wallet_id, asset, icon};
    if (asset != velmarin_wallet::network::parameters(network).policy_asset) {
        model.registry_want(network, asset, effects);
    }
    // The handler captures the id and the asset by value: it can run after this call has returned,
    // when the asset reference may be gone.
    model.send_server_request(
        wallet_id, api::Request::make<api::Method::AssetDetails>(api::AssetDetailsRequest{asset}),
        [wallet_id, asset](Model& m, Effects&, server::Result result) {
            answered(m, wallet_id, asset, std::move(result));
        },
        effects);
}

void update(Model& model, ui::UiAssetDetails message, Effects& effects) {
    if (!model.asset_details) return;
    // Copied first, because the reset destroys the state and the market lookup still needs its
    // wallet and asset.
    const State state = *model.asset_details;
    model.asset_details.reset();
    if (message != ui::UiAssetDetails::OpenMarket) return;
    const auto market = markets::market_of(model, state.wallet, state.asset);
    if (!market) return;
    // Reached only once a market is found, so a failed lookup leaves model.addresses alone.
    model.addresses.reset();
    markets::open(model, state.wallet,
                  ui::MarketId{market->asset_pair.base, market->asset_pair.quote}, effects);
}

std::optional<ui::UiPage> view(const State& state, const Model& model) {
    const auto found = model.wallets.find(state.wallet);
    if (found == model.wallets.end()) return std::nullopt;
    const wallet::Wallet& wallet = found->second;
    const auto known = wallet::known_asset(model, wallet.network, state.asset);
    const wallet::KnownAsset shown = known ? *known : wallet::KnownAsset::unknown(state.asset);
    ui::page::AssetDetails page;
    page.name = shown.name;
    page.ticker = shown.ticker;
    page.precision = shown.precision;
    page.asset_id = state.asset;
    page.icon = state.icon;
    // Only a lookup: view has a const model and creates no registry, so the domain stays unset
    // until registry_of has run for the network.
    if (const auto registries = model.registries.networks.find(wallet.network);
        registries != model.registries.networks.end()) {
        const auto* meta = registries->second.registry.get(state.asset);
        // A flagged record's domain would vouch for an asset the registry warns about.
        if (meta != nullptr && !meta->flags.any() && !meta->domain.empty())
            page.domain = meta->domain;
    }
    const std::uint64_t held = wallet.balance_of(state.asset);
    page.balance = send_tx::amount_text(held, shown.precision) + " " + shown.ticker;
    const std::string currency = settings_dialog::current_currency(model);
    if (const auto prices = model.prices.find(wallet.network); prices != model.prices.end()) {
        if (const auto value = prices->second.value(currency, state.asset, held, shown.precision)) {
            page.value = fmt::format("{:.2f} {}", *value, currency);
        }
    }
    if (const auto base = explorer::base_url(ui::Chain::Liquid, wallet.network)) {
        page.explorer_url = std::string(*base) + "/asset/" + state.asset.to_string();
    }
    page.supply = std::visit(
        base::Overloaded{
            [](const supply::Loading&) -> ui::page::Supply { return ui::page::SupplyLoading{}; },
            [](const supply::Unavailable&) -> ui::page::Supply {
                return ui::page::SupplyUnavailable{};
            },
            [&](const supply::Loaded& loaded) -> ui::page::Supply {
                const auto& stats = loaded.stats;
                // A negative figure becomes 0; cast directly, -1 would turn into
                // 18446744073709551615.
                const auto clamped = [](std::int64_t amount) {
                    return amount > 0 ? static_cast<std::uint64_t>(amount) : std::uint64_t{0};
                };
                // The difference of two signed 64-bit figures always fits 64 unsigned bits; a
                // burn above the issue gives 0.
                const std::uint64_t circulating =
                    stats.issued_amount > stats.burned_amount
                        ? static_cast<std::uint64_t>(stats.issued_amount) -
                              static_cast<std::uint64_t>(stats.burned_amount)
                        : 0;
                // With 1000 issued and 250 burned, the three amounts are made from 1000, 250 and
                // 750; with 1200 burned the last is made from 0.
                return ui::page::SupplyAmounts{
                    send_tx::amount_text(clamped(stats.issued_amount), shown.precision),
                    send_tx::amount_text(clamped(stats.burned_amount), shown.precision),
                    send_tx::amount_text(circulating, shown.precision)};
            },
        },
        state.supply);
    if (const auto* loaded = std::get_if<supply::Loaded>(&state.supply)) {
        page.blinded_issuances = loaded->stats.has_blinded_issuances;
    }
    // update repeats this lookup when OpenMarket arrives, since the market may have gone by then.
    if (const auto market = markets::market_of(model, state.wallet, state.asset)) {
        page.market = ui::MarketId{market->asset_pair.base, market->asset_pair.quote};
    }
    return ui::UiPage{std::move(page)};
}

}  // namespace velmarin_desktop::model::asset_details
