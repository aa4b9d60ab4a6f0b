/*
 * Picks the digest that a signer of a PSET input needs and has a SighashCache compute it. Both
 * functions first look up the spent output and settle the sighash type, then hand over to the
 * cache, which must have been made for this PSET's unsigned transaction. Failures come back with
 * the index of the input they concern.
 */
#include "platform/elements/src/pset_sighash.h"

#include <fmt/format.h>

#include <vector>

#include "platform/base/src/expected.h"
#include "platform/bitcoin/src/script.h"

namespace elements {
namespace {

Error input_error(std::size_t index, std::string_view what) {
    return Error(Error::Kind::Sighash, fmt::format("input {}: {}", index, what), index);
}

std::expected<TxOut, Error> spent(const Pset& pset, std::size_t index) {
    auto out = spent_output(pset, index);
    if (!out)
        return std::unexpected(input_error(index, "the PSET does not carry the spent output"));
    return std::move(*out);
}

// A digest's error, which names its input in its text, with the input's index.
std::expected<crypto::Hash32, Error> for_input(std::size_t index,
                                               std::expected<crypto::Hash32, Error> result) {
    // SighashCache builds its errors from text alone, so the index is added here.
    if (!result) result.error().index = index;
    return result;
}

}  // namespace

std::expected<EcdsaMessage, Error> ecdsa_message(const Pset& pset, const SighashCache& cache,
                                                 std::size_t index) {
    if (index >= pset.inputs.size()) return std::unexpected(input_error(index, "no such input"));
    const auto& input = pset.inputs[index];
    const TxOut out = VM_TRY(spent(pset, index));
    // The type is returned next to the digest, so a caller learns which one was hashed even when
    // the input declares none.
    const std::uint32_t type = input.sighash_type.value_or(sighash::kAll);
    if (!is_standard_ecdsa_sighash_type(type)) {
        return std::unexpected(
            input_error(index, fmt::format("non-standard sighash type 0x{:x}", type)));
    }
    auto code =
        bitcoin::ecdsa_script_code(out.script_pubkey, input.redeem_script, input.witness_script);
    if (!code) return std::unexpected(input_error(index, code.error().what()));
    // The segwit digest alone takes the spent value; a legacy signature does not commit to it.
    auto digest = code->segwit_v0 ? cache.segwit_v0(index, code->script, out.value, type)
                                  : cache.legacy(index, code->script, type);
    return EcdsaMessage{VM_TRY(for_input(index, std::move(digest))), type};
}

std::expected<crypto::Hash32, Error> taproot_message(const Pset& pset, const SighashCache& cache,
                                                     std::size_t index,
                                                     const BlockHash& genesis_hash,
                                                     const std::optional<TapLeafHash>& leaf) {
    if (index >= pset.inputs.size()) return std::unexpected(input_error(index, "no such input"));
    const TxOut out = VM_TRY(spent(pset, index));
    if (!bitcoin::match_p2tr(out.script_pubkey)) {
        return std::unexpected(input_error(index, "the spent output is not a taproot output"));
    }
    const std::uint32_t type = pset.inputs[index].sighash_type.value_or(sighash::kDefault);
    // Checked before the cast to one byte below: cast first, 0x101 would turn into 0x01 and pass
    // for another type.
    if (!is_valid_taproot_sighash_type(type)) {
        return std::unexpected(
            input_error(index, fmt::format("invalid taproot sighash type 0x{:x}", type)));
    }
    std::vector<TxOut> outputs;
    // The digest can cover the assets, values and scripts of all spent outputs, so one gap
    // anywhere stops the signing: with input 0 being signed and input 2 lacking its output, the
    // error names input 2.
    for (std::size_t i = 0; i < pset.inputs.size(); ++i) outputs.push_back(VM_TRY(spent(pset, i)));
    std::optional<TapLeafSpend> spend;
    if (leaf) spend = TapLeafSpend{*leaf};
    return for_input(index, cache.taproot(index, outputs, static_cast<std::uint8_t>(type),
                                          genesis_hash, std::nullopt, spend));
}

}  // namespace elements
