/*
 * Tests how the wallet picks and checks its AMP2 server and turns it into signer paths and a
 * client. A server comes from the built-in testnet choice, from a "URL,KEYORIGIN_XPUB" text or
 * from the environment variable, and for_network picks among them by network. Fake services
 * generate the keys and listen locally, so expected values are built from a service's own key and
 * address instead of constants. The setting keeps its first answer for good, so tests that read it
 * depend on what was asked before them.
 */
#include "velmarin_wallet/src/amp2.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/base/src/log.h"
#include "testing/fakes/fake_amp2/src/service.h"
#include "testing/fakes/fake_socks5/src/proxy.h"
#include "zorv_signer/src/software.h"

namespace velmarin_wallet::amp2 {
namespace {

using namespace std::chrono_literals;

// A public BIP39 test phrase. Each signer in these tests derives from it, so they differ only in
// their network.
const std::string kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "about";
const std::string kSlip77 =
    "slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04)";
// A test-network account key whose origin path 87h/1h/0h has the same form as the service key's.
// It only serves to build the wallet that the proxy test registers.
const std::string kUser =
    "[0ebce71a/87h/1h/0h]tpubDCeprTgXQGLZFiT3mq49xQi5KeeNVurAyXdxZ5N7QsDmn6SRBFyXgDDhYaDtCBc24KnzB"
    "GjQxAsSyp6kUB8CEgaLLig2YixZRBdg8EsW1NC";

// Dereferences the result without a check, as path() below does, so both helpers take only input
// known to be good.
zorv_signer::software::SwSigner signer(zorv_common::network::Network network) {
    return *zorv_signer::software::SwSigner::new_with_network(kPhrase, network);
}

bitcoin::DerivationPath path(std::string_view text) {
    return *bitcoin::DerivationPath::parse(text);
}

TEST(Amp2Server, MainnetHasNoneAndTestnetTheBuiltInService) {
    EXPECT_EQ(Server::for_network(network::Network::Mainnet), std::nullopt);
    EXPECT_EQ(Server::for_network(network::Network::Testnet), Server::testnet());

    const Server testnet = Server::testnet();
    EXPECT_FALSE(testnet.url.ends_with('/'));
    EXPECT_TRUE(testnet.url.starts_with("https://")) << testnet.url;
    // The length is the 20 characters of the origin plus the 111 of the xpub. The origin is one
    // bracket, 8 hex digits of fingerprint and the 11 characters of "/87h/1h/0h]", which is why
    // the next line reads from position 9.
    EXPECT_EQ(testnet.keyorigin_xpub.size(), 131u);
    EXPECT_EQ(testnet.keyorigin_xpub.substr(9, 11), "/87h/1h/0h]");
    EXPECT_EQ(testnet.descriptor_kind, DescriptorKind::Bip87Slip77);
    EXPECT_EQ(testnet.is_mainnet(), false);
    EXPECT_EQ(testnet.signer_paths(), (std::vector<bitcoin::DerivationPath>{path("87'/1'/0'")}));
    ASSERT_TRUE(testnet.client({})) << testnet.client({}).error().what();
}

TEST(Amp2Server, ReadsTheRegtestSettingText) {
    fake_amp2::Service service;
    fake_amp2::Service mainnet({.network = bitcoin::NetworkKind::Main});
    const std::string key = service.server_key();
    const std::string url = service.base_url();
    // Drops everything up to and including the closing bracket, which leaves the xpub without its
    // origin.
    const std::string bare_key = key.substr(key.find(']') + 1);
    struct Case {
        std::string name;
        std::string text;
        std::expected<Server, std::string> want;
    };
    const auto server = [](std::string k, std::string u) {
        return Server{std::move(k), std::move(u), DescriptorKind::Bip87Slip77};
    };
    const auto refused = [](std::string text) { return std::unexpected(std::move(text)); };
    // The setting passes on the client library's own error text. The expected texts are therefore
    // taken from the library, and a change of its wording does not break these cases.
    const std::string kit_url_error = zorv_purse::amp2::Amp2::make(key, "http:", {}).error().what();
    const std::string kit_key_error =
        zorv_purse::amp2::Amp2::make(bare_key, url, {}).error().what();
    const Case cases[] = {
        {"plain", url + "," + key, server(key, url)},
        {"slashes and spaces", " \t" + url + "/// ,  " + key + " \n", server(key, url)},
        {"https", "https://amp2.example/,  " + key, server(key, "https://amp2.example")},
        // The scheme rule holds; what is left without the slashes is not a URL.
        {"exactly http://", "http://," + key, refused(kit_url_error)},
        {"two commas", url + "," + key + "," + key,
         refused(Error{
             Error::ServerKey{zorv_common::keyorigin_xpub::keyorigin_xpub_from_str(key + "," + key)
                                  .error()
                                  .what()}}
                     .what())},
        {"a mainnet key", url + "," + mainnet.server_key(),
         refused("the server key is a mainnet key")},
        {"no comma", url + " " + key, refused("expected URL,KEYORIGIN_XPUB")},
        {"ftp", "ftp://amp2.example///," + key,
         refused("expected an http(s) URL, got ftp://amp2.example")},
        {"no URL", "  ," + key, refused("expected an http(s) URL, got ")},
        {"upper-case scheme", "HTTP://amp2.example," + key,
         refused("expected an http(s) URL, got HTTP://amp2.example")},
        {"key without origin", url + "," + bare_key, refused(kit_key_error)},
        {"no key", url + ",",
         refused(Error{Error::ServerKey{
                           zorv_common::keyorigin_xpub::keyorigin_xpub_from_str("").error().what()}}
                     .what())},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Server::parse_regtest(c.text), c.want) << c.name;
    }
    EXPECT_TRUE(service.requests().empty());  // the check sends nothing
}

TEST(Amp2Server, SignerPathsFollowTheDescriptorKind) {
    fake_amp2::Service service;
    fake_amp2::Service mainnet({.network = bitcoin::NetworkKind::Main});
    const Server bip87{mainnet.server_key(), mainnet.base_url(), DescriptorKind::Bip87Slip77};
    // The path has no fingerprint, just the key's origin steps. The coin number follows the key's
    // network: 1776 for this mainnet key, where the testnet server above gives 1.
    EXPECT_EQ(bip87.signer_paths(), (std::vector{path("87'/1776'/0'")}));

    // ELIP-153: the purpose "AMP2", coin 1 for a test key, account 0; the view path adds the
    // service key's own fingerprint with its top bit cleared.
    const Server elip153{service.server_key(), service.base_url(), DescriptorKind::Elip153};
    const auto xpub =
        *bitcoin::Xpub::parse(service.server_key().substr(service.server_key().find(']') + 1));
    // BIP32 uses the top bit of an index to mark hardened steps, so a number written with a quote
    // must stay below 2^31. A fingerprint of 0x80000001 would become step 1'. The purpose
    // 1095585842 is 0x414d5032, the four ASCII bytes of "AMP2".
    const std::uint32_t view = xpub.fingerprint().to_u32() & 0x7fffffff;
    EXPECT_EQ(elip153.signer_paths(),
              (std::vector{path("1095585842'/1'/0'"),
                           path("1095585842'/1'/0'/" + std::to_string(view) + "'")}));

    // Only the ELIP-153 paths need the client, so only they fail on a URL it refuses.
    const Server bad_url{service.server_key(), "not a url", DescriptorKind::Elip153};
    const auto failed = bad_url.signer_paths();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(std::holds_alternative<Error::Zorv>(failed.error().kind)) << failed.error().debug();
    // The same bad URL does no harm here, because the Bip87Slip77 path is read from the key text
    // alone.
    EXPECT_TRUE(
        Server({service.server_key(), "not a url", DescriptorKind::Bip87Slip77}).signer_paths());

    // The reverse case: the URL is good and the key is not. The error kind is ServerKey and not
    // Zorv, so a caller can tell which half of the server is at fault.
    const Server bad_key{"[00000000]xpub", service.base_url(), DescriptorKind::Bip87Slip77};
    const auto unread = bad_key.signer_paths();
    ASSERT_FALSE(unread);
    EXPECT_TRUE(std::holds_alternative<Error::ServerKey>(unread.error().kind));
    EXPECT_TRUE(unread.error().what().starts_with("invalid AMP2 server key: Invalid key origin"))
        << unread.error().what();
}

TEST(Amp2Server, TheServerKeyMustMatchTheSignersNetwork) {
    fake_amp2::Service service;
    fake_amp2::Service mainnet({.network = bitcoin::NetworkKind::Main});
    const Server test_server{service.server_key(), service.base_url(), DescriptorKind::Bip87Slip77};
    const Server main_server{mainnet.server_key(), mainnet.base_url(), DescriptorKind::Bip87Slip77};
    namespace kit = zorv_common::network;
    const auto liquid = signer({kit::Mainnet{}});
    const auto testnet = signer({kit::Testnet{}});
    const auto regtest = signer(kit::Network::default_regtest());

    // A server key tells only mainnet from test, so one test key suits both the testnet and the
    // regtest signer. The value returned is the key's own kind, false for test and true for
    // mainnet.
    EXPECT_EQ(test_server.is_mainnet_for_signer(testnet), false);
    EXPECT_EQ(test_server.is_mainnet_for_signer(regtest), false);
    EXPECT_EQ(main_server.is_mainnet_for_signer(liquid), true);
    // A mismatch is an error in both directions and never a plain false, which would read as "a
    // test network".
    const auto refused = test_server.is_mainnet_for_signer(liquid);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Error{Error::ServerNetwork{}});
    EXPECT_EQ(refused.error().what(), "the AMP2 server key is for another network");
    EXPECT_EQ(main_server.is_mainnet_for_signer(testnet).error(), Error{Error::ServerNetwork{}});
}

TEST(Amp2Server, ErrorTexts) {
    const zorv_purse::error::Error kit{zorv_purse::error::Generic{"no signatures"}};
    const bitcoin::Error bip32{bitcoin::Error::Kind::InvalidChildNumber, "index too large"};
    struct Case {
        Error error;
        std::string what;
        std::string debug;
    };
    // what() is the text for users and debug() the form with the kind's name. A Zorv error adds no
    // prefix to what(), while the other kinds that carry a cause put their own words before it.
    const Case cases[] = {
        {{Error::ServerKey{"bad"}}, "invalid AMP2 server key: bad", R"(ServerKey("bad"))"},
        {{Error::ServerNetwork{}}, "the AMP2 server key is for another network", "ServerNetwork"},
        {{Error::Signer{"locked"}}, "signer error: locked", R"(Signer("locked"))"},
        {{Error::Bip32{bip32}}, "derivation error: index too large", R"(Bip32("index too large"))"},
        {{Error::Zorv{kit}}, kit.what(), "Zorv(" + kit.debug() + ")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.what(), c.what);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
    EXPECT_EQ(Server({"k", "u", DescriptorKind::Elip153}).debug(),
              R"(Server { keyorigin_xpub: "k", url: "u", descriptor_kind: Elip153 })");
}

// Two threads asking at once: one reading of the environment, one error line for a refused
// value, and the same answer for both.
TEST(Amp2Server, TheRegtestSettingIsReadOnce) {
    fake_amp2::Service service;
    struct Case {
        std::string value;
        bool valid;
    };
    for (const Case& c : {Case{"ftp://h," + service.server_key(), false},
                          Case{service.base_url() + "," + service.server_key(), true}}) {
        SCOPED_TRACE(c.value);
        // The capture must exist before the first get(), since that call is the one that logs.
        base::log::ScopedCapture capture;
        std::atomic<int> reads = 0;
        // The reader is passed in, so the test can count the readings and hold the first one open
        // long enough for the threads to overlap.
        const RegtestSetting setting([&](std::string_view name) -> std::optional<std::string> {
            EXPECT_EQ(name, kRegtestVariable);
            ++reads;
            std::this_thread::sleep_for(20ms);  // the other thread arrives meanwhile
            return c.value;
        });
        // get() returns a reference to the stored answer, so equal addresses show that both
        // threads got the same object and not two equal copies. Each thread writes its own slot,
        // and the slots are read only after both joins.
        const std::optional<Server>* seen[2] = {};
        std::thread first([&] { seen[0] = &setting.get(); });
        std::thread second([&] { seen[1] = &setting.get(); });
        first.join();
        second.join();
        EXPECT_EQ(reads, 1);
        EXPECT_EQ(seen[0], seen[1]);
        EXPECT_EQ(seen[0]->has_value(), c.valid);
        const auto records = capture.sink().records();
        if (c.valid) {
            EXPECT_TRUE(records.empty());
            EXPECT_EQ((*seen[0])->url, service.base_url());
        } else {
            // Two threads asked, yet the refusal is logged once, by the single reading. The
            // message quotes the URL part alone and leaves the key out.
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].level, base::log::Level::Error);
            EXPECT_EQ(records[0].target, "velmarin_wallet::amp2");
            EXPECT_EQ(records[0].message,
                      "ignore VELMARIN_AMP2_REGTEST: expected an http(s) URL, got ftp://h");
        }
        // A later call gives the same object again without another reading, for a refused value
        // too: the refusal is kept like a good answer.
        EXPECT_EQ(&setting.get(), seen[0]);
        EXPECT_EQ(reads, 1);
    }
}

// An unset variable and a value with the byte 0xff, which can't occur in UTF-8, both count as no
// setting. Unlike a readable but refused value, neither leaves a log record.
TEST(Amp2Server, AnUnsetOrNonTextSettingIsNoneAndSilent) {
    for (const std::optional<std::string>& value :
         {std::optional<std::string>{}, std::optional<std::string>{"http://h\xff,k"}}) {
        base::log::ScopedCapture capture;
        const RegtestSetting setting([&](std::string_view) { return value; });
        EXPECT_EQ(setting.get(), std::nullopt);
        EXPECT_TRUE(capture.sink().records().empty());
    }
}

// The process's own setting comes from its environment, once: later changes are not seen.
TEST(Amp2Server, RegtestTakesTheProcessSettingOnFirstUse) {
    fake_amp2::Service service;
    // This must be the first question about Regtest in the process, because the first answer is
    // kept. The slash after the URL is there to be dropped, as the comparison with base_url()
    // shows.
    ASSERT_EQ(setenv("VELMARIN_AMP2_REGTEST",
                     (service.base_url() + "/," + service.server_key()).c_str(), 1),
              0);
    const auto regtest = Server::for_network(network::Network::Regtest);
    // The new value would be refused, so a second reading would give no server and the last
    // comparison would fail.
    ASSERT_EQ(setenv("VELMARIN_AMP2_REGTEST", "ftp://changed,x", 1), 0);
    ASSERT_TRUE(regtest.has_value());
    EXPECT_EQ(regtest->url, service.base_url());
    EXPECT_EQ(regtest->keyorigin_xpub, service.server_key());
    EXPECT_EQ(Server::for_network(network::Network::Regtest), regtest);
    unsetenv("VELMARIN_AMP2_REGTEST");
}

// The client's calls go through the proxy of the agent, which resolves the service's name.
TEST(Amp2Server, TheClientReachesTheServiceThroughTheProxyByName) {
    fake_amp2::Service service;
    // Names under .invalid never resolve in DNS, so the service can be reached only through this
    // route. Port 80 is the default for an http URL without a port, and the proxy maps it to the
    // fake's real port.
    fake_socks5::Proxy proxy({.routes = {{{"amp2.velmarin.invalid", 80}, service.port()}}});
    const Server server{service.server_key(), "http://amp2.velmarin.invalid",
                        DescriptorKind::Bip87Slip77};
    auto client = server.client(zorv_purse::amp2::Agent{
        .proxy = net::socks5::Proxy{"127.0.0.1", proxy.port()}, .timeout = 5s});
    ASSERT_TRUE(client) << client.error().what();
    auto wallet = client->descriptor_from_str(kUser, kSlip77);
    ASSERT_TRUE(wallet) << wallet.error().what();
    auto wid = client->blocking_register(wallet->descriptor());
    ASSERT_TRUE(wid) << wid.error().what();
    // The address type Domain shows that the name itself went to the proxy and was not looked up
    // locally first. The list holds exactly one request.
    EXPECT_EQ(proxy.requests(),
              (std::vector<fake_socks5::Request>{
                  {fake_socks5::AddressType::Domain, "amp2.velmarin.invalid", 80}}));
    EXPECT_EQ(service.registered().size(), 1u);

    // The URL is the one that just worked, so it is the malformed key that stops the client from
    // being made.
    EXPECT_FALSE(Server({"[00000000]x", server.url, DescriptorKind::Bip87Slip77}).client({}));
}

}  // namespace
}  // namespace velmarin_wallet::amp2
