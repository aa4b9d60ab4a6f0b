// The wallet's outputs: all of them, the unspent ones, and the derivation of an own script.
#include <fmt/format.h>

#include <algorithm>

#include "platform/base/src/expected.h"
#include "zorv_purse/src/purse.h"

namespace zorv_purse::purse {

namespace {

bool is_blinded(const elements::TxOutSecrets& secrets) {
    return !secrets.asset_blinder.is_zero() || !secrets.value_blinder.is_zero();
}

// Advances `it` along a map ordered by the same key as `key`, to the entry of `key` if there is
// one. Walking two maps in step this way costs one step per entry instead of one search per key.
template <class Map, class Key>
typename Map::const_iterator seek(const Map& map, typename Map::const_iterator& it,
                                  const Key& key) {
    while (it != map.end() && it->first < key) ++it;
    return it != map.end() && it->first == key ? it : map.end();
}

}  // namespace

std::expected<std::pair<Chain, std::uint32_t>, Error> Purse::index(
    const bitcoin::Script& script_pubkey) const {
    const auto found = cache_->paths_by_script.find(script_pubkey);
    if (found == cache_->paths_by_script.end()) return std::unexpected(error::ScriptNotMine{});
    const auto& [chain, child] = found->second;
    if (child.is_hardened()) {
        return std::unexpected(error::Generic{"unexpected hardened derivation"});
    }
    return std::pair{chain, child.index()};
}

std::optional<model::WalletTxOut> Purse::wallet_txout(const OutPoint& outpoint,
                                                      const bitcoin::Script& script_pubkey,
                                                      const elements::TxOutSecrets& secrets,
                                                      std::pair<Chain, std::uint32_t> path,
                                                      std::optional<std::uint32_t> height,
                                                      bool is_spent) const {
    // An explicit output was paid to the unconfidential address, so it shows as that one.
    std::optional<secp::PublicKey> blinding_key;
    if (is_blinded(secrets)) {
        const auto child = bitcoin::ChildNumber::from_u32(path.second);
        if (const auto found = cache_->scripts_by_path.find({path.first, child});
            found != cache_->scripts_by_path.end()) {
            blinding_key = found->second.second;
        }
    }
    auto address =
        elements::Address::from_script(script_pubkey, blinding_key, network_.elements_network());
    if (!address) return std::nullopt;
    return model::WalletTxOut{outpoint,    script_pubkey, height,   secrets,
                              path.second, path.first,    is_spent, std::move(*address)};
}

std::optional<model::WalletTxOut> Purse::listed_txout(const OutPoint& outpoint,
                                                      const elements::Transaction& tx,
                                                      const elements::TxOutSecrets& secrets,
                                                      std::optional<std::uint32_t> height) const {
    if (outpoint.vout >= tx.outputs.size()) return std::nullopt;
    const bitcoin::Script& script = tx.outputs[outpoint.vout].script_pubkey;
    const auto path = index(script);
    if (!path) return std::nullopt;
    return wallet_txout(outpoint, script, secrets, *path, height,
                        !cache_->unspent.contains(outpoint));
}

std::expected<std::vector<model::WalletTxOut>, Error> Purse::txos() const {
    std::vector<model::WalletTxOut> out;
    for (const auto& [txid, height] : cache_->sorted_txids()) {
        auto tx = cache_->tx(txid);
        if (!tx) {
            return std::unexpected(error::Generic{fmt::format("txos no tx {}", txid.to_string())});
        }
        // Only outputs with secrets can be the wallet's; they sort together by outpoint.
        for (auto own = cache_->unblinded.lower_bound(OutPoint{txid, 0});
             own != cache_->unblinded.end() && own->first.txid == txid; ++own) {
            auto txout = listed_txout(own->first, *tx, own->second, height);
            if (txout) out.push_back(std::move(*txout));
        }
    }
    return out;
}

std::expected<std::map<OutPoint, model::WalletTxOut>, Error> Purse::txos_map() const {
    std::map<OutPoint, model::WalletTxOut> out;
    for (auto& txout : VM_TRY(txos())) {
        const OutPoint outpoint = txout.outpoint;
        out.emplace(outpoint, std::move(txout));
    }
    return out;
}

std::expected<std::vector<model::WalletTxOut>, Error> Purse::utxos() const {
    const cache::Cache& cache = *cache_;
    std::vector<model::WalletTxOut> out;
    out.reserve(cache.unspent.size());
    // The three maps are ordered by outpoint, or by its txid, so they are walked together.
    auto secrets_at = cache.unblinded.begin();
    auto height_at = cache.heights.begin();
    for (const auto& [outpoint, script] : cache.unspent) {
        const auto secrets = seek(cache.unblinded, secrets_at, outpoint);
        if (secrets == cache.unblinded.end()) {
            return std::unexpected(error::Generic{"missing unblinded"});
        }
        if (!is_blinded(secrets->second) && !include_explicit_outputs_) continue;
        const auto height = seek(cache.heights, height_at, outpoint.txid);
        const auto path = index(script);
        if (!path) return std::unexpected(error::Generic{"missing index"});
        auto txout =
            wallet_txout(outpoint, script, secrets->second, *path,
                         height == cache.heights.end() ? std::nullopt : height->second, false);
        if (!txout) return std::unexpected(error::Generic{"invalid scriptpubkey"});
        out.push_back(std::move(*txout));
    }
    // Sorted by position, so that each output is moved once rather than at every step.
    std::vector<std::pair<std::uint64_t, std::size_t>> order;
    order.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) order.emplace_back(out[i].unblinded.value, i);
    // The greatest value first; equal values in the order they were found.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<model::WalletTxOut> sorted;
    sorted.reserve(out.size());
    for (const auto& entry : order) sorted.push_back(std::move(out[entry.second]));
    return sorted;
}

}  // namespace zorv_purse::purse
