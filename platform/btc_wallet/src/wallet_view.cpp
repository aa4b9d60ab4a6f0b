// The canonical view and the queries on it.
#include "platform/btc_wallet/wallet_view.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace btc_wallet {
namespace {

struct Candidate {
    bitcoin::Txid txid;
    std::uint64_t last_seen;
};

bool is_coinbase(const bitcoin::Transaction& tx) {
    return tx.inputs.size() == 1 && tx.inputs[0].prevout.txid.is_zero() &&
           tx.inputs[0].prevout.vout == 0xffffffff;
}

}  // namespace

const Wallet::View& Wallet::view() const {
    if (view_) return *view_;
    auto view = std::make_shared<View>();
    std::unordered_map<bitcoin::Txid, ChainPosition, TxidHash> confirmed;
    std::unordered_map<bitcoin::Txid, ChainPosition, TxidHash> candidates;
    std::vector<Candidate> by_priority;
    for (const auto& [txid, entry] : txs_) {
        if (!entry.tx) continue;
        auto anchor = std::find_if(entry.anchors.begin(), entry.anchors.end(),
                                   [&](const Anchor& a) { return chain_.contains(a.block); });
        if (anchor != entry.anchors.end()) {
            confirmed.emplace(txid, ChainPosition{*anchor, entry.first_seen, entry.last_seen});
        } else if (entry.last_seen && !(entry.evicted_at && *entry.evicted_at >= *entry.last_seen)) {
            candidates.emplace(txid, ChainPosition{std::nullopt, entry.first_seen, entry.last_seen});
            by_priority.push_back({txid, *entry.last_seen});
        }
    }
    // What confirmed transactions spend is taken; unconfirmed ones compete for the rest.
    auto& claimed = view->spent_by;
    for (const auto& [txid, position] : confirmed) {
        for (const auto& input : txs_.at(txid).tx->inputs) claimed[input.prevout] = txid;
    }
    std::sort(by_priority.begin(), by_priority.end(), [](const Candidate& a, const Candidate& b) {
        if (a.last_seen != b.last_seen) return a.last_seen > b.last_seen;
        return a.txid > b.txid;
    });
    std::unordered_set<bitcoin::Txid, TxidHash> accepted;
    std::unordered_set<bitcoin::Txid, TxidHash> rejected;
    for (const Candidate& candidate : by_priority) {
        if (accepted.contains(candidate.txid) || rejected.contains(candidate.txid)) continue;
        // The candidate with its unconfirmed ancestors not yet accepted.
        std::vector<bitcoin::Txid> group{candidate.txid};
        std::unordered_set<bitcoin::Txid, TxidHash> in_group{candidate.txid};
        bool ok = true;
        for (std::size_t k = 0; k < group.size() && ok; ++k) {
            for (const auto& input : txs_.at(group[k]).tx->inputs) {
                const bitcoin::Txid& parent = input.prevout.txid;
                auto taken = claimed.find(input.prevout);
                if (taken != claimed.end() && !in_group.contains(taken->second)) {
                    ok = false;
                    break;
                }
                if (confirmed.contains(parent) || accepted.contains(parent) ||
                    in_group.contains(parent)) {
                    continue;
                }
                auto known = txs_.find(parent);
                if (known == txs_.end() || !known->second.tx) continue;  // not the wallet's
                if (!candidates.contains(parent) || rejected.contains(parent)) {
                    ok = false;
                    break;
                }
                group.push_back(parent);
                in_group.insert(parent);
            }
        }
        if (!ok) {
            rejected.insert(candidate.txid);
            continue;
        }
        for (const bitcoin::Txid& member : group) {
            accepted.insert(member);
            for (const auto& input : txs_.at(member).tx->inputs) claimed[input.prevout] = member;
        }
    }
    for (const auto& [txid, position] : confirmed) {
        view->order.push_back({txid, &*txs_.at(txid).tx, position, {}, std::nullopt});
    }
    for (const bitcoin::Txid& txid : accepted) {
        view->order.push_back({txid, &*txs_.at(txid).tx, candidates.at(txid), {}, std::nullopt});
    }
    std::sort(view->order.begin(), view->order.end(),
              [](const CanonicalTx& a, const CanonicalTx& b) {
                  const auto& pa = a.position;
                  const auto& pb = b.position;
                  if (pa.is_confirmed() != pb.is_confirmed()) return pa.is_confirmed();
                  if (pa.is_confirmed()) {
                      if (pa.anchor->block.height != pb.anchor->block.height) {
                          return pa.anchor->block.height < pb.anchor->block.height;
                      }
                  } else if (pa.last_seen != pb.last_seen) {
                      return pa.last_seen < pb.last_seen;
                  }
                  return a.txid < b.txid;
              });
    for (std::size_t k = 0; k < view->order.size(); ++k) {
        view->position_of.emplace(view->order[k].txid, k);
    }
    // Rejected transactions' spends do not count as spent.
    std::erase_if(claimed, [&](const auto& entry) { return !view->position_of.contains(entry.second); });
    // What the listings give, worked out once per change of the wallet.
    for (CanonicalTx& c : view->order) {
        c.amounts = sent_and_received(*c.tx);
        c.fee = calculate_fee(*c.tx);
        for (std::uint32_t vout = 0; vout < c.tx->outputs.size(); ++vout) {
            const bitcoin::TxOut& txout = c.tx->outputs[vout];
            auto derivation = derivation_of(txout.script_pubkey);
            if (!derivation) continue;
            const bitcoin::OutPoint outpoint{c.txid, vout};
            view->output_at.emplace(outpoint, view->outputs.size());
            view->outputs.push_back({outpoint, txout, derivation->first, derivation->second,
                                     claimed.contains(outpoint), c.position});
        }
    }
    view_ = std::move(view);
    return *view_;
}

const Wallet::Used& Wallet::used() const {
    if (used_) return *used_;
    auto used = std::make_shared<Used>();
    auto mark = [&](const bitcoin::Script& script) {
        if (auto found = derivation_of(script)) {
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

SentAndReceived Wallet::sent_and_received(const bitcoin::Transaction& tx) const {
    SentAndReceived out;
    for (const auto& input : tx.inputs) {
        const bitcoin::TxOut* spent = find_output(input.prevout);
        if (spent && derivation_of(spent->script_pubkey)) out.sent += spent->value;
    }
    for (const auto& output : tx.outputs) {
        if (derivation_of(output.script_pubkey)) out.received += output.value;
    }
    return out;
}

std::optional<std::uint64_t> Wallet::calculate_fee(const bitcoin::Transaction& tx) const {
    if (is_coinbase(tx)) return std::nullopt;
    std::uint64_t in = 0;
    for (const auto& input : tx.inputs) {
        const bitcoin::TxOut* spent = find_output(input.prevout);
        if (!spent || spent->value > std::numeric_limits<std::uint64_t>::max() - in) {
            return std::nullopt;
        }
        in += spent->value;
    }
    std::uint64_t out = 0;
    for (const auto& output : tx.outputs) {
        if (output.value > std::numeric_limits<std::uint64_t>::max() - out) return std::nullopt;
        out += output.value;
    }
    if (out > in) return std::nullopt;
    return in - out;
}

}  // namespace btc_wallet
