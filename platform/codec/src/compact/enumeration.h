// Enumerations without payloads: an enum class whose values are its variants' positions (0, 1,
// ...), written as that index. Declared beside the enum, with its number of variants:
//
//     enum class Network { Mainnet, Testnet, Regtest };
//     constexpr auto compact_enum(const Network*) { return codec::compact::enumeration<Network>(3);
//     }
//
// An index at or past the count is refused. Enumerations with payloads are std::variants of
// records (builtin.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <type_traits>

#include "platform/base/src/expected.h"
#include "platform/codec/src/compact/dispatch.h"
#include "platform/codec/src/leb128.h"

namespace codec::compact {

template <class E>
struct EnumTable {
    std::size_t count;
};

template <class E>
constexpr EnumTable<E> enumeration(std::size_t count) {
    return {count};
}

template <class E>
concept Enumeration =
    std::is_enum_v<E> && requires { compact_enum(static_cast<const E*>(nullptr)); };

template <Enumeration E>
struct Codec<E> {
    static constexpr auto kTable = compact_enum(static_cast<const E*>(nullptr));
    static constexpr bool kTakesBytes = true;

    static void write(base::Bytes& out, E value) {
        write_leb128(out, static_cast<std::uint64_t>(value));
    }
    static std::expected<E, Error> read(Reader& r) {
        const std::uint64_t index = VM_TRY(r.varint(32));
        if (index >= kTable.count)
            return std::unexpected(Error{Error::Kind::InvalidVariant, index});
        return static_cast<E>(index);
    }
};

}  // namespace codec::compact
