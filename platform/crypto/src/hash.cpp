/*
 * Computes one-shot hashes on the calling thread's shared digest context. Each call initialises
 * the context for its algorithm, feeds in the parts and writes the digest straight into the
 * result. The two-step hashes finish the inner digest before the outer one starts, so the shared
 * context is never in use twice.
 */
#include "platform/crypto/src/hash.h"

#include "platform/base/src/assert.h"
#include "platform/crypto/src/digest_context.h"

namespace crypto {

namespace {

void digest(const EVP_MD* md, ByteParts parts, std::uint8_t* out) {
    EVP_MD_CTX* ctx = detail::thread_digest_context();
    VM_ASSERT(EVP_DigestInit_ex2(ctx, md, nullptr) == 1, "digest must not fail");
    detail::update_and_finish(ctx, parts, out);
}

}  // namespace

Hash32 sha256(base::ByteSpan data) {
    // The braces select the ByteParts overload; passing `data` bare would call this same function
    // without end.
    return sha256({data});
}

Hash32 sha256(ByteParts parts) {
    Hash32 out;
    digest(detail::md_sha256(), parts, out.data());
    return out;
}

Hash32 sha256d(base::ByteSpan data) {
    return sha256d({data});
}

Hash32 sha256d(ByteParts parts) {
    Hash32 once = sha256(parts);
    return sha256(once.span());
}

Hash64 sha512(base::ByteSpan data) {
    Hash64 out;
    digest(detail::md_sha512(), {data}, out.data());
    return out;
}

Hash20 ripemd160(base::ByteSpan data) {
    Hash20 out;
    digest(detail::md_ripemd160(), {data}, out.data());
    return out;
}

Hash20 hash160(base::ByteSpan data) {
    return ripemd160(sha256(data).span());
}

}  // namespace crypto
