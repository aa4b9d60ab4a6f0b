// The account descriptors of the recovery-phrase standards derive their published addresses.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/mnemonic.h"
#include "platform/descriptor/src/descriptor.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using descriptor::Descriptor;
using nlohmann::json;

// Returns a pointer into `vectors`, which must outlive it, or null when no entry has the path.
// Entries without a path compare as the empty string.
const json* entry_with_path(const json& vectors, const std::string& path) {
    for (const auto& entry : vectors["entries"]) {
        if (entry.value("path", "") == path) return &entry;
    }
    return nullptr;
}

// The text after the last " = " of a formula line, or the whole value.
std::string value_of(const json& entry, const std::string& name) {
    // The name must be present: operator[] on a const json does not insert a missing one. Callers
    // test contains() first for values that only some entries carry.
    const std::string text = entry["values"][name];
    // The last separator counts, so "a = b = 0x00" yields "0x00"; the 3 skips the separator's own
    // length.
    const auto eq = text.rfind(" = ");
    return eq == std::string::npos ? text : text.substr(eq + 3);
}

// The account descriptor that the account manager writes: the account key with its origin,
// receive and change chains in one multipath step.
std::string account_descriptor(const std::string& script_template, const std::string& account_path,
                               bitcoin::NetworkKind network) {
    // The public test phrase with an empty passphrase, from which the expected values in the
    // vector files are derived.
    const auto seed = bitcoin::Mnemonic::parse(
                          "abandon abandon abandon abandon abandon abandon abandon abandon "
                          "abandon abandon abandon about")
                          ->to_seed("")
                          .value();
    // The network kind set here carries through to the account key, whose text then begins with
    // xpub or its test network counterpart.
    const auto master = bitcoin::Xpriv::from_seed(seed.expose(), network).value();
    const auto account =
        master.derive(bitcoin::DerivationPath::parse(account_path).value()).value().to_xpub();
    // The same account_path drives the derivation above and is written into the origin, so the two
    // cannot disagree. full_path() later joins this origin with the steps after the key.
    const std::string key = "[" + master.fingerprint().to_string() + "/" + account_path + "]" +
                            account.to_string() + "/<0;1>/*";
    // Replaces the two characters "{}" with the key: "sh(wpkh({}))" becomes "sh(wpkh(" + key +
    // "))". The template must contain them.
    const auto brace = script_template.find("{}");
    return script_template.substr(0, brace) + key + script_template.substr(brace + 2);
}

// A published address: its chain (receive 0, change 1), index and full path.
struct Case {
    std::size_t chain;
    std::uint32_t index;
    const char* path;
};

// Keeps the definite descriptor beside its address, so that a test can go on to check keys and
// scripts of the same derivation.
struct Derived {
    std::string address;
    Descriptor definite;
};

// Splits the text into its chains, picks one and fixes the index. A parse or derivation error
// throws from value() and fails the test.
Derived derive(const std::string& text, std::size_t chain, std::uint32_t index,
               bitcoin::Network network) {
    const auto chains = Descriptor::parse(text).value().into_single_descriptors().value();
    // Does not end the function on a mismatch; at() below throws if the requested chain is absent.
    EXPECT_EQ(chains.size(), 2u);
    auto definite = chains.at(chain).at_index(index).value();
    auto address = definite.address(network);
    EXPECT_TRUE(address) << address.error().what();
    // A failed address becomes an empty string instead of a dereference of the error, and the
    // caller's comparison then fails as well.
    return {address ? address->to_string() : "", definite};
}

TEST(AccountAddresses, NativeSegwitAccount) {
    const auto vectors = vector_loader::load("bips/bip-0084/test-vectors.json");
    const std::string text =
        account_descriptor("wpkh({})", "84'/0'/0'", bitcoin::NetworkKind::Main);
    // Pins the master fingerprint and the key prefix before any address is compared, so a wrong
    // seed or network shows up here.
    EXPECT_TRUE(text.starts_with("wpkh([73c5da0a/84'/0'/0']xpub"));
    for (const Case& c : {Case{0, 0, "m/84'/0'/0'/0/0"}, Case{0, 1, "m/84'/0'/0'/0/1"},
                          Case{1, 0, "m/84'/0'/0'/1/0"}}) {
        const json* entry = entry_with_path(vectors, c.path);
        ASSERT_NE(entry, nullptr) << c.path;
        const auto derived = derive(text, c.chain, c.index, bitcoin::Network::Bitcoin);
        EXPECT_EQ(derived.address, value_of(*entry, "address")) << c.path;
        // wpkh() holds a single key, so the front one is the key behind the address.
        const auto key = derived.definite.keys().front();
        EXPECT_EQ(base::to_hex(key->public_key()->serialize()), value_of(*entry, "pubkey"));
        // The path must come out complete from the master key, although the descriptor's xpub
        // starts at the account: origin 84'/0'/0' plus chain and index.
        EXPECT_EQ(key->full_path().to_string_with_m(), c.path);
    }
}

TEST(AccountAddresses, NestedSegwitAccountOnTestnet) {
    const auto vectors = vector_loader::load("bips/bip-0049/test-vectors.json");
    const std::string text =
        account_descriptor("sh(wpkh({}))", "49'/1'/0'", bitcoin::NetworkKind::Test);
    const auto derived = derive(text, 0, 0, bitcoin::Network::Testnet);
    // The address entry is found by its value and not by a path. If none had one, the empty string
    // would fail the comparison.
    std::string published;
    for (const auto& entry : vectors["entries"]) {
        if (entry["values"].contains("address")) published = value_of(entry, "address");
    }
    EXPECT_EQ(derived.address, published);
    const json* key = entry_with_path(vectors, "m/49'/1'/0'/0/0");
    ASSERT_NE(key, nullptr);
    // These vectors write hex with a leading 0x, which to_hex does not produce.
    EXPECT_EQ("0x" + base::to_hex(derived.definite.keys().front()->public_key()->serialize()),
              value_of(*key, "account0recvPublicKeyHex"));
    for (const auto& entry : vectors["entries"]) {
        if (!entry["values"].contains("scriptSig")) continue;
        // The published scriptSig value is compared with the bare redeem script, without the push
        // opcode that would precede it in a real input.
        EXPECT_EQ("0x" + base::to_hex(derived.definite.redeem_script().value()->span()),
                  value_of(entry, "scriptSig"));
    }
}

TEST(AccountAddresses, TaprootAccount) {
    const auto vectors = vector_loader::load("bips/bip-0086/test-vectors.json");
    const std::string text = account_descriptor("tr({})", "86'/0'/0'", bitcoin::NetworkKind::Main);
    const json* account = entry_with_path(vectors, "m/86'/0'/0'");
    ASSERT_NE(account, nullptr);
    // The account xpub must appear verbatim in the descriptor, which checks the hardened
    // derivation apart from the chain and index steps.
    EXPECT_NE(text.find(value_of(*account, "xpub")), std::string::npos);
    for (const Case& c : {Case{0, 0, "m/86'/0'/0'/0/0"}, Case{0, 1, "m/86'/0'/0'/0/1"},
                          Case{1, 0, "m/86'/0'/0'/1/0"}}) {
        const json* entry = entry_with_path(vectors, c.path);
        ASSERT_NE(entry, nullptr) << c.path;
        const auto derived = derive(text, c.chain, c.index, bitcoin::Network::Bitcoin);
        EXPECT_EQ(derived.address, value_of(*entry, "address")) << c.path;
        // The outer value() unwraps the error result, the inner one the optional, which is filled
        // for a tr() descriptor.
        const auto spend = derived.definite.taproot_spend().value().value();
        EXPECT_EQ(base::to_hex(spend.internal_key.serialize().span()),
                  value_of(*entry, "internal_key"));
        // Even without a script tree the output key is the tweaked internal key, so the two are
        // checked against separate published values.
        EXPECT_EQ(base::to_hex(spend.output_key.serialize().span()),
                  value_of(*entry, "output_key"));
        EXPECT_EQ(base::to_hex(derived.definite.script_pubkey()->span()),
                  value_of(*entry, "scriptPubKey"));
    }
}

// Three refusals: a wildcard not yet fixed at an index gives NotDefinite, while a bare pk() script
// and a Liquid descriptor asked for a Bitcoin address give NoAddress.
TEST(AccountAddresses, OnlyDefiniteBitcoinDescriptorsHaveAddresses) {
    const auto wildcard = Descriptor::parse(
        "wpkh("
        "xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvRgbubRh"
        "qSKXnGGb1aoaqLrpMBDrVxga8/0/*)");
    ASSERT_TRUE(wildcard);
    EXPECT_EQ(wildcard->address(bitcoin::Network::Bitcoin).error().kind,
              descriptor::Error::Kind::NotDefinite);
    // Definite, as its key is a plain one, so the refusal comes from the script form:
    // pay-to-pubkey has no address encoding.
    const auto bare =
        Descriptor::parse("pk(03a34b99f22c790c4e36b2b3c2c35a36db06226e41c692fc82b8b56ac1c540c5bd)");
    EXPECT_EQ(bare->address(bitcoin::Network::Bitcoin).error().kind,
              descriptor::Error::Kind::NoAddress);
    // The same key in a form that has an address on Bitcoin as wpkh(), so the Liquid dialect alone
    // makes the difference.
    const auto liquid = Descriptor::parse(
        "elwpkh(03a34b99f22c790c4e36b2b3c2c35a36db06226e41c692fc82b8b56ac1c540c5bd)");
    EXPECT_EQ(liquid->address(bitcoin::Network::Bitcoin).error().kind,
              descriptor::Error::Kind::NoAddress);
}

}  // namespace
