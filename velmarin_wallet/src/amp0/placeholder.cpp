/*
 * Builds final scripts for AMP0 inputs that hold just the user's signature. placeholder_scripts
 * makes the pair for one input; finalize_with_placeholder writes it into the chosen inputs of the
 * PSET itself, while prepare_for_cosign leaves the PSET alone and fills a separate transaction. An
 * input already finalised by finalize_with_placeholder is copied over as it stands by
 * prepare_for_cosign.
 */
#include "velmarin_wallet/src/amp0/placeholder.h"

#include <fmt/format.h>

#include <algorithm>

namespace velmarin_wallet::amp0 {

namespace {

Error transaction(std::string text) {
    return Error{error::Transaction{std::move(text)}};
}

// Either field is enough: an input spent through its witness alone has no script sig, and the
// other way round.
bool is_final(const elements::PsetInput& input) {
    return input.final_script_witness.has_value() || input.final_script_sig.has_value();
}

}  // namespace

base::Bytes placeholder_signature() {
    // 0x44 counts the 68 bytes up to the sighash byte: twice a two-byte header and 32 bytes. A
    // leading 0x7f has its top bit clear, so neither number needs a padding byte in DER.
    base::Bytes sig{0x30, 0x44, 0x02, 0x20};
    sig.insert(sig.end(), 32, 0x7f);
    sig.insert(sig.end(), {0x02, 0x20});
    sig.insert(sig.end(), 32, 0x7f);
    sig.push_back(0x01);
    return sig;
}

std::expected<std::pair<elements::Script, elements::Witness>, Error> placeholder_scripts(
    std::size_t index, const elements::PsetInput& input) {
    if (!input.witness_script) {
        return std::unexpected(transaction(fmt::format("input {}: missing witness script", index)));
    }
    if (!input.redeem_script) {
        return std::unexpected(transaction(fmt::format("input {}: missing redeem script", index)));
    }
    if (input.partial_sigs.empty()) {
        return std::unexpected(transaction(fmt::format("input {}: not signed", index)));
    }
    if (input.partial_sigs.size() > 1) {
        return std::unexpected(transaction(fmt::format("input {}: too many signatures", index)));
    }
    elements::Script script_sig;
    script_sig.push_data(input.redeem_script->span());
    // The checks above leave exactly one partial signature, so begin() is valid. Item 1, counted
    // from 0, is the service's slot.
    elements::Witness witness{base::Bytes(), placeholder_signature(),
                              input.partial_sigs.begin()->second.serialize(),
                              input.witness_script->bytes};
    return std::pair{std::move(script_sig), std::move(witness)};
}

std::expected<void, Error> finalize_with_placeholder(
    elements::Pset& pset, const std::set<elements::OutPoint>& amp0_inputs) {
    for (std::size_t i = 0; i < pset.inputs.size(); ++i) {
        auto& input = pset.inputs[i];
        // An input without a full outpoint can't be matched against the set, so it is passed over
        // without an error.
        if (!input.previous_txid || !input.output_index) continue;
        if (!amp0_inputs.contains(elements::OutPoint{*input.previous_txid, *input.output_index})) {
            continue;
        }
        auto scripts = placeholder_scripts(i, input);
        if (!scripts) return std::unexpected(scripts.error());
        input.final_script_sig = std::move(scripts->first);
        input.final_script_witness = std::move(scripts->second);
        // The final scripts hold copies, so their sources can go. Running over the same input
        // again would fail with a missing witness script.
        input.partial_sigs.clear();
        input.sighash_type.reset();
        input.redeem_script.reset();
        input.witness_script.reset();
        input.bip32_derivation.clear();
    }
    return {};
}

std::expected<elements::Transaction, Error> prepare_for_cosign(const elements::Pset& pset) {
    // The platform's extraction refuses inputs that are not final; here those are the AMP0
    // inputs, whose scripts come next, so the transaction is taken unsigned and filled in.
    auto tx = elements::unsigned_transaction(pset);
    if (!tx) {
        return std::unexpected(
            transaction(fmt::format("can't extract the transaction: {}", tx.error().what())));
    }
    // Inputs are paired by position; the smaller count keeps both indexes in range.
    const std::size_t count = std::min(pset.inputs.size(), tx->inputs.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& input = pset.inputs[i];
        auto& txin = tx->inputs[i];
        if (is_final(input)) {
            txin.script_sig = input.final_script_sig.value_or(elements::Script());
            txin.witness.script_witness = input.final_script_witness.value_or(elements::Witness());
            continue;
        }
        auto scripts = placeholder_scripts(i, input);
        if (!scripts) return std::unexpected(scripts.error());
        txin.script_sig = std::move(scripts->first);
        txin.witness.script_witness = std::move(scripts->second);
    }
    return std::move(*tx);
}

}  // namespace velmarin_wallet::amp0
