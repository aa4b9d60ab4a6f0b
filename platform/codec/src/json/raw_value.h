// A JSON value carried as its text, for fields handed on without being looked into.
#pragma once

#include <string>

#include "platform/codec/src/json/dispatch.h"

namespace codec::json {

// Any well-formed JSON value, held in compact form (whitespace outside strings removed), so that
// writing it again keeps the writer's output compact.
struct RawValue {
    std::string text;
    friend bool operator==(const RawValue&, const RawValue&) = default;
};

// `json` without whitespace outside its strings; `json` must be well-formed.
std::string compact_json(std::string_view json);

template <>
struct Codec<RawValue> {
    static bool read(Reader& r, RawValue& value) {
        std::string_view raw;
        bool compact = false;
        if (!r.capture_value(raw, &compact)) return false;
        value.text = compact ? std::string(raw) : compact_json(raw);
        return true;
    }
    static void write(Writer& w, const RawValue& value) { w.raw(value.text); }
    static void debug(DebugWriter& d, const RawValue& value) { d.text(value.text); }
};

}  // namespace codec::json
