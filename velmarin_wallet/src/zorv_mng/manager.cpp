/*
 * Feeds queued messages, one at a time, to a loop coroutine that owns the maps of open wallets,
 * caches, receive indexes and Electrum clients. For a request the loop looks up the handles it
 * needs and copies them into a job for the blocking pool, so the maps themselves stay with the
 * loop and need no lock. Most jobs answer the callback directly from their pool thread. Jobs that
 * open an account or a client instead send their result back as a message, because the loop hands
 * out the ids and fills the maps. Work on several accounts goes through with_accounts, which holds
 * shared locks on their wallets while it runs.
 */
#include "velmarin_wallet/src/zorv_mng/manager.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <exception>
#include <limits>
#include <thread>
#include <utility>

#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "platform/codec/src/display.h"
#include "platform/net/src/async.h"
#include "platform/net/src/channel_await.h"
#include "platform/net/src/runtime.h"
#include "velmarin_wallet/src/zorv_mng/accounts.h"
#include "velmarin_wallet/src/zorv_mng/create_tx.h"
#include "velmarin_wallet/src/zorv_mng/finish.h"
#include "velmarin_wallet/src/zorv_mng/sign_pset.h"
#include "velmarin_wallet/src/zorv_mng/state.h"
#include "zorv_common/src/outpoint_text.h"

namespace velmarin_wallet::zorv_mng {

namespace {

constexpr std::string_view kTarget = "velmarin_wallet::zorv_mng";

using manager_jobs::next_id;

// Hands a job's outcome to the callback, whatever response record the job made.
template <class T>
void answer(const Callback& callback, ReqId id, std::expected<T, Error> result) {
    // T must be one of the alternatives of Response, since the record is converted to that variant
    // here. Jobs that yield some other type, such as CreatedTx, have to wrap it themselves.
    if (result) {
        callback(id, Result(Response(std::move(*result))));
    } else {
        callback(id, std::unexpected(std::move(result.error())));
    }
}

// Runs `job` on the pool and answers its outcome.
template <class F>
void spawn_answered(const Data& data, ReqId id, F job) {
    // The job holds its own share of the callback, so it can still answer after the loop has ended
    // and its Data is gone. The lambda is mutable because some jobs move their captured PSET out
    // when they run.
    spawn_job(data, [callback = data.callback, id, job = std::move(job)]() mutable {
        answer(*callback, id, job());
    });
}

// The rewind pool of a scan: the runtime's blocking pool, as many helpers as the machine has
// cores besides the scan's own thread. The scan's thread works too, so a busy pool only slows it.
zorv_purse::clients::blocking::RewindPool scan_pool(net::Runtime& runtime) {
    // hardware_concurrency may return 0 when the count is unknown. The floor of 2 then still
    // leaves one helper: 0 gives 2 and 1 helper, 8 cores give 7 helpers.
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    // The spawner keeps a reference to the runtime, so the runtime must outlive any scan that uses
    // this pool.
    return {.spawn =
                [&runtime](std::move_only_function<void()> job) {
                    runtime.spawn_blocking(std::move(job));
                },
            .helpers = cores - 1};
}

std::set<AccountId> id_set(const std::vector<AccountId>& ids) {
    return std::set<AccountId>(ids.begin(), ids.end());
}

// Runs on the loop, so it must not block: it resolves ids to handles, moves the request's data
// into a job and returns. Looking up the handles here rather than in the job fixes which wallet or
// client the job works on, even if a Stop request is handled before the job runs.
void process_request(Data& data, ReqId id, Request request) {
    std::visit(
        base::Overloaded{
            [&](request::StartAccount& r) {
                // The job may wait for the cache directory for as long as path_wait, which is why
                // it runs on the pool. It reports to the loop instead of the callback, as the
                // account has no id until the loop stores the wallet.
                spawn_job(data, [guard = data.path_guard, sender = *data.loop_sender, id,
                                 wait = PathWait{data.options.path_wait, data.options.path_poll},
                                 req = std::move(r.request)]() mutable {
                    auto result = start_account(*req, *guard, wait);
                    sender.send(Message{
                        message::AccountOpened{id, std::move(result), req->last_receive_index}});
                });
            },
            [&](request::StartElectrum& r) {
                spawn_job(
                    data, [sender = *data.loop_sender, id, params = std::move(r.params)]() mutable {
                        // A failed start travels back in the same message; the loop passes the
                        // error on without using up an id.
                        sender.send(Message{message::ElectrumOpened{id, start_electrum(params)}});
                    });
            },
            [&](request::CheckElectrum& r) {
                // A check leaves no client behind for the maps, so it can answer straight from the
                // pool.
                spawn_answered(data, id,
                               [params = std::move(r.params)] { return check_electrum(params); });
            },
            [&](request::UpdateAccount& r) {
                auto wallet = must_exist(data.wallets, r.account_id.value);
                auto client = must_exist(data.electrum_clients, r.electrum_id.value);
                auto cache = must_exist(data.tx_caches, r.account_id.value);
                // The captured handles keep the wallet, cache and client usable for the whole
                // scan, and the loop goes on handling other requests meanwhile.
                spawn_answered(data, id,
                               [wallet, client, cache, index = r.scan_to_index,
                                pool = scan_pool(*data.runtime)] {
                                   return update_account(index, *wallet, *cache, *client, pool);
                               });
            },
            [&](request::AddDetails& r) {
                auto wallet = must_exist(data.wallets, r.account_id.value);
                spawn_answered(data, id, [wallet, pset = std::move(r.pset)]() mutable {
                    return add_account_details(*wallet, std::move(pset));
                });
            },
            [&](request::Address& r) {
                auto wallet = must_exist(data.wallets, r.account_id.value);
                // Address jobs of one account share this one ReceiveIndex object instead of each
                // getting a copy, so an index advanced by one job is seen by the next.
                auto index = must_exist(data.receive_indexes, r.account_id.value);
                spawn_answered(data, id, [wallet, index] { return address(*wallet, *index); });
            },
            [&](request::ChangeAddress& r) {
                auto wallet = must_exist(data.wallets, r.account_id.value);
                spawn_answered(data, id, [wallet] { return change_address(*wallet); });
            },
            [&](request::ListUtxos& r) {
                auto wallet = must_exist(data.wallets, r.account_id.value);
                spawn_answered(data, id, [wallet] { return list_utxos(*wallet); });
            },
            [&](request::ListTxs& r) {
                auto wallet = must_exist(data.wallets, r.account_id.value);
                auto cache = must_exist(data.tx_caches, r.account_id.value);
                spawn_answered(data, id, [wallet, cache, filter = std::move(r.filter)] {
                    return list_txs(filter, *wallet, *cache);
                });
            },
            [&](request::TxAccounts& r) {
                // The set drops duplicates, and that matters because with_accounts locks once per
                // id and one thread must not lock the same shared_mutex twice. Accounts 3, 1, 3
                // with account_id 2 give the ids 1, 2, 3. The vector is still passed on in the
                // caller's order.
                auto ids = id_set(r.accounts);
                ids.insert(r.account_id);
                with_accounts(data, id, ids,
                              [accounts = std::move(r.accounts), account_id = r.account_id,
                               txid = r.txid](const AccountMap& map) -> Result {
                                  auto touched =
                                      tx_accounts_touched(map, accounts, account_id, txid);
                                  if (!touched) return std::unexpected(touched.error());
                                  return response::TxAccounts{std::move(*touched)};
                              });
            },
            [&](request::ListAddresses& r) {
                auto wallet = must_exist(data.wallets, r.account_id.value);
                spawn_answered(data, id, [wallet] { return list_addresses(*wallet); });
            },
            [&](request::CreateTx& r) {
                // The ids have to be collected before the next statement moves the request into
                // the job.
                const auto ids = tx_accounts(*r.request);
                with_accounts(data, id, ids,
                              [req = std::move(r.request), agent = amp2_agent(data.proxy)](
                                  const AccountMap& map) mutable -> Result {
                                  auto created = create_tx(map, std::move(*req), agent);
                                  if (!created) return std::unexpected(created.error());
                                  // CreatedTx is itself a variant and not an alternative of
                                  // Response, hence the wrapping record.
                                  return response::CreateTx{std::move(*created)};
                              });
            },
            [&](request::SignPset& r) {
                // Only these accounts are locked and put in the map, so the AMP0 account of the
                // request must be listed among them to be found.
                const auto ids = id_set(r.request->account_ids);
                with_accounts(data, id, ids,
                              [req = std::move(r.request)](const AccountMap& map) mutable {
                                  return sign_pset(map, std::move(*req));
                              });
            },
            [&](request::FinishTx& r) {
                // Needs no wallet, so no lock is taken. It answers with the same record as
                // CreateTx, and wraps the result by hand for that reason.
                spawn_job(data, [callback = data.callback, id, tx = std::move(r.tx),
                                 agent = amp2_agent(data.proxy)]() mutable {
                    auto finished = finish_tx(std::move(*tx), agent);
                    if (!finished) return (*callback)(id, std::unexpected(finished.error()));
                    (*callback)(id, Response(response::CreateTx{std::move(*finished)}));
                });
            },
            [&](request::FinishPset& r) {
                spawn_answered(
                    data, id,
                    [pset = std::move(r.pset), inputs = std::move(r.amp0_inputs)]() mutable {
                        return finish_pset(std::move(pset), inputs);
                    });
            },
            [&](request::Amp2Register& r) {
                spawn_answered(data, id,
                               [server = std::move(r.server), descriptor = std::move(r.descriptor),
                                agent = amp2_agent(data.proxy)] {
                                   return amp2_register(server, *descriptor, agent);
                               });
            },
            [&](request::Broadcast& r) {
                auto client = must_exist(data.electrum_clients, r.electrum_id.value);
                spawn_answered(data, id,
                               [client, tx = std::move(r.tx)] { return broadcast(tx, *client); });
            },
            [&](request::StopElectrum& r) {
                // Handled on the loop without a job. Jobs already started hold their own share of
                // the client, so they can finish and answer after this stop has been answered.
                // Stopping the same id a second time fails the assertion.
                VM_ASSERT(data.electrum_clients.erase(r.electrum_id.value) == 1, "invalid request");
                (*data.callback)(id, Response(response::StopElectrum{}));
            },
            [&](request::StopAccount& r) {
                // The three maps share their keys: an account's entries are added together when it
                // opens and must be removed together here.
                VM_ASSERT(data.wallets.erase(r.account_id.value) == 1, "invalid request");
                data.tx_caches.erase(r.account_id.value);
                data.receive_indexes.erase(r.account_id.value);
                (*data.callback)(id, Response(response::StopAccount{}));
            },
        },
        request);
}

// Handles one message completely before the loop takes the next, so a change to several maps is
// never seen half done by another request.
void process_message(Data& data, Message message) {
    std::visit(
        base::Overloaded{
            [&](message::Request& m) { process_request(data, m.id, std::move(m.request)); },
            [&](message::AccountOpened& m) {
                if (!m.result) return (*data.callback)(m.id, std::unexpected(m.result.error()));
                // Taken only after the failure check, so a failed opening leaves no gap in the
                // ids.
                const std::uint64_t account = next_id(data.next_account_id);
                VM_ASSERT(data.wallets.emplace(account, std::move(*m.result)).second,
                          "assertion failed: old_value.is_none()");
                // Entered under the wallet's id because UpdateAccount, ListTxs and Address look up
                // these maps next to the wallets. The receive index starts from the value the
                // request brought, which may be absent.
                data.tx_caches.emplace(account, std::make_shared<TxCache>());
                data.receive_indexes.emplace(account,
                                             std::make_shared<ReceiveIndex>(m.last_receive_index));
                (*data.callback)(m.id, Response(response::StartAccount{AccountId{account}}));
            },
            [&](message::ElectrumOpened& m) {
                if (!m.result) return (*data.callback)(m.id, std::unexpected(m.result.error()));
                const std::uint64_t client = next_id(data.next_electrum_id);
                VM_ASSERT(
                    data.electrum_clients
                        .emplace(client, std::make_shared<SharedElectrum>(std::move(*m.result)))
                        .second,
                    "assertion failed: old_value.is_none()");
                (*data.callback)(m.id, Response(response::StartElectrum{ElectrumId{client}}));
            },
        },
        message.kind);
}

// Both parameters are taken by value so that they live in the coroutine's frame for as long as the
// loop runs. The loop ends when receive yields no message, which happens once the strong sender is
// gone and the queue is empty.
net::Task<void> run(net::Receiver<Message> receiver, Data data) {
    while (auto message = co_await net::receive(receiver)) {
        process_message(data, std::move(*message));
    }
    base::log::write(base::log::Level::Debug, kTarget, "stop wallet mng loop");
}

}  // namespace

std::string debug_text(AccountId id) {
    return fmt::format("AccountId({})", id.value);
}

std::string debug_text(ElectrumId id) {
    return fmt::format("ElectrumId({})", id.value);
}

namespace {

std::string presence(const std::vector<std::optional<elements::TxOutSecrets>>& entries) {
    std::vector<std::string_view> flags;
    // The views point at string literals, so they stay valid until the join; only presence is
    // recorded, never a secret.
    for (const auto& entry : entries) flags.push_back(entry ? "true" : "false");
    return fmt::format("[{}]", fmt::join(flags, ", "));
}

std::string outpoints(const std::set<OutPoint>& set) {
    std::vector<std::string> texts;
    for (const auto& outpoint : set) texts.push_back(zorv_common::outpoint_text(outpoint));
    // Doubled braces print as single ones, so the format gives an outer pair around the joined
    // list; an empty set prints as {}.
    return fmt::format("{{{}}}", fmt::join(texts, ", "));
}

}  // namespace

std::string debug_text(const PsetSecrets& secrets) {
    return fmt::format("PsetSecrets {{ inputs: {}, outputs: {} }}", presence(secrets.inputs),
                       presence(secrets.outputs));
}

// The nonces could open the blinded outputs, so the text only marks them as hidden, and the
// secrets are reduced to presence flags.
std::string debug_text(const UnsignedTx& tx) {
    return fmt::format(
        "UnsignedTx {{ pset: {}, amp0_inputs: {}, amp2: {}, blinding_nonces: <hidden>, secrets: {} "
        "}}",
        codec::quoted(elements::to_base64(tx.pset)), outpoints(tx.amp0_inputs),
        tx.amp2 ? "Some(" + tx.amp2->debug() + ")" : std::string("None"), debug_text(tx.secrets));
}

// A final transaction is shown by its txid alone, while an AMP0 one prints its whole PSET. The
// unsigned case reuses the text of UnsignedTx and so hides the same fields.
std::string debug_text(const CreatedTx& tx) {
    return std::visit(
        base::Overloaded{
            [](const created_tx::Final& f) {
                return fmt::format("Final {{ tx: {}, outputs: <hidden> }}",
                                   elements::txid(f.tx).to_string());
            },
            [](const created_tx::Amp0& a) {
                return fmt::format(
                    "Amp0 {{ pset: {}, blinding_nonces: <hidden>, outputs: <hidden> }}",
                    codec::quoted(elements::to_base64(a.pset)));
            },
            [](const created_tx::Unsigned& u) {
                return fmt::format("Unsigned({})", debug_text(*u.tx));
            },
        },
        tx);
}

std::string debug_text(const TxSigner& signer) {
    return signer ? "Some(<hidden>)" : "None";
}

std::uint32_t confirmations(std::optional<std::uint32_t> height, std::uint32_t tip_height) {
    if (!height) return 0;
    // A height above the tip would make the subtraction wrap, so such a transaction counts as just
    // confirmed.
    if (tip_height < *height) return 1;
    // Counted in 64 bits because the added 1 can overflow 32: height 0 under tip 4294967295 gives
    // 4294967296, which is then capped. In the usual case, height 98 under tip 100 gives 3.
    const std::uint64_t count = std::uint64_t{tip_height} - *height + 1;
    return count > std::numeric_limits<std::uint32_t>::max()
               ? std::numeric_limits<std::uint32_t>::max()
               : static_cast<std::uint32_t>(count);
}

// The pointer is borrowed from the map that with_accounts builds, so it must not be kept beyond
// the work that received the map. An id outside the map is an ordinary error for the caller, not
// an assertion.
std::expected<const Purse*, Error> account(const AccountMap& accounts, AccountId id) {
    const auto found = accounts.find(id);
    if (found == accounts.end()) {
        return std::unexpected(
            Error(zorv_purse::error::Generic{fmt::format("unknown account {}", debug_text(id))}));
    }
    return found->second;
}

std::expected<void, Error> add_details(const std::vector<const Purse*>& wallets,
                                       elements::Pset& pset) {
    // Wallets add their details in list order and the first failure ends the pass, so on an error
    // the PSET may already carry details from earlier wallets.
    for (const Purse* wallet : wallets) VM_TRY_VOID(wallet->add_details(pset));
    return {};
}

// A change chain needs a second derivation path beside the receive one. A descriptor that is not
// confidential, or that gives no path count, counts as having none.
bool has_change_chain(const zorv_purse::descriptor::PurseDescriptor& descriptor) {
    const auto* ct = descriptor.confidential();
    if (ct == nullptr) return false;
    const auto paths = ct->descriptor.path_count();
    return paths && *paths >= 2;
}

// The job type is move-only, which lets jobs own unique_ptr boxes such as the CreateTx request.
void spawn_job(const Data& data, std::move_only_function<void()> job) {
    manager_jobs::spawn_job(*data.runtime, std::move(job));
}

// Handles are looked up on the loop, but the locks are taken inside the job, so a wallet held by a
// long scan delays a pool thread and not the loop.
void with_accounts(Data& data, ReqId id, const std::set<AccountId>& ids, AccountWork work) {
    std::vector<std::pair<AccountId, PurseHandle>> wallets;
    wallets.reserve(ids.size());
    for (AccountId account : ids)
        wallets.emplace_back(account, must_exist(data.wallets, account.value));
    spawn_job(data, [callback = data.callback, id, wallets = std::move(wallets),
                     work = std::move(work)]() mutable {
        // Ascending id order, as every job that reads several wallets takes them, so that no
        // two jobs wait on each other crosswise.
        std::vector<std::shared_lock<std::shared_mutex>> locks;
        locks.reserve(wallets.size());
        AccountMap map;
        for (const auto& [account, wallet] : wallets) {
            // The locks are released when the job's body ends, so the work and the callback after
            // it both run with the wallets still locked for reading. The map's plain pointers rely
            // on these locks and on the handles captured by the job.
            locks.emplace_back(wallet->lock);
            map.emplace(account, &wallet->purse);
        }
        (*callback)(id, work(map));
    });
}

ZorvMng::ZorvMng(net::Runtime& runtime, std::shared_ptr<Callback> callback, ProxyGetter proxy,
                 Options options) {
    auto [sender, weak, receiver] = net::make_channel_with_weak_sender<Message>();
    Data data;
    // Kept as a plain pointer, so the runtime must outlive the loop.
    data.runtime = &runtime;
    data.callback = std::move(callback);
    data.proxy = std::move(proxy);
    data.options = options;
    // The loop's own Data holds only a weak sender. A strong one would keep the channel open from
    // within, and the loop would never end after the handle is dropped.
    data.loop_sender.emplace(std::move(weak));
    sender_ = std::make_unique<net::Sender<Message>>(std::move(sender));
    // The strand keeps the loop's steps from running at the same time even if several threads
    // serve the io context.
    net::spawn(net::asio::make_strand(runtime.io()), run(std::move(receiver), std::move(data)));
}

// Defaulted here and not in the header, where Message is only declared: destroying the unique_ptr
// to its sender needs the full type.
ZorvMng::ZorvMng(ZorvMng&&) noexcept = default;
ZorvMng& ZorvMng::operator=(ZorvMng&&) noexcept = default;
ZorvMng::~ZorvMng() = default;

void ZorvMng::send(ReqId id, Request request) const {
    // A moved-from handle has no sender, so the null check turns a send on it into the failed
    // assertion below instead of a null dereference.
    const bool queued = sender_ && sender_->send(Message{message::Request{id, std::move(request)}});
    VM_ASSERT(queued, "must be open");
}

}  // namespace velmarin_wallet::zorv_mng
