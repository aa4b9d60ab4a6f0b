// The transactions a PSBT describes: the one to sign and the final one, and what its inputs
// spend.
#include <fmt/format.h>

#include <algorithm>

#include "platform/base/src/expected.h"
#include "platform/bitcoin/src/psbt.h"

namespace bitcoin {
namespace {

// In version 2 the outpoint sits in the input map itself, in other versions in the unsigned
// transaction. The caller must have checked beforehand that `index` is in range and, outside
// version 2, that `unsigned_tx` is set, because neither is tested here.
OutPoint prevout_of(const Psbt& psbt, std::size_t index) {
    if (psbt.version == 2) {
        const auto& input = psbt.inputs[index];
        return {input.previous_txid.value_or(Txid()), input.output_index.value_or(0)};
    }
    return psbt.unsigned_tx->inputs[index].prevout;
}

}  // namespace

// A filled scriptSig or witness on any input is refused, so signing data cannot slip in through
// the unsigned transaction.
std::expected<Psbt, Error> psbt_from_unsigned_tx(const Transaction& tx) {
    for (const auto& in : tx.inputs) {
        if (!in.script_sig.empty() || !in.witness.empty()) {
            return std::unexpected(invalid_psbt("the unsigned transaction has a scriptSig"));
        }
    }
    Psbt psbt;
    psbt.unsigned_tx = tx;
    // One empty map per input and per output, in the transaction's order; the rest of this code
    // pairs maps and transaction entries by index alone.
    psbt.inputs.resize(tx.inputs.size());
    psbt.outputs.resize(tx.outputs.size());
    return psbt;
}

// Each kind survives only while every constraining input offers it, and the result is the largest
// value of the surviving kind, so that all inputs are satisfied. Inputs {height 100} and {height
// 120, time 1600000000} give 120: the first input rules out time. {height 100} and {time
// 1600000000} rule out both kinds and fail.
std::expected<std::uint32_t, Error> lock_time_for(std::span<const RequiredLockTimes> inputs,
                                                  std::optional<std::uint32_t> fallback) {
    // Inputs without a lock time accept either kind, as do those that give both; the height
    // wins when both remain possible.
    bool height_possible = true;
    bool time_possible = true;
    bool any = false;
    std::uint32_t height = 0;
    std::uint32_t time = 0;
    for (const auto& [h, t] : inputs) {
        if (!h && !t) continue;
        any = true;
        if (!h) height_possible = false;
        if (!t) time_possible = false;
        if (h) height = std::max(height, *h);
        if (t) time = std::max(time, *t);
    }
    // The fallback counts only when no input constrains the lock time; it is not merged into the
    // maximum.
    if (!any) return fallback.value_or(0);
    if (height_possible) return height;
    if (time_possible) return time;
    return std::unexpected(
        invalid_psbt("the inputs require a height lock and a time lock, which no lock time meets"));
}

std::expected<std::uint32_t, Error> compute_lock_time(const Psbt& psbt) {
    std::vector<RequiredLockTimes> required;
    for (const auto& input : psbt.inputs) {
        required.push_back({input.required_height_locktime, input.required_time_locktime});
    }
    return lock_time_for(required, psbt.fallback_locktime);
}

// Version 0 returns a copy of the stored transaction, while the other path builds one from the
// maps, with empty scriptSigs and witnesses.
std::expected<Transaction, Error> unsigned_transaction(const Psbt& psbt) {
    if (psbt.version == 0) {
        if (!psbt.unsigned_tx) return std::unexpected(invalid_psbt("no unsigned transaction"));
        return *psbt.unsigned_tx;
    }
    Transaction tx;
    tx.version = psbt.tx_version;
    tx.lock_time = VM_TRY(compute_lock_time(psbt));
    for (std::size_t i = 0; i < psbt.inputs.size(); ++i) {
        const auto& input = psbt.inputs[i];
        // Checked before prevout_of, which would otherwise fill in a default txid or index 0 for a
        // missing field.
        if (!input.previous_txid || !input.output_index) {
            return std::unexpected(invalid_psbt(fmt::format("input {}: no previous output", i)));
        }
        // An input without a sequence gets 0xffffffff, the final sequence number.
        tx.inputs.push_back(
            {prevout_of(psbt, i), Script(), input.sequence.value_or(0xffffffff), {}});
    }
    for (std::size_t i = 0; i < psbt.outputs.size(); ++i) {
        const auto& output = psbt.outputs[i];
        if (!output.amount || !output.script) {
            return std::unexpected(invalid_psbt(fmt::format("output {}: no amount or script", i)));
        }
        tx.outputs.push_back({*output.amount, *output.script});
    }
    return tx;
}

std::expected<Transaction, Error> extract_transaction(const Psbt& psbt) {
    auto tx = VM_TRY(unsigned_transaction(psbt));
    // In version 0 the transaction and the maps are separate data and can differ in length; the
    // loop below indexes both with the same `i`.
    if (tx.inputs.size() != psbt.inputs.size()) {
        return std::unexpected(invalid_psbt("the input maps do not match the transaction"));
    }
    for (std::size_t i = 0; i < psbt.inputs.size(); ++i) {
        const auto& input = psbt.inputs[i];
        // One of the two fields is enough: a native segwit input has only a witness and a legacy
        // one only a scriptSig. The missing one becomes empty below.
        if (!input.final_script_sig && !input.final_script_witness) {
            return std::unexpected(
                Error(Error::Kind::NotFinalized, fmt::format("input {} is not finalized", i)));
        }
        tx.inputs[i].script_sig = input.final_script_sig.value_or(Script());
        tx.inputs[i].witness = input.final_script_witness.value_or(Witness());
    }
    return tx;
}

// Nothing is returned when the index is out of range, when the input carries no UTXO data, or when
// the outpoint's index lies beyond the previous transaction's outputs.
std::optional<TxOut> spent_output(const Psbt& psbt, std::size_t index) {
    if (index >= psbt.inputs.size()) return std::nullopt;
    const auto& input = psbt.inputs[index];
    // This field is the output itself, so no outpoint is needed to find it; the full previous
    // transaction below must be indexed by vout.
    if (input.witness_utxo) return input.witness_utxo;
    if (!input.non_witness_utxo) return std::nullopt;
    // prevout_of dereferences `unsigned_tx` and indexes its inputs in version 0, so both are
    // checked first.
    if (psbt.version == 0 && (!psbt.unsigned_tx || index >= psbt.unsigned_tx->inputs.size())) {
        return std::nullopt;
    }
    const auto vout = prevout_of(psbt, index).vout;
    const auto& outputs = input.non_witness_utxo->outputs;
    if (vout >= outputs.size()) return std::nullopt;
    return outputs[vout];
}

// Sum of the spent outputs minus sum of the new ones: inputs of 50000 and 30000 with outputs of
// 79000 give 1000. Every input must have a known spent output, but none needs to be finalized.
std::expected<std::uint64_t, Error> fee(const Psbt& psbt) {
    std::uint64_t in = 0;
    for (std::size_t i = 0; i < psbt.inputs.size(); ++i) {
        auto spent = spent_output(psbt, i);
        if (!spent) {
            return std::unexpected(invalid_psbt(fmt::format("input {}: no spent output", i)));
        }
        // The builtin returns true when the sum does not fit in 64 bits, where a plain addition
        // would wrap to a small total.
        if (__builtin_add_overflow(in, spent->value, &in)) {
            return std::unexpected(invalid_psbt("the input values overflow"));
        }
    }
    const auto tx = VM_TRY(unsigned_transaction(psbt));
    std::uint64_t out = 0;
    for (const auto& o : tx.outputs) {
        if (__builtin_add_overflow(out, o.value, &out)) {
            return std::unexpected(invalid_psbt("the output values overflow"));
        }
    }
    // Must come before the subtraction, which is unsigned and would wrap to a huge fee.
    if (out > in)
        return std::unexpected(invalid_psbt("the outputs are worth more than the inputs"));
    return in - out;
}

}  // namespace bitcoin
