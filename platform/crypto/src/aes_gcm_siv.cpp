#include "platform/crypto/src/aes_gcm_siv.h"

#include <gcrypt.h>

#include <memory>
#include <mutex>

#include "platform/base/src/assert.h"

namespace crypto {

namespace {

// libgcrypt must be initialised once, before its first use.
void initialise_gcrypt() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Safe to call again when another library of the process did it first.
        VM_ASSERT(gcry_check_version(GCRYPT_VERSION) != nullptr,
                  "libgcrypt must be at least the version built against");
        if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return;
        // Keys live in our own wiped memory; libgcrypt's secure heap is not used.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

struct HandleClose {
    void operator()(gcry_cipher_hd_t handle) const { gcry_cipher_close(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<gcry_cipher_hd_t>, HandleClose>;

Handle open_handle(const Aes256Key& key, const GcmSivNonce& nonce, base::ByteSpan associated_data) {
    initialise_gcrypt();
    gcry_cipher_hd_t raw = nullptr;
    VM_ASSERT(gcry_cipher_open(&raw, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM_SIV, 0) == 0,
              "AES-256-GCM-SIV must be available");
    Handle handle(raw);
    bool ok = gcry_cipher_setkey(raw, key.data(), key.size()) == 0;
    ok = ok && gcry_cipher_setiv(raw, nonce.data(), nonce.size()) == 0;
    if (!associated_data.empty()) {
        ok = ok &&
             gcry_cipher_authenticate(raw, associated_data.data(), associated_data.size()) == 0;
    }
    VM_ASSERT(ok, "Both the key and the nonce have the right length");
    return handle;
}

}  // namespace

Aes256GcmSiv::Aes256GcmSiv(const Aes256Key& key) : key_(key) {}

base::Bytes Aes256GcmSiv::encrypt(const GcmSivNonce& nonce, base::ByteSpan plaintext,
                                  base::ByteSpan associated_data) const {
    Handle handle = open_handle(key_.expose(), nonce, associated_data);
    base::Bytes out(plaintext.size() + kTagSize);
    // The whole message goes in one final call: GCM-SIV needs all of it before the first block.
    bool ok = gcry_cipher_final(handle.get()) == 0;
    ok = ok && gcry_cipher_encrypt(handle.get(), out.data(), plaintext.size(), plaintext.data(),
                                   plaintext.size()) == 0;
    ok = ok && gcry_cipher_gettag(handle.get(), out.data() + plaintext.size(), kTagSize) == 0;
    VM_ASSERT(ok, "GCM-SIV encryption must not fail");
    return out;
}

std::expected<base::Bytes, Error> Aes256GcmSiv::decrypt(const GcmSivNonce& nonce,
                                                        base::ByteSpan sealed,
                                                        base::ByteSpan associated_data) const {
    if (sealed.size() < kTagSize) return std::unexpected(Error{Error::Kind::Aead});
    const std::size_t length = sealed.size() - kTagSize;
    Handle handle = open_handle(key_.expose(), nonce, associated_data);
    base::Bytes out(length);
    bool ok = gcry_cipher_set_decryption_tag(handle.get(), sealed.data() + length, kTagSize) == 0;
    ok = ok && gcry_cipher_final(handle.get()) == 0;
    ok = ok && gcry_cipher_decrypt(handle.get(), out.data(), length, sealed.data(), length) == 0;
    if (!ok) {
        // What came out did not authenticate and must not linger.
        base::secure_wipe(out.data(), out.size());
        return std::unexpected(Error{Error::Kind::Aead});
    }
    return out;
}

}  // namespace crypto
