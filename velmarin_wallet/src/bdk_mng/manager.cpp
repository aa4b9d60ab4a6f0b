/*
 * Runs the account manager as one coroutine that takes messages from a channel and alone owns the
 * tables of open accounts and Electrum clients. For most requests it looks up the handles, queues
 * a job with copies of them and goes on to the next message; the job then calls the callback
 * itself, so answers can come in another order than the requests. Jobs that open something report
 * back to the loop instead, which assigns the id and enters the handle. Account data is guarded by
 * each account's own mutex, not by the loop.
 */
#include "velmarin_wallet/src/bdk_mng/manager.h"

#include <fmt/format.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <mutex>
#include <set>
#include <utility>

#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "platform/net/src/async.h"
#include "platform/net/src/channel_await.h"
#include "platform/net/src/runtime.h"
#include "velmarin_wallet/src/bdk_mng/accounts.h"
#include "velmarin_wallet/src/bdk_mng/create_tx.h"
#include "velmarin_wallet/src/bdk_mng/state.h"

namespace velmarin_wallet::bdk_mng {

namespace {

using manager_jobs::must_exist;
using manager_jobs::next_id;

constexpr std::string_view kTarget = "velmarin_wallet::bdk_mng";

// The loop's state; only the loop task touches it.
struct Data {
    // Not owned: the runtime must outlive the loop.
    net::Runtime* runtime = nullptr;
    // Shared with the jobs, which may still answer after the loop has ended. It is called from the
    // loop and from jobs, so it must cope with calls from different threads.
    std::shared_ptr<Callback> callback;
    Options options;
    // Jobs work on copies of these handles, so removing an entry doesn't pull an account away from
    // a job already queued.
    std::unordered_map<std::uint64_t, AccountHandle> accounts;
    std::shared_ptr<PathGuard> path_guard = std::make_shared<PathGuard>();
    std::unordered_map<std::uint64_t, ElectrumHandle> electrum_clients;
    // Weak because the loop itself holds it: a strong sender here would keep the channel open and
    // the loop would never end. The constructor fills it before the loop starts, so it is used
    // without a test.
    std::optional<net::WeakSender<Message>> loop_sender;
    // Accounts and clients are counted apart, so one of each can have the same number.
    std::uint64_t next_account_id = 0;
    std::uint64_t next_electrum_id = 0;
};

std::uint64_t unix_now() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// Hands a job's outcome to the callback, whatever response record the job made.
template <class T>
void answer(const Callback& callback, ReqId id, std::expected<T, Error> result) {
    if (result) {
        callback(id, Result(Response(std::move(*result))));
    } else {
        callback(id, std::unexpected(std::move(result.error())));
    }
}

// The job must return a std::expected with this module's Error, from which answer deduces the
// response record. Its callback runs on the job's thread, not on the loop.
template <class F>
void spawn_answered(const Data& data, ReqId id, F job) {
    manager_jobs::spawn_job(*data.runtime,
                            [callback = data.callback, id, job = std::move(job)]() mutable {
                                answer(*callback, id, job());
                            });
}

// Runs `job` on the account under its lock and answers its outcome.
template <class F>
void spawn_locked(const Data& data, ReqId id, AccountId account_id, F job) {
    // The account is looked up here on the loop, before the job is queued, so a StopAccount
    // handled later can't make the lookup fail. The lock ends when the inner job returns, before
    // the callback is called.
    spawn_answered(
        data, id,
        [account = must_exist(data.accounts, account_id.value), job = std::move(job)]() mutable {
            std::lock_guard lock(account->mutex);
            return job(account->account);
        });
}

// Wraps the plain value of a query that can't fail, since answer can't deduce its type from a bare
// record.
template <class T>
std::expected<T, Error> ok(T value) {
    return value;
}

using AccountWork = std::move_only_function<Result(const AccountMap&)>;

// The job frame of CreateTx and FinishTx: the accounts' locks taken in ascending id order, as
// every job over several accounts takes them, held until the answer has been handed over.
void with_accounts(Data& data, ReqId id, const std::set<AccountId>& ids, AccountWork work) {
    std::vector<std::pair<AccountId, AccountHandle>> accounts;
    accounts.reserve(ids.size());
    for (AccountId account : ids) {
        accounts.emplace_back(account, must_exist(data.accounts, account.value));
    }
    manager_jobs::spawn_job(*data.runtime,
                            [callback = data.callback, id, accounts = std::move(accounts),
                             work = std::move(work)]() mutable {
                                // Being local to the job body, the locks are released before the
                                // captured handles go, so no mutex is destroyed while held. They
                                // still hold during the callback, which therefore must not wait
                                // for another job on these accounts.
                                std::vector<std::unique_lock<std::mutex>> locks;
                                locks.reserve(accounts.size());
                                AccountMap map;
                                // With one common order two jobs can't block each other: if both
                                // need accounts 1 and 4, each takes 1 first and the second waits
                                // there holding neither.
                                for (const auto& [account, shared] : accounts) {
                                    locks.emplace_back(shared->mutex);
                                    map.emplace(account, &shared->account);
                                }
                                (*callback)(id, work(map));
                            });
}

void process_request(Data& data, ReqId id, Request request) {
    std::visit(
        base::Overloaded{
            [&](request::StartAccount& r) {
                // Opening may wait for the file to become free, so it runs as a job. The outcome
                // returns as a message because only the loop may touch the account table and its
                // id counter.
                manager_jobs::spawn_job(
                    *data.runtime,
                    [guard = data.path_guard, sender = *data.loop_sender, id,
                     wait = manager_jobs::PathWait{data.options.path_wait, data.options.path_poll},
                     req = std::move(r.request)]() mutable {
                        auto result = start_account(*req, *guard, wait);
                        sender.send(Message{message::AccountOpened{id, std::move(result)}});
                    });
            },
            [&](request::StartElectrum& r) {
                manager_jobs::spawn_job(*data.runtime, [sender = *data.loop_sender, id,
                                                        params = std::move(r.params)]() mutable {
                    sender.send(Message{message::ElectrumOpened{id, start_electrum(params)}});
                });
            },
            [&](request::CheckElectrum& r) {
                spawn_answered(data, id,
                               [params = std::move(r.params)] { return check_electrum(params); });
            },
            [&](request::UpdateAccount& r) {
                auto account = must_exist(data.accounts, r.account_id.value);
                auto client = must_exist(data.electrum_clients, r.electrum_id.value);
                // The account goes in unlocked, with its mutex, so that update_account can leave
                // it free while it waits for the server. The time is read when the job runs, not
                // when the request arrives.
                spawn_answered(data, id, [account, client] {
                    return update_account(*account, *client, unix_now());
                });
            },
            [&](request::Address& r) {
                spawn_locked(data, id, r.account_id, [](Account& a) { return receive_address(a); });
            },
            [&](request::ChangeAddress& r) {
                spawn_locked(data, id, r.account_id, [](Account& a) { return change_address(a); });
            },
            [&](request::ListUtxos& r) {
                spawn_locked(data, id, r.account_id, [](Account& a) { return ok(list_utxos(a)); });
            },
            [&](request::ListTxs& r) {
                spawn_locked(data, id, r.account_id, [filter = std::move(r.filter)](Account& a) {
                    return ok(list_txs(a, filter));
                });
            },
            [&](request::TxAccounts& r) {
                auto holder = must_exist(data.accounts, r.account_id.value);
                std::vector<std::pair<AccountId, AccountHandle>> tested;
                tested.reserve(r.accounts.size());
                for (AccountId account : r.accounts) {
                    tested.emplace_back(account, must_exist(data.accounts, account.value));
                }
                // No lock is taken here: the holder may also be among the tested accounts, and
                // holding its mutex throughout would block the job on itself.
                spawn_answered(data, id, [holder, txid = r.txid, tested = std::move(tested)] {
                    return touched_accounts(*holder, txid, tested);
                });
            },
            [&](request::ListAddresses& r) {
                spawn_locked(data, id, r.account_id,
                             [](Account& a) { return ok(list_addresses(a)); });
            },
            [&](request::FeeEstimates& r) {
                auto client = must_exist(data.electrum_clients, r.electrum_id.value);
                // The return type is spelled out so that the early return of VM_TRY and the final
                // record agree on one type.
                spawn_answered(data, id,
                               [client]() -> std::expected<response::FeeEstimates, Error> {
                                   return response::FeeEstimates{VM_TRY(fee_estimates(*client))};
                               });
            },
            [&](request::CreateTx& r) {
                // Computed in a statement of its own because the next one moves the request away,
                // and the order in which arguments are evaluated is not fixed.
                const auto ids = tx_accounts(*r.request);
                with_accounts(data, id, ids,
                              [req = std::move(r.request)](const AccountMap& map) -> Result {
                                  auto created = create_tx(map, *req);
                                  if (!created) return std::unexpected(created.error());
                                  return response::CreateTx{std::move(*created)};
                              });
            },
            [&](request::FinishTx& r) {
                // Back into a set to regain the locking order. Each account that gave an input
                // must still be open at this point.
                const std::set<AccountId> ids(r.tx->account_ids.begin(), r.tx->account_ids.end());
                with_accounts(
                    data, id, ids, [tx = std::move(r.tx)](const AccountMap& map) mutable -> Result {
                        std::vector<Account*> accounts;
                        for (const auto& [account_id, account] : map) {
                            accounts.push_back(account);
                        }
                        // The PSBT is moved out, so this work can run only once and a failed
                        // attempt uses up the unsigned transaction.
                        auto final_tx = finish_tx(accounts, std::move(tx->psbt));
                        if (!final_tx) return std::unexpected(final_tx.error());
                        return response::CreateTx{created_tx::Final{std::move(*final_tx)}};
                    });
            },
            [&](request::Broadcast& r) {
                auto client = must_exist(data.electrum_clients, r.electrum_id.value);
                spawn_answered(data, id,
                               [client, tx = std::move(r.tx)] { return broadcast(*client, tx); });
            },
            [&](request::StopElectrum& r) {
                // Stopping an unknown or already stopped id is a caller's error and trips the
                // assertion.
                VM_ASSERT(data.electrum_clients.erase(r.electrum_id.value) == 1, "invalid request");
                (*data.callback)(id, Response(response::StopElectrum{}));
            },
            [&](request::StopAccount& r) {
                // Answered at once, without waiting for running jobs. Those keep the account alive
                // until they finish, so its file may stay in use for a while after this answer.
                VM_ASSERT(data.accounts.erase(r.account_id.value) == 1, "invalid request");
                (*data.callback)(id, Response(response::StopAccount{}));
            },
        },
        request);
}

void process_message(Data& data, Message message) {
    std::visit(base::Overloaded{
                   [&](message::Request& m) { process_request(data, m.id, std::move(m.request)); },
                   [&](message::AccountOpened& m) {
                       if (!m.result)
                           return (*data.callback)(m.id, std::unexpected(m.result.error()));
                       // Drawn only after a successful opening, so a failed one uses up no id.
                       const std::uint64_t account = next_id(data.next_account_id);
                       VM_ASSERT(data.accounts.emplace(account, std::move(*m.result)).second,
                                 "assertion failed: old_value.is_none()");
                       (*data.callback)(m.id, Response(response::StartAccount{AccountId{account}}));
                   },
                   [&](message::ElectrumOpened& m) {
                       if (!m.result)
                           return (*data.callback)(m.id, std::unexpected(m.result.error()));
                       const std::uint64_t client = next_id(data.next_electrum_id);
                       VM_ASSERT(data.electrum_clients.emplace(client, std::move(*m.result)).second,
                                 "assertion failed: old_value.is_none()");
                       (*data.callback)(m.id,
                                        Response(response::StartElectrum{ElectrumId{client}}));
                   },
               },
               message.kind);
}

// Both parameters are taken by value and live in the coroutine's frame, as the constructor that
// starts it returns at once. Messages are handled one after another with no suspension inside, so
// the tables need no lock. An empty receive means the channel has closed and ends the loop.
net::Task<void> run(net::Receiver<Message> receiver, Data data) {
    while (auto message = co_await net::receive(receiver)) {
        process_message(data, std::move(*message));
    }
    base::log::write(base::log::Level::Debug, kTarget, "stop bdk mng loop");
}

}  // namespace

std::string debug_text(AccountId id) {
    return fmt::format("AccountId({})", id.value);
}

std::string debug_text(ElectrumId id) {
    return fmt::format("ElectrumId({})", id.value);
}

// Text of the kind Other is passed on without a prefix; a shortage reads like "insufficient funds:
// 1500 sats needed, 1200 sats available".
std::string Error::what() const {
    return std::visit(
        base::Overloaded{
            [](const Other& e) { return e.text; },
            [](const InsufficientFunds& e) {
                return fmt::format("insufficient funds: {} sats needed, {} sats available",
                                   e.needed, e.available);
            },
            [](const Electrum& e) { return fmt::format("electrum error: {}", e.error.what()); },
            [](const Io& e) { return fmt::format("IO error: {}", e.error.message()); },
        },
        kind);
}

BdkMng::BdkMng(net::Runtime& runtime, std::shared_ptr<Callback> callback, Options options) {
    auto [sender, weak, receiver] = net::make_channel_with_weak_sender<Message>();
    Data data;
    data.runtime = &runtime;
    data.callback = std::move(callback);
    data.options = options;
    data.loop_sender.emplace(std::move(weak));
    // The manager keeps the strong sender and the loop only the weak one, so the manager's
    // lifetime decides the loop's.
    sender_ = std::make_unique<net::Sender<Message>>(std::move(sender));
    // The strand keeps the loop's steps from running at the same time, even if several threads
    // serve the io context.
    net::spawn(net::asio::make_strand(runtime.io()), run(std::move(receiver), std::move(data)));
}

// A moved-from manager has no sender left, and a send on it trips the assertion there.
BdkMng::BdkMng(BdkMng&&) noexcept = default;
BdkMng& BdkMng::operator=(BdkMng&&) noexcept = default;
// Dropping the sender lets the loop end, but nothing here waits for it or for running jobs, so
// answers may still arrive afterwards.
BdkMng::~BdkMng() = default;

// Only queues the request; the outcome comes through the callback under the same id. An account or
// client must have been reported as started before a request names it.
void BdkMng::send(ReqId id, Request request) const {
    const bool queued = sender_ && sender_->send(Message{message::Request{id, std::move(request)}});
    VM_ASSERT(queued, "must be open");
}

}  // namespace velmarin_wallet::bdk_mng
