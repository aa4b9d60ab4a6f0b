/*
 * Parses, serialises, makes and checks ECDSA signatures through libsecp256k1. Between calls a
 * signature is held as its 64 compact bytes, and load and store convert to and from the library's
 * opaque struct. Both parsers and the signer go through store, so the bytes held always load
 * again, which the assertion in load relies on.
 */
#include "platform/secp/src/ecdsa.h"

#include <secp256k1.h>

#include "platform/base/src/assert.h"
#include "platform/secp/src/context.h"
#include "platform/secp/src/point.h"

namespace secp {
namespace {

using detail::context;

std::unexpected<Error> malformed() {
    return std::unexpected(Error{Error::Kind::InvalidSignature});
}

secp256k1_ecdsa_signature load(const base::ByteArray<64>& compact) {
    secp256k1_ecdsa_signature sig;
    VM_ASSERT(secp256k1_ecdsa_signature_parse_compact(context(), &sig, compact.data()) == 1,
              "a signature holds values below the group order");
    return sig;
}

base::ByteArray<64> store(const secp256k1_ecdsa_signature& sig) {
    base::ByteArray<64> compact;
    VM_ASSERT(secp256k1_ecdsa_signature_serialize_compact(context(), compact.data(), &sig) == 1,
              "a signature serialises");
    return compact;
}

}  // namespace

std::expected<EcdsaSignature, Error> EcdsaSignature::parse_der(base::ByteSpan bytes) {
    secp256k1_ecdsa_signature sig;
    // The DER parser still succeeds when r or s is out of range, but the library then leaves a
    // signature that cannot verify. Storing that result, not the input, keeps the compact bytes
    // loadable.
    if (bytes.empty() ||
        secp256k1_ecdsa_signature_parse_der(context(), &sig, bytes.data(), bytes.size()) != 1) {
        return malformed();
    }
    return EcdsaSignature(store(sig));
}

std::expected<EcdsaSignature, Error> EcdsaSignature::parse_compact(base::ByteSpan bytes) {
    secp256k1_ecdsa_signature sig;
    if (bytes.size() != 64 ||
        secp256k1_ecdsa_signature_parse_compact(context(), &sig, bytes.data()) != 1) {
        return malformed();
    }
    return EcdsaSignature(store(sig));
}

base::Bytes EcdsaSignature::serialize_der() const {
    secp256k1_ecdsa_signature sig = load(compact_);
    // The worst case is 72 bytes: 2 for the sequence header, and for each integer 2 of header plus
    // 33, when a high top bit needs a leading zero byte. The library reads len as the capacity and
    // sets it to the length written, for example 70 when neither integer needs padding.
    base::Bytes der(72);
    std::size_t len = der.size();
    VM_ASSERT(secp256k1_ecdsa_signature_serialize_der(context(), der.data(), &len, &sig) == 1,
              "a DER signature fits in 72 bytes");
    der.resize(len);
    return der;
}

EcdsaSignature sign_ecdsa(const SecretKey& key, const base::ByteArray<32>& digest) {
    secp256k1_ecdsa_signature sig;
    base::ByteArray<32> extra;
    // Null extra data makes the first attempt the plain RFC 6979 signature, so a key and digest
    // whose first r is already low get the same result as from sign_ecdsa_rfc6979.
    const unsigned char* extra_data = nullptr;
    for (std::uint32_t counter = 1;; ++counter) {
        VM_ASSERT(secp256k1_ecdsa_sign(context(), &sig, digest.data(), key.expose().data(),
                                       secp256k1_nonce_function_rfc6979, extra_data) == 1,
                  "signing with a valid secret key succeeds");
        base::ByteArray<64> compact = store(sig);
        // The first compact byte is the top byte of r: 0x7f is accepted and 0x80 goes round again.
        // About half of all nonces pass, so two attempts are the average.
        if (compact[0] < 0x80) return EcdsaSignature(compact);
        // Counter 1 is written as 01 00 00 00 and 258 as 02 01 00 00; the changed data gives the
        // next attempt a different nonce.
        for (int i = 0; i < 4; ++i) extra[i] = static_cast<std::uint8_t>(counter >> (8 * i));
        extra_data = extra.data();
    }
}

std::expected<void, Error> verify_ecdsa(const EcdsaSignature& signature,
                                        const base::ByteArray<32>& digest, const PublicKey& key) {
    secp256k1_ecdsa_signature sig = load(signature.serialize_compact());
    secp256k1_pubkey point;
    detail::PointAccess::load(key, point.data);
    if (secp256k1_ecdsa_verify(context(), &sig, digest.data(), &point) != 1) {
        return std::unexpected(Error{Error::Kind::IncorrectSignature});
    }
    return {};
}

}  // namespace secp
