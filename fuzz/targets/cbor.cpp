// CBOR values read whole, as the hardware signer's replies are once framed.
#include "fuzz/harness/target.h"
#include "fuzz/harness/vectors.h"
#include "platform/codec/src/cbor/decode.h"
#include "platform/codec/src/cbor/diagnostic.h"
#include "platform/codec/src/cbor/encode.h"

namespace {

void run(fuzz::Input input) {
    const auto value = codec::cbor::decode(input);
    if (!value) return;
    // Definite lengths and shortest heads: one pass reaches the form that reads back to itself
    // (compared as bytes: a NaN is not equal to itself).
    const base::Bytes encoded = codec::cbor::encode(*value);
    const auto again = codec::cbor::decode(encoded);
    FUZZ_CHECK(again.has_value(), "an encoded value does not decode");
    FUZZ_CHECK(codec::cbor::encode(*again) == encoded, "encoding is not stable");
    FUZZ_CHECK(codec::cbor::diagnostic(*again) == codec::cbor::diagnostic(*value),
               "the value read back shows differently");
}

void seeds(fuzz::Seeds& out) {
    int n = 0;
    for (const auto& bytes : fuzz::vector_hex("cbor/appendix_a.json")) {
        out.add("appendix-a-" + std::to_string(n++), bytes);
    }
}

}  // namespace

VELMARIN_FUZZ_TARGET(cbor, run, seeds);
