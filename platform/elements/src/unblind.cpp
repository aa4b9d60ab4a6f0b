/*
 * Recovers the asset, value and blinders of a confidential output from its range proof. unblind
 * parses the commitments and the proof, derives the nonce from the output's ephemeral key and the
 * blinding key, and rewinds the proof with it. The asset and its blinder come from the proof's
 * message, the value and its blinder from the rewind itself. They are returned only after both
 * commitments, rebuilt from them, equal the output's own.
 */
#include "platform/elements/src/unblind.h"

#include <algorithm>

#include "platform/crypto/src/hash.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/ecdh.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/range_proof.h"

namespace elements {
namespace {

// The range proof's message: the asset id, then the asset blinder, in their internal order.
constexpr std::size_t kMessageSize = 64;

std::unexpected<Error> fail(std::string text) {
    return std::unexpected(Error(Error::Kind::Unblind, std::move(text)));
}

}  // namespace

base::Secret<base::ByteArray<32>> range_proof_nonce(const secp::PublicKey& point,
                                                    const secp::SecretKey& key) {
    const secp::SharedSecret shared = secp::ecdh(point, key);
    // A second hash over the ECDH secret, which is a hash already. Sender and receiver must both
    // apply it, or the proof does not rewind.
    base::Secret<crypto::Hash32> hash(crypto::sha256(shared.expose().span()));
    return base::Secret<base::ByteArray<32>>(base::ByteArray<32>(hash.expose().bytes));
}

std::expected<TxOutSecrets, Error> unblind(const TxOut& output,
                                           const secp::SecretKey& blinding_key) {
    const AssetCommitment* asset_commitment = output.asset.commitment();
    const ValueCommitment* value_commitment = output.value.commitment();
    const NonceCommitment* nonce_commitment = output.nonce.commitment();
    if (!asset_commitment || !value_commitment || !nonce_commitment) {
        return fail("the output's asset, value and nonce are not all confidential");
    }
    auto ephemeral_key = secp::PublicKey::parse(nonce_commitment->span());
    if (!ephemeral_key) return fail("the output's nonce is not a public key");
    auto generator = secp::Generator::parse(asset_commitment->span());
    if (!generator) return fail("the output's asset commitment is not a generator");
    auto commitment = secp::ValueCommitment::parse(value_commitment->span());
    if (!commitment) return fail("the output's value commitment is malformed");
    auto proof = secp::RangeProof::parse(output.witness.range_proof);
    if (!proof) return fail("the output has no well-formed range proof");

    const auto nonce = range_proof_nonce(*ephemeral_key, blinding_key);
    // The proof is bound to the script, so a proof copied to an output with another script does
    // not open.
    auto opened = secp::rewind_range_proof(*proof, *commitment, *generator,
                                           output.script_pubkey.span(), nonce.expose());
    if (!opened) return fail("the range proof does not open with this blinding key");
    // The copies below read 64 bytes from the message. A longer message is accepted and its
    // remaining bytes are ignored.
    if (opened->message.size() < kMessageSize) {
        return fail("the range proof's message holds no asset");
    }

    TxOutSecrets secrets;
    std::copy_n(opened->message.begin(), 32, secrets.asset.begin());
    std::copy_n(opened->message.begin() + 32, 32, secrets.asset_blinder.begin());
    secrets.value = opened->value;
    secrets.value_blinder = opened->value_blinder;

    // The proof holds for the commitments whatever its message says, so the message must be
    // checked against them: a sender could otherwise claim any asset.
    auto made_generator = secp::asset_generator(secrets.asset, secrets.asset_blinder);
    // Testing the result first makes a blinder that yields no generator end in the same error as a
    // mismatch.
    if (!made_generator || *made_generator != *generator) {
        return fail("the recovered asset does not match the asset commitment");
    }
    // Built on the output's generator, which the check above has found equal to the one rebuilt
    // from the recovered asset.
    auto made_commitment = secp::value_commitment(secrets.value, secrets.value_blinder, *generator);
    if (!made_commitment || *made_commitment != *commitment) {
        return fail("the recovered value does not match the value commitment");
    }
    return secrets;
}

}  // namespace elements
