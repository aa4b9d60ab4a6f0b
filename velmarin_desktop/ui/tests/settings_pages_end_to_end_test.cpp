// The Electrum and export pages drawn offscreen from the real model on the real executor: server
// checks through the real account managers against fake Electrum servers on loopback, the saved
// choice shown again by a model started from the stored settings, and the export file written
// where the save dialog said.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <filesystem>

#include "platform/bitcoin/src/block_header.h"
#include "platform/net/src/tls.h"
#include "testing/fakes/fake_electrum/src/bitcoin_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "testing/support/test_ca/src/test_ca.h"
#include "velmarin_desktop/ui/tests/model_screen.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace sp = velmarin_desktop::ui::settings_page;
namespace es = velmarin_wallet::electrum_server;
using es::Chain;
using test_support::dialog_of;
using velmarin_wallet::network::Network;

fake_electrum::Chain bitcoin_chain(int blocks) {
    fake_electrum::BitcoinBuilder builder{bitcoin::genesis_block_header(bitcoin::Network::Bitcoin)};
    for (int i = 0; i < blocks; ++i) builder.mine();
    return builder.chain();
}

// The Electrum page's rows as the model shows them now.
std::vector<ui::ElectrumServerRow> electrum_rows(const ui::Pages& stack) {
    const auto* d = dialog_of(stack);
    const auto* e = d ? std::get_if<sp::Electrum>(&d->page) : nullptr;
    return e ? e->rows : std::vector<ui::ElectrumServerRow>{};
}

bool checked(const ui::Pages& stack) {
    const auto* d = dialog_of(stack);
    const auto* e = d ? std::get_if<sp::Electrum>(&d->page) : nullptr;
    return !e || !e->busy;
}

struct ElectrumPageEndToEnd : ::testing::Test, test_support::ModelScreen {
    fake_electrum::Server bitcoin{bitcoin_chain(3)};

    ElectrumPageEndToEnd() {
        with_liquid_manager();
        with_bitcoin_manager();
        start();
        open_screen();
        harness->ui(ui::msg::Main{ui::main_msg::Settings{}});
        show();
    }
    // Picks the custom server of form row `i` and types the address of `server` into it, TLS
    // ticked as `tls` says.
    void custom(std::size_t i, std::size_t presets) { custom(i, presets, bitcoin, false); }
    void custom(std::size_t i, std::size_t presets, const fake_electrum::Server& server,
                bool tls_on) {
        const std::string radio = ui_kit::element_id("settings-electrum-preset", 16 * i + presets);
        click(radio.c_str());
        type(ui_kit::element_id("settings-electrum-host", i).c_str(), "127.0.0.1");
        type(ui_kit::element_id("settings-electrum-port", i).c_str(),
             std::to_string(server.port()).c_str());
        const std::string tls = ui_kit::element_id("settings-electrum-tls", i);
        auto* box = screen->find_as<QAbstractButton>(QString::fromStdString(tls));
        ASSERT_NE(box, nullptr);
        if (box->isChecked() != tls_on) testing_ui::click_at(box, QPoint(8, box->height() / 2));
        testing_ui::settle();
        ASSERT_EQ(box->isChecked(), tls_on);
    }
};

TEST_F(ElectrumPageEndToEnd, ATestShowsTheFakesHeightAndASavedServerIsChosenAfterARestart) {
    click("settings-electrum");
    const auto rows = electrum_rows(m().view());
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_EQ(rows[1].chain, Chain::Bitcoin);
    // Both mainnet rows point at the loopback fake; it serves Bitcoin's chain only.
    custom(0, rows[0].presets.size());
    custom(1, rows[1].presets.size());
    click("settings-electrum-test", checked);
    // A Bitcoin server's answers are no Liquid headers: the row fails with the manager's text.
    const auto after = electrum_rows(m().view());
    ASSERT_TRUE(after[0].status);
    const auto* failed = std::get_if<ui::ElectrumFailed>(&*after[0].status);
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->text.starts_with("can't connect: ")) << failed->text;
    EXPECT_TRUE(shows("settings-electrum-status-0", failed->text));
    EXPECT_EQ(after[1].status, ui::ElectrumStatus{ui::ElectrumConnected{3}});
    EXPECT_TRUE(shows("settings-electrum-status-1", "Connected, the server is at block 3"));
    EXPECT_EQ(screen->find_as<QLineEdit>("settings-electrum-host-1")->text(), "127.0.0.1")
        << "typed text survives the model's answers";

    // The Liquid row back on its preset: the save checks the one new custom server only.
    click(ui_kit::element_id("settings-electrum-preset", 0).c_str());
    click("settings-electrum-save", [](const ui::Pages& s) {
        const auto* d = dialog_of(s);
        return d && ui::settings_kind(d->page) == ui::SettingsKind::Menu;
    });
    const es::Address saved{"127.0.0.1", bitcoin.port(), false};
    EXPECT_EQ(m().settings.electrum_servers.address(Network::Mainnet, Chain::Bitcoin), saved);
    EXPECT_EQ(shown("settings-electrum-value"), "Custom");

    // A model started from the stored settings shows the server chosen.
    std::move(*context.settings_db).shutdown();
    context.settings_db.reset();
    auto stored = velmarin_wallet::settings_db::SettingsDb::start(
        harness->dirs().data_dir / "settings.db", [](auto, auto) {});
    ASSERT_TRUE(stored);
    // The terms were accepted before this database began.
    std::vector<velmarin_wallet::settings_db::Item> items = stored->items;
    items.push_back(velmarin_desktop::model::testing::terms_row());
    testing_model_harness::Harness restarted({.settings_rows = std::move(items)});
    std::move(stored->db).shutdown();
    restarted.ui(ui::msg::Main{ui::main_msg::Settings{}});
    restarted.ui(ui::msg::Settings{ui::settings_msg::OpenElectrum{}});
    test_support::Screen again;
    again.show(restarted.model().view());
    auto* radio = again.find_as<QAbstractButton>(QString::fromStdString(
        ui_kit::element_id("settings-electrum-preset", 16 + rows[1].presets.size())));
    ASSERT_NE(radio, nullptr);
    EXPECT_TRUE(radio->isChecked()) << "the custom server is the choice";
    EXPECT_EQ(again.find_as<QLineEdit>("settings-electrum-host-1")->text(), "127.0.0.1");
    EXPECT_EQ(again.find_as<QLineEdit>("settings-electrum-port-1")->text(),
              QString::number(bitcoin.port()));
}

// The managers trust the test authority only: its server connects over TLS, a stranger's does not.
TEST_F(ElectrumPageEndToEnd, ATlsRowConnectsOnlyWithACertificateOfTheTrustedAuthority) {
    test_ca::Authority authority;
    net::tls::ScopedTestAnchors anchors(authority.certificate_pem());
    test_ca::Authority stranger("Unknown CA");
    fake_electrum::Server trusted{bitcoin_chain(4),
                                  {.certificate = authority.issue({}, {"127.0.0.1"})}};
    fake_electrum::Server untrusted{bitcoin_chain(2),
                                    {.certificate = stranger.issue({}, {"127.0.0.1"})}};
    click("settings-electrum");
    const auto rows = electrum_rows(m().view());
    custom(1, rows[1].presets.size(), trusted, true);
    click("settings-electrum-test", checked);
    EXPECT_TRUE(shows("settings-electrum-status-1", "Connected, the server is at block 4"));
    custom(1, rows[1].presets.size(), untrusted, true);
    click("settings-electrum-test", checked);
    const auto after = electrum_rows(m().view());
    ASSERT_TRUE(after[1].status);
    const auto* failed = std::get_if<ui::ElectrumFailed>(&*after[1].status);
    ASSERT_NE(failed, nullptr);
    EXPECT_NE(failed->text.find("certificate"), std::string::npos) << failed->text;
    EXPECT_TRUE(shows("settings-electrum-status-1", failed->text));
}

struct ExportPageEndToEnd : ::testing::Test, test_support::ModelScreen {
    ExportPageEndToEnd() {
        start();
        open_file("wallet.vmk", test_support::plain_rows());
        harness->model().selected_wallet = 0;
        open_screen();
        harness->ui(ui::msg::Main{ui::main_msg::Settings{}});
        show();
    }
};

TEST_F(ExportPageEndToEnd, SaveWritesTheFileTheDialogNamedAndTheSavedLineShowsItsPath) {
    click("settings-export");
    ASSERT_EQ(kind(), ui::SettingsKind::Export);
    const std::string descriptor =
        std::get<sp::Export>(dialog_of(m().view())->page).rows.at(0).descriptor;
    click("settings-export-save");
    EXPECT_FALSE(screen->find("settings-export-save")->isEnabled()) << "disabled while saving";
    const std::string path = (harness->dirs().user_dir / "wallet-watch-only.json").string();
    harness->ui(ui::msg::SaveFile{ui::FileKind::Descriptors, ui::open_file_result::Success{path}});
    deliver([](const ui::Pages& s) {
        const auto* d = dialog_of(s);
        const auto* e = d ? std::get_if<sp::Export>(&d->page) : nullptr;
        return e && (e->saved_to || e->error);
    });
    const auto page = std::get<sp::Export>(dialog_of(m().view())->page);
    ASSERT_FALSE(page.error) << *page.error;
    EXPECT_EQ(page.saved_to, path);
    EXPECT_TRUE(shows("settings-saved-to", "Saved to " + path));
    EXPECT_TRUE(screen->find("settings-export-save")->isEnabled());
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_NE(velmarin_desktop::test_support::read_text(path).find(descriptor), std::string::npos);
}

}  // namespace
}  // namespace velmarin::pages
