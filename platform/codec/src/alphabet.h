// Reverse lookup of the text encodings' alphabets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace codec {

// The value of each byte as a character of `alphabet`, or -1 for characters outside it. With
// `both_cases`, the upper-case form of each lower-case letter has the same value.
template <std::size_t N>
constexpr std::array<std::int8_t, 256> alphabet_values(const char (&alphabet)[N],
                                                       bool both_cases = false) {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i + 1 < N; ++i) {
        const char c = alphabet[i];
        table[static_cast<unsigned char>(c)] = static_cast<std::int8_t>(i);
        if (both_cases && c >= 'a' && c <= 'z') {
            table[static_cast<unsigned char>(c - 'a' + 'A')] = static_cast<std::int8_t>(i);
        }
    }
    return table;
}

}  // namespace codec
