#include <gtest/gtest.h>

#include <string>

#include "platform/base/hex.h"
#include "sign_fixture.h"
#include "zorv_common/descriptor.h"
#include "zorv_purse/descriptor.h"

namespace zorv_common::descriptor {
namespace {

using network::Network;

TEST(SinglesigDescTest, BuildsTheDescriptorOfEachScriptOnEachNetwork) {
    struct Case {
        Network network;
        SinglesigScript script;
        std::string path;
        std::string head;
        std::string tail;
    };
    const Network mainnet{network::Mainnet{}};
    const Network testnet{network::Testnet{}};
    const Network regtest = Network::default_regtest();
    const Case cases[] = {
        {mainnet, SinglesigScript::Wpkh, "84h/1776h/0h", "elwpkh(", "))"},
        {mainnet, SinglesigScript::ShWpkh, "49h/1776h/0h", "elsh(wpkh(", ")))"},
        {mainnet, SinglesigScript::Tr, "86h/1776h/0h", "eltr(", "))"},
        {testnet, SinglesigScript::Wpkh, "84h/1h/0h", "elwpkh(", "))"},
        {testnet, SinglesigScript::ShWpkh, "49h/1h/0h", "elsh(wpkh(", ")))"},
        {regtest, SinglesigScript::Wpkh, "84h/1h/0h", "elwpkh(", "))"},
        {regtest, SinglesigScript::ShWpkh, "49h/1h/0h", "elsh(wpkh(", ")))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head + c.path);
        const auto signer = sign_fixture::signer(c.network);
        const auto text = singlesig_desc(signer, c.script);
        ASSERT_TRUE(text) << text.error();

        const auto xpub = signer.derive_xpub(*bitcoin::DerivationPath::parse("m/" + c.path));
        const auto slip77 = signer.slip77_master_blinding_key();
        const std::string body = "ct(slip77(" + base::to_hex(slip77->key.expose().span()) + ")," +
                                 c.head + "[73c5da0a/" + c.path + "]" + xpub->to_string() +
                                 "/<0;1>/*" + c.tail;
        ASSERT_EQ(text->size(), body.size() + 9);
        EXPECT_EQ(text->substr(0, body.size()), body);
        EXPECT_EQ((*text)[body.size()], '#');

        // The wallet reads it back, checksum and all, to the same text.
        const auto parsed = zorv_purse::descriptor::PurseDescriptor::from_str(*text);
        ASSERT_TRUE(parsed) << parsed.error().what();
        EXPECT_EQ(parsed->to_string(), *text);
        EXPECT_EQ(parsed->is_mainnet(), c.network.is_mainnet());
    }
}

TEST(SinglesigDescTest, RefusesBlindingKindsItCannotBuild) {
    const auto signer = sign_fixture::signer();
    EXPECT_EQ(
        singlesig_desc(signer, SinglesigScript::Wpkh, SinglesigBlinding::RandomSlip77).error(),
        "Random slip77 key not supported in singlesig descriptor generation");
    EXPECT_EQ(singlesig_desc(signer, SinglesigScript::ShWpkh, SinglesigBlinding::Elip151).error(),
              "Elip151 blinding key not supported in singlesig descriptor generation");
    EXPECT_TRUE(singlesig_desc(signer, SinglesigScript::Wpkh, SinglesigBlinding::Slip77));
}

}  // namespace
}  // namespace zorv_common::descriptor
