// Which descriptors make a wallet of a receive and a change chain, and how their hardened steps
// print once written alike.
#include "platform/descriptor/src/wallet_chains.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/extended_key.h"

namespace descriptor {
namespace {

// A main-network key: the cases below accept it for Network::Bitcoin and expect it to be refused
// for Regtest.
const std::string kXpub =
    "xpub6ERApfZwUNrhLCkDtcHTcxd75RbzS1ed54G1LkBUHQVHQKqhMkhgbmJbZRkrgZw4koxb5JaHWkY4ALHY2grBGRj"
    "aDMzQLcgJvLJuZZvRcEL";

// The seed is fixed, so each call returns the same text and an expected string can be built by
// calling this again.
std::string tpub() {
    return bitcoin::Xpriv::from_seed(base::Bytes(32, 9), bitcoin::NetworkKind::Test)
        ->to_xpub()
        .to_string();
}
// Built for the main network, so that a refusal on Network::Bitcoin is about the key being private
// and not about its network.
std::string xprv() {
    return bitcoin::Xpriv::from_seed(base::Bytes(32, 9), bitcoin::NetworkKind::Main)
        ->to_string()
        .expose();
}

TEST(WalletChains, SplitsATwoPathDescriptorIntoReceiveAndChange) {
    const std::string origin = "[73c5da0a/84'/0'/0']";
    const auto chains =
        wallet_chains("wpkh(" + origin + kXpub + "/<0;1>/*)", bitcoin::Network::Bitcoin);
    // Stops the test here on an error, since the lines below dereference the result.
    ASSERT_TRUE(chains.has_value()) << chains.error().what();
    EXPECT_EQ((*chains)[0].to_string_without_checksum(), "wpkh(" + origin + kXpub + "/0/*)");
    EXPECT_EQ((*chains)[1].to_string_without_checksum(), "wpkh(" + origin + kXpub + "/1/*)");

    const auto signet = wallet_chains("tr(" + tpub() + "/7/<3;5>/*)", bitcoin::Network::Signet);
    ASSERT_TRUE(signet.has_value()) << signet.error().what();
    EXPECT_EQ((*signet)[1].to_string_without_checksum(), "tr(" + tpub() + "/7/5/*)");
}

TEST(WalletChains, SaysWhyADescriptorMakesNoWallet) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string key = kXpub + "/<0;1>/*";
    const std::vector<Case> cases = {
        {"wpkh(" + kXpub + "/0/*)",
         "the descriptor has 1 path; a wallet needs two, one to receive and one for change"},
        {"wpkh(" + kXpub + "/<0;1;2>/*)",
         "the descriptor has 3 paths; a wallet needs two, one to receive and one for change"},
        // Both chains give the same scripts once the keys are sorted.
        {"wsh(sortedmulti(1," + key + "," + kXpub + "/<1;0>/*))",
         "the descriptor's receive and change paths are the same"},
        {"wpkh(" + kXpub + "/<0;1>/2h/*)",
         "the key " + kXpub + "/0/2h/* has a step that cannot be derived from a public key: "},
        {"wpkh(" + kXpub + "/<0;1>/*h)",
         "the key " + kXpub +
             "/<0;1>/*h ends in a hardened wildcard, which cannot be derived "
             "from a public key"},
        {"wpkh(" + tpub() + "/<0;1>/*)",
         "the key " + tpub() + "/<0;1>/* is a key of the test networks, not of bitcoin"},
        {"wpkh(" + kXpub + "/<0;1>)", "the descriptor has no wildcard"},
        {"wpkh(" + xprv() + "/<0;1>/*)", "the descriptor holds a private key"},
        {"elwpkh(" + key + ")", "a Liquid descriptor makes no Bitcoin wallet"},
        {"wpkh(" + key, "invalid descriptor: "},
    };
    for (const Case& c : cases) {
        // Names the descriptor in a failure message, as the assertions are shared by all cases.
        SCOPED_TRACE(c.text);
        const auto chains = wallet_chains(c.text, bitcoin::Network::Bitcoin);
        ASSERT_FALSE(chains.has_value());
        EXPECT_EQ(chains.error().kind, Error::Kind::NotAWallet);
        EXPECT_TRUE(chains.error().what().starts_with(c.error)) << chains.error().what();
    }
    // The other network the other way round.
    const auto test = wallet_chains("wpkh(" + key + ")", bitcoin::Network::Regtest);
    // Compared in full, unlike the prefixes above, so the name of the network is checked as well.
    EXPECT_EQ(test.error().what(),
              "the key " + key + " is a key of the main network, not of regtest");
}

TEST(WalletChains, WritesEveryHardenedStepWithOneMark) {
    // The input mixes h and ' within one origin and has an upper-case fingerprint. The expected
    // texts have a single mark throughout and the fingerprint in lower case.
    const std::string text = "sh(wsh(multi(1,[73C5DA0A/49h/0h/0']" + kXpub +
                             "/<0;1>/*,[00000001/1h]" + kXpub + "/2/*h)))";
    const auto parsed = Descriptor::parse(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().what();
    const std::string apostrophes = "sh(wsh(multi(1,[73c5da0a/49'/0'/0']" + kXpub +
                                    "/<0;1>/*,[00000001/1']" + kXpub + "/2/*')))";
    EXPECT_EQ(
        parsed->with_hardened_mark(bitcoin::HardenedMark::Apostrophe).to_string_without_checksum(),
        apostrophes);
    // Starts from the apostrophe text, so the change is checked in the other direction too. The
    // mark applies to the origins and to the hardened wildcard, while the unhardened <0;1> and 2
    // stay as they are.
    const auto back = Descriptor::parse(apostrophes);
    EXPECT_EQ(back->with_hardened_mark(bitcoin::HardenedMark::H).to_string_without_checksum(),
              "sh(wsh(multi(1,[73c5da0a/49h/0h/0h]" + kXpub + "/<0;1>/*,[00000001/1h]" + kXpub +
                  "/2/*h)))");
}

}  // namespace
}  // namespace descriptor
