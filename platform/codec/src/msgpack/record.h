// Typed values read straight from MessagePack bytes, and records described by one table of their
// fields. Declared beside the struct, in its namespace:
//
//     struct PreviousAddress {
//         std::uint32_t pointer = 0;
//         bitcoin::Script script;
//     };
//     constexpr auto msgpack_record(const PreviousAddress*) {
//         using codec::msgpack::field;
//         return codec::msgpack::record<PreviousAddress>(
//             "velmarin_wallet::amp0::models::PreviousAddress",
//             field("pointer", &PreviousAddress::pointer),
//             field("script", &PreviousAddress::script, &read_script));
//     }
//
// A record reads from a map or from an array. In a map, a key selects a field by its name (a str,
// or a bin of the same bytes) or by its position (an integer in an unsigned encoding); other
// names and positions are read past, keys of any other type are refused ("expected field
// identifier"), a field selected twice is refused before its value is read, and the first
// required field not given, in table order, is named as missing. A std::optional member may be
// left out. An array holds every field in table order, the optional ones as nil when absent; a
// shorter one fails with "invalid length", a longer one with "array had incorrect length". A bin
// reads as an array of its byte values, wherever a record or a list is expected.
//
// Writing gives a map of every field by name, in table order.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/base/src/expected.h"
#include "platform/base/src/secret.h"
#include "platform/codec/src/msgpack/reader.h"
#include "platform/codec/src/msgpack/unexpected.h"
#include "platform/codec/src/msgpack/value.h"

namespace codec::msgpack {

// How a type reads from a Reader (`read`, with the depth of the value) and, where it is ever
// written, how it becomes a generic value (`to_value`). Specialised below for the builtin kinds
// and for records.
template <class T>
struct Codec;

template <class T>
std::expected<T, Error> read_value(Reader& r, std::size_t depth) {
    return Codec<T>::read(r, depth);
}

// Reads one T from the front of `bytes`; whatever follows is ignored.
template <class T>
std::expected<T, Error> read(base::ByteSpan bytes) {
    Reader r(bytes);
    return read_value<T>(r, 0);
}

template <class T>
Value to_value(const T& value) {
    return Codec<T>::to_value(value);
}

namespace detail {

// Reads the rest of a bin as the array of its byte values, with `read` given that array's reader.
template <class F>
auto read_bin_as_array(const Head& head, std::size_t depth, F read) {
    const base::Bytes array = bin_as_array(head.bytes);
    Reader sub(array);
    return read(sub, depth);
}

template <class I>
std::expected<I, Error> read_integer(Reader& r, std::size_t depth, std::string_view name) {
    const Head head = VM_TRY(r.next(depth));
    constexpr auto kMax = std::numeric_limits<I>::max();
    if (head.kind == Head::Kind::UInt) {
        if (head.uint <= kMax) return static_cast<I>(head.uint);
        return std::unexpected(invalid_value(unexpected(head), name));
    }
    if (head.kind == Head::Kind::Int) {
        if (head.sint >= 0 && static_cast<std::uint64_t>(head.sint) <= kMax) {
            return static_cast<I>(head.sint);
        }
        return std::unexpected(invalid_value(unexpected(head), name));
    }
    return std::unexpected(invalid_type(unexpected(head), name));
}

}  // namespace detail

// An integer in any encoding, signed ones included, whose value fits.
template <>
struct Codec<std::uint32_t> {
    static std::expected<std::uint32_t, Error> read(Reader& r, std::size_t depth) {
        return detail::read_integer<std::uint32_t>(r, depth, expecting::kU32);
    }
    static Value to_value(std::uint32_t v) { return UInt{v}; }
};
template <>
struct Codec<std::uint64_t> {
    static std::expected<std::uint64_t, Error> read(Reader& r, std::size_t depth) {
        return detail::read_integer<std::uint64_t>(r, depth, expecting::kU64);
    }
    static Value to_value(std::uint64_t v) { return UInt{v}; }
};

template <>
struct Codec<bool> {
    static std::expected<bool, Error> read(Reader& r, std::size_t depth) {
        const Head head = VM_TRY(r.next(depth));
        if (head.kind == Head::Kind::Bool) return head.boolean;
        return std::unexpected(invalid_type(unexpected(head), expecting::kBool));
    }
    static Value to_value(bool v) { return Value(v); }
};

// Text: a str, or a bin, holding valid UTF-8.
template <>
struct Codec<std::string> {
    static std::expected<std::string, Error> read(Reader& r, std::size_t depth);
    static Value to_value(const std::string& v) { return Str{v}; }
};

// Written as the text it holds, for records that carry a password to a peer.
template <>
struct Codec<base::Secret<std::string>> {
    static Value to_value(const base::Secret<std::string>& v) { return Str{v.expose()}; }
};

// Nil is absent.
template <class T>
struct Codec<std::optional<T>> {
    static std::expected<std::optional<T>, Error> read(Reader& r, std::size_t depth) {
        if (r.next_is_nil()) {
            if (auto nil = r.next(depth); !nil) return std::unexpected(std::move(nil.error()));
            return std::optional<T>();
        }
        return std::optional<T>(VM_TRY(read_value<T>(r, depth)));
    }
    static Value to_value(const std::optional<T>& v) {
        return v ? Codec<T>::to_value(*v) : Value(Nil{});
    }
};

// An array of T of any length; a bin as the list of its byte values.
template <class T>
struct Codec<std::vector<T>> {
    static std::expected<std::vector<T>, Error> read(Reader& r, std::size_t depth) {
        const Head head = VM_TRY(r.next(depth));
        if (head.kind == Head::Kind::Bin) {
            return detail::read_bin_as_array(
                head, depth, [](Reader& sub, std::size_t d) { return read(sub, d); });
        }
        if (head.kind != Head::Kind::Array) {
            return std::unexpected(invalid_type(unexpected(head), expecting::kSequence));
        }
        std::vector<T> items;
        // Each element takes at least one byte of what is left.
        items.reserve(std::min<std::uint64_t>(head.uint, r.remaining()));
        for (std::uint64_t i = 0; i < head.uint; ++i) {
            items.push_back(VM_TRY(read_value<T>(r, depth + 1)));
        }
        return items;
    }
    static Value to_value(const std::vector<T>& v) {
        Array items;
        items.reserve(v.size());
        for (const auto& item : v) items.push_back(Codec<T>::to_value(item));
        return items;
    }
};

// --- Records --------------------------------------------------------------------------------

template <class M>
using FieldReader = std::expected<M, Error> (*)(Reader&, std::size_t depth);

template <class T, class M>
struct Field {
    std::string_view name;
    M T::*member;
    bool optional;          // may be left out of a map (a std::optional member)
    FieldReader<M> reader;  // the field's own reading, or null for its type's
};

namespace detail {
template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
}  // namespace detail

template <class T, class M>
constexpr Field<T, M> field(std::string_view name, M T::*member, FieldReader<M> reader = nullptr) {
    return {name, member, detail::kIsOptional<M>, reader};
}

template <class T, class... F>
struct RecordTable {
    static constexpr std::size_t kSize = sizeof...(F);
    static_assert(kSize <= 64, "a record has at most 64 fields");

    std::string_view qualified_name;  // "a::b::Name": the type's full name
    std::tuple<F...> fields;
    std::array<std::string_view, kSize> names;
    std::uint64_t required_mask;

    // "Name", the last part of the full name.
    constexpr std::string_view name() const {
        const auto at = qualified_name.rfind("::");
        return at == std::string_view::npos ? qualified_name : qualified_name.substr(at + 2);
    }
};

template <class T, class... M>
constexpr RecordTable<T, Field<T, M>...> record(std::string_view qualified_name,
                                                Field<T, M>... fields) {
    std::uint64_t required = 0;
    std::size_t index = 0;
    ((required |= (fields.optional ? 0 : std::uint64_t{1} << index), ++index), ...);
    return {qualified_name, {fields...}, {fields.name...}, required};
}

template <class T>
concept Record = requires { msgpack_record(static_cast<const T*>(nullptr)); };

template <Record T>
inline constexpr auto kRecordTable = msgpack_record(static_cast<const T*>(nullptr));

namespace detail {

// "struct Name" and "struct Name with N elements".
std::string record_expected(std::string_view name);
std::string record_length(std::string_view name, std::size_t fields);

// The field a map key selects: its index, `names.size()` for none, or the failure of a key of a
// type that names no field.
std::expected<std::size_t, Error> select_field(const Head& key, const std::string_view* names,
                                               std::size_t count);

template <class T, class F>
std::expected<void, Error> read_one(Reader& r, std::size_t depth, T& value, const F& f) {
    using M = std::remove_cvref_t<decltype(value.*(f.member))>;
    // A member of a type without a reader of its own (a script) always comes with one.
    if constexpr (requires { Codec<M>::read(r, depth); }) {
        if (!f.reader) {
            value.*(f.member) = VM_TRY(read_value<M>(r, depth));
            return {};
        }
    }
    value.*(f.member) = VM_TRY(f.reader(r, depth));
    return {};
}

template <class T, class Table, std::size_t... I>
std::expected<void, Error> read_field(Reader& r, std::size_t depth, T& value, const Table& table,
                                      std::size_t index, std::index_sequence<I...>) {
    std::expected<void, Error> result;
    (void)((index == I && (result = read_one(r, depth, value, std::get<I>(table.fields)), true)) ||
           ...);
    return result;
}

template <class T>
std::expected<T, Error> read_record(Reader& r, std::size_t depth) {
    constexpr auto& table = kRecordTable<T>;
    using Table = std::remove_cvref_t<decltype(table)>;
    constexpr std::size_t kSize = Table::kSize;
    constexpr auto kIndices = std::make_index_sequence<kSize>{};
    const Head head = VM_TRY(r.next(depth));
    T value{};
    if (head.kind == Head::Kind::Map) {
        std::uint64_t seen = 0;
        for (std::uint64_t i = 0; i < head.uint; ++i) {
            const Head key = VM_TRY(r.next(depth + 1));
            const std::size_t index = VM_TRY(select_field(key, table.names.data(), kSize));
            if (index == kSize) {
                VM_TRY_VOID(r.skip(depth + 1));
                continue;
            }
            const std::uint64_t bit = std::uint64_t{1} << index;
            if (seen & bit) return std::unexpected(duplicate_field(table.names[index]));
            VM_TRY_VOID(read_field(r, depth + 1, value, table, index, kIndices));
            seen |= bit;
        }
        if (const std::uint64_t missing = table.required_mask & ~seen; missing != 0) {
            return std::unexpected(missing_field(table.names[std::countr_zero(missing)]));
        }
        return value;
    }
    if (head.kind == Head::Kind::Array) {
        const std::size_t present = std::min<std::uint64_t>(head.uint, kSize);
        for (std::size_t index = 0; index < present; ++index) {
            VM_TRY_VOID(read_field(r, depth + 1, value, table, index, kIndices));
        }
        if (head.uint < kSize) {
            return std::unexpected(invalid_length(head.uint, record_length(table.name(), kSize)));
        }
        if (head.uint > kSize) return std::unexpected(incorrect_length(kSize));
        return value;
    }
    if (head.kind == Head::Kind::Bin) {
        return read_bin_as_array(head, depth,
                                 [](Reader& sub, std::size_t d) { return read_record<T>(sub, d); });
    }
    return std::unexpected(invalid_type(unexpected(head), record_expected(table.name())));
}

}  // namespace detail

template <Record T>
struct Codec<T> {
    static std::expected<T, Error> read(Reader& r, std::size_t depth) {
        return detail::read_record<T>(r, depth);
    }
    static Value to_value(const T& value) {
        Map entries;
        std::apply(
            [&](const auto&... f) {
                (entries.emplace_back(Str{std::string(f.name)},
                                      msgpack::to_value(value.*(f.member))),
                 ...);
            },
            kRecordTable<T>.fields);
        return entries;
    }
};

// The type's full name, as failure texts about it say: a record's from its table, "bool",
// "std::string", and "std::vector<NAME>" for a list.
template <class T>
struct TypeName;
template <Record T>
struct TypeName<T> {
    static std::string get() { return std::string(kRecordTable<T>.qualified_name); }
};
template <>
struct TypeName<bool> {
    static std::string get() { return "bool"; }
};
template <>
struct TypeName<std::string> {
    static std::string get() { return "std::string"; }
};
template <>
struct TypeName<std::uint32_t> {
    static std::string get() { return "std::uint32_t"; }
};
template <class T>
struct TypeName<std::vector<T>> {
    static std::string get() { return "std::vector<" + TypeName<T>::get() + ">"; }
};

template <class T>
std::string type_name() {
    return TypeName<T>::get();
}

}  // namespace codec::msgpack
