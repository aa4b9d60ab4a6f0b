/*
 * Moves whole JSON documents between the streaming reader and writer and nlohmann::json. Reading
 * looks at the next token to choose a branch, and arrays and objects call the same function again
 * for each child, which is filled in place inside its parent. Writing walks the tree the same way,
 * choosing by stored type. A false from the reader passes straight up through all levels.
 */
#include "platform/codec/src/json/any_value.h"

namespace codec::json {

// After a false return the value may hold part of the document, so callers must not use it.
bool read_any(Reader& r, nlohmann::json& value) {
    switch (r.peek()) {
        case Reader::Next::Null:
            value = nullptr;
            return r.read_null({});
        case Reader::Next::Bool: {
            bool b;
            if (!r.read_bool(b, {})) return false;
            value = b;
            return true;
        }
        case Reader::Next::Number: {
            Number n;
            if (!r.read_number(n, {})) return false;
            switch (n.kind) {
                case Number::Kind::Unsigned:
                    value = n.u;
                    break;
                case Number::Kind::Signed:
                    value = n.i;
                    break;
                // Both kinds are kept as a double, so a BigInteger is later written by
                // float_number and not as an integer.
                case Number::Kind::Float:
                case Number::Kind::BigInteger:
                    value = n.f;
                    break;
            }
            return true;
        }
        case Reader::Next::String: {
            std::string text;
            if (!r.read_string(text, {})) return false;
            value = std::move(text);
            return true;
        }
        case Reader::Next::Array: {
            // Set before the first element is read, so that [] gives an empty array and not null.
            value = nlohmann::json::array();
            if (!r.begin_array({})) return false;
            for (bool more;;) {
                if (!r.next_element(more)) return false;
                if (!more) return true;
                // The null is a placeholder that the nested read overwrites. The reference from
                // back() stays good because that read changes only the element, never this array.
                value.push_back(nullptr);
                if (!read_any(r, value.back())) return false;
            }
        }
        case Reader::Next::Object: {
            value = nlohmann::json::object();
            if (!r.begin_object({})) return false;
            std::string_view key;
            for (bool more;;) {
                if (!r.next_key(key, more)) return false;
                if (!more) return true;
                // The key is copied into the document before the reader moves on. A repeated key
                // finds the existing member, so {"a":1,"a":[2]} ends with "a" as [2].
                nlohmann::json& member = value[std::string(key)];
                member = nullptr;
                if (!r.read_colon() || !read_any(r, member)) return false;
            }
        }
        case Reader::Next::End:
        case Reader::Next::Other:
            break;
    }
    // No value starts here: the input has ended or the next character cannot begin one.
    return r.fail_expected_value();
}

void write_any(Writer& w, const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::boolean:
            return w.boolean(value.get<bool>());
        case nlohmann::json::value_t::number_integer:
            return w.signed_number(value.get<std::int64_t>());
        // Kept apart from the signed case because values above the int64 maximum, such as
        // 18446744073709551615, fit only here.
        case nlohmann::json::value_t::number_unsigned:
            return w.unsigned_number(value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float:
            return w.float_number(value.get<double>());
        case nlohmann::json::value_t::string:
            return w.string(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::array:
            w.begin_array();
            for (const auto& element : value) write_any(w, element);
            return w.end_array();
        case nlohmann::json::value_t::object:
            w.begin_object();
            for (const auto& [key, member] : value.items()) {
                w.key(key);
                write_any(w, member);
            }
            return w.end_object();
        // Binary and discarded values have no JSON form and become null, so they do not survive a
        // round trip.
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded:
            return w.null();
    }
}

}  // namespace codec::json
