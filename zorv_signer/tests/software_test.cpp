/*
 * Checks what the software signer makes from a phrase: fingerprint, extended keys, blinding key
 * and key-origin text. Known phrases are compared with values from vector files, while the
 * fixture's phrase serves where only the form of the result matters. The other tests pin down
 * failures, both which kind of error is reported and how its plain and debug texts relate.
 */
#include "zorv_signer/src/software.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "testing/support/vector_loader/src/vector_loader.h"
#include "zorv_signer/tests/sign_fixture.h"

namespace zorv_signer::software {
namespace {

using zorv_common::network::Network;
using zorv_common::signer::AccountPurpose;

TEST(SwSignerTest, DerivesThePublishedKeysOfEachPhrase) {
    const auto vectors = vector_loader::load("liquid-generated/bitcoin.json");
    for (const auto& phrase : vectors["phrases"]) {
        SCOPED_TRACE(phrase["id"].get<std::string>());
        // Mainnet is needed for the "xpub" form of the account key, although the path below uses
        // coin type 0.
        const auto s = SwSigner::new_with_network(phrase["mnemonic"].get<std::string>(),
                                                  Network{zorv_common::network::Mainnet{}});
        ASSERT_TRUE(s) << s.error().what();
        EXPECT_EQ(s->fingerprint().to_string(), phrase["master_fingerprint"].get<std::string>());
        const auto account = s->derive_xpub(*bitcoin::DerivationPath::parse("m/84'/0'/0'"));
        ASSERT_TRUE(account);
        EXPECT_EQ(account->to_string(), phrase["bip84_account"]["xpub"].get<std::string>());
        // The empty path is the master key itself.
        EXPECT_EQ(s->derive_xpub({})->fingerprint(), s->fingerprint());
        // Depth 0 means that no derivation step was taken.
        EXPECT_EQ(s->derive_xpub({})->depth(), 0);
    }
}

TEST(SwSignerTest, GivesTheSlip77MasterBlindingKeyOfThePhrasesSeed) {
    const auto vectors = vector_loader::load("liquid-generated/slip77.json");
    int checked = 0;
    for (const auto& c : vectors["cases"]) {
        // A case without a phrase cannot be given to this constructor, so it is skipped and not
        // counted.
        if (c["mnemonic"].is_null()) continue;
        SCOPED_TRACE(c["id"].get<std::string>());
        const auto s = SwSigner::new_with_network(c["mnemonic"].get<std::string>(),
                                                  Network::default_regtest());
        ASSERT_TRUE(s);
        const auto key = s->slip77_master_blinding_key();
        ASSERT_TRUE(key);
        EXPECT_EQ(base::to_hex(key->key.expose().span()),
                  c["master_blinding_key"].get<std::string>());
        ++checked;
    }
    // Fails if every case was skipped, since the loop would otherwise pass without checking a key.
    EXPECT_GT(checked, 0);
}

TEST(SwSignerTest, WritesKeyOriginsOfAccountKeys) {
    struct Case {
        Network network;
        AccountPurpose purpose;
        // Chooses the coin type of the path, independently of the signer's own network.
        bool mainnet;
        std::string path;
        // Follows the signer's network and not the flag. The last case shows the two apart: a
        // regtest signer asked for mainnet gives coin type 1776 with a "tpub" key.
        std::string prefix;
    };
    const Case cases[] = {
        {Network{zorv_common::network::Mainnet{}}, AccountPurpose::Bip87, true, "87h/1776h/0h",
         "xpub"},
        {Network{zorv_common::network::Testnet{}}, AccountPurpose::Bip87, false, "87h/1h/0h",
         "tpub"},
        {Network::default_regtest(), AccountPurpose::Bip84, false, "84h/1h/0h", "tpub"},
        {Network::default_regtest(), AccountPurpose::Bip49, false, "49h/1h/0h", "tpub"},
        {Network::default_regtest(), AccountPurpose::Bip86, true, "86h/1776h/0h", "tpub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto s = sign_fixture::signer(c.network);
        const auto text = s.keyorigin_xpub(c.purpose, c.mainnet);
        ASSERT_TRUE(text) << text.error().what();
        const auto xpub = s.derive_xpub(*bitcoin::DerivationPath::parse("m/" + c.path));
        // The origin holds the master fingerprint and the path without "m/", and the extended key
        // follows the bracket directly.
        EXPECT_EQ(*text, "[73c5da0a/" + c.path + "]" + xpub->to_string());
        EXPECT_TRUE(xpub->to_string().starts_with(c.prefix));
    }
}

TEST(SwSignerTest, RefusesPhrasesThatAreNotBip39) {
    // Twelve words hold 128 bits of entropy and 4 of checksum. With eleven times "abandon" the
    // last word must carry the checksum, so "about" is right and a twelfth "abandon" is wrong.
    const char* phrases[] = {
        // A wrong checksum, a word outside the list, and a count no phrase has.
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "abandon",
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "abandonn",
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
        "",
    };
    for (const char* phrase : phrases) {
        SCOPED_TRACE(phrase);
        const auto s = SwSigner::new_with_network(phrase, Network::default_regtest());
        ASSERT_FALSE(s);
        // The expected text is taken from the parser itself, so the test demands that the signer
        // passes it on unchanged and does not fix its wording.
        const auto parser_text = bitcoin::Mnemonic::parse(phrase).error().what();
        EXPECT_EQ(s.error(), NewError{Bip39{{parser_text}}});
        EXPECT_EQ(s.error().what(), parser_text);
        EXPECT_EQ(s.error().debug(), "Bip39(" + parser_text + ")");
        // The phrase is a secret and error texts tend to end up in logs, so not even one word of
        // it may be repeated.
        EXPECT_EQ(s.error().what().find("abandon"), std::string::npos) << "the text shows a word";
    }
}

TEST(SwSignerTest, ReportsAFailedDerivationAsBip32) {
    const auto s = sign_fixture::signer();
    // One step more than the 255 levels that the depth byte of BIP-32 can count, so derivation has
    // to fail at the last step.
    std::vector<bitcoin::ChildNumber> steps(256, *bitcoin::ChildNumber::hardened(0));
    const auto xpub = s.derive_xpub(bitcoin::DerivationPath(steps));
    ASSERT_FALSE(xpub);
    ASSERT_TRUE(std::holds_alternative<Bip32>(xpub.error().kind));
    EXPECT_FALSE(xpub.error().what().empty());
    // The debug form wraps the same text in the name of the kind.
    EXPECT_EQ(xpub.error().debug(), "Bip32(" + xpub.error().what() + ")");
}

TEST(SignErrorTest, ShowsTheSignatureHashErrorUnchanged) {
    const zorv_common::sighash::SighashError inner{zorv_common::sighash::MissingSpentOutput{{4}}};
    // The inner error is wrapped as it is: what() gives its text with no prefix, and only debug()
    // names the kind. The index 4 appears as "#4" in both.
    const SignError error{PsetSighash{inner}};
    EXPECT_EQ(error.what(), "input #4: the PSET does not carry the spent output");
    EXPECT_EQ(error.debug(), "PsetSighash(input #4: the PSET does not carry the spent output)");
}

}  // namespace
}  // namespace zorv_signer::software
