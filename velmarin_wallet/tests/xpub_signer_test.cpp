/*
 * Checks a signer that holds public keys for a fixed set of paths against a software signer that
 * derives everything from a phrase. The software signer supplies the expected values as well as
 * the keys: a helper derives the xpubs for the chosen paths and adds them, and the tests then ask
 * both signers the same questions. Descriptors and key origins must agree for paths handed over,
 * other paths must fail with an error naming them, and signing must fail whatever was added.
 */
#include "velmarin_wallet/src/xpub_signer.h"

#include <gtest/gtest.h>

#include <string_view>

#include "zorv_common/src/descriptor.h"
#include "zorv_signer/src/software.h"

namespace velmarin_wallet::xpub_signer {
namespace {

using zorv_common::descriptor::singlesig_desc;
using zorv_common::descriptor::SinglesigScript;
using zorv_common::network::Network;
using zorv_common::signer::AccountPurpose;
using zorv_signer::software::SwSigner;

// Fixed, so that each run derives the same keys and a difference between the signers cannot come
// from the phrase.
constexpr std::string_view kPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

bitcoin::DerivationPath path(const char* text) {
    return *bitcoin::DerivationPath::parse(text);
}

SwSigner software(const Network& network) {
    return std::move(*SwSigner::new_with_network(kPhrase, network));
}

// The xpub-only signer that a hardware signer holding the same phrase gives, with the keys of
// `paths` handed over.
XpubSigner handed_over(const SwSigner& s, std::initializer_list<const char*> paths) {
    // The master xpub, from the empty path, and the blinding key are passed even when `paths` is
    // empty; the account keys follow one by one.
    XpubSigner out(s.network(), *s.derive_xpub({}), *s.slip77_master_blinding_key());
    for (const char* p : paths) out.add(path(p), *s.derive_xpub(path(p)));
    return out;
}

TEST(XpubSignerTest, GivesTheSoftwareSignersTextsFromTheKeysHandedOver) {
    for (const Network& network :
         {Network{zorv_common::network::Mainnet{}}, Network{zorv_common::network::Testnet{}}}) {
        const auto s = software(network);
        // The coin type in the path: 1776 for Liquid mainnet, 1 for test networks. The first
        // account path is thus m/84h/1776h/0h or m/84h/1h/0h, and the wrong one would be an
        // unknown path.
        const auto coin = network.is_mainnet() ? "1776" : "1";
        const std::string wpkh = std::string("m/84h/") + coin + "h/0h";
        const std::string sh_wpkh = std::string("m/49h/") + coin + "h/0h";
        const std::string amp2 = std::string("m/87h/") + coin + "h/0h";
        const auto x = handed_over(s, {wpkh.c_str(), sh_wpkh.c_str(), amp2.c_str()});
        for (const auto script : {SinglesigScript::Wpkh, SinglesigScript::ShWpkh}) {
            const auto from_software = singlesig_desc(s, script);
            ASSERT_TRUE(from_software) << from_software.error();
            // Compares the whole result, so an error from the xpub signer fails here too.
            EXPECT_EQ(singlesig_desc(x, script), from_software);
        }
        EXPECT_EQ(x.keyorigin_xpub(AccountPurpose::Bip87, network.is_mainnet()),
                  *s.keyorigin_xpub(AccountPurpose::Bip87, network.is_mainnet()));
    }
}

TEST(XpubSignerTest, KnowsOnlyTheExactPathsHandedOver) {
    const auto s = software(Network{zorv_common::network::Testnet{}});
    auto x = handed_over(s, {"m/84h/1h/0h"});
    EXPECT_EQ(*x.derive_xpub({}), *s.derive_xpub({}));
    EXPECT_EQ(*x.derive_xpub(path("m/84h/1h/0h")), *s.derive_xpub(path("m/84h/1h/0h")));

    // Neither a child of a stored key nor the same indices without hardening.
    for (const char* unknown : {"m/84h/1h/0h/0", "m/84/1h/0h", "m/49h/1h/0h"}) {
        SCOPED_TRACE(unknown);
        const auto key = x.derive_xpub(path(unknown));
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error(), Error{UnknownPath{path(unknown)}});
    }
    // Paths are written with h but printed with an apostrophe and without the leading m/.
    EXPECT_EQ(x.derive_xpub(path("m/49h/1h/0h")).error().debug(), "UnknownPath(49'/1'/0')");
    // singlesig_desc passes the signer's failure on as its debug text, so the missing path stays
    // visible to the caller.
    EXPECT_EQ(singlesig_desc(x, SinglesigScript::ShWpkh).error(), "UnknownPath(49'/1'/0')");
    EXPECT_EQ(x.keyorigin_xpub(AccountPurpose::Bip87, false).error().debug(),
              "UnknownPath(87'/1'/0')");

    // A key handed over again replaces the first.
    const auto replacement = *s.derive_xpub(path("m/84h/1h/1h"));
    // Uses the key of account 1 under the path of account 0, so the lookup tells which of the two
    // keys was kept.
    x.add(path("m/84h/1h/0h"), replacement);
    EXPECT_EQ(*x.derive_xpub(path("m/84h/1h/0h")), replacement);
}

TEST(XpubSignerTest, CannotSign) {
    const auto s = software(Network::default_regtest());
    // No account keys are added, yet the blinding key must still be available, as the last check
    // shows.
    const auto x = handed_over(s, {});
    elements::Pset pset;
    const auto signed_count = x.sign(pset);
    ASSERT_FALSE(signed_count);
    EXPECT_EQ(signed_count.error().debug(), "CantSign");
    // A refused signing leaves the transaction as it was.
    EXPECT_EQ(pset, elements::Pset{});
    EXPECT_EQ(x.slip77_master_blinding_key()->key, s.slip77_master_blinding_key()->key);
}

}  // namespace
}  // namespace velmarin_wallet::xpub_signer
