/*
 * Looks up the output a PSET input spends and tests its script for the taproot form; both taproot
 * checks rest on that lookup, so an input with no known spent output counts as not taproot.
 */
#include "zorv_common/src/input.h"

namespace zorv_common::input {

std::optional<elements::TxOut> spent_output(const elements::PsetInput& input) {
    if (input.witness_utxo) return input.witness_utxo;
    if (!input.non_witness_utxo || !input.output_index) return std::nullopt;
    const auto& outputs = input.non_witness_utxo->outputs;
    // The index comes from the PSET, so it is checked before use: with two outputs, 0 and 1 pass
    // and 2 gives none.
    if (*input.output_index >= outputs.size()) return std::nullopt;
    return outputs[*input.output_index];
}

bool is_taproot_script(const bitcoin::Script& script) {
    return script.bytes.size() == 34 && script.bytes[0] == 0x51 && script.bytes[1] == 0x20;
}

bool is_taproot_input(const elements::PsetInput& input) {
    const auto out = spent_output(input);
    return out && is_taproot_script(out->script_pubkey);
}

}  // namespace zorv_common::input
