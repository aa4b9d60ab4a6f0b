// The account sync of both chains: start an account, connect its own Electrum client, scan it
// again and again, list its coins and recent transactions when a scan reports changes, back off
// after failures and scan every second after the wallet's own broadcast. One driver runs both
// chains; what differs between them (requests, bounds, cadences, texts, coin rules) is in a small
// description of each chain.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "platform/elements/src/transaction.h"
#include "velmarin_desktop/src/model/model.h"

namespace velmarin_desktop::model::wallet {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model::wallet";
using base::log::Level;
namespace zorv = velmarin_wallet::zorv_mng;
namespace bdk = velmarin_wallet::bdk_mng;
namespace electrum_server = velmarin_wallet::electrum_server;
using velmarin_wallet::account::cache_name;
using velmarin_wallet::account::to_string;
using velmarin_wallet::timer_mng::Duration;
using Seconds = std::chrono::seconds;

// Handed to both chains' connection requests: the Liquid one takes it as it is, the Bitcoin one
// converted to 30000 milliseconds.
constexpr Seconds kElectrumTimeout{30};
// Plain waits after failed connections double from here up to the cap: 5, 10, 20, 40, then 60
// seconds. The real wait is a random share of that, between half and the whole, so the first retry
// comes after 2.5 to 5 seconds.
constexpr std::uint32_t kElectrumBackoffBase = 5;
constexpr std::uint32_t kElectrumBackoffCap = 60;
// Shared by both chains, whose bases differ: failed Liquid scans wait 10, 20, 40, 80, 160, then
// 300 seconds, failed Bitcoin scans 60, 120, 240, then 300, before the random factor.
constexpr std::uint32_t kUpdateBackoffCap = 300;
// An account is in fast sync exactly while its fast_sync_timer field is set. The window ends when
// this timer fires, or sooner when a scan brings new txids.
constexpr Seconds kFastSyncWindow{30};
// Counted from a scan's answer to the next request, so a slow server stretches the rhythm and
// scans of one account don't overlap.
constexpr Seconds kFastSyncUpdate{1};
// Keeps the power of two small however long the failures go on. The caps take over well before it:
// base 5 passes 60 at shift 4 (80), base 10 passes 300 at shift 5 (320), and base 60 passes it at
// shift 3 (480).
constexpr std::uint32_t kMaxShift = 16;
// 21 million coins: a coin worth more is the server's or the store's fault.
constexpr std::uint64_t kMaxCoinValue = 2'100'000'000'000'000;

// Goes through floating-point seconds, so the text doesn't depend on the unit of Duration: 2500
// milliseconds give "2.500s".
std::string delay_text(Duration delay) {
    return fmt::format("{:.3f}s", std::chrono::duration<double>(delay).count());
}

std::string outpoint_text(const bitcoin::OutPoint& outpoint) {
    return fmt::format("{}:{}", outpoint.txid.to_string(), outpoint.vout);
}

// Stops at the largest value. Wrapping round to 0 would make backoff() fall from its cap back to
// the base delay in the middle of a long outage.
std::uint32_t saturating_increment(std::uint32_t count) {
    return count == std::numeric_limits<std::uint32_t>::max() ? count : count + 1;
}

// The txids of a wallet's waiting and given notices of one chain, each once, in txid order.
template <class Pending>
std::vector<bitcoin::Txid> notice_txids(const std::map<bitcoin::Txid, Pending>& pending,
                                        const std::map<bitcoin::Txid, tx_notify::Notice>& given) {
    std::vector<bitcoin::Txid> txids;
    txids.reserve(pending.size() + given.size());
    for (const auto& [txid, entry] : pending) txids.push_back(txid);
    for (const auto& [txid, entry] : given) txids.push_back(txid);
    // Each map is in txid order, but the two put end to end are not, and unique drops only
    // neighbouring duplicates. With a and c pending and a and b given, the list a, c, a, b becomes
    // a, a, b, c and then a, b, c.
    std::ranges::sort(txids);
    const auto duplicates = std::ranges::unique(txids);
    txids.erase(duplicates.begin(), duplicates.end());
    return txids;
}

// ---- The two chains -------------------------------------------------------------------------

struct LiquidChain {
    using Kind = Account;
    using Data = AccountData;
    using Result = zorv::Result;
    using StartAnswer = zorv::response::StartAccount;
    using ElectrumAnswer = zorv::response::StartElectrum;
    using UpdateAnswer = zorv::response::UpdateAccount;
    using UtxosAnswer = zorv::response::ListUtxos;
    using TxsAnswer = zorv::response::ListTxs;
    using Update = zorv::Update;
    using Coin = zorv_purse::model::WalletTxOut;

    // Used twice: in the filter of the transaction listing, and in has_unsettled() to decide
    // whether a scan without changes still lists the transactions again.
    static constexpr std::uint32_t kSettledAt = 2;  // confirmations
    // The pause after a successful scan while no fast sync is running.
    static constexpr Seconds kNextUpdate{10};
    static constexpr std::uint32_t kUpdateBackoffBase = 10;

    // Returns the wallet's own map by reference, because find() hands out pointers to its entries
    // and the driver writes through them.
    static std::map<Kind, Data>& accounts(Wallet& wallet) { return wallet.accounts; }
    static void send(Model& model, zorv::Request request, Continuation<Result> then,
                     Effects& effects) {
        model.send_zorv_request(std::move(request), std::move(then), effects);
    }

    // The store's path is derived from the wallet's path and the descriptor, so starting the same
    // account again leads to the same store. That is why start() in the driver must not keep two
    // manager accounts for one account.
    static zorv::Request start(const Model& model, const Wallet& wallet, const Data& account) {
        return zorv::request::StartAccount{
            std::make_unique<zorv::StartAccountRequest>(zorv::StartAccountRequest{
                account.descriptor, velmarin_wallet::network::zorv_network(wallet.network),
                model.dirs.data_dir / "liquid" /
                    cache_name(wallet.path, account.descriptor.to_string()),
                account.receive_index})};
    }
    static std::string start_failed(const std::string& err) {
        return texts::wallet::error::zorv_start({.err = err});
    }
    // The server address and the proxy are read from the model at each call, so a retry after a
    // failure uses the settings of that moment and not those of the first attempt.
    static zorv::Request start_electrum(const Model& model, const Wallet& wallet) {
        const auto address =
            model.settings.electrum_servers.address(wallet.network, electrum_server::Chain::Liquid);
        return zorv::request::StartElectrum{
            zorv::ElectrumParams{address.liquid_url(), kElectrumTimeout, model.proxy}};
    }
    // Dereferences both ids unchecked: the driver's update() returns early unless the account is
    // started and connected. Unlike the Bitcoin request, this one also carries an index to scan
    // to.
    static zorv::Request update(const Data& account) {
        return zorv::request::UpdateAccount{account.scan_to_index, *account.account_id,
                                            *account.electrum_id};
    }
    // Needs a started account; reload_utxos() checks account_id before it calls this. The same
    // holds for list_txs() below and reload_txs().
    static zorv::Request list_utxos(const Data& account) {
        return zorv::request::ListUtxos{*account.account_id};
    }
    static zorv::Request list_txs(const Data& account, std::vector<bitcoin::Txid> txids) {
        return zorv::request::ListTxs{zorv::ListTxsFilter{std::move(txids), kSettledAt},
                                      *account.account_id};
    }
    // The two overloads differ in the id type alone, so the driver's generic stop() picks the
    // right request from the id it is given.
    static zorv::Request stop(zorv::AccountId id) { return zorv::request::StopAccount{id}; }
    static zorv::Request stop(zorv::ElectrumId id) { return zorv::request::StopElectrum{id}; }

    static void electrum_failed(Kind kind, Duration delay, const std::string& err) {
        VM_LOG_TO(kTarget, Level::Warn,
                  "liquid Electrum connection of {} failed, next attempt in {}: {}",
                  to_string(kind), delay_text(delay), err);
    }
    static void update_failed(Kind kind, const std::string& err) {
        VM_LOG_TO(kTarget, Level::Warn, "liquid account {} update failed: {}", to_string(kind),
                  err);
    }
    // Nothing to store for Liquid: the driver takes the tip height from the transaction listing's
    // answer.
    static void updated(Data&, Kind, const Update&) {}
    // A failed Liquid coin listing keeps the coins without a word: the next scan lists again.
    static void utxos_failed(const std::string&) {}
    // Decides which listed coins enter the account's utxos; the driver drops the others before the
    // balances are computed. The bound itself is allowed: 2,100,000,000,000,000 is kept and one
    // more is refused.
    static bool keep(Kind kind, const Coin& coin) {
        if (coin.unblinded.value > kMaxCoinValue) {
            VM_LOG_TO(kTarget, Level::Error, "the coin {} has an impossible amount, ignored",
                      outpoint_text(coin.outpoint));
            return false;
        }
        // The AMP0 service never pays to its first address, so a coin there is not the wallet's.
        if (kind == Account::Amp0 && coin.wildcard_index == 0) {
            VM_LOG_TO(kTarget, Level::Debug, "AMP0 coin {} is on the address 0, ignored",
                      outpoint_text(coin.outpoint));
            return false;
        }
        return true;
    }
    static void txs_failed(const std::string& err) {
        VM_LOG_TO(kTarget, Level::Warn, "listing the Liquid transactions failed: {}", err);
    }
    // These txids go into the listing request next to the scan's new ones, so transactions with a
    // waiting or given notice are asked for by name.
    static std::vector<bitcoin::Txid> noticed(const Wallet& wallet) {
        return notice_txids(wallet.liquid_pending, wallet.liquid_notices);
    }
    static void history(Model& model, WalletId id, Kind kind, Effects& effects) {
        transactions::reload_liquid(model, id, kind, effects);
    }
    static void seen(Model& model, WalletId id, Kind kind, std::vector<bitcoin::Txid> txids,
                     Effects& effects) {
        tx_notify::liquid_seen(model, id, kind, std::move(txids), effects);
    }
};

// Must offer the same names as LiquidChain: the driver's templates reach types, constants and
// functions through them. A member added for one chain and used by the driver is needed in the
// other too, even if it does nothing there.
struct BitcoinChain {
    using Kind = BtcAccount;
    using Data = BtcAccountData;
    using Result = bdk::Result;
    using StartAnswer = bdk::response::StartAccount;
    using ElectrumAnswer = bdk::response::StartElectrum;
    using UpdateAnswer = bdk::response::UpdateAccount;
    using UtxosAnswer = bdk::response::ListUtxos;
    using TxsAnswer = bdk::response::ListTxs;
    using Update = bdk::Update;
    using Coin = btc_wallet::LocalOutput;

    // A listed transaction with five confirmations still makes a scan without changes list again;
    // one with six no longer does.
    static constexpr std::uint32_t kSettledAt = 6;
    // Six times the Liquid pause. The base of the failure delay below is equally long, so the
    // random factor can make the first retry after a failed scan come sooner than a regular scan,
    // after 30 to 60 seconds.
    static constexpr Seconds kNextUpdate{60};
    static constexpr std::uint32_t kUpdateBackoffBase = 60;

    static std::map<Kind, Data>& accounts(Wallet& wallet) { return wallet.btc_accounts; }
    static void send(Model& model, bdk::Request request, Continuation<Result> then,
                     Effects& effects) {
        model.send_bdk_request(std::move(request), std::move(then), effects);
    }

    // Same scheme as for Liquid, one store for each wallet path and descriptor, here with a ".bdk"
    // ending under the "bitcoin" directory.
    static bdk::Request start(const Model& model, const Wallet& wallet, const Data& account) {
        return bdk::request::StartAccount{
            std::make_unique<bdk::StartAccountRequest>(bdk::StartAccountRequest{
                model.dirs.data_dir / "bitcoin" /
                    fmt::format("{}.bdk", cache_name(wallet.path, account.descriptor)),
                account.descriptor, account.receive_index,
                velmarin_wallet::network::btc_network(wallet.network)})};
    }
    static std::string start_failed(const std::string& err) {
        return texts::wallet::error::btc_account_start({.err = err});
    }
    static bdk::Request start_electrum(const Model& model, const Wallet& wallet) {
        const auto address = model.settings.electrum_servers.address(
            wallet.network, electrum_server::Chain::Bitcoin);
        return bdk::request::StartElectrum{bdk::ElectrumParams{
            address.bitcoin_url(), std::chrono::milliseconds(kElectrumTimeout), model.proxy}};
    }
    // Both ids must be set, as the driver's update() has checked. No index is passed.
    static bdk::Request update(const Data& account) {
        return bdk::request::UpdateAccount{*account.account_id, *account.electrum_id};
    }
    static bdk::Request list_utxos(const Data& account) {
        return bdk::request::ListUtxos{*account.account_id};
    }
    static bdk::Request list_txs(const Data& account, std::vector<bitcoin::Txid> txids) {
        return bdk::request::ListTxs{*account.account_id,
                                     bdk::ListTxsFilter{std::move(txids), kSettledAt}};
    }
    static bdk::Request stop(bdk::AccountId id) { return bdk::request::StopAccount{id}; }
    static bdk::Request stop(bdk::ElectrumId id) { return bdk::request::StopElectrum{id}; }

    static void electrum_failed(Kind kind, Duration delay, const std::string& err) {
        VM_LOG_TO(kTarget, Level::Warn,
                  "bitcoin Electrum connection of {} failed, next attempt in {}: {}",
                  to_string(kind), delay_text(delay), err);
    }
    static void update_failed(Kind kind, const std::string& err) {
        VM_LOG_TO(kTarget, Level::Warn, "bitcoin account {} update failed: {}", to_string(kind),
                  err);
    }
    // Runs for successful scans that carry an update; a scan without one leaves synced_height as
    // it was.
    static void updated(Data& account, Kind kind, const Update& update) {
        VM_LOG_TO(kTarget, Level::Debug, "bitcoin account {} updated: height {}, new txs: {}",
                  to_string(kind), update.height, update.new_txids.size());
        account.synced_height = update.height;
    }
    static void utxos_failed(const std::string& err) {
        VM_LOG_TO(kTarget, Level::Warn, "listing the bitcoin UTXOs failed: {}", err);
    }
    // The same upper bound as for Liquid, but no rule on the address index, so the account kind is
    // not looked at.
    static bool keep(Kind, const Coin& coin) {
        if (coin.txout.value > kMaxCoinValue) {
            VM_LOG_TO(kTarget, Level::Error, "the coin {} has an impossible amount, ignored",
                      outpoint_text(coin.outpoint));
            return false;
        }
        return true;
    }
    static void txs_failed(const std::string& err) {
        VM_LOG_TO(kTarget, Level::Warn, "listing the bitcoin transactions failed: {}", err);
    }
    static std::vector<bitcoin::Txid> noticed(const Wallet& wallet) {
        return notice_txids(wallet.bitcoin_pending, wallet.bitcoin_notices);
    }
    static void history(Model& model, WalletId id, Kind kind, Effects& effects) {
        transactions::reload_bitcoin(model, id, kind, effects);
    }
    static void seen(Model& model, WalletId id, Kind kind, std::vector<bitcoin::Txid> txids,
                     Effects& effects) {
        tx_notify::bitcoin_seen(model, id, kind, std::move(txids), effects);
    }
};

// ---- The driver ------------------------------------------------------------------------------

template <class C>
struct Found {
    // Both pointers are set or both are null, so callers test the account alone. They point into
    // the model's maps and must not be kept across a request, a timer or a call that may remove
    // the wallet or account; look up again instead.
    Wallet* wallet = nullptr;
    typename C::Data* account = nullptr;
};

// The wallet and its account as they are now; every answer and timer looks them up again.
template <class C>
Found<C> find(Model& model, WalletId id, typename C::Kind kind) {
    const auto wallet = model.wallets.find(id);
    if (wallet == model.wallets.end()) return {};
    auto& accounts = C::accounts(wallet->second);
    const auto account = accounts.find(kind);
    if (account == accounts.end()) return {};
    return {&wallet->second, &account->second};
}

// Copies the kinds out, so that a caller's loop holds no iterator into the account map while it
// runs the driver. A wallet that is gone gives an empty list.
template <class C>
std::vector<typename C::Kind> kinds_of(Model& model, WalletId id) {
    std::vector<typename C::Kind> kinds;
    if (const auto wallet = model.wallets.find(id); wallet != model.wallets.end()) {
        for (const auto& [kind, account] : C::accounts(wallet->second)) kinds.push_back(kind);
    }
    return kinds;
}

// Removes the timer's continuation from the model, so that it never runs, and clears the field.
void cancel(Model& model, std::optional<TimerId>& timer) {
    if (timer) model.timers.erase(*timer);
    timer.reset();
}

// Call it only on a result that holds a value, since the result is dereferenced first. The
// reference points into that result, which must outlive it; callers move the lists out through it.
// An answer of another type is a programming error and asserts.
template <class C, class Answer>
Answer& answer_of(typename C::Result& result) {
    auto* answer = std::get_if<Answer>(&*result);
    VM_ASSERT(answer != nullptr, "unexpected response");
    return *answer;
}

// The answer is ignored, because the model has no field that refers to what is being stopped: it
// is used for ids that came too late to be stored.
template <class C>
void stop(Model& model, auto id, Effects& effects) {
    C::send(
        model, C::stop(id), [](Model&, Effects&, typename C::Result) {}, effects);
}

// Starts a timer into one of the account's timer fields, cancelling the one there. When it fires
// it clears the field and runs `then`; a gone account makes it do nothing.
template <class C, class Then>
void start_timer(Model& model, WalletId id, typename C::Kind kind,
                 std::optional<TimerId> C::Data::*field, Duration delay, Then then,
                 Effects& effects) {
    // A gone account starts no timer, which is also how the scan and retry loops end once a wallet
    // is removed.
    auto* account = find<C>(model, id, kind).account;
    if (account == nullptr) return;
    // One field holds one timer at most. Without this the earlier one would still fire, clear the
    // field that now belongs to the new timer and run its own continuation.
    cancel(model, account->*field);
    account->*field = model.send_timer(
        delay,
        [id, kind, field, then = std::move(then)](Model& m, Effects& e) mutable {
            auto* fired = find<C>(m, id, kind).account;
            if (fired == nullptr) return;
            (fired->*field).reset();
            // The field is already clear here, so the continuation sees the timer as spent. For
            // the fast sync window that clearing is the whole effect, as its continuation is
            // empty.
            then(m, e);
        },
        effects);
}

// One listing answered: when none is left in flight after a scan, new transactions are noticed
// from now on.
template <class C>
void listing_done(typename C::Data& account) {
    // The count covers coin and transaction listings together: a coin reload raises it to 2, the
    // first answer makes it 1 and the second 0. The test keeps an unsigned count from wrapping
    // below zero.
    if (account.pending_lists > 0) --account.pending_lists;
    // Listings sent when the account starts can be answered before its first scan. Then scanned is
    // still false and synced stays off; update() makes the same test when the scan's answer
    // arrives.
    if (account.pending_lists == 0 && account.scanned) account.synced = true;
}

// A listed transaction that is unconfirmed, or below the chain's settled confirmations.
template <class C>
bool has_unsettled(const typename C::Data& account) {
    // A transaction without a height is unconfirmed and settles the question at once. Without a
    // known tip the confirmations can't be counted, so one that has a height then counts as
    // settled.
    return std::ranges::any_of(account.txs, [&](const auto& tx) {
        if (!tx.height) return true;
        return account.tip_height &&
               zorv::confirmations(tx.height, *account.tip_height) < C::kSettledAt;
    });
}

template <class C>
void update(Model& model, WalletId id, typename C::Kind kind, Effects& effects);
template <class C>
void reload_txs(Model& model, WalletId id, typename C::Kind kind,
                std::vector<bitcoin::Txid> new_txids, Effects& effects);

template <class C>
void reload_utxos(Model& model, WalletId id, typename C::Kind kind,
                  std::vector<bitcoin::Txid> new_txids, Effects& effects) {
    auto* account = find<C>(model, id, kind).account;
    // Returns unless reload_needed is set, so callers can ask freely and a listing is sent only
    // when a change was recorded.
    if (account == nullptr || !account->account_id || !account->reload_needed) return;
    // Cleared when the request goes out, not when it is answered: a scan that reports another
    // change meanwhile sets the flag again and gets its own listing.
    account->reload_needed = false;
    ++account->pending_lists;
    C::send(
        model, C::list_utxos(*account),
        [id, kind](Model& m, Effects& e, typename C::Result result) {
            auto* answered = find<C>(m, id, kind).account;
            if (answered == nullptr) return;
            // Counted for failures too. Otherwise one failed listing would leave pending_lists
            // above zero and hold back synced.
            listing_done<C>(*answered);
            if (result) {
                auto& coins = answer_of<C, typename C::UtxosAnswer>(result).utxos;
                // Must come before the coins are stored, because update_balances() and the address
                // reload run right after on the stored list.
                std::erase_if(coins, [kind](const auto& coin) { return !C::keep(kind, coin); });
                answered->utxos = std::move(coins);
                // From here on the account pointer is not used again, as these calls leave the
                // driver and take the wallet's id.
                update_balances(m, id, e);
                addresses::reload(m, id, e);
            } else {
                C::utxos_failed(result.error().what());
            }
            // Runs after success and failure alike, as it does at the end of the transaction
            // listing.
            tx_notify::settle(m, id, e);
        },
        effects);
    // The coin request doesn't use the new txids, they travel with the transaction listing. Both
    // requests are sent without waiting for each other, so their answers must work in either
    // order.
    reload_txs<C>(model, id, kind, std::move(new_txids), effects);
}

template <class C>
void reload_txs(Model& model, WalletId id, typename C::Kind kind,
                std::vector<bitcoin::Txid> new_txids, Effects& effects) {
    const auto [wallet, account] = find<C>(model, id, kind);
    // There is no reload_needed test here: a started account gets a transaction listing on each
    // call.
    if (account == nullptr || !account->account_id) return;
    std::vector<bitcoin::Txid> listed = C::noticed(*wallet);
    // Copied, not moved: the request consumes this list, while the continuation needs the new
    // txids later to compare them with the answer.
    listed.insert(listed.end(), new_txids.begin(), new_txids.end());
    ++account->pending_lists;
    C::send(
        model, C::list_txs(*account, std::move(listed)),
        [id, kind, new_txids = std::move(new_txids)](Model& m, Effects& e,
                                                     typename C::Result result) mutable {
            auto* answered = find<C>(m, id, kind).account;
            if (answered == nullptr) return;
            if (result) {
                auto& listing = answer_of<C, typename C::TxsAnswer>(result);
                // A failed listing leaves the previous transactions and tip height in place, so
                // has_unsettled() goes on working with the last good answer.
                answered->txs = std::move(listing.txs);
                answered->tip_height = listing.tip_height;
                if (!new_txids.empty()) {
                    std::vector<bitcoin::Txid> present;
                    present.reserve(answered->txs.size());
                    for (const auto& tx : answered->txs) present.push_back(tx.txid);
                    // Sorted for the binary search below, which keeps just those new txids the
                    // listing contains. With a and b reported by the scan and b and c listed, only
                    // b is passed on as seen.
                    std::ranges::sort(present);
                    std::erase_if(new_txids, [&](const bitcoin::Txid& txid) {
                        return !std::ranges::binary_search(present, txid);
                    });
                }
            } else {
                C::txs_failed(result.error().what());
                // Without a listing nothing confirms that the transactions are there, so none are
                // reported as seen.
                new_txids.clear();
            }
            // Comes before the calls below, which may reach other parts of the model: after them
            // the pointer could no longer be relied on, and synced is up to date when they run.
            listing_done<C>(*answered);
            C::seen(m, id, kind, std::move(new_txids), e);
            tx_notify::settle(m, id, e);
        },
        effects);
    // Asked for as soon as the listing is sent, not when it is answered.
    C::history(model, id, kind, effects);
}

template <class C>
void update(Model& model, WalletId id, typename C::Kind kind, Effects& effects) {
    // The one entry to scanning. It needs a started account and a connection, and whichever of the
    // two answers comes last makes the first scan happen. A call during a running scan does
    // nothing, because that scan's answer plans the next one.
    auto* account = find<C>(model, id, kind).account;
    if (account == nullptr || !account->account_id || !account->electrum_id || account->updating) {
        return;
    }
    account->updating = true;
    // This scan replaces the planned one. If the timer stayed, it would fire as well and start a
    // further scan out of turn.
    cancel(model, account->update_timer);
    C::send(
        model, C::update(*account),
        [id, kind](Model& m, Effects& e, typename C::Result result) {
            auto* answered = find<C>(m, id, kind).account;
            // No timer is set on this path, so the scan loop of a removed account ends here.
            if (answered == nullptr) return;
            answered->updating = false;
            if (!result) {
                // Counts failures in a row, which lengthens the delay chosen below; one success
                // sets it back to 0.
                answered->update_attempts = saturating_increment(answered->update_attempts);
                std::string err = result.error().what();
                C::update_failed(kind, err);
                // Stays on the account until a scan or a connection succeeds, as both clear the
                // same field.
                answered->error = std::move(err);
            } else {
                answered->update_attempts = 0;
                answered->error.reset();
                // A scan can succeed without an update. It then triggers no listing, but still
                // counts as a scan further down.
                if (const auto& scan = answer_of<C, typename C::UpdateAnswer>(result).update_opt) {
                    C::updated(*answered, kind, *scan);
                    // New transactions are what fast sync waits for, so the window ends and the
                    // next delay is the regular one.
                    if (!scan->new_txids.empty()) cancel(m, answered->fast_sync_timer);
                    // Before the account is synced, the scan finds transactions that were there
                    // already. Their txids are dropped here, so old history isn't announced as
                    // new; the transactions themselves are still listed.
                    auto txids = answered->synced ? scan->new_txids : std::vector<bitcoin::Txid>{};
                    if (scan->txs_changed) {
                        // Set before the call, since reload_utxos() returns at once without it.
                        // That function lists the transactions too, hence the else below.
                        answered->reload_needed = true;
                        reload_utxos<C>(m, id, kind, std::move(txids), e);
                    } else if (has_unsettled<C>(*answered)) {
                        // The chain moved on while the wallet's transactions did not: coins stay
                        // as they are, but the listing brings fresh heights and a new tip. Once
                        // the transactions are settled, quiet scans stop asking for it.
                        reload_txs<C>(m, id, kind, {}, e);
                    }
                    // The listings' calls reach other parts of the model: look again.
                    answered = find<C>(m, id, kind).account;
                    if (answered == nullptr) return;
                }
                // Set after new txids were judged and listings sent. If it came first, it would
                // still not matter to the txids, which depend on synced, the flag raised below or
                // by the last listing.
                answered->scanned = true;
            }
            // Covers a scan that leaves no listing in flight, where no later listing_done() would
            // raise the flag. With listings pending, the last of their answers does it.
            if (answered->scanned && answered->pending_lists == 0) answered->synced = true;
            // A failure outranks fast sync: the third failed Liquid scan in a row waits 20 to 40
            // seconds even inside the window. After a success the wait is 1 second in fast sync,
            // otherwise 10 for Liquid and 60 for Bitcoin.
            const Duration next = !result                     ? backoff(answered->update_attempts,
                                                                        C::kUpdateBackoffBase, kUpdateBackoffCap, m.rng)
                                  : answered->fast_sync_timer ? Duration(kFastSyncUpdate)
                                                              : Duration(C::kNextUpdate);
            // Set after success and failure alike, which keeps the loop going without an outside
            // caller.
            start_timer<C>(
                m, id, kind, &C::Data::update_timer, next,
                [id, kind](Model& mm, Effects& ee) { update<C>(mm, id, kind, ee); }, e);
        },
        effects);
}

template <class C>
void connect(Model& model, WalletId id, typename C::Kind kind, Effects& effects) {
    const auto [wallet, account] = find<C>(model, id, kind);
    // Refuses when a connection exists or is being made, so an account doesn't end up with two
    // clients, one of them without an owner.
    if (account == nullptr || account->electrum_id || account->connecting) return;
    account->connecting = true;
    // A call from outside may come while a retry is waiting; this attempt takes its place.
    cancel(model, account->electrum_retry_timer);
    C::send(
        model, C::start_electrum(model, *wallet),
        [id, kind](Model& m, Effects& e, typename C::Result result) {
            auto* answered = find<C>(m, id, kind).account;
            if (answered == nullptr) {
                // The account was removed while the client was connecting. No field can hold the
                // new id, so the client is stopped here or it would go on running unowned.
                if (result)
                    stop<C>(m, answer_of<C, typename C::ElectrumAnswer>(result).electrum_id, e);
                return;
            }
            answered->connecting = false;
            if (result) {
                answered->electrum_id =
                    answer_of<C, typename C::ElectrumAnswer>(result).electrum_id;
                answered->electrum_attempts = 0;
                answered->error.reset();
                // Has no effect while the account itself is still starting; the answer in start()
                // calls update() again.
                update<C>(m, id, kind, e);
                return;
            }
            answered->electrum_attempts = saturating_increment(answered->electrum_attempts);
            // Kept as a copy because it is used twice, in the text stored on the account and in
            // the log line.
            const std::string err = result.error().what();
            answered->error = texts::wallet::error::electrum_connection({.err = err});
            const Duration delay = backoff(answered->electrum_attempts, kElectrumBackoffBase,
                                           kElectrumBackoffCap, m.rng);
            C::electrum_failed(kind, delay, err);
            // Failed attempts repeat without limit, at most 60 seconds apart, until one succeeds
            // or the account is gone.
            start_timer<C>(
                m, id, kind, &C::Data::electrum_retry_timer, delay,
                [id, kind](Model& mm, Effects& ee) { connect<C>(mm, id, kind, ee); }, e);
        },
        effects);
}

template <class C>
void start(Model& model, WalletId id, typename C::Kind kind, Effects& effects) {
    const auto [wallet, account] = find<C>(model, id, kind);
    if (account == nullptr) return;
    C::send(
        model, C::start(model, *wallet, *account),
        [id, kind](Model& m, Effects& e, typename C::Result result) {
            auto* answered = find<C>(m, id, kind).account;
            // An account already started keeps its manager account: the new one would hold the
            // same store.
            if (answered == nullptr || (result && answered->account_id)) {
                // Reached with a result when the account is gone or already has a manager account;
                // either way the one just started is surplus. A failed start for a gone account
                // needs nothing.
                if (result) stop<C>(m, answer_of<C, typename C::StartAnswer>(result).account_id, e);
                return;
            }
            if (!result) {
                // Shown to the user and not retried here, unlike a failed connection.
                m.show_error(C::start_failed(result.error().what()));
                return;
            }
            // Stored before the two calls below, as both return at once without an account id.
            answered->account_id = answer_of<C, typename C::StartAnswer>(result).account_id;
            update<C>(m, id, kind, e);
            // Lists from the local store without waiting for the server, provided reload_needed is
            // set. No txids are passed, so nothing is reported as new.
            reload_utxos<C>(m, id, kind, {}, e);
        },
        effects);
    // Sent without waiting for the start's answer, so connecting and opening the store overlap and
    // may finish in either order.
    connect<C>(model, id, kind, effects);
}

template <class C>
void fast_sync_of(Model& model, WalletId id, const std::vector<typename C::Kind>& kinds,
                  Effects& effects) {
    // Windows first, scans second. A scan already running can't be started again, but its answer
    // then finds the window open and plans the next one a second later. A repeated call starts the
    // 30 seconds afresh.
    for (const auto kind : kinds) {
        start_timer<C>(
            model, id, kind, &C::Data::fast_sync_timer, kFastSyncWindow, [](Model&, Effects&) {},
            effects);
    }
    for (const auto kind : kinds) update<C>(model, id, kind, effects);
}

}  // namespace

// Takes the number of failures including the latest, so 1 gives the base delay; 0 is treated the
// same. With base 5 and cap 60, attempt 3 gives a plain 20 seconds and a result between 10 and 20.
// The random factor spreads out accounts that failed together.
Duration backoff(std::uint32_t attempts, std::uint32_t base_seconds, std::uint32_t cap_seconds,
                 std::mt19937_64& rng) {
    const std::uint32_t shift = std::min(attempts == 0 ? 0 : attempts - 1, kMaxShift);
    // Calculated in floating point and capped before the random factor, so the cap is the longest
    // wait and half of it the shortest once it is reached.
    const double plain =
        std::min(static_cast<double>(cap_seconds),
                 static_cast<double>(base_seconds) * std::ldexp(1.0, static_cast<int>(shift)));
    // Both ends included: the distribution's upper end is left out, so it ends just above 1.
    std::uniform_real_distribution<double> factor(0.5, std::nextafter(1.0, 2.0));
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(plain * factor(rng)));
}

void start_zorv_account(Model& model, WalletId id, Account account, Effects& effects) {
    start<LiquidChain>(model, id, account, effects);
}
void connect_liquid_electrum(Model& model, WalletId id, Account account, Effects& effects) {
    connect<LiquidChain>(model, id, account, effects);
}
void call_wallet_update(Model& model, WalletId id, Account account, Effects& effects) {
    update<LiquidChain>(model, id, account, effects);
}
// Does nothing unless the account is started and its reload_needed flag is set.
void reload_wallet_utxos(Model& model, WalletId id, Account account,
                         std::vector<bitcoin::Txid> new_txids, Effects& effects) {
    reload_utxos<LiquidChain>(model, id, account, std::move(new_txids), effects);
}
void reload_wallet_txs(Model& model, WalletId id, Account account,
                       std::vector<bitcoin::Txid> new_txids, Effects& effects) {
    reload_txs<LiquidChain>(model, id, account, std::move(new_txids), effects);
}
void start_fast_sync(Model& model, WalletId id, Effects& effects) {
    fast_sync_of<LiquidChain>(model, id, kinds_of<LiquidChain>(model, id), effects);
}
// Kinds the wallet doesn't have are passed over, since the driver looks each one up.
void start_fast_sync_of(Model& model, WalletId id, const std::vector<Account>& accounts,
                        Effects& effects) {
    fast_sync_of<LiquidChain>(model, id, accounts, effects);
}

// Also begins the connection, so a caller needs no separate call to connect_btc_electrum().
void start_btc_account(Model& model, WalletId id, BtcAccount account, Effects& effects) {
    start<BitcoinChain>(model, id, account, effects);
}
void connect_btc_electrum(Model& model, WalletId id, BtcAccount account, Effects& effects) {
    connect<BitcoinChain>(model, id, account, effects);
}
void call_btc_update(Model& model, WalletId id, BtcAccount account, Effects& effects) {
    update<BitcoinChain>(model, id, account, effects);
}
void reload_btc_utxos(Model& model, WalletId id, BtcAccount account,
                      std::vector<bitcoin::Txid> new_txids, Effects& effects) {
    reload_utxos<BitcoinChain>(model, id, account, std::move(new_txids), effects);
}
void reload_btc_txs(Model& model, WalletId id, BtcAccount account,
                    std::vector<bitcoin::Txid> new_txids, Effects& effects) {
    reload_txs<BitcoinChain>(model, id, account, std::move(new_txids), effects);
}
void start_btc_fast_sync(Model& model, WalletId id, Effects& effects) {
    fast_sync_of<BitcoinChain>(model, id, kinds_of<BitcoinChain>(model, id), effects);
}
void start_btc_fast_sync_of(Model& model, WalletId id, const std::vector<BtcAccount>& accounts,
                            Effects& effects) {
    fast_sync_of<BitcoinChain>(model, id, accounts, effects);
}

// Accounts that are not yet started or connected, or are being scanned, are skipped by the driver.
// The scans here open no fast sync window.
void update_all_accounts(Model& model, WalletId id, Effects& effects) {
    for (const Account kind : kinds_of<LiquidChain>(model, id)) {
        update<LiquidChain>(model, id, kind, effects);
    }
    for (const BtcAccount kind : kinds_of<BitcoinChain>(model, id)) {
        update<BitcoinChain>(model, id, kind, effects);
    }
}

// Sends the given transaction through one of the wallet's Liquid connections, then speeds up the
// scans of its Liquid accounts. Each way out ends in fast sync, including bad input, no connection
// and a failed broadcast.
void on_tx_broadcast(Model& model, WalletId id, std::string_view tx_hex, Effects& effects) {
    std::optional<elements::Transaction> tx;
    // Two steps can fail, the hex decoding and the parsing; both leave tx empty and share the
    // warning below.
    if (const auto bytes = base::from_hex(tx_hex)) {
        if (auto parsed = elements::parse_transaction(*bytes)) tx = std::move(*parsed);
    }
    if (!tx) {
        VM_LOG_TO(kTarget, Level::Warn, "invalid transaction in the TxBroadcast notification");
        start_fast_sync(model, id, effects);
        return;
    }
    std::optional<zorv::ElectrumId> electrum;
    if (const auto wallet = model.wallets.find(id); wallet != model.wallets.end()) {
        // One connection is enough, so the first connected account in map order is taken,
        // whichever account the transaction belongs to.
        for (const auto& [kind, account] : wallet->second.accounts) {
            if (account.electrum_id) {
                electrum = account.electrum_id;
                break;
            }
        }
    }
    if (!electrum) {
        start_fast_sync(model, id, effects);
        return;
    }
    // Computed now because the transaction is moved into the request below, while the log lines in
    // the answer still need its id.
    const bitcoin::Txid txid = elements::txid(*tx);
    model.send_zorv_request(
        zorv::request::Broadcast{std::move(*tx), *electrum},
        [id, txid](Model& m, Effects& e, zorv::Result result) {
            if (result) {
                VM_LOG_TO(kTarget, Level::Debug, "swap transaction {} broadcast", txid.to_string());
            } else {
                VM_LOG_TO(kTarget, Level::Debug, "swap transaction {} broadcast failed: {}",
                          txid.to_string(), result.error().what());
            }
            // Waits for the broadcast's answer, so the 30 second window isn't used up while the
            // request is under way.
            start_fast_sync(m, id, e);
        },
        effects);
}

}  // namespace velmarin_desktop::model::wallet
