/*
 * Sums up what a transaction means to a wallet in three steps that feed one another. tx_balance
 * looks up the transaction's outputs and spent inputs in the wallet's own outputs and nets them
 * per asset. tx_fee adds up the outputs that have no script. tx_type takes both results and picks
 * one word by testing rules in a fixed order. None of the functions keeps state.
 */
#include "zorv_purse/src/transaction_summary.h"

#include <algorithm>

#include "zorv_common/src/blinding_key.h"

namespace zorv_purse::purse {

namespace {

// An output counts as blinded as soon as one of its two blinders is non-zero; only one with both
// at zero depends on the flag.
bool counts(const model::WalletTxOut& txout, bool include_explicit_outputs) {
    return include_explicit_outputs || !txout.unblinded.asset_blinder.is_zero() ||
           !txout.unblinded.value_blinder.is_zero();
}

// An issuance record whose amount and inflation keys are both null is treated as no issuance.
bool carries_issuance(const elements::TxIn& in) {
    return in.issuance &&
           (!in.issuance->amount.is_null() || !in.issuance->inflation_keys.is_null());
}

}  // namespace

std::map<elements::AssetId, std::int64_t> tx_balance(
    const Txid& txid, const elements::Transaction& tx,
    const std::map<OutPoint, model::WalletTxOut>& txos, bool include_explicit_outputs) {
    // Summed modulo 2^64 so that values no real chain holds wrap instead of overflowing.
    std::map<elements::AssetId, std::uint64_t> sums;
    for (std::uint32_t i = 0; i < tx.outputs.size(); ++i) {
        const auto found = txos.find(OutPoint{txid, i});
        if (found == txos.end() || !counts(found->second, include_explicit_outputs)) continue;
        sums[found->second.unblinded.asset] += found->second.unblinded.value;
    }
    for (const auto& in : tx.inputs) {
        const auto found = txos.find(in.prevout);
        // The same filter as for outputs, so a coin left out when received is also left out when
        // spent and cannot push the balance below zero.
        if (found == txos.end() || !counts(found->second, include_explicit_outputs)) continue;
        sums[found->second.unblinded.asset] -= found->second.unblinded.value;
    }
    std::map<elements::AssetId, std::int64_t> out;
    // The cast brings wrapped sums back as negatives: 60 received and 100 spent gives 2^64 - 40,
    // which becomes -40.
    for (const auto& [asset, sum] : sums) out.emplace(asset, static_cast<std::int64_t>(sum));
    return out;
}

std::uint64_t tx_fee(const elements::Transaction& tx) {
    std::uint64_t fee = 0;
    for (const auto& out : tx.outputs) {
        if (!out.script_pubkey.empty()) continue;
        // A blinded value cannot be read here and adds nothing.
        if (const auto* value = out.value.explicit_value()) fee += *value;
    }
    return fee;
}

std::string tx_type(const elements::Transaction& tx, const elements::AssetId& policy_asset,
                    const std::map<elements::AssetId, std::int64_t>& balance, std::uint64_t fee) {
    const auto& ins = tx.inputs;
    // New issuances are looked for across all inputs first, so a transaction with both kinds is
    // listed as "issuance" whatever the input order.
    if (std::any_of(ins.begin(), ins.end(), [](const elements::TxIn& in) {
            return carries_issuance(in) && !in.issuance->is_reissuance();
        })) {
        return "issuance";
    }
    if (std::any_of(ins.begin(), ins.end(), [](const elements::TxIn& in) {
            return carries_issuance(in) && in.issuance->is_reissuance();
        })) {
        return "reissuance";
    }
    const bitcoin::Script burn = zorv_common::burn_script();
    if (std::any_of(tx.outputs.begin(), tx.outputs.end(),
                    [&](const elements::TxOut& out) { return out.script_pubkey == burn; })) {
        return "burn";
    }
    // Must come before the sign tests below: all_of holds on an empty map and would answer
    // "incoming".
    if (balance.empty()) return "unknown";
    if (balance.size() == 1 && balance.begin()->first == policy_asset &&
        balance.begin()->second >= 0 &&
        static_cast<std::uint64_t>(balance.begin()->second) == fee) {
        return "redeposit";
    }
    // Every asset has to pass, so mixed signs or a single 0 fail both tests: {A: +5, B: 0} ends as
    // "unknown".
    const auto values = [&](auto pred) {
        return std::all_of(balance.begin(), balance.end(),
                           [&](const auto& entry) { return pred(entry.second); });
    };
    if (values([](std::int64_t v) { return v > 0; })) return "incoming";
    if (values([](std::int64_t v) { return v < 0; })) return "outgoing";
    return "unknown";
}

}  // namespace zorv_purse::purse
