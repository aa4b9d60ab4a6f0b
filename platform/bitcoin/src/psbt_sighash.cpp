/*
 * Works out the digest that a signature of one PSBT input must cover. For ECDSA, the spent output
 * and the input's scripts are first reduced to a script code, which selects the BIP-143 or the
 * legacy digest; for taproot, the spent outputs of all inputs are gathered first. The digests
 * themselves come from the SighashCache, which must belong to the same transaction as the PSBT.
 * Failures are Sighash errors, and those raised for an input begin with its index.
 */
#include "platform/bitcoin/src/psbt_sighash.h"

#include <fmt/format.h>

#include "platform/base/src/expected.h"

namespace bitcoin {
namespace {

Error input_error(std::size_t index, std::string_view what) {
    return Error(Error::Kind::Sighash, fmt::format("input {}: {}", index, what));
}

std::expected<TxOut, Error> spent(const Psbt& psbt, std::size_t index) {
    auto out = spent_output(psbt, index);
    if (!out)
        return std::unexpected(input_error(index, "the PSBT does not carry the spent output"));
    return *out;
}

Error script_error(std::string_view what) {
    return Error(Error::Kind::Sighash, std::string(what));
}

}  // namespace

std::expected<EcdsaScriptCode, Error> ecdsa_script_code(
    const Script& script_pubkey, const std::optional<Script>& redeem_script,
    const std::optional<Script>& witness_script) {
    Script script = script_pubkey;
    // P2SH is unwrapped before the witness programs are matched, so a redeem script that is itself
    // a P2WPKH or P2WSH program takes the segwit path below. It is unwrapped once only.
    if (auto hash = match_p2sh(script)) {
        if (!redeem_script) return std::unexpected(script_error("no redeem script"));
        if (crypto::hash160(redeem_script->span()) != *hash) {
            return std::unexpected(script_error("the redeem script does not match the output"));
        }
        script = *redeem_script;
    }
    if (match_p2wpkh(script)) return EcdsaScriptCode{true, VM_TRY(p2wpkh_script_code(script))};
    if (auto hash = match_p2wsh(script)) {
        if (!witness_script) return std::unexpected(script_error("no witness script"));
        if (crypto::sha256(witness_script->span()) != *hash) {
            return std::unexpected(script_error("the witness script does not match the output"));
        }
        return EcdsaScriptCode{true, *witness_script};
    }
    // Witness programs that are neither P2WPKH nor P2WSH end here; without this check they would
    // fall through to the legacy digest.
    if (auto program = match_witness_program(script)) {
        return std::unexpected(script_error(program->version == 1
                                                ? "a taproot output takes a Schnorr signature"
                                                : "an output of an unknown witness program"));
    }
    return EcdsaScriptCode{false, std::move(script)};
}

std::expected<EcdsaMessage, Error> ecdsa_message(const Psbt& psbt, const SighashCache& cache,
                                                 std::size_t index) {
    if (index >= psbt.inputs.size()) return std::unexpected(input_error(index, "no such input"));
    const auto& input = psbt.inputs[index];
    const TxOut out = VM_TRY(spent(psbt, index));
    const std::uint32_t type = input.sighash_type.value_or(sighash::kAll);
    if (!is_standard_ecdsa_sighash_type(type)) {
        return std::unexpected(
            input_error(index, fmt::format("non-standard sighash type 0x{:x}", type)));
    }
    auto code = ecdsa_script_code(out.script_pubkey, input.redeem_script, input.witness_script);
    // ecdsa_script_code knows no index, so its reason is wrapped again, giving for example "input
    // 2: no redeem script".
    if (!code) return std::unexpected(input_error(index, code.error().what()));
    if (code->segwit_v0) {
        // Only the segwit digest takes the value of the spent output; the legacy one does without
        // it.
        return EcdsaMessage{VM_TRY(cache.segwit_v0(index, code->script, out.value, type)), type};
    }
    return EcdsaMessage{VM_TRY(cache.legacy(index, code->script, type)), type};
}

std::expected<crypto::Hash32, Error> taproot_message(const Psbt& psbt, const SighashCache& cache,
                                                     std::size_t index,
                                                     const std::optional<TapLeafHash>& leaf) {
    if (index >= psbt.inputs.size()) return std::unexpected(input_error(index, "no such input"));
    const TxOut out = VM_TRY(spent(psbt, index));
    if (!match_p2tr(out.script_pubkey)) {
        return std::unexpected(input_error(index, "the spent output is not a taproot output"));
    }
    const std::uint32_t type = psbt.inputs[index].sighash_type.value_or(sighash::kDefault);
    if (!is_valid_taproot_sighash_type(type)) {
        return std::unexpected(
            input_error(index, fmt::format("invalid taproot sighash type 0x{:x}", type)));
    }
    // A taproot digest can commit to the amounts and scripts of all spent outputs, so one input
    // without its output fails the call for any index, and the error names that input.
    std::vector<TxOut> outputs;
    for (std::size_t i = 0; i < psbt.inputs.size(); ++i) outputs.push_back(VM_TRY(spent(psbt, i)));
    std::optional<TapLeafSpend> spend;
    if (leaf) spend = TapLeafSpend{*leaf};
    // The type was checked above, and valid taproot types fit in one byte, so the cast loses
    // nothing.
    return cache.taproot(index, outputs, static_cast<std::uint8_t>(type), std::nullopt, spend);
}

}  // namespace bitcoin
