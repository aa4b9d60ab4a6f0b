// A store that encrypts every value, and optionally every key name, before an inner store sees
// it.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/base/src/secret.h"
#include "platform/crypto/src/aes_gcm_siv.h"
#include "zorv_common/src/encrypt.h"
#include "zorv_common/src/store.h"

namespace zorv_common::store {

// Failures of an encrypted store: its inner store's, or the encryption's.
struct EncryptedStoreError {
    struct Store {
        ArcDynStoreError error;
    };
    struct Encrypt {
        encrypt::EncryptError error;
    };
    std::variant<Store, Encrypt> kind;

    // "store error: <inner text>" or "encryption error: <encryption text>".
    std::string what() const;
    // The held error.
    std::optional<StoreError> cause() const;
};

// Values are stored as nonce || ciphertext || tag under a fresh random nonce. With
// `encrypt_keys`, key names are encrypted too, with a nonce derived from the key so that the same
// key always gives the same name, and written as lower-case hex: a key of n bytes becomes a name
// of 2n + 56 characters. A value is only ever returned once it has authenticated.
class EncryptedStore final : public DynStore {
public:
    EncryptedStore(SharedStore inner, const crypto::Aes256Key& key_bytes, bool encrypt_keys);

    // The name under which `key` is kept in the inner store.
    std::expected<base::Bytes, encrypt::EncryptError> effective_key(std::string_view key) const;

    std::expected<std::optional<base::Bytes>, StoreError> get(std::string_view key) override;
    std::expected<void, StoreError> put(std::string_view key, base::ByteSpan value) override;
    std::expected<void, StoreError> remove(std::string_view key) override;
    bool is_persisted() const override { return inner_.is_persisted(); }
    // Shows the inner store and `encrypt_keys`, never the key.
    std::string debug() const override;

private:
    Store inner_;
    crypto::Aes256GcmSiv cipher_;  // holds the key, wiped when dropped
    bool encrypt_keys_;
};

}  // namespace zorv_common::store
