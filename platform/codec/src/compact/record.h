// Records: a plain struct plus one table of its members, from which writing and reading follow.
// Declared beside the struct, in its namespace:
//
//     struct LockedSeed {
//         base::Bytes locked;
//         std::uint32_t wrong_pins = 0;
//     };
//     constexpr auto compact_record(const LockedSeed*) {
//         return codec::compact::record(&LockedSeed::locked, &LockedSeed::wrong_pins);
//     }
//
// The fields are written one after the other in the table's order, without names or a count.
// The table lists every member in declaration order: a record is read by building the struct
// from its decoded fields in that order, so members need no default value (an extended key, a
// descriptor). A record without fields is `codec::compact::record<Unit>()` and takes no bytes.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/codec/src/compact/dispatch.h"

namespace codec::compact {

template <class T, class... M>
struct RecordTable {
    static constexpr std::size_t kSize = sizeof...(M);
    static constexpr bool kTakesBytes = (::codec::compact::kTakesBytes<M> || ...);
    using Values = std::tuple<M...>;  // the members' types, in order
    std::tuple<M T::*...> members;
};

template <class T, class... M>
constexpr RecordTable<T, M...> record(M T::*... members) {
    return {{members...}};
}

template <class T>
concept Record = requires { compact_record(static_cast<const T*>(nullptr)); };

template <Record T>
inline constexpr auto kRecordTable = compact_record(static_cast<const T*>(nullptr));

namespace detail {

template <class T, std::size_t I>
using MemberType =
    std::tuple_element_t<I, typename std::remove_cvref_t<decltype(kRecordTable<T>)>::Values>;

// Reads field K into its slot; on failure keeps the error and says to stop.
template <class T, std::size_t K, class Slots>
bool read_field(Reader& r, Slots& slots, std::optional<Error>& failure) {
    auto field = read_value<MemberType<T, K>>(r);
    if (!field) {
        failure = std::move(field.error());
        return false;
    }
    std::get<K>(slots).emplace(std::move(*field));
    return true;
}

template <class T, std::size_t... I>
std::expected<T, Error> read_record([[maybe_unused]] Reader& r, std::index_sequence<I...>) {
    std::tuple<std::optional<MemberType<T, I>>...> slots;
    std::optional<Error> failure;
    // In order; the first field that fails ends the reading.
    (void)(read_field<T, I>(r, slots, failure) && ...);
    if (failure) return std::unexpected(std::move(*failure));
    return T{std::move(*std::get<I>(slots))...};
}

}  // namespace detail

template <Record T>
struct Codec<T> {
    static constexpr bool kTakesBytes = kRecordTable<T>.kTakesBytes;

    static void write(base::Bytes& out, const T& value) {
        std::apply([&](auto... member) { (write_value(out, value.*member), ...); },
                   kRecordTable<T>.members);
    }
    static std::expected<T, Error> read(Reader& r) {
        return detail::read_record<T>(r, std::make_index_sequence<kRecordTable<T>.kSize>{});
    }
};

}  // namespace codec::compact
