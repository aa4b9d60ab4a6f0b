// A generic CBOR value: integers over the whole range of the format (-2^64 to 2^64-1), byte and
// text strings, arrays, maps as ordered pairs with keys of any type (duplicates kept for the
// reader to judge), tags around any value, simple values and floats.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/variant_access.h"

namespace codec::cbor {

struct Value;

// Major type 0: the integer `value`.
struct Unsigned {
    std::uint64_t value = 0;
    friend bool operator==(const Unsigned&, const Unsigned&) = default;
};
// Major type 1: the integer -1 - `n`, so that -2^64 (n = 2^64 - 1) is representable.
struct Negative {
    std::uint64_t n = 0;
    friend bool operator==(const Negative&, const Negative&) = default;
};
struct ByteString {
    base::Bytes bytes;
    friend bool operator==(const ByteString&, const ByteString&) = default;
};
// Always valid UTF-8 when it comes from the decoder.
struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
};
using Array = std::vector<Value>;
using Map = std::vector<std::pair<Value, Value>>;
// Tag `number` on the value `item` (which is never empty).
struct Tag {
    std::uint64_t number = 0;
    std::unique_ptr<Value> item;

    Tag(std::uint64_t number, Value item);
    Tag(const Tag& other);
    Tag(Tag&&) noexcept = default;
    Tag& operator=(const Tag& other);
    Tag& operator=(Tag&&) noexcept = default;
    ~Tag();
    friend bool operator==(const Tag& a, const Tag& b);
};
struct Null {
    friend bool operator==(Null, Null) = default;
};
// A simple value without a kind of its own: 0..19, 23 (undefined) and 32..255. False, true and
// null (20, 21, 22) are `bool` and `Null`; 24..31 do not exist.
struct Simple {
    std::uint8_t value = 0;
    friend bool operator==(const Simple&, const Simple&) = default;
};
inline constexpr std::uint8_t kUndefined = 23;
// A float of any width on the wire; the encoder picks the shortest width that keeps the value.
struct Float {
    double value = 0;
    friend bool operator==(const Float&, const Float&) = default;
};

struct Value : VariantAccess<Value> {
    using Data = std::variant<Unsigned, Negative, ByteString, Text, Array, Map, Tag, bool, Null,
                              Simple, Float>;
    Data data;

    Value() : data(Null{}) {}
    Value(Unsigned v) : data(v) {}
    Value(Negative v) : data(v) {}
    Value(ByteString v) : data(std::move(v)) {}
    Value(Text v) : data(std::move(v)) {}
    Value(Array v) : data(std::move(v)) {}
    Value(Map v) : data(std::move(v)) {}
    Value(Tag v) : data(std::move(v)) {}
    // A template so that a pointer or a string literal never turns into a boolean.
    template <std::same_as<bool> B>
    Value(B v) : data(v) {}
    Value(Null v) : data(v) {}
    Value(Simple v) : data(v) {}
    Value(Float v) : data(v) {}

    // The value inside any number of tags (the value itself when it has none).
    const Value& untagged() const;

    friend bool operator==(const Value&, const Value&) = default;
};

// The integer `v` as CBOR: unsigned when not negative.
Value integer(std::int64_t v);
// A text string holding `text`.
inline Value text(std::string text) {
    return Text{std::move(text)};
}
// A byte string holding `bytes`.
inline Value bytes(base::Bytes bytes) {
    return ByteString{std::move(bytes)};
}

// An integer value in the form of major types 0 and 1: the integer is `n` when not `negative`,
// else -1 - `n`.
struct Integer {
    bool negative = false;
    std::uint64_t n = 0;

    // The value as unsigned, or nothing when it is negative.
    std::optional<std::uint64_t> to_unsigned() const;
    // The value as signed 64-bit, or nothing when it is outside that range.
    std::optional<std::int64_t> to_signed() const;
    friend bool operator==(const Integer&, const Integer&) = default;
};

// The integer held by `value`: an unsigned or negative integer, or a bignum (tag 2 or 3 on a
// byte string, leading zero bytes allowed) whose magnitude fits in 64 bits. Tags are not looked
// through otherwise. Nothing for every other value, and for bignums too big for 64 bits.
std::optional<Integer> to_integer(const Value& value);

}  // namespace codec::cbor
