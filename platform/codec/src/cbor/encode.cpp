/*
 * Serialises CBOR values by appending to a byte buffer. Each kind writes a head with its major
 * type and argument, then its content, and containers recurse for their items. Lengths and counts
 * are known beforehand, so they are written as definite ones, and heads and floats take the
 * shortest form that keeps the value.
 */
#include "platform/codec/src/cbor/encode.h"

#include <bit>
#include <cmath>

#include "platform/base/src/assert.h"
#include "platform/codec/src/cbor/half.h"

namespace codec::cbor {
namespace {

// Writes the low `width` bytes, most significant first; higher bits are dropped, so callers pick a
// width that fits.
void put_be(base::Bytes& out, std::uint64_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void put_float(base::Bytes& out, double value) {
    // NaN compares unequal to itself, so the round-trip test below could not recognise it. Every
    // NaN becomes the same three bytes, whatever its sign or payload.
    if (std::isnan(value)) {
        out.insert(out.end(), {0xf9, 0x7e, 0x00});
        return;
    }
    if (const auto half = to_half_exact(value)) {
        out.push_back(0xf9);
        put_be(out, *half, 2);
        return;
    }
    const auto single = static_cast<float>(value);
    // Narrowing is accepted only if widening gives the same number back. 1.5 already fits a half,
    // 100000.0 needs a single, and 0.1 fails both tests and takes eight bytes.
    if (static_cast<double>(single) == value) {
        out.push_back(0xfa);
        put_be(out, std::bit_cast<std::uint32_t>(single), 4);
        return;
    }
    out.push_back(0xfb);
    put_be(out, std::bit_cast<std::uint64_t>(value), 8);
}

}  // namespace

// `major` must be below 8 to survive the shift. For major type 0, the argument 23 is the single
// byte 17, 24 becomes 18 18, and 500 becomes 19 01 f4.
void put_head(base::Bytes& out, std::uint8_t major, std::uint64_t argument) {
    const auto type = static_cast<std::uint8_t>(major << 5);
    if (argument < 24) {
        out.push_back(static_cast<std::uint8_t>(type | argument));
    } else if (argument <= 0xff) {
        out.push_back(type | 24);
        put_be(out, argument, 1);
    } else if (argument <= 0xffff) {
        out.push_back(type | 25);
        put_be(out, argument, 2);
    } else if (argument <= 0xffffffff) {
        out.push_back(type | 26);
        put_be(out, argument, 4);
    } else {
        out.push_back(type | 27);
        put_be(out, argument, 8);
    }
}

// Appends after whatever `out` already holds, so several values can be written in a row.
void encode_to(base::Bytes& out, const Value& value) {
    struct Visitor {
        base::Bytes& out;
        void operator()(const Unsigned& v) const { put_head(out, 0, v.value); }
        void operator()(const Negative& v) const { put_head(out, 1, v.n); }
        void operator()(const ByteString& v) const {
            put_head(out, 2, v.bytes.size());
            base::append(out, v.bytes);
        }
        void operator()(const Text& v) const {
            put_head(out, 3, v.text.size());
            out.insert(out.end(), v.text.begin(), v.text.end());
        }
        void operator()(const Array& v) const {
            put_head(out, 4, v.size());
            for (const auto& item : v) encode_to(out, item);
        }
        void operator()(const Map& v) const {
            put_head(out, 5, v.size());
            // Entries are written in the order the map holds them, without sorting, so two maps
            // with the same entries in different orders give different bytes.
            for (const auto& [key, item] : v) {
                encode_to(out, key);
                encode_to(out, item);
            }
        }
        void operator()(const Tag& v) const {
            put_head(out, 6, v.number);
            encode_to(out, *v.item);
        }
        void operator()(bool v) const { out.push_back(v ? 0xf5 : 0xf4); }
        void operator()(Null) const { out.push_back(0xf6); }
        void operator()(const Simple& v) const {
            // 20..22 have kinds of their own and 24..31 are not simple values: a Value holding
            // them was built wrongly by its caller.
            VM_ASSERT(v.value < 20 || v.value == kUndefined || v.value >= 32,
                      "must be a simple value without a kind of its own");
            // Numbers from 32 up get the two-byte form, and the smaller ones allowed by the
            // assertion fit in the initial byte.
            put_head(out, 7, v.value);
        }
        void operator()(const Float& v) const { put_float(out, v.value); }
    };
    std::visit(Visitor{out}, value.data);
}

base::Bytes encode(const Value& value) {
    base::Bytes out;
    encode_to(out, value);
    return out;
}

}  // namespace codec::cbor
