/*
 * Hashes tapscript leaves under Liquid's tag, and tweaks output keys and key pairs by passing the
 * Elements tweak tag to the secp module. Both tweaks need the same tag and the same root, or the
 * signing key would not match the output key.
 */
#include "platform/elements/src/taproot.h"

#include "platform/bitcoin/src/byte_stream.h"
#include "platform/crypto/src/tagged_hash.h"
#include "platform/secp/src/taproot.h"

namespace elements {
namespace {

// An absent root stays absent: 32 zero bytes in its place would be hashed into the tweak and give
// another output key.
std::optional<base::ByteArray<32>> root_of(const std::optional<bitcoin::TapNodeHash>& root) {
    if (!root) return std::nullopt;
    return base::ByteArray<32>(root->bytes);
}

Error tweak_error(const secp::Error& e) {
    return Error(Error::Kind::InvalidKey, e.what());
}

}  // namespace

bitcoin::TapLeafHash tap_leaf_hash(const bitcoin::Script& script, std::uint8_t leaf_version) {
    static const crypto::TaggedHash tag("TapLeaf/elements");
    bitcoin::ByteWriter w;
    w.u8(leaf_version);
    // The length precedes the script, so a 34-byte script is hashed as the leaf version, 0x22 and
    // the 34 bytes.
    w.var_bytes(script.span());
    return bitcoin::TapLeafHash(tag.hash(w.data()).bytes);
}

std::expected<secp::XOnlyPublicKey::WithParity, Error> taproot_output_key(
    const secp::XOnlyPublicKey& internal_key,
    const std::optional<bitcoin::TapNodeHash>& merkle_root) {
    auto key =
        secp::taproot_output_key(secp::kElementsTapTweakTag, internal_key, root_of(merkle_root));
    if (!key) return std::unexpected(tweak_error(key.error()));
    return *key;
}

std::expected<secp::Keypair, Error> taproot_tweak_keypair(
    const secp::Keypair& keypair, const std::optional<bitcoin::TapNodeHash>& merkle_root) {
    auto tweaked =
        secp::taproot_tweak_keypair(secp::kElementsTapTweakTag, keypair, root_of(merkle_root));
    if (!tweaked) return std::unexpected(tweak_error(tweaked.error()));
    return std::move(*tweaked);
}

}  // namespace elements
