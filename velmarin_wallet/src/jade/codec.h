// The framing of the Jade's RPC: each request one CBOR map {"id", "method", "params"} with
// definite lengths and shortest heads, and replies as CBOR values back to back.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/cbor/scanner.h"
#include "platform/codec/src/cbor/value.h"
#include "velmarin_wallet/src/jade/error.h"

namespace velmarin_wallet::jade::codec {

// The bytes of one request: "params" only when given. Protocol("request serialization failed:
// {}") when the params cannot be encoded.
std::expected<base::Bytes, Error> encode_request(std::string_view id, std::string_view method,
                                                 const std::optional<::codec::cbor::Value>& params);

// Cuts the received byte stream into CBOR values. A value cut short stays at the front of the
// buffer until the rest arrives; each received byte is looked at a bounded number of times, so
// large replies cost no more per byte than small ones.
class Decoder {
public:
    // Appends received bytes.
    void push(base::ByteSpan bytes);
    // The next complete value, nothing while the front value is incomplete (or the buffer
    // empty), or Protocol("invalid CBOR message: {}") for bytes that can start no value, for
    // nesting deeper than 256 levels, and for an incomplete value past 16 MiB.
    std::expected<std::optional<::codec::cbor::Value>, Error> next_message();
    // Drops everything buffered.
    void clear();
    // Bytes held, consumed ones included until the next call.
    std::size_t buffered() const { return buffer_.size(); }
    // Bytes that the value decoder has read so far, for measurements.
    std::size_t decoded_bytes() const { return decoded_bytes_; }

private:
    base::Bytes buffer_;
    std::size_t consumed_ = 0;  // at the front, by values already returned
    ::codec::cbor::Scanner scanner_;
    std::size_t decoded_bytes_ = 0;
};

}  // namespace velmarin_wallet::jade::codec
