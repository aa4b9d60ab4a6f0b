#include "velmarin_desktop/src/ui/address_kind.h"

#include <algorithm>

#include "platform/bitcoin/src/address.h"
#include "platform/bitcoin/src/bip39_words.h"
#include "platform/codec/src/utf8.h"
#include "platform/elements/src/address.h"
#include "velmarin_desktop/src/text.h"
#include "velmarin_wallet/src/ostrelle.h"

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

std::vector<std::string> phrase_words(std::string_view text) {
    std::vector<std::string> out;
    for (const std::string_view word : text::words(text)) out.push_back(text::lower_case(word));
    return out;
}

std::string phrase_word(std::string_view text) {
    return text::lower_case(text::trim(text));
}

}  // namespace velmarin_desktop::ui
