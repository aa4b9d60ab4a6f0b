/*
 * Sets up one randomised context for each of the two curve libraries, on first use, from a fresh
 * random seed. Function-local statics do the work once: threads that arrive during the set-up wait
 * for it, and later calls reuse the result.
 */
#include "platform/secp/src/context.h"

#include <secp256k1.h>

#include "platform/base/src/assert.h"
#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/crypto/src/random.h"
#include "platform/secp/src/zkp_abi.h"

namespace secp::detail {
namespace {

// Randomising a context blinds its internal scalar multiplications against side channels.
base::Secret<base::ByteArray<32>> context_seed() {
    base::Secret<base::ByteArray<32>> seed;
    crypto::fill_random(seed.expose_mut().bytes);
    return seed;
}

}  // namespace

const secp256k1_context* context() {
    static secp256k1_context* const ctx = [] {
        secp256k1_context* created = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
        VM_ASSERT(created != nullptr, "secp256k1 context creation failed");
        // The seed is a temporary that lives until the end of this full expression, so its pointer
        // stays valid for the whole call.
        VM_ASSERT(secp256k1_context_randomize(created, context_seed().expose().data()) == 1,
                  "secp256k1 context randomization failed");
        return created;
    }();
    return ctx;
}

void ensure_zkp_context() {
    static const bool ready = vmzkp_context_init(context_seed().expose().data()) == 1;
    VM_ASSERT(ready, "zkp context randomization failed");
}

}  // namespace secp::detail
