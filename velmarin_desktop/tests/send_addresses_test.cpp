// The address checks of the send page, per network: Liquid addresses of each network (the
// published generated vectors, remade by the address primitives), BIP-173 and BIP-350 segwit
// vectors and base58 addresses for Bitcoin, and addresses of the chains that USDt transfers
// reach, which the page names before any other check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/base/src/hex.h"
#include "testing/support/vector_loader/src/vector_loader.h"
#include "velmarin_desktop/tests/send_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

using build::WalletContent;

// Checks how the send page judges a recipient's address. liquid_address and bitcoin_address are
// called directly for a wallet on each network, so that the vectors meet their own network as well
// as foreign ones, and the page's update is run with AddOutput messages to see which error reaches
// the user first. Errors are compared in full where their wording is fixed, and by prefix where a
// parser's reason follows.
const Network kNetworks[] = {Network::Mainnet, Network::Testnet, Network::Regtest};

// Any name other than the first two counts as regtest.
Network network_named(const std::string& name) {
    return name == "mainnet"   ? Network::Mainnet
           : name == "testnet" ? Network::Testnet
                               : Network::Regtest;
}

std::string upper(std::string text) {
    // The parameter is unsigned char because std::toupper is undefined for negative values, which
    // a plain char may have.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Has an account on both chains, so the same wallet serves the Liquid and the Bitcoin checks.
SendWallet wallet_on(Network network) {
    return SendWallet(WalletContent(network).liquid(Account::P2wpkh).bitcoin(BtcAccount::P2wpkh));
}

const std::string kWrongNetwork = "the address is from a different network";
const std::string kOnlyConfidential = "only confidential addresses are supported";

// Each vector has a confidential and an unconfidential form of one address, and both are tried
// against a wallet of every network.
TEST(SendLiquidAddress, TakesConfidentialAddressesOfTheWalletsNetworkOnly) {
    const auto vectors = vector_loader::load("liquid-generated/addresses.json");
    // With an empty list the loops below would pass without checking anything.
    ASSERT_FALSE(vectors["cases"].empty());
    for (Network network : kNetworks) {
        SendWallet s = wallet_on(network);
        for (const auto& c : vectors["cases"]) {
            const Network of = network_named(c["network"]);
            const std::string confidential = c["confidential_address"];
            const std::string plain = c["unconfidential_address"];
            SCOPED_TRACE(std::string(velmarin_wallet::network::to_string(network)) + " wallet, " +
                         confidential);

            // The primitives make the vector's texts from its script and blinding key.
            const auto script = bitcoin::Script(vector_loader::hex(c["script_pubkey"]));
            const auto key = secp::PublicKey::parse(vector_loader::hex(c["blinding_public_key"]));
            ASSERT_TRUE(key.has_value());
            const auto made = elements::Address::from_script(script, *key, liquid_network(of));
            ASSERT_TRUE(made.has_value());
            EXPECT_EQ(made->to_string(), confidential);

            const auto got = send_tx::liquid_address(s.w(), confidential);
            const auto unblinded = send_tx::liquid_address(s.w(), plain);
            if (of == network) {
                ASSERT_TRUE(got.has_value()) << got.error();
                // Compares with the address built from script and key, not with the text, so a
                // parser that lost the blinding key would fail here.
                EXPECT_EQ(*got, *made);
                EXPECT_EQ(unblinded.error(), kOnlyConfidential);
                // Segwit forms are read whatever their case.
                if (c["kind"] != "p2sh-p2wpkh") {
                    // The p2sh form is left out because base58 is case-sensitive: in upper case it
                    // would be a different text. Segwit encodings may be all upper or all lower
                    // case.
                    const auto shouted = send_tx::liquid_address(s.w(), upper(confidential));
                    ASSERT_TRUE(shouted.has_value()) << shouted.error();
                    EXPECT_EQ(*shouted, *made);
                }
            } else {
                EXPECT_EQ(got.error(), kWrongNetwork);
                // The unconfidential form of a foreign address breaks two rules, and the network
                // is the one reported.
                EXPECT_EQ(unblinded.error(), kWrongNetwork);
            }
        }
    }
}

TEST(SendLiquidAddress, TextsThatAreNoLiquidAddressGiveTheParsersReason) {
    SendWallet s = wallet_on(Network::Testnet);
    // The Bitcoin address gets the parser's reason, not the text about a different network. The
    // last one begins with the prefix of Liquid testnet, so a known prefix alone is not enough.
    for (const char* text : {"", "hello", "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4",
                             "tlq1qq0jz963k7c5qvunrhu8qeyazulfwlysr7jaa9egzm0jyxlf83vpsx"}) {
        const auto got = send_tx::liquid_address(s.w(), text);
        ASSERT_FALSE(got.has_value()) << text;
        EXPECT_TRUE(got.error().starts_with("invalid address: ")) << got.error();
    }
}

// BIP-173's version 1 and later addresses are Bech32-encoded, which BIP-350 made invalid: they
// are refused on every network, the rest go by their human-readable part.
TEST(SendBitcoinAddress, TakesSegwitVectorsOfTheWalletsNetworkOnly) {
    // Counts the addresses taken over both files and all networks, so the test can't pass by
    // refusing everything.
    std::size_t accepted = 0;
    for (const char* file :
         {"bips/bip-0173/test-vectors.json", "bips/bip-0350/test-vectors.json"}) {
        const bool bip173 = std::string_view(file).find("0173") != std::string_view::npos;
        const auto vectors = vector_loader::load(file);
        for (Network network : kNetworks) {
            SendWallet s = wallet_on(network);
            // The human-readable part that an address must have to belong to this wallet's
            // network.
            const std::string ours = network == Network::Mainnet   ? "bc"
                                     : network == Network::Testnet ? "tb"
                                                                   : "bcrt";
            for (const auto& c : vectors["valid_addresses"]) {
                const std::string text = c["address"];
                const std::string script = c["scriptPubKey"];
                // The separator is the last "1", since the data part never contains that
                // character: "bc1qw5..." gives "bc". The part is lowered afterwards because some
                // vectors are in upper case.
                std::string hrp = text.substr(0, text.rfind('1'));
                std::ranges::transform(hrp, hrp.begin(),
                                       [](unsigned char ch) { return std::tolower(ch); });
                SCOPED_TRACE(std::string(velmarin_wallet::network::to_string(network)) +
                             " wallet, " + text);
                const auto got = send_tx::bitcoin_address(s.w(), text);
                // A script starting with 00 is witness version 0, the one version that still uses
                // Bech32. This branch comes before the comparison of networks, because a later
                // version in the old encoding fails to parse whatever its prefix.
                if (bip173 && !script.starts_with("00")) {
                    EXPECT_TRUE(got.error().starts_with("invalid bitcoin address: "))
                        << got.error();
                } else if (hrp == ours) {
                    ASSERT_TRUE(got.has_value()) << got.error();
                    // The script is what a payment goes to, so it is compared with the vector's
                    // own.
                    EXPECT_EQ(got->script_pubkey(),
                              bitcoin::Script(vector_loader::hex(c["scriptPubKey"])));
                    ++accepted;
                } else {
                    EXPECT_EQ(got.error(), kWrongNetwork);
                }
            }
            // The list of invalid addresses is taken from the BIP-350 file only.
            if (bip173) continue;
            for (const auto& c : vectors["invalid_addresses"]) {
                const std::string text = c["address"];
                const auto got = send_tx::bitcoin_address(s.w(), text);
                ASSERT_FALSE(got.has_value()) << text;
                // An invalid address has to give the parser's reason on all three networks, even
                // where its prefix is foreign too.
                EXPECT_TRUE(got.error().starts_with("invalid bitcoin address: ")) << got.error();
            }
        }
    }
    // Upper-case mainnet and "tb" vectors are among them.
    EXPECT_GE(accepted, 6u);
}

TEST(SendBitcoinAddress, Base58AddressesGoByTheirKindAndRegtestRefusesSignetSegwit) {
    // Any fixed hash will do, since only the address kind and the network matter here.
    crypto::Hash20 hash;
    hash.bytes.fill(0x42);
    // Makes a base58 address: P2SH if script is true, otherwise P2PKH.
    const auto address = [&](bitcoin::Network network, bool script) {
        return bitcoin::Address::from_script(
                   script ? bitcoin::p2sh_script(hash) : bitcoin::p2pkh_script(hash), network)
            ->to_string();
    };
    // The flags tell which wallets take the address.
    struct Case {
        std::string text;
        bool mainnet, testnet, regtest;
    };
    // Testnet and regtest share their base58 version bytes, so such an address can't be told apart
    // and both wallets take it. The bitcoin_to addresses differ for each network, so each fits one
    // wallet only.
    const Case cases[] = {
        {address(bitcoin::Network::Bitcoin, false), true, false, false},
        {address(bitcoin::Network::Bitcoin, true), true, false, false},
        {address(bitcoin::Network::Testnet, false), false, true, true},
        {address(bitcoin::Network::Testnet, true), false, true, true},
        {bitcoin_to(5, Network::Mainnet).to_string(), true, false, false},
        {bitcoin_to(5, Network::Testnet).to_string(), false, true, false},
        {bitcoin_to(5, Network::Regtest).to_string(), false, false, true},
    };
    for (const auto& c : cases) {
        for (Network network : kNetworks) {
            SendWallet s = wallet_on(network);
            const bool valid = network == Network::Mainnet   ? c.mainnet
                               : network == Network::Testnet ? c.testnet
                                                             : c.regtest;
            const auto got = send_tx::bitcoin_address(s.w(), c.text);
            SCOPED_TRACE(::testing::Message()
                         << velmarin_wallet::network::to_string(network) << " wallet, " << c.text);
            if (valid) {
                EXPECT_TRUE(got.has_value()) << got.error();
            } else {
                EXPECT_EQ(got.error(), kWrongNetwork);
            }
        }
    }
    // A Liquid address in the Bitcoin check is reported as unreadable, not as one from a different
    // network.
    SendWallet s = wallet_on(Network::Testnet);
    EXPECT_TRUE(send_tx::bitcoin_address(s.w(), "lq1qq0jz963k7c5qvunrhu8qeyazulfwlysr7jaa9egzm0jy")
                    .error()
                    .starts_with("invalid bitcoin address: "));
}

// An address of a chain that USDt transfers reach is named for what it is, before the page looks
// at the chain, the asset or the amount; look-alikes that are no such address go on to the
// address checks.
TEST(SendAddOutput, AnAddressOfAnotherChainIsNamedBeforeAnyOtherCheck) {
    SendWallet s = wallet_on(Network::Testnet);
    // Gives the wallet 50,000 units of L-BTC, so that the last check below has funds and can fail
    // on the address alone.
    s.start(Account::P2wpkh).coin(Account::P2wpkh, lbtc(), 50'000).entry(lbtc(), "tLBTC", 8);
    const std::string other = " USDt goes to other chains through Ostrelle, not through Send.";
    struct Case {
        const char* address;
        // The whole text if it starts with "This is", otherwise the prefix expected once asset and
        // amount are right. The loop below tells the two kinds apart by that start.
        std::string error;
    };
    // The second Tron entry shows that surrounding white space is ignored. The look-alikes are
    // each off by one detail: a changed last character, 41 hex digits instead of 40, and a capital
    // X in the prefix.
    const Case cases[] = {
        {"TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj", "This is a Tron address." + other},
        {" TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj\n", "This is a Tron address." + other},
        {"0x52908400098527886E0F7030069857D2E4169EE7", "This is a Ethereum address." + other},
        {"7kuT1dfMhUysWcLEV1eYk8ir7RTjszHmsUdrrPQNThcv", "This is a Solana address." + other},
        // A broken Tron checksum is tried as Solana and found to be neither.
        {"TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnk", "invalid address: "},
        {"0x52908400098527886e0f7030069857d2e4169ee71", "invalid address: "},
        {"0X52908400098527886e0f7030069857d2e4169ee7", "invalid address: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // The verdict must not depend on the chain chosen on the page.
        for (ui::Chain chain : {ui::Chain::Liquid, ui::Chain::Bitcoin}) {
            // A new page for each try, so no output or error carries over.
            send_tx::Model page = open_page(s.wallets);
            page.chain = chain;
            // The asset and amount are wrong for either chain: the address decides first.
            const auto got = page.update(
                s.wallets, send_msg::AddOutput{c.address, liquid_asset(build::asset(0x99)), "x"});
            if (c.error.starts_with("This is")) {
                EXPECT_EQ(error_of(got), c.error);
            } else {
                // With a wrong asset and amount the error may be about something else, so only the
                // naming of a chain is ruled out.
                EXPECT_FALSE(error_of(got).starts_with("This is")) << error_of(got);
            }
            // A refused message must leave no half-made output on the page.
            EXPECT_TRUE(page.outputs.empty());
        }
        // With the right asset and amount on Liquid, the look-alike fails the address check.
        if (!c.error.starts_with("This is")) {
            send_tx::Model page = open_page(s.wallets);
            // "0.0001" at 8 decimals is 10,000 units, well within the 50,000 of the coin, which
            // leaves the address as the only thing to refuse.
            const auto got = page.update(
                s.wallets, send_msg::AddOutput{c.address, liquid_asset(lbtc()), "0.0001"});
            EXPECT_TRUE(error_of(got).starts_with(c.error)) << error_of(got);
        }
    }
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
