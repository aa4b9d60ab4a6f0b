// The notices of new transactions: each transaction that a scan of one of a wallet's accounts
// reports after the first sync waits as a pending notice until every account it touches lists
// it (or its final timer fires), and is then announced once as an operating-system notification.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/bitcoin/src/transaction.h"
#include "platform/elements/src/chain_ids.h"
#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/model/tx_list.h"
#include "velmarin_desktop/src/ui/values.h"
#include "velmarin_wallet/src/account.h"
#include "velmarin_wallet/src/timer_mng.h"

namespace velmarin_desktop::model::tx_notify {

// A transaction seen and not settled yet, of a chain whose accounts are `A`.
template <class A>
struct Pending {
    // The accounts that must list the transaction before it settles: absent until known, empty
    // when none has to be waited for.
    std::optional<std::set<A>> accounts;
    std::uint64_t batch = 0;  // of the report that added it last
    bool waited = false;      // its batch's short timer fired (Liquid): stop waiting for metadata
    bool final = false;       // its batch's final timer fired: settle whatever the accounts list
    friend bool operator==(const Pending&, const Pending&) = default;
};

// The last notice given for a transaction.
struct Notice {
    std::string title;
    std::optional<std::string> amounts;
    std::optional<std::string> detail;
    friend bool operator==(const Notice&, const Notice&) = default;
};

// New transactions that one account's scan reported and its transaction listing holds: pending
// notices of a new batch, the timers bounding their wait, and one request per txid for the other
// accounts it touches.
void liquid_seen(Model& model, WalletId id, velmarin_wallet::account::Account account,
                 std::vector<bitcoin::Txid> txids, Effects& effects);
void bitcoin_seen(Model& model, WalletId id, velmarin_wallet::account::BtcAccount account,
                  std::vector<bitcoin::Txid> txids, Effects& effects);
// A timer of the batch: when it fires, the batch's entries are marked (final or waited) and the
// wallet settles.
void schedule(Model& model, WalletId id, ui::Chain chain, std::uint64_t batch, bool final,
              velmarin_wallet::timer_mng::Duration delay, Effects& effects);
// Turns the wallet's ready notices into notifications, Liquid first, each chain in txid order,
// then fast-syncs the accounts that lag behind a pending transaction.
void settle(Model& model, WalletId id, Effects& effects);

// The texts of one transaction's notice: its title, the amounts the title does not name, and the
// balance or network-fee line; none when nothing changed. `format` makes an amount text of an
// asset, `balance` gives the wallet's balance of one.
template <class A>
std::optional<Notice> notice(const tx_list::Merged<A>& merged,
                             const std::function<std::string(const A&, std::uint64_t)>& format,
                             const std::function<std::uint64_t(const A&)>& balance,
                             const A& policy = A{});
std::optional<Notice> liquid_notice(const Model& model, const wallet::Wallet& wallet,
                                    const tx_list::LiquidTx& merged);
std::optional<Notice> bitcoin_notice(const wallet::Wallet& wallet,
                                     const tx_list::BitcoinTx& merged);

}  // namespace velmarin_desktop::model::tx_notify
