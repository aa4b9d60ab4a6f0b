// The wallet's outputs: all of them, the unspent ones, and the derivation of an own script.
#include <fmt/format.h>

#include <algorithm>

#include "platform/base/expected.h"
#include "zorv_purse/purse.h"

namespace zorv_purse::purse {

namespace {

bool is_blinded(const elements::TxOutSecrets& secrets) {
    return !secrets.asset_blinder.is_zero() || !secrets.value_blinder.is_zero();
}

}  // namespace

std::expected<std::pair<Chain, std::uint32_t>, Error> Purse::index(
    const bitcoin::Script& script_pubkey) const {
    const auto found = cache_->paths_by_script.find(script_pubkey);
    if (found == cache_->paths_by_script.end()) return std::unexpected(error::ScriptNotMine{});
    const auto& [chain, child] = found->second;
    if (child.is_hardened())
        return std::unexpected(error::Generic{"unexpected hardened derivation"});
    return std::pair{chain, child.index()};
}

std::optional<model::WalletTxOut> Purse::wallet_txout(const OutPoint& outpoint,
                                                      const bitcoin::Script& script_pubkey,
                                                      const elements::TxOutSecrets& secrets,
                                                      std::pair<Chain, std::uint32_t> path,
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
    std::optional<std::uint32_t> height;
    if (const auto found = cache_->heights.find(outpoint.txid); found != cache_->heights.end()) {
        height = found->second;
    }
    return model::WalletTxOut{outpoint,    script_pubkey, height,   secrets,
                              path.second, path.first,    is_spent, std::move(*address)};
}

std::expected<std::vector<model::WalletTxOut>, Error> Purse::txos() const {
    std::vector<model::WalletTxOut> out;
    for (const auto& [txid, height] : cache_->sorted_txids()) {
        // Only outputs the wallet unblinded can be its own; they sort together by outpoint.
        auto own = cache_->unblinded.lower_bound(OutPoint{txid, 0});
        const bool has_own = own != cache_->unblinded.end() && own->first.txid == txid;
        auto tx = cache_->tx(txid);
        if (!tx)
            return std::unexpected(error::Generic{fmt::format("txos no tx {}", txid.to_string())});
        if (!has_own) continue;
        for (; own != cache_->unblinded.end() && own->first.txid == txid; ++own) {
            const auto& [outpoint, secrets] = *own;
            if (outpoint.vout >= tx->outputs.size()) continue;
            const bitcoin::Script& script = tx->outputs[outpoint.vout].script_pubkey;
            const auto path = index(script);
            if (!path) continue;
            auto txout =
                wallet_txout(outpoint, script, secrets, *path, !cache_->unspent.contains(outpoint));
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
    std::vector<model::WalletTxOut> out;
    for (const auto& [outpoint, script] : cache_->unspent) {
        const auto secrets = cache_->unblinded.find(outpoint);
        if (secrets == cache_->unblinded.end()) {
            return std::unexpected(error::Generic{"missing unblinded"});
        }
        if (!is_blinded(secrets->second) && !include_explicit_outputs_) continue;
        const auto path = index(script);
        if (!path) return std::unexpected(error::Generic{"missing index"});
        auto txout = wallet_txout(outpoint, script, secrets->second, *path, false);
        if (!txout) return std::unexpected(error::Generic{"invalid scriptpubkey"});
        out.push_back(std::move(*txout));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.unblinded.value > b.unblinded.value;
    });
    return out;
}

}  // namespace zorv_purse::purse
