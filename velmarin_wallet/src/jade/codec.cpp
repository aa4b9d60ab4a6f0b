/*
 * Builds outgoing requests and cuts the incoming byte stream into replies. The caller pushes bytes
 * as they arrive and calls next_message until it yields nothing. The scanner finds where the front
 * value ends, and only then is that value decoded, so a partial reply is not decoded over and
 * over.
 */
#include "velmarin_wallet/src/jade/codec.h"

#include "platform/codec/src/cbor/decode.h"
#include "platform/codec/src/cbor/encode.h"

namespace velmarin_wallet::jade::codec {

namespace cbor = ::codec::cbor;

std::expected<base::Bytes, Error> encode_request(std::string_view id, std::string_view method,
                                                 const std::optional<cbor::Value>& params) {
    // Writing a CBOR value cannot fail: every value the params builders make has an encoding.
    base::Bytes out;
    // Major type 5 is a map, and its count must equal the pairs written below: 3 with params gives
    // the head byte 0xa3, 2 without gives 0xa2.
    cbor::put_head(out, 5, params ? 3 : 2);
    const auto text = [&out](std::string_view s) {
        // Major type 3 is text, so "id" becomes 0x62 0x69 0x64.
        cbor::put_head(out, 3, s.size());
        out.insert(out.end(), s.begin(), s.end());
    };
    text("id");
    text(id);
    text("method");
    text(method);
    if (params) {
        text("params");
        cbor::encode_to(out, *params);
    }
    return out;
}

void Decoder::push(base::ByteSpan bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void Decoder::clear() {
    buffer_.clear();
    consumed_ = 0;
    // The scanner's progress refers to the bytes just dropped, so it must start over with them.
    scanner_.reset();
}

std::expected<std::optional<cbor::Value>, Error> Decoder::next_message() {
    // Removes the previous value first, because scanning begins at the front: with 10 bytes held
    // and 4 consumed, the remaining 6 move up.
    if (consumed_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
        consumed_ = 0;
    }
    if (buffer_.empty()) return std::nullopt;
    const auto invalid = [](const std::string& message) {
        return std::unexpected(Error::protocol("invalid CBOR message: " + message));
    };
    auto scanned = scanner_.scan(buffer_);
    if (std::holds_alternative<cbor::NeedMore>(scanned)) return std::nullopt;
    // An invalid value is not marked as consumed, so its bytes stay buffered until clear().
    if (auto* bad = std::get_if<cbor::Invalid>(&scanned)) return invalid(bad->message);
    const std::size_t end = std::get<cbor::Scanner::Complete>(scanned).end;
    decoded_bytes_ += end;
    auto decoded = cbor::decode_front(base::ByteSpan(buffer_).first(end));
    if (auto* bad = std::get_if<cbor::Invalid>(&decoded)) return invalid(bad->message);
    auto* value = std::get_if<cbor::Decoded>(&decoded);
    // Scanner and decoder must agree on the length, otherwise the next value would be cut at the
    // wrong place.
    if (value == nullptr || value->consumed != end) return invalid("inconsistent value length");
    consumed_ = end;
    return std::optional<cbor::Value>(std::move(value->value));
}

}  // namespace velmarin_wallet::jade::codec
