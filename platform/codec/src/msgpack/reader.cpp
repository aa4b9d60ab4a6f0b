/*
 * Walks MessagePack bytes with a single cursor, giving one head per call. next takes a marker,
 * then uses byte, be and take to fetch the length, number or payload it calls for; each of those
 * checks the bytes left before moving the cursor. Containers yield only a count, so the caller
 * must read or skip their children next, passing a depth one greater. skip does this by recursion,
 * and bin_as_array re-encodes a payload so that it can be read as an array.
 */
#include "platform/codec/src/msgpack/reader.h"

#include <fmt/format.h>

#include <bit>

#include "platform/base/src/expected.h"
#include "platform/codec/src/msgpack/encode.h"

namespace codec::msgpack {
namespace {

std::unexpected<Error> truncated() {
    return std::unexpected(Error{std::string(kUnexpectedEnd)});
}

Head scalar(Head::Kind kind) {
    Head head;
    head.kind = kind;
    return head;
}

Head uint_head(std::uint64_t value) {
    Head head = scalar(Head::Kind::UInt);
    head.uint = value;
    return head;
}

Head int_head(std::int64_t value) {
    Head head = scalar(Head::Kind::Int);
    head.sint = value;
    return head;
}

}  // namespace

std::expected<std::uint8_t, Error> Reader::byte() {
    if (remaining() < 1) return truncated();
    return bytes_[pos_++];
}

template <class U>
std::expected<U, Error> Reader::be() {
    // Checked for the full width first, so a short number leaves the cursor where it was.
    if (remaining() < sizeof(U)) return truncated();
    U v = 0;
    // Each step moves the earlier bytes up by eight bits: 0x01 0x2c gives 1, then 300.
    for (std::size_t i = 0; i < sizeof(U); ++i) v = static_cast<U>((v << 8) | bytes_[pos_ + i]);
    pos_ += sizeof(U);
    return v;
}

std::expected<base::ByteSpan, Error> Reader::take(std::size_t n) {
    // Comparing with what is left, rather than adding `n` to the position, keeps a huge length
    // from wrapping around.
    if (remaining() < n) return truncated();
    auto span = bytes_.subspan(pos_, n);
    pos_ += n;
    return span;
}

// A failure does not rewind: the marker and any length already read stay consumed, so the reader
// cannot be used to retry the same value.
std::expected<Head, Error> Reader::next(std::size_t depth) {
    const auto marker = VM_TRY(byte());
    Head head;
    auto payload = [&](Head::Kind kind, std::size_t n) -> std::expected<Head, Error> {
        head.kind = kind;
        head.bytes = VM_TRY(take(n));
        return head;
    };
    // The type byte lies between length and data, so it has to be read after the caller's length
    // and before the payload is taken.
    auto ext = [&](std::size_t n) -> std::expected<Head, Error> {
        head.ext_type = static_cast<std::int8_t>(VM_TRY(byte()));
        return payload(Head::Kind::Ext, n);
    };
    auto container = [&](Head::Kind kind, std::size_t count) -> std::expected<Head, Error> {
        // Depths 0 to 1022 pass and 1023 is refused; scalars and payloads are not subject to the
        // limit.
        if (depth + 1 > kMaxDepth) return std::unexpected(Error{std::string(kDepthLimitExceeded)});
        head.kind = kind;
        head.uint = count;
        return head;
    };
    // The one-byte forms keep their value, count or length in the marker: 0x93 is an array of
    // three, 0xa5 a str of five bytes.
    if (marker <= 0x7f) return uint_head(marker);
    if (marker >= 0xe0) return int_head(static_cast<std::int8_t>(marker));
    if (marker >= 0x80 && marker <= 0x8f) return container(Head::Kind::Map, marker & 0x0f);
    if (marker >= 0x90 && marker <= 0x9f) return container(Head::Kind::Array, marker & 0x0f);
    if (marker >= 0xa0 && marker <= 0xbf) return payload(Head::Kind::Str, marker & 0x1f);
    switch (marker) {
        case 0xc0:
            return scalar(Head::Kind::Nil);
        case 0xc2:
        case 0xc3:
            head.kind = Head::Kind::Bool;
            head.boolean = marker == 0xc3;
            return head;
        case 0xc4:
            return payload(Head::Kind::Bin, VM_TRY(be<std::uint8_t>()));
        case 0xc5:
            return payload(Head::Kind::Bin, VM_TRY(be<std::uint16_t>()));
        case 0xc6:
            return payload(Head::Kind::Bin, VM_TRY(be<std::uint32_t>()));
        case 0xc7:
            return ext(VM_TRY(be<std::uint8_t>()));
        case 0xc8:
            return ext(VM_TRY(be<std::uint16_t>()));
        case 0xc9:
            return ext(VM_TRY(be<std::uint32_t>()));
        case 0xca:
            head.kind = Head::Kind::Float32;
            head.real32 = std::bit_cast<float>(VM_TRY(be<std::uint32_t>()));
            return head;
        case 0xcb:
            head.kind = Head::Kind::Float64;
            head.real64 = std::bit_cast<double>(VM_TRY(be<std::uint64_t>()));
            return head;
        case 0xcc:
            return uint_head(VM_TRY(be<std::uint8_t>()));
        case 0xcd:
            return uint_head(VM_TRY(be<std::uint16_t>()));
        case 0xce:
            return uint_head(VM_TRY(be<std::uint32_t>()));
        case 0xcf:
            return uint_head(VM_TRY(be<std::uint64_t>()));
        case 0xd0:
            // The cast to the signed type of the same width has to come before widening: 0xff
            // becomes -1, where widening it directly would give 255.
            return int_head(static_cast<std::int8_t>(VM_TRY(be<std::uint8_t>())));
        case 0xd1:
            return int_head(static_cast<std::int16_t>(VM_TRY(be<std::uint16_t>())));
        case 0xd2:
            return int_head(static_cast<std::int32_t>(VM_TRY(be<std::uint32_t>())));
        case 0xd3:
            return int_head(static_cast<std::int64_t>(VM_TRY(be<std::uint64_t>())));
        // For these five markers the length is implied, so the next byte is already the type.
        case 0xd4:
            return ext(1);
        case 0xd5:
            return ext(2);
        case 0xd6:
            return ext(4);
        case 0xd7:
            return ext(8);
        case 0xd8:
            return ext(16);
        case 0xd9:
            return payload(Head::Kind::Str, VM_TRY(be<std::uint8_t>()));
        case 0xda:
            return payload(Head::Kind::Str, VM_TRY(be<std::uint16_t>()));
        case 0xdb:
            return payload(Head::Kind::Str, VM_TRY(be<std::uint32_t>()));
        case 0xdc:
            return container(Head::Kind::Array, VM_TRY(be<std::uint16_t>()));
        case 0xdd:
            return container(Head::Kind::Array, VM_TRY(be<std::uint32_t>()));
        case 0xde:
            return container(Head::Kind::Map, VM_TRY(be<std::uint16_t>()));
        case 0xdf:
            return container(Head::Kind::Map, VM_TRY(be<std::uint32_t>()));
        default:
            // The ranges and cases above cover every other marker, which leaves only 0xc1 to
            // arrive here.
            return std::unexpected(Error{fmt::format("invalid marker {:#04x}", marker)});
    }
}

std::expected<void, Error> Reader::skip(std::size_t depth) {
    const Head head = VM_TRY(next(depth));
    // For other kinds, next has already moved past the whole value, payload included.
    if (!head.is_container()) return {};
    // Every element takes at least a byte, so a count larger than what is left ends in
    // "unexpected end of input" after at most that many steps.
    const std::uint64_t items = head.kind == Head::Kind::Map ? head.uint * 2 : head.uint;
    // Counts come from at most 32 bits, so doubling one for a map cannot overflow 64. The growing
    // depth lets next stop deep nesting and with it this recursion.
    for (std::uint64_t i = 0; i < items; ++i) VM_TRY_VOID(skip(depth + 1));
    return {};
}

base::Bytes bin_as_array(base::ByteSpan bytes) {
    base::Bytes out;
    // Bytes from 0x80 up take two bytes each, and the longest array header takes five.
    out.reserve(bytes.size() * 2 + 5);
    put_array_header(out, static_cast<std::uint32_t>(bytes.size()));
    // The bytes 0x05 0xff, for example, come out as 0x92 0x05 0xcc 0xff.
    for (std::uint8_t b : bytes) put_uint(out, b);
    return out;
}

}  // namespace codec::msgpack
