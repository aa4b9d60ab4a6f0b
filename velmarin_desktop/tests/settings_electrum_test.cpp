// The Electrum page through the harness: the form's rules, the save-or-test decision, the runs and
// their answers (injected), and the page's rows.
#include "platform/base/src/log.h"
#include "platform/bitcoin/src/block_header.h"
#include "platform/elements/src/network.h"
#include "velmarin_desktop/tests/settings_dialog_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace es = velmarin_wallet::electrum_server;
namespace zm = velmarin_wallet::zorv_mng;
namespace bm = velmarin_wallet::bdk_mng;
using es::Chain;
using es::Preset;
using velmarin_wallet::network::Network;
using SK = ui::SettingsKind;

// The index is not limited here, so a test can also ask for a preset that does not exist.
ui::ElectrumServerInput preset(Network n, Chain c, std::uint32_t index) {
    return {n, c, index, {}};
}
// Host and port are taken as raw text, which lets tests send input that the form's rules refuse.
ui::ElectrumServerInput custom(Network n, Chain c, std::string host, std::string port,
                               bool tls = false) {
    return {n, c, std::nullopt, {std::move(host), std::move(port), tls}};
}
// The form as the page sends it with nothing changed: every row's preset 0.
std::vector<ui::ElectrumServerInput> defaults() {
    // Tests replace rows by position: 0 is Mainnet Liquid, 1 Mainnet Bitcoin, 2 Testnet Liquid and
    // 3 Testnet Bitcoin. A change of this order would put their servers in the wrong rows.
    return {preset(Network::Mainnet, Chain::Liquid, 0), preset(Network::Mainnet, Chain::Bitcoin, 0),
            preset(Network::Testnet, Chain::Liquid, 0),
            preset(Network::Testnet, Chain::Bitcoin, 0)};
}

// The answer of a server on `network`'s own Liquid chain. The model compares the genesis hash with
// the row's, so passing the other network here plays a server on the wrong chain.
zm::Result liquid_at(Network network, std::uint32_t height) {
    const auto chain = velmarin_wallet::network::zorv_network(network);
    return zm::Response{zm::response::CheckElectrum{
        elements::network_params(chain.elements_network()).genesis_block_hash, height}};
}
// Takes the Bitcoin chain itself and not the wallet's network, so a test names Signet when it
// answers for the Testnet row.
bm::Result bitcoin_at(bitcoin::Network chain, std::uint32_t height) {
    return bm::Response{bm::response::CheckElectrum{bitcoin::genesis_block_hash(chain), height}};
}

// Each test starts with the dialog open on the Electrum page. Answers are injected by request id,
// so a test decides when each one arrives and in which order.
struct Electrum : DialogTest {
    Electrum() {
        open();
        send(sm::OpenElectrum{});
    }
    Effects& check(std::vector<ui::ElectrumServerInput> servers, bool save) {
        return send(sm::CheckElectrum{std::move(servers), save});
    }
    // Reads the rows as the page shows them and not the model's map. A row without a status gives
    // an empty result quietly, while a row that isn't there also fails the test.
    std::optional<ui::ElectrumStatus> status(Network n, Chain c) const {
        for (const auto& row : shown_as<sp::Electrum>().rows) {
            if (row.network == n && row.chain == c) return row.status;
        }
        ADD_FAILURE() << "no row";
        return std::nullopt;
    }
    // Returns a placeholder for a row that did not fail, so a mismatch prints text instead of
    // reading an absent value.
    std::string failed(Network n, Chain c) const {
        const auto s = status(n, c);
        const auto* f = s ? std::get_if<ui::ElectrumFailed>(&*s) : nullptr;
        return f ? f->text : std::string("(not failed)");
    }
};

// The form's rules in their order: each row's first failing rule, or its acceptance.
TEST(ElectrumForm, RulesInOrder) {
    // The texts are compared whole, so a change of wording in the form has to be made here too.
    const std::string missing = "enter the server's host";
    const std::string scheme =
        "enter the host without ssl:// or tcp://, TLS is a checkbox of its own";
    const std::string invalid = "enter the host name or IP address alone";
    const std::string port = "the port must be a number between 1 and 65535";
    const std::string tls = "TLS to a Liquid server needs a host name, not an IP address";
    const std::string onion = "an .onion host is reached through Tor only, set up the proxy first";
    const struct {
        const char* host;
        const char* port;
        bool tls;
        Chain chain;
        bool proxy;
        // Empty when the input is to be accepted; only then is `accepted` compared. Accepted
        // values are normalised: " +50002 " becomes 50002 and "[::1]" becomes "::1", while
        // "X.ONION" keeps its case.
        std::optional<std::string> error;
        es::Address accepted;
    } cases[] = {
        {"", "1", false, Chain::Liquid, false, missing, {}},
        {" \t ", "x", false, Chain::Liquid, false, missing, {}},
        {"[]", "x", false, Chain::Liquid, false, missing, {}},
        {"ssl://a.example", "x", false, Chain::Liquid, false, scheme, {}},
        {"a b.example", "x", false, Chain::Liquid, false, invalid, {}},
        {"a.example/x", "x", false, Chain::Liquid, false, invalid, {}},
        {"a\xe2\x80\x83"
         "b",
         "x",
         false,
         Chain::Liquid,
         false,
         invalid,
         {}},  // EM SPACE
        {"a.example", "0", false, Chain::Liquid, false, port, {}},
        {"a.example", "65536", false, Chain::Liquid, false, port, {}},
        {"a.example", "-5", false, Chain::Liquid, false, port, {}},
        {"127.0.0.1", "50002", true, Chain::Liquid, false, tls, {}},
        {"[::1]", "50002", true, Chain::Liquid, false, tls, {}},
        {"x.onion", "50001", false, Chain::Bitcoin, false, onion, {}},
        {"X.ONION", "50001", false, Chain::Bitcoin, false, onion, {}},
        {" a.example ",
         " +50002 ",
         true,
         Chain::Liquid,
         false,
         std::nullopt,
         {"a.example", 50002, true}},
        {"127.0.0.1",
         "50002",
         true,
         Chain::Bitcoin,
         false,
         std::nullopt,
         {"127.0.0.1", 50002, true}},
        {"[::1]", "50001", false, Chain::Bitcoin, false, std::nullopt, {"::1", 50001, false}},
        {"X.ONION", "50001", false, Chain::Bitcoin, true, std::nullopt, {"X.ONION", 50001, false}},
        {"onion", "1", false, Chain::Bitcoin, false, std::nullopt, {"onion", 1, false}},
        // Passes the form; the network layer refuses it.
        {"b\xc3\xbc"
         "cher.example",
         "1",
         false,
         Chain::Bitcoin,
         false,
         std::nullopt,
         {"b\xc3\xbc"
          "cher.example",
          1, false}},
    };
    for (const auto& c : cases) {
        const auto result =
            settings_dialog::electrum::custom_server({c.host, c.port, c.tls}, c.chain, c.proxy);
        if (c.error) {
            // The assertion ends the test here, since reading the error of an accepted input in
            // the next line would be undefined.
            ASSERT_FALSE(result.has_value()) << c.host;
            EXPECT_EQ(result.error(), *c.error) << c.host << " " << c.port;
        } else {
            // The streamed `error()` is evaluated only when the assertion fails, which is just
            // when there is an error to read.
            ASSERT_TRUE(result.has_value()) << c.host << ": " << result.error();
            EXPECT_EQ(*result, c.accepted) << c.host;
        }
    }
}

TEST(ElectrumPresets, EveryOfferedPresetHasAnAddressAndRegtestOffersNone) {
    for (const Network n : {Network::Mainnet, Network::Testnet}) {
        for (const Chain c : {Chain::Liquid, Chain::Bitcoin}) {
            const auto offered = settings_dialog::electrum::presets(n, c);
            // Two presets mean that 0 and 1 are the valid indexes; other tests rely on both, and
            // on 2 being one too many.
            ASSERT_EQ(offered.size(), 2u);
            // Index 0 must be the default, because `defaults()` sends it to mean an unchanged
            // form.
            EXPECT_EQ(offered[0], Preset::Default);
            for (const Preset p : offered) {
                // A preset without an address would leave the page and the checks with nothing to
                // show or reach.
                EXPECT_TRUE(es::preset_address(n, c, p).has_value())
                    << static_cast<int>(n) << static_cast<int>(c) << static_cast<int>(p);
            }
        }
    }
    // Pins what index 1 means for this row; the save tests send the index and expect this preset
    // to be stored.
    EXPECT_EQ(settings_dialog::electrum::presets(Network::Testnet, Chain::Bitcoin)[1],
              Preset::TestnetExplorer);
    EXPECT_TRUE(settings_dialog::electrum::presets(Network::Regtest, Chain::Liquid).empty());
}

TEST_F(Electrum, TheRowsShowTheStoredChoices) {
    // The settings change while the page is already open, so the rows must be built from them at
    // each view and not copied on opening.
    m.settings.electrum_servers.set(Network::Testnet, Chain::Bitcoin, Preset::TestnetExplorer);
    m.settings.electrum_servers.set(Network::Mainnet, Chain::Bitcoin,
                                    es::Address{"node.example", 50001, false});
    const auto page = shown_as<sp::Electrum>();
    EXPECT_FALSE(page.busy);
    ASSERT_EQ(page.rows.size(), 4u);
    EXPECT_EQ(page.rows[0].network, Network::Mainnet);
    EXPECT_EQ(page.rows[0].chain, Chain::Liquid);
    // Nothing is stored for this row, so it falls back to preset 0.
    EXPECT_EQ(page.rows[0].selected, 0u);
    EXPECT_TRUE(page.rows[0].tls);
    // A typed address has no preset index; its host and port fill the row's text fields instead.
    EXPECT_EQ(page.rows[1].selected, std::nullopt);
    EXPECT_EQ(page.rows[1].host, "node.example");
    EXPECT_EQ(page.rows[1].port, "50001");
    EXPECT_FALSE(page.rows[1].tls);
    // The stored preset is turned back into its position in the offered list, here the second.
    EXPECT_EQ(page.rows[3].selected, 1u);
    for (const auto& row : page.rows) {
        ASSERT_EQ(row.presets.size(), 2u);
        EXPECT_EQ(row.presets[0].name, "Velmarin");
        const auto address = es::preset_address(row.network, row.chain, Preset::Default);
        // The address is read without a check for its presence, which the presets test above
        // establishes.
        EXPECT_EQ(row.presets[0].address, address->host_port());
        EXPECT_FALSE(row.status.has_value());
    }
}

// The save-or-test table.
TEST_F(Electrum, SaveOrTest) {
    // The same address as the typed row of `one_new`, so once it is stored that row counts as
    // unchanged.
    const es::Address node{"127.0.0.1", 50001, false};
    auto one_new = defaults();
    one_new[1] = custom(Network::Mainnet, Chain::Bitcoin, "127.0.0.1", "50001");
    // Holds a new valid server and a faulty one. A save must then check neither, while a test
    // still checks the three rows that are in order: 4 rows - 1 error = 3 checks.
    auto with_error = one_new;
    with_error[2] = custom(Network::Testnet, Chain::Liquid, "ssl://x", "1");
    // Differs from the settings only by a preset, which a save stores at once without contacting
    // it.
    auto preset_changed = defaults();
    preset_changed[0] = preset(Network::Mainnet, Chain::Liquid, 1);
    const struct {
        const char* what;
        std::vector<ui::ElectrumServerInput> form;
        bool save;
        std::size_t checks;  // sent
        bool stored;         // at once
        SK page;
    } cases[] = {
        {"save unchanged", defaults(), true, 0, false, SK::Menu},
        {"save a preset", preset_changed, true, 0, true, SK::Menu},
        {"save a new server", one_new, true, 1, false, SK::Electrum},
        {"save with a form error", with_error, true, 0, false, SK::Electrum},
        {"test unchanged", defaults(), false, 4, false, SK::Electrum},
        {"test with a form error", with_error, false, 3, false, SK::Electrum},
    };
    for (const auto& c : cases) {
        // Each case starts from default settings, or the server or preset stored by an earlier one
        // would count as unchanged.
        m.settings.electrum_servers = {};
        // A fresh page also ends the run a previous case left open; while one is under way, a new
        // check is ignored.
        m.settings_dialog = settings_dialog::page::Electrum{};
        const Effects& effects = check(c.form, c.save);
        // The Liquid and the Bitcoin rows go to different managers, so the checks of a form are
        // the sum of both.
        EXPECT_EQ(effects_of<effect::Liquid>(effects).size() +
                      effects_of<effect::Bitcoin>(effects).size(),
                  c.checks)
            << c.what;
        EXPECT_EQ(written_tags(effects).size(), c.stored ? 1u : 0u) << c.what;
        EXPECT_EQ(kind(), c.page) << c.what;
        if (c.page == SK::Electrum) {
            // The page is busy exactly when something was sent; a run without checks would have no
            // answer to end it.
            EXPECT_EQ(shown_as<sp::Electrum>().busy, c.checks > 0) << c.what;
        }
    }
    // An unchanged custom server is saved without a check.
    m.settings.electrum_servers = {};
    // Now row 1 of the form matches the settings, and the changed preset in row 3 is all there is
    // to save.
    m.settings.electrum_servers.set(Network::Mainnet, Chain::Bitcoin, node);
    m.settings_dialog = settings_dialog::page::Electrum{};
    auto changed_preset = one_new;
    changed_preset[3] = preset(Network::Testnet, Chain::Bitcoin, 1);
    const Effects& saved = check(changed_preset, true);
    EXPECT_TRUE(effects_of<effect::Bitcoin>(saved).empty());
    // The whole set of servers is written as a single item, whichever row changed.
    EXPECT_EQ(written_tags(saved), std::vector<std::uint8_t>{6});
    EXPECT_EQ(m.settings.electrum_servers.get(Network::Testnet, Chain::Bitcoin),
              es::Server{Preset::TestnetExplorer});
    EXPECT_EQ(kind(), SK::Menu);
}

TEST_F(Electrum, TheChecksCarryTheServerTheProxyAndTheTimeOut) {
    // Set before the check, since the requests carry the proxy the model holds when they are made.
    m.proxy = *velmarin_types::proxy_address::ProxyAddress::parse("127.0.0.1:9050");
    // The Liquid row uses a name because TLS to a Liquid server refuses an IP address; the Bitcoin
    // row may use one. The Regtest row is skipped, which leaves one request for each manager.
    const Effects& effects =
        check({custom(Network::Mainnet, Chain::Liquid, "a.example", "50002", true),
               custom(Network::Testnet, Chain::Bitcoin, "127.0.0.1", "60001", true),
               preset(Network::Regtest, Chain::Liquid, 0)},
              false);
    const auto liquid = effects_of<effect::Liquid>(effects);
    const auto bitcoin = effects_of<effect::Bitcoin>(effects);
    ASSERT_EQ(liquid.size(), 1u);
    ASSERT_EQ(bitcoin.size(), 1u);
    const auto& lq = std::get<zm::request::CheckElectrum>(liquid[0]->request).params;
    EXPECT_EQ(lq.url, (es::Address{"a.example", 50002, true}).liquid_url());
    EXPECT_EQ(lq.timeout, std::chrono::seconds(20));
    EXPECT_EQ(lq.proxy, m.proxy);
    const auto& bt = std::get<bm::request::CheckElectrum>(bitcoin[0]->request).params;
    EXPECT_EQ(bt.url, "ssl://127.0.0.1:60001");
    EXPECT_EQ(bt.timeout, std::chrono::seconds(20));
    EXPECT_EQ(bt.proxy, m.proxy);
    // The status is set when the request is sent, before an answer exists.
    EXPECT_EQ(status(Network::Mainnet, Chain::Liquid), ui::ElectrumStatus{ui::ElectrumChecking{}});
}

TEST_F(Electrum, AnswersGiveTheStatusesAndASaveStoresOnlyWhenAllPassed) {
    // A test: reached, another chain, unreachable.
    const Effects& sent = check(defaults(), false);
    // The requests keep the order of the rows: index 0 is Mainnet and index 1 is Testnet in both
    // lists.
    const auto liquid = effects_of<effect::Liquid>(sent);
    const auto bitcoin = effects_of<effect::Bitcoin>(sent);
    ASSERT_EQ(liquid.size(), 2u);
    ASSERT_EQ(bitcoin.size(), 2u);
    EXPECT_TRUE(check(defaults(), false).empty());  // a run is under way
    h.answer_liquid(liquid[0]->id, liquid_at(Network::Mainnet, 3000001));
    h.answer_liquid(liquid[1]->id, liquid_at(Network::Mainnet, 12));  // testnet row, mainnet chain
    h.answer_bitcoin(bitcoin[0]->id, bitcoin_at(bitcoin::Network::Bitcoin, 870000));
    // Three of four answers are in, and the run lasts until the last one, even though a row has
    // already failed.
    EXPECT_TRUE(shown_as<sp::Electrum>().busy);
    // An error from the manager ends its row's check like any other answer, so a failing server
    // can't keep the page busy.
    h.answer_bitcoin(bitcoin[1]->id, std::unexpected(bm::Error::other("connection reset")));
    EXPECT_FALSE(shown_as<sp::Electrum>().busy);
    EXPECT_EQ(status(Network::Mainnet, Chain::Liquid),
              ui::ElectrumStatus{ui::ElectrumConnected{3000001}});
    EXPECT_EQ(status(Network::Mainnet, Chain::Bitcoin),
              ui::ElectrumStatus{ui::ElectrumConnected{870000}});
    // The server did answer, with height 12, but its Mainnet genesis rules out a connected status.
    EXPECT_EQ(failed(Network::Testnet, Chain::Liquid), "the server is not on Liquid Testnet");
    EXPECT_TRUE(failed(Network::Testnet, Chain::Bitcoin).starts_with("can't connect: "));

    // A save of a server on another chain stores nothing.
    auto form = defaults();
    form[0] = custom(Network::Mainnet, Chain::Liquid, "other.example", "50002", true);
    // Only the row that differs from the settings is checked, hence one request for a form of four
    // rows.
    const auto one = effects_of<effect::Liquid>(check(form, true));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_FALSE(status(Network::Testnet, Chain::Liquid).has_value());  // every input's cleared
    // The answer to the Mainnet row carries the Testnet genesis.
    h.answer_liquid(one[0]->id, liquid_at(Network::Testnet, 1));
    EXPECT_EQ(failed(Network::Mainnet, Chain::Liquid), "the server is not on Liquid");
    EXPECT_TRUE(m.settings.electrum_servers.choices().empty());
    EXPECT_EQ(kind(), SK::Electrum);

    // Signet is the test network's Bitcoin chain; all passed: stored, back to the menu.
    form = defaults();
    form[0] = custom(Network::Mainnet, Chain::Liquid, "good.example", "50002", true);
    // TLS is off here, so an IP address would be fine for either chain.
    form[3] = custom(Network::Testnet, Chain::Bitcoin, "127.0.0.1", "60601");
    const Effects& both = check(form, true);
    const auto lq = effects_of<effect::Liquid>(both);
    const auto bt = effects_of<effect::Bitcoin>(both);
    ASSERT_EQ(lq.size() + bt.size(), 2u);
    h.answer_bitcoin(bt[0]->id, bitcoin_at(bitcoin::Network::Signet, 200000));
    // One of the two checks has passed, but nothing may be stored before the other one has too.
    EXPECT_TRUE(m.settings.electrum_servers.choices().empty());
    h.answer_liquid(lq[0]->id, liquid_at(Network::Mainnet, 5));
    EXPECT_EQ(kind(), SK::Menu);
    EXPECT_EQ(m.settings.electrum_servers.get(Network::Mainnet, Chain::Liquid),
              (es::Server{es::Address{"good.example", 50002, true}}));
    // Four rows were sent and two choices are kept: the rows left at preset 0 add none.
    EXPECT_EQ(m.settings.electrum_servers.choices().size(), 2u);
}

TEST_F(Electrum, LeavingDuringARunDropsItsAnswersAndSavesNothing) {
    auto form = defaults();
    form[1] = custom(Network::Mainnet, Chain::Bitcoin, "127.0.0.1", "50001");
    // The request is kept so that its id can be answered after the page was left.
    const auto first = effects_of<effect::Bitcoin>(check(form, true));
    ASSERT_EQ(first.size(), 1u);
    send(sm::Back{});
    send(sm::OpenElectrum{});
    // Reopening gives a new page: the run and its Checking status are gone.
    EXPECT_EQ(shown_as<sp::Electrum>().busy, false);
    EXPECT_FALSE(status(Network::Mainnet, Chain::Bitcoin).has_value());
    // A new run takes a new id: the earlier run's answer changes nothing.
    const auto second = effects_of<effect::Bitcoin>(check({form[1]}, false));
    ASSERT_EQ(second.size(), 1u);
    // The answer would pass for this very row, so only its old id can keep it from turning the
    // status into Connected{1}.
    h.answer_bitcoin(first[0]->id, bitcoin_at(bitcoin::Network::Bitcoin, 1));
    EXPECT_EQ(status(Network::Mainnet, Chain::Bitcoin), ui::ElectrumStatus{ui::ElectrumChecking{}});
    EXPECT_TRUE(m.settings.electrum_servers.choices().empty());
    // With the dialog closed there is no page left to take the second answer, which must be
    // dropped without harm.
    send(sm::Close{});
    h.answer_bitcoin(second[0]->id, bitcoin_at(bitcoin::Network::Bitcoin, 1));
    EXPECT_TRUE(m.settings.electrum_servers.choices().empty());
}

TEST_F(Electrum, RegtestInputsAreSkippedWithTheirLogLine) {
    // The capture has to be in place before the check, or the log line would be missed.
    base::log::ScopedCapture capture;
    // No request goes out for Regtest, for which no presets are offered.
    EXPECT_TRUE(check({preset(Network::Regtest, Chain::Bitcoin, 0)}, false).empty());
    const auto records = capture.sink().records();
    const auto found = std::ranges::find_if(records, [](const auto& r) {
        return r.message == "no Electrum server can be picked for Regtest";
    });
    ASSERT_NE(found, records.end());
    // The target is compared as well, since log filters may depend on it.
    EXPECT_EQ(found->target, "velmarin_desktop::model::settings_dialog::electrum");
    // Index 2 is one past the last preset, 1. The row fails with its own text instead of reading
    // outside the list.
    check({preset(Network::Mainnet, Chain::Bitcoin, 2)}, false);
    EXPECT_EQ(failed(Network::Mainnet, Chain::Bitcoin), "no preset 2");
}

}  // namespace
}  // namespace velmarin_desktop::model
