/*
 * Builds single-signature descriptors from a signer and compares them with text put together from
 * the signer's own keys. The result is then parsed by the wallet's descriptor type, so the writer
 * and the reader are tested against each other. Two ways of blinding are covered, a SLIP-77 key
 * written out and the ELIP-151 keyword, along with the refusal of a random key.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"
#include "platform/descriptor/src/checksum.h"
#include "zorv_common/src/descriptor.h"
#include "zorv_purse/src/descriptor.h"
#include "zorv_signer/tests/sign_fixture.h"

namespace zorv_common::descriptor {
namespace {

using network::Network;

TEST(SinglesigDescTest, BuildsTheDescriptorOfEachScriptOnEachNetwork) {
    struct Case {
        Network network;
        SinglesigScript script;
        // Written without "m/", as it stands in the key origin; the prefix is added where the path
        // is parsed.
        std::string path;
        std::string head;
        // Closes the script and the enclosing ct( as well: "elwpkh(" needs two brackets and
        // "elsh(wpkh(" needs three.
        std::string tail;
    };
    const Network mainnet{network::Mainnet{}};
    const Network testnet{network::Testnet{}};
    const Network regtest = Network::default_regtest();
    // The coin type in the path is 1776 on mainnet and 1 on the two test networks.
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
        // The expected text without its checksum. "<0;1>" stands for two chains, receiving and
        // change, so one descriptor covers both.
        const std::string body = "ct(slip77(" + base::to_hex(slip77->key.expose().span()) + ")," +
                                 c.head + "[73c5da0a/" + c.path + "]" + xpub->to_string() +
                                 "/<0;1>/*" + c.tail;
        // The 9 extra characters are the '#' and the 8 characters of the checksum.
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

TEST(SinglesigDescTest, RefusesARandomSlip77Key) {
    const auto signer = sign_fixture::signer();
    EXPECT_EQ(
        singlesig_desc(signer, SinglesigScript::Wpkh, SinglesigBlinding::RandomSlip77).error(),
        "Random slip77 key not supported in singlesig descriptor generation");
    // The same call with the supported kind succeeds, so the refusal above is due to the blinding
    // alone.
    EXPECT_TRUE(singlesig_desc(signer, SinglesigScript::Wpkh, SinglesigBlinding::Slip77));
}

// The keyword in place of the SLIP-77 key; read back, the same account as one written with the
// view key derived from the script descriptor.
TEST(SinglesigDescTest, Elip151BlindingIsTheDescriptorOfItsDerivedViewKey) {
    // Mainnet, because the paths below use coin type 1776 and the addresses are made for Liquid.
    const auto signer = sign_fixture::signer(network::Network{network::Mainnet{}});
    const std::pair<SinglesigScript, std::string> cases[] = {
        {SinglesigScript::Wpkh, "elwpkh([73c5da0a/84h/1776h/0h]{}/<0;1>/*)"},
        {SinglesigScript::ShWpkh, "elsh(wpkh([73c5da0a/49h/1776h/0h]{}/<0;1>/*))"},
        {SinglesigScript::Tr, "eltr([73c5da0a/86h/1776h/0h]{}/<0;1>/*)"},
    };
    for (const auto& [script, frame] : cases) {
        SCOPED_TRACE(frame);
        const auto text = singlesig_desc(signer, script, SinglesigBlinding::Elip151);
        ASSERT_TRUE(text) << text.error();
        const auto xpub = signer.derive_xpub(singlesig_account_path(script, signer.network()));
        // The frame is chosen at run time, so the format string cannot be checked during
        // compilation and has to be marked as such.
        const std::string inner = fmt::format(fmt::runtime(frame), xpub->to_string());
        // The leading :: is needed: inside zorv_common::descriptor the plain name would find this
        // namespace and not the platform's.
        EXPECT_EQ(*text, ::descriptor::with_checksum("ct(elip151," + inner + ")"));

        // The view key is derived from the script descriptor alone, without the ct() wrapper or a
        // checksum.
        const auto view =
            zorv_purse::descriptor::elip151_view_key(*::descriptor::Descriptor::parse(inner));
        ASSERT_TRUE(view);
        // The same account with the key spelled out; it has no checksum, which the parser accepts.
        const auto written = zorv_purse::descriptor::PurseDescriptor::from_str(
            "ct(" + base::to_hex(view->expose().span()) + "," + inner + ")");
        ASSERT_TRUE(written);
        const auto parsed = zorv_purse::descriptor::PurseDescriptor::from_str(*text);
        ASSERT_TRUE(parsed) << parsed.error().what();
        EXPECT_EQ(*parsed, *written);
        // Compares what a payer would see as well, so equality does not rest on the descriptor's
        // comparison alone.
        EXPECT_EQ(parsed->address(0, elements::Network::Liquid),
                  written->address(0, elements::Network::Liquid));
    }
}

}  // namespace
}  // namespace zorv_common::descriptor
