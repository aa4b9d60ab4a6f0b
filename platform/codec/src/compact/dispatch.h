// How a C++ type is written to and read from the compact record encoding: by its Codec, which
// builtin.h gives the standard types, record.h records and enumeration.h enumerations.
//
// A type of its own form specialises Codec beside its declaration:
//     template <> struct codec::compact::Codec<Xpub> {
//         static constexpr bool kTakesBytes = true;   // every value takes at least one byte
//         static void write(base::Bytes& out, const Xpub& value);
//         static std::expected<Xpub, Error> read(Reader& r);
//     };
#pragma once

#include <expected>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/compact/error.h"
#include "platform/codec/src/compact/reader.h"

namespace codec::compact {

template <class T>
struct Codec;

// Whether every value of T takes at least one byte: what lets a sequence refuse a count that
// the bytes left cannot hold, before anything is allocated for it.
template <class T>
inline constexpr bool kTakesBytes = Codec<T>::kTakesBytes;

template <class T>
void write_value(base::Bytes& out, const T& value) {
    Codec<T>::write(out, value);
}

template <class T>
std::expected<T, Error> read_value(Reader& r) {
    return Codec<T>::read(r);
}

}  // namespace codec::compact
