#include "velmarin_desktop/model/country_restrictions.h"
#include "velmarin_desktop/model/markets.h"
#include "velmarin_desktop/model/model.h"

namespace velmarin_desktop::model {

namespace markets {

void open(Model& model, WalletId wallet, const std::optional<ui::page::MarketId>&, Effects&) {
    model.markets = Page{wallet, std::nullopt, false, book::Loading{}};
}
void close(Model& model, Effects&) { model.markets.reset(); }
void update(Model& model, const ui::UiMarkets& message, Effects& effects) {
    const auto* order = std::get_if<ui::markets_msg::Order>(&message);
    if (order == nullptr) return;
    // Accept unlocks the keys first; the form takes every other message itself.
    if (std::holds_alternative<ui::order_msg::Accept>(order->msg)) {
        model.start_accept(instant_swap::Which::OrderForm, effects);
        return;
    }
    if (!model.markets || !model.markets->order_form) return;
    auto outcomes =
        model.markets->order_form->update_order(model.wallets, order->msg, model.elapsed);
    model.process_instant_swap(instant_swap::Which::OrderForm, std::move(outcomes), effects);
}
std::optional<ui::UiPage> view(const Page&, const Model&) { return ui::page::Markets{}; }
void on_notification(Model&, WalletId, const velmarin_api::mkt::Notification&) {}
void sync(Model&, WalletId, Effects&) {}
std::optional<velmarin_api::mkt::MarketInfo> market_of(const Model& model, WalletId wallet,
                                                       const ui::AssetId& asset) {
    const auto found = model.wallets.find(wallet);
    if (found == model.wallets.end() || !found->second.markets) return std::nullopt;
    std::optional<velmarin_api::mkt::MarketInfo> best;
    for (const auto& market : *found->second.markets) {
        if (market.asset_pair.base != asset && market.asset_pair.quote != asset) continue;
        if (!best || market.type_ < best->type_) best = market;
    }
    return best;
}

}  // namespace markets

namespace country_restrictions {

// Asks for the server's asset list; its answer is dropped until the markets are built.
void load(Model& model, WalletId wallet, Effects& effects) {
    model.send_server_request(
        wallet,
        velmarin_api::Request::make<velmarin_api::Method::Assets>(velmarin_api::AssetsRequestParam{
            .embedded_icons = false, .all_assets = true, .amp_asset_restrictions = true}),
        [](Model&, Effects&, velmarin_wallet::server::Result) {}, effects);
}
void update(Model&, bool, Effects&) {}
std::optional<ui::UiPage> view(const ui::SharedList<std::string>&, const Model&) {
    return std::nullopt;
}

}  // namespace country_restrictions

}  // namespace velmarin_desktop::model
