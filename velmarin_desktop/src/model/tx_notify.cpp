/*
 * Collects newly reported transactions per wallet and chain, asks the chain's manager which other
 * accounts touch them, and turns a settled entry into at most one desktop notification. A report
 * enters through seen, which writes the pending entries, starts the timers and sends the requests.
 * Answers and timers end in settle, which uses pass to pick the ready entries, deliver to drop
 * repeats, and the notice builders for the texts. What differs between the chains sits in
 * LiquidChain and BitcoinChain, which the templates take as a parameter. The pending entries,
 * given notices and batch counters live in the wallet, so callbacks look it up again by id.
 */
#include "velmarin_desktop/src/model/tx_notify.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "velmarin_desktop/src/model/model.h"

namespace velmarin_desktop::model::tx_notify {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model::tx_notify";
using base::log::Level;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;
namespace zorv = velmarin_wallet::zorv_mng;
namespace bdk = velmarin_wallet::bdk_mng;

// The short wait is for asset metadata of a Liquid transaction; the final one bounds the wait
// for the other accounts to list it.
constexpr std::chrono::seconds kMetadataWait{5};
constexpr std::chrono::seconds kFinalWait{30};

// The ids of the accounts the manager found the transaction in; none after a failure, which is
// logged.
template <class Answer, class Result>
auto touched_by(const bitcoin::Txid& txid, Result result) -> decltype(Answer{}.touched) {
    // With an empty list no account is waited for, so after a failed request the entry settles
    // from what is listed instead of holding out for the final timer.
    if (!result) {
        VM_LOG_TO(kTarget, Level::Warn, "the accounts of the transaction {} are not known: {}",
                  txid.to_string(), result.error().what());
        return {};
    }
    // The chain's ask pairs the request with the answer type, so any other alternative here is a
    // broken invariant and not a runtime error to handle.
    auto* answer = std::get_if<Answer>(&*result);
    VM_ASSERT(answer != nullptr, "unexpected response");
    return std::move(answer->touched);
}

// What differs between the chains.
struct LiquidChain {
    using Kind = Account;
    using Manager = zorv::AccountId;
    static constexpr ui::Chain kChain = ui::Chain::Liquid;
    // Makes seen start the short timer as well. The Bitcoin notice leaves not_ready alone, so that
    // chain gets by with the final timer.
    static constexpr bool kWaitsForMetadata = true;

    static auto& accounts(wallet::Wallet& w) { return w.accounts; }
    static auto& pending(wallet::Wallet& w) { return w.liquid_pending; }
    static auto& notices(wallet::Wallet& w) { return w.liquid_notices; }
    static std::uint64_t& batch(wallet::Wallet& w) { return w.liquid_batch; }
    // Sends one request for one txid and passes the touched account ids to then. A failure arrives
    // there as an empty list, so the continuation has one path for both cases.
    static void ask(Model& model, Manager reporting, std::vector<Manager> others,
                    const bitcoin::Txid& txid, Continuation<std::vector<Manager>> then,
                    Effects& effects) {
        model.send_zorv_request(
            zorv::request::TxAccounts{std::move(others), reporting, txid},
            [then = std::move(then), txid](Model& m, Effects& e, zorv::Result result) mutable {
                then(m, e, touched_by<zorv::response::TxAccounts>(txid, std::move(result)));
            },
            effects);
    }
    // Two kinds of none come out of here. With not_ready unset the listing has nothing to announce
    // and the entry is dropped; with not_ready set the entry stays pending and is tried again at
    // the next settle.
    static std::optional<Notice> notice(const Model& model, const wallet::Wallet& w,
                                        const bitcoin::Txid& txid, bool waited, bool& not_ready) {
        const auto merged = tx_list::merged_liquid(w, txid);
        if (!merged) return std::nullopt;
        // A notice names its assets: an undescribed one is waited for, for a few seconds.
        if (!waited) {
            for (const auto& [asset, change] : merged->balance) {
                if (!wallet::known_asset(model, w.network, asset)) {
                    not_ready = true;
                    return std::nullopt;
                }
            }
        }
        // By now each asset is described or the short wait is over; in the second case
        // liquid_notice shows an undescribed asset through its unknown record.
        return liquid_notice(model, w, *merged);
    }
    static void fast_sync(Model& model, WalletId id, const std::vector<Kind>& kinds, Effects& e) {
        wallet::start_fast_sync_of(model, id, kinds, e);
    }
};

struct BitcoinChain {
    using Kind = BtcAccount;
    using Manager = bdk::AccountId;
    static constexpr ui::Chain kChain = ui::Chain::Bitcoin;
    static constexpr bool kWaitsForMetadata = false;

    static auto& accounts(wallet::Wallet& w) { return w.btc_accounts; }
    static auto& pending(wallet::Wallet& w) { return w.bitcoin_pending; }
    static auto& notices(wallet::Wallet& w) { return w.bitcoin_notices; }
    static std::uint64_t& batch(wallet::Wallet& w) { return w.bitcoin_batch; }
    static void ask(Model& model, Manager reporting, std::vector<Manager> others,
                    const bitcoin::Txid& txid, Continuation<std::vector<Manager>> then,
                    Effects& effects) {
        model.send_bdk_request(
            bdk::request::TxAccounts{reporting, txid, std::move(others)},
            [then = std::move(then), txid](Model& m, Effects& e, bdk::Result result) mutable {
                then(m, e, touched_by<bdk::response::TxAccounts>(txid, std::move(result)));
            },
            effects);
    }
    // The waited flag and not_ready are ignored: the ticker follows from the network, so there is
    // no metadata to wait for.
    static std::optional<Notice> notice(const Model&, const wallet::Wallet& w,
                                        const bitcoin::Txid& txid, bool, bool&) {
        const auto merged = tx_list::merged_bitcoin(w, txid);
        if (!merged) return std::nullopt;
        return bitcoin_notice(w, *merged);
    }
    static void fast_sync(Model& model, WalletId id, const std::vector<Kind>& kinds, Effects& e) {
        wallet::start_btc_fast_sync_of(model, id, kinds, e);
    }
};

// Null when the wallet is no longer open. Timer and request callbacks can run after a wallet has
// closed, so they come through here with an id rather than keep a pointer.
wallet::Wallet* find(Model& model, WalletId id) {
    const auto found = model.wallets.find(id);
    return found == model.wallets.end() ? nullptr : &found->second;
}

template <class C>
void seen(Model& model, WalletId id, typename C::Kind reporting, std::vector<bitcoin::Txid> txids,
          Effects& effects) {
    // A txid that is pending already keeps its entry, batch and timers, so a second account's
    // report of the same transaction does not lengthen its wait. If nothing is new, no batch
    // number is used up and no timer starts.
    wallet::Wallet* w = find(model, id);
    if (w == nullptr) return;
    auto& pending = C::pending(*w);
    std::vector<bitcoin::Txid> kept;
    for (auto& txid : txids) {
        // Repeats within one report fall out too: for the txids a, b, a with b already pending,
        // kept ends up as just a.
        if (!pending.contains(txid) && std::ranges::find(kept, txid) == kept.end()) {
            kept.push_back(txid);
        }
    }
    if (kept.empty()) return;
    VM_ASSERT(C::batch(*w) < UINT64_MAX, "batch numbers left");
    // A fresh number for each batch, counted per wallet and chain, keeps the timer of an earlier
    // batch from marking entries that came later.
    const std::uint64_t batch = ++C::batch(*w);
    // The accounts start out absent, which is not the same as empty: pass skips such an entry
    // until the answer fills them in or the final timer fires.
    for (const auto& txid : kept) pending[txid] = Pending<typename C::Kind>{std::nullopt, batch};
    std::vector<typename C::Manager> others;
    std::optional<typename C::Manager> reporter;
    for (const auto& [kind, account] : C::accounts(*w)) {
        // An account without an id cannot be named in a request to the manager, so it is neither
        // the reporter nor one of the others.
        if (!account.account_id) continue;
        if (kind == reporting) {
            reporter = account.account_id;
        } else {
            others.push_back(*account.account_id);
        }
    }
    // Both timers carry the batch number. For Liquid the first marks these entries as waited after
    // 5 seconds and the second marks them final after 30; Bitcoin entries get the second alone.
    if constexpr (C::kWaitsForMetadata) {
        schedule(model, id, C::kChain, batch, false, kMetadataWait, effects);
    }
    schedule(model, id, C::kChain, batch, true, kFinalWait, effects);
    if (!reporter || others.empty()) {
        // Nobody else can list it, or the manager cannot tell: settle from what is listed.
        for (const auto& txid : kept) pending.at(txid).accounts.emplace();
        return;
    }
    for (const auto& txid : kept) {
        C::ask(
            model, *reporter, others, txid,
            [id, txid](Model& m, Effects& e, std::vector<typename C::Manager> touched) {
                // The manager's ids are turned back into account kinds using the accounts the
                // wallet holds now, so an id that no account carries any longer is not waited for.
                if (wallet::Wallet* answered = find(m, id)) {
                    std::set<typename C::Kind> set;
                    for (const auto& [kind, account] : C::accounts(*answered)) {
                        if (account.account_id &&
                            std::ranges::find(touched, *account.account_id) != touched.end()) {
                            set.insert(kind);
                        }
                    }
                    auto& entries = C::pending(*answered);
                    // The final timer may have settled the entry before this answer came. It is
                    // looked up and not created, or the transaction would be announced a second
                    // time.
                    if (const auto entry = entries.find(txid); entry != entries.end()) {
                        entry->second.accounts = std::move(set);
                    }
                }
                settle(m, id, e);
            },
            effects);
    }
}

// A ready entry of a pass: the txid and its notice, none when nothing is announced.
struct Ready {
    bitcoin::Txid txid;
    std::optional<Notice> notice;
};

// One chain's pass over its pending entries, in txid order: the ready ones, and in `lagging` the
// accounts that touch a transaction but do not list it yet.
template <class C>
std::vector<Ready> pass(const Model& model, wallet::Wallet& w,
                        std::set<typename C::Kind>& lagging) {
    std::vector<Ready> ready;
    for (const auto& [txid, entry] : C::pending(w)) {
        // A final entry skips the account checks, so a late answer or a slow account cannot hold
        // it beyond the batch's final timer.
        if (!entry.final) {
            if (!entry.accounts) continue;
            bool busy = false;
            bool missing = false;
            for (const auto& [kind, account] : C::accounts(w)) {
                const bool lists = std::ranges::any_of(
                    account.txs, [&](const auto& tx) { return tx.txid == txid; });
                // An account that lists the transaction but has pending_lists above zero just
                // delays the entry. A touched account that does not list it delays the entry and
                // also goes into lagging, so that settle can sync it.
                if (lists && account.pending_lists > 0) busy = true;
                if (!lists && entry.accounts->contains(kind)) {
                    missing = true;
                    lagging.insert(kind);
                }
            }
            // Tested after the loop and not inside it, so that lagging receives all the missing
            // accounts of this transaction and not just the first one found.
            if (busy || missing) continue;
        }
        bool not_ready = false;
        auto notice = C::notice(model, w, txid, entry.waited, not_ready);
        if (not_ready) continue;
        // An entry without a notice counts as ready too: deliver then takes it out of the pending
        // map and announces nothing.
        ready.push_back({txid, std::move(notice)});
    }
    return ready;
}

// Takes the ready entries out of the chain's pending map and keeps the notices that are no
// repeats; the txid's text and the notice to deliver, in order.
template <class C>
void deliver(wallet::Wallet& w, std::vector<Ready> ready,
             std::vector<std::pair<std::string, Notice>>& queue) {
    for (auto& [txid, notice] : ready) {
        // Erased ahead of the checks below, so that an entry with no notice or a repeated one does
        // not stay pending. The ready list holds its own copies of the txids, so the erase does
        // not touch what this loop reads.
        C::pending(w).erase(txid);
        if (!notice) continue;
        auto& given = C::notices(w);
        const auto earlier = given.find(txid);
        // The detail line holds a balance, which any later payment changes: it does not make a
        // notice new.
        if (earlier != given.end() && earlier->second.title == notice->title &&
            earlier->second.amounts == notice->amounts) {
            continue;
        }
        // Replaces the earlier notice, so a transaction whose title or amounts have changed since
        // is announced again and later compared with the new texts. The notice is copied here
        // before the next line moves it away; the order matters.
        given.insert_or_assign(txid, *notice);
        queue.emplace_back(txid.to_string(), std::move(*notice));
    }
}

// The accounts to fast-sync, less those whose window is open already.
template <class C>
std::vector<typename C::Kind> to_sync(wallet::Wallet& w,
                                      const std::set<typename C::Kind>& lagging) {
    std::vector<typename C::Kind> kinds;
    for (const auto kind : lagging) {
        const auto account = C::accounts(w).find(kind);
        // The lookup uses find because lagging is a separate set of kinds; a kind the wallet does
        // not hold is passed over.
        if (account != C::accounts(w).end() && !account->second.fast_sync_timer)
            kinds.push_back(kind);
    }
    return kinds;
}

// "0.5 LBTC": the base units with the precision's decimals, a space and the ticker.
std::string amount_text(std::uint64_t amount, std::uint8_t precision, std::string_view ticker) {
    return send_tx::amount_text(amount, precision) + " " + std::string(ticker);
}

std::string joined(const std::vector<std::string>& texts) {
    return fmt::format("{}", fmt::join(texts, ", "));
}

}  // namespace

void liquid_seen(Model& model, WalletId id, Account account, std::vector<bitcoin::Txid> txids,
                 Effects& effects) {
    seen<LiquidChain>(model, id, account, std::move(txids), effects);
}

void bitcoin_seen(Model& model, WalletId id, BtcAccount account, std::vector<bitcoin::Txid> txids,
                  Effects& effects) {
    seen<BitcoinChain>(model, id, account, std::move(txids), effects);
}

void schedule(Model& model, WalletId id, ui::Chain chain, std::uint64_t batch, bool final,
              velmarin_wallet::timer_mng::Duration delay, Effects& effects) {
    // The callback keeps the ids and the batch number by value, as the wallet may be closed or its
    // entries settled before the delay is over.
    model.send_timer(
        delay,
        [id, chain, batch, final](Model& m, Effects& e) {
            if (wallet::Wallet* w = find(m, id)) {
                const auto mark = [&](auto& pending) {
                    for (auto& [txid, entry] : pending) {
                        // The choice in parentheses yields the flag itself and not a copy, so the
                        // assignment changes the entry. Entries of other batches wait for their
                        // own timers.
                        if (entry.batch == batch) (final ? entry.final : entry.waited) = true;
                    }
                };
                if (chain == ui::Chain::Liquid) {
                    mark(w->liquid_pending);
                } else {
                    mark(w->bitcoin_pending);
                }
            }
            // Runs after the marks are set, since the flags alone announce nothing; settle is what
            // reads them.
            settle(m, id, e);
        },
        effects);
}

void settle(Model& model, WalletId id, Effects& effects) {
    // Reads first and changes afterwards: both passes and both sync lists are complete before
    // deliver erases entries. It may be called at any moment; with nothing ready it announces
    // nothing and at most starts fast syncs for lagging accounts.
    wallet::Wallet* w = find(model, id);
    if (w == nullptr || (w->liquid_pending.empty() && w->bitcoin_pending.empty())) return;
    std::set<Account> liquid_lagging;
    std::set<BtcAccount> bitcoin_lagging;
    std::vector<Ready> liquid;
    std::vector<Ready> bitcoin;
    if (!w->liquid_pending.empty()) liquid = pass<LiquidChain>(model, *w, liquid_lagging);
    if (!w->bitcoin_pending.empty()) bitcoin = pass<BitcoinChain>(model, *w, bitcoin_lagging);

    const auto liquid_sync = to_sync<LiquidChain>(*w, liquid_lagging);
    const auto bitcoin_sync = to_sync<BitcoinChain>(*w, bitcoin_lagging);
    std::optional<std::string> wallet_line;
    // With a single open wallet the name would tell the user nothing, so the line is left out.
    if (model.wallets.size() > 1) {
        wallet_line = texts::notify::body::wallet({.name = settings_dialog::wallet_name(*w)});
    }
    std::vector<std::pair<std::string, Notice>> queue;
    deliver<LiquidChain>(*w, std::move(liquid), queue);
    deliver<BitcoinChain>(*w, std::move(bitcoin), queue);
    for (auto& [txid, notice] : queue) {
        VM_LOG_TO(kTarget, Level::Debug, "transaction {} notified: {}", txid, notice.title);
        // The body has up to three lines: the amounts, the balance or fee, and the wallet's name.
        // Absent ones are skipped and leave no blank line.
        std::vector<std::string> lines;
        if (notice.amounts) lines.push_back(*notice.amounts);
        if (notice.detail) lines.push_back(*notice.detail);
        if (wallet_line) lines.push_back(*wallet_line);
        // The notification id joins wallet and txid, as in tx-3- followed by the txid. One
        // transaction in two open wallets thus has two ids, while a changed notice for the same
        // wallet comes under the same id again.
        effects.push_back(effect::Ui{ui::effect::Notification{
            fmt::format("tx-{}-{}", id.value, txid), std::move(notice.title),
            fmt::format("{}", fmt::join(lines, "\n"))}});
    }
    // The syncs come last because they take the whole model, while w points into it and is not
    // used any more from here on.
    if (!liquid_sync.empty()) wallet::start_fast_sync_of(model, id, liquid_sync, effects);
    if (!bitcoin_sync.empty()) wallet::start_btc_fast_sync_of(model, id, bitcoin_sync, effects);
}

template <class A>
std::optional<Notice> notice(const tx_list::Merged<A>& merged,
                             const std::function<std::string(const A&, std::uint64_t)>& format,
                             const std::function<std::uint64_t(const A&)>& balance,
                             const A& policy) {
    namespace title = texts::notify::title;
    const auto moved = merged.transfer(policy);
    std::vector<std::pair<A, std::int64_t>> list;
    for (const auto& [asset, amount] : merged.balance) {
        if (amount != 0) list.emplace_back(asset, amount);
    }
    // The network fee is no amount sent when the transaction moved or exchanged something.
    if ((moved || list.size() > 1) && merged.fee) {
        // Take a fee of 300: a swap that changes the policy asset by -300 and two others by -5 and
        // +7 keeps the last two and reads as a plain swap. A policy change of -1300 stays whole,
        // as it is not the fee alone. A lone -300 with nothing moved does not get here and is told
        // as sent.
        std::erase_if(list, [&](const auto& entry) {
            return entry.first == policy && entry.second < 0 &&
                   static_cast<std::uint64_t>(-(entry.second + 1)) + 1 == *merged.fee;
        });
    }
    std::vector<std::string> gained;
    std::vector<std::string> lost;
    for (const auto& [asset, amount] : list) {
        // Zero changes were left out when the list was built, so the other branch sees negative
        // amounts alone.
        if (amount > 0) {
            gained.push_back(format(asset, static_cast<std::uint64_t>(amount)));
        } else {
            // -(amount + 1) + 1 is the magnitude, also of the most negative amount.
            lost.push_back(format(asset, static_cast<std::uint64_t>(-(amount + 1)) + 1));
        }
    }
    Notice out;
    if (moved) {
        // One moved asset fits in the title. Several get a general title, and their amounts go to
        // the line below it.
        if (moved->size() == 1) {
            out.title = title::moved_amount(
                {.amount = format(moved->front().first, moved->front().second)});
        } else {
            std::vector<std::string> amounts;
            for (const auto& [asset, amount] : *moved) amounts.push_back(format(asset, amount));
            out.title = title::transfer();
            out.amounts = joined(amounts);
        }
    } else if (gained.empty() && lost.empty()) {
        // Nothing moved and no change is left, as for a transaction whose changes are all zero:
        // there is nothing to tell, and the caller drops the entry.
        return std::nullopt;
    } else if (gained.size() == 1 && lost.empty()) {
        out.title = title::received_amount({.gained = gained[0]});
    } else if (gained.size() == 1 && lost.size() == 1) {
        out.title = title::swapped_amounts({.lost = lost[0], .gained = gained[0]});
    } else if (gained.empty() && lost.size() == 1) {
        out.title = title::sent_amount({.lost = lost[0]});
    } else {
        // Reached with two or more texts that fit no short title, losses first. Losing 1 LBTC for
        // 5 A and 7 B gives the swap title and the amounts "-1 LBTC, +5 A, +7 B".
        std::vector<std::string> items;
        for (const auto& text : lost) items.push_back("-" + text);
        for (const auto& text : gained) items.push_back("+" + text);
        out.title = gained.empty() ? title::sent()
                    : lost.empty() ? title::received()
                                   : title::swap();
        out.amounts = joined(items);
    }
    // Balances are given for the assets still in the list, so one that paid just the fee of a swap
    // is not mentioned. When a move changed nothing but the fee, the list is empty and the fee
    // line takes the place of the balances.
    if (!list.empty()) {
        std::vector<std::string> balances;
        for (const auto& [asset, amount] : list) balances.push_back(format(asset, balance(asset)));
        out.detail = balances.size() == 1
                         ? texts::notify::balance::one({.balance = balances[0]})
                         : texts::notify::balance::other({.balances = joined(balances)});
    } else if (merged.fee) {
        out.detail = texts::notify::body::network_fee({.fee = format(policy, *merged.fee)});
    }
    return out;
}

// The template's body is in this source file, so callers elsewhere link against these two
// instantiations; a third asset type needs one of its own.
template std::optional<Notice> notice(
    const tx_list::Merged<elements::AssetId>&,
    const std::function<std::string(const elements::AssetId&, std::uint64_t)>&,
    const std::function<std::uint64_t(const elements::AssetId&)>&, const elements::AssetId&);
template std::optional<Notice> notice(
    const tx_list::Merged<tx_list::NoAsset>&,
    const std::function<std::string(const tx_list::NoAsset&, std::uint64_t)>&,
    const std::function<std::uint64_t(const tx_list::NoAsset&)>&, const tx_list::NoAsset&);

std::optional<Notice> liquid_notice(const Model& model, const wallet::Wallet& wallet,
                                    const tx_list::LiquidTx& merged) {
    const auto& policy = velmarin_wallet::network::parameters(wallet.network).policy_asset;
    // Keeps the record of each asset for this one notice, since an asset is formatted for its
    // change and again for its balance. Adding to a std::map leaves references to its other
    // elements valid, so record can return one.
    std::map<elements::AssetId, wallet::KnownAsset> known;
    const auto record = [&](const elements::AssetId& asset) -> const wallet::KnownAsset& {
        auto found = known.find(asset);
        if (found == known.end()) {
            auto described = wallet::known_asset(model, wallet.network, asset);
            found = known
                        .emplace(asset, described ? std::move(*described)
                                                  : wallet::KnownAsset::unknown(asset))
                        .first;
        }
        return found->second;
    };
    return notice<elements::AssetId>(
        merged,
        [&](const elements::AssetId& asset, std::uint64_t amount) {
            const auto& shown = record(asset);
            return amount_text(amount, shown.precision, shown.ticker);
        },
        [&](const elements::AssetId& asset) -> std::uint64_t {
            const auto entry =
                std::ranges::find(wallet.balances, asset, &wallet::AssetBalance::asset_id);
            // An asset without a balance entry counts as zero.
            return entry == wallet.balances.end() ? 0 : entry->amount;
        },
        policy);
}

std::optional<Notice> bitcoin_notice(const wallet::Wallet& wallet,
                                     const tx_list::BitcoinTx& merged) {
    const std::string_view ticker = tx_list::bitcoin_ticker(wallet.network);
    // Bitcoin has a single asset, so NoAsset fills the type, and the policy argument is left to
    // its default from the header.
    return notice<tx_list::NoAsset>(
        merged,
        [&](const tx_list::NoAsset&, std::uint64_t amount) {
            // Amounts are in satoshis with 8 decimals: 150000000 stands for 1.5 coins.
            return amount_text(amount, 8, ticker);
        },
        [&](const tx_list::NoAsset&) { return wallet.btc_balance(); });
}

}  // namespace velmarin_desktop::model::tx_notify
