// How a C++ type is read, written and shown: by its own functions when it has them, otherwise by
// its Codec (the standard types here and in builtin.h, records and enumerations by their tables).
//
// A type in its own namespace may declare any of these three, found by argument-dependent lookup;
// each one replaces only its own direction:
//     bool read_json(codec::json::Reader&, T&);         // reads into a default-constructed T
//     void write_json(codec::json::Writer&, const T&);
//     void write_debug(codec::json::DebugWriter&, const T&);
#pragma once

#include <concepts>

#include "platform/codec/src/json/debug_writer.h"
#include "platform/codec/src/json/reader.h"
#include "platform/codec/src/json/writer.h"

namespace codec::json {

// Specialised with static read, write and debug functions.
template <class T>
struct Codec;

namespace hooks {
template <class T>
concept CustomRead = requires(Reader& r, T& v) {
    { read_json(r, v) } -> std::same_as<bool>;
};
template <class T>
concept CustomWrite = requires(Writer& w, const T& v) { write_json(w, v); };
template <class T>
concept CustomDebug = requires(DebugWriter& d, const T& v) { write_debug(d, v); };
}  // namespace hooks

// Reads one value into `value`, which is default-constructed.
template <class T>
[[nodiscard]] bool read_value(Reader& r, T& value) {
    if constexpr (hooks::CustomRead<T>) {
        return read_json(r, value);
    } else {
        return Codec<T>::read(r, value);
    }
}

template <class T>
void write_value(Writer& w, const T& value) {
    if constexpr (hooks::CustomWrite<T>) {
        write_json(w, value);
    } else {
        Codec<T>::write(w, value);
    }
}

template <class T>
void debug_value(DebugWriter& d, const T& value) {
    if constexpr (hooks::CustomDebug<T>) {
        write_debug(d, value);
    } else {
        Codec<T>::debug(d, value);
    }
}

}  // namespace codec::json
