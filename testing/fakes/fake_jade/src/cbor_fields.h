// Reading the fields of the maps that the host sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/cbor/value.h"

namespace fake_jade {

// Keys of another type are skipped, and of duplicate keys the first wins. A value that is no map
// gives null, as does a missing key. The pointer aims into `map` and dies with it.
inline const codec::cbor::Value* find(const codec::cbor::Value& map, std::string_view key) {
    const auto* entries = map.get_if<codec::cbor::Map>();
    if (entries == nullptr) return nullptr;
    for (const auto& [k, v] : *entries) {
        if (const auto* t = k.get_if<codec::cbor::Text>(); t != nullptr && t->text == key)
            return &v;
    }
    return nullptr;
}

// A missing field, one of another type and an empty text all give "".
inline std::string text_of(const codec::cbor::Value* v) {
    if (v == nullptr) return {};
    if (const auto* t = v->get_if<codec::cbor::Text>()) return t->text;
    return {};
}

// Takes the null of find(), so the calls nest and a missing field needs no check.
inline std::optional<std::uint64_t> unsigned_of(const codec::cbor::Value* v) {
    if (v == nullptr) return std::nullopt;
    if (const auto* u = v->get_if<codec::cbor::Unsigned>()) return u->value;
    return std::nullopt;
}

inline std::optional<base::Bytes> bytes_of(const codec::cbor::Value* v) {
    if (v == nullptr) return std::nullopt;
    if (const auto* b = v->get_if<codec::cbor::ByteString>()) return b->bytes;
    return std::nullopt;
}

}  // namespace fake_jade
