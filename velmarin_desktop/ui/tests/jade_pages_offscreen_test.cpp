// The Jade pages drawn offscreen as the window shows them: the network radios and the account
// checkboxes clicked as a user does, and screenshots of the pages for review.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QRadioButton>
#include <filesystem>

#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/tests/screen.h"
#include "velmarin_desktop/ui/tests/shell_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace aw = velmarin_desktop::ui::add_wallet_msg;
using test_support::Screen;
using test_support::Sent;
using velmarin_wallet::network::Network;

// The page under test goes on top of the pages below it in the wizard's stack.
ui::Pages wizard(ui::UiPage p) {
    return {page::Main{}, page::AddWallet{}, std::move(p)};
}
const page::JadeDetails kLocked{"1.0.36", "0011AABBCCDD", true, true};
// Radio ids follow this order: jade-network-0 is Mainnet and jade-network-1 is Testnet. Regtest is
// in the list so that the test can show it gets no radio.
const std::vector<Network> kAll{Network::Mainnet, Network::Testnet, Network::Regtest};

// The pick lives in the page until the button is clicked, and the one message then sent carries
// the network. Mainnet is checked at first, so Testnet in the message proves that the click
// counted.
TEST(JadeOffscreen, PickingLiquidTestnetOnAnUnboundDeviceSendsItWithContinue) {
    Screen screen;
    screen.show(wizard(page::JadeDevice{"/dev/ttyACM0", kAll, kLocked, page::JadeBusy::None}));
    auto* testnet = screen.find_as<QRadioButton>("jade-network-1");
    ASSERT_NE(testnet, nullptr);
    EXPECT_EQ(testnet->text(), "Liquid Testnet");
    EXPECT_TRUE(screen.find_as<QRadioButton>("jade-network-0")->isChecked());
    EXPECT_EQ(screen.find_as<QRadioButton>("jade-network-2"), nullptr) << "never Regtest";
    testing_ui::click(testnet);
    screen.host.render_now();
    testing_ui::settle();
    Sent sent;
    screen.click_on(screen.find("jade-device-unlock"));
    EXPECT_EQ(sent.messages,
              std::vector<ui::UiMsg>{ui::msg::AddWallet{aw::JadeUnlock{Network::Testnet}}});
}

// Flags go by position. The page opens with the first two set; clicking jade-p2sh-wpkh clears the
// second and clicking jade-btc-p2tr sets the seventh, so {1,1,0,0,0,0,0} becomes {1,0,0,0,0,0,1}.
TEST(JadeOffscreen, TickedAccountsAreExportedAsTicked) {
    Screen screen;
    screen.show(wizard(page::JadeAccounts{
        {true, true, false, false, false, false, false}, Network::Testnet, false}));
    auto* nested = screen.find_as<QCheckBox>("jade-p2sh-wpkh");
    auto* taproot = screen.find_as<QCheckBox>("jade-btc-p2tr");
    ASSERT_TRUE(nested && taproot);
    testing_ui::click(nested);
    testing_ui::click(taproot);
    // Both clicks are rendered before Continue is used, so its message is built from the new
    // ticks.
    screen.host.render_now();
    testing_ui::settle();
    Sent sent;
    screen.click_on(screen.find("jade-accounts-continue"));
    const ui::AccountFlags ticked{true, false, false, false, false, false, true};
    EXPECT_EQ(sent.messages, std::vector<ui::UiMsg>{ui::msg::AddWallet{aw::JadeExport{ticked}}});
}

void save(Screen& screen, const std::string& name) {
    for (int scale : {1, 2}) {
        const std::string path = std::string(VELMARIN_TEST_OUTPUT_DIR) + "/page-" + name + "@" +
                                 std::to_string(scale) + "x.png";
        ASSERT_TRUE(testing_ui::save_screenshot(screen.window->widget(), path, scale)) << path;
        // A rough lower bound in bytes, to notice a picture with next to nothing drawn on it.
        EXPECT_GT(std::filesystem::file_size(path), 10000u) << path;
    }
}

TEST(JadeOffscreen, ScreenshotsOfThePages) {
    // These two stacks come from the preview; the ones below are built here to reach states such
    // as an empty device list, an unlock under way or an export under way.
    for (std::string_view name : {"jade-sign", "jade-verify"}) {
        Screen screen;
        screen.show(*preview::pages(name));
        save(screen, std::string(name));
    }
    const struct {
        const char* name;
        ui::Pages stack;
    } made[] = {
        {"connect-jade",
         wizard(page::ConnectJade{
             {"/dev/ttyACM0", "tcp:127.0.0.1:30121"}, "permission denied on /dev/ttyACM1", true})},
        {"connect-jade-empty", wizard(page::ConnectJade{})},
        {"jade-device-unbound",
         wizard(page::JadeDevice{"/dev/ttyACM0", kAll, kLocked, page::JadeBusy::None})},
        {"jade-device-bound",
         wizard(page::JadeDevice{"/dev/ttyACM0",
                                 {Network::Testnet, Network::Regtest},
                                 page::JadeDetails{"1.0.36", "unknown", true, false},
                                 page::JadeBusy::Unlocking})},
        {"jade-accounts",
         wizard(page::JadeAccounts{
             {true, true, true, true, false, false, false}, Network::Testnet, false})},
        {"jade-accounts-exporting",
         wizard(page::JadeAccounts{
             {false, false, false, false, false, false, false}, Network::Mainnet, true})},
    };
    for (const auto& m : made) {
        // A new screen for each entry, so no tick, pick or focus carries over from the page
        // before.
        Screen screen;
        screen.show(m.stack);
        save(screen, m.name);
    }
}

}  // namespace
}  // namespace velmarin::pages
