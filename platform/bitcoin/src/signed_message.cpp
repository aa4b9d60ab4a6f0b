/*
 * Prefixes a message with a fixed text and its length before hashing, which keeps message
 * signatures apart from transaction signatures.
 */
#include "platform/bitcoin/src/signed_message.h"

#include "platform/codec/src/compact_size.h"

namespace bitcoin {

crypto::Hash32 signed_message_hash(std::string_view message) {
    // The literal is split because B is a hex digit and would otherwise be read as part of the
    // \x18 escape. 0x18 is 24, the length of the text after it.
    static constexpr std::string_view kPrefix =
        "\x18"
        "Bitcoin Signed Message:\n";
    base::Bytes length;
    codec::write_compact_size(length, message.size());
    const auto bytes = [](std::string_view text) {
        return base::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    return crypto::sha256d({bytes(kPrefix), length, bytes(message)});
}

}  // namespace bitcoin
