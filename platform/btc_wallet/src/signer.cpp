/*
 * Signing runs on a copy of the PSBT. sign_psbt hands each input that is not final to sign_input,
 * which looks for the master's fingerprint in the input's key origins, derives the key there and
 * passes it to sign_taproot_key_spend or sign_segwit_v0_input. Those two check the spent script
 * against the key themselves, so they can also be called directly with a key from elsewhere. One
 * SighashCache, built from the unsigned transaction, serves all inputs, because signing adds
 * signatures and leaves that transaction as it is. Refusals are collected, and the copy replaces
 * the caller's PSBT when there are none.
 */
#include "platform/btc_wallet/src/signer.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/src/expected.h"
#include "platform/bitcoin/src/psbt_sighash.h"
#include "platform/crypto/src/hash.h"
#include "platform/crypto/src/random.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/schnorr.h"
#include "platform/secp/src/taproot.h"

namespace btc_wallet {
namespace {

Error sign_error(std::size_t index, std::string_view why) {
    return Error(Error::Kind::Sign, fmt::format("input {}: {}", index, why));
}

// One of the two is enough: a finalized P2WPKH input has just a witness, while a P2SH-P2WPKH one
// also has a script signature that pushes its redeem script.
bool is_final(const bitcoin::PsbtInput& input) {
    return input.final_script_sig || input.final_script_witness;
}

// The key at `path` below `master`, held so that it is wiped with the call's end.
std::expected<base::Secret<bitcoin::Xpriv>, Error> derive(
    const base::Secret<bitcoin::Xpriv>& master, const bitcoin::DerivationPath& path,
    std::size_t index) {
    auto child = master.expose().derive(path);
    if (!child) return std::unexpected(sign_error(index, child.error().what()));
    return base::Secret<bitcoin::Xpriv>(std::move(*child));
}

std::string mismatch(const bitcoin::DerivationPath& path) {
    return fmt::format("the key derived at m/{} is not the key the input states", path.to_string());
}

// Signs one input with every key of the master that it names; nothing when it names none.
std::expected<std::size_t, Error> sign_input(const base::Secret<bitcoin::Xpriv>& master,
                                             const bitcoin::Fingerprint& fingerprint,
                                             bitcoin::Psbt& psbt,
                                             const bitcoin::SighashCache& cache,
                                             std::size_t index) {
    // A copy, because the signing calls below write to `psbt.inputs[index]` while the loops walk
    // this input's origin maps.
    const bitcoin::PsbtInput input = psbt.inputs[index];
    std::size_t added = 0;
    for (const auto& [key, origin] : input.tap_key_origins) {
        // Key-path keys only: a key with leaves signs scripts, which this signer does not.
        if (origin.source.fingerprint != fingerprint || !origin.leaf_hashes.empty()) continue;
        // A missing type counts as the default one. An explicit SIGHASH_ALL is refused here too,
        // although sign_taproot_key_spend itself takes whatever type the input declares.
        if (input.sighash_type && *input.sighash_type != bitcoin::sighash::kDefault) {
            return std::unexpected(sign_error(
                index, fmt::format("sighash type 0x{:02x} is not signed", *input.sighash_type)));
        }
        const auto child = VM_TRY(derive(master, origin.source.path, index));
        const secp::SecretKey& secret = child.expose().private_key();
        // Taproot origins are keyed by x-only keys, so the derived key loses its parity before the
        // comparison. If the input states an internal key, that must be the same key, since a
        // key-path spend is signed with the internal key.
        if (secp::XOnlyPublicKey::from_public_key(secret.public_key()).key != key ||
            (input.tap_internal_key && *input.tap_internal_key != key)) {
            return std::unexpected(sign_error(index, mismatch(origin.source.path)));
        }
        // Each signature gets fresh auxiliary randomness, which BIP-340 mixes into the nonce
        // derivation.
        VM_TRY_VOID(sign_taproot_key_spend(psbt, cache, index, secret,
                                           crypto::random_value<base::ByteArray<32>>()));
        ++added;
    }
    for (const auto& [key, source] : input.bip32_derivation) {
        if (source.fingerprint != fingerprint) continue;
        // The rule differs from the taproot loop: here a missing type stands for SIGHASH_ALL, and
        // that is the one declared type that passes.
        if (input.sighash_type && *input.sighash_type != bitcoin::sighash::kAll) {
            return std::unexpected(sign_error(
                index, fmt::format("sighash type 0x{:02x} is not signed", *input.sighash_type)));
        }
        const auto child = VM_TRY(derive(master, source.path, index));
        const secp::SecretKey& secret = child.expose().private_key();
        // Segwit v0 key hashes are taken over compressed keys, and sign_segwit_v0_input builds its
        // public key as compressed, so an origin stated for an uncompressed key is refused.
        if (!key.compressed || secret.public_key() != key.key) {
            return std::unexpected(sign_error(index, mismatch(source.path)));
        }
        // A matching key is not enough to get a signature: if the input spends some other script
        // that involves the key, such as a multisig, this call refuses it and with it the whole
        // PSBT.
        VM_TRY_VOID(sign_segwit_v0_input(psbt, cache, index, secret));
        ++added;
    }
    // Zero is a success: the input names no key that this signer handles for the master, and
    // sign_psbt goes on to the next one.
    return added;
}

}  // namespace

std::expected<void, Error> sign_segwit_v0_input(bitcoin::Psbt& psbt,
                                                const bitcoin::SighashCache& cache,
                                                std::size_t index, const secp::SecretKey& key) {
    auto spent = bitcoin::spent_output(psbt, index);
    if (!spent) return std::unexpected(sign_error(index, "the output it spends is unknown"));
    const bitcoin::PublicKey public_key{key.public_key(), true};
    // The one script this key can spend directly. In the nested form the same script is the redeem
    // script, and the output holds its hash.
    const bitcoin::Script own = bitcoin::p2wpkh_script(crypto::hash160(public_key.serialize()));
    const auto& redeem = psbt.inputs[index].redeem_script;
    const bool direct = spent->script_pubkey == own;
    // Both comparisons are needed: the redeem script ties the input to the key, and the P2SH hash
    // ties the output to that redeem script.
    const bool nested = redeem && *redeem == own &&
                        spent->script_pubkey == bitcoin::p2sh_script(crypto::hash160(own.span()));
    if (!direct && !nested) {
        return std::unexpected(
            sign_error(index, "it spends no P2WPKH or P2SH-P2WPKH script of the key"));
    }
    auto message = bitcoin::ecdsa_message(psbt, cache, index);
    if (!message) return std::unexpected(sign_error(index, message.error().what()));
    // The type comes from the message and not from the input, so the byte stored with the
    // signature is the one the digest was made for, also when the input declares none.
    const bitcoin::EcdsaSig sig{secp::sign_ecdsa(key, message->digest),
                                static_cast<std::uint8_t>(message->sighash_type)};
    // Signing again with the same key replaces its earlier signature; those of other keys stay.
    psbt.inputs[index].partial_sigs.insert_or_assign(public_key, sig);
    return {};
}

std::expected<void, Error> sign_taproot_key_spend(bitcoin::Psbt& psbt,
                                                  const bitcoin::SighashCache& cache,
                                                  std::size_t index,
                                                  const secp::SecretKey& internal_key,
                                                  const base::ByteArray<32>& aux_rand) {
    auto spent = bitcoin::spent_output(psbt, index);
    if (!spent) return std::unexpected(sign_error(index, "the output it spends is unknown"));
    bitcoin::PsbtInput& input = psbt.inputs[index];
    // Left empty when the input has no merkle root; the tweak then commits to the internal key
    // alone, as BIP-86 asks.
    std::optional<base::ByteArray<32>> merkle_root;
    if (input.tap_merkle_root) merkle_root = base::ByteArray<32>(input.tap_merkle_root->bytes);
    const secp::Keypair keypair(internal_key);
    auto tweaked = secp::taproot_tweak_keypair(secp::kBitcoinTapTweakTag, keypair, merkle_root);
    if (!tweaked) return std::unexpected(sign_error(index, "the key cannot be tweaked"));
    const auto output_key = bitcoin::match_p2tr(spent->script_pubkey);
    // Comparing after the tweak checks the internal key and the merkle root together: if either is
    // wrong, the output key differs and nothing is signed.
    if (!output_key || output_key->bytes != tweaked->x_only_public_key().serialize().bytes) {
        return std::unexpected(sign_error(index, "it spends no taproot output of the key"));
    }
    auto message = bitcoin::taproot_message(psbt, cache, index);
    if (!message) return std::unexpected(sign_error(index, message.error().what()));
    // Stays empty for the default type, because BIP-341 gives that one a 64-byte signature without
    // a type byte; other types append theirs, making 65 bytes.
    std::optional<std::uint8_t> type;
    if (input.sighash_type && *input.sighash_type != bitcoin::sighash::kDefault) {
        type = static_cast<std::uint8_t>(*input.sighash_type);
    }
    input.tap_key_sig =
        bitcoin::SchnorrSig{secp::sign_schnorr(*tweaked, message->span(), aux_rand), type};
    return {};
}

std::expected<std::size_t, Error> sign_psbt(const base::Secret<bitcoin::Xpriv>& master,
                                            bitcoin::Psbt& psbt) {
    auto unsigned_tx = bitcoin::unsigned_transaction(psbt);
    if (!unsigned_tx) return std::unexpected(Error(Error::Kind::Sign, unsigned_tx.error().what()));
    const bitcoin::SighashCache cache(*unsigned_tx);
    const bitcoin::Fingerprint fingerprint = master.expose().fingerprint();
    // Some inputs may already be signed when a later one is refused, so the signatures collect in
    // this copy and are dropped with it on failure.
    bitcoin::Psbt signed_psbt = psbt;
    std::vector<std::string> refused;
    std::size_t added = 0;
    for (std::size_t i = 0; i < signed_psbt.inputs.size(); ++i) {
        if (is_final(signed_psbt.inputs[i])) continue;
        auto count = sign_input(master, fingerprint, signed_psbt, cache, i);
        if (count) {
            added += *count;
        } else {
            // The loop goes on after a refusal so that one call reports them all, joined below as
            // "input 0: ...; input 2: ...".
            refused.push_back(count.error().what());
        }
    }
    if (!refused.empty()) {
        std::string text;
        for (const std::string& r : refused) text += (text.empty() ? "" : "; ") + r;
        return std::unexpected(Error(Error::Kind::Sign, std::move(text)));
    }
    psbt = std::move(signed_psbt);
    return added;
}

}  // namespace btc_wallet
