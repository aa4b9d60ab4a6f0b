/*
 * Moves a secret key between 64 hexadecimal digits and 32 bytes held in a secret wrapper. JSON
 * input goes through from_hex, which also has secp check the value, and JSON output writes the
 * digits in full. Debug output shows a short tagged hash instead, so logs can tell keys apart
 * without printing them.
 */
#include "velmarin_api/src/mkt/secret_key.h"

#include <array>

#include "platform/base/src/assert.h"
#include "platform/base/src/hex.h"
#include "platform/crypto/src/tagged_hash.h"

namespace velmarin_api::mkt {
namespace {

// A tag of its own, so the fingerprint is no hash that any protocol derives from the key.
constexpr std::string_view kFingerprintTag = "velmarin/log-fingerprint/secret-key";

constexpr char kDigits[] = "0123456789abcdef";

}  // namespace

std::expected<SecretKey, secp::Error> SecretKey::from_hex(std::string_view text) {
    const secp::Error invalid{secp::Error::Kind::InvalidSecretKey};
    // This check comes first because the loop reads up to text[63] without testing bounds.
    if (text.size() != 64) return std::unexpected(invalid);
    SecretKey key;
    auto& bytes = key.bytes_.expose_mut();
    for (std::size_t k = 0; k < 32; ++k) {
        auto high = base::hex_digit(text[2 * k]);
        auto low = base::hex_digit(text[2 * k + 1]);
        if (!high || !low) return std::unexpected(invalid);
        // The shift binds tighter than the or: "a7" gives 10 << 4 | 7 = 167.
        bytes[k] = static_cast<std::uint8_t>(*high << 4 | *low);
    }
    // Only the verdict is used here; the parsed key is dropped and the raw bytes are kept, to be
    // converted again by key().
    if (!secp::SecretKey::parse(bytes.span())) return std::unexpected(invalid);
    return key;
}

secp::SecretKey SecretKey::key() const {
    auto key = secp::SecretKey::from_secret(bytes_.clone());
    VM_ASSERT(key.has_value(), "must hold a key");
    return std::move(*key);
}

SecretKey SecretKey::clone() const {
    SecretKey copy;
    copy.bytes_ = bytes_.clone();
    return copy;
}

std::string SecretKey::fingerprint() const {
    static const crypto::TaggedHash kHash(kFingerprintTag);
    auto hash = kHash.hash(bytes_.expose().span());
    // Eight bytes of the hash make 16 digits.
    return base::to_hex(hash.span().first(8));
}

bool read_json(codec::json::Reader& r, SecretKey& key) {
    std::string_view text;
    if (!r.read_string_view(text, "a hex string")) return false;
    auto parsed = SecretKey::from_hex(text);
    if (!parsed) return r.fail_value(parsed.error().what());
    key = std::move(*parsed);
    return true;
}

void write_json(codec::json::Writer& w, const SecretKey& key) {
    // Built on the stack and wiped, so no heap copy of the digits outlives the message.
    base::Secret<std::array<char, 64>> digits;
    const auto& bytes = key.bytes().expose();
    for (std::size_t k = 0; k < 32; ++k) {
        // High half first, matching from_hex: 0xa7 becomes 'a' and then '7'.
        digits.expose_mut()[2 * k] = kDigits[bytes[k] >> 4];
        digits.expose_mut()[2 * k + 1] = kDigits[bytes[k] & 0xf];
    }
    // The length is passed explicitly because the array has no terminating null.
    w.string(std::string_view(digits.expose().data(), digits.expose().size()));
}

void write_debug(codec::json::DebugWriter& d, const SecretKey& key) {
    d.text("SecretKey(hash: ");
    d.text(key.fingerprint());
    d.text(")");
}

}  // namespace velmarin_api::mkt
