// What a typed address is, for the send form, and the word checks of the phrase entry.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin_desktop::ui {

enum class AddressKind : std::uint8_t { Liquid, Bitcoin, Tron, Ethereum, Solana };

// The kind of `text` once white space at its ends is cut: a Liquid address of any Liquid network
// first, then a Bitcoin address of any network, then the transfer chains' forms; none for blank
// or unknown text.
std::optional<AddressKind> address_kind(std::string_view text);

// The words of the English BIP-39 list that begin with `prefix`, in list order; all 2,048 for an
// empty prefix.
std::span<const std::string_view> bip39_words_by_prefix(std::string_view prefix);

// Whether `word` is in the English BIP-39 list, byte for byte (so case matters).
bool is_bip39_word(std::string_view word);

// How typed or pasted phrase words are read, in the phrase editor and in the new wallet's word
// count alike: words are split at Unicode white space (a no-break space and an ideographic space
// separate words as a plain space does) and lower-cased by the simple Unicode case mapping, one
// code point to one ("É" becomes "é"). Bytes that are not UTF-8 are kept as they are.
std::vector<std::string> phrase_words(std::string_view text);
// `text` lower-cased by the same rule, without white space at its ends; white space inside it
// is kept.
std::string phrase_word(std::string_view text);

}  // namespace velmarin_desktop::ui
