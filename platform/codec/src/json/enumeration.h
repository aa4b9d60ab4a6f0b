// Enumerations: an enum class or a std::variant plus one table of its variants in declaration
// order, from which reading, writing and the debug text follow. Declared beside the type:
//
//     enum class ErrorCode { ParseError, InvalidRequest, ..., Unknown };
//     constexpr auto json_enum(const ErrorCode*) {
//         return codec::json::enumeration<ErrorCode>("ErrorCode", {"ParseError", ..., "Unknown"})
//             .with_catch_all(ErrorCode::Unknown);
//     }
//
//     using QuoteStatus = std::variant<QuoteSuccess, QuoteLowBalance, QuoteError>;
//     constexpr auto json_enum(const QuoteStatus*) {
//         using namespace codec::json;
//         return enumeration<QuoteStatus>("QuoteStatus", {struct_variant("Success"),
//             struct_variant("LowBalance"), struct_variant("Error")});
//     }
//
// The values of an enum class are its variants' positions (0, 1, ...). The alternatives of a
// variant stand in the table's order; each variant has a kind:
//   - unit: the bare string "Name", also read from {"Name":null};
//   - newtype: {"Name":VALUE}, VALUE read and written by the alternative's own codec;
//   - tuple: {"Name":[A,B]}, the values being the fields of the alternative's record table;
//   - struct: {"Name":{...}} or {"Name":[...]}, the alternative's record table read as a record
//     named "struct variant Enum::Name".
// A variant with data is never read from a bare string. The object form has exactly one key.
// A catch-all variant (a unit variant) stands for every name the table does not list. Without one,
// an unknown name fails with "unknown variant `X`, expected one of ..." listing the wire names in
// declaration order.
//
// Variants are told apart by position, never by type, so an alternative type may repeat (many
// methods share the same empty result). A variant's debug name (the wire name unless given, as in
// `newtype("list_markets", "ListMarkets")`) shows in debug texts and error texts: `Name`,
// `Name(value)`, `Name(a, b)`, `Name { field: value }`.
//
// The table is found by argument-dependent lookup: for a std::variant alias through its
// alternatives, so at least one of them must belong to the enumeration's namespace. A variant of
// standard types only is declared as its own struct instead, derived from the std::variant (and
// so is an enumeration whose alternatives another enumeration has in the same order):
//     struct RequestId : std::variant<std::string, std::int64_t> { using variant::variant; };
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/base/src/assert.h"
#include "platform/codec/src/json/dispatch.h"
#include "platform/codec/src/json/record.h"

namespace codec::json {

enum class VariantKind { Unit, Newtype, Tuple, Struct };

struct Variant {
    std::string_view name;  // on the wire
    VariantKind kind = VariantKind::Unit;
    std::string_view debug_name;

    constexpr Variant() = default;
    // A unit variant named by a plain text: the form of enum class tables.
    constexpr Variant(const char* unit_name) : name(unit_name), debug_name(unit_name) {}
    constexpr Variant(std::string_view wire_name, VariantKind variant_kind,
                      std::string_view shown_name)
        : name(wire_name),
          kind(variant_kind),
          debug_name(shown_name.empty() ? wire_name : shown_name) {}
};

constexpr Variant unit(std::string_view name, std::string_view debug_name = {}) {
    return {name, VariantKind::Unit, debug_name};
}
constexpr Variant newtype(std::string_view name, std::string_view debug_name = {}) {
    return {name, VariantKind::Newtype, debug_name};
}
constexpr Variant tuple_variant(std::string_view name, std::string_view debug_name = {}) {
    return {name, VariantKind::Tuple, debug_name};
}
constexpr Variant struct_variant(std::string_view name, std::string_view debug_name = {}) {
    return {name, VariantKind::Struct, debug_name};
}

template <class E, std::size_t N>
struct EnumTable {
    static constexpr std::size_t kSize = N;
    static constexpr std::size_t kNone = N;

    std::string_view name;
    std::array<Variant, N> variants;
    std::array<std::string_view, N> names;  // the wire names
    std::size_t catch_all = kNone;

    constexpr EnumTable with_catch_all(std::size_t index) const {
        EnumTable t = *this;
        t.catch_all = index;
        return t;
    }
    constexpr EnumTable with_catch_all(E value) const
        requires std::is_enum_v<E>
    {
        return with_catch_all(static_cast<std::size_t>(value));
    }
};

template <class E, std::size_t N>
constexpr EnumTable<E, N> enumeration(std::string_view name, const Variant (&variants)[N]) {
    EnumTable<E, N> table{name, {}, {}, N};
    for (std::size_t k = 0; k < N; ++k) {
        table.variants[k] = variants[k];
        table.names[k] = variants[k].name;
    }
    return table;
}

// An enumeration without variants, of which no value can be read.
template <class E>
constexpr EnumTable<E, 0> enumeration(std::string_view name) {
    return {name, {}, {}, 0};
}

template <class T>
concept Enumeration = requires { json_enum(static_cast<const T*>(nullptr)); };

template <Enumeration T>
inline constexpr auto kEnumTable = json_enum(static_cast<const T*>(nullptr));

namespace detail {

template <class... A>
std::variant<A...> variant_base(const std::variant<A...>*);

template <class T>
concept IsVariant = requires { variant_base(static_cast<const T*>(nullptr)); };

// The std::variant that T is or derives from.
template <class T>
using VariantBase = decltype(variant_base(static_cast<const T*>(nullptr)));

template <class V, std::size_t I>
using AlternativeAt = std::variant_alternative_t<I, VariantBase<V>>;

// The position of the variant `name`, the catch-all for an unknown name, or kNone after failing
// with the unknown-variant error.
template <class Table>
std::size_t find_variant(Reader& r, const Table& table, std::string_view name) {
    for (std::size_t k = 0; k < Table::kSize; ++k) {
        if (table.names[k] == name) return k;
    }
    if (table.catch_all != Table::kNone) return table.catch_all;
    r.fail_unknown_variant(name, table.names);
    return Table::kNone;
}

std::string_view variant_kind_text(VariantKind kind);

template <class E, class Table>
bool read_unit_enum(Reader& r, E& value, const Table& table) {
    std::string_view name;
    std::size_t index;
    switch (r.peek()) {
        case Reader::Next::String:
            if (!r.read_string_view(name, {})) return false;
            index = find_variant(r, table, name);
            if (index == Table::kNone) return false;
            value = static_cast<E>(index);
            return true;
        case Reader::Next::Object:
            if (!r.begin_variant_object(name)) return false;
            index = find_variant(r, table, name);
            if (index == Table::kNone || !r.read_colon() || !r.read_null("unit")) return false;
            value = static_cast<E>(index);
            return r.end_variant_object();
        default:
            return r.fail_expected_value();
    }
}

template <class V, class Table, std::size_t I>
bool read_variant_payload(Reader& r, V& value, const Table& table) {
    constexpr VariantKind kKind = kEnumTable<V>.variants[I].kind;
    auto& alternative = value.template emplace<I>();
    if constexpr (kKind == VariantKind::Unit) {
        return r.read_null("unit");
    } else if constexpr (kKind == VariantKind::Newtype) {
        return read_value(r, alternative);
    } else {
        using Alternative = AlternativeAt<V, I>;
        RecordShape shape{kKind == VariantKind::Tuple ? "tuple variant" : "struct variant",
                          table.name, table.variants[I].debug_name};
        if constexpr (kKind == VariantKind::Tuple) {
            return read_tuple(r, alternative, kRecordTable<Alternative>, shape);
        } else {
            return read_record(r, alternative, kRecordTable<Alternative>, shape);
        }
    }
}

template <class V, class Table>
bool read_variant_enum(Reader& r, V& value, const Table& table) {
    std::string_view name;
    std::size_t index;
    switch (r.peek()) {
        case Reader::Next::String: {
            if (!r.read_string_view(name, {})) return false;
            index = find_variant(r, table, name);
            if (index == Table::kNone) return false;
            VariantKind kind = table.variants[index].kind;
            if (kind != VariantKind::Unit) {
                return r.fail_invalid_type("unit variant", variant_kind_text(kind));
            }
            bool ok = false;
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (void)((index == I && (value.template emplace<I>(), ok = true)) || ...);
            }(std::make_index_sequence<Table::kSize>{});
            return ok;
        }
        case Reader::Next::Object: {
            if (!r.begin_variant_object(name)) return false;
            index = find_variant(r, table, name);
            if (index == Table::kNone || !r.read_colon()) return false;
            bool ok = false;
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (void)((index == I &&
                        (ok = read_variant_payload<V, Table, I>(r, value, table), true)) ||
                       ...);
            }(std::make_index_sequence<Table::kSize>{});
            return ok && r.end_variant_object();
        }
        default:
            return r.fail_expected_value();
    }
}

template <class V, class Table, std::size_t I>
void write_variant(Writer& w, const V& value, const Table& table) {
    constexpr VariantKind kKind = kEnumTable<V>.variants[I].kind;
    const auto& alternative = std::get<I>(value);
    std::string_view name = table.variants[I].name;
    if constexpr (kKind == VariantKind::Unit) {
        w.string(name);
        return;
    } else {
        w.begin_object();
        w.key(name);
        if constexpr (kKind == VariantKind::Newtype) {
            write_value(w, alternative);
        } else if constexpr (kKind == VariantKind::Tuple) {
            write_tuple(w, alternative, kRecordTable<AlternativeAt<V, I>>);
        } else {
            write_record(w, alternative, kRecordTable<AlternativeAt<V, I>>);
        }
        w.end_object();
    }
}

template <class V, class Table, std::size_t I>
void debug_variant(DebugWriter& d, const V& value, const Table& table) {
    constexpr VariantKind kKind = kEnumTable<V>.variants[I].kind;
    const auto& alternative = std::get<I>(value);
    std::string_view name = table.variants[I].debug_name;
    if constexpr (kKind == VariantKind::Unit) {
        d.text(name);
    } else if constexpr (kKind == VariantKind::Newtype) {
        d.text(name);
        d.text("(");
        debug_value(d, alternative);
        d.text(")");
    } else if constexpr (kKind == VariantKind::Tuple) {
        debug_tuple(d, alternative, kRecordTable<AlternativeAt<V, I>>, name);
    } else {
        debug_record(d, alternative, kRecordTable<AlternativeAt<V, I>>, name);
    }
}

}  // namespace detail

template <Enumeration T>
struct Codec<T> {
    static constexpr const auto& kTable = kEnumTable<T>;
    using Table = std::remove_cvref_t<decltype(kEnumTable<T>)>;
    static_assert(std::is_enum_v<T> || detail::IsVariant<T>,
                  "an enumeration is an enum class or a std::variant");

    static bool read(Reader& r, T& value) {
        if constexpr (std::is_enum_v<T>) {
            return detail::read_unit_enum(r, value, kTable);
        } else {
            static_assert(std::variant_size_v<detail::VariantBase<T>> == kTable.kSize,
                          "the table lists every alternative of the variant");
            return detail::read_variant_enum(r, value, kTable);
        }
    }

    static void write(Writer& w, const T& value) {
        if constexpr (std::is_enum_v<T>) {
            w.string(kTable.names[checked_index(static_cast<std::size_t>(value))]);
        } else {
            visit_index(value, [&]<std::size_t I>() {
                detail::write_variant<T, Table, I>(w, value, kTable);
            });
        }
    }

    static void debug(DebugWriter& d, const T& value) {
        if constexpr (std::is_enum_v<T>) {
            d.text(kTable.variants[checked_index(static_cast<std::size_t>(value))].debug_name);
        } else {
            visit_index(value, [&]<std::size_t I>() {
                detail::debug_variant<T, Table, I>(d, value, kTable);
            });
        }
    }

private:
    static std::size_t checked_index(std::size_t index) {
        VM_ASSERT(index < kTable.kSize, "must be a declared variant");
        return index;
    }

    template <class F>
    static void visit_index(const T& value, F&& f) {
        std::size_t index = checked_index(value.index());
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((index == I && (f.template operator()<I>(), true)) || ...);
        }(std::make_index_sequence<kTable.kSize>{});
    }
};

}  // namespace codec::json
