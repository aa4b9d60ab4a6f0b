// The check of a PSET that came back from an outside signer (a hardware signer or a co-signing
// service): nothing in it is trusted that the PSET sent did not already hold.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/base/src/expected.h"
#include "platform/elements/src/taproot.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/schnorr.h"
#include "zorv_common/src/pset.h"
#include "zorv_common/src/sighash.h"

// GCC 12 takes each move of the signature-hash error (a variant holding a text) for a read of
// uninitialised memory once it inlines it: a false alarm of -Wmaybe-uninitialized.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace zorv_common::pset {
namespace {

using elements::Pset;
using elements::PsetInput;

template <class T>
std::unexpected<PsetValidationError> fail(T kind) {
    return std::unexpected(PsetValidationError{std::move(kind)});
}

std::unexpected<PsetValidationError> fail_sighash(sighash::SighashError error) {
    return std::unexpected(PsetValidationError{Sighash{std::move(error)}});
}

// `returned` with the signatures of `sent` in place of its own equals `sent`: the signer
// changed nothing but signatures.
bool same_but_signatures(const Pset& sent, const Pset& returned) {
    Pset copy = returned;
    const std::size_t common = std::min(sent.inputs.size(), copy.inputs.size());
    for (std::size_t i = 0; i < common; ++i) {
        copy.inputs[i].partial_sigs = sent.inputs[i].partial_sigs;
        copy.inputs[i].tap_key_sig = sent.inputs[i].tap_key_sig;
        copy.inputs[i].tap_script_sigs = sent.inputs[i].tap_script_sigs;
    }
    return copy == sent;
}

// Every entry of `kept` is in `now` with the same value.
template <class Map>
bool keeps_all(const Map& kept, const Map& now) {
    return std::all_of(kept.begin(), kept.end(), [&](const auto& entry) {
        const auto found = now.find(entry.first);
        return found != now.end() && found->second == entry.second;
    });
}

// The sighash type of a taproot signature. A 65-byte signature that spells out the default type
// is invalid on the network, so it gives none rather than 0x00.
std::optional<std::uint8_t> signature_type(const elements::SchnorrSig& sig) {
    if (!sig.sighash_type) return elements::sighash::kDefault;
    if (*sig.sighash_type == elements::sighash::kDefault) return std::nullopt;
    return sig.sighash_type;
}

bool declares_type_of(const PsetInput& input, const elements::SchnorrSig& sig) {
    const auto declared = sighash::schnorr_sighash_type(input);
    return declared && signature_type(sig) == declared;
}

// The partial signatures of input `i`: those sent kept, those added valid. Adds the added
// ones to `count`.
std::expected<void, PsetValidationError> check_partial_sigs(std::size_t i, const PsetInput& sent,
                                                            const PsetInput& returned,
                                                            const bitcoin::Fingerprint& fingerprint,
                                                            const sighash::SighashCtx& ctx,
                                                            std::size_t& count) {
    if (!keeps_all(sent.partial_sigs, returned.partial_sigs)) {
        return fail(PartialSigsRemoved{{i}});
    }
    for (const auto& [key, sig] : returned.partial_sigs) {
        if (sent.partial_sigs.contains(key)) continue;
        const auto origin = returned.bip32_derivation.find(key);
        if (origin == returned.bip32_derivation.end()) return fail(MissingKeyOrigin{{i}});
        if (origin->second.fingerprint != fingerprint) return fail(WrongFingerprint{{i}});
        const auto type = sighash::ecdsa_sighash_type(returned);
        if (!type || sig.sighash_type != *type) return fail(InvalidSignature{});
        auto message = ctx.ecdsa_msg(i);
        if (!message) return fail_sighash(message.error());
        if (!secp::verify_ecdsa(sig.signature, *message, key.key)) return fail(InvalidSignature{});
        ++count;
    }
    return {};
}

// The taproot key-path signature of input `i`: unchanged when one was sent, valid for the
// output key when added.
std::expected<void, PsetValidationError> check_tap_key_sig(std::size_t i, const PsetInput& sent,
                                                           const PsetInput& returned,
                                                           const bitcoin::Fingerprint& fingerprint,
                                                           const sighash::SighashCtx& ctx,
                                                           std::size_t& count) {
    if (sent.tap_key_sig) {
        if (returned.tap_key_sig != sent.tap_key_sig) return fail(TapKeySigChanged{{i}});
        return {};
    }
    if (!returned.tap_key_sig) return {};
    const auto& sig = *returned.tap_key_sig;
    if (!returned.tap_internal_key) return fail(MissingInternalKey{{i}});
    const auto origin = returned.tap_key_origins.find(*returned.tap_internal_key);
    if (origin == returned.tap_key_origins.end()) return fail(MissingTapKeyOrigin{{i}});
    if (origin->second.source.fingerprint != fingerprint) return fail(WrongFingerprint{{i}});
    const auto output_key =
        elements::taproot_output_key(*returned.tap_internal_key, returned.tap_merkle_root);
    if (!output_key) return fail(InvalidSignature{});
    if (!declares_type_of(returned, sig)) return fail(InvalidSignature{});
    auto message = ctx.taproot_msg(i, std::nullopt);
    if (!message) return fail_sighash(message.error());
    if (!secp::verify_schnorr(sig.signature, message->span(), output_key->key)) {
        return fail(InvalidSignature{});
    }
    ++count;
    return {};
}

// The taproot script-path signatures of input `i`: those sent kept, those added valid for
// their leaf and key.
std::expected<void, PsetValidationError> check_tap_script_sigs(
    std::size_t i, const PsetInput& sent, const PsetInput& returned,
    const bitcoin::Fingerprint& fingerprint, const sighash::SighashCtx& ctx, std::size_t& count) {
    if (!keeps_all(sent.tap_script_sigs, returned.tap_script_sigs)) {
        return fail(TapScriptSigsRemoved{{i}});
    }
    for (const auto& [key_leaf, sig] : returned.tap_script_sigs) {
        if (sent.tap_script_sigs.contains(key_leaf)) continue;
        const auto& [key, leaf] = key_leaf;
        const auto origin = returned.tap_key_origins.find(key);
        if (origin == returned.tap_key_origins.end() ||
            std::find(origin->second.leaf_hashes.begin(), origin->second.leaf_hashes.end(), leaf) ==
                origin->second.leaf_hashes.end()) {
            return fail(MissingTapKeyOrigin{{i}});
        }
        if (origin->second.source.fingerprint != fingerprint) return fail(WrongFingerprint{{i}});
        if (!declares_type_of(returned, sig)) return fail(InvalidSignature{});
        auto message = ctx.taproot_msg(i, leaf);
        if (!message) return fail_sighash(message.error());
        if (!secp::verify_schnorr(sig.signature, message->span(), key)) {
            return fail(InvalidSignature{});
        }
        ++count;
    }
    return {};
}

}  // namespace

std::expected<std::size_t, PsetValidationError> verify_added_sigs(
    const Pset& sent, const Pset& returned, const bitcoin::Fingerprint& fingerprint) {
    if (!same_but_signatures(sent, returned)) return fail(DataMismatch{});
    auto ctx = sighash::SighashCtx::create(returned, get_genesis_hash(returned));
    if (!ctx) return fail_sighash(ctx.error());
    std::size_t count = 0;
    for (std::size_t i = 0; i < returned.inputs.size(); ++i) {
        const auto& s = sent.inputs[i];
        const auto& r = returned.inputs[i];
        VM_TRY_VOID(check_partial_sigs(i, s, r, fingerprint, *ctx, count));
        VM_TRY_VOID(check_tap_key_sig(i, s, r, fingerprint, *ctx, count));
        VM_TRY_VOID(check_tap_script_sigs(i, s, r, fingerprint, *ctx, count));
    }
    return count;
}

}  // namespace zorv_common::pset
