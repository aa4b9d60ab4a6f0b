// The scanner finds the end of the first value where the reader does, fed one piece at a time,
// and refuses what the reader refuses.
#include <gtest/gtest.h>

#include <random>

#include "platform/base/src/hex.h"
#include "platform/codec/src/cbor/encode.h"
#include "platform/codec/src/cbor/scanner.h"
#include "platform/codec/tests/fuzz_input.h"

namespace {

namespace cbor = codec::cbor;
using base::Bytes;

// Folds the three outcomes into one string, so that a table row can pin the verdict together with
// its end offset or its message.
std::string kind(const cbor::Scanner::Result& r) {
    if (std::holds_alternative<cbor::NeedMore>(r)) return "more";
    if (const auto* bad = std::get_if<cbor::Invalid>(&r)) return "invalid: " + bad->message;
    return "complete " + std::to_string(std::get<cbor::Scanner::Complete>(r).end);
}

// Feeds `bytes` in pieces of `step` and returns what the scanner said last.
cbor::Scanner::Result scan_in_pieces(const Bytes& bytes, std::size_t step,
                                     const cbor::Limits& limits = {}) {
    cbor::Scanner scanner;
    cbor::Scanner::Result last = cbor::NeedMore{};
    // Each call passes the whole prefix from the first byte, not just the new piece, to the same
    // scanner. With 5 bytes and a step of 3 the prefixes are 3 and then 5 long, the last one
    // clamped to the input. An empty input is scanned once. `step` must be above 0, or the prefix
    // would not grow.
    for (std::size_t n = std::min(step, bytes.size());; n = std::min(n + step, bytes.size())) {
        last = scanner.scan(base::ByteSpan(bytes).first(n), limits);
        // Stops at the first verdict other than NeedMore, even with bytes left over: 4401020304ff
        // is complete at 5 and the ff stays outside the value.
        if (!std::holds_alternative<cbor::NeedMore>(last) || n == bytes.size()) return last;
    }
}

TEST(CborScanner, FindsTheEndOfEachKindOfValue) {
    struct Case {
        std::string hex;
        std::string expected;
    } cases[] = {
        {"00", "complete 1"},
        {"1bffffffffffffffff01", "complete 9"},
        {"3bffffffffffffffff", "complete 9"},
        {"4401020304ff", "complete 5"},
        {"a26269646131666d6574686f646470696e67", "complete 18"},
        {"c24101", "complete 3"},
        {"9f01820203ff00", "complete 6"},
        {"7f61616162ff", "complete 6"},
        {"bf6161f5ff", "complete 5"},
        {"80", "complete 1"},
        {"a0", "complete 1"},
        {"f97e00", "complete 3"},
        {"f820", "complete 2"},
        {"5a0001", "more"},
        {"9f0102", "more"},
        {"ff", "invalid: unexpected break"},
        {"1c", "invalid: reserved additional information 28 in the byte 0x1c"},
        {"1f", "invalid: indefinite length in major type 0"},
        {"7f4161ff", "invalid: invalid chunk in an indefinite-length string"},
        {"f801", "invalid: invalid simple value 1"},
        {"5b0000000001000001", "invalid: length 16777217 exceeds the limit of 16777216"},
    };
    for (const auto& c : cases) {
        const Bytes bytes = base::from_hex(c.hex).value();
        // Byte by byte, in threes and in one call: the verdict must not depend on where the input
        // is cut.
        for (const std::size_t step : {std::size_t{1}, std::size_t{3}, bytes.size()}) {
            EXPECT_EQ(kind(scan_in_pieces(bytes, step)), c.expected) << c.hex << " in " << step;
        }
    }
    // 0x81 opens an array of one element. 257 of them around a 0 are one level too deep; with one
    // taken away, 256 arrays and the 0 make a complete value of 257 bytes.
    Bytes deep(257, 0x81);
    deep.push_back(0x00);
    EXPECT_EQ(kind(scan_in_pieces(deep, 7)), "invalid: depth limit exceeded");
    deep.erase(deep.begin());
    EXPECT_EQ(kind(scan_in_pieces(deep, 7)), "complete 257");
}

TEST(CborScanner, RefusesAnIncompleteValueThatOutgrowsTheLengthCap) {
    const cbor::Limits limits{.max_depth = 256, .max_length = 1000};
    // An indefinite-length array that is never closed, where each 00 is one more element. It
    // declares no length to check, so the bytes seen so far are what counts: 1000 still wait, the
    // 1001st is refused.
    Bytes endless{0x9f};
    endless.resize(1000, 0x00);
    EXPECT_EQ(kind(scan_in_pieces(endless, 100, limits)), "more");
    endless.push_back(0x00);
    EXPECT_EQ(kind(scan_in_pieces(endless, 100, limits)),
              "invalid: an incomplete value exceeds the limit of 1000 bytes");
}

TEST(CborScanner, AgreesWithTheReaderOnRandomAndMutatedInput) {
    std::mt19937 rng(42);
    const Bytes seed = cbor::encode(cbor::Map{
        {cbor::text("id"), cbor::text("17")},
        {cbor::text("result"), cbor::Array{cbor::Tag(2, cbor::bytes({1, 0})), cbor::Float{1.5},
                                           cbor::Negative{70000}, cbor::Map{}}},
        {cbor::text("seqnum"), cbor::Unsigned{300}}});
    Bytes with_indefinite = seed;
    // Inserted at the front, so the first value is the indefinite-length text made of the chunks
    // "a" and "bc", 7 bytes long. An indefinite-length array and the seed's map follow it.
    const Bytes tail = base::from_hex("7f6161626263ff9f01f5ff").value();
    with_indefinite.insert(with_indefinite.begin(), tail.begin(), tail.end());
    for (int round = 0; round < 20000; ++round) {
        const Bytes input =
            codec_fuzz::next_input(round, round % 4 < 2 ? seed : with_indefinite, rng);
        const auto scanned = scan_in_pieces(input, 1 + rng() % 5);
        const auto read = cbor::decode_front(input);
        if (const auto* done = std::get_if<cbor::Scanner::Complete>(&scanned)) {
            // Text that is no UTF-8 is the reader's to refuse.
            const auto* value = std::get_if<cbor::Decoded>(&read);
            // Where both find a whole value they must agree on its end. A reader that still waits
            // for bytes fails the other branch.
            if (value != nullptr) {
                EXPECT_EQ(value->consumed, done->end) << base::to_hex(input);
            } else {
                EXPECT_TRUE(std::holds_alternative<cbor::Invalid>(read)) << base::to_hex(input);
            }
        } else if (std::holds_alternative<cbor::Invalid>(scanned)) {
            // The scanner may refuse a head before its argument bytes are there; the reader
            // refuses it once they are.
            Bytes padded = input;
            padded.resize(input.size() + 64, 0x00);
            EXPECT_TRUE(std::holds_alternative<cbor::Invalid>(cbor::decode_front(padded)))
                << base::to_hex(input);
        } else {
            // Only a decoded value contradicts a scanner that still waits; the reader may answer
            // NeedMore or Invalid here.
            EXPECT_FALSE(std::holds_alternative<cbor::Decoded>(read)) << base::to_hex(input);
        }
    }
}

}  // namespace
