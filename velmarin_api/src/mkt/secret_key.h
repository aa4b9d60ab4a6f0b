// A secp256k1 secret key as the market API carries it: 64 hexadecimal digits, the bytes in order.
#pragma once

#include <expected>
#include <string_view>

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/codec/src/json/dispatch.h"
#include "platform/secp/src/error.h"
#include "platform/secp/src/keys.h"

namespace velmarin_api::mkt {

// Only a valid key (not zero, below the group order) is ever read. The bytes are wiped when
// dropped, and debug texts show a short hash of the key, never the key, so that log lines can
// still tell two keys apart. Default-constructed, it holds no key: it exists for the reader to
// fill.
class SecretKey {
public:
    SecretKey() = default;
    explicit SecretKey(const secp::SecretKey& key) : bytes_(key.expose()) {}

    // Exactly 64 digits of either case forming a valid key, else InvalidSecretKey.
    static std::expected<SecretKey, secp::Error> from_hex(std::string_view text);

    // The key for the curve operations; the value must hold a key.
    secp::SecretKey key() const;
    const base::Secret<base::ByteArray<32>>& bytes() const { return bytes_; }
    SecretKey clone() const;

    // 16 lower-case hexadecimal digits of a tagged hash of the key: enough to match the same key
    // in two log lines, useless for finding the key.
    std::string fingerprint() const;

    friend bool operator==(const SecretKey&, const SecretKey&) = default;

private:
    base::Secret<base::ByteArray<32>> bytes_;
};

// A JSON string; anything but a valid key fails with "malformed or out-of-range secret key".
bool read_json(codec::json::Reader& r, SecretKey& key);
// 64 lower-case digits.
void write_json(codec::json::Writer& w, const SecretKey& key);
// `SecretKey(hash: 16 digits)`.
void write_debug(codec::json::DebugWriter& d, const SecretKey& key);

}  // namespace velmarin_api::mkt
