/*
 * Checks hierarchical keys and the small types that steer them. A seed gives a master private key,
 * a parsed path is applied to it step by step, and the result is compared as text, as a public key
 * or by fingerprint. Private and public derivation must meet at the same key for normal steps,
 * while hardened steps work from the private side alone. The later tests take paths, child numbers
 * and fingerprints by themselves, with the exact error kind for each refusal.
 */
#include "platform/bitcoin/src/extended_key.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using bitcoin::ChildNumber;
using bitcoin::DerivationPath;
using bitcoin::Error;
using bitcoin::HardenedMark;
using bitcoin::NetworkKind;
using bitcoin::Xpriv;
using bitcoin::Xpub;
using vector_loader::hex;
using vector_loader::load;

// Parses a path that the test expects to be good. The fatal ASSERT macros cannot be used in a
// function that returns a value, so a bad text is recorded as a failure and an empty path is
// returned to let the caller go on.
DerivationPath path(std::string_view text) {
    auto p = DerivationPath::parse(text);
    EXPECT_TRUE(p) << text;
    return p.value_or(DerivationPath());
}

// BIP-32 vectors 1 to 4: every chain, derived privately from the master key and checked in
// both text forms; the public chain of each key is derived publicly where the path allows.
TEST(ExtendedKey, Bip32Vectors) {
    const auto vectors = load("bips/bip-0032/test-vectors.json");
    int chains = 0;
    for (const auto& vector : vectors["valid"]) {
        auto master = Xpriv::from_seed(hex(vector["seed"]), NetworkKind::Main);
        ASSERT_TRUE(master);
        for (const auto& chain : vector["chains"]) {
            // Vector paths start at the master key, so each chain is derived from it afresh and
            // not from the chain before.
            const auto p = path(chain["path"].get<std::string>());
            auto key = master->derive(p);
            ASSERT_TRUE(key) << chain["path"];
            EXPECT_EQ(key->to_string().expose(), chain["ext_prv"]) << chain["path"];
            EXPECT_EQ(key->to_xpub().to_string(), chain["ext_pub"]) << chain["path"];

            // The text must also read back to the key that was derived, so a mistake in the parser
            // cannot hide behind a correct printer.
            auto parsed = Xpriv::parse(chain["ext_prv"].get<std::string>());
            ASSERT_TRUE(parsed);
            EXPECT_EQ(*parsed, *key);
            auto parsed_pub = Xpub::parse(chain["ext_pub"].get<std::string>());
            ASSERT_TRUE(parsed_pub);
            EXPECT_EQ(*parsed_pub, key->to_xpub());
            ++chains;
        }
    }
    // Vectors 1 to 4 hold 6, 6, 2 and 3 chains, 17 in all.
    EXPECT_EQ(chains, 17);
}

// Public derivation agrees with private derivation for normal steps.
TEST(ExtendedKey, PublicDerivationMatchesPrivate) {
    auto master = Xpriv::from_seed(hex("000102030405060708090a0b0c0d0e0f"), NetworkKind::Test);
    ASSERT_TRUE(master);
    // These three steps are hardened and need the private key, so the account is derived privately
    // before its public half is split off.
    auto account = master->derive(path("m/84h/1h/0h"));
    ASSERT_TRUE(account);
    const Xpub account_pub = account->to_xpub();
    // These paths are relative to the account and have no "m". 2147483647 is 2^31 - 1, the highest
    // normal index.
    for (const char* tail : {"0/0", "1/7", "0/2147483647"}) {
        auto by_private = account->derive(path(tail));
        auto by_public = account_pub.derive(path(tail));
        ASSERT_TRUE(by_private && by_public) << tail;
        EXPECT_EQ(by_private->to_xpub(), *by_public) << tail;
        EXPECT_TRUE(by_public->to_string().starts_with("tpub"));
    }
    // The first step is normal and could be taken publicly; the hardened second step must still
    // fail the whole path.
    auto hardened = account_pub.derive(path("0/1h"));
    ASSERT_FALSE(hardened);
    EXPECT_EQ(hardened.error().kind, Error::Kind::HardenedFromPublic);
}

TEST(ExtendedKey, FingerprintsLinkParentAndChild) {
    auto master = Xpriv::from_seed(hex("000102030405060708090a0b0c0d0e0f"), NetworkKind::Main);
    ASSERT_TRUE(master);
    // The fingerprint of vector 1's master key, as the BIP shows it.
    EXPECT_EQ(master->fingerprint().to_string(), "3442193e");
    auto child = master->derive(path("m/0h"));
    ASSERT_TRUE(child);
    EXPECT_EQ(child->parent_fingerprint(), master->fingerprint());
    // A fingerprint is made from the public key, so the private key and its public half share it.
    EXPECT_EQ(master->to_xpub().fingerprint(), master->fingerprint());
    // The number is read with the first byte highest, so its hex digits match the printed text.
    EXPECT_EQ(master->fingerprint().to_u32(), 0x3442193eu);
}

// Vector 5: texts that must be refused, each by both parsers.
TEST(ExtendedKey, Bip32InvalidKeys) {
    const auto vectors = load("bips/bip-0032/test-vectors.json");
    for (const auto& c : vectors["invalid"]) {
        const std::string text = c["key"];
        auto as_private = Xpriv::parse(text);
        auto as_public = Xpub::parse(text);
        EXPECT_FALSE(as_private) << c["reason"];
        EXPECT_FALSE(as_public) << c["reason"];
        // The check above does not stop the test, so the error is read only when there is one.
        if (!as_private) {
            EXPECT_EQ(as_private.error().kind, Error::Kind::InvalidExtendedKey);
        }
    }
}

// Depth is stored in a single byte, so 255 is the deepest key that can be written. The limit must
// give an error and not wrap to 0.
TEST(ExtendedKey, RefusesDerivationPastDepth255) {
    auto key = Xpriv::from_seed(hex("000102030405060708090a0b0c0d0e0f"), NetworkKind::Main);
    ASSERT_TRUE(key);
    // 255 steps, each with index 0, take the master key from depth 0 exactly to the limit; the
    // refused step would be the 256th.
    std::vector<ChildNumber> steps(255, ChildNumber::from_u32(0));
    auto deep = key->derive(DerivationPath(steps));
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->depth(), 255);
    auto deeper = deep->derive_child(ChildNumber::from_u32(0));
    ASSERT_FALSE(deeper);
    EXPECT_EQ(deeper.error().kind, Error::Kind::MaxDepthExceeded);
    // Public derivation keeps the same limit, although it runs without the private key.
    EXPECT_FALSE(deep->to_xpub().derive_child(ChildNumber::from_u32(0)));
}

// The PSBT form of an extended public key: its 78 bytes without checksum, and back.
TEST(ExtendedKey, EncodedFormRoundTrips) {
    auto key = Xpub::parse(
        "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265"
        "TMg7usUDFdp6W1EGMcet8");
    ASSERT_TRUE(key);
    auto decoded = Xpub::decode(key->encode().span());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, *key);
    // One byte short of the 78 must be refused, since this form has no checksum to reveal a cut.
    EXPECT_FALSE(Xpub::decode(base::ByteSpan(key->encode().span()).first(77)));
}

TEST(DerivationPath, ParsesBothHardenedMarks) {
    struct Case {
        const char* text;
        std::vector<std::uint32_t> steps;
    };
    // A hardened step is its index with the top bit set: 84' is 84 | 0x80000000, or 0x80000054.
    constexpr std::uint32_t h = ChildNumber::kHardenedBit;
    // The leading "m" is optional, and "m" alone and the empty text both mean no steps. The marks
    // ', h and H are equal in meaning, and the last case uses the highest index in both forms.
    const Case cases[] = {
        {"m", {}},
        {"", {}},
        {"m/0", {0}},
        {"m/84'/0'/0'/0/1", {84 | h, h, h, 0, 1}},
        {"84h/1776h/0h", {84 | h, 1776 | h, h}},
        {"1095585842'/1'/0'", {1095585842 | h, 1 | h, h}},
        {"m/2147483647H/2147483647", {0x7fffffff | h, 0x7fffffff}},
    };
    for (const auto& c : cases) {
        auto p = DerivationPath::parse(c.text);
        ASSERT_TRUE(p) << c.text << ": " << p.error().what();
        std::vector<std::uint32_t> got;
        // Comparing the raw numbers checks index and hardened bit together.
        for (auto step : p->steps()) got.push_back(step.to_u32());
        EXPECT_EQ(got, c.steps) << c.text;
    }
}

TEST(DerivationPath, PrintsInEitherStyle) {
    // The input mixes both marks on purpose: a path does not remember how it was written, and the
    // style is chosen when printing.
    const auto p = path("m/84'/1776h/0'/0/5");
    EXPECT_EQ(p.to_string(), "84'/1776'/0'/0/5");
    EXPECT_EQ(p.to_string(HardenedMark::H), "84h/1776h/0h/0/5");
    EXPECT_EQ(p.to_string_with_m(HardenedMark::H), "m/84h/1776h/0h/0/5");
    EXPECT_EQ(DerivationPath().to_string(), "");
    EXPECT_EQ(DerivationPath().to_string_with_m(), "m");
}

// Two kinds of refusal are kept apart: a step made of digits whose value is too large is a bad
// child number, and a text of the wrong shape is a bad path.
TEST(DerivationPath, RefusesBadTexts) {
    struct Case {
        const char* text;
        Error::Kind kind;
    };
    // 2147483648 is 2^31, one past the range, and a hardened mark does not make it valid. The
    // 23-digit number exceeds 64 bits, so it must be caught before it wraps into range. A slash
    // must be followed by a step, which is why "m/" fails where "m" passes.
    const Case cases[] = {
        {"m/2147483648", Error::Kind::InvalidChildNumber},
        {"m/2147483648'", Error::Kind::InvalidChildNumber},
        {"m/99999999999999999999999", Error::Kind::InvalidChildNumber},
        {"m/", Error::Kind::InvalidDerivationPath},
        {"m//1", Error::Kind::InvalidDerivationPath},
        {"m/1/", Error::Kind::InvalidDerivationPath},
        {"m/-1", Error::Kind::InvalidDerivationPath},
        {"m/+1", Error::Kind::InvalidDerivationPath},
        {"m/1''", Error::Kind::InvalidDerivationPath},
        {"m/1x", Error::Kind::InvalidDerivationPath},
        {"m/ 1", Error::Kind::InvalidDerivationPath},
        {"x/1", Error::Kind::InvalidDerivationPath},
        {"M/1", Error::Kind::InvalidDerivationPath},
        {"'", Error::Kind::InvalidDerivationPath},
    };
    for (const auto& c : cases) {
        auto p = DerivationPath::parse(c.text);
        ASSERT_FALSE(p) << c.text;
        EXPECT_EQ(p.error().kind, c.kind) << c.text << ": " << p.error().what();
    }
}

TEST(ChildNumber, RefusesIndicesFrom2To31) {
    // Both constructors take the index without the hardened bit, so they share the upper limit
    // 0x7fffffff.
    EXPECT_TRUE(ChildNumber::normal(0x7fffffff));
    EXPECT_TRUE(ChildNumber::hardened(0x7fffffff));
    for (std::uint32_t index : {0x80000000u, 0xffffffffu}) {
        auto normal = ChildNumber::normal(index);
        auto hardened = ChildNumber::hardened(index);
        ASSERT_FALSE(normal);
        ASSERT_FALSE(hardened);
        EXPECT_EQ(normal.error().kind, Error::Kind::InvalidChildNumber);
        // The message must give the refused index in decimal, for example 2147483648 for
        // 0x80000000.
        EXPECT_NE(normal.error().what().find(std::to_string(index)), std::string::npos);
    }
    EXPECT_TRUE(ChildNumber::hardened(5)->is_hardened());
    // The index comes back without the hardened bit: 5, not 0x80000005.
    EXPECT_EQ(ChildNumber::hardened(5)->index(), 5u);
}

TEST(Fingerprint, ParsesEightHexDigits) {
    // Upper-case digits are read, but printing is in lower case.
    auto f = bitcoin::Fingerprint::parse("9A1B2C3D");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->to_string(), "9a1b2c3d");
    // Too short, too long, a letter outside hex, and empty.
    for (const char* bad : {"9a1b2c", "9a1b2c3d00", "9a1b2c3g", ""}) {
        auto refused = bitcoin::Fingerprint::parse(bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().kind, Error::Kind::InvalidFingerprint);
    }
}

}  // namespace
