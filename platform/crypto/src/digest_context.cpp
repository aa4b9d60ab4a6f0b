/*
 * Supplies digest algorithms that are fetched once and a digest context that each thread reuses. A
 * caller takes its thread's context, initialises it or copies a saved state into it, and passes it
 * to update_and_finish. After that the context must be set up again before its next use.
 */
#include "platform/crypto/src/digest_context.h"

#include "platform/base/src/assert.h"

namespace crypto::detail {

namespace {

// Fetched once for the process: an implicit fetch on every initialisation costs a lookup under a
// lock. The algorithms stay alive until exit.
const EVP_MD* fetch(const char* name) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    VM_ASSERT(md != nullptr, "digest algorithm must be available");
    return md;
}

struct ThreadContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ThreadContext() { VM_ASSERT(ctx != nullptr, "digest context must be allocated"); }
    ~ThreadContext() { EVP_MD_CTX_free(ctx); }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;
};

}  // namespace

const EVP_MD* md_sha256() {
    static const EVP_MD* md = fetch("SHA256");
    return md;
}

const EVP_MD* md_sha512() {
    static const EVP_MD* md = fetch("SHA512");
    return md;
}

const EVP_MD* md_ripemd160() {
    static const EVP_MD* md = fetch("RIPEMD160");
    return md;
}

// The context is created on the thread's first call and freed when the thread exits. Later calls
// return the same pointer, so starting a second digest before finishing the first would overwrite
// its state.
EVP_MD_CTX* thread_digest_context() {
    thread_local ThreadContext context;
    return context.ctx;
}

void update_and_finish(EVP_MD_CTX* ctx, ByteParts parts, std::uint8_t* out) {
    bool ok = true;
    for (const auto part : parts) {
        ok = ok && EVP_DigestUpdate(ctx, part.data(), part.size()) == 1;
    }
    // No length is asked for, so `out` must have room for the full digest of the algorithm set in
    // `ctx`.
    ok = ok && EVP_DigestFinal_ex(ctx, out, nullptr) == 1;
    VM_ASSERT(ok, "digest must not fail");
}

}  // namespace crypto::detail
