// Stand-ins until the transaction notices are built: each records its call and does nothing
// more.
#include "velmarin_desktop/model/model.h"
#include "velmarin_desktop/model/wallet.h"

namespace velmarin_desktop::model::wallet {

// Every notice function below appends to one process-wide list, created on first use, so calls for
// different wallets and both chains stay in the order they were made. Callers get the list by
// reference, and entries stay until one of them clears it.
std::vector<StandinCall>& standin_calls() {
    static std::vector<StandinCall> calls;
    return calls;
}

}  // namespace velmarin_desktop::model::wallet

namespace velmarin_desktop::model::tx_notify {
void liquid_seen(Model&, WalletId id, velmarin_wallet::account::Account account,
                 std::vector<bitcoin::Txid> txids, Effects& effects) {
    // The size is the number of effects queued before this call: 2 means two came first.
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
    // Without an account, effect count or txids, the entry's other members keep their defaults.
    wallet::standin_calls().push_back({"settle", id});
}
}  // namespace velmarin_desktop::model::tx_notify
