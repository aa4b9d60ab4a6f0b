/*
 * Checks recovery phrases from the word list up to the keys made from them. Entropy and phrase
 * must convert into each other without loss, and a phrase with an optional passphrase gives the
 * seed from which the master key is built. The vector tests follow that whole path; the others fix
 * the limits on word counts, entropy sizes, word indices and passphrases, and the errors reported
 * beyond them.
 */
#include "platform/bitcoin/src/mnemonic.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/bip39_words.h"
#include "platform/bitcoin/src/extended_key.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using bitcoin::Error;
using bitcoin::Mnemonic;
using vector_loader::hex;
using vector_loader::load;

TEST(WordList, IsTheBip39EnglishList) {
    const auto words = bitcoin::bip39_english_words();
    EXPECT_EQ(words.front(), "abandon");
    EXPECT_EQ(words[1], "ability");
    EXPECT_EQ(words.back(), "zoo");
    // The indices run from 0 to 2047, so a word stands for 11 bits.
    EXPECT_EQ(bitcoin::bip39_word_index("zoo"), 2047);
    EXPECT_EQ(bitcoin::bip39_word_index("abandon"), 0);
    // Lookup is exact: no case folding and no completion of a shortened word. Index 0 is a real
    // result for "abandon" and must stay distinct from not found.
    EXPECT_FALSE(bitcoin::bip39_word_index("Abandon"));
    EXPECT_FALSE(bitcoin::bip39_word_index("abando"));
    EXPECT_FALSE(bitcoin::bip39_word_index(""));
}

// The passphrase that BIP-39's own vectors use.
constexpr std::string_view kVectorPassphrase = "TREZOR";

// BIP-39's vectors: entropy to phrase, phrase to entropy, seed with their passphrase, and the
// master key of the seed.
TEST(Mnemonic, Bip39Vectors) {
    const auto vectors = load("bip39/vectors.json");
    // Each vector is an array of entropy, phrase, seed and master key text, in that order.
    for (const auto& v : vectors["english"]) {
        const std::string phrase = v[1];
        auto from_entropy = Mnemonic::from_entropy(hex(v[0]));
        ASSERT_TRUE(from_entropy);
        EXPECT_EQ(from_entropy->phrase().expose(), phrase);

        auto parsed = Mnemonic::parse(phrase);
        ASSERT_TRUE(parsed) << phrase << ": " << parsed.error().what();
        // Both routes must give the same phrase object, so the checks that follow hold for either
        // one.
        EXPECT_EQ(*parsed, *from_entropy);
        EXPECT_EQ(base::to_hex(parsed->entropy().expose()), v[0]);

        // With a passphrase the call can fail, because the text has to be normalised, so the
        // result is checked before use.
        auto seed = parsed->to_seed(kVectorPassphrase);
        ASSERT_TRUE(seed);
        EXPECT_EQ(base::to_hex(seed->expose()), v[2]);
        auto master = bitcoin::Xpriv::from_seed(seed->expose(), bitcoin::NetworkKind::Main);
        ASSERT_TRUE(master);
        EXPECT_EQ(master->to_string().expose(), v[3]);
    }
}

// Phrases with the empty passphrase, and the BIP-84 and BIP-86 accounts of their seeds.
TEST(Mnemonic, SeedsAndAccountsOfGeneratedPhrases) {
    const auto vectors = load("liquid-generated/bitcoin.json");
    for (const auto& p : vectors["phrases"]) {
        auto m = Mnemonic::parse(p["mnemonic"].get<std::string>());
        ASSERT_TRUE(m) << p["id"];
        EXPECT_EQ(base::to_hex(m->entropy().expose()), p["entropy"]);
        auto seed = m->to_seed(p["passphrase"].get<std::string>());
        ASSERT_TRUE(seed);
        EXPECT_EQ(base::to_hex(seed->expose()), p["seed"]);
        if (p["passphrase"] == "") {
            EXPECT_EQ(m->to_seed(), *seed);
        }
        auto master = bitcoin::Xpriv::from_seed(seed->expose(), bitcoin::NetworkKind::Main);
        ASSERT_TRUE(master);
        // The fingerprint is compared before the accounts, so a wrong master key shows up apart
        // from a wrong derivation.
        EXPECT_EQ(master->fingerprint().to_string(), p["master_fingerprint"]);
        for (const char* account : {"bip84_account", "bip86_account"}) {
            auto path = bitcoin::DerivationPath::parse(p[account]["path"].get<std::string>());
            ASSERT_TRUE(path);
            auto key = master->derive(*path);
            ASSERT_TRUE(key);
            EXPECT_EQ(key->to_xpub().to_string(), p[account]["xpub"]) << p["id"] << account;
        }
    }
}

// The kind is the same for each case, so the message is what tells the user whether the count, a
// word or the checksum is wrong. Word positions in it count from 1.
TEST(Mnemonic, RefusesBadPhrases) {
    struct Case {
        std::string phrase;
        std::string text;
    };
    // One word short of a valid length, so that adding one word or two gives the 12-word and
    // 13-word cases.
    const std::string eleven =
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon";
    const Case cases[] = {
        {eleven, "a phrase has 12, 15, 18, 21 or 24 words, not 11"},
        {"", "a phrase has 12, 15, 18, 21 or 24 words, not 0"},
        {eleven + " about about", "a phrase has 12, 15, 18, 21 or 24 words, not 13"},
        // The last word's checksum bits are wrong.
        {eleven + " abandon", "the phrase's checksum does not match"},
        {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
         "abandonn about",
         "word 11 of the phrase is not in the English word list"},
        {"Abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
         "about",
         "word 1 of the phrase is not in the English word list"},
    };
    // A phrase of 12 words holds 132 bits, 128 of entropy and 4 of checksum, so the last word
    // carries 7 entropy bits and the checksum. "about" is index 3 and "abandon" index 0: they
    // differ only in the low 4 bits, which is why swapping them breaks the checksum alone.
    for (const auto& c : cases) {
        auto m = Mnemonic::parse(c.phrase);
        ASSERT_FALSE(m) << c.phrase;
        EXPECT_EQ(m.error().kind, Error::Kind::InvalidMnemonic);
        EXPECT_EQ(m.error().what(), c.text);
    }
}

// White space of any kind and amount separates words; the phrase writes back with single
// spaces.
TEST(Mnemonic, AcceptsAnyWhiteSpaceBetweenWords) {
    // Covers leading and trailing space, a tab, a double space, a line feed and a final carriage
    // return with line feed.
    auto m = Mnemonic::parse(
        "  abandon\tabandon abandon  abandon abandon abandon abandon abandon abandon abandon\n"
        "abandon about\r\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->phrase().expose(),
              "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
              "abandon about");
    EXPECT_EQ(m->word_count(), 12u);
}

TEST(Mnemonic, EntropyLengths) {
    for (std::size_t n : {16, 20, 24, 28, 32}) {
        auto m = Mnemonic::from_entropy(base::Bytes(n, 0xa5));
        ASSERT_TRUE(m) << n;
        // Each 32 bits of entropy add 1 checksum bit, and a word takes 11 bits: 16 bytes give 128
        // + 4 = 132 bits, or 12 words, and 32 bytes give 24.
        EXPECT_EQ(m->word_count(), n * 3 / 4);
        EXPECT_EQ(m->entropy().expose(), base::Bytes(n, 0xa5));
    }
    // 12 and 36 are multiples of 4 but lie outside the range of 16 to 32; 15 and 17 fall between
    // the allowed sizes.
    for (std::size_t n : {0, 12, 15, 17, 36}) {
        auto m = Mnemonic::from_entropy(base::Bytes(n, 0xa5));
        ASSERT_FALSE(m) << n;
        EXPECT_EQ(m.error().kind, Error::Kind::InvalidEntropy);
    }
}

TEST(Mnemonic, WordIndicesRoundTrip) {
    // The hex helper takes a JSON value, so the literal is wrapped in one.
    auto m = Mnemonic::from_entropy(hex(nlohmann::json("7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f")));
    ASSERT_TRUE(m);
    auto again = Mnemonic::from_word_indices(m->word_indices().expose());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *m);
    // A copy, so the changes below leave the phrase itself as it was.
    auto words = m->word_indices().expose();
    // The lowest bit of the last index belongs to the checksum: flipping it keeps the index in
    // range and the entropy unchanged, so only the checksum can refuse it.
    words.back() ^= 1;
    EXPECT_FALSE(Mnemonic::from_word_indices(words));
    // 2048 is the first index past the list and needs a twelfth bit, so it must be refused and not
    // cut down to 0.
    words.back() = 2048;
    EXPECT_FALSE(Mnemonic::from_word_indices(words));
}

// The passphrase is normalised (NFKD) before it salts the seed: a precomposed letter and its
// decomposed form give the same seed.
TEST(Mnemonic, PassphraseIsNormalised) {
    auto m = Mnemonic::from_entropy(base::Bytes(16, 0));
    ASSERT_TRUE(m);
    auto composed = m->to_seed("caf\xc3\xa9");     // U+00E9
    auto decomposed = m->to_seed("cafe\xcc\x81");  // e, U+0301
    ASSERT_TRUE(composed && decomposed);
    EXPECT_EQ(*composed, *decomposed);
    // Shows that the passphrase takes part at all; if it were ignored, the equality above would
    // hold for no reason.
    EXPECT_NE(*composed, m->to_seed());
    // The byte 0xff never occurs in UTF-8, so this text cannot be normalised. It is refused,
    // because a seed made from it in some other way would open a different wallet without notice.
    auto invalid = m->to_seed("\xff");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().kind, Error::Kind::InvalidPassphrase);
}

}  // namespace
