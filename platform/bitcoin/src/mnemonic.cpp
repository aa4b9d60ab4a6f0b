/*
 * Converts recovery phrases to word indices, entropy and seeds. A phrase is split and looked up in
 * the word list, and its indices pass through checked_entropy before a Mnemonic holds them; raw
 * entropy goes the other way, gaining its checksum and being cut into 11-bit indices. Only the
 * indices are stored, so the entropy, the text and the seed are worked out anew at each call. The
 * seed comes from the phrase text and the passphrase, not from the entropy.
 */
#include "platform/bitcoin/src/mnemonic.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>

#include "platform/bitcoin/src/bip39_words.h"
#include "platform/crypto/src/hash.h"
#include "platform/crypto/src/pbkdf2.h"

namespace bitcoin {
namespace {

// Part of the seed's definition: another count would give another seed for the same phrase.
constexpr std::uint32_t kSeedRounds = 2048;

Error invalid_mnemonic(std::string text) {
    return Error(Error::Kind::InvalidMnemonic, std::move(text));
}

// Three words carry 33 bits, 32 of entropy and one of checksum, so only multiples of three split
// evenly.
bool valid_word_count(std::size_t n) {
    return n >= 12 && n <= 24 && n % 3 == 0;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Bit `i` of `data`, most significant first.
bool bit(const base::Bytes& data, std::size_t i) {
    return (data[i / 8] >> (7 - i % 8)) & 1;
}

// The bytes of a text, viewed in place so that no unwiped copy of a secret is made.
base::ByteSpan text_bytes(const std::string& text) {
    return base::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The entropy of `words` followed by the checksum bits, when the checksum holds.
std::expected<base::Secret<base::Bytes>, Error> checked_entropy(
    const std::vector<std::uint16_t>& words) {
    if (!valid_word_count(words.size())) {
        return std::unexpected(invalid_mnemonic(
            fmt::format("a phrase has 12, 15, 18, 21 or 24 words, not {}", words.size())));
    }
    // Twelve words give 132 bits: 4 of checksum and 128 of entropy. Twenty-four give 264: 8 and
    // 256.
    const std::size_t total_bits = words.size() * 11;
    const std::size_t checksum_bits = total_bits / 33;
    const std::size_t entropy_bits = total_bits - checksum_bits;
    // One byte more than the entropy holds the checksum bits, at most 8.
    base::Secret<base::Bytes> bits(base::Bytes(entropy_bits / 8 + 1, 0));
    auto& b = bits.expose_mut();
    for (std::size_t w = 0; w < words.size(); ++w) {
        // An index must fit in 11 bits, since the loop below would silently drop any higher ones.
        if (words[w] >= 2048)
            return std::unexpected(invalid_mnemonic("a word index is above 2047"));
        for (std::size_t k = 0; k < 11; ++k) {
            if ((words[w] >> (10 - k)) & 1) {
                // The words form one bit stream, most significant bit first. Bit 0 of word 1 is
                // stream bit 11, which lands in byte 1 under the mask 0x10.
                const std::size_t i = w * 11 + k;
                b[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
            }
        }
    }
    // The last byte has the checksum in its top bits and zeros below, the same layout as the
    // masked digest byte it is compared with.
    const std::uint8_t checksum = b.back();
    // Dropped before hashing, because the checksum covers the entropy alone; what is left is also
    // the result.
    b.pop_back();
    const auto digest = crypto::sha256(b);
    // With 4 checksum bits the mask keeps the high half of the digest's first byte; with 8 it
    // keeps the whole byte.
    const auto expected = static_cast<std::uint8_t>(digest[0] & (0xff << (8 - checksum_bits)));
    if (checksum != expected) {
        return std::unexpected(invalid_mnemonic("the phrase's checksum does not match"));
    }
    return bits;
}

// NFKD of `text` into a wiped string, or nothing when the text is not UTF-8.
std::optional<base::Secret<std::string>> nfkd(std::string_view text) {
    // An empty text is its own normal form, so there is no library buffer to wipe or free.
    if (text.empty()) return base::Secret<std::string>();
    utf8proc_uint8_t* out = nullptr;
    // The length is passed explicitly, so the view needs no terminating zero. A negative result is
    // an error code.
    const utf8proc_ssize_t size = utf8proc_map(
        reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
        static_cast<utf8proc_ssize_t>(text.size()), &out,
        static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT));
    if (size < 0) return std::nullopt;
    base::Secret<std::string> normalised(std::string(reinterpret_cast<char*>(out), size));
    // Wiped before it is freed, or the heap would keep the normalised text.
    base::secure_wipe(out, static_cast<std::size_t>(size));
    std::free(out);
    return normalised;
}

}  // namespace

// A binary search, which needs the list in ascending byte order. lower_bound gives the first entry
// not below the word, so equality is still to be tested; the match is exact, case included.
std::optional<std::uint16_t> bip39_word_index(std::string_view word) {
    const auto words = bip39_english_words();
    const auto it = std::lower_bound(words.begin(), words.end(), word);
    if (it == words.end() || *it != word) return std::nullopt;
    return static_cast<std::uint16_t>(it - words.begin());
}

std::expected<Mnemonic, Error> Mnemonic::parse(std::string_view phrase) {
    // The words as views into the phrase, so that nothing of it is copied.
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < phrase.size()) {
        // Runs of white space, also at either end, are skipped here and yield no empty words.
        if (is_space(phrase[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < phrase.size() && !is_space(phrase[end])) ++end;
        words.push_back(phrase.substr(i, end - i));
        i = end;
    }
    // The count is checked first: a phrase cut short is a more useful message than its words.
    if (!valid_word_count(words.size())) {
        return std::unexpected(invalid_mnemonic(
            fmt::format("a phrase has 12, 15, 18, 21 or 24 words, not {}", words.size())));
    }
    base::Secret<std::vector<std::uint16_t>> indices(std::vector<std::uint16_t>(words.size()));
    for (std::size_t w = 0; w < words.size(); ++w) {
        auto index = bip39_word_index(words[w]);
        if (!index) {
            return std::unexpected(invalid_mnemonic(
                fmt::format("word {} of the phrase is not in the English word list", w + 1)));
        }
        indices.expose_mut()[w] = *index;
    }
    return from_word_indices(indices.expose());
}

std::expected<Mnemonic, Error> Mnemonic::from_word_indices(
    const std::vector<std::uint16_t>& words) {
    // Run only for its verdict: the entropy is discarded and the indices are what is kept.
    auto checked = checked_entropy(words);
    if (!checked) return std::unexpected(checked.error());
    return Mnemonic(base::Secret<std::vector<std::uint16_t>>(words));
}

std::expected<Mnemonic, Error> Mnemonic::from_entropy(base::ByteSpan entropy) {
    const std::size_t n = entropy.size();
    if (n < 16 || n > 32 || n % 4 != 0) {
        return std::unexpected(Error(Error::Kind::InvalidEntropy,
                                     fmt::format("entropy of {} bytes; a phrase has 16, 20, 24, "
                                                 "28 or 32",
                                                 n)));
    }
    // The entropy and one byte of its checksum, in a buffer of its final size.
    base::Secret<base::Bytes> bits(base::Bytes(n + 1, 0));
    std::copy(entropy.begin(), entropy.end(), bits.expose_mut().begin());
    // The whole digest byte is stored, but only its top n / 4 bits are read. For 16 bytes, 128 + 4
    // = 132 bits make 12 words, and the low 4 bits stay unused.
    bits.expose_mut()[n] = crypto::sha256(entropy)[0];
    const std::size_t word_count = (n * 8 + n / 4) / 11;
    base::Secret<std::vector<std::uint16_t>> words(std::vector<std::uint16_t>(word_count, 0));
    for (std::size_t w = 0; w < word_count; ++w) {
        std::uint16_t value = 0;
        for (std::size_t k = 0; k < 11; ++k) {
            value = static_cast<std::uint16_t>((value << 1) | bit(bits.expose(), w * 11 + k));
        }
        words.expose_mut()[w] = value;
    }
    return Mnemonic(std::move(words));
}

base::Secret<base::Bytes> Mnemonic::entropy() const {
    // The words were checked when this value was made.
    auto bits = *checked_entropy(words_.expose());
    return bits;
}

base::Secret<std::string> Mnemonic::phrase() const {
    base::Secret<std::string> out;
    const auto list = bip39_english_words();
    auto& text = out.expose_mut();
    // Room for the longest words (8 letters) and the spaces: the text is never moved.
    text.reserve(word_count() * 9);
    for (std::size_t i = 0; i < word_count(); ++i) {
        if (i > 0) text += ' ';
        text += list[words_.expose()[i]];
    }
    return out;
}

base::Secret<base::Bytes> Mnemonic::to_seed() const {
    // The empty passphrase takes the early return in nfkd, so this call has no error to report.
    return *to_seed("");
}

std::expected<base::Secret<base::Bytes>, Error> Mnemonic::to_seed(
    std::string_view passphrase) const {
    auto normalised = nfkd(passphrase);
    if (!normalised) {
        return std::unexpected(
            Error(Error::Kind::InvalidPassphrase, "the passphrase is not valid UTF-8"));
    }
    constexpr std::string_view kSaltPrefix = "mnemonic";
    base::Secret<base::Bytes> salt;
    // Reserved in full so that appending the passphrase does not reallocate and leave an unwiped
    // copy behind.
    salt.expose_mut().reserve(kSaltPrefix.size() + normalised->expose().size());
    base::append(salt.expose_mut(), base::to_bytes(kSaltPrefix));
    base::append(salt.expose_mut(), text_bytes(normalised->expose()));
    // Rebuilt from the indices with single spaces, so the spacing of the parsed text does not
    // affect the seed.
    const auto password = phrase();
    return crypto::pbkdf2_hmac_sha512(text_bytes(password.expose()), salt.expose(), kSeedRounds,
                                      64);
}

}  // namespace bitcoin
