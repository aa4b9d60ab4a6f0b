/*
 * Hashes messages under a tag without processing the tag again each time. The constructor absorbs
 * the tag's hash twice and keeps that digest state; each hash copies the state into the calling
 * thread's digest context and finishes there. A moved-from object has no state left, and using it
 * aborts.
 */
#include "platform/crypto/src/tagged_hash.h"

#include "platform/base/src/assert.h"
#include "platform/crypto/src/digest_context.h"

namespace crypto {

void TaggedHash::Free::operator()(evp_md_ctx_st* ctx) const {
    EVP_MD_CTX_free(ctx);
}

TaggedHash::TaggedHash(std::string_view tag) : midstate_(EVP_MD_CTX_new()) {
    VM_ASSERT(midstate_ != nullptr, "digest context must be allocated");
    const Hash32 tag_hash =
        sha256(base::ByteSpan(reinterpret_cast<const std::uint8_t*>(tag.data()), tag.size()));
    // Exactly one SHA-256 block: the saved state is the midstate after its compression.
    bool ok = EVP_DigestInit_ex2(midstate_.get(), detail::md_sha256(), nullptr) == 1;
    ok = ok && EVP_DigestUpdate(midstate_.get(), tag_hash.data(), tag_hash.size()) == 1;
    ok = ok && EVP_DigestUpdate(midstate_.get(), tag_hash.data(), tag_hash.size()) == 1;
    VM_ASSERT(ok, "digest must not fail");
}

TaggedHash::~TaggedHash() = default;
TaggedHash::TaggedHash(TaggedHash&&) noexcept = default;
TaggedHash& TaggedHash::operator=(TaggedHash&&) noexcept = default;

Hash32 TaggedHash::hash(base::ByteSpan message) const {
    return hash({message});
}

Hash32 TaggedHash::hash(ByteParts parts) const {
    VM_ASSERT(midstate_ != nullptr, "tagged hash must not be used after a move");
    EVP_MD_CTX* ctx = detail::thread_digest_context();
    // The copy replaces whatever the thread's context held, so no initialisation is needed.
    // Finishing the copy leaves midstate_ unchanged, which lets this const method run again and
    // again.
    VM_ASSERT(EVP_MD_CTX_copy_ex(ctx, midstate_.get()) == 1, "digest must not fail");
    Hash32 out;
    detail::update_and_finish(ctx, parts, out.data());
    return out;
}

Hash32 tagged_hash(std::string_view tag, base::ByteSpan message) {
    // Builds a temporary TaggedHash, so each call allocates a context and hashes the tag anew.
    return TaggedHash(tag).hash(message);
}

}  // namespace crypto
