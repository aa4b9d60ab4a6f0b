// CBOR encoding: definite lengths, the shortest head for every argument, maps in their own
// order, floats in the shortest width that keeps their value.
#pragma once

#include <cstdint>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/cbor/value.h"

namespace codec::cbor {

// The encoding of `value`. NaN is written as the half-width quiet NaN f9 7e 00.
base::Bytes encode(const Value& value);

// Appends the encoding of `value` to `out`.
void encode_to(base::Bytes& out, const Value& value);

// Appends the head of an item of major type `major` (0..7) with the argument `argument`, in its
// shortest form: for writers that stream a record without building a Value first.
void put_head(base::Bytes& out, std::uint8_t major, std::uint64_t argument);

}  // namespace codec::cbor
