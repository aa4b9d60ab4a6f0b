// BIP-39 recovery phrases of the English word list: phrase to entropy and back, with the
// checksum, and the seed of a phrase and passphrase. Everything here is held as a Secret.
#pragma once

#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/bitcoin/src/error.h"

namespace bitcoin {

class Mnemonic {
public:
    // Words separated by white space, in lower case. InvalidMnemonic for a word count other
    // than 12, 15, 18, 21 or 24, a word outside the list (named by its position only, so that
    // the error text carries nothing of the phrase) or a checksum that does not match.
    static std::expected<Mnemonic, Error> parse(std::string_view phrase);
    // 16, 20, 24, 28 or 32 bytes; InvalidEntropy for any other length.
    static std::expected<Mnemonic, Error> from_entropy(base::ByteSpan entropy);
    // Word indices into the English list, checked like a parsed phrase.
    static std::expected<Mnemonic, Error> from_word_indices(
        const std::vector<std::uint16_t>& words);

    Mnemonic(Mnemonic&&) noexcept = default;
    Mnemonic& operator=(Mnemonic&&) noexcept = default;
    Mnemonic clone() const { return Mnemonic(words_.clone()); }

    std::size_t word_count() const { return words_.expose().size(); }
    const base::Secret<std::vector<std::uint16_t>>& word_indices() const { return words_; }
    // The entropy the words encode, without the checksum.
    base::Secret<base::Bytes> entropy() const;
    // The words joined by single spaces.
    base::Secret<std::string> phrase() const;

    // The 64-byte seed with the empty passphrase (PBKDF2-HMAC-SHA512, 2048 rounds).
    base::Secret<base::Bytes> to_seed() const;
    // The seed with `passphrase`, normalised to NFKD first; InvalidPassphrase when it is not
    // UTF-8.
    std::expected<base::Secret<base::Bytes>, Error> to_seed(std::string_view passphrase) const;

    friend bool operator==(const Mnemonic&, const Mnemonic&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Mnemonic&) {
        return out << "<hidden>";
    }

private:
    explicit Mnemonic(base::Secret<std::vector<std::uint16_t>> words) : words_(std::move(words)) {}
    base::Secret<std::vector<std::uint16_t>> words_;
};

}  // namespace bitcoin
