// Records as CBOR maps: a plain struct plus one table of its members, from which writing, reading
// and the debug text follow. Declared beside the struct, in its namespace, listing every member
// in declaration order (a record is read by building the struct from its decoded fields):
//
//     struct Prevout {
//         std::string txid;
//         std::uint32_t vout = 0;
//     };
//     constexpr auto cbor_record(const Prevout*) {
//         using codec::cbor::field;
//         return codec::cbor::record<Prevout>("Prevout", field("txid", &Prevout::txid),
//                                             field("vout", &Prevout::vout));
//     }
//
// Writing gives a map of the fields in table order: an absent optional is left out, a field
// marked `.omit_when_empty()` is left out when empty, and a variant of records (marked
// `.flattened()` for the reader's sake) writes the keys of its alternative in its place. Reading
// takes the entries in wire order: unknown keys are skipped, a known key twice is refused, tags are
// looked through, an optional that is null or missing is absent, and after the last entry the first
// missing required field is named. The debug text is `Prevout { txid: "..", vout: 1 }`; byte
// strings show as hex.
//
// Include this only in the .cpp files that read or write records: it is all templates.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/base/src/hex.h"
#include "platform/codec/src/cbor/diagnostic.h"
#include "platform/codec/src/cbor/value.h"
#include "platform/codec/src/display.h"

namespace codec::cbor {

// A reading failure: the decoder's message, such as "missing field `id`".
using ReadError = std::string;

// "invalid type: {found}, expected {expected}".
std::string invalid_type(const Value& found, std::string_view expected);
// The value inside every tag except the bignum tags 2 and 3.
const Value& without_tags(const Value& value);

// How one type is written, read and shown. Specialise it for a type of your own, or give the type
// a record table (`cbor_record`) or an enumeration table (`cbor_enumeration`).
template <class T, class = void>
struct Codec;

// ---- Enumerations: written as their wire name; read from that text, or from a one-entry map
// from the name to null.

template <class E>
struct EnumName {
    E value;
    std::string_view wire;   // on the wire
    std::string_view debug;  // in debug texts
};

template <class E, std::size_t N>
struct EnumTable {
    std::array<EnumName<E>, N> names;
};

template <class E, class... Names>
constexpr EnumTable<E, sizeof...(Names)> enumeration(Names... names) {
    return {{EnumName<E>(names)...}};
}

template <class T>
concept Enumeration = requires { cbor_enumeration(static_cast<const T*>(nullptr)); };

template <Enumeration E>
inline constexpr auto kEnumTable = cbor_enumeration(static_cast<const E*>(nullptr));

template <Enumeration E>
constexpr std::string_view wire_name(E value) {
    for (const auto& n : kEnumTable<E>.names) {
        if (n.value == value) return n.wire;
    }
    return {};
}

// "unknown variant `{name}`, expected one of `A`, `B`".
std::string unknown_variant(std::string_view name, const std::vector<std::string_view>& wire_names);

template <Enumeration E>
struct Codec<E> {
    static Value write(E value) { return Text{std::string(wire_name(value))}; }
    static std::expected<E, ReadError> read(const Value& in) {
        const Value& v = without_tags(in);
        const Text* name = v.get_if<Text>();
        if (const auto* map = v.get_if<Map>(); map != nullptr && map->size() == 1) {
            name = without_tags(map->front().first).template get_if<Text>();
            if (name == nullptr)
                return std::unexpected(invalid_type(map->front().first, "a string"));
            const Value& unit = without_tags(map->front().second);
            if (!unit.is<Null>()) return std::unexpected(invalid_type(unit, "unit"));
        }
        if (name == nullptr) return std::unexpected(invalid_type(v, "map"));
        std::vector<std::string_view> known;
        for (const auto& n : kEnumTable<E>.names) {
            if (n.wire == name->text) return n.value;
            known.push_back(n.wire);
        }
        return std::unexpected(unknown_variant(name->text, known));
    }
    static void debug(std::string& out, E value) {
        for (const auto& n : kEnumTable<E>.names) {
            if (n.value == value) out += n.debug;
        }
    }
};

// ---- Built-in types.

template <>
struct Codec<bool> {
    static Value write(bool v) { return v; }
    static std::expected<bool, ReadError> read(const Value& in);
    static void debug(std::string& out, bool v) { out += v ? "true" : "false"; }
};

// Unsigned and signed integers: a CBOR integer or a bignum whose value fits.
std::expected<std::uint64_t, ReadError> read_unsigned(const Value& in, std::uint64_t max,
                                                      std::string_view expected);
std::expected<std::int64_t, ReadError> read_signed(const Value& in);

template <class T>
    requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
struct Codec<T> {
    static constexpr std::string_view kName = sizeof(T) == 1   ? "u8"
                                              : sizeof(T) == 2 ? "u16"
                                              : sizeof(T) == 4 ? "u32"
                                                               : "u64";
    static Value write(T v) { return Unsigned{v}; }
    static std::expected<T, ReadError> read(const Value& in) {
        auto v = read_unsigned(in, std::numeric_limits<T>::max(), kName);
        if (!v) return std::unexpected(std::move(v.error()));
        return static_cast<T>(*v);
    }
    static void debug(std::string& out, T v) { out += std::to_string(v); }
};

template <>
struct Codec<std::int64_t> {
    static Value write(std::int64_t v) { return integer(v); }
    static std::expected<std::int64_t, ReadError> read(const Value& in) { return read_signed(in); }
    static void debug(std::string& out, std::int64_t v) { out += std::to_string(v); }
};

template <>
struct Codec<std::string> {
    static Value write(const std::string& v) { return Text{v}; }
    static std::expected<std::string, ReadError> read(const Value& in);
    static void debug(std::string& out, const std::string& v) { out += quoted(v); }
};

template <>
struct Codec<base::Bytes> {
    static Value write(const base::Bytes& v) { return ByteString{v}; }
    static std::expected<base::Bytes, ReadError> read(const Value& in);
    static void debug(std::string& out, const base::Bytes& v) { out += base::to_hex(v); }
};

// Any value, kept as it is (tags included).
template <>
struct Codec<Value> {
    static Value write(const Value& v) { return v; }
    static std::expected<Value, ReadError> read(const Value& in) { return in; }
    static void debug(std::string& out, const Value& v) { out += diagnostic(v); }
};

template <class T>
struct Codec<std::vector<T>> {
    static Value write(const std::vector<T>& v) {
        Array items;
        items.reserve(v.size());
        for (const auto& item : v) items.push_back(Codec<T>::write(item));
        return items;
    }
    static std::expected<std::vector<T>, ReadError> read(const Value& in) {
        const auto* items = without_tags(in).template get_if<Array>();
        if (items == nullptr) return std::unexpected(invalid_type(without_tags(in), "array"));
        std::vector<T> out;
        out.reserve(items->size());
        for (const auto& item : *items) {
            auto v = Codec<T>::read(item);
            if (!v) return std::unexpected(std::move(v.error()));
            out.push_back(std::move(*v));
        }
        return out;
    }
    static void debug(std::string& out, const std::vector<T>& v) {
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0) out += ", ";
            Codec<T>::debug(out, v[i]);
        }
        out += ']';
    }
};

// An optional inside a list: null when absent. (An optional field is left out instead.)
template <class T>
struct Codec<std::optional<T>> {
    static Value write(const std::optional<T>& v) { return v ? Codec<T>::write(*v) : Value{}; }
    static std::expected<std::optional<T>, ReadError> read(const Value& in) {
        if (without_tags(in).template is<Null>()) return std::optional<T>{};
        auto v = Codec<T>::read(in);
        if (!v) return std::unexpected(std::move(v.error()));
        return std::optional<T>(std::move(*v));
    }
    static void debug(std::string& out, const std::optional<T>& v) {
        if (!v) {
            out += "None";
            return;
        }
        out += "Some(";
        Codec<T>::debug(out, *v);
        out += ')';
    }
};

// A map from text keys, ordered by key; a key given twice keeps the later value.
template <class T>
struct Codec<std::map<std::string, T>> {
    static std::expected<std::map<std::string, T>, ReadError> read(const Value& in) {
        const auto* entries = without_tags(in).template get_if<Map>();
        if (entries == nullptr) return std::unexpected(invalid_type(without_tags(in), "map"));
        std::map<std::string, T> out;
        for (const auto& [key, value] : *entries) {
            auto k = Codec<std::string>::read(key);
            if (!k) return std::unexpected(std::move(k.error()));
            auto v = Codec<T>::read(value);
            if (!v) return std::unexpected(std::move(v.error()));
            out.insert_or_assign(std::move(*k), std::move(*v));
        }
        return out;
    }
    static void debug(std::string& out, const std::map<std::string, T>& v) {
        out += '{';
        bool first = true;
        for (const auto& [key, value] : v) {
            if (!first) out += ", ";
            first = false;
            out += quoted(key);
            out += ": ";
            Codec<T>::debug(out, value);
        }
        out += '}';
    }
};

// ---- Records.

template <class T, class M>
struct Field {
    std::string_view key;
    M T::*member;
    std::string_view label;      // the name in debug texts
    bool omit_empty = false;     // a byte string or list left out when empty
    bool flatten = false;        // marks a variant of records, whose keys go in its place
    bool redacted = false;       // shown as "<redacted>" (Some(<redacted>) when optional)
    bool length_only = false;    // shown as its length under the label
    bool presence_only = false;  // shown as true or false, whether present
    bool hidden = false;         // not shown at all

    constexpr Field omit_when_empty() const { return with(&Field::omit_empty); }
    constexpr Field flattened() const { return with(&Field::flatten); }
    constexpr Field redact() const { return with(&Field::redacted); }
    constexpr Field show_length(std::string_view name) const {
        Field f = with(&Field::length_only);
        f.label = name;
        return f;
    }
    constexpr Field show_presence(std::string_view name) const {
        Field f = with(&Field::presence_only);
        f.label = name;
        return f;
    }
    constexpr Field hide() const { return with(&Field::hidden); }
    constexpr Field labelled(std::string_view name) const {
        Field f = *this;
        f.label = name;
        return f;
    }

private:
    constexpr Field with(bool Field::*flag) const {
        Field f = *this;
        f.*flag = true;
        return f;
    }
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member) {
    return {key, member, key};
}

template <class T, class... F>
struct RecordTable {
    std::string_view name;
    std::tuple<F...> fields;
};

template <class T, class... F>
constexpr RecordTable<T, F...> record(std::string_view name, F... fields) {
    return {name, {fields...}};
}

template <class T>
concept Record = requires { cbor_record(static_cast<const T*>(nullptr)); };

template <Record T>
inline constexpr auto kRecordTable = cbor_record(static_cast<const T*>(nullptr));

namespace detail {

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class T>
inline constexpr bool kIsVariant = false;
template <class... A>
inline constexpr bool kIsVariant<std::variant<A...>> = true;

template <class M>
bool is_empty(const M& v) {
    if constexpr (requires { v.empty(); }) {
        return v.empty();
    } else {
        return false;
    }
}

template <class R>
void write_fields(Map& out, const R& value);

template <class... A>
void write_flat(Map& out, const std::variant<A...>& v) {
    std::visit([&](const auto& alt) { write_fields(out, alt); }, v);
}

template <class R>
void write_fields(Map& out, const R& value) {
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    const auto& m = value.*(f.member);
                    using M = std::remove_cvref_t<decltype(m)>;
                    if constexpr (kIsVariant<M>) {
                        write_flat(out, m);
                    } else if constexpr (kIsOptional<M>) {
                        if (!m) return;
                        using Inner = typename M::value_type;
                        if (f.omit_empty && is_empty(*m)) return;
                        out.emplace_back(Text{std::string(f.key)}, Codec<Inner>::write(*m));
                    } else {
                        if (f.omit_empty && is_empty(m)) return;
                        out.emplace_back(Text{std::string(f.key)}, Codec<M>::write(m));
                    }
                }(),
                ...);
        },
        kRecordTable<R>.fields);
}

template <class... A>
void debug_flat(std::string& out, const std::variant<A...>& v);

template <class R>
void debug_record(std::string& out, const R& value) {
    out += kRecordTable<R>.name;
    out += " {";
    bool first = true;
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    if (f.hidden) return;
                    out += first ? " " : ", ";
                    first = false;
                    out += f.label;
                    out += ": ";
                    const auto& m = value.*(f.member);
                    using M = std::remove_cvref_t<decltype(m)>;
                    if (f.presence_only) {
                        if constexpr (kIsOptional<M>) {
                            out += m.has_value() ? "true" : "false";
                        } else {
                            out += is_empty(m) ? "false" : "true";
                        }
                    } else if (f.length_only) {
                        if constexpr (requires { m.size(); }) out += std::to_string(m.size());
                    } else if (f.redacted) {
                        if constexpr (kIsOptional<M>) {
                            out += m ? "Some(<redacted>)" : "None";
                        } else {
                            out += "<redacted>";
                        }
                    } else if constexpr (kIsVariant<M>) {
                        debug_flat(out, m);
                    } else {
                        Codec<M>::debug(out, m);
                    }
                }(),
                ...);
        },
        kRecordTable<R>.fields);
    out += first ? "}" : " }";
}

template <class... A>
void debug_flat(std::string& out, const std::variant<A...>& v) {
    std::visit([&](const auto& alt) { Codec<std::remove_cvref_t<decltype(alt)>>::debug(out, alt); },
               v);
}

template <class R, std::size_t I>
using MemberOf = std::remove_cvref_t<decltype(std::declval<const R&>().*
                                              (std::get<I>(kRecordTable<R>.fields).member))>;

template <class R, std::size_t... I>
std::expected<R, ReadError> read_record(const Value& in, std::index_sequence<I...>) {
    const auto* entries = without_tags(in).template get_if<Map>();
    if (entries == nullptr) return std::unexpected(invalid_type(without_tags(in), "map"));
    constexpr auto& table = kRecordTable<R>;
    std::tuple<std::optional<MemberOf<R, I>>...> slots;
    std::array<bool, sizeof...(I)> seen{};
    std::optional<ReadError> failure;
    for (const auto& [key, value] : *entries) {
        const auto* name = without_tags(key).template get_if<Text>();
        if (name == nullptr) return std::unexpected(invalid_type(without_tags(key), "a string"));
        const bool matched = ([&] {
            const auto& f = std::get<I>(table.fields);
            if (f.key != name->text) return false;
            if (seen[I]) {
                failure = fmt::format("duplicate field `{}`", f.key);
                return true;
            }
            seen[I] = true;
            using M = MemberOf<R, I>;
            if constexpr (kIsOptional<M>) {
                if (without_tags(value).template is<Null>()) {
                    std::get<I>(slots).emplace();
                    return true;
                }
                auto v = Codec<typename M::value_type>::read(value);
                if (!v) {
                    failure = std::move(v.error());
                } else {
                    std::get<I>(slots).emplace(std::move(*v));
                }
            } else {
                auto v = Codec<M>::read(value);
                if (!v) {
                    failure = std::move(v.error());
                } else {
                    std::get<I>(slots).emplace(std::move(*v));
                }
            }
            return true;
        }() || ...);
        (void)matched;
        if (failure) return std::unexpected(std::move(*failure));
    }
    (
        [&] {
            if (failure) return;
            using M = MemberOf<R, I>;
            if (std::get<I>(slots)) return;
            if constexpr (kIsOptional<M>) {
                std::get<I>(slots).emplace();
            } else {
                failure = fmt::format("missing field `{}`", std::get<I>(table.fields).key);
            }
        }(),
        ...);
    if (failure) return std::unexpected(std::move(*failure));
    return R{std::move(*std::get<I>(slots))...};
}

}  // namespace detail

template <Record R>
struct Codec<R> {
    static Value write(const R& value) {
        Map out;
        detail::write_fields(out, value);
        return out;
    }
    static std::expected<R, ReadError> read(const Value& in) {
        constexpr std::size_t n = std::tuple_size_v<decltype(kRecordTable<R>.fields)>;
        return detail::read_record<R>(in, std::make_index_sequence<n>{});
    }
    static void debug(std::string& out, const R& value) { detail::debug_record(out, value); }
};

// The map of a record, the record read from a value, and its debug text.
template <class T>
Value to_value(const T& value) {
    return Codec<T>::write(value);
}
template <class T>
std::expected<T, ReadError> from_value(const Value& value) {
    return Codec<T>::read(value);
}
template <class T>
std::string debug_text(const T& value) {
    std::string out;
    Codec<T>::debug(out, value);
    return out;
}

}  // namespace codec::cbor
