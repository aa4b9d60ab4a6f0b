// Keys, addresses and confidential outputs for the tests, made directly with the curve layer so
// that what the code under test opens or checks was not made by that code.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/script.h"
#include "platform/elements/src/address.h"
#include "platform/elements/src/network.h"
#include "platform/elements/src/transaction.h"
#include "platform/elements/src/unblind.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/keys.h"
#include "platform/secp/src/range_proof.h"
#include "platform/secp/src/scalar.h"

namespace fixture {

template <class T>
T filled(std::uint8_t byte) {
    T value;
    for (auto& b : value.bytes) b = byte;
    return value;
}

inline const elements::AssetId kLbtc =
    elements::network_params(elements::Network::Liquid).policy_asset;

inline secp::SecretKey key(std::uint8_t n) {
    return *secp::SecretKey::parse(base::Bytes(32, n));
}

inline bitcoin::Script script(std::uint8_t n) {
    return bitcoin::p2wpkh_script(filled<crypto::Hash20>(n));
}

// The P2WPKH address `n`, confidential with blinding key key(n + 100) unless told otherwise.
inline elements::Address address(std::uint8_t n, bool confidential = true) {
    const std::optional<secp::PublicKey> blinding =
        confidential ? std::optional(key(static_cast<std::uint8_t>(n + 100)).public_key())
                     : std::nullopt;
    return *elements::Address::from_script(script(n), blinding, elements::Network::Liquid);
}
// The blinding key of address(n).
inline secp::SecretKey blinding_key_of(std::uint8_t n) {
    return key(static_cast<std::uint8_t>(n + 100));
}

// How a confidential output is made; by default as a sender blinds one.
struct Blinding {
    secp::Scalar asset_blinder = filled<secp::Scalar>(0x11);
    secp::Scalar value_blinder = filled<secp::Scalar>(0x22);
    // The range proof's message; by default the asset id and the asset blinder.
    std::optional<base::Bytes> message;
    secp::RangeProofShape shape = secp::kOutputRangeProofShape;
    // The range proof's nonce in place of the one the receiver derives.
    std::optional<base::ByteArray<32>> nonce;
};

// An output of `value` of `asset` to `to` (which must be confidential), blinded with the
// ephemeral key `ephemeral`: its nonce is the ephemeral public key and its range proof opens with
// the shared secret of that key and the address's blinding key.
inline elements::TxOut blinded_output(const elements::AssetId& asset, std::uint64_t value,
                                      const elements::Address& to, const secp::SecretKey& ephemeral,
                                      const Blinding& how = {}) {
    elements::TxOut out;
    out.script_pubkey = to.script_pubkey();
    const auto generator = *secp::asset_generator(asset, how.asset_blinder);
    const auto commitment = *secp::value_commitment(value, how.value_blinder, generator);
    out.asset = elements::AssetCommitment(generator.serialize().bytes);
    out.value = elements::ValueCommitment(commitment.serialize().bytes);
    out.nonce = elements::NonceCommitment(ephemeral.public_key().serialize().bytes);
    base::Bytes message = how.message.value_or([&] {
        base::Bytes m = asset.to_vector();
        base::append(m, how.asset_blinder.span());
        return m;
    }());
    const base::ByteArray<32> nonce =
        how.nonce.value_or(elements::range_proof_nonce(*to.blinding_key(), ephemeral).expose());
    auto proof = secp::sign_range_proof(commitment, generator, value, how.value_blinder, nonce,
                                        message, out.script_pubkey.span(), how.shape);
    if (!proof) throw std::invalid_argument("no range proof of this shape holds the message");
    out.witness.range_proof = proof->serialize();
    return out;
}

}  // namespace fixture
