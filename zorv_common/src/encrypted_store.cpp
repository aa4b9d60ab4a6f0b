/*
 * Stands between a caller and an inner store, turning each key into the name used there and
 * sealing or opening the value on the way through. Reads, writes and removals all get the name
 * from effective_key first, so they agree on where an entry lies. Errors from either layer are
 * wrapped to show whether the store or the encryption failed.
 */
#include "zorv_common/src/encrypted_store.h"

#include <fmt/format.h>

#include "platform/base/src/expected.h"
#include "platform/base/src/hex.h"

namespace zorv_common::store {

namespace {

EncryptedStoreError store_failure(ArcDynStoreError error) {
    return EncryptedStoreError{EncryptedStoreError::Store{std::move(error)}};
}

EncryptedStoreError encrypt_failure(encrypt::EncryptError error) {
    return EncryptedStoreError{EncryptedStoreError::Encrypt{std::move(error)}};
}

}  // namespace

std::string EncryptedStoreError::what() const {
    if (const auto* store = std::get_if<Store>(&kind)) {
        return fmt::format("store error: {}", store->error.what());
    }
    return fmt::format("encryption error: {}", std::get<Encrypt>(kind).error.what());
}

// Either alternative holds an error, so the result is never empty here.
std::optional<StoreError> EncryptedStoreError::cause() const {
    if (const auto* store = std::get_if<Store>(&kind)) return StoreError(store->error);
    return StoreError(std::get<Encrypt>(kind).error);
}

EncryptedStore::EncryptedStore(SharedStore inner, const crypto::Aes256Key& key_bytes,
                               bool encrypt_keys)
    : inner_(std::move(inner)),
      cipher_(encrypt::cipher_from_key_bytes(key_bytes)),
      encrypt_keys_(encrypt_keys) {}

// A 4-byte key seals to 12 + 4 + 16 = 32 bytes and so becomes 64 hex characters. Hex keeps the
// name acceptable to a store that refuses some characters, but it uses up length: under a 255-byte
// name limit, the longest key is 99 bytes (254 characters). The encrypt_keys setting must stay the
// same for existing data, or lookups use other names.
std::expected<base::Bytes, encrypt::EncryptError> EncryptedStore::effective_key(
    std::string_view key) const {
    const base::ByteSpan bytes = key_bytes(key);
    if (!encrypt_keys_) return base::Bytes(bytes.begin(), bytes.end());
    const base::Bytes sealed = VM_TRY(encrypt::encrypt_with_deterministic_nonce(cipher_, bytes));
    return base::to_bytes(base::to_hex(sealed));
}

std::expected<std::optional<base::Bytes>, StoreError> EncryptedStore::get(std::string_view key) {
    const base::Bytes name = VM_TRY_MAP(effective_key(key), encrypt_failure);
    const std::optional<base::Bytes> sealed = VM_TRY_MAP(inner_.get(name), store_failure);
    // An absent name is a normal empty result, not an error. With encrypt_keys on, opening the
    // store with a different key usually ends here, because the names differ too; with it off,
    // decryption fails instead.
    if (!sealed) return std::optional<base::Bytes>();
    base::Bytes value =
        VM_TRY_MAP(encrypt::decrypt_with_nonce_prefix(cipher_, *sealed), encrypt_failure);
    return std::optional<base::Bytes>(std::move(value));
}

std::expected<void, StoreError> EncryptedStore::put(std::string_view key, base::ByteSpan value) {
    const base::Bytes name = VM_TRY_MAP(effective_key(key), encrypt_failure);
    // The value is sealed before the inner store is touched, so an encryption failure leaves the
    // old entry in place. Putting the same value again writes different bytes under the same name.
    const base::Bytes sealed =
        VM_TRY_MAP(encrypt::encrypt_with_random_nonce(cipher_, value), encrypt_failure);
    if (auto put = inner_.put(name, sealed); !put) {
        return std::unexpected(store_failure(std::move(put).error()));
    }
    return {};
}

// Needs only the name and never decrypts, so an entry whose value no longer authenticates can
// still be removed.
std::expected<void, StoreError> EncryptedStore::remove(std::string_view key) {
    const base::Bytes name = VM_TRY_MAP(effective_key(key), encrypt_failure);
    if (auto removed = inner_.remove(name); !removed) {
        return std::unexpected(store_failure(std::move(removed).error()));
    }
    return {};
}

std::string EncryptedStore::debug() const {
    return fmt::format("EncryptedStore {{ inner: {}, encrypt_keys: {} }}", inner_.inner()->debug(),
                       encrypt_keys_);
}

}  // namespace zorv_common::store
