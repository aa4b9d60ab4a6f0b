/*
 * Computes HMACs with OpenSSL's EVP_MAC interface, keeping one context per thread for each of the
 * two digests. The first call on a thread builds the context and fixes its digest; every call then
 * sets the key, feeds in the message and writes the MAC into a fixed-size result. OpenSSL failures
 * abort.
 */
#include "platform/crypto/src/hmac.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "platform/base/src/assert.h"

namespace crypto {

namespace {

// Fetched once for the process and never freed, because the contexts of all threads are created
// from it.
EVP_MAC* hmac_algorithm() {
    static EVP_MAC* mac = [] {
        EVP_MAC* m = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
        VM_ASSERT(m != nullptr, "HMAC must be available");
        return m;
    }();
    return mac;
}

// One context per thread and digest: the digest is set once, each call only sets the key.
class ThreadMac {
public:
    explicit ThreadMac(const char* digest) : ctx_(EVP_MAC_CTX_new(hmac_algorithm())) {
        VM_ASSERT(ctx_ != nullptr, "HMAC context must be allocated");
        // A size of 0 lets OpenSSL measure the digest name itself, so the name must end in a null
        // byte.
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
            OSSL_PARAM_construct_end(),
        };
        VM_ASSERT(EVP_MAC_CTX_set_params(ctx_, params) == 1, "HMAC digest must be accepted");
    }
    ~ThreadMac() { EVP_MAC_CTX_free(ctx_); }
    ThreadMac(const ThreadMac&) = delete;
    ThreadMac& operator=(const ThreadMac&) = delete;

    void compute(base::ByteSpan key, base::ByteSpan message, std::uint8_t* out, std::size_t size) {
        // A null key makes OpenSSL keep the previous call's key, so an empty key must still
        // point somewhere.
        static const std::uint8_t kEmpty = 0;
        const std::uint8_t* key_data = key.empty() ? &kEmpty : key.data();
        std::size_t written = 0;
        // Starts a new MAC on the reused context. The null parameter list leaves the digest from
        // the constructor in place.
        bool ok = EVP_MAC_init(ctx_, key_data, key.size(), nullptr) == 1;
        ok = ok && EVP_MAC_update(ctx_, message.data(), message.size()) == 1;
        ok = ok && EVP_MAC_final(ctx_, out, &written, size) == 1;
        // The size check ties the caller's buffer to the digest: 32 bytes for SHA256, 64 for
        // SHA512.
        VM_ASSERT(ok && written == size, "HMAC must not fail");
    }

private:
    EVP_MAC_CTX* ctx_;
};

}  // namespace

Hash32 hmac_sha256(base::ByteSpan key, base::ByteSpan message) {
    // Separate from the SHA512 object below, since each ThreadMac keeps the digest it was built
    // with.
    thread_local ThreadMac mac("SHA256");
    Hash32 out;
    mac.compute(key, message, out.data(), out.size());
    return out;
}

Hash64 hmac_sha512(base::ByteSpan key, base::ByteSpan message) {
    thread_local ThreadMac mac("SHA512");
    Hash64 out;
    mac.compute(key, message, out.data(), out.size());
    return out;
}

}  // namespace crypto
