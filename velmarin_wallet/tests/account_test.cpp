/*
 * Runs the account builders on one fixed phrase and compares descriptors, paths, keys and names
 * with exact expected texts. The software signer made from the phrase is the reference, and an
 * XpubSigner filled from it plays a hardware signer that knows just the paths it was given, so a
 * path left out surfaces as an UnknownPath error. A counting wrapper around that signer shows
 * whether a call asked for keys at all. Further tests cover the error texts, the cache names and
 * the names used in watch-only files.
 */
#include "velmarin_wallet/src/account.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/codec/src/base58.h"
#include "platform/descriptor/src/wallet_chains.h"
#include "velmarin_wallet/src/xpub_signer.h"

namespace velmarin_wallet::account {
namespace {

using network::Network;
using xpub_signer::XpubSigner;
using zorv_signer::software::SwSigner;

// The phrase of the BIP-84, BIP-49 and BIP-86 test vectors, and what they list for it.
constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// The master key's fingerprint, which opens the key origins expected below. It is the same on all
// networks, since it is a hash of the public key and not of the version bytes.
constexpr std::string_view kFingerprint = "73c5da0a";
// A key with zpub version bytes; descriptors carry xpub, so the test passes it through reencoded
// first.
constexpr std::string_view kBip84AccountZpub =
    "zpub6rFR7y4Q2AijBEqTUquhVz398htDFrtymD9xYYfG1m4wAcvPhXNfE3EfH1r1ADqtfSdVCToUG868RvUUkgDKf31m"
    "GDtKsAYz2oz2AGutZYs";
constexpr std::string_view kBip49TestnetAccountUpub =
    "upub5EFU65HtV5TeiSHmZZm7FUffBGy8UKeqp7vw43jYbvZPpoVsgU93oac7Wk3u6moKegAEWtGNF8DehrnHtv21XXEM"
    "YRUocHqguyjknFHYfgY";
// This key already has the xpub form and goes into the expected text unchanged.
constexpr std::string_view kBip86AccountXpub =
    "xpub6BgBgsespWvERF3LHQu6CnqdvfEvtMcQjYrcRzx53QJjSxarj2afYWcLteoGVky7D3UKDP9QyrLprQ3VCECoY49y"
    "fdDEHGCtMMj92pReUsQ";
constexpr std::string_view kBip86RootXpub =
    "xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvRgbubRhqSKXnG"
    "Gb1aoaqLrpMBDrVxga8";

// The values are positional, so a flag appended to AccountSelection keeps its default here until a
// value is added. With AMP2 on, this selection is refused for mainnet.
constexpr AccountSelection kEverything{true, true, true, true, true, true, true};

bitcoin::Mnemonic mnemonic() {
    return *bitcoin::Mnemonic::parse(kPhrase);
}

SwSigner software(Network network) {
    return *sw_signer(network, mnemonic());
}

bitcoin::DerivationPath path(std::string_view text) {
    return *bitcoin::DerivationPath::parse(text);
}

// The extended key of `text` written with the xpub (main) or tpub (test) version bytes, as the
// vectors' zpub, ypub and upub keys are written in descriptors.
std::string reencoded(std::string_view text, bool test) {
    auto payload = *codec::base58check_decode(text);
    const std::uint32_t version = test ? 0x043587CF : 0x0488B21E;
    // Writes the version with its highest byte first: 0x043587CF becomes 04 35 87 CF. The rest of
    // the payload, which holds the key, is untouched, and the encoder computes a new checksum.
    for (int i = 0; i < 4; ++i) payload[i] = static_cast<std::uint8_t>(version >> (24 - 8 * i));
    return codec::base58check_encode(payload);
}

// An XpubSigner holding what a hardware signer with the phrase hands over for `paths`.
XpubSigner handed_over(const SwSigner& s, const std::vector<bitcoin::DerivationPath>& paths) {
    // The master xpub, at the empty path, and the blinding key are handed over in every case. Just
    // the account keys depend on `paths`, so an empty list gives a signer that can name its
    // fingerprint but not derive an account.
    XpubSigner out(s.network(), *s.derive_xpub({}), *s.slip77_master_blinding_key());
    for (const auto& p : paths) out.add(p, *s.derive_xpub(p));
    return out;
}

// Passes every request on to an XpubSigner and counts them; can lose the master key.
class CountingSigner final : public zorv_common::signer::Signer<xpub_signer::Error> {
public:
    // The inner signer is kept by reference and must outlive this object, so the tests hold it in
    // a named variable.
    explicit CountingSigner(const XpubSigner& inner, bool without_master = false)
        : inner_(inner), without_master_(without_master) {}

    std::expected<std::uint32_t, xpub_signer::Error> sign(elements::Pset& pset) const override {
        // The count goes up before the call is passed on, so a request that fails is counted too.
        // Reading network() is not counted, as it asks for no key.
        ++requests;
        return inner_.sign(pset);
    }
    std::expected<bitcoin::Xpub, xpub_signer::Error> derive_xpub(
        const bitcoin::DerivationPath& p) const override {
        ++requests;
        // The empty path stands for the master key. Longer paths still reach the inner signer, so
        // a test can make the fingerprint step fail on its own.
        if (without_master_ && p.steps().empty()) {
            return std::unexpected(xpub_signer::Error{xpub_signer::UnknownPath{p}});
        }
        return inner_.derive_xpub(p);
    }
    std::expected<bitcoin::MasterBlindingKey, xpub_signer::Error> slip77_master_blinding_key()
        const override {
        ++requests;
        return inner_.slip77_master_blinding_key();
    }
    const zorv_common::network::Network& network() const override { return inner_.network(); }

    // Mutable because the Signer methods that count are const.
    mutable int requests = 0;

private:
    const XpubSigner& inner_;
    bool without_master_;
};

TEST(AccountTest, WritesTheBitcoinVectorKeysAndTheirAddresses) {
    struct Case {
        Network network;
        BtcAccount kind;
        std::string text;
        std::string receive;  // the first address of each chain
        // Empty when the case has no change address to compare; the check is then skipped.
        std::string change;
    };
    const std::string fp(kFingerprint);
    // The expected texts use ' for hardened steps and end without a checksum, unlike the Liquid
    // texts in the next test.
    const std::vector<Case> cases = {
        {Network::Mainnet, BtcAccount::P2wpkh,
         "wpkh([" + fp + "/84'/0'/0']" + reencoded(kBip84AccountZpub, false) + "/<0;1>/*)",
         "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu",
         "bc1q8c6fshw2dlwun7ekn9qwf37cu2rn755upcp6el"},
        {Network::Mainnet, BtcAccount::P2tr,
         "tr([" + fp + "/86'/0'/0']" + std::string(kBip86AccountXpub) + "/<0;1>/*)",
         "bc1p5cyxnuxmeuwuvkwfem96lqzszd02n6xdcjrs20cac6yqjjwudpxqkedrcr",
         "bc1p3qkhfews2uk44qtvauqyr2ttdsw7svhkl9nkm9s9c3x4ax5h60wqwruhk7"},
        {Network::Testnet, BtcAccount::P2shWpkh,
         "sh(wpkh([" + fp + "/49'/1'/0']" + reencoded(kBip49TestnetAccountUpub, true) +
             "/<0;1>/*))",
         "2Mww8dCYPUpKHofjgcXcBCEGmniw9CoaiD2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AccountSelection selection;
        // Exactly one of the three flags is set for a case, which is why the result must hold one
        // descriptor.
        selection.btc_p2wpkh = c.kind == BtcAccount::P2wpkh;
        selection.btc_p2sh_wpkh = c.kind == BtcAccount::P2shWpkh;
        selection.btc_p2tr = c.kind == BtcAccount::P2tr;
        const auto built = build_btc_descriptors(software(c.network), c.network, selection);
        ASSERT_TRUE(built.has_value()) << built.error().debug();
        ASSERT_EQ(built->size(), 1u);
        EXPECT_EQ(built->at(c.kind), c.text);

        const bitcoin::Network chain = network::btc_network(c.network);
        // The pair <0;1> expands to two chains, with receive at index 0 and change at index 1.
        // Deriving addresses from the expected text ties that text to the listed addresses, and
        // the comparison above ties it to the builder's output.
        const auto chains = ::descriptor::wallet_chains(c.text, chain);
        ASSERT_TRUE(chains.has_value()) << chains.error().what();
        EXPECT_EQ((*chains)[0].at_index(0)->address(chain)->to_string(), c.receive);
        if (!c.change.empty()) {
            EXPECT_EQ((*chains)[1].at_index(0)->address(chain)->to_string(), c.change);
        }
    }
}

TEST(AccountTest, WritesLiquidTextsWithHStepsAndAChecksum) {
    // Mainnet uses coin type 1776 with xpub keys; testnet and regtest share coin type 1 and tpub
    // keys.
    for (const auto& [network, coin, version] :
         {std::tuple{Network::Mainnet, "1776", "xpub"}, std::tuple{Network::Testnet, "1", "tpub"},
          std::tuple{Network::Regtest, "1", "tpub"}}) {
        const auto built = build_descriptors(software(network), network,
                                             AccountSelection{.p2wpkh = true, .p2sh_wpkh = true});
        ASSERT_TRUE(built.has_value()) << built.error().debug();
        ASSERT_EQ(built->size(), 2u);
        for (const auto& [kind, descriptor] : *built) {
            const std::string text = descriptor.to_string();
            SCOPED_TRACE(text);
            const std::string head = kind == Account::P2wpkh ? "elwpkh(" : "elsh(wpkh(";
            const std::string purpose = kind == Account::P2wpkh ? "84" : "49";
            // For P2wpkh on testnet the text must begin with
            // ct(slip77(KEY),elwpkh([73c5da0a/84h/1h/0h]tpub, where KEY is the blinding key in
            // hex. The xpub itself is left to the other tests.
            EXPECT_TRUE(text.starts_with(
                "ct(slip77(" +
                base::to_hex(software(network).slip77_master_blinding_key()->key.expose().span()) +
                ")," + head + "[" + std::string(kFingerprint) + "/" + purpose + "h/" + coin +
                "h/0h]" + version));
            const auto hash = text.rfind('#');
            ASSERT_NE(hash, std::string::npos);
            // The nine characters are the # and the eight checksum characters after it.
            EXPECT_EQ(text.size() - hash, 9u);
            // elwpkh closes two brackets, its own and that of ct, while elsh(wpkh( closes three.
            EXPECT_TRUE(text.substr(0, hash).ends_with("/<0;1>/*))") ||
                        text.substr(0, hash).ends_with("/<0;1>/*)))"));
            // A step written with ' would change the text and with it the checksum, even though it
            // means the same path.
            EXPECT_EQ(text.find('\''), std::string::npos);
            EXPECT_EQ(descriptor.is_mainnet(), network == Network::Mainnet);
        }
    }
}

TEST(AccountTest, GivesTheSameTextsFromTheKeysAHardwareSignerHandsOver) {
    const AccountSelection selection = kEverything;
    const SwSigner sw = software(Network::Testnet);
    // signer_paths is what a caller asks a hardware signer for. If it left out a path that a
    // builder needs, the builds from hw below would fail with UnknownPath.
    const auto paths = signer_paths(Network::Testnet, selection);
    ASSERT_TRUE(paths.has_value()) << paths.error().debug();
    const XpubSigner hw = handed_over(sw, *paths);

    const auto sw_liquid = build_descriptors(sw, Network::Testnet, selection);
    const auto hw_liquid = build_descriptors(hw, Network::Testnet, selection);
    ASSERT_TRUE(sw_liquid.has_value()) << sw_liquid.error().debug();
    ASSERT_TRUE(hw_liquid.has_value()) << hw_liquid.error().debug();
    EXPECT_EQ(*sw_liquid, *hw_liquid);
    std::set<Account> kinds;
    for (const auto& [kind, descriptor] : *hw_liquid) kinds.insert(kind);
    // The selection includes AMP0, yet no descriptor is built for it, so three kinds remain.
    EXPECT_EQ(kinds, (std::set{Account::P2wpkh, Account::P2shWpkh, Account::Amp2}));

    const auto sw_btc = build_btc_descriptors(sw, Network::Testnet, selection);
    const auto hw_btc = build_btc_descriptors(hw, Network::Testnet, selection);
    ASSERT_TRUE(hw_btc.has_value()) << hw_btc.error().debug();
    EXPECT_EQ(*sw_btc, *hw_btc);
    EXPECT_EQ(hw_btc->size(), 3u);
}

// The AMP2 text is the account's identity (wallet files, cache names, the service's
// registration), so it is pinned as the kit prints it: both keys with "'" steps.
TEST(AccountTest, WritesTheAmp2TextAsTheKitPrintsIt) {
    const amp2::Server server = amp2::Server::testnet();
    // The pinned text contains the service's key and a checksum over it, so it can hold for this
    // one key only.
    if (server.keyorigin_xpub !=
        "[3442193e/87h/1h/0h]tpubDCd6Rf9NtqHUCXSMJcUNnAD3Zwaz2g8KPBx95S4PvLifg61CdUpYdH76gxrspViD"
        "XyZ4JqpwhVDEfYzLbQHnHB1XwDm3YHRXy7pvvXFRWmQ") {
        GTEST_SKIP() << "built with another AMP2 testnet service";
    }
    const auto built =
        build_descriptors(software(Network::Testnet), Network::Testnet, {.amp2 = true});
    ASSERT_TRUE(built.has_value()) << built.error().debug();
    // Inside multi the service's key comes first and the wallet's own key, with origin 73c5da0a,
    // second. Swapping them would give another script and other addresses.
    EXPECT_EQ(
        built->at(Account::Amp2).to_string(),
        "ct(slip77(9c8e4f05c7711a98c838be228bcb84924d4570ca53f35fa1c793e58841d47023),elwsh(multi(2,"
        "[3442193e/87'/1'/0']tpubDCd6Rf9NtqHUCXSMJcUNnAD3Zwaz2g8KPBx95S4PvLifg61CdUpYdH76gxrspViD"
        "XyZ4JqpwhVDEfYzLbQHnHB1XwDm3YHRXy7pvvXFRWmQ/<0;1>/*,[73c5da0a/87'/1'/0']tpubDCChhoz5Qdr"
        "kn7Z7KXawq6Ad6r3A4MUkCoVTqeWxfTkA6bHNJ3CHUEtALQdkNeixNz4446PcAmw4WKcj3mV2vb29H7sg9EPzby"
        "CU1y2merw/<0;1>/*)))#mtkhaxr6");
}

TEST(AccountTest, AsksTheSignerNothingForAccountsItDoesNotBuild) {
    const SwSigner sw = software(Network::Testnet);
    // No account keys are handed over, but the master and blinding keys are available, so a
    // needless request would succeed unnoticed. The request count is what reveals it.
    const XpubSigner hw = handed_over(sw, {});
    const CountingSigner counting(hw);
    const auto liquid = build_descriptors(counting, Network::Testnet, {.amp0 = true});
    ASSERT_TRUE(liquid.has_value());
    EXPECT_TRUE(liquid->empty());
    // These flags select Liquid accounts, which the Bitcoin builder must ignore. It may not even
    // ask for the master fingerprint when it has nothing to build.
    const auto btc = build_btc_descriptors(counting, Network::Testnet,
                                           {.p2wpkh = true, .amp0 = true, .amp2 = true});
    ASSERT_TRUE(btc.has_value());
    EXPECT_TRUE(btc->empty());
    EXPECT_EQ(counting.requests, 0);
}

TEST(AccountTest, RefusesAmp2OnMainnetBeforeAnyKeyIsAskedFor) {
    const SwSigner sw = software(Network::Mainnet);
    const XpubSigner hw = handed_over(sw, {});
    const CountingSigner counting(hw);
    const std::string refusal = "AMP2 is available only on Liquid Testnet for now";
    const auto built = build_descriptors(counting, Network::Mainnet, {.amp2 = true});
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().message, refusal);
    EXPECT_FALSE(built.error().cause.has_value());
    // Zero requests shows that the network is checked first, so a user with a hardware signer is
    // not prompted for an account that will be refused.
    EXPECT_EQ(counting.requests, 0);

    // A valid kind beside AMP2 does not rescue the call: it fails as a whole and returns no
    // partial list.
    const auto paths = signer_paths(Network::Mainnet, {.p2wpkh = true, .amp2 = true});
    ASSERT_FALSE(paths.has_value());
    EXPECT_EQ(paths.error().message, refusal);
    EXPECT_EQ(amp2_server(Network::Mainnet).error().message, refusal);
}

TEST(AccountTest, SaysWhichStepFailed) {
    const SwSigner main_sw = software(Network::Mainnet);
    const SwSigner test_sw = software(Network::Testnet);
    const XpubSigner empty_main = handed_over(main_sw, {});
    const XpubSigner empty_test = handed_over(test_sw, {});
    // Refuses just the master key, so the failure below comes from the fingerprint step and not
    // from the account key.
    const CountingSigner no_master(empty_main, true);

    const auto no_fingerprint =
        build_btc_descriptors(no_master, Network::Mainnet, {.btc_p2tr = true});
    // The brackets are empty because the master path has no steps to print.
    EXPECT_EQ(no_fingerprint.error().message, "master fingerprint: UnknownPath()");

    // The signer knows the taproot key but not the 84' one. One missing key fails the whole build,
    // and the message names the path that was missing.
    const auto no_key =
        build_btc_descriptors(handed_over(main_sw, {path("m/86'/0'/0'")}), Network::Mainnet,
                              {.btc_p2wpkh = true, .btc_p2tr = true});
    EXPECT_EQ(no_key.error().message, "can't derive 84'/0'/0': UnknownPath(84'/0'/0')");

    const auto no_liquid_key = build_descriptors(empty_test, Network::Testnet, {.p2wpkh = true});
    // The Liquid builder puts the signer's error behind the word descriptor, where the Bitcoin one
    // says which path it could not derive.
    EXPECT_EQ(no_liquid_key.error().message, "descriptor: UnknownPath(84'/1'/0')");

    // The reader is called directly with a text that cannot be parsed. The message stays fixed,
    // the parser's error is kept as the cause, and full_text joins the two with a colon.
    const auto unreadable = detail::read_singlesig(std::string("ct(slip77(00),elwpkh(x))"));
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error().message, "invalid descriptor");
    ASSERT_TRUE(unreadable.error().cause.has_value());
    EXPECT_TRUE(std::holds_alternative<zorv_purse::error::Error>(*unreadable.error().cause));
    EXPECT_TRUE(unreadable.error().full_text().starts_with("invalid descriptor: "));

    // A mainnet signer for a testnet wallet: the service's key is a test key.
    const auto mismatch = build_descriptors(main_sw, Network::Testnet, {.amp2 = true});
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error().message, "AMP2 descriptor");
    ASSERT_TRUE(mismatch.error().cause.has_value());
    // The cause is compared as a typed value, so callers can tell a network mismatch from other
    // AMP2 failures without reading the text.
    EXPECT_EQ(*mismatch.error().cause, Error::Cause{amp2::Error{amp2::Error::ServerNetwork{}}});
    EXPECT_EQ(mismatch.error().full_text(),
              "AMP2 descriptor: the AMP2 server key is for another network");

    // The AMP2 key of an XpubSigner that was not handed it.
    const auto no_amp2_key = build_descriptors(empty_test, Network::Testnet, {.amp2 = true});
    ASSERT_FALSE(no_amp2_key.has_value());
    EXPECT_EQ(no_amp2_key.error().message, "AMP2 descriptor");
    // Here the signer's own error has become text inside amp2::Error::Signer, unlike the typed
    // network error above.
    EXPECT_EQ(*no_amp2_key.error().cause,
              Error::Cause{amp2::Error{amp2::Error::Signer{"UnknownPath(87'/1'/0')"}}});
}

TEST(AccountTest, ListsThePathsOfEachNetworksCoinTypes) {
    const auto texts = [](Network network, AccountSelection selection) {
        std::vector<std::string> out;
        const auto paths = signer_paths(network, selection);
        for (const auto& p : *paths) out.push_back(p.to_string());
        return out;
    };
    // Mainnet refuses AMP2, so the full selection would give no list there.
    AccountSelection no_amp2 = kEverything;
    no_amp2.amp2 = false;
    using Texts = std::vector<std::string>;
    EXPECT_EQ(texts(Network::Mainnet, no_amp2),
              (Texts{"84'/1776'/0'", "49'/1776'/0'", "84'/0'/0'", "49'/0'/0'", "86'/0'/0'"}));
    // Liquid paths come first and Bitcoin paths after them. Both use coin type 1 on testnet, so
    // 84'/1'/0' and 49'/1'/0' appear twice; the list keeps the duplicates. On mainnet the coin
    // types 1776 and 0 keep them apart.
    EXPECT_EQ(texts(Network::Testnet, kEverything), (Texts{"84'/1'/0'", "49'/1'/0'", "87'/1'/0'",
                                                           "84'/1'/0'", "49'/1'/0'", "86'/1'/0'"}));
    EXPECT_EQ(texts(Network::Regtest, no_amp2),
              (Texts{"84'/1'/0'", "49'/1'/0'", "84'/1'/0'", "49'/1'/0'", "86'/1'/0'"}));
    EXPECT_EQ(texts(Network::Testnet, {.btc_p2tr = true}), (Texts{"86'/1'/0'"}));
    for (auto [network, coin] : {std::pair{Network::Mainnet, "0"}, std::pair{Network::Testnet, "1"},
                                 std::pair{Network::Regtest, "1"}}) {
        EXPECT_EQ(account_path(BtcAccount::P2shWpkh, network).to_string(),
                  std::string("49'/") + coin + "'/0'");
    }
}

TEST(AccountTest, NamesCachesByBothPartsApart) {
    // SHA-256 of "wallet", a zero byte and "wpkh(x)", first 16 bytes.
    EXPECT_EQ(cache_name("wallet", "wpkh(x)"), "56f97754aaca1fbcd3f09aefdfd1a42e");
    EXPECT_EQ(cache_name("wallet", "wpkh(x)"), cache_name("wallet", "wpkh(x)"));
    // The zero byte between the parts separates these: the hashed bytes are 61 62 00 63 and 61 00
    // 62 63. Joined without it, both would be "abc" and two wallets would share a cache name.
    EXPECT_NE(cache_name("ab", "c"), cache_name("a", "bc"));
    EXPECT_NE(cache_name("a", ""), cache_name("", "a"));
    for (const auto& [a, b] :
         {std::pair{"", ""}, std::pair{"ab", "c"}, std::pair{"\xFF\x00", "\xC3\xA9"}}) {
        const std::string name = cache_name(a, b);
        // Sixteen bytes at two hex digits each give 32 characters, whatever the parts contain,
        // including empty ones and bytes that are not valid UTF-8.
        EXPECT_EQ(name.size(), 32u);
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    }
}

TEST(AccountTest, MakesTheMasterKeyOfTheBitcoinNetwork) {
    const auto main_key = btc_master_key(Network::Mainnet, mnemonic());
    EXPECT_EQ(main_key.expose().to_xpub().to_string(), kBip86RootXpub);
    // Testnet and regtest share one set of version bytes, so both must print the mainnet root key
    // re-encoded as tpub: the key material depends on the phrase alone.
    for (Network network : {Network::Testnet, Network::Regtest}) {
        const auto key = btc_master_key(network, mnemonic());
        EXPECT_EQ(key.expose().network(), bitcoin::NetworkKind::Test);
        EXPECT_EQ(key.expose().to_xpub().to_string(), reencoded(kBip86RootXpub, true));
    }
    EXPECT_EQ(main_key.expose().fingerprint().to_string(), kFingerprint);
}

TEST(AccountTest, NamesEachKindInWatchOnlyFiles) {
    for (Account kind : {Account::P2wpkh, Account::P2shWpkh, Account::Amp0, Account::Amp2}) {
        // The round trip fails if two kinds share a name or if a name is written that the reader
        // does not know.
        EXPECT_EQ(account_of_file_name(file_name(kind)), kind);
    }
    for (BtcAccount kind : {BtcAccount::P2wpkh, BtcAccount::P2shWpkh, BtcAccount::P2tr}) {
        EXPECT_EQ(btc_account_of_file_name(file_name(kind)), kind);
    }
    // The round trip alone would still pass if a name changed in both directions, so one spelling
    // is pinned here.
    EXPECT_EQ(file_name(Account::P2shWpkh), "p2sh-p2wpkh");
    // Each reader accepts the names of its own chain: p2tr exists just for Bitcoin and amp0 just
    // for Liquid. Matching is also case-sensitive, so P2WPKH is unknown.
    EXPECT_EQ(account_of_file_name("p2tr"), std::nullopt);
    EXPECT_EQ(btc_account_of_file_name("amp0"), std::nullopt);
    EXPECT_EQ(account_of_file_name("P2WPKH"), std::nullopt);
}

}  // namespace
}  // namespace velmarin_wallet::account
