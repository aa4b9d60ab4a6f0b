// The compact forms of the standard types: flags, single bytes, LEB128 integers (zig-zag first
// when signed), texts, byte strings, fixed-size byte values, optionals, sequences, variants and
// secrets.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/src/assert.h"
#include "platform/base/src/bytes.h"
#include "platform/base/src/expected.h"
#include "platform/base/src/secret.h"
#include "platform/codec/src/compact/dispatch.h"
#include "platform/codec/src/leb128.h"
#include "platform/codec/src/utf8.h"

namespace codec::compact {

// A flag: one byte, 0 or 1; any other byte is refused.
template <>
struct Codec<bool> {
    static constexpr bool kTakesBytes = true;
    static void write(base::Bytes& out, bool value) { out.push_back(value ? 1 : 0); }
    static std::expected<bool, Error> read(Reader& r) {
        const std::uint8_t b = VM_TRY(r.byte());
        if (b > 1) return std::unexpected(Error{Error::Kind::InvalidFlag, b});
        return b == 1;
    }
};

// Single bytes stand as they are.
template <class T>
    requires std::same_as<T, std::uint8_t> || std::same_as<T, std::int8_t>
struct Codec<T> {
    static constexpr bool kTakesBytes = true;
    static void write(base::Bytes& out, T value) {
        out.push_back(static_cast<std::uint8_t>(value));
    }
    static std::expected<T, Error> read(Reader& r) { return static_cast<T>(VM_TRY(r.byte())); }
};

template <class T>
concept WideInteger = std::integral<T> && (sizeof(T) > 1) && !std::same_as<T, wchar_t> &&
                      !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

// Wider unsigned integers: LEB128, the shortest form written, longer ones read while the value
// fits the type.
template <class T>
    requires WideInteger<T> && std::unsigned_integral<T>
struct Codec<T> {
    static constexpr bool kTakesBytes = true;
    static void write(base::Bytes& out, T value) { write_leb128(out, value); }
    static std::expected<T, Error> read(Reader& r) {
        return static_cast<T>(VM_TRY(r.varint(std::numeric_limits<T>::digits)));
    }
};

// Wider signed integers: zig-zag (0, -1, 1, -2, ... as 0, 1, 2, 3, ...), then LEB128.
template <class T>
    requires WideInteger<T> && std::signed_integral<T>
struct Codec<T> {
    using U = std::make_unsigned_t<T>;
    static constexpr bool kTakesBytes = true;
    static void write(base::Bytes& out, T value) {
        const U u = static_cast<U>(value);
        const U sign = value < 0 ? static_cast<U>(~U{0}) : U{0};
        write_leb128(out, static_cast<U>(static_cast<U>(u << 1) ^ sign));
    }
    static std::expected<T, Error> read(Reader& r) {
        const U u = static_cast<U>(VM_TRY(r.varint(std::numeric_limits<U>::digits)));
        return static_cast<T>(static_cast<U>(u >> 1) ^ static_cast<U>(U{0} - (u & 1)));
    }
};

// A text: its byte length, then its UTF-8 bytes. Writing anything but UTF-8 would make a record
// that no reader takes back, so it is a broken invariant.
template <>
struct Codec<std::string> {
    static constexpr bool kTakesBytes = true;
    static void write(base::Bytes& out, const std::string& text) {
        VM_ASSERT(is_valid_utf8(text), "must not fail");
        write_leb128(out, text.size());
        out.insert(out.end(), text.begin(), text.end());
    }
    static std::expected<std::string, Error> read(Reader& r) {
        const std::uint64_t length = VM_TRY(r.varint(64));
        const base::ByteSpan bytes = VM_TRY(r.take(length));
        std::string text(bytes.begin(), bytes.end());
        if (!is_valid_utf8(text)) return std::unexpected(Error{Error::Kind::InvalidUtf8});
        return text;
    }
};

// A sequence: its count, then its elements. A byte string is the sequence of its bytes.
template <class T>
struct Codec<std::vector<T>> {
    static_assert(::codec::compact::kTakesBytes<T>,
                  "sequence elements must take at least one byte each");
    static constexpr bool kTakesBytes = true;
    static void write(base::Bytes& out, const std::vector<T>& values) {
        write_leb128(out, values.size());
        if constexpr (std::same_as<T, std::uint8_t>) {
            out.insert(out.end(), values.begin(), values.end());
        } else {
            for (const auto& value : values) write_value(out, value);
        }
    }
    static std::expected<std::vector<T>, Error> read(Reader& r) {
        const std::uint64_t count = VM_TRY(r.varint(64));
        // Each element takes a byte at least, so a count past the bytes left cannot be met.
        if (count > r.remaining()) return std::unexpected(Error{Error::Kind::UnexpectedEnd});
        if constexpr (std::same_as<T, std::uint8_t>) {
            const base::ByteSpan bytes = VM_TRY(r.take(count));
            return std::vector<T>(bytes.begin(), bytes.end());
        } else {
            std::vector<T> values;
            values.reserve(static_cast<std::size_t>(count));
            for (std::uint64_t k = 0; k < count; ++k) values.push_back(VM_TRY(read_value<T>(r)));
            return values;
        }
    }
};

// A fixed-size byte value (an id, a hash, a blinding factor): exactly its bytes, no length.
template <class T>
concept FixedBytes =
    requires { T::kSize; } && std::derived_from<T, base::ByteArray<T::kSize>> && (T::kSize > 0);

template <FixedBytes T>
struct Codec<T> {
    static constexpr bool kTakesBytes = true;
    static void write(base::Bytes& out, const T& value) {
        // Byte by byte: GCC 12 misreads a bulk insert into an empty vector as an overflow.
        for (const std::uint8_t b : value.bytes) out.push_back(b);
    }
    static std::expected<T, Error> read(Reader& r) {
        const base::ByteSpan bytes = VM_TRY(r.take(T::kSize));
        T value;
        std::copy(bytes.begin(), bytes.end(), value.bytes.begin());
        return value;
    }
};

// An optional: the tag 0 when absent, else 1 and the value; any other tag is refused.
template <class T>
struct Codec<std::optional<T>> {
    static constexpr bool kTakesBytes = true;
    static void write(base::Bytes& out, const std::optional<T>& value) {
        out.push_back(value ? 1 : 0);
        if (value) write_value(out, *value);
    }
    static std::expected<std::optional<T>, Error> read(Reader& r) {
        const std::uint8_t tag = VM_TRY(r.byte());
        if (tag > 1) return std::unexpected(Error{Error::Kind::InvalidOptionTag, tag});
        if (tag == 0) return std::optional<T>();
        return std::optional<T>(VM_TRY(read_value<T>(r)));
    }
};

// A variant: the alternative's index, then the alternative.
template <class... A>
struct Codec<std::variant<A...>> {
    using Variant = std::variant<A...>;
    static constexpr bool kTakesBytes = true;
    static void write(base::Bytes& out, const Variant& value) {
        write_leb128(out, value.index());
        std::visit([&](const auto& alternative) { write_value(out, alternative); }, value);
    }
    static std::expected<Variant, Error> read(Reader& r) {
        const std::uint64_t index = VM_TRY(r.varint(32));
        return read_alternative<0>(r, index);
    }

private:
    template <std::size_t I>
    static std::expected<Variant, Error> read_alternative(Reader& r, std::uint64_t index) {
        if constexpr (I == sizeof...(A)) {
            return std::unexpected(Error{Error::Kind::InvalidVariant, index});
        } else {
            if (index != I) return read_alternative<I + 1>(r, index);
            using Alternative = std::variant_alternative_t<I, Variant>;
            return Variant(std::in_place_index<I>, VM_TRY(read_value<Alternative>(r)));
        }
    }
};

// A secret stands as its value.
template <class T>
struct Codec<base::Secret<T>> {
    static constexpr bool kTakesBytes = ::codec::compact::kTakesBytes<T>;
    static void write(base::Bytes& out, const base::Secret<T>& value) {
        write_value(out, value.expose());
    }
    static std::expected<base::Secret<T>, Error> read(Reader& r) {
        return base::Secret<T>(VM_TRY(read_value<T>(r)));
    }
};

}  // namespace codec::compact
