// What the Bitcoin account manager's loop owns and shares with its jobs: the open accounts, each
// one object behind one mutex, the Electrum clients, the path guard, and the loop's messages.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>

#include "platform/btc_wallet/src/electrum_sync.h"
#include "platform/btc_wallet/src/store.h"
#include "platform/btc_wallet/src/wallet.h"
#include "platform/net/src/channel.h"
#include "platform/net/src/weak_sender.h"
#include "velmarin_wallet/src/bdk_mng/manager.h"
#include "velmarin_wallet/src/manager_jobs.h"

namespace velmarin_wallet::bdk_mng {

// An open account: its wallet with the changes not yet saved, its change-set file, the receive
// index Address last handed out, and whether an update has been applied since it was opened.
struct Account {
    btc_wallet::Wallet wallet;
    btc_wallet::Store store;
    std::optional<std::uint32_t> last_receive_index;
    bool full_scan_done = false;

    // Appends what the wallet staged to the file; nothing when nothing is staged. Other "can't
    // save the wallet cache: {}" on failure, and the changes stay staged.
    std::expected<void, Error> persist();
};

struct SharedAccount {
    explicit SharedAccount(Account a) : account(std::move(a)) {}
    std::mutex mutex;
    Account account;
};
using AccountHandle = std::shared_ptr<SharedAccount>;

// An Electrum client with the caches of what it fetched; jobs share it without a lock of ours.
using ElectrumHandle = std::shared_ptr<btc_wallet::ElectrumSync>;

using PathGuard = manager_jobs::PathGuard<SharedAccount>;

// The loop's input.
namespace message {
struct Request {
    ReqId id = 0;
    bdk_mng::Request request;
};
struct AccountOpened {
    ReqId id = 0;
    std::expected<AccountHandle, Error> result;
};
struct ElectrumOpened {
    ReqId id = 0;
    std::expected<ElectrumHandle, Error> result;
};
}  // namespace message

struct Message {
    std::variant<message::Request, message::AccountOpened, message::ElectrumOpened> kind;
};

// The locked accounts of a multi-account job, by id.
using AccountMap = std::map<AccountId, Account*>;

// The account of `id` in `accounts`; Other "unknown account AccountId(n)" when it is not there.
std::expected<Account*, Error> account_of(const AccountMap& accounts, AccountId id);

}  // namespace velmarin_wallet::bdk_mng
