// Tagged SHA-256 in the BIP-340 manner: SHA-256(SHA-256(tag) || SHA-256(tag) || message).
#pragma once

#include <memory>
#include <string_view>

#include "platform/crypto/src/hash.h"

struct evp_md_ctx_st;

namespace crypto {

// A tag whose 64-byte prefix has been absorbed once; each hash starts from that saved state.
// Declare one per tag and keep it (`static const crypto::TaggedHash kTapLeaf("TapLeaf");`).
// Hashing is safe from several threads at once.
class TaggedHash {
public:
    explicit TaggedHash(std::string_view tag);
    ~TaggedHash();
    TaggedHash(TaggedHash&&) noexcept;
    TaggedHash& operator=(TaggedHash&&) noexcept;
    TaggedHash(const TaggedHash&) = delete;
    TaggedHash& operator=(const TaggedHash&) = delete;

    Hash32 hash(base::ByteSpan message) const;
    Hash32 hash(ByteParts parts) const;

private:
    struct Free {
        void operator()(evp_md_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> midstate_;
};

// The tagged hash of one message, for tags used only once; repeated tags belong in a TaggedHash.
Hash32 tagged_hash(std::string_view tag, base::ByteSpan message);

}  // namespace crypto
