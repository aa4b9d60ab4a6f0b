// The Jade way into the add-wallet wizard drawn offscreen from the real model on the real
// executor and device transport, against the fake Jade over TCP, the fake PIN server and, for the
// AMP0 account, the fake AMP0 service on loopback: every click goes to the model, and what the
// pages show is the model's answer, until the new wallet's file is saved and opened again.
#include <gtest/gtest.h>

#include <QCheckBox>

#include "platform/bitcoin/src/mnemonic.h"
#include "testing/fakes/fake_jade/src/fake_jade.h"
#include "testing/fakes/fake_pin_server/src/server.h"
#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/tests/amp0_service.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_desktop/ui/tests/screen.h"
#include "velmarin_desktop/ui/tests/shell_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace aw = velmarin_desktop::model::add_wallet;
namespace wf = velmarin_wallet::wallet_file;
namespace account = velmarin_wallet::account;
namespace cbor = codec::cbor;
using test_support::Screen;
using test_support::Sent;
using velmarin_desktop::model::testing::ExecutorModel;
using velmarin_wallet::network::Network;

// The all-zero-entropy BIP39 test phrase; its last word carries the checksum. The fixture
// dereferences the result of parse() without a check, so a replacement has to be a valid mnemonic
// too.
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Null when the stack is empty or another page is on top, so a wait can poll it while pages
// change. The pointer points into the stack passed in: keep that stack in a local when the page is
// read after the full expression.
template <class P>
const P* top(const ui::Pages& stack) {
    return stack.empty() ? nullptr : std::get_if<P>(&stack.back());
}

// Joins the real model to a drawn screen. A click on a widget leaves its message in sent,
// deliver() hands it to the model, waits for the state asked for and draws the new view. The fakes
// are set up in the constructor, before begin() starts the model, and a test calls begin() before
// any other helper.
struct JadeEndToEnd : ::testing::Test, ExecutorModel {
    fake_pin_server::Server pin_server{fake_pin_server::Options{.base_path = "/pin"}};
    fake_jade::FakeJade jade;
    std::unique_ptr<Screen> screen;
    Sent sent;

    JadeEndToEnd() {
        jade.use_pin_server(
            {pin_server.base_url(), "http://pinserverxyz.onion/pin", pin_server.public_key()});
        jade.type_pin("1234");
        // The seed of the simulated device, and so its keys, is the same in every run.
        jade.use_seed(bitcoin::Mnemonic::parse(kPhrase)->to_seed().expose());
        // A fixed answer to get_version_info: a locked device with a PIN, on test networks. The
        // EFUSEMAC text is what the first test expects back as the signer's device_id in the saved
        // wallet.
        cbor::Map info;
        info.emplace_back(cbor::text("JADE_VERSION"), cbor::text("1.0.36"));
        info.emplace_back(cbor::text("JADE_STATE"), cbor::text("LOCKED"));
        info.emplace_back(cbor::text("JADE_NETWORKS"), cbor::text("TEST"));
        info.emplace_back(cbor::text("JADE_HAS_PIN"), true);
        info.emplace_back(cbor::text("EFUSEMAC"), cbor::text("0011AABBCCDD"));
        jade.on("get_version_info", {.result = std::move(info)});
        // The callback captures its own copy of the sender, so it holds no reference to the
        // fixture.
        auto sender = queue.first;
        context.serial_mng.emplace(
            rt, [sender](velmarin_wallet::device::DeviceId id, velmarin_wallet::device::Event e) {
                sender.send(velmarin_desktop::runtime::msg::Device{id, std::move(e)});
            });
        // The same name is looked up in the device list by to_accounts().
        context.jade_emulator = jade.device_name();
    }
    velmarin_desktop::model::Model& m() { return harness->model(); }
    void begin() {
        start();
        screen = std::make_unique<Screen>();
        show();
    }
    void show() { screen->show(m().view()); }
    // The list is swapped for an empty one before the loop, so each message reaches the model once
    // and one recorded meanwhile waits for the next call. The predicate gets a fresh view on each
    // check, and the screen is redrawn only after it holds. With nothing recorded this just waits
    // and redraws.
    void deliver(const std::function<bool(const ui::Pages&)>& settled) {
        for (ui::UiMsg& message : std::exchange(sent.messages, {})) harness->ui(std::move(message));
        pump_until([&] { return settled(m().view()); });
        show();
    }
    // A failed ASSERT returns from this helper only; the calling test runs on.
    void click(const QString& id, const std::function<bool(const ui::Pages&)>& settled) {
        QWidget* w = screen->find(id);
        ASSERT_NE(w, nullptr) << id.toStdString();
        screen->click_on(w);
        deliver(settled);
    }
    // Unlike click(), nothing is delivered and the model is not waited for: the page is only
    // redrawn, so that the following click meets the new tick state.
    void tick(const char* id) {
        auto* box = screen->find_as<QCheckBox>(id);
        ASSERT_NE(box, nullptr) << id;
        testing_ui::click(box);
        screen->host.render_now();
        testing_ui::settle();
    }
    bool in_save() {
        return m().add_wallet && std::holds_alternative<aw::state::Save>(m().add_wallet->state);
    }

    // From the welcome screen to the accounts page: the list, the device's row, its page.
    void to_accounts(std::optional<Network> asked) {
        // Waits for the end of the scan as well as for a first device, so the rows are settled
        // when the position is taken from them below.
        click("first-launch-jade", [&](const ui::Pages& s) {
            const auto* list = top<page::ConnectJade>(s);
            return list != nullptr && !list->devices.empty() && !m().add_wallet->scanning;
        });
        // A named copy, since top() returns a pointer into it.
        const ui::Pages stack = m().view();
        const std::vector<std::string> devices = top<page::ConnectJade>(stack)->devices;
        // The list can hold other ports of the machine, so the row is found by the fake's name and
        // not assumed to be the first.
        const auto at = std::find(devices.begin(), devices.end(), jade.device_name());
        ASSERT_NE(at, devices.end()) << ::testing::PrintToString(devices);
        click(QString::fromStdString(ui_kit::element_id("jade-device", at - devices.begin())),
              [](const ui::Pages& s) {
                  const auto* device = top<page::JadeDevice>(s);
                  return device != nullptr && device->busy == page::JadeBusy::None;
              });
        ASSERT_NE(screen->find("jade-network-name"), nullptr)
            << "a testnet device shows its network";
        // Shared by both ways of unlocking, which end on the same page.
        const auto unlocked = [](const ui::Pages& s) {
            return top<page::JadeAccounts>(s) != nullptr;
        };
        if (asked) {
            // The page never offers Regtest: the test asks for it as the page would.
            harness->ui(ui::msg::AddWallet{ui::add_wallet_msg::JadeUnlock{*asked}});
            // No widget was clicked, so there is nothing to send here; the call waits for the
            // accounts page and draws it.
            deliver(unlocked);
        } else {
            click("jade-device-unlock", unlocked);
        }
        // On failure the model's own errors are printed, which tell more than the missing page.
        ASSERT_NE(top<page::JadeAccounts>(m().view()), nullptr)
            << ::testing::PrintToString(m().errors);
    }
    // Saves the wizard's wallet as "wallet.vmk", lets it go and opens its file again.
    const velmarin_desktop::model::wallet::Wallet* save_and_reopen() {
        const std::string path = (harness->dirs().wallets_dir / "wallet.vmk").string();
        // Plays the part of the file dialog's answer, with the chosen path.
        harness->ui(ui::msg::SaveFile{ui::FileKind::Wallet, ui::open_file_result::Success{path}});
        // An error ends the wait too, so a failed save is reported by the check below.
        pump_until([&] { return !m().wallets.empty() || !m().errors.empty(); });
        EXPECT_TRUE(m().errors.empty()) << ::testing::PrintToString(m().errors);
        if (m().wallets.empty()) return nullptr;
        // The wallet is closed so that what the tests inspect was read from the file and is not
        // the object left in memory.
        harness->run([](velmarin_desktop::model::Model& model,
                        velmarin_desktop::model::Effects& e) { model.close_wallet(0, e); });
        // Must finish before the file is opened: with the old wallet still listed, the last wait
        // would be met at once.
        pump_until([&] { return m().wallets.empty(); });
        harness->run([&](velmarin_desktop::model::Model& model,
                         velmarin_desktop::model::Effects& e) { model.open_wallet(path, e); });
        pump_until([&] { return !m().wallets.empty() || !m().errors.empty(); });
        return m().active_wallet();
    }
};

TEST_F(JadeEndToEnd, FromTheWelcomeScreenToASavedJadeWalletWithTheTickedAccounts) {
    begin();
    to_accounts(std::nullopt);
    // Only the Bitcoin account is ticked here. The two Liquid accounts expected below are ticked
    // when the page opens.
    tick("jade-btc-p2wpkh");
    click("jade-accounts-continue", [&](const ui::Pages&) { return in_save(); });
    EXPECT_TRUE(jade.faults().empty());
    const auto* wallet = save_and_reopen();
    ASSERT_NE(wallet, nullptr);
    const auto* signer = std::get_if<wf::JadeValue>(&wallet->signer);
    ASSERT_NE(signer, nullptr);
    EXPECT_EQ(signer->device_id, "0011AABBCCDD");
    EXPECT_EQ(wallet->network, Network::Testnet);
    // Only the account kinds are compared; sets make the order irrelevant and also catch an
    // account nobody ticked.
    std::set<account::Account> liquid;
    for (const auto& [kind, data] : wallet->accounts) liquid.insert(kind);
    EXPECT_EQ(liquid, (std::set{account::Account::P2wpkh, account::Account::P2shWpkh}));
    std::set<account::BtcAccount> bitcoin;
    for (const auto& [kind, data] : wallet->btc_accounts) bitcoin.insert(kind);
    EXPECT_EQ(bitcoin, std::set{account::BtcAccount::P2wpkh});
}

// In a process of its own: the regtest service is read from the environment once per process,
// and the child ends without the destructors of statics while the fixture's threads run.
TEST_F(JadeEndToEnd, WithAmp0TheFileHoldsTheServicesDescriptorAndLogin) {
    // This style runs the test binary anew for the child, which goes through the test up to
    // EXPECT_EXIT, instead of continuing in a bare fork of a process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child only; the parent sees nothing but its exit status.
    const auto body = [&] {
        // Created before the model starts, and kept alive until the child ends.
        velmarin_desktop::model::testing::Amp0Service service;
        with_ws_manager();
        begin();
        to_accounts(Network::Regtest);
        tick("jade-amp0");
        click("jade-accounts-continue",
              [&](const ui::Pages&) { return in_save() || !m().errors.empty(); });
        ASSERT_TRUE(in_save()) << ::testing::PrintToString(m().errors);
        // Copied out as text before saving, to be compared with what the file gives back.
        const std::string descriptor = std::get<aw::state::Save>(m().add_wallet->state)
                                           .wallet.accounts.at(account::Account::Amp0)
                                           .to_string();
        const auto* wallet = save_and_reopen();
        ASSERT_NE(wallet, nullptr);
        EXPECT_TRUE(std::holds_alternative<wf::JadeValue>(wallet->signer));
        ASSERT_TRUE(wallet->amp0.has_value());
        ASSERT_TRUE(wallet->accounts.contains(account::Account::Amp0));
        EXPECT_EQ(wallet->accounts.at(account::Account::Amp0).descriptor.to_string(), descriptor);
        // _Exit does not flush stdio buffers, so without this the failure messages could be lost.
        std::fflush(nullptr);
        // Turns failed EXPECTs into exit code 1. A failed ASSERT returns from the lambda before
        // this line, and EXPECT_EXIT counts a statement that returns as a failure.
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    };
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmarin::pages
