#include "platform/descriptor/src/wif.h"

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/codec/src/base58.h"

namespace descriptor {
namespace {

constexpr std::uint8_t kMainVersion = 0x80;
constexpr std::uint8_t kTestVersion = 0xef;

// Wipes a decoded payload, which holds the key, whatever path the caller leaves by.
struct WipedBytes {
    base::Bytes bytes;
    ~WipedBytes() { base::secure_wipe(bytes.data(), bytes.capacity()); }
};

}  // namespace

std::optional<WifKey> parse_wif(std::string_view text) {
    auto decoded = codec::base58check_decode(text);
    if (!decoded) return std::nullopt;
    const WipedBytes payload{std::move(*decoded)};
    const auto& bytes = payload.bytes;
    const bool compressed = bytes.size() == 34;
    if (bytes.size() != 33 && !(compressed && bytes[33] == 0x01)) return std::nullopt;
    if (bytes[0] != kMainVersion && bytes[0] != kTestVersion) return std::nullopt;
    auto key = secp::SecretKey::parse(base::ByteSpan(bytes).subspan(1, 32));
    if (!key) return std::nullopt;
    return WifKey{
        std::move(*key), compressed,
        bytes[0] == kMainVersion ? bitcoin::NetworkKind::Main : bitcoin::NetworkKind::Test};
}

base::Secret<std::string> to_wif(const secp::SecretKey& key, bool compressed,
                                 bitcoin::NetworkKind network) {
    WipedBytes payload;
    // All of it in one buffer from the start: a buffer the vector outgrew would be freed with the
    // key in it, unwiped.
    payload.bytes.reserve(34);
    payload.bytes.push_back(network == bitcoin::NetworkKind::Main ? kMainVersion : kTestVersion);
    base::append(payload.bytes, key.expose().span());
    if (compressed) payload.bytes.push_back(0x01);
    return base::Secret<std::string>(codec::base58check_encode(payload.bytes));
}

}  // namespace descriptor
