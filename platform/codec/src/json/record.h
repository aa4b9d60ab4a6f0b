// Records: a plain struct plus one table of its fields, from which reading, writing and the debug
// text follow. Declared beside the struct, in its namespace:
//
//     struct Error {
//         ErrorCode code;
//         std::string message;
//     };
//     constexpr auto json_record(const Error*) {
//         using codec::json::field;
//         return codec::json::record<Error>("Error", field("code", &Error::code),
//                                           field("message", &Error::message));
//     }
//
// A field whose member is a std::optional may be missing or null (absent); every other field is
// required. `.defaulted()` lets a required member keep its default value when its key is missing,
// `.debug_as("type_")` shows the field under another name than its key in debug texts, and
// `.omitted_when_absent()` writes nothing for an absent optional in place of null.
//
// In a header that many files include, make the table a template of the one type, as
// `template <std::same_as<Error> Self> constexpr auto json_record(const Self*)` (and so for
// json_enum and json_wrapper): its body, and with it every field and tuple of the table, is then
// compiled only in the files that read, write or show the type. A plain function with a deduced
// return type is compiled wherever its header is included: the server API's tables cost each
// of the several hundred files that include them about 3 s. The constraint is what keeps the
// template out of every other type's overload set: a candidate whose parameter did not depend on
// it would be compiled just to learn its return type.
//
// Reading takes an object in any key order (unknown keys skipped, a known key twice refused, the
// first missing required field named in declaration order) or an array of all field values in
// declaration order. Writing gives an object of every field in declaration order, null for an
// absent optional. The debug text is `Error { code: ..., message: "..." }`, or the bare name for a
// record without fields.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/codec/src/json/dispatch.h"

namespace codec::json {

namespace detail {
template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
}  // namespace detail

template <class T, class M>
struct Field {
    std::string_view key;
    M T::*member;
    bool optional;  // a missing key leaves the member as it is (absent, or its default)
    std::string_view debug_name;
    bool omit_absent = false;  // an absent optional is left out when writing, not written null

    constexpr Field defaulted() const {
        Field f = *this;
        f.optional = true;
        return f;
    }
    constexpr Field debug_as(std::string_view name) const {
        Field f = *this;
        f.debug_name = name;
        return f;
    }
    constexpr Field omitted_when_absent() const {
        static_assert(detail::kIsOptional<M>, "only an optional member can be absent");
        Field f = *this;
        f.omit_absent = true;
        return f;
    }
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member) {
    return {key, member, detail::kIsOptional<M>, key, false};
}

template <class T, class... F>
struct RecordTable {
    static constexpr std::size_t kSize = sizeof...(F);
    static_assert(kSize <= 64, "a record has at most 64 fields");

    std::string_view name;
    std::tuple<F...> fields;
    std::array<std::string_view, kSize> keys;
    std::uint64_t required_mask;
};

template <class T, class... M>
constexpr RecordTable<T, Field<T, M>...> record(std::string_view name, Field<T, M>... fields) {
    std::uint64_t required = 0;
    std::size_t index = 0;
    ((required |= (fields.optional ? 0 : std::uint64_t{1} << index), ++index), ...);
    return {name, {fields...}, {fields.key...}, required};
}

template <class T>
concept Record = requires { json_record(static_cast<const T*>(nullptr)); };

template <Record T>
inline constexpr auto kRecordTable = json_record(static_cast<const T*>(nullptr));

namespace detail {

// How a record is named in error texts and debug texts: "struct Error" and `Error { .. }` alone,
// "struct variant QuoteStatus::Success" and `Success { .. }` as a variant of an enumeration.
struct RecordShape {
    std::string_view kind;   // "struct", "struct variant" or "tuple variant"
    std::string_view owner;  // the enumeration's name for a variant, else empty
    std::string_view name;   // the record's or the variant's name
};

std::string expected_text(const RecordShape& shape);
std::string length_text(const RecordShape& shape, std::size_t length);
// The index of `key` in `keys`, searching from `hint` on since keys mostly come in declaration
// order; keys.size() when absent.
std::size_t find_key(std::span<const std::string_view> keys, std::string_view key,
                     std::size_t hint);

template <class T, class Table, std::size_t... I>
bool read_field(Reader& r, T& value, const Table& table, std::size_t index,
                std::index_sequence<I...>) {
    bool ok = false;
    (void)((index == I && (ok = read_value(r, value.*(std::get<I>(table.fields).member)), true)) ||
           ...);
    return ok;
}

template <class T, class Table>
bool read_record_members(Reader& r, T& value, const Table& table) {
    constexpr std::size_t kSize = Table::kSize;
    std::uint64_t seen = 0;
    std::size_t hint = 0;
    std::string_view key;
    for (bool more;;) {
        if (!r.next_key(key, more)) return false;
        if (!more) break;
        std::size_t index = find_key(table.keys, key, hint);
        if (index == kSize) {
            if (!r.read_colon() || !r.skip_value()) return false;
            continue;
        }
        std::uint64_t bit = std::uint64_t{1} << index;
        if (seen & bit) return r.fail_duplicate_field(key);
        if (!r.read_colon() ||
            !read_field(r, value, table, index, std::make_index_sequence<kSize>{}))
            return false;
        seen |= bit;
        hint = index + 1;
    }
    std::uint64_t missing = table.required_mask & ~seen;
    if (missing != 0) return r.fail_missing_field(table.keys[std::countr_zero(missing)]);
    return true;
}

template <class T, class Table>
bool read_record_elements(Reader& r, T& value, const Table& table, const RecordShape& shape) {
    auto element = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        bool more;
        if (!r.next_element(more)) return false;
        if (!more) return r.fail_invalid_length(I, length_text(shape, Table::kSize));
        return read_value(r, value.*(std::get<I>(table.fields).member));
    };
    bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (element(std::integral_constant<std::size_t, I>{}) && ...);
    }(std::make_index_sequence<Table::kSize>{});
    return ok && r.end_array();
}

// A record from an object or an array.
template <class T, class Table>
bool read_record(Reader& r, T& value, const Table& table, const RecordShape& shape) {
    switch (r.peek()) {
        case Reader::Next::Object:
            return r.begin_object({}) && read_record_members(r, value, table);
        case Reader::Next::Array:
            return r.begin_array({}) && read_record_elements(r, value, table, shape);
        default:
            return r.fail_invalid_type(expected_text(shape));
    }
}

// A tuple variant's values: from an array only.
template <class T, class Table>
bool read_tuple(Reader& r, T& value, const Table& table, const RecordShape& shape) {
    if (r.peek() != Reader::Next::Array) return r.fail_invalid_type(expected_text(shape));
    return r.begin_array({}) && read_record_elements(r, value, table, shape);
}

template <class T, class F>
void write_field(Writer& w, const T& value, const F& f) {
    const auto& member = value.*(f.member);
    if constexpr (kIsOptional<std::remove_cvref_t<decltype(member)>>) {
        if (f.omit_absent && !member.has_value()) return;
    }
    w.key(f.key);
    write_value(w, member);
}

template <class T, class Table>
void write_record(Writer& w, const T& value, const Table& table) {
    w.begin_object();
    std::apply([&](const auto&... f) { (write_field(w, value, f), ...); }, table.fields);
    w.end_object();
}

template <class T, class Table>
void write_tuple(Writer& w, const T& value, const Table& table) {
    w.begin_array();
    std::apply([&](const auto&... f) { (write_value(w, value.*(f.member)), ...); }, table.fields);
    w.end_array();
}

template <class T, class Table>
void debug_record(DebugWriter& d, const T& value, const Table& table, std::string_view name) {
    d.text(name);
    if constexpr (Table::kSize > 0) {
        d.text(" { ");
        bool first = true;
        std::apply(
            [&](const auto&... f) {
                ((d.text(first ? "" : ", "), first = false, d.text(f.debug_name), d.text(": "),
                  debug_value(d, value.*(f.member))),
                 ...);
            },
            table.fields);
        d.text(" }");
    }
}

template <class T, class Table>
void debug_tuple(DebugWriter& d, const T& value, const Table& table, std::string_view name) {
    d.text(name);
    d.text("(");
    bool first = true;
    std::apply(
        [&](const auto&... f) {
            ((d.text(first ? "" : ", "), first = false, debug_value(d, value.*(f.member))), ...);
        },
        table.fields);
    d.text(")");
}

}  // namespace detail

template <Record T>
struct Codec<T> {
    static bool read(Reader& r, T& value) {
        return detail::read_record(r, value, kRecordTable<T>, {"struct", {}, kRecordTable<T>.name});
    }
    static void write(Writer& w, const T& value) {
        detail::write_record(w, value, kRecordTable<T>);
    }
    static void debug(DebugWriter& d, const T& value) {
        detail::debug_record(d, value, kRecordTable<T>, kRecordTable<T>.name);
    }
};

}  // namespace codec::json
