/*
 * Builds a generic value tree by recursive descent: each head from the Reader becomes a scalar, a
 * copied payload, or a container whose children are read by the same function one level deeper.
 * The two entry points start a fresh Reader at depth 0, and one of them drops the count of bytes
 * taken. A failure at any level passes straight up, and what was built so far is discarded.
 */
#include "platform/codec/src/msgpack/decode.h"

#include <algorithm>

#include "platform/base/src/expected.h"

namespace codec::msgpack {

std::expected<Value, Error> read_value(Reader& reader, std::size_t depth) {
    const Head head = VM_TRY(reader.next(depth));
    // A head's payload is only a view into the reader's bytes, so both helpers copy it into
    // storage that the value owns.
    const auto text = [&] { return std::string(head.bytes.begin(), head.bytes.end()); };
    const auto bytes = [&] { return base::Bytes(head.bytes.begin(), head.bytes.end()); };
    switch (head.kind) {
        case Head::Kind::Nil:
            return Nil{};
        case Head::Kind::Bool:
            return Value(head.boolean);
        case Head::Kind::UInt:
            return UInt{head.uint};
        case Head::Kind::Int:
            return Int{head.sint};
        case Head::Kind::Float32:
            return Float32{head.real32};
        case Head::Kind::Float64:
            return Float64{head.real64};
        case Head::Kind::Str:
            return Str{text()};
        case Head::Kind::Bin:
            return Bin{bytes()};
        case Head::Kind::Ext:
            return Ext{head.ext_type, bytes()};
        case Head::Kind::Array: {
            // Every element takes at least one byte, so room is reserved for no more elements
            // than the bytes left could hold, whatever the count says.
            Array items;
            items.reserve(std::min<std::uint64_t>(head.uint, reader.remaining()));
            for (std::uint64_t i = 0; i < head.uint; ++i) {
                items.push_back(VM_TRY(read_value(reader, depth + 1)));
            }
            return items;
        }
        case Head::Kind::Map: {
            Map entries;
            // A pair takes at least two bytes, so 10 bytes left reserve room for at most 5 pairs.
            entries.reserve(std::min<std::uint64_t>(head.uint, reader.remaining() / 2));
            for (std::uint64_t i = 0; i < head.uint; ++i) {
                // Two statements fix the order, key before item; as arguments of one call they
                // could be evaluated either way round.
                auto key = VM_TRY(read_value(reader, depth + 1));
                auto item = VM_TRY(read_value(reader, depth + 1));
                entries.emplace_back(std::move(key), std::move(item));
            }
            return entries;
        }
    }
    return Nil{};
}

std::expected<Decoded, Error> decode_prefix(base::ByteSpan bytes) {
    Reader reader(bytes);
    auto value = VM_TRY(read_value(reader, 0));
    return Decoded{std::move(value), reader.position()};
}

std::expected<Value, Error> decode(base::ByteSpan bytes) {
    auto decoded = VM_TRY(decode_prefix(bytes));
    return std::move(decoded.value);
}

}  // namespace codec::msgpack
