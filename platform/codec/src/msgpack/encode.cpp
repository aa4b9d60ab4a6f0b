/*
 * Appends MessagePack to a byte buffer, choosing for each value the smallest header its kind
 * allows. encode_to visits a Value and hands each alternative to the matching put function,
 * calling itself for the children of arrays and maps. Headers with a length or count go through
 * put_sized, and multi-byte numbers through put_be. Everything is appended to one buffer, so a
 * header has to be written before the content it announces.
 */
#include "platform/codec/src/msgpack/encode.h"

#include <bit>
#include <limits>
#include <type_traits>

#include "platform/base/src/assert.h"

namespace codec::msgpack {
namespace {

// Big-endian, as every MessagePack multi-byte field is.
template <class T>
void put_be(base::Bytes& out, T value) {
    using U = std::make_unsigned_t<T>;
    // The unsigned form has the same bits: -2 as a 16-bit value becomes 0xfffe and goes out as
    // 0xff, 0xfe.
    const auto u = static_cast<U>(value);
    // The shift runs 24, 16, 8, 0 for four bytes; it has to be signed, since the loop ends when it
    // reaches -8.
    for (int shift = (sizeof(U) - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(u >> shift));
    }
}

// A str, bin, array or map length never exceeds 32 bits on the wire; a longer one is a bug of
// the caller (no decoded value can be that long).
std::uint32_t length32(std::size_t n) {
    VM_ASSERT(n <= std::numeric_limits<std::uint32_t>::max(), "must fit a 32-bit length");
    return static_cast<std::uint32_t>(n);
}

// Writes the smallest header that holds `n`. A zero `fix_base` or `m8` says that the family lacks
// that form: bin and ext have no one-byte header, arrays and maps no 8-bit count. An array of 15
// thus starts with 0x9f, and one of 16 with 0xdc 0x00 0x10.
void put_sized(base::Bytes& out, std::uint32_t n, std::uint8_t fix_base, std::uint32_t fix_max,
               std::uint8_t m8, std::uint8_t m16, std::uint8_t m32) {
    if (fix_base != 0 && n <= fix_max) {
        // The base has its low bits clear, so the OR places the length there: 0xa0 with 5 gives
        // 0xa5.
        out.push_back(static_cast<std::uint8_t>(fix_base | n));
    } else if (m8 != 0 && n <= 0xff) {
        out.push_back(m8);
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n <= 0xffff) {
        out.push_back(m16);
        put_be(out, static_cast<std::uint16_t>(n));
    } else {
        out.push_back(m32);
        put_be(out, n);
    }
}

}  // namespace

void put_nil(base::Bytes& out) {
    out.push_back(0xc0);
}

void put_bool(base::Bytes& out, bool value) {
    out.push_back(value ? 0xc3 : 0xc2);
}

void put_uint(base::Bytes& out, std::uint64_t value) {
    // Below 0x80 the value is its own marker; 200 no longer fits that form and becomes 0xcc 0xc8.
    if (value < 0x80) {
        out.push_back(static_cast<std::uint8_t>(value));
    } else if (value <= 0xff) {
        out.push_back(0xcc);
        out.push_back(static_cast<std::uint8_t>(value));
    } else if (value <= 0xffff) {
        out.push_back(0xcd);
        put_be(out, static_cast<std::uint16_t>(value));
    } else if (value <= 0xffffffff) {
        out.push_back(0xce);
        put_be(out, static_cast<std::uint32_t>(value));
    } else {
        out.push_back(0xcf);
        put_be(out, value);
    }
}

void put_int(base::Bytes& out, std::int64_t value) {
    // The low byte of -32 to -1 is 0xe0 to 0xff, which is itself the marker.
    if (value >= -32 && value < 0) {
        out.push_back(static_cast<std::uint8_t>(value));
    } else if (value >= std::numeric_limits<std::int8_t>::min() &&
               value <= std::numeric_limits<std::int8_t>::max()) {
        // Small non-negative values land here too: 5 is written as 0xd0 0x05, because the single
        // byte 0x05 would read back as a UInt.
        out.push_back(0xd0);
        out.push_back(static_cast<std::uint8_t>(value));
    } else if (value >= std::numeric_limits<std::int16_t>::min() &&
               value <= std::numeric_limits<std::int16_t>::max()) {
        out.push_back(0xd1);
        put_be(out, static_cast<std::int16_t>(value));
    } else if (value >= std::numeric_limits<std::int32_t>::min() &&
               value <= std::numeric_limits<std::int32_t>::max()) {
        out.push_back(0xd2);
        put_be(out, static_cast<std::int32_t>(value));
    } else {
        out.push_back(0xd3);
        put_be(out, value);
    }
}

void put_float32(base::Bytes& out, float value) {
    out.push_back(0xca);
    // The bit pattern is written, not a converted number: 1.0 gives 0x3f800000, and negative zero
    // keeps its sign.
    put_be(out, std::bit_cast<std::uint32_t>(value));
}

void put_float64(base::Bytes& out, double value) {
    out.push_back(0xcb);
    put_be(out, std::bit_cast<std::uint64_t>(value));
}

void put_str(base::Bytes& out, std::string_view bytes) {
    put_sized(out, length32(bytes.size()), 0xa0, 31, 0xd9, 0xda, 0xdb);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void put_bin(base::Bytes& out, base::ByteSpan bytes) {
    // The two zeros switch off the one-byte form, so even an empty bin takes two bytes, 0xc4 0x00.
    put_sized(out, length32(bytes.size()), 0, 0, 0xc4, 0xc5, 0xc6);
    base::append(out, bytes);
}

void put_ext(base::Bytes& out, std::int8_t type, base::ByteSpan data) {
    const std::uint32_t n = length32(data.size());
    // These five lengths have markers that imply them, so no length byte is written. Any other
    // length, 0 and 3 included, is spelled out: 3 gives 0xc7 0x03.
    switch (n) {
        case 1:
            out.push_back(0xd4);
            break;
        case 2:
            out.push_back(0xd5);
            break;
        case 4:
            out.push_back(0xd6);
            break;
        case 8:
            out.push_back(0xd7);
            break;
        case 16:
            out.push_back(0xd8);
            break;
        default:
            put_sized(out, n, 0, 0, 0xc7, 0xc8, 0xc9);
            break;
    }
    // The type sits between header and data in both forms and is not counted in the length.
    out.push_back(static_cast<std::uint8_t>(type));
    base::append(out, data);
}

void put_array_header(base::Bytes& out, std::uint32_t count) {
    put_sized(out, count, 0x90, 15, 0, 0xdc, 0xdd);
}

void put_map_header(base::Bytes& out, std::uint32_t count) {
    put_sized(out, count, 0x80, 15, 0, 0xde, 0xdf);
}

void encode_to(base::Bytes& out, const Value& value) {
    struct Visitor {
        base::Bytes& out;
        void operator()(Nil) const { put_nil(out); }
        void operator()(bool v) const { put_bool(out, v); }
        void operator()(const UInt& v) const { put_uint(out, v.value); }
        void operator()(const Int& v) const { put_int(out, v.value); }
        void operator()(const Float32& v) const { put_float32(out, v.value); }
        void operator()(const Float64& v) const { put_float64(out, v.value); }
        void operator()(const Str& v) const { put_str(out, v.bytes); }
        void operator()(const Bin& v) const { put_bin(out, v.bytes); }
        void operator()(const Ext& v) const { put_ext(out, v.type, v.data); }
        void operator()(const Array& v) const {
            put_array_header(out, length32(v.size()));
            for (const auto& item : v) encode_to(out, item);
        }
        void operator()(const Map& v) const {
            put_map_header(out, length32(v.size()));
            // Pairs go out in stored order, with repeated keys kept.
            for (const auto& [key, item] : v) {
                encode_to(out, key);
                encode_to(out, item);
            }
        }
    };
    std::visit(Visitor{out}, value.data);
}

base::Bytes encode(const Value& value) {
    base::Bytes out;
    encode_to(out, value);
    return out;
}

}  // namespace codec::msgpack
