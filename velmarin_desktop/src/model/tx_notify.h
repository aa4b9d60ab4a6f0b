// Stand-in until the new-transaction notices and their notifications are built: the notice
// records a wallet keeps per txid, and the calls the account sync makes after its listings (each
// records its call, see wallet::standin_calls).
#pragma once

#include <vector>

#include "platform/bitcoin/transaction.h"
#include "velmarin_desktop/model/fwd.h"
#include "velmarin_wallet/account.h"

namespace velmarin_desktop::model::tx_notify {

// A notice waiting for its transaction to settle.
struct Pending {};
// A notice given already.
struct Notice {};

// New transactions that one account's scan reported and its transaction listing holds.
void liquid_seen(Model& model, WalletId id, velmarin_wallet::account::Account account,
                 std::vector<bitcoin::Txid> txids, Effects& effects);
void bitcoin_seen(Model& model, WalletId id, velmarin_wallet::account::BtcAccount account,
                  std::vector<bitcoin::Txid> txids, Effects& effects);
// Turns the wallet's ready notices into notifications.
void settle(Model& model, WalletId id, Effects& effects);

}  // namespace velmarin_desktop::model::tx_notify
