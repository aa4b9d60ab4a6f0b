// The wallet's transactions, page by page or one by one, and the chain tip.
#include <fmt/format.h>

#include <algorithm>

#include "platform/base/src/expected.h"
#include "zorv_purse/src/purse.h"
#include "zorv_purse/src/transaction_summary.h"

namespace zorv_purse::purse {

namespace {

// Gives back a copy of the entry, so the map can go away once the listing is built; none marks an
// input or output that is not listed as the wallet's.
std::optional<model::WalletTxOut> find_txout(const std::map<OutPoint, model::WalletTxOut>& txos,
                                             const OutPoint& outpoint) {
    const auto found = txos.find(outpoint);
    if (found == txos.end()) return std::nullopt;
    return found->second;
}

error::Error no_tx(std::string_view what, const Txid& txid) {
    return error::Generic{fmt::format("{} no tx {}", what, txid.to_string())};
}

}  // namespace

std::expected<void, Error> Purse::check_listed_txs() const {
    // What the cache wrote to the store is taken to be there; only a transaction that a scan
    // listed without bringing it is looked for.
    for (const auto& [txid, height] : cache_->sorted_txids()) {
        // Membership in all_txs is tested first, so the store is read only for a listed txid
        // absent from that set.
        if (!cache_->all_txs.contains(txid) && !cache_->tx(txid)) {
            return std::unexpected(no_tx("txos", txid));
        }
    }
    return {};
}

// A listing reads the wallet outputs of a few outpoints only; collecting just those keeps a
// page of the history from costing as much as decoding the whole history.
std::expected<void, Error> Purse::add_touched_txos(
    const Txid& txid, const elements::Transaction& tx,
    std::map<OutPoint, model::WalletTxOut>& into) const {
    const cache::Cache& cache = *cache_;
    // Only transactions of the present history have their outputs listed.
    const auto listed = [&](const Txid& id) { return cache.heights.find(id); };

    // A transaction outside the history adds none of its own outputs, but the loop over its inputs
    // still runs and can add listed outputs that it spends.
    if (const auto height = listed(txid); height != cache.heights.end()) {
        // Outpoints sort by txid and then index, so starting at index 0 reaches the first entry of
        // this txid, and the first entry with another txid ends the run.
        for (auto own = cache.unblinded.lower_bound(OutPoint{txid, 0});
             own != cache.unblinded.end() && own->first.txid == txid; ++own) {
            if (auto txout = listed_txout(own->first, tx, own->second, height->second)) {
                into.insert_or_assign(own->first, std::move(*txout));
            }
        }
    }
    for (const auto& in : tx.inputs) {
        const OutPoint& spent = in.prevout;
        if (into.contains(spent)) continue;
        const auto secrets = cache.unblinded.find(spent);
        const auto height = listed(spent.txid);
        // Both lookups come before the store read below, so an input that spends another wallet's
        // output costs no transaction read and cannot fail the listing.
        if (secrets == cache.unblinded.end() || height == cache.heights.end()) continue;
        std::optional<elements::Transaction> held;
        if (spent.txid != txid) {
            held = cache.tx(spent.txid);
            if (!held) return std::unexpected(no_tx("txos", spent.txid));
        }
        // The parent is the transaction in hand when it spends its own txid, else the one just
        // read; held owns that one and must outlive this reference.
        const elements::Transaction& parent = held ? *held : tx;
        if (auto txout = listed_txout(spent, parent, secrets->second, height->second)) {
            into.insert_or_assign(spent, std::move(*txout));
        }
    }
    return {};
}

// Relies on txos already holding each wallet output that tx creates or spends, as add_touched_txos
// collects them; an entry left out of the map shows as absent here.
model::WalletTx Purse::wallet_tx(const Txid& txid, elements::Transaction tx,
                                 std::optional<std::uint32_t> height,
                                 const std::map<OutPoint, model::WalletTxOut>& txos) const {
    model::WalletTx out;
    out.txid = txid;
    out.height = height;
    out.balance = tx_balance(txid, tx, txos, include_explicit_outputs_);
    out.fee = tx_fee(tx);
    // The type is derived from the balance and the fee, so both must be set before it.
    out.type_ = tx_type(tx, network_.policy_asset(), out.balance, out.fee);
    if (height) {
        if (const auto found = cache_->timestamps.find(*height);
            found != cache_->timestamps.end()) {
            out.timestamp = found->second;
        }
    }
    out.inputs.reserve(tx.inputs.size());
    // Absent entries are kept as well, so that position i here matches input i of the transaction;
    // the outputs below follow the same rule.
    for (const auto& in : tx.inputs) out.inputs.push_back(find_txout(txos, in.prevout));
    out.outputs.reserve(tx.outputs.size());
    for (std::uint32_t i = 0; i < tx.outputs.size(); ++i) {
        out.outputs.push_back(find_txout(txos, OutPoint{txid, i}));
    }
    // Moved last, since the balance, the fee, the type and both loops above read tx.
    out.tx = std::move(tx);
    return out;
}

// Needs end to be at most sorted.size(), since positions are not checked here; on failure, out
// keeps what was appended before it.
std::expected<void, Error> Purse::list_range(
    const std::vector<std::pair<Txid, std::optional<std::uint32_t>>>& sorted, std::size_t first,
    std::size_t end, std::vector<model::WalletTx>& out) const {
    for (std::size_t i = first; i < end; ++i) {
        const auto& [txid, height] = sorted[i];
        auto tx = cache_->tx(txid);
        if (!tx) return std::unexpected(no_tx("list_tx", txid));
        std::map<OutPoint, model::WalletTxOut> touched;
        VM_TRY_VOID(add_touched_txos(txid, *tx, touched));
        model::WalletTx listed = wallet_tx(txid, std::move(*tx), height, touched);
        const auto absent = [](const auto& entry) { return !entry.has_value(); };
        // Such a transaction is in the history only through an output the wallet cannot read.
        if (listed.balance.empty() &&
            std::all_of(listed.inputs.begin(), listed.inputs.end(), absent) &&
            std::all_of(listed.outputs.begin(), listed.outputs.end(), absent)) {
            continue;
        }
        out.push_back(std::move(listed));
    }
    return {};
}

std::expected<std::vector<model::WalletTx>, Error> Purse::transactions_paginated(
    std::size_t offset, std::size_t limit) const {
    // Covers the whole history, so a listed transaction missing outside the requested range fails
    // this page too.
    VM_TRY_VOID(check_listed_txs());
    const auto sorted = cache_->sorted_txids();
    std::vector<model::WalletTx> out;
    const std::size_t first = std::min(offset, sorted.size());
    // Taking the smaller count before adding keeps the sum from overflowing with the largest
    // limit. With 10 transactions, offset 8 and limit 5 give 8 to 10; offset 12 gives an empty
    // range at 10.
    const std::size_t end = first + std::min(limit, sorted.size() - first);
    VM_TRY_VOID(list_range(sorted, first, end, out));
    return out;
}

std::expected<void, Error> Purse::transactions_by_page(
    std::size_t page, const std::function<void(std::vector<model::WalletTx>)>& take) const {
    VM_TRY_VOID(check_listed_txs());
    const auto sorted = cache_->sorted_txids();
    // A step of 0 would never advance the loop below.
    page = std::max<std::size_t>(page, 1);
    for (std::size_t first = 0; first < sorted.size(); first += page) {
        std::vector<model::WalletTx> out;
        // With 25 transactions and a page of 10 the ranges are 0 to 10, 10 to 20 and 20 to 25. A
        // range that fails is not handed over, not even the part already listed.
        VM_TRY_VOID(list_range(sorted, first, first + std::min(page, sorted.size() - first), out));
        take(std::move(out));
    }
    return {};
}

std::expected<std::optional<model::WalletTx>, Error> Purse::transaction(const Txid& txid) const {
    VM_TRY_VOID(check_listed_txs());
    auto tx = cache_->tx(txid);
    // Only a txid that passed the check above gets here, so one that is in the history but neither
    // in all_txs nor in the store has already returned an error instead of none.
    if (!tx) return std::optional<model::WalletTx>();
    std::map<OutPoint, model::WalletTxOut> touched;
    VM_TRY_VOID(add_touched_txos(txid, *tx, touched));
    std::optional<std::uint32_t> height;
    // A stored transaction outside the history keeps an empty height, and so gets no timestamp
    // lookup in wallet_tx.
    if (const auto found = cache_->heights.find(txid); found != cache_->heights.end()) {
        height = found->second;
    }
    return std::optional<model::WalletTx>(wallet_tx(txid, std::move(*tx), height, touched));
}

std::tuple<std::uint32_t, elements::BlockHash, std::optional<std::uint32_t>> Purse::tip() const {
    const auto& [height, hash] = cache_->tip;
    std::optional<std::uint32_t> time;
    if (const auto found = cache_->timestamps.find(height); found != cache_->timestamps.end()) {
        time = found->second;
    }
    return {height, hash, time};
}

}  // namespace zorv_purse::purse
