// Cutting CBOR values off the front of a byte stream as it arrives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "platform/base/src/hex.h"
#include "platform/codec/src/cbor/decode.h"
#include "platform/codec/src/cbor/diagnostic.h"
#include "platform/codec/src/cbor/encode.h"

namespace {

// The largest single allocation made while a probe is active on this thread.
thread_local bool probing = false;
thread_local std::size_t largest_allocation = 0;

}  // namespace

// Replaced for the whole test program so that a test can see how much the decoder asks for.
// Every form that frees with the delete below is replaced, the nothrow and array ones too (the
// library's stable_sort asks for its buffer with the nothrow form): a form left to the library,
// or to a sanitizer's runtime, which serves it from its own heap, would be freed here by free().
// GCC takes the free() below for a mismatch with the operator new it knows, not this one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
void* allocate(std::size_t size) noexcept {
    if (probing && size > largest_allocation) largest_allocation = size;
    return std::malloc(size == 0 ? 1 : size);
}
}  // namespace
void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

namespace cbor = codec::cbor;
using base::Bytes;

Bytes hex(std::string_view text) {
    return base::from_hex(text).value();
}

// The 14-byte reply {"id": "1", "result": 0} of a device.
const Bytes kReply = hex("a2626964613166726573756c7400");

struct Probe {
    Probe() {
        largest_allocation = 0;
        probing = true;
    }
    ~Probe() { probing = false; }
};

TEST(CborStream, FedOneByteAtATimeNeedsMoreUntilTheLastByte) {
    // A reply with nested containers, strings of several head widths and an indefinite array.
    cbor::Map big{{cbor::text("id"), cbor::text("42")},
                  {cbor::text("result"), cbor::bytes(Bytes(300, 0xab))},
                  {cbor::text("seqnum"), cbor::Unsigned{70000}}};
    Bytes stream = cbor::encode(big);
    stream.insert(stream.end(), {0x9f, 0x01, 0x62, 0x68, 0x69, 0xff});  // [_ 1, "hi"]
    const std::size_t first_end = stream.size() - 6;
    Bytes buffer;
    std::vector<std::size_t> cut_at;
    for (const auto byte : stream) {
        buffer.push_back(byte);
        auto result = cbor::decode_front(buffer);
        ASSERT_FALSE(std::holds_alternative<cbor::Invalid>(result)) << buffer.size();
        if (auto* done = std::get_if<cbor::Decoded>(&result)) {
            EXPECT_EQ(done->consumed, buffer.size());
            cut_at.push_back(done->consumed);
            if (cut_at.size() == 1) {
                EXPECT_EQ(done->value, cbor::Value(big));
            } else {
                EXPECT_EQ(cbor::diagnostic(done->value), "[1, \"hi\"]");
            }
            buffer.clear();
        }
    }
    EXPECT_EQ(cut_at, (std::vector<std::size_t>{first_end, 6}));
    EXPECT_TRUE(buffer.empty());
}

TEST(CborStream, TwoValuesInOneBufferComeOutInOrder) {
    Bytes buffer = kReply;
    buffer.insert(buffer.end(), kReply.begin(), kReply.end() - 1);
    buffer.back() = 0x74;  // the second reply with its last byte still to come
    auto first = cbor::decode_front(buffer);
    ASSERT_TRUE(std::holds_alternative<cbor::Decoded>(first));
    EXPECT_EQ(std::get<cbor::Decoded>(first).consumed, kReply.size());
    EXPECT_EQ(cbor::diagnostic(std::get<cbor::Decoded>(first).value),
              "{\"id\": \"1\", \"result\": 0}");

    const auto rest = base::ByteSpan(buffer).subspan(kReply.size());
    EXPECT_TRUE(std::holds_alternative<cbor::NeedMore>(cbor::decode_front(rest)));
    Bytes completed(rest.begin(), rest.end());
    completed.push_back(0x00);
    auto second = cbor::decode_front(completed);
    ASSERT_TRUE(std::holds_alternative<cbor::Decoded>(second));
    EXPECT_EQ(std::get<cbor::Decoded>(second).consumed, kReply.size());
}

TEST(CborStream, AnEmptyBufferNeedsMore) {
    EXPECT_TRUE(std::holds_alternative<cbor::NeedMore>(cbor::decode_front({})));
}

TEST(CborStream, HugeDeclaredLengthsAllocateNothingForThemselves) {
    const struct {
        const char* hex;
        bool invalid;  // beyond the limit: refused; within it: awaited
    } cases[] = {
        {"5bffffffffffffffff00", true},    // bytes, 2^64 - 1
        {"7bffffffffffffffff61", true},    // text, 2^64 - 1
        {"9bffffffffffffffff01", true},    // array, 2^64 - 1 elements
        {"bbffffffffffffffff0101", true},  // map, 2^64 - 1 pairs
        {"5a01000001", true},              // bytes, one past the limit
        {"5a00ffffff01", false},           // bytes, just under 16 MiB
        {"9a00ffffff01", false},           // array, just under 16 M elements
        {"ba00ffffff0101", false},         // map, just under 16 M pairs
        {"5f5a00ffffff", false},           // a chunk of an indefinite string
        {"5f5a00ffffff00", false},
    };
    for (const auto& c : cases) {
        const auto input = hex(c.hex);
        cbor::FrontResult result;
        {
            Probe probe;
            result = cbor::decode_front(input);
        }
        EXPECT_LT(largest_allocation, 1024u) << c.hex;
        if (c.invalid) {
            ASSERT_TRUE(std::holds_alternative<cbor::Invalid>(result)) << c.hex;
            EXPECT_TRUE(std::get<cbor::Invalid>(result).message.find("exceeds the limit of") !=
                        std::string::npos);
        } else {
            EXPECT_TRUE(std::holds_alternative<cbor::NeedMore>(result)) << c.hex;
        }
    }
    EXPECT_EQ(std::get<cbor::Invalid>(cbor::decode_front(hex("5bffffffffffffffff"))).message,
              "length 18446744073709551615 exceeds the limit of 16777216");
}

TEST(CborStream, LimitOnLengthCountsTheWholeIndefiniteString) {
    const cbor::Limits limits{.max_depth = 256, .max_length = 4};
    EXPECT_TRUE(
        std::holds_alternative<cbor::Decoded>(cbor::decode_front(hex("4401020304"), limits)));
    EXPECT_TRUE(
        std::holds_alternative<cbor::Invalid>(cbor::decode_front(hex("450102030405"), limits)));
    const auto chunks = cbor::decode_front(hex("5f4301020343040506ff"), limits);
    EXPECT_TRUE(std::holds_alternative<cbor::Invalid>(chunks));
}

}  // namespace
