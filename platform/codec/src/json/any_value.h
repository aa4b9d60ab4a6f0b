// Fields that hold any JSON value, as a nlohmann::json document. Include only where such a field
// is declared: the document type is heavy.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/codec/src/json/dispatch.h"

namespace codec::json {

// Reads any value, numbers as unsigned, signed or floating by their text; in objects a later
// duplicate key replaces the earlier (the document keeps keys sorted).
bool read_any(Reader& r, nlohmann::json& value);
// Writes the document with this writer's escapes and number forms.
void write_any(Writer& w, const nlohmann::json& value);

template <>
struct Codec<nlohmann::json> {
    static bool read(Reader& r, nlohmann::json& value) { return read_any(r, value); }
    static void write(Writer& w, const nlohmann::json& value) { write_any(w, value); }
    // Its compact JSON text.
    static void debug(DebugWriter& d, const nlohmann::json& value) {
        Writer w(d.out());
        write_any(w, value);
    }
};

}  // namespace codec::json
