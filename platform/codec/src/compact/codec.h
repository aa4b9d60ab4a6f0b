// The compact record encoding of small persisted records: fields in declaration order without
// names; unsigned integers wider than a byte as LEB128 varints, signed ones zig-zag encoded first;
// single bytes and flags as one byte; optionals as a 0 or 1 byte before the value; texts, byte
// strings and sequences with a varint length; enum variants as a varint index followed by their
// fields. Including this header brings in every codec of the standard types, records and
// enumerations.
#pragma once

#include <expected>
#include <utility>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/compact/builtin.h"
#include "platform/codec/src/compact/dispatch.h"
#include "platform/codec/src/compact/enumeration.h"
#include "platform/codec/src/compact/error.h"
#include "platform/codec/src/compact/reader.h"
#include "platform/codec/src/compact/record.h"

namespace codec::compact {

// The encoding of `value`. Writing cannot fail.
template <class T>
base::Bytes encode(const T& value) {
    base::Bytes out;
    write_value(out, value);
    return out;
}

// Reads one T from the front of `bytes`; whatever follows it is ignored.
template <class T>
std::expected<T, Error> decode(base::ByteSpan bytes) {
    Reader r(bytes);
    return read_value<T>(r);
}

template <class T>
struct Prefix {
    T value;
    base::ByteSpan rest;  // the bytes after the value
};

// Reads one T from the front of `bytes` and returns it with the bytes that follow.
template <class T>
std::expected<Prefix<T>, Error> decode_prefix(base::ByteSpan bytes) {
    Reader r(bytes);
    auto value = read_value<T>(r);
    if (!value) return std::unexpected(std::move(value.error()));
    return Prefix<T>{std::move(*value), r.rest()};
}

}  // namespace codec::compact
