/*
 * Runs the address code in both directions: texts are parsed into addresses and compared by their
 * script, and scripts are turned back into addresses and compared by their text. The network goes
 * in beside the text or script and decides which prefixes count as valid, so the same text can
 * pass on one network and fail on another. Published vector files supply the bulk of the cases,
 * and hand-picked texts pin the error kinds. The last test runs the whole chain from phrase to
 * seed, derived key, script and address, so a failure there can come from any of those layers.
 */
#include "platform/bitcoin/src/address.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/mnemonic.h"
#include "platform/bitcoin/src/taproot.h"
#include "platform/codec/src/base58.h"
#include "platform/crypto/src/hash.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using bitcoin::Address;
using bitcoin::Error;
using bitcoin::Network;
using bitcoin::Script;
using vector_loader::hex;
using vector_loader::load;

// Turns the chain name used in the vector files into a network. The lookup throws for a name that
// is not in the table, so a vector for an unlisted chain stops the test instead of being checked
// against the wrong network.
Network chain_network(const std::string& chain) {
    static const std::map<std::string, Network> networks = {{"main", Network::Bitcoin},
                                                            {"test", Network::Testnet},
                                                            {"signet", Network::Signet},
                                                            {"regtest", Network::Regtest}};
    return networks.at(chain);
}

// The network's address cases: each text gives its script, the script gives the text back on
// its network, and only there is the address valid (base58 ones on every test network).
TEST(Address, KeyIoVectors) {
    // Each case is an array: the text, the expected script or key in hex, then an object with the
    // chain and the private key flag.
    const auto vectors = load("elements/src/test/data/key_io_valid.json");
    int checked = 0;
    for (const auto& c : vectors) {
        // Private key entries share the file but are no addresses, so they are skipped before they
        // can be counted.
        if (c[2]["isPrivkey"].get<bool>()) continue;
        const std::string text = c[0];
        const Network network = chain_network(c[2]["chain"]);
        auto address = Address::parse(text, network);
        ASSERT_TRUE(address) << text << ": " << address.error().what();
        EXPECT_EQ(base::to_hex(address->script_pubkey().span()), c[1]) << text;
        // A script does not say which network it belongs to, so the caller must supply it to get
        // the original prefix back.
        auto back = Address::from_script(address->script_pubkey(), network);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(back->to_string(), text);
        EXPECT_EQ(*back, *address);
        // Segwit texts carry a network prefix of their own, whereas the base58 version bytes are
        // shared by the test networks. A base58 text of chain "test" must therefore also be valid
        // on Regtest, while a "tb1" text need not be, because Regtest uses "bcrt1".
        const bool segwit =
            text.starts_with("bc1") || text.starts_with("tb1") || text.starts_with("bcrt1");
        EXPECT_EQ(address->is_valid_for(Network::Bitcoin), network == Network::Bitcoin) << text;
        if (!segwit) {
            EXPECT_EQ(address->is_valid_for(Network::Regtest), network != Network::Bitcoin);
        }
        ++checked;
    }
    // Without a lower bound, a file that loaded with no usable entries would let the loop pass
    // having compared nothing.
    EXPECT_GT(checked, 40);
}

TEST(Address, KeyIoInvalidVectors) {
    const auto vectors = load("elements/src/test/data/key_io_invalid.json");
    for (const auto& c : vectors) {
        const std::string text = c[0];
        // No network is given, so a refusal here is about the text itself and not about a
        // mismatch.
        auto address = Address::parse(text);
        // Some invalid texts are valid private keys of another form; none is an address.
        EXPECT_FALSE(address) << text;
    }
}

// A well-formed address for another network has its own error kind, WrongNetwork, which callers
// can tell apart from a malformed text.
TEST(Address, ReportsTheNetworkMismatch) {
    auto testnet = Address::parse("tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx", Network::Bitcoin);
    ASSERT_FALSE(testnet);
    EXPECT_EQ(testnet.error().kind, Error::Kind::WrongNetwork);
    auto regtest_text = "bcrt1qdavt4j2sd7dlhqsavtnfxvzppw6k7qy97tmnu9";
    // Being a test network is not enough for segwit: "bcrt1" is refused on Testnet and accepted on
    // Regtest.
    EXPECT_FALSE(Address::parse(regtest_text, Network::Testnet));
    EXPECT_TRUE(Address::parse(regtest_text, Network::Regtest));
    // Legacy test addresses are valid on regtest.
    EXPECT_TRUE(Address::parse("mzK2FFDEhxqHcmrJw1ysqFkVyhUULo45hZ", Network::Regtest));
}

TEST(Address, RefusesBadTexts) {
    struct Case {
        const char* text;
    };
    const Case cases[] = {
        {""},
        {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t5"},   // bad checksum
        {"BC1QW508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"},   // mixed case
        {"ltc1qw508d6qejxtdg4y5r3zarvary0c5xw7kgmn4n9"},  // another coin's prefix
        {"1FsSia9rv4NeEwvJ2GvXrX7LyxYspbN2mp"},           // bad checksum
        {"7SeEnXWPaCCALbVrTnszCVGfRU8cGfx"},              // a base58 text of another version
    };
    // All of these must give the same kind, whether the checksum, the letter case, the prefix or
    // the version is at fault.
    for (const auto& c : cases) {
        auto address = Address::parse(c.text);
        ASSERT_FALSE(address) << c.text;
        EXPECT_EQ(address.error().kind, Error::Kind::InvalidAddress) << c.text;
    }
    // A base58check payload one byte short of a version and a hash.
    auto short_payload = Address::parse(codec::base58check_encode(base::Bytes(20, 0)));
    // The encoder appends a correct checksum, so the 20 bytes get past that check and reach the
    // length check, which needs 1 version byte and 20 hash bytes. Comparing the message shows that
    // the length was the reason.
    ASSERT_FALSE(short_payload);
    EXPECT_EQ(short_payload.error().what(), "invalid address: invalid length");
    // Scripts without an address form.
    EXPECT_FALSE(Address::from_script(bitcoin::op_return_script(base::Bytes{1}), Network::Bitcoin));
    // Version 0 with a 2-byte program has the shape of a witness script, but version 0 allows only
    // 20 or 32 bytes, so it has no address.
    EXPECT_FALSE(
        Address::from_script(Script(base::Bytes{0x00, 0x02, 0x01, 0x02}), Network::Bitcoin));
}

// Upper-case segwit texts are read and written back in lower case.
TEST(Address, UpperCaseSegwit) {
    auto address = Address::parse("BC1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->to_string(), "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4");
}

// BIP-84, BIP-49 and BIP-86 example addresses from the "abandon ... about" phrase.
TEST(Address, AccountExampleAddresses) {
    auto phrase = bitcoin::Mnemonic::parse(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "about");
    ASSERT_TRUE(phrase);
    const auto seed = phrase->to_seed();
    // Derives the private key at the path and returns its public half. The master key is rebuilt
    // on each call from the one seed; the kind marks the network and does not alter the derived
    // key.
    auto derive = [&](const std::string& path, bitcoin::NetworkKind kind) {
        auto master = bitcoin::Xpriv::from_seed(seed.expose(), kind);
        auto key = master->derive(*bitcoin::DerivationPath::parse(path));
        EXPECT_TRUE(key) << path;
        return key->to_xpub().public_key();
    };

    const auto bip84 = load("bips/bip-0084/test-vectors.json");
    int segwit = 0;
    for (const auto& e : bip84["entries"]) {
        if (!e["values"].contains("address")) continue;
        const auto key = derive(e["path"], bitcoin::NetworkKind::Main);
        EXPECT_EQ(base::to_hex(key.serialize().span()), e["values"]["pubkey"]);
        // The witness program is the hash of the serialised public key, the same bytes that were
        // just compared with the vector.
        const auto script = bitcoin::p2wpkh_script(crypto::hash160(key.serialize().span()));
        EXPECT_EQ(Address::from_script(script, Network::Bitcoin)->to_string(),
                  e["values"]["address"]);
        ++segwit;
    }
    // An exact count, so that entries skipped for lack of an address cannot hide a missing
    // comparison.
    EXPECT_EQ(segwit, 3);

    {
        // The nested form hashes twice: the key hash makes the witness script, and the hash of
        // that script goes into the P2SH output. The address therefore shows only a script hash,
        // with the test networks' "2" prefix.
        const auto key = derive("m/49'/1'/0'/0/0", bitcoin::NetworkKind::Test);
        const auto redeem = bitcoin::p2wpkh_script(crypto::hash160(key.serialize().span()));
        const auto script = bitcoin::p2sh_script(crypto::hash160(redeem.span()));
        EXPECT_EQ(Address::from_script(script, Network::Testnet)->to_string(),
                  "2Mww8dCYPUpKHofjgcXcBCEGmniw9CoaiD2");
    }

    int taproot = 0;
    const auto bip86 = load("bips/bip-0086/test-vectors.json");
    for (const auto& e : bip86["entries"]) {
        if (!e["values"].contains("address")) continue;
        const auto key = derive(e["path"], bitcoin::NetworkKind::Main);
        // Taproot uses only the x coordinate of the key. The output script does not hold this
        // internal key but one tweaked from it, and passing no script tree gives the key-only
        // output of BIP-86. Comparing the internal key first separates a derivation error from a
        // tweak error.
        const auto internal = secp::XOnlyPublicKey::from_public_key(key).key;
        EXPECT_EQ(base::to_hex(internal.serialize().span()), e["values"]["internal_key"]);
        auto script = bitcoin::taproot_output_script(internal, std::nullopt);
        ASSERT_TRUE(script);
        EXPECT_EQ(base::to_hex(script->span()), e["values"]["scriptPubKey"]);
        EXPECT_EQ(Address::from_script(*script, Network::Bitcoin)->to_string(),
                  e["values"]["address"]);
        ++taproot;
    }
    EXPECT_GE(taproot, 3);
}

}  // namespace
