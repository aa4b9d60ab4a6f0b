// Shared plumbing of the hash functions: the fetched OpenSSL algorithms and one reusable digest
// context per thread, so that no call fetches an algorithm or allocates a context.
#pragma once

#include <openssl/evp.h>

#include "platform/crypto/src/hash.h"

namespace crypto::detail {

const EVP_MD* md_sha256();
const EVP_MD* md_sha512();
const EVP_MD* md_ripemd160();

// The calling thread's digest context; valid until the thread ends. Callers never nest uses.
EVP_MD_CTX* thread_digest_context();

// Feeds every part into `ctx` and writes the digest to `out`; aborts on an OpenSSL failure.
void update_and_finish(EVP_MD_CTX* ctx, ByteParts parts, std::uint8_t* out);

}  // namespace crypto::detail
