// The canonical view and the queries on it.
#include "platform/btc_wallet/src/wallet_view.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace btc_wallet {
namespace {

// An unconfirmed transaction that may enter the view, with the two keys it is ranked by.
struct Candidate {
    bitcoin::Txid txid;
    std::uint64_t last_seen;
};

// A coinbase has a single input with the null outpoint: a zero txid and the highest output number.
// It spends no output, so tally gives it no fee.
bool is_coinbase(const bitcoin::Transaction& tx) {
    return tx.inputs.size() == 1 && tx.inputs[0].prevout.txid.is_zero() &&
           tx.inputs[0].prevout.vout == 0xffffffff;
}

}  // namespace

// Builds the view on first use and keeps it in view_. Confirmed transactions enter first, then
// unconfirmed ones compete for the coins that are left, and last the listings are worked out from
// the result. The returned reference points into view_ and must not be kept across a change of the
// wallet.
const Wallet::View& Wallet::view() const {
    if (view_) return *view_;
    auto view = std::make_shared<View>();
    // The anchor of an entry whose block is in the local chain.
    auto anchor_in_chain = [&](const TxEntry& entry) -> const Anchor* {
        // An anchor whose block has left the local chain does not count, so after a reorganisation
        // its transaction is judged as unconfirmed.
        for (const Anchor& a : entry.anchors) {
            if (chain_.contains(a.block)) return &a;
        }
        return nullptr;
    };
    // The pointers lead into txs_, which does not change while the view is built.
    struct Member {
        const bitcoin::Txid* txid;
        const TxEntry* entry;
        const Anchor* anchor;  // none for an unconfirmed one
    };
    std::vector<Member> members;
    members.reserve(txs_.size());
    std::unordered_map<bitcoin::Txid, const TxEntry*, TxidHash> candidates;
    std::vector<Candidate> by_priority;
    std::size_t inputs = 0;
    for (const auto& [txid, entry] : txs_) {
        if (!entry.tx) continue;
        if (const Anchor* anchor = anchor_in_chain(entry)) {
            members.push_back({&txid, &entry, anchor});
            inputs += entry.tx->inputs.size();
        } else if (entry.last_seen &&
                   !(entry.evicted_at && *entry.evicted_at >= *entry.last_seen)) {
            // A transaction evicted at or after its last sighting stays out: seen at 100 and
            // evicted at 200, it is gone, and seen again at 300 it is back. One with neither an
            // anchor in the chain nor a sighting stays out too.
            candidates.emplace(txid, &entry);
            by_priority.push_back({txid, *entry.last_seen});
        }
    }
    // What confirmed transactions spend is taken; unconfirmed ones compete for the rest.
    auto& claimed = view->spent_by;
    claimed.reserve(inputs);
    for (const Member& m : members) {
        // Confirmed spends are entered before any contest, so an unconfirmed transaction in
        // conflict with one loses however lately it was seen.
        for (const auto& input : m.entry->tx->inputs) claimed[input.prevout] = *m.txid;
    }
    std::sort(by_priority.begin(), by_priority.end(), [](const Candidate& a, const Candidate& b) {
        // The latest seen chooses first. The txid breaks ties, so the outcome does not depend on
        // the order in which txs_ is walked.
        if (a.last_seen != b.last_seen) return a.last_seen > b.last_seen;
        return a.txid > b.txid;
    });
    std::unordered_set<bitcoin::Txid, TxidHash> accepted;
    std::unordered_set<bitcoin::Txid, TxidHash> rejected;
    for (const Candidate& candidate : by_priority) {
        // It may have been settled already as the ancestor of a transaction seen later.
        if (accepted.contains(candidate.txid) || rejected.contains(candidate.txid)) continue;
        // The candidate with its unconfirmed ancestors not yet accepted.
        std::vector<bitcoin::Txid> group{candidate.txid};
        std::unordered_set<bitcoin::Txid, TxidHash> in_group{candidate.txid};
        bool ok = true;
        // The group grows while it is walked, so the loop goes by index. Say A, seen at 100, and
        // B, seen at 200, spend the same coin, and C, seen at 300, spends A. C is tried first and
        // brings A in with it, so B then finds its coin claimed and is rejected. Without C, B
        // would win.
        for (std::size_t k = 0; k < group.size() && ok; ++k) {
            for (const auto& input : candidates.at(group[k])->tx->inputs) {
                const bitcoin::Txid& parent = input.prevout.txid;
                auto taken = claimed.find(input.prevout);
                // A coin already claimed by a transaction outside the group is a conflict, and the
                // whole group fails with it.
                if (taken != claimed.end() && !in_group.contains(taken->second)) {
                    ok = false;
                    break;
                }
                if (accepted.contains(parent) || in_group.contains(parent)) continue;
                auto known = txs_.find(parent);
                if (known == txs_.end() || !known->second.tx) continue;  // not the wallet's
                if (anchor_in_chain(known->second)) continue;            // confirmed
                // The parent is held but was evicted, never seen or already rejected, so a child
                // that needs it cannot stand.
                if (!candidates.contains(parent) || rejected.contains(parent)) {
                    ok = false;
                    break;
                }
                group.push_back(parent);
                in_group.insert(parent);
            }
        }
        if (!ok) {
            // Only the candidate is rejected, not its ancestors: the conflict may lie elsewhere in
            // the group, and they are still tried in their own turn.
            rejected.insert(candidate.txid);
            continue;
        }
        // Claims are written only once the whole group has passed, so a failed group leaves none
        // behind to block others.
        for (const bitcoin::Txid& member : group) {
            accepted.insert(member);
            const TxEntry* entry = candidates.at(member);
            for (const auto& input : entry->tx->inputs) claimed[input.prevout] = member;
        }
    }
    for (const bitcoin::Txid& txid : accepted) {
        members.push_back({&txs_.find(txid)->first, candidates.at(txid), nullptr});
    }
    // Confirmed ones by height, then unconfirmed ones by last-seen time; then by txid. The
    // small keys are sorted, not the records.
    auto before = [](const Member& a, const Member& b) {
        // The final comparison by txid makes this a total order, so the listings come out the same
        // on each rebuild.
        if ((a.anchor != nullptr) != (b.anchor != nullptr)) return a.anchor != nullptr;
        if (a.anchor != nullptr) {
            if (a.anchor->block.height != b.anchor->block.height) {
                return a.anchor->block.height < b.anchor->block.height;
            }
        } else if (a.entry->last_seen != b.entry->last_seen) {
            return a.entry->last_seen < b.entry->last_seen;
        }
        return *a.txid < *b.txid;
    };
    std::sort(members.begin(), members.end(), before);
    view->order.reserve(members.size());
    view->position_of.reserve(members.size());
    // What the listings give, worked out once per change of the wallet.
    std::vector<OwnOutput> own;
    for (const Member& m : members) {
        const bitcoin::Transaction& tx = *m.entry->tx;
        CanonicalTx c{*m.txid,
                      &tx,
                      ChainPosition{m.anchor ? std::optional<Anchor>(*m.anchor) : std::nullopt,
                                    m.entry->first_seen, m.entry->last_seen},
                      {},
                      std::nullopt};
        // tally appends to the vector, so it must be emptied for each transaction; reusing it
        // saves allocations.
        own.clear();
        const Tally t = tally(tx, &own);
        c.amounts = t.amounts;
        c.fee = t.fee;
        for (const OwnOutput& o : own) {
            const bitcoin::OutPoint outpoint{c.txid, o.vout};
            // The size before the push is the index the new output will get, so this must come
            // before push_back.
            view->output_at.emplace(outpoint, view->outputs.size());
            // By now the claims of all canonical transactions are in, so an output is marked spent
            // even when its spender comes later in the order.
            view->outputs.push_back({outpoint, tx.outputs[o.vout], o.keychain, o.index,
                                     claimed.contains(outpoint), c.position});
        }
        view->position_of.emplace(c.txid, view->order.size());
        view->order.push_back(std::move(c));
    }
    view_ = std::move(view);
    return *view_;
}

// Counts the outputs of every held transaction, canonical or not, so an address paid by a replaced
// or evicted transaction still counts as used.
const Wallet::Used& Wallet::used() const {
    if (used_) return *used_;
    auto used = std::make_shared<Used>();
    auto mark = [&](const bitcoin::Script& script) {
        if (auto found = derivation_of(script)) {
            // The keychain's enum value is the array index, so it must stay below 2, the size of
            // by_chain.
            used->by_chain[static_cast<std::size_t>(found->first)].insert(found->second);
        }
    };
    for (const auto& [txid, entry] : txs_) {
        if (!entry.tx) continue;
        for (const auto& output : entry.tx->outputs) mark(output.script_pubkey);
    }
    for (const auto& [outpoint, txout] : txouts_) mark(txout.script_pubkey);
    used_ = std::move(used);
    return *used_;
}

std::vector<CanonicalTx> Wallet::transactions() const {
    return view().order;
}

// Finds canonical transactions only; one that is held but replaced, evicted or reorganised away
// gives nothing.
std::optional<CanonicalTx> Wallet::get_tx(const bitcoin::Txid& txid) const {
    const View& v = view();
    auto found = v.position_of.find(txid);
    if (found == v.position_of.end()) return std::nullopt;
    return v.order[found->second];
}

std::vector<LocalOutput> Wallet::list_outputs() const {
    return view().outputs;
}

std::vector<LocalOutput> Wallet::list_unspent() const {
    std::vector<LocalOutput> out;
    for (const LocalOutput& output : view().outputs) {
        // A spend by an unconfirmed canonical transaction counts as well.
        if (!output.is_spent) out.push_back(output);
    }
    return out;
}

std::optional<LocalOutput> Wallet::get_utxo(const bitcoin::OutPoint& outpoint) const {
    const View& v = view();
    auto found = v.output_at.find(outpoint);
    if (found == v.output_at.end() || v.outputs[found->second].is_spent) return std::nullopt;
    return v.outputs[found->second];
}

// Sums both sides in one pass. Spending an own coin of 10,000 to pay 9,000 back to the wallet
// gives sent 10,000, received 9,000 and fee 1,000. `own` may be null when the caller does not need
// the wallet's outputs.
Wallet::Tally Wallet::tally(const bitcoin::Transaction& tx, std::vector<OwnOutput>* own) const {
    Tally out;
    bool fee_known = !is_coinbase(tx);
    std::uint64_t in = 0;
    for (const auto& input : tx.inputs) {
        const bitcoin::TxOut* spent = find_output(input.prevout);
        if (spent == nullptr) {
            // One unknown input makes the fee unknowable, but the loop goes on because the sent
            // amount still needs the other inputs.
            fee_known = false;
            continue;
        }
        if (derivation_of(spent->script_pubkey)) out.amounts.sent += spent->value;
        // The room left is compared before adding, as the unsigned sum would wrap silently. A
        // total that does not fit costs only the fee.
        if (spent->value > std::numeric_limits<std::uint64_t>::max() - in) fee_known = false;
        in += spent->value;
    }
    std::uint64_t paid = 0;
    for (std::uint32_t vout = 0; vout < tx.outputs.size(); ++vout) {
        const bitcoin::TxOut& txout = tx.outputs[vout];
        if (txout.value > std::numeric_limits<std::uint64_t>::max() - paid) fee_known = false;
        paid += txout.value;
        const auto derivation = derivation_of(txout.script_pubkey);
        if (!derivation) continue;
        out.amounts.received += txout.value;
        if (own != nullptr) own->push_back({vout, derivation->first, derivation->second});
    }
    // Paying out more than came in gives no fee, where the subtraction would wrap to a huge one.
    if (fee_known && paid <= in) out.fee = in - paid;
    return out;
}

SentAndReceived Wallet::sent_and_received(const bitcoin::Transaction& tx) const {
    return tally(tx, nullptr).amounts;
}

std::optional<std::uint64_t> Wallet::calculate_fee(const bitcoin::Transaction& tx) const {
    return tally(tx, nullptr).fee;
}

}  // namespace btc_wallet
