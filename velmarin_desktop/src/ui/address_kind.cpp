#include "velmarin_desktop/ui/address_kind.h"

#include <utf8proc.h>

#include <algorithm>

#include "platform/bitcoin/address.h"
#include "platform/bitcoin/bip39_words.h"
#include "platform/codec/utf8.h"
#include "platform/elements/address.h"
#include "velmarin_wallet/ostrelle.h"

namespace velmarin_desktop::ui {

std::optional<AddressKind> address_kind(std::string_view text) {
    const std::string_view trimmed = codec::trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    if (elements::Address::parse(trimmed)) return AddressKind::Liquid;
    if (bitcoin::Address::parse(trimmed)) return AddressKind::Bitcoin;
    using velmarin_wallet::ostrelle::Chain;
    switch (velmarin_wallet::ostrelle::detect_chain(trimmed).value_or(Chain::Liquid)) {
        case Chain::Tron:
            return AddressKind::Tron;
        case Chain::Ethereum:
            return AddressKind::Ethereum;
        case Chain::Solana:
            return AddressKind::Solana;
        case Chain::Liquid:
            break;
    }
    return std::nullopt;
}

std::span<const std::string_view> bip39_words_by_prefix(std::string_view prefix) {
    const auto words = bitcoin::bip39_english_words();
    // The list is sorted, so the words with a prefix are one run of it.
    const auto first = std::lower_bound(words.begin(), words.end(), prefix);
    auto last = first;
    while (last != words.end() && last->starts_with(prefix)) ++last;
    return {first, last};
}

bool is_bip39_word(std::string_view word) {
    const auto matches = bip39_words_by_prefix(word);
    return !matches.empty() && matches.front() == word;
}

namespace {

// One code point of `text` from `at`: its value (-1 for a byte that is not UTF-8) and length.
std::pair<utf8proc_int32_t, std::size_t> code_point(std::string_view text, std::size_t at) {
    utf8proc_int32_t cp = -1;
    const utf8proc_ssize_t n =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                         static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
    if (n <= 0) return {-1, 1};
    return {cp, static_cast<std::size_t>(n)};
}

// The White_Space property of Unicode: the space separators, the line and paragraph
// separators, and the controls that lay text out (tab to carriage return, next line).
bool is_white_space(utf8proc_int32_t cp) {
    if (cp < 0) return false;
    if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x85) return true;
    const utf8proc_category_t category = utf8proc_category(cp);
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
           category == UTF8PROC_CATEGORY_ZP;
}

// Appends `text[from, to)` lower-cased to `out`.
void append_lower(std::string_view text, std::size_t from, std::size_t to, std::string& out) {
    for (std::size_t at = from; at < to;) {
        const auto [cp, n] = code_point(text, at);
        if (cp < 0) {
            out.push_back(text[at]);
        } else {
            utf8proc_uint8_t bytes[4];
            const utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), bytes);
            out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(m));
        }
        at += n;
    }
}

}  // namespace

std::vector<std::string> phrase_words(std::string_view text) {
    std::vector<std::string> words;
    std::optional<std::size_t> start;
    for (std::size_t at = 0; at < text.size();) {
        const auto [cp, n] = code_point(text, at);
        if (is_white_space(cp)) {
            if (start) append_lower(text, *start, at, words.emplace_back());
            start.reset();
        } else if (!start) {
            start = at;
        }
        at += n;
    }
    if (start) append_lower(text, *start, text.size(), words.emplace_back());
    return words;
}

std::string phrase_word(std::string_view text) {
    std::size_t first = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto [cp, n] = code_point(text, at);
        if (!is_white_space(cp)) {
            first = std::min(first, at);
            end = at + n;
        }
        at += n;
    }
    std::string out;
    if (first < end) append_lower(text, first, end, out);
    return out;
}

}  // namespace velmarin_desktop::ui
