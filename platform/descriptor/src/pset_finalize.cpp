/*
 * Turns the partial signatures of chosen PSET inputs into final witnesses. One unsigned
 * transaction and one sighash cache are built for the whole call; then, for each index, the spent
 * output's script selects the kind of spend, the supplied scripts are matched to their hashes, and
 * each signature is verified before it is placed. The result is assembled outside the PSET and
 * stored when complete, after which the signing fields are cleared. Work stops at the first
 * refusal.
 */
#include "platform/descriptor/src/pset_finalize.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/src/expected.h"
#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/sighash.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/sighash.h"
#include "platform/elements/src/transaction.h"
#include "platform/secp/src/ecdsa.h"

namespace descriptor {

namespace {

// Gives each refusal the kind Psbt, so callers tell them apart by the reason text.
Error refused(std::string reason) {
    return Error(Error::Kind::Psbt, std::move(reason));
}

// The finished spend of one input, held apart from the PSET until it is complete. script_sig stays
// empty for native segwit spends, so that their final script signature is absent rather than
// present with no bytes.
struct Satisfaction {
    std::optional<elements::Script> script_sig;
    elements::Witness witness;
};

// Checks a signature for the key against the input's digest over `script_code` before it goes
// into a witness: a finalised input with a bad signature would only be refused by the network.
std::expected<void, Error> check_signature(const elements::PsetInput& input,
                                           const elements::SighashCache& cache, std::size_t index,
                                           const elements::Script& script_code,
                                           const elements::ConfidentialValue& value,
                                           const bitcoin::PublicKey& key,
                                           const bitcoin::EcdsaSig& sig) {
    // The type is tested before any hashing, since it decides which parts of the transaction the
    // digest covers. An input that declares no type accepts any standard one.
    if (!bitcoin::is_standard_ecdsa_sighash_type(sig.sighash_type)) {
        return std::unexpected(
            refused(fmt::format("signature with the sighash type {:#04x}", sig.sighash_type)));
    }
    if (input.sighash_type && *input.sighash_type != sig.sighash_type) {
        return std::unexpected(
            refused(fmt::format("signature with the sighash type {:#04x} where the input asks "
                                "for {:#04x}",
                                sig.sighash_type, *input.sighash_type)));
    }
    // The digest commits to the spent value as well as the script code, so a wrong value in the
    // PSET shows up here as a signature that does not verify.
    auto digest = cache.segwit_v0(index, script_code, value, sig.sighash_type);
    if (!digest) return std::unexpected(refused(digest.error().what()));
    if (!secp::verify_ecdsa(sig.signature, *digest, key.key)) {
        return std::unexpected(refused("the signature does not verify"));
    }
    return {};
}

base::Bytes with_type(const bitcoin::EcdsaSig& sig) {
    return sig.serialize();
}

// The key-hash spend of `key_hash`: the signature and the key.
std::expected<elements::Witness, Error> key_hash_witness(const elements::PsetInput& input,
                                                         const elements::SighashCache& cache,
                                                         std::size_t index,
                                                         const crypto::Hash20& key_hash,
                                                         const elements::ConfidentialValue& value) {
    for (const auto& [key, sig] : input.partial_sigs) {
        // Version 0 witness programs are spent with compressed keys, so uncompressed ones are
        // passed over even if a signature exists. Signatures of unrelated keys are ignored, not
        // refused.
        if (!key.compressed || crypto::hash160(key.serialize()) != key_hash) continue;
        // The script code of a P2WPKH spend is the P2PKH script of the same hash, not the witness
        // program itself. A bad signature of the matching key ends the search with a refusal.
        VM_TRY_VOID(
            check_signature(input, cache, index, bitcoin::p2pkh_script(key_hash), value, key, sig));
        return elements::Witness{with_type(sig), key.serialize()};
    }
    return std::unexpected(refused("no signature of the key the output pays"));
}

// The CHECKMULTISIG spend: the empty item the opcode consumes, `required` signatures in the
// order of their keys in the script, then the script.
std::expected<elements::Witness, Error> multisig_witness(const elements::PsetInput& input,
                                                         const elements::SighashCache& cache,
                                                         std::size_t index,
                                                         const elements::Script& witness_script,
                                                         const elements::ConfidentialValue& value) {
    // The match supplies the threshold and the keys in script order; a witness script of another
    // shape is refused.
    const auto multisig = bitcoin::match_multisig(witness_script);
    if (!multisig) return std::unexpected(refused("the witness script is not a multisignature"));
    elements::Witness witness{base::Bytes{}};
    std::size_t found = 0;
    // Walks the script's keys, not the signatures, because CHECKMULTISIG matches both in one pass
    // and fails on signatures out of order. With 2 of keys A, B, C and signatures of C and A, the
    // walk takes A, skips B and takes C, giving the empty item, sig A, sig C and the script.
    for (const auto& script_key : multisig->keys) {
        // Surplus signatures are left out, since the opcode consumes exactly the required number.
        // If A, B and C all signed a 2-of-3, C's signature is neither used nor checked.
        if (found == multisig->required) break;
        const bitcoin::PublicKey key{script_key, true};
        const auto sig = input.partial_sigs.find(key);
        if (sig == input.partial_sigs.end()) continue;
        VM_TRY_VOID(check_signature(input, cache, index, witness_script, value, key, sig->second));
        witness.push_back(with_type(sig->second));
        ++found;
    }
    // Reached with too few signatures when the keys run out, for example "1 of the 2 signatures
    // needed"; the partial witness is dropped.
    if (found < multisig->required) {
        return std::unexpected(
            refused(fmt::format("{} of the {} signatures needed", found, multisig->required)));
    }
    witness.push_back(witness_script.bytes);
    return witness;
}

// Chooses the spend from the script of the spent output and reads the PSET without changing it, so
// a refusal at any point leaves the input as it was. The index must already be in range.
std::expected<Satisfaction, Error> satisfy(const elements::Pset& pset,
                                           const elements::SighashCache& cache, std::size_t index) {
    const auto& input = pset.inputs[index];
    const auto spent = elements::spent_output(pset, index);
    if (!spent) return std::unexpected(refused("the input does not say which output it spends"));
    const auto& script = spent->script_pubkey;
    if (const auto key_hash = bitcoin::match_p2wpkh(script)) {
        return Satisfaction{std::nullopt,
                            VM_TRY(key_hash_witness(input, cache, index, *key_hash, spent->value))};
    }
    if (const auto script_hash = bitcoin::match_p2wsh(script)) {
        if (!input.witness_script) return std::unexpected(refused("no witness script"));
        // The output commits to the SHA-256 of the witness script, so a script with another hash
        // could never spend it. P2SH below commits to HASH160 instead.
        if (crypto::sha256(input.witness_script->bytes) != *script_hash) {
            return std::unexpected(refused("the witness script is not the one the output pays"));
        }
        return Satisfaction{
            std::nullopt,
            VM_TRY(multisig_witness(input, cache, index, *input.witness_script, spent->value))};
    }
    if (const auto script_hash = bitcoin::match_p2sh(script)) {
        if (!input.redeem_script) return std::unexpected(refused("no redeem script"));
        if (crypto::hash160(input.redeem_script->bytes) != *script_hash) {
            return std::unexpected(refused("the redeem script is not the one the output pays"));
        }
        // Among P2SH spends, just the nested key hash is handled; a redeem script holding a P2WSH
        // program or a bare multisignature is refused.
        const auto key_hash = bitcoin::match_p2wpkh(*input.redeem_script);
        if (!key_hash) {
            return std::unexpected(refused("the redeem script is not a key-hash witness program"));
        }
        // The witness first: a refusal returned from within the braces would leave the script
        // already moved into the half-built result, which GCC then never destroys.
        auto witness = VM_TRY(key_hash_witness(input, cache, index, *key_hash, spent->value));
        elements::Script script_sig;
        // A nested witness spend needs a script signature that is exactly one push of the redeem
        // script: 22 bytes of program behind a length byte, 23 in all.
        script_sig.push_data(input.redeem_script->bytes);
        return Satisfaction{std::move(script_sig), std::move(witness)};
    }
    return std::unexpected(refused("the spent output's script is of a kind not finalised here"));
}

// What a finaliser removes once the final fields are set (BIP-174): everything a signer or
// another finaliser would use, keeping the spent output, the transaction's own fields, the
// Liquid issuance, peg-in and value fields, and unknown entries.
void clear_signing_fields(elements::PsetInput& input) {
    input.partial_sigs.clear();
    input.sighash_type.reset();
    input.redeem_script.reset();
    input.witness_script.reset();
    input.bip32_derivation.clear();
    input.por_commitment.reset();
    input.ripemd160_preimages.clear();
    input.sha256_preimages.clear();
    input.hash160_preimages.clear();
    input.hash256_preimages.clear();
    input.tap_key_sig.reset();
    input.tap_script_sigs.clear();
    input.tap_scripts.clear();
    input.tap_key_origins.clear();
    input.tap_internal_key.reset();
    input.tap_merkle_root.reset();
}

}  // namespace

std::expected<void, FinalizeError> finalize_inputs(
    elements::Pset& pset, std::span<const std::size_t> indexes,
    [[maybe_unused]] const elements::BlockHash& genesis_hash) {
    // The spends finalised here sign segwit version 0 digests, which do not commit to the chain;
    // the hash is taken for the spends that do.
    if (indexes.empty()) return {};
    // Built before the loop, so final fields written to earlier inputs cannot alter later digests.
    // A failure here concerns the whole transaction and is reported against the first index, which
    // exists because the empty list has already returned.
    auto tx = elements::unsigned_transaction(pset);
    if (!tx) return std::unexpected(FinalizeError{indexes.front(), refused(tx.error().what())});
    const elements::SighashCache cache(*tx);
    for (const std::size_t index : indexes) {
        // Checked as each index comes up, not in advance: with indexes 0 and 9 on a two-input
        // PSET, input 0 is finalised before 9 is refused.
        if (index >= pset.inputs.size()) {
            return std::unexpected(FinalizeError{index, refused("no such input")});
        }
        auto satisfied = satisfy(pset, cache, index);
        if (!satisfied) return std::unexpected(FinalizeError{index, std::move(satisfied.error())});
        auto& input = pset.inputs[index];
        input.final_script_sig = std::move(satisfied->script_sig);
        input.final_script_witness = std::move(satisfied->witness);
        // Comes last because satisfy() reads these fields. It also means that an index listed
        // twice is refused the second time, its signatures and scripts being gone.
        clear_signing_fields(input);
    }
    return {};
}

}  // namespace descriptor
