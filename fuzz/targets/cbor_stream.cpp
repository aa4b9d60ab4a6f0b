// The CBOR stream decoder, as the hardware signer's serial line feeds it: values cut off the
// front of a buffer that grows by whatever each read brought.
#include <algorithm>
#include <variant>

#include "fuzz/harness/target.h"
#include "fuzz/harness/vectors.h"
#include "platform/codec/src/cbor/decode.h"
#include "platform/codec/src/cbor/encode.h"

namespace {

using codec::cbor::Decoded;
using codec::cbor::FrontResult;
using codec::cbor::Invalid;
using codec::cbor::NeedMore;

// The values of `bytes` decoded one after the other, then how the stream ends.
struct Outcome {
    std::vector<base::Bytes> values;  // each re-encoded
    bool invalid = false;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome whole(base::ByteSpan bytes) {
    Outcome out;
    while (!bytes.empty()) {
        const FrontResult result = codec::cbor::decode_front(bytes);
        if (const auto* decoded = std::get_if<Decoded>(&result)) {
            FUZZ_CHECK(decoded->consumed >= 1 && decoded->consumed <= bytes.size(),
                       "a value took bytes it was not given");
            out.values.push_back(codec::cbor::encode(decoded->value));
            bytes = bytes.subspan(decoded->consumed);
        } else {
            out.invalid = std::holds_alternative<Invalid>(result);
            break;
        }
    }
    return out;
}

// The same bytes arriving `chunk` at a time, each value taken as soon as it is complete.
Outcome streamed(base::ByteSpan bytes, std::size_t chunk) {
    Outcome out;
    base::Bytes buffer;
    std::size_t fed = 0;
    while (true) {
        const FrontResult result = codec::cbor::decode_front(buffer);
        if (const auto* decoded = std::get_if<Decoded>(&result)) {
            out.values.push_back(codec::cbor::encode(decoded->value));
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(decoded->consumed));
            continue;
        }
        if (std::holds_alternative<Invalid>(result)) {
            out.invalid = true;
            break;
        }
        if (fed == bytes.size()) break;
        const std::size_t n = std::min(chunk, bytes.size() - fed);
        buffer.insert(buffer.end(), bytes.begin() + static_cast<long>(fed),
                      bytes.begin() + static_cast<long>(fed + n));
        fed += n;
    }
    return out;
}

void run(fuzz::Input input) {
    if (input.empty()) return;
    // The first byte chooses how the rest arrives: a byte at a time up to 32 at a time.
    const std::size_t chunk = 1 + input[0] % 32;
    const base::ByteSpan stream = input.subspan(1);
    const Outcome at_once = whole(stream);
    // A value that ends inside the buffer is never invalid for lack of bytes, and never needs
    // more once it is there: however the bytes come, the same values come out, and an invalid
    // value is found as such.
    FUZZ_CHECK(streamed(stream, chunk) == at_once, "the stream's chunks changed what it decodes");
}

void seeds(fuzz::Seeds& out) {
    // Two values back to back, a byte at a time and in larger chunks.
    const auto vectors = fuzz::vector_hex("cbor/appendix_a.json");
    for (std::size_t i = 0; i + 1 < vectors.size(); i += 2) {
        base::Bytes seed{static_cast<std::uint8_t>(i % 32)};
        base::append(seed, vectors[i]);
        base::append(seed, vectors[i + 1]);
        out.add("pair-" + std::to_string(i / 2), seed);
    }
}

}  // namespace

VELMARIN_FUZZ_TARGET(cbor_stream, run, seeds);
