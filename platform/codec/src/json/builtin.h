// The codecs of the standard types: booleans, integers of their exact width and sign, 64-bit
// floats, texts, optionals (null when absent), lists (arrays), maps keyed by text (objects), the
// unit value (null) and secrets.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/base/src/secret.h"
#include "platform/codec/src/json/dispatch.h"

namespace codec::json {

template <>
struct Codec<bool> {
    static bool read(Reader& r, bool& v) { return r.read_bool(v, "a boolean"); }
    static void write(Writer& w, bool v) { w.boolean(v); }
    static void debug(DebugWriter& d, bool v) { d.text(v ? "true" : "false"); }
};

template <class T>
concept JsonInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                      !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
                      !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;

// Integers accept JSON integers within the range of their own width and sign only.
template <JsonInteger T>
struct Codec<T> {
    static constexpr std::string_view kName = [] {
        constexpr bool is_signed = std::is_signed_v<T>;
        switch (sizeof(T)) {
            case 1:
                return is_signed ? "i8" : "u8";
            case 2:
                return is_signed ? "i16" : "u16";
            case 4:
                return is_signed ? "i32" : "u32";
            default:
                return is_signed ? "i64" : "u64";
        }
    }();

    static bool read(Reader& r, T& v) {
        Number n;
        if (!r.read_number(n, kName)) return false;
        using Limits = std::numeric_limits<T>;
        switch (n.kind) {
            case Number::Kind::Unsigned:
                if (n.u > static_cast<std::uint64_t>(Limits::max())) break;
                v = static_cast<T>(n.u);
                return true;
            case Number::Kind::Signed:
                if (n.i < static_cast<std::int64_t>(Limits::min()) ||
                    (std::is_signed_v<T> && n.i > static_cast<std::int64_t>(Limits::max()))) {
                    break;
                }
                v = static_cast<T>(n.i);
                return true;
            case Number::Kind::BigInteger:
                break;
            case Number::Kind::Float:
                return r.fail_invalid_type(Reader::describe(n), kName);
        }
        return r.fail_invalid_value(Reader::describe(n), kName);
    }
    static void write(Writer& w, T v) {
        if constexpr (std::is_signed_v<T>) {
            w.signed_number(v);
        } else {
            w.unsigned_number(v);
        }
    }
    static void debug(DebugWriter& d, T v) {
        if constexpr (std::is_signed_v<T>) {
            d.signed_number(v);
        } else {
            d.unsigned_number(v);
        }
    }
};

// Any JSON number; integers are taken as the nearest float.
template <>
struct Codec<double> {
    static bool read(Reader& r, double& v) {
        Number n;
        if (!r.read_number(n, "f64")) return false;
        v = n.as_double();
        return true;
    }
    static void write(Writer& w, double v) { w.float_number(v); }
    static void debug(DebugWriter& d, double v) { d.float_number(v); }
};

template <>
struct Codec<std::string> {
    static bool read(Reader& r, std::string& v) { return r.read_string(v, "a string"); }
    static void write(Writer& w, const std::string& v) { w.string(v); }
    static void debug(DebugWriter& d, const std::string& v) { d.quoted(v); }
};

// The unit value: null on the wire.
template <>
struct Codec<std::monostate> {
    static bool read(Reader& r, std::monostate&) { return r.read_null("unit"); }
    static void write(Writer& w, std::monostate) { w.null(); }
    static void debug(DebugWriter& d, std::monostate) { d.text("()"); }
};

// Absent is null; null reads as absent.
template <class T>
struct Codec<std::optional<T>> {
    static bool read(Reader& r, std::optional<T>& v) {
        if (r.peek() == Reader::Next::Null) {
            v.reset();
            return r.read_null({});
        }
        return read_value(r, v.emplace());
    }
    static void write(Writer& w, const std::optional<T>& v) {
        if (v) {
            write_value(w, *v);
        } else {
            w.null();
        }
    }
    static void debug(DebugWriter& d, const std::optional<T>& v) {
        if (!v) return d.text("None");
        d.text("Some(");
        debug_value(d, *v);
        d.text(")");
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static bool read(Reader& r, std::vector<T>& v) {
        if (!r.begin_array("a sequence")) return false;
        for (bool more;;) {
            if (!r.next_element(more)) return false;
            if (!more) return true;
            if (!read_value(r, v.emplace_back())) return false;
        }
    }
    static void write(Writer& w, const std::vector<T>& v) {
        w.begin_array();
        for (const auto& element : v) write_value(w, element);
        w.end_array();
    }
    static void debug(DebugWriter& d, const std::vector<T>& v) {
        d.text("[");
        for (std::size_t k = 0; k < v.size(); ++k) {
            if (k > 0) d.text(", ");
            debug_value(d, v[k]);
        }
        d.text("]");
    }
};

// An object whose keys are read by the key type's own reader from the key's string (so any type
// that reads from a JSON string can be a key) and whose later duplicate key replaces the earlier.
template <class K, class V, class Compare>
struct Codec<std::map<K, V, Compare>> {
    using Map = std::map<K, V, Compare>;
    static bool read(Reader& r, Map& m) {
        if (!r.begin_object("a map")) return false;
        for (bool more;;) {
            if (!r.next_entry(more)) return false;
            if (!more) return true;
            K key{};
            V value{};
            if (!read_value(r, key) || !r.read_colon() || !read_value(r, value)) return false;
            m.insert_or_assign(std::move(key), std::move(value));
        }
    }
    // The key type's writer must write a JSON string.
    static void write(Writer& w, const Map& m) {
        w.begin_object();
        for (const auto& [key, value] : m) {
            write_value(w, key);
            w.colon();
            write_value(w, value);
        }
        w.end_object();
    }
    static void debug(DebugWriter& d, const Map& m) {
        d.text("{");
        bool first = true;
        for (const auto& [key, value] : m) {
            if (!first) d.text(", ");
            first = false;
            debug_value(d, key);
            d.text(": ");
            debug_value(d, value);
        }
        d.text("}");
    }
};

// Read and written as the value it holds; never shown.
template <class T>
struct Codec<base::Secret<T>> {
    static bool read(Reader& r, base::Secret<T>& v) { return read_value(r, v.expose_mut()); }
    static void write(Writer& w, const base::Secret<T>& v) { write_value(w, v.expose()); }
    static void debug(DebugWriter& d, const base::Secret<T>&) { d.text("<hidden>"); }
};

}  // namespace codec::json
