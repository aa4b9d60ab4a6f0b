// What the Liquid account manager's loop owns and shares with its jobs: the per-account objects,
// each behind its own lock, the Electrum clients, the path guard, and the loop's messages.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/src/assert.h"
#include "platform/net/src/channel.h"
#include "platform/net/src/weak_sender.h"
#include "velmarin_wallet/src/manager_jobs.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"
#include "zorv_purse/src/electrum_client.h"
#include "zorv_purse/src/purse.h"

namespace net {
class Runtime;
}

namespace velmarin_wallet::zorv_mng {

using zorv_purse::clients::blocking::electrum_client::ElectrumClient;
using zorv_purse::purse::Purse;

// An account's wallet: queries and scans read it together; applying an update excludes them.
struct SharedPurse {
    explicit SharedPurse(Purse p) : purse(std::move(p)) {}
    mutable std::shared_mutex lock;
    Purse purse;
};
using PurseHandle = std::shared_ptr<SharedPurse>;

// The transaction list the last ListTxs built; cleared by an update that changes transactions.
struct TxCache {
    std::mutex mutex;
    std::shared_ptr<const std::vector<TxInfo>> list;
};

// The receive index Address last handed out.
struct ReceiveIndex {
    explicit ReceiveIndex(std::optional<std::uint32_t> l) : last(l) {}
    std::mutex mutex;
    std::optional<std::uint32_t> last;
};

// One Electrum client, used by one job at a time.
struct SharedElectrum {
    explicit SharedElectrum(ElectrumClient c) : client(std::move(c)) {}
    std::mutex mutex;
    ElectrumClient client;
};

// Which cache directories a live wallet was opened from, so that no two wallets use one store.
using PathGuard = manager_jobs::PathGuard<SharedPurse>;

// The loop's input.
namespace message {
struct Request {
    ReqId id = 0;
    zorv_mng::Request request;
};
struct AccountOpened {
    ReqId id = 0;
    std::expected<PurseHandle, Error> result;
    std::optional<std::uint32_t> last_receive_index;
};
struct ElectrumOpened {
    ReqId id = 0;
    std::expected<ElectrumClient, Error> result;
};
}  // namespace message

struct Message {
    std::variant<message::Request, message::AccountOpened, message::ElectrumOpened> kind;
};

// The loop's state; only the loop task touches it.
struct Data {
    net::Runtime* runtime = nullptr;
    std::shared_ptr<Callback> callback;
    ProxyGetter proxy;
    Options options;
    std::unordered_map<std::uint64_t, PurseHandle> wallets;
    std::unordered_map<std::uint64_t, std::shared_ptr<TxCache>> tx_caches;
    std::unordered_map<std::uint64_t, std::shared_ptr<ReceiveIndex>> receive_indexes;
    std::shared_ptr<PathGuard> path_guard = std::make_shared<PathGuard>();
    std::unordered_map<std::uint64_t, std::shared_ptr<SharedElectrum>> electrum_clients;
    std::optional<net::WeakSender<Message>> loop_sender;
    std::uint64_t next_account_id = 0;
    std::uint64_t next_electrum_id = 0;
};

// The wallets a multi-account job reads, by id, each under its read lock for the whole job.
using AccountMap = std::map<AccountId, const Purse*>;

// The wallet of `id` in `accounts`; Generic "unknown account AccountId(n)" when it is not there.
std::expected<const Purse*, Error> account(const AccountMap& accounts, AccountId id);

// Purse::add_details of each wallet in turn on `pset`; the first failure ends it.
std::expected<void, Error> add_details(const std::vector<const Purse*>& wallets,
                                       elements::Pset& pset);

// Whether some key of the descriptor has two derivation paths: a receive and a change chain.
bool has_change_chain(const zorv_purse::descriptor::PurseDescriptor& descriptor);

// Runs `job` on the blocking pool; a job that throws ends the process, since it may have left a
// lock's data half changed.
void spawn_job(const Data& data, std::move_only_function<void()> job);

using manager_jobs::must_exist;

}  // namespace velmarin_wallet::zorv_mng
