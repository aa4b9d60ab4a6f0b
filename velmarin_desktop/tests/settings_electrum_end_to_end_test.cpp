// The Electrum page's checks through the real account managers against fake Electrum servers on
// loopback, plain and over TLS with certificates of a test authority, and the saved servers read
// back from the settings database.
#include "platform/bitcoin/src/block_header.h"
#include "platform/net/src/tls.h"
#include "testing/fakes/fake_electrum/src/bitcoin_builder.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "testing/fakes/fake_socks5/src/proxy.h"
#include "testing/support/test_ca/src/test_ca.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_desktop/tests/settings_dialog_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace es = velmarin_wallet::electrum_server;
using es::Chain;
using velmarin_wallet::network::Network;
using SK = ui::SettingsKind;

// A chain from `network`'s real genesis header, `blocks` blocks high.
fake_electrum::Chain chain_of(bitcoin::Network network, int blocks) {
    // The builder starts at the genesis block, height 0, so each mined block raises the tip by
    // one: `blocks` = 3 gives a chain whose tip is at height 3. The genesis has to be the real one
    // because a server's chain is recognised by its genesis hash.
    fake_electrum::BitcoinBuilder builder{bitcoin::genesis_block_header(network)};
    for (int i = 0; i < blocks; ++i) builder.mine();
    return builder.chain();
}

// Index 0 picks the first preset, so the typed address stays empty. In a save such a row equals
// the untouched settings and is not checked, which keeps these tests on loopback.
ui::ElectrumServerInput preset(Network n, Chain c) {
    return {n, c, 0, {}};
}
// No index marks a typed-in server. The port travels as text, as it does from the form, and TLS is
// off.
ui::ElectrumServerInput local(Network n, Chain c, const fake_electrum::Server& server) {
    return {n, c, std::nullopt, {"127.0.0.1", std::to_string(server.port()), false}};
}

// The three chains have different heights, 3, 5 and 1, so a tip in a status also tells which
// server answered. `other` is on Regtest, a chain that neither the Mainnet nor the Testnet row
// accepts.
struct ElectrumEndToEnd : ::testing::Test {
    ExecutorModel ex;
    fake_electrum::Server mainnet{chain_of(bitcoin::Network::Bitcoin, 3)};
    fake_electrum::Server signet{chain_of(bitcoin::Network::Signet, 5)};
    fake_electrum::Server other{chain_of(bitcoin::Network::Regtest, 1)};

    // Both managers are added before the start, and the Electrum page is opened last, because
    // `status` reads it without asking whether it is shown.
    void SetUp() override {
        ex.with_liquid_manager();
        ex.with_bitcoin_manager();
        ex.start();
        send(ui::msg::Main{ui::main_msg::Settings{}});
        settings(sm::OpenElectrum{});
    }
    Model& m() { return ex.harness->model(); }
    void send(ui::UiMsg message) { ex.harness->ui(std::move(message)); }
    void settings(ui::UiSettings message) { send(ui::msg::Settings{std::move(message)}); }
    // Runs a check of `rows` and hands the model the managers' answers until it has all.
    void run(std::vector<ui::ElectrumServerInput> rows, bool save) {
        // This only starts the run; the answers arrive while the loop below pumps.
        settings(sm::CheckElectrum{std::move(rows), save});
        ex.pump_until([&] {
            const auto* page =
                m().settings_dialog
                    ? std::get_if<settings_dialog::page::Electrum>(&*m().settings_dialog)
                    : nullptr;
            // A save that passes leaves the page for the menu, so a missing Electrum page ends the
            // wait just as an idle one does. Waiting for Idle alone would never finish then.
            return page == nullptr ||
                   std::holds_alternative<settings_dialog::electrum::check_state::Idle>(
                       page->check);
        });
    }
    // `std::get` throws when another page is shown, so call this after a test or a failed save,
    // not after a save that passed. An empty result means the row has no status.
    std::optional<ui::ElectrumStatus> status(Network n, Chain c) {
        const auto& page = std::get<settings_dialog::page::Electrum>(*m().settings_dialog);
        const auto found = page.statuses.find({n, c});
        if (found == page.statuses.end()) return std::nullopt;
        return found->second;
    }
    // The placeholder lets a comparison fail with readable text when the row has no status or
    // another one.
    std::string failure(Network n, Chain c) {
        const auto s = status(n, c);
        const auto* f = s ? std::get_if<ui::ElectrumFailed>(&*s) : nullptr;
        return f ? f->text : "(not failed)";
    }
};

TEST_F(ElectrumEndToEnd, ATestReachesTheServersOfTheRightChainsWithTheirTips) {
    // The Testnet row gets the Signet server, since Signet is the Bitcoin chain that belongs to
    // the test network.
    run({local(Network::Mainnet, Chain::Bitcoin, mainnet),
         local(Network::Testnet, Chain::Bitcoin, signet)},
        false);
    EXPECT_EQ(status(Network::Mainnet, Chain::Bitcoin),
              ui::ElectrumStatus{ui::ElectrumConnected{3}});
    EXPECT_EQ(status(Network::Testnet, Chain::Bitcoin),
              ui::ElectrumStatus{ui::ElectrumConnected{5}});
    // A test stores nothing, even when each of its checks passes.
    EXPECT_TRUE(m().settings.electrum_servers.choices().empty());
}

TEST_F(ElectrumEndToEnd, ASaveOfAnotherChainStoresNothingAndFailuresCarryTheManagersText) {
    // The Testnet row points at this server. With its connections dropped the row fails on
    // connecting, before its chain, wrong as well, could be compared.
    mainnet.inject({fake_electrum::DropConnection{}, std::nullopt, 100});
    // The Mainnet row reaches its server, and only the Regtest genesis makes it fail.
    run({local(Network::Mainnet, Chain::Bitcoin, other),
         local(Network::Testnet, Chain::Bitcoin, mainnet)},
        true);
    EXPECT_EQ(failure(Network::Mainnet, Chain::Bitcoin), "the server is not on Bitcoin");
    EXPECT_TRUE(failure(Network::Testnet, Chain::Bitcoin).starts_with("can't connect: "))
        << failure(Network::Testnet, Chain::Bitcoin);
    EXPECT_TRUE(m().settings.electrum_servers.choices().empty());

    // A host the form lets through and the network layer refuses.
    run({{Network::Mainnet,
          Chain::Liquid,
          std::nullopt,
          {"b\xc3\xbc"
           "cher.example",
           "1", false}}},
        false);
    // Only part of the text is compared, as the reason stands among other words.
    const std::string text = failure(Network::Mainnet, Chain::Liquid);
    EXPECT_NE(text.find("international domain names are not supported"), std::string::npos) << text;
}

TEST_F(ElectrumEndToEnd, ASaveWhoseChecksPassIsReadBackFromTheSettingsDatabase) {
    // The two presets are unchanged and need no check; the save waits for the two loopback servers
    // alone.
    run({preset(Network::Mainnet, Chain::Liquid), local(Network::Mainnet, Chain::Bitcoin, mainnet),
         preset(Network::Testnet, Chain::Liquid), local(Network::Testnet, Chain::Bitcoin, signet)},
        true);
    // The dialog stays open after a save and goes back to its menu.
    ASSERT_TRUE(m().settings_dialog.has_value());
    EXPECT_EQ(ui::settings_kind(std::get<ui::page::Settings>(m().view().back()).page), SK::Menu);
    // Only the two typed servers are set here, so the comparison also shows that the default
    // presets leave no entry of their own.
    es::Servers expected;
    expected.set(Network::Mainnet, Chain::Bitcoin, es::Address{"127.0.0.1", mainnet.port(), false});
    expected.set(Network::Testnet, Chain::Bitcoin, es::Address{"127.0.0.1", signet.port(), false});
    EXPECT_EQ(m().settings.electrum_servers, expected);

    // As the next start reads it.
    std::move(*ex.context.settings_db).shutdown();
    // The shutdown consumed the database object, so what remains is dropped before the same file
    // is opened again.
    ex.context.settings_db.reset();
    auto again = velmarin_wallet::settings_db::SettingsDb::start(
        ex.harness->dirs().data_dir / "settings.db", [](auto, auto) {});
    ASSERT_TRUE(again);
    // These items come from the file and not from the model's memory, so equality covers both
    // writing and parsing.
    EXPECT_EQ(settings::Settings::from_items(again->items).electrum_servers, expected);
    std::move(again->db).shutdown();
}

// The managers trust only the test authority's certificate here. A Liquid server over TLS must
// be named, so its name goes to the proxy, which routes it to the fake.
TEST_F(ElectrumEndToEnd, TlsServersAreCheckedAgainstTheTrustedAuthorityOnly) {
    test_ca::Authority authority;
    // The anchors hold until the end of the test and must outlive both runs below.
    net::tls::ScopedTestAnchors anchors(authority.certificate_pem());
    test_ca::Authority stranger("Unknown CA");
    fake_electrum::Server trusted{chain_of(bitcoin::Network::Bitcoin, 4),
                                  {.certificate = authority.issue({}, {"127.0.0.1"})}};
    fake_electrum::Server untrusted{chain_of(bitcoin::Network::Signet, 2),
                                    {.certificate = stranger.issue({}, {"127.0.0.1"})}};
    fake_electrum::LiquidBuilder liquid{
        velmarin_wallet::network::parameters(Network::Mainnet).policy_asset};
    liquid.mine();
    fake_electrum::Server named{liquid.chain(),
                                {.certificate = authority.issue({"electrum.example"})}};
    // The route leads the name and port 50002 to the fake's real port; the name needs no DNS
    // entry.
    fake_socks5::Proxy proxy({.routes = {{{"electrum.example", 50002}, named.port()}}});
    // The proxy must be in the model before the run, because the checks take it from there.
    m().proxy = ProxyAddress::parse("127.0.0.1:" + std::to_string(proxy.port())).value();
    const auto tls_row = [](Network n, Chain c, std::string host, std::uint16_t port) {
        return ui::ElectrumServerInput{
            n, c, std::nullopt, {std::move(host), std::to_string(port), true}};
    };

    run({tls_row(Network::Mainnet, Chain::Bitcoin, "127.0.0.1", trusted.port()),
         tls_row(Network::Testnet, Chain::Bitcoin, "127.0.0.1", untrusted.port()),
         tls_row(Network::Mainnet, Chain::Liquid, "electrum.example", 50002)},
        false);
    EXPECT_EQ(status(Network::Mainnet, Chain::Bitcoin),
              ui::ElectrumStatus{ui::ElectrumConnected{4}});
    const std::string refused = failure(Network::Testnet, Chain::Bitcoin);
    EXPECT_TRUE(refused.starts_with("can't connect: ")) << refused;
    EXPECT_NE(refused.find("certificate"), std::string::npos) << refused;
    // The refusal comes during the TLS handshake, before a first request line is sent.
    EXPECT_EQ(untrusted.received(), std::vector<fake_electrum::ReceivedLine>{})
        << "nothing is asked of a server whose certificate is refused";
    // The named server answered over TLS: its chain is the fixture's own, not Liquid's.
    EXPECT_EQ(failure(Network::Mainnet, Chain::Liquid), "the server is not on Liquid");
    EXPECT_FALSE(named.received().empty());
    const auto asked = proxy.requests();
    // The Domain address type proves that the name was not resolved before it reached the proxy.
    EXPECT_NE(std::ranges::find(asked, fake_socks5::Request{fake_socks5::AddressType::Domain,
                                                            "electrum.example", 50002}),
              asked.end())
        << "the name goes to the proxy as it is";

    // Saved with the page's four rows, the server keeps its TLS.
    run({tls_row(Network::Mainnet, Chain::Bitcoin, "127.0.0.1", trusted.port()),
         preset(Network::Mainnet, Chain::Liquid), preset(Network::Testnet, Chain::Liquid),
         preset(Network::Testnet, Chain::Bitcoin)},
        true);
    // Only the typed row differed from the settings, so its check alone decided this save.
    EXPECT_EQ(m().settings.electrum_servers.address(Network::Mainnet, Chain::Bitcoin),
              (es::Address{"127.0.0.1", trusted.port(), true}));
}

TEST_F(ElectrumEndToEnd, LeavingDuringARunShowsAnIdlePageWithoutStatusesOnReturn) {
    // The delay keeps the check unanswered while the page is left and opened again.
    mainnet.inject({fake_electrum::AnswerSlowly{std::chrono::milliseconds(50)}, std::nullopt, 10});
    // Sent directly, because `run` would wait for the answer.
    settings(sm::CheckElectrum{{local(Network::Mainnet, Chain::Bitcoin, mainnet)}, true});
    settings(sm::Back{});
    settings(sm::OpenElectrum{});
    // Gives the late answer its chance to reach the model before the page is examined.
    ASSERT_TRUE(ex.harness->pump(ExecutorModel::kWait));
    const auto& page = std::get<settings_dialog::page::Electrum>(*m().settings_dialog);
    EXPECT_TRUE(std::holds_alternative<settings_dialog::electrum::check_state::Idle>(page.check));
    EXPECT_TRUE(page.statuses.empty());
    // The server is on the right chain, so this save would have been stored had the page not been
    // left.
    EXPECT_TRUE(m().settings.electrum_servers.choices().empty());
}

}  // namespace
}  // namespace velmarin_desktop::model
