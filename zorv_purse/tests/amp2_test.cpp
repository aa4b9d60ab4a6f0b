/*
 * Checks how a client reads its server key, derives account paths and writes descriptors, using
 * fixed keys and without registering a wallet. The server key passes through Amp2::make, which
 * splits it into fingerprint, origin path and xpub. The path methods combine the key's network and
 * own fingerprint with an account number, and elip153_server_path works from a user key alone. The
 * descriptor tests then compare the printed text piece by piece with strings put together here.
 * Refusals are checked by the error variant's position, so the tests depend on which alternative
 * is held.
 */
#include "zorv_purse/src/amp2.h"

#include <gtest/gtest.h>

#include "platform/base/src/hex.h"
#include "platform/descriptor/src/checksum.h"
#include "zorv_purse/tests/error_position.h"

namespace zorv_purse::amp2 {
namespace {

using error::testing::kAccepted;
using error::testing::position;
namespace e = error;

// A service key on the test networks and the same key on the main network, both at 87h/1h/0h
// below a master of fingerprint 71348c8a, whose own fingerprint is eaa9e3f4.
const std::string kTestServer =
    "[71348c8a/87h/1h/0h]tpubDC9qE3umFtK9iuj1N8jvVLDBXytKn5629xtPspwjPzkxU3anY7omWMiipRwRAvS2Emv"
    "XrNRjVGmExKpLsx2w7uSVDmSanjfVPFAN7o3NLPp";
const std::string kMainServer =
    "[71348c8a/87h/1h/0h]xpub6BnChp65YcMhT7Y9uwkqHQspCrnfngaxcLJ6XGtb4614ikv5TtxgMv3taPrdeRUnSsP"
    "dEnurxAwCG9KjV6BhETzCAAhH7D1FoHZxMrpCtYZ";
// A child of that key whose own fingerprint is 9ad27d4a: its first byte has the top bit set.
const std::string kServer9a =
    "tpubDFdaDrqwMdasTVoZTdMNqJxB7taQgAwXpMnzfWG5LPCBQt9uyc7VCXwEFPQg7CiBxW251AkwoQCaF18TjLR2qeD3C"
    "wBbrtV567drKTEaLti";
// A user key at the AMP2 account path below a master of fingerprint 0ebce71a; its public key is
// 02466818b159841bb160584066de77dd323f257bf9975aa083f5715188020d4483.
const std::string kUserXpub =
    "tpubDCeprTgXQGLZFiT3mq49xQi5KeeNVurAyXdxZ5N7QsDmn6SRBFyXgDDhYaDtCBc24KnzBGjQxAsSyp6kUB8CEgaLL"
    "ig2YixZRBdg8EsW1NC";
// The same path as elip153_user_path gives for account 0 on a test network. Hardened steps carry
// an apostrophe here because descriptors are printed that way, even where the input used h.
const std::string kUserOrigin = "[0ebce71a/1095585842'/1'/0']";
// The master key of the first BIP-32 test vector, as a view key; its public key is
// 0339a36013301597daef41fbe593a02cc513d0b55527ec2df1050e2e8ff49c85c2.
const std::string kViewXpub =
    "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TMg"
    "7usUDFdp6W1EGMcet8";
const std::string kSlip77 =
    "slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04)";

// For server keys that Amp2::make accepts, as the result is unwrapped. The host lies under the
// reserved .invalid domain; no test here calls blocking_register, so the address is not contacted
// for a registration.
Amp2 client(const std::string& server_key) {
    auto amp2 = Amp2::make(server_key, "https://amp2.velmarin.invalid/api", Agent{});
    EXPECT_TRUE(amp2) << amp2.error().what();
    return std::move(*amp2);
}

// For texts known to parse: the result is dereferenced without a check. The same holds for path
// below.
bitcoin::Xpub xpub(const std::string& text) {
    return *bitcoin::Xpub::parse(text);
}

bitcoin::DerivationPath path(const std::string& text) {
    return *bitcoin::DerivationPath::parse(text);
}

std::string without_checksum(const Amp2Descriptor& descriptor) {
    // The parameter has the same name as the namespace. Before :: the compiler looks up namespaces
    // and types only, so the call still reaches the namespace.
    return descriptor::remove_checksum_if_any(descriptor.descriptor().to_string());
}

TEST(Amp2Make, KeepsTheServerKeyAndTheUrlAsGiven) {
    auto amp2 = Amp2::make(kMainServer, "https://amp2.velmarin.invalid/api/v1", Agent{});
    ASSERT_TRUE(amp2) << amp2.error().what();
    EXPECT_EQ(amp2->server_fingerprint().to_string(), "71348c8a");
    EXPECT_EQ(amp2->server_origin_path(), path("87h/1h/0h"));
    // What follows the closing bracket is the bare xpub, so this compares the key without its
    // origin.
    EXPECT_EQ(amp2->server_xpub(), xpub(kMainServer.substr(kMainServer.find(']') + 1)));
    EXPECT_TRUE(amp2->is_mainnet());
    EXPECT_EQ(amp2->base_url(), "https://amp2.velmarin.invalid/api/v1");
    EXPECT_FALSE(client(kTestServer).is_mainnet());
}

// Each row pairs an input with the position of the expected error alternative, or kAccepted. The
// URLs fail for a missing scheme and for a port above 65535. The keys fail for a missing origin,
// for an xpub that does not decode, and for a fingerprint of four hex digits instead of eight. The
// last row shows that an origin without a path is accepted, and so is a plain http URL with an IP
// address.
TEST(Amp2Make, RefusesABadUrlOrKeyWithItsVariant) {
    struct Case {
        std::string key;
        std::string url;
        int expected;
        std::string text;  // empty: not looked at
    };
    const std::string bare_key = kTestServer.substr(kTestServer.find(']') + 1);
    const Case cases[] = {
        {kTestServer, "amp2.velmarin.invalid", position<e::Url>(), ""},
        {kTestServer, "https://amp2.velmarin.invalid:99999", position<e::Url>(), ""},
        {bare_key, "https://amp2.velmarin.invalid", position<e::MissingKeyorigin>(),
         "Missing keyorigin"},
        {"[71348c8a/87h]tpubNotAKey", "https://amp2.velmarin.invalid",
         position<e::InvalidKeyOriginXpubError>(), ""},
        {"[7134/87h]" + bare_key, "https://amp2.velmarin.invalid",
         position<e::InvalidKeyOriginXpubError>(), ""},
        {"[71348c8a]" + bare_key, "http://127.0.0.1:8080", kAccepted, ""},
    };
    for (const auto& c : cases) {
        auto amp2 = Amp2::make(c.key, c.url, Agent{});
        // Success and failure are folded into one int so that a single comparison covers both;
        // error() is read only when there is no client.
        const int outcome = amp2 ? kAccepted : static_cast<int>(amp2.error().kind.index());
        EXPECT_EQ(outcome, c.expected) << c.key << " " << c.url;
        if (!amp2 && !c.text.empty()) {
            EXPECT_EQ(amp2.error().what(), c.text);
        }
        if (!amp2 && c.expected == position<e::InvalidKeyOriginXpubError>()) {
            EXPECT_TRUE(amp2.error().what().starts_with("Invalid key origin xpub \""));
        }
    }
}

// The second step is 1776 on the main network and 1 on the test networks. The view path adds a
// fourth step: the key's fingerprint with its top bit cleared, as a hardened index has to be below
// 2^31. So eaa9e3f4 becomes 6aa9e3f4, or 1789518836, and 9ad27d4a becomes 1ad27d4a, or 450002250.
// The main and test keys share the view step because a fingerprint depends on the public key
// alone.
TEST(Amp2Paths, UserAndViewPathsFollowTheServerKeysNetworkAndFingerprint) {
    // The service key's own fingerprint is eaa9e3f4 (0x6aa9e3f4 is 1789518836); that of the
    // child is 9ad27d4a (0x1ad27d4a is 450002250).
    const auto with_9a = client("[71348c8a/87h/1h/0h/244]" + kServer9a);
    struct Case {
        // Points at the clients declared nearby, which outlive the table.
        const Amp2* amp2;
        std::uint32_t account;
        std::string user;
        std::string view;
    };
    const auto main = client(kMainServer);
    const auto test = client(kTestServer);
    const Case cases[] = {
        {&main, 0, "1095585842'/1776'/0'", "1095585842'/1776'/0'/1789518836'"},
        {&test, 0, "1095585842'/1'/0'", "1095585842'/1'/0'/1789518836'"},
        {&test, 7, "1095585842'/1'/7'", "1095585842'/1'/7'/1789518836'"},
        {&with_9a, 0, "1095585842'/1'/0'", "1095585842'/1'/0'/450002250'"},
        {&test, 0x7fffffff, "1095585842'/1'/2147483647'", "1095585842'/1'/2147483647'/1789518836'"},
    };
    for (const auto& c : cases) {
        auto user = c.amp2->elip153_user_path(c.account);
        auto view = c.amp2->elip153_view_path(c.account);
        ASSERT_TRUE(user && view) << c.account;
        EXPECT_EQ(user->to_string(), c.user);
        EXPECT_EQ(view->to_string(), c.view);
    }
    // The view step comes from the key's own fingerprint, not from the one its origin names.
    EXPECT_EQ(xpub(kServer9a).fingerprint().to_string(), "9ad27d4a");
}

TEST(Amp2Paths, RefuseAnAccountThatIsNoHardenedIndex) {
    const auto amp2 = client(kTestServer);
    // 0x80000000 is the first value that does not fit a hardened index; the test above accepts
    // 0x7fffffff, the largest that does. Both methods must fail with the same error, and its text
    // gives the account in decimal, 2147483648 for the first value.
    for (const std::uint32_t account : {0x80000000u, 0xffffffffu}) {
        auto user = amp2.elip153_user_path(account);
        auto view = amp2.elip153_view_path(account);
        ASSERT_FALSE(user);
        ASSERT_FALSE(view);
        EXPECT_EQ(user.error().kind.index(), position<e::BitcoinBIP32Error>());
        EXPECT_EQ(view.error(), user.error());
        EXPECT_NE(user.error().what().find(std::to_string(account)), std::string::npos);
    }
}

// The first twelve bytes of the hash are read as three big-endian 32-bit words, each with its top
// bit cleared. So fe36d930 becomes 7e36d930, or 2117523760; 01b359e8 has no top bit set and stays
// 28531176; cbd61610 becomes 4bd61610, or 1272321552.
TEST(Amp2Paths, ServerPathIsThreeUnhardenedStepsOfTheUserPublicKeysHash) {
    // SHA-256 of the user public key begins fe36d930 01b359e8 cbd61610.
    EXPECT_EQ(Amp2::elip153_server_path(xpub(kUserXpub)).to_string(),
              "2117523760/28531176/1272321552");
    // Only the public key counts: the same key on another network kind, at another depth or
    // with another chain code gives the same path.
    const auto user = xpub(kUserXpub);
    const bitcoin::Xpub same_key(bitcoin::NetworkKind::Main, 0, bitcoin::Fingerprint{},
                                 bitcoin::ChildNumber::from_u32(0), bitcoin::ChainCode{},
                                 user.public_key());
    EXPECT_EQ(Amp2::elip153_server_path(same_key), Amp2::elip153_server_path(user));
    const auto other = Amp2::elip153_server_path(xpub(kViewXpub));
    ASSERT_EQ(other.size(), 3u);
    // Unhardened steps are a must, since BIP-32 cannot derive a hardened child from an extended
    // public key, and the service is known here by its xpub.
    for (const auto& step : other.steps()) EXPECT_FALSE(step.is_hardened());
}

TEST(Amp2Elip153, WritesTheServerKeyFirstDerivedAlongTheServerPath) {
    const auto amp2 = client(kTestServer);
    // The origin is passed apart from the user key, as a fingerprint and a path, and ends up in
    // the brackets in front of that key.
    const bitcoin::KeySource user_origin{*bitcoin::Fingerprint::parse("0ebce71a"),
                                         path("1095585842'/1'/0'")};
    auto built = amp2.elip153(user_origin, xpub(kUserXpub), xpub(kViewXpub));
    ASSERT_TRUE(built) << built.error().what();

    const std::string server_path = "2117523760/28531176/1272321552";
    // The service key is derived here separately, to check the printed child key. In the
    // descriptor its origin grows by the same three steps, to 87'/1'/0' followed by the server
    // path, so it still leads from the master to the printed key. The user key is printed as
    // passed in.
    const auto derived = amp2.server_xpub().derive(path(server_path));
    ASSERT_TRUE(derived);
    // SHA-256 of the view public key, as the view key of the descriptor.
    const std::string expected =
        "ct(b766246eacc76f47810bbbdcfcdc0b4e54c5983de526c2b660c65a588468e0ab,elwsh(multi(2,"
        "[71348c8a/87'/1'/0'/" +
        server_path + "]" + derived->to_string() + "/<0;1>/*," + kUserOrigin + kUserXpub +
        "/<0;1>/*)))";
    EXPECT_EQ(without_checksum(*built), expected);
    const std::string printed = built->descriptor().to_string();
    // Compares the full text, checksum included; the comparison above leaves the checksum out.
    EXPECT_EQ(printed, ::descriptor::with_checksum(expected));
    EXPECT_FALSE(built->descriptor().is_mainnet());
}

// Unlike elip153, this way of building does not derive the service key: the xpub stands in the
// text unchanged and just the h marks turn into apostrophes. With an empty origin path the bracket
// closes right after the fingerprint. The blinding expression is copied into ct() as passed.
TEST(Amp2Descriptor, WritesTheServerKeyAsGivenWithoutSlashForAnEmptyPath) {
    struct Case {
        std::string server;
        std::string server_text;
    };
    const std::string bare = kTestServer.substr(kTestServer.find(']') + 1);
    const Case cases[] = {
        {kTestServer, "[71348c8a/87'/1'/0']" + bare},
        {"[71348c8a]" + bare, "[71348c8a]" + bare},
    };
    for (const auto& c : cases) {
        const auto amp2 = client(c.server);
        auto built = amp2.descriptor_from_str("[0ebce71a/87h/1h/0h]" + kUserXpub, kSlip77);
        ASSERT_TRUE(built) << built.error().what();
        EXPECT_EQ(without_checksum(*built), "ct(" + kSlip77 + ",elwsh(multi(2," + c.server_text +
                                                "/<0;1>/*,[0ebce71a/87'/1'/0']" + kUserXpub +
                                                "/<0;1>/*)))");
    }
}

TEST(Amp2Descriptor, RefusesABadUserKeyOrBlindingKey) {
    const auto amp2 = client(kTestServer);
    struct Case {
        std::string user;
        std::string blinding;
        int expected;
    };
    // Each row has one bad part, so its error has one cause. The first two have a good blinding
    // key and a user key with no origin or with an unreadable step; the last two have a good user
    // key and a blinding expression that the descriptor parser refuses. That is why the expected
    // kind changes from a key error to ElementsMiniscript.
    const Case cases[] = {
        {kUserXpub, kSlip77, position<e::MissingKeyorigin>()},
        {"[0ebce71a/87h/x]" + kUserXpub, kSlip77, position<e::InvalidKeyOriginXpubError>()},
        {"[0ebce71a/87h]" + kUserXpub, "slip77(00)", position<e::ElementsMiniscript>()},
        {"[0ebce71a/87h]" + kUserXpub, "", position<e::ElementsMiniscript>()},
    };
    for (const auto& c : cases) {
        auto built = amp2.descriptor_from_str(c.user, c.blinding);
        ASSERT_FALSE(built) << c.user;
        EXPECT_EQ(built.error().kind.index(), c.expected) << c.user << " " << c.blinding;
    }
}

}  // namespace
}  // namespace zorv_purse::amp2
