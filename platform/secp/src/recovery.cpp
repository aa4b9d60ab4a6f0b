/*
 * Signs digests with ECDSA so that the public key can be recovered from the signature and digest
 * alone. A signature is kept as 65 bytes and turned into the library's opaque struct only while a
 * function runs. Both parse and sign_recoverable leave a header byte of 31 to 34 and an r and s
 * that the library accepts; recover relies on this when it asserts on loading them.
 */
#include "platform/secp/src/recovery.h"

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include "platform/base/src/assert.h"
#include "platform/secp/src/context.h"
#include "platform/secp/src/point.h"

namespace secp {
namespace {

using detail::context;

// The library refuses a recovery id outside 0..3 as a programming error, so the header byte is
// checked before it gets there.
constexpr int kMaxRecoveryId = 3;

}  // namespace

std::expected<RecoverableSignature, Error> RecoverableSignature::parse(base::ByteSpan bytes) {
    auto held = base::ByteArray<65>::from_span(bytes);
    if (!held) return std::unexpected(Error{Error::Kind::InvalidSignature});
    // The subtraction is done in int, so a low header goes negative instead of wrapping: 30 gives
    // -1 and is refused, 33 gives 2, and 35 gives 4 and is refused.
    int recid = (*held)[0] - kHeaderBase;
    if (recid < 0 || recid > kMaxRecoveryId) {
        return std::unexpected(Error{Error::Kind::InvalidRecoveryId});
    }
    secp256k1_ecdsa_recoverable_signature sig;
    if (secp256k1_ecdsa_recoverable_signature_parse_compact(context(), &sig, held->data() + 1,
                                                            recid) != 1) {
        return std::unexpected(Error{Error::Kind::InvalidSignature});
    }
    return RecoverableSignature(*held);
}

RecoverableSignature sign_recoverable(const SecretKey& key, const base::ByteArray<32>& digest) {
    secp256k1_ecdsa_recoverable_signature sig;
    // The call that fills `sig` is the assertion's own condition, so VM_ASSERT has to evaluate it
    // in every build.
    VM_ASSERT(secp256k1_ecdsa_sign_recoverable(context(), &sig, digest.data(), key.expose().data(),
                                               secp256k1_nonce_function_rfc6979, nullptr) == 1,
              "signing with a valid secret key succeeds");
    base::ByteArray<65> out;
    int recid = 0;
    VM_ASSERT(secp256k1_ecdsa_recoverable_signature_serialize_compact(context(), out.data() + 1,
                                                                      &recid, &sig) == 1,
              "assertion failed: err == 1");
    out[0] = static_cast<std::uint8_t>(RecoverableSignature::kHeaderBase + recid);
    return RecoverableSignature(out);
}

std::expected<PublicKey, Error> recover(const RecoverableSignature& signature,
                                        const base::ByteArray<32>& digest) {
    const auto& bytes = signature.serialize();
    secp256k1_ecdsa_recoverable_signature sig;
    VM_ASSERT(secp256k1_ecdsa_recoverable_signature_parse_compact(context(), &sig, bytes.data() + 1,
                                                                  signature.recovery_id()) == 1,
              "a recoverable signature holds values below the group order");
    secp256k1_pubkey point;
    // Values in range can still fail here, for instance when r matches no curve point under this
    // recovery id.
    if (secp256k1_ecdsa_recover(context(), &point, &sig, digest.data()) != 1) {
        return std::unexpected(Error{Error::Kind::InvalidSignature});
    }
    return detail::PointAccess::store(point.data);
}

}  // namespace secp
