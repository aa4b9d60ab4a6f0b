/*
 * Encrypts and decrypts whole buffers with AES-256-CBC through OpenSSL's EVP interface. Both
 * directions take a fresh context from make_context, run one update and one final call, and then
 * cut the output buffer to the bytes really written. A failed encryption aborts, while ciphertext
 * that cannot be decrypted comes back as a BlockMode error.
 */
#include "platform/crypto/src/aes_cbc.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "platform/base/src/assert.h"

namespace crypto {

namespace {

constexpr std::size_t kBlock = 16;

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// The function-local static makes the fetch run once even when threads race here. The cipher is
// never freed, so the pointer stays valid for the whole process.
const EVP_CIPHER* aes256_cbc() {
    static const EVP_CIPHER* cipher = [] {
        EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
        VM_ASSERT(c != nullptr, "AES-256-CBC must be available");
        return c;
    }();
    return cipher;
}

CipherContext make_context(const Aes256Key& key, const AesIv& iv, bool encrypt) {
    CipherContext ctx(EVP_CIPHER_CTX_new());
    VM_ASSERT(ctx != nullptr, "cipher context must be allocated");
    // Padding is not set here: OpenSSL turns PKCS#7 on by default, and both directions rely on
    // that.
    const int ok = EVP_CipherInit_ex2(ctx.get(), aes256_cbc(), key.data(), iv.data(),
                                      encrypt ? 1 : 0, nullptr);
    VM_ASSERT(ok == 1, "Both the key and the IV have the right length");
    return ctx;
}

}  // namespace

base::Bytes aes256_cbc_encrypt(const Aes256Key& key, const AesIv& iv, base::ByteSpan plaintext) {
    // The length goes to OpenSSL as an int and the output may be up to one block longer, so the
    // limit also keeps written + tail within an int.
    VM_ASSERT(plaintext.size() <= INT_MAX - kBlock, "plaintext must fit");
    CipherContext ctx = make_context(key, iv, true);
    // Room for the longest padding. For 20 bytes the buffer is 36, the update writes 16, the final
    // call writes 16, and the result is cut to 32.
    base::Bytes out(plaintext.size() + kBlock);
    int written = 0;
    int tail = 0;
    bool ok = EVP_EncryptUpdate(ctx.get(), out.data(), &written, plaintext.data(),
                                static_cast<int>(plaintext.size())) == 1;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &tail) == 1;
    VM_ASSERT(ok, "CBC encryption must not fail");
    out.resize(static_cast<std::size_t>(written + tail));
    return out;
}

std::expected<base::Secret<base::Bytes>, Error> aes256_cbc_decrypt(const Aes256Key& key,
                                                                   const AesIv& iv,
                                                                   base::ByteSpan ciphertext) {
    // The empty case needs its own test, since 0 is a multiple of 16.
    if (ciphertext.empty() || ciphertext.size() % kBlock != 0 || ciphertext.size() > INT_MAX) {
        return std::unexpected(Error{Error::Kind::BlockMode});
    }
    CipherContext ctx = make_context(key, iv, false);
    // Built inside the secret, so that a failed unpadding also wipes what was decrypted.
    base::Secret<base::Bytes> out{base::Bytes(ciphertext.size())};
    base::Bytes& plain = out.expose_mut();
    int written = 0;
    int tail = 0;
    if (EVP_DecryptUpdate(ctx.get(), plain.data(), &written, ciphertext.data(),
                          static_cast<int>(ciphertext.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &tail) != 1) {
        return std::unexpected(Error{Error::Kind::BlockMode});
    }
    // The final call has dropped the padding. A 20-byte message arrives as 32 bytes: the update
    // gives 16 and holds the last block back, and the final call gives 4.
    plain.resize(static_cast<std::size_t>(written + tail));
    return out;
}

}  // namespace crypto
