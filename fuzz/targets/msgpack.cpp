// MessagePack values, as the co-signing service's records arrive.
#include "fuzz/harness/target.h"
#include "fuzz/harness/vectors.h"
#include "platform/base/src/hex.h"
#include "platform/codec/src/msgpack/decode.h"
#include "platform/codec/src/msgpack/encode.h"

namespace {

void run(fuzz::Input input) {
    const auto decoded = codec::msgpack::decode_prefix(input);
    if (!decoded) return;
    FUZZ_CHECK(decoded->consumed >= 1 && decoded->consumed <= input.size(),
               "a value took bytes it was not given");
    // Encoding picks the shortest form, so one pass reaches the form that reads back to itself
    // (compared as bytes: a NaN is not equal to itself).
    const base::Bytes encoded = codec::msgpack::encode(decoded->value);
    const auto again = codec::msgpack::decode_prefix(encoded);
    FUZZ_CHECK(again.has_value(), "an encoded value does not decode");
    FUZZ_CHECK(again->consumed == encoded.size(), "an encoded value decodes to fewer bytes");
    FUZZ_CHECK(codec::msgpack::encode(again->value) == encoded, "encoding is not stable");
    // The value is cut off where it ends: what follows makes no difference.
    const auto alone = codec::msgpack::decode_prefix(input.first(decoded->consumed));
    FUZZ_CHECK(alone && codec::msgpack::encode(alone->value) == encoded,
               "the bytes after a value changed it");
}

void seeds(fuzz::Seeds& out) {
    // The suite writes its encodings as hex with a dash between the bytes.
    int n = 0;
    for (std::string text : fuzz::vector_strings("msgpack/msgpack-test-suite.json")) {
        std::erase(text, '-');
        if (auto bytes = base::from_hex(text); bytes && !bytes->empty()) {
            out.add("suite-" + std::to_string(n++), *bytes);
        }
    }
}

}  // namespace

VELMARIN_FUZZ_TARGET(msgpack, run, seeds);
