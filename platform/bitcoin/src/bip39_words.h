// The BIP-39 English word list, compiled in from data/english.txt.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace bitcoin {

// The 2048 words in the list's order, which is sorted.
std::span<const std::string_view, 2048> bip39_english_words();

// The index of `word` in the list, if it is one of its words (exactly, in lower case).
std::optional<std::uint16_t> bip39_word_index(std::string_view word);

}  // namespace bitcoin
