// A generic MessagePack value that keeps what the wire says: the integer's signed or unsigned
// encoding class, the float's width, str apart from bin, ext values, and maps as ordered pairs
// with keys of any type (duplicates kept). Re-encoding a decoded value gives the same classes
// back, so a reader that tells a signed key from an unsigned one sees the same either way.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/variant_access.h"

namespace codec::msgpack {

struct Value;

struct Nil {
    friend bool operator==(Nil, Nil) = default;
};
// An integer written in an unsigned encoding (positive fixint, uint 8..64).
struct UInt {
    std::uint64_t value = 0;
    friend bool operator==(const UInt&, const UInt&) = default;
};
// An integer written in a signed encoding (negative fixint, int 8..64), even when not negative.
struct Int {
    std::int64_t value = 0;
    friend bool operator==(const Int&, const Int&) = default;
};
struct Float32 {
    float value = 0;
    friend bool operator==(const Float32&, const Float32&) = default;
};
struct Float64 {
    double value = 0;
    friend bool operator==(const Float64&, const Float64&) = default;
};
// A str as received: its bytes need not be valid UTF-8 (readers that want text check).
struct Str {
    std::string bytes;
    friend bool operator==(const Str&, const Str&) = default;
};
struct Bin {
    base::Bytes bytes;
    friend bool operator==(const Bin&, const Bin&) = default;
};
struct Ext {
    std::int8_t type = 0;
    base::Bytes data;
    friend bool operator==(const Ext&, const Ext&) = default;
};
using Array = std::vector<Value>;
using Map = std::vector<std::pair<Value, Value>>;

struct Value : VariantAccess<Value> {
    using Data = std::variant<Nil, bool, UInt, Int, Float32, Float64, Str, Bin, Ext, Array, Map>;
    Data data;

    Value() = default;
    Value(Nil v) : data(v) {}
    // A template so that a pointer or a string literal never turns into a boolean.
    template <std::same_as<bool> B>
    Value(B v) : data(v) {}
    Value(UInt v) : data(v) {}
    Value(Int v) : data(v) {}
    Value(Float32 v) : data(v) {}
    Value(Float64 v) : data(v) {}
    Value(Str v) : data(std::move(v)) {}
    Value(Bin v) : data(std::move(v)) {}
    Value(Ext v) : data(std::move(v)) {}
    Value(Array v) : data(std::move(v)) {}
    Value(Map v) : data(std::move(v)) {}

    friend bool operator==(const Value&, const Value&) = default;
};

// A str value holding `text`.
inline Value str(std::string text) {
    return Str{std::move(text)};
}

}  // namespace codec::msgpack
