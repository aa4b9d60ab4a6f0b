// Stand-ins until the server events, the addresses page's reload and rebuild and the
// transaction notices are built: each records its call and does nothing more.
#include "velmarin_desktop/model/model.h"
#include "velmarin_desktop/model/wallet.h"

namespace velmarin_desktop::model::wallet {

std::vector<StandinCall>& standin_calls() {
    static std::vector<StandinCall> calls;
    return calls;
}

void rebuild_market_assets(Model&, WalletId id, Effects&) {
    standin_calls().push_back({"rebuild_market_assets", id});
}
void on_server_event(Model&, WalletId, velmarin_wallet::server::Event, Effects&) {}

}  // namespace velmarin_desktop::model::wallet

namespace velmarin_desktop::model::addresses {
void reload(Model&, WalletId id, Effects& effects) {
    wallet::standin_calls().push_back({"addresses::reload", id, {}, effects.size()});
}
void rebuild(Model&, WalletId id) { wallet::standin_calls().push_back({"addresses::rebuild", id}); }
}  // namespace velmarin_desktop::model::addresses

namespace velmarin_desktop::model::tx_notify {
void liquid_seen(Model&, WalletId id, velmarin_wallet::account::Account account,
                 std::vector<bitcoin::Txid> txids, Effects& effects) {
    wallet::standin_calls().push_back({"liquid_seen", id,
                                       velmarin_wallet::account::to_string(account),
                                       effects.size(), std::move(txids)});
}
void bitcoin_seen(Model&, WalletId id, velmarin_wallet::account::BtcAccount account,
                  std::vector<bitcoin::Txid> txids, Effects& effects) {
    wallet::standin_calls().push_back({"bitcoin_seen", id,
                                       velmarin_wallet::account::to_string(account),
                                       effects.size(), std::move(txids)});
}
void settle(Model&, WalletId id, Effects&) {
    wallet::standin_calls().push_back({"settle", id});
}
}  // namespace velmarin_desktop::model::tx_notify
