/*
 * Derives a script's blinding key by adding a hash of the view public key and the script to the
 * view key. The public and the secret side use the same tweak, so their results form a key pair,
 * and the public one can be computed without the view secret.
 */
#include "platform/elements/src/blinding_key.h"

#include "platform/codec/src/compact_size.h"
#include "platform/crypto/src/tagged_hash.h"

namespace elements {
namespace {

Error invalid_key(const secp::Error& error) {
    return Error(Error::Kind::InvalidKey, error.what());
}

}  // namespace

secp::Scalar elip150_tweak(const secp::PublicKey& view_public_key, const Script& script) {
    // Static, so the tag is set up once, on the first call.
    static const crypto::TaggedHash kTag("CT-Blinding-Key/1.0");
    base::Bytes length;
    codec::write_compact_size(length, script.size());
    return secp::Scalar(
        kTag.hash({view_public_key.serialize().span(), length, script.span()}).bytes);
}

std::expected<secp::PublicKey, Error> elip150_blinding_public_key(
    const secp::PublicKey& view_public_key, const Script& script) {
    auto out = view_public_key.tweak_add(elip150_tweak(view_public_key, script));
    if (!out) return std::unexpected(invalid_key(out.error()));
    return *out;
}

std::expected<secp::SecretKey, Error> elip150_blinding_key(const secp::SecretKey& view_key,
                                                           const Script& script) {
    // Hashes the public key here too; otherwise the two halves would not match.
    auto out = view_key.tweak_add(elip150_tweak(view_key.public_key(), script));
    if (!out) return std::unexpected(invalid_key(out.error()));
    return std::move(*out);
}

}  // namespace elements
