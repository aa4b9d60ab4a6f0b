// Stand-ins until the account sync, the balances, the server and AMP0 events and the
// transaction notifications are built: each records its call and does nothing more, except that
// AMP0 Address answers reach the model's waiting address requests.
#include "velmarin_desktop/model/model.h"
#include "velmarin_desktop/model/wallet.h"

namespace velmarin_desktop::model::wallet {

std::vector<StandinCall>& standin_calls() {
    static std::vector<StandinCall> calls;
    return calls;
}

void update_balances(Model&, WalletId id, Effects& effects) {
    standin_calls().push_back({"update_balances", id, {}, effects.size()});
}
void start_zorv_account(Model&, WalletId id, Account account, Effects& effects) {
    standin_calls().push_back(
        {"start_zorv_account", id, velmarin_wallet::account::to_string(account), effects.size()});
}
void start_btc_account(Model&, WalletId id, BtcAccount account, Effects& effects) {
    standin_calls().push_back(
        {"start_btc_account", id, velmarin_wallet::account::to_string(account), effects.size()});
}
void register_amp2(Model&, WalletId id, Effects& effects) {
    standin_calls().push_back({"register_amp2", id, {}, effects.size()});
}
void rebuild_market_assets(Model&, WalletId id, Effects&) {
    standin_calls().push_back({"rebuild_market_assets", id});
}
void update_all_accounts(Model&, WalletId, Effects&) {}
void on_server_event(Model&, WalletId, velmarin_wallet::server::Event, Effects&) {}

void on_amp0_event(Model& model, WalletId, velmarin_wallet::amp0::Event event, Effects& effects) {
    auto* address = std::get_if<velmarin_wallet::amp0::event::Address>(&event);
    if (address == nullptr) return;
    auto node = model.amp0_address_requests.extract(address->req_id);
    if (node.empty()) return;
    node.mapped()(model, effects, std::move(event));
}

void start_fast_sync(Model&, WalletId, Effects&) {}
void start_btc_fast_sync(Model&, WalletId, Effects&) {}

}  // namespace velmarin_desktop::model::wallet

namespace velmarin_desktop::model::tx_notify {
void settle(Model&, WalletId id, Effects&) {
    wallet::standin_calls().push_back({"settle", id});
}
}  // namespace velmarin_desktop::model::tx_notify
