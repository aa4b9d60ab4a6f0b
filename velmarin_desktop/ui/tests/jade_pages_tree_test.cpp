// The Jade pages of the add-wallet wizard and the Jade signing popup as element trees: the device
// rows, the network choice and how long it lasts, the status and the unlock button, the account
// ticks and what Export keys sends, and the signing popup's titles and step texts.
#include <gtest/gtest.h>

#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/pages/jade_sign.h"
#include "velmarin_desktop/ui/tests/page_tree_fixture.h"
#include "velmarin_desktop/ui/tests/shell_support.h"
#include "velmarin_desktop/ui/tests/tree_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace aw = velmarin_desktop::ui::add_wallet_msg;
using test_support::get;
using test_support::ids;
using test_support::Sent;
using test_support::texts;
using ui_kit::Element;
using velmarin_wallet::network::Network;

// Puts a page on top of the view's stack, reads the rendered elements by id, calls their handlers
// directly and compares the collected messages with the expected ones. The tests on JadePages that
// use show() share one view within a test, so the forms it keeps (jade_device_form,
// jade_accounts_form) last from one show() to the next and hold what the user picked or ticked. A
// rendered tree is a snapshot: a test calls show() again to see what a handler changed. The
// signing popup is rendered on its own, without the view, and one test checks that a form made
// from the wrong page aborts.
ui::UiMsg wizard(ui::UiAddWallet m) {
    return ui::msg::AddWallet{std::move(m)};
}

// The third field says whether the device is initialised and the fourth whether it is locked, as
// the status cases further down show: true, true is locked, true, false is unlocked and false,
// false is not initialised.
const page::JadeDetails kLocked{"1.0.36", "0011AABBCCDD", true, true};

// gtest builds a new fixture for each TEST_F, so the view's forms and the collected messages never
// pass from one test to another, only between the steps of one test.
struct JadePages : test_support::PageTree {
    // The top layer of the wizard's stack with `p` above the choice page.
    Element show(ui::UiPage p) {
        // The effect carries the whole stack, not an addition to it. The page under test has index
        // 2, after Main and AddWallet, and this index gives the layer id looked up below.
        view.handle_effect(ui::effect::Pages{{page::Main{}, page::AddWallet{}, std::move(p)}});
        // The element is returned by value because render() gives a temporary tree: a reference
        // into it would dangle once this statement ends.
        return get(view.render(), "layer-2");
    }
    // Runs the handler without looking at enabled, so tests check that flag separately. A failed
    // ASSERT leaves only this helper, not the calling test, which goes on with its next line.
    void click(const Element& root, std::string_view id) {
        const Element& e = get(root, id);
        ASSERT_TRUE(e.on_click) << id;
        e.on_click();
    }
    // Hands over the messages and leaves an empty list, so an expectation covers just what was
    // sent since the last take(). Without the emptying, the second row's check would still see the
    // first row's message.
    std::vector<ui::UiMsg> take() { return std::exchange(sent.messages, {}); }
};

TEST_F(JadePages, TheDeviceListShowsTheSearchingRowWhileEmptyAndEachRowSendsItsName) {
    struct Case {
        const char* name;
        page::ConnectJade page;
        bool searching;
        bool error;
    };
    // The searching row depends on the device list being empty, not on the page's last flag: it
    // shows with false and with true, and is absent with two devices although the flag is true. An
    // error does not replace it; the second case expects both.
    const std::vector<Case> cases = {
        {"empty", {{}, std::nullopt, false}, true, false},
        {"empty with an error", {{}, "no ports", true}, true, true},
        {"two devices",
         {{"/dev/ttyACM0", "tcp:127.0.0.1:30121"}, std::nullopt, true},
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Element shown = show(c.page);
        EXPECT_EQ(ui_kit::find(shown, "connect-jade-searching") != nullptr, c.searching);
        const Element* error = ui_kit::find(shown, "connect-jade-error");
        EXPECT_EQ(error != nullptr, c.error);
        if (error) {
            EXPECT_NE(texts(*error).find("Can't look for devices: no ports"), std::string::npos);
        }
        // The expected ids are built from the page's own list and compared as a whole, so a
        // missing, extra or reordered row fails. Without devices both lists are empty.
        std::vector<std::string> want;
        for (std::size_t i = 0; i < c.page.devices.size(); ++i) {
            want.push_back(ui_kit::element_id("jade-device", i));
        }
        EXPECT_EQ(ids(shown, "jade-device-"), want);
        for (std::size_t i = 0; i < c.page.devices.size(); ++i) {
            const Element& row = get(shown, want[i]);
            // The line break in the expected text ties the port to the title: it must be the text
            // directly after it in the same row.
            EXPECT_NE(texts(row).find("Blockstream Jade\n" + c.page.devices[i]), std::string::npos);
            click(shown, want[i]);
            // The message carries the port string itself, not the row's index, so a row wired to
            // its neighbour's port would fail here.
            EXPECT_EQ(take(), std::vector<ui::UiMsg>{wizard(aw::SelectJade{c.page.devices[i]})});
        }
        click(shown, "connect-jade-back");
        EXPECT_EQ(take(), std::vector<ui::UiMsg>{wizard(aw::Cancel{})});
    }
}

TEST_F(JadePages, TheDevicePageOffersTheBoundNetworksButNeverRegtest) {
    struct Case {
        const char* name;
        std::vector<Network> networks;
        std::vector<std::string> radios;  // empty: the one network as text
        std::string shown;                // the bound network's name
        Network sent;
    };
    // Regtest is dropped before the choices are counted. All three networks leave two radios,
    // while Testnet with Regtest leaves one network, which is shown as plain text and sent by the
    // button without any pick.
    const std::vector<Case> cases = {
        {"all",
         {Network::Mainnet, Network::Testnet, Network::Regtest},
         {"jade-network-0", "jade-network-1"},
         "",
         Network::Mainnet},
        {"main", {Network::Mainnet}, {}, "Liquid", Network::Mainnet},
        {"test", {Network::Testnet, Network::Regtest}, {}, "Liquid Testnet", Network::Testnet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the same port, and the view keeps its form while the port stays.
        // Dropping it by hand makes each case start from its own default instead of the previous
        // case's choice.
        view.jade_device_form.reset();
        const Element shown =
            show(page::JadeDevice{"/dev/ttyACM0", c.networks, kLocked, page::JadeBusy::None});
        if (c.radios.empty()) {
            EXPECT_EQ(ui_kit::find(shown, "jade-network"), nullptr);
            EXPECT_EQ(get(shown, "jade-network-name").text, c.shown);
            EXPECT_NE(texts(shown).find("The device is bound to this network type"),
                      std::string::npos);
        } else {
            const Element& group = get(shown, "jade-network");
            EXPECT_EQ(group.options, (std::vector<std::string>{"Liquid", "Liquid Testnet"}));
            // The first radio is selected without a click, which is why the button below sends
            // Mainnet in this case.
            EXPECT_EQ(group.selected, std::optional<std::size_t>(0));
            EXPECT_NE(texts(shown).find("The device is not bound to a network type yet"),
                      std::string::npos);
        }
        click(shown, "jade-device-unlock");
        EXPECT_EQ(take(), std::vector<ui::UiMsg>{wizard(aw::JadeUnlock{c.sent})});
    }
}

TEST_F(JadePages, TheNetworkChoiceSurvivesNewInfoAndBusyAndIsResetByAnotherDevice) {
    const std::vector<Network> all{Network::Mainnet, Network::Testnet, Network::Regtest};
    Element shown = show(page::JadeDevice{"/dev/ttyACM0", all, kLocked, page::JadeBusy::None});
    const int before = redraws;
    get(shown, "jade-network").on_select(1);
    // The pick is kept in the view and no message goes to the model, so the handler has to ask for
    // the redraw itself.
    EXPECT_EQ(redraws, before + 1);
    EXPECT_TRUE(take().empty()) << "picking a radio sends nothing";
    get(shown, "jade-network").on_select(2);  // outside the choices
    // Index 2 is past the two radios, though the page's network list does have a third entry,
    // Regtest. The pick is ignored and Testnet, chosen just before, stays.
    EXPECT_EQ(view.jade_device_form->selected, Network::Testnet);

    // Version, id and lock state all differ from kLocked while the port is the same: the choice is
    // tied to the port, so new details must not reset it.
    const page::JadeDetails ready{"1.0.37", "unknown", true, false};
    shown = show(page::JadeDevice{"/dev/ttyACM0", all, ready, page::JadeBusy::None});
    EXPECT_EQ(get(shown, "jade-network").selected, std::optional<std::size_t>(1));
    click(shown, "jade-device-unlock");
    EXPECT_EQ(take(), std::vector<ui::UiMsg>{wizard(aw::JadeUnlock{Network::Testnet})});

    // While unlocking, the radios and the button are disabled but keep showing the choice, and
    // Back stays enabled so that the user can still leave.
    shown = show(page::JadeDevice{"/dev/ttyACM0", all, ready, page::JadeBusy::Unlocking});
    EXPECT_EQ(get(shown, "jade-network").selected, std::optional<std::size_t>(1));
    EXPECT_FALSE(get(shown, "jade-network").enabled);
    EXPECT_FALSE(get(shown, "jade-device-unlock").enabled);
    EXPECT_TRUE(get(shown, "jade-device-back").enabled);
    EXPECT_NE(texts(shown).find("Unlocking: follow the instructions on your Jade…"),
              std::string::npos);

    // Only the port differs from the page before the unlocking one. The form is built anew and the
    // selection falls back from index 1 to 0.
    shown = show(page::JadeDevice{"/dev/ttyACM1", all, ready, page::JadeBusy::None});
    EXPECT_EQ(get(shown, "jade-network").selected, std::optional<std::size_t>(0));

    // Leaving the page drops the choice.
    show(page::ConnectJade{});
    // With the form gone, coming back to the device page starts from the default, even for the
    // same port.
    EXPECT_FALSE(view.jade_device_form.has_value());
}

TEST_F(JadePages, TheStatusAndTheButtonFollowTheDevicesState) {
    struct Case {
        const char* name;
        std::optional<page::JadeDetails> details;
        page::JadeBusy busy;
        const char* status;  // nullptr: no status row
        const char* button;
        const char* icon;
        bool enabled;
    };
    // One button id serves all states. It reads Unlock only for the locked device, and it is
    // disabled only while connecting, when there are no details yet. A device that is not
    // initialised still gets an enabled Continue.
    const std::vector<Case> cases = {
        {"connecting", std::nullopt, page::JadeBusy::Connecting, nullptr, "Continue", "arrow-right",
         false},
        {"not initialised", page::JadeDetails{"1.0.36", "x", false, false}, page::JadeBusy::None,
         "Not initialized: set up a wallet on the device first", "Continue", "arrow-right", true},
        {"locked", kLocked, page::JadeBusy::None, "Locked, the PIN is entered on the device",
         "Unlock", "lock-open", true},
        {"unlocked", page::JadeDetails{"1.0.36", "x", true, false}, page::JadeBusy::None,
         "Unlocked", "Continue", "arrow-right", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Element shown =
            show(page::JadeDevice{"/dev/ttyACM0", {Network::Testnet}, c.details, c.busy});
        const Element* status = ui_kit::find(shown, "jade-device-status");
        // This must be an ASSERT: if a row appeared where none is expected, c.status would be null
        // and the find() below would read through a null pointer.
        ASSERT_EQ(status != nullptr, c.status != nullptr);
        if (status) {
            EXPECT_NE(texts(*status).find(c.status), std::string::npos);
        }
        const Element& button = get(shown, "jade-device-unlock");
        EXPECT_EQ(button.text, c.button);
        EXPECT_EQ(button.icon, c.icon);
        EXPECT_EQ(button.enabled, c.enabled);
        EXPECT_NE(texts(shown).find("Port\n/dev/ttyACM0"), std::string::npos);
    }
}

TEST_F(JadePages, TheAccountTicksLastWhileThePageStaysAndExportSendsThemInOrder) {
    // The flags stand in the same order as the box ids below, so the two leading trues tick
    // jade-p2wpkh and jade-p2sh-wpkh.
    const ui::AccountFlags defaults{true, true, false, false, false, false, false};
    Element shown = show(page::JadeAccounts{defaults, Network::Mainnet, false});
    const std::vector<std::string> boxes{"jade-p2wpkh",  "jade-p2sh-wpkh",  "jade-amp0",
                                         "jade-amp2",    "jade-btc-p2wpkh", "jade-btc-p2sh-wpkh",
                                         "jade-btc-p2tr"};
    for (const auto& id : boxes) {
        EXPECT_EQ(get(shown, id).checked, id == "jade-p2wpkh" || id == "jade-p2sh-wpkh") << id;
        EXPECT_EQ(get(shown, id).enabled, id != "jade-amp2")
            << id << ": AMP2 only on Liquid Testnet";
    }
    EXPECT_TRUE(get(shown, "jade-accounts-continue").enabled);
    EXPECT_EQ(ui_kit::find(shown, "jade-no-account"), nullptr);
    EXPECT_NE(texts(shown).find("The Jade is unlocked for Liquid."), std::string::npos);

    // Both unticked: the line shows and Export keys is disabled; a Bitcoin account alone clears it.
    get(shown, "jade-p2wpkh").on_toggle(false);
    get(shown, "jade-p2sh-wpkh").on_toggle(false);
    // The same page is shown again, still with the default flags. The boxes stay unticked because
    // the ticks come from the view's form; reading the page's flags again would tick both.
    shown = show(page::JadeAccounts{defaults, Network::Mainnet, false});
    EXPECT_NE(ui_kit::find(shown, "jade-no-account"), nullptr);
    EXPECT_FALSE(get(shown, "jade-accounts-continue").enabled);
    get(shown, "jade-btc-p2tr").on_toggle(true);
    get(shown, "jade-amp0").on_toggle(true);
    shown = show(page::JadeAccounts{defaults, Network::Mainnet, false});
    EXPECT_EQ(ui_kit::find(shown, "jade-no-account"), nullptr);
    // A hint belongs to its tick: AMP0 was just ticked and has one, AMP2 was not.
    EXPECT_NE(ui_kit::find(shown, "jade-amp0-hint"), nullptr);
    EXPECT_EQ(ui_kit::find(shown, "jade-amp2-hint"), nullptr);
    EXPECT_TRUE(take().empty()) << "ticking sends nothing";
    click(shown, "jade-accounts-continue");
    // The third flag is jade-amp0 and the seventh jade-btc-p2tr. The Bitcoin box was ticked first,
    // but the flags have fixed places, so the order of ticking does not show.
    const ui::AccountFlags ticked{false, false, true, false, false, false, true};
    EXPECT_EQ(take(), std::vector<ui::UiMsg>{wizard(aw::JadeExport{ticked})});

    // A new page from the model replaces the ticks; AMP2 on Liquid Testnet.
    shown = show(page::JadeAccounts{defaults, Network::Testnet, false});
    // The flags are the same defaults as before and only the network differs, yet the form is
    // rebuilt: jade-p2wpkh is ticked again and the AMP0 tick is lost.
    EXPECT_TRUE(get(shown, "jade-p2wpkh").checked);
    EXPECT_FALSE(get(shown, "jade-amp0").checked);
    EXPECT_TRUE(get(shown, "jade-amp2").enabled);
    get(shown, "jade-amp2").on_toggle(true);
    shown = show(page::JadeAccounts{defaults, Network::Testnet, false});
    EXPECT_NE(ui_kit::find(shown, "jade-amp2-hint"), nullptr);

    // While exporting everything but Back is disabled.
    shown = show(page::JadeAccounts{defaults, Network::Testnet, true});
    // The list includes jade-amp2, which was enabled on this network a moment ago, so here the
    // export is what disables it.
    for (const auto& id : boxes) EXPECT_FALSE(get(shown, id).enabled) << id;
    EXPECT_FALSE(get(shown, "jade-accounts-continue").enabled);
    EXPECT_TRUE(get(shown, "jade-accounts-back").enabled);
    EXPECT_NE(texts(shown).find("Exporting the keys, confirm on your Jade when it asks…"),
              std::string::npos);
    click(shown, "jade-accounts-back");
    // Back sends the same Cancel during an export as it does from the device list.
    EXPECT_EQ(take(), std::vector<ui::UiMsg>{wizard(aw::Cancel{})});

    show(page::ConnectJade{});
    EXPECT_FALSE(view.jade_accounts_form.has_value());
}

TEST(JadeAccountsForm, IsBuiltFromTheAccountsPageOnly) {
    // EXPECT_DEATH runs the call in a child process and matches its error output against the text,
    // so the abort does not end the test run. The cast to void discards the result that is never
    // produced.
    EXPECT_DEATH((void)jade_accounts::JadeAccountsForm::from(page::ConnectJade{}),
                 "internal error: entered unreachable code: the form is built from the accounts "
                 "page only");
}

TEST_F(JadePages, TheSigningPopupShowsEachStepAndTheAddressToCompare) {
    using Step = page::JadeSignStep;
    // The table includes Compare, which the loop renders without an address. The account name in
    // the Connect text comes from the page's first field.
    const std::vector<std::pair<Step, std::string>> steps = {
        {Step::Connect, "Connect the Jade of Savings over USB and switch it on…"},
        {Step::Connecting, "Connecting to the device…"},
        {Step::Unlock, "Unlock your Jade: enter the PIN on the device…"},
        {Step::Prepare, "Preparing the transaction…"},
        {Step::Register,
         "Confirm the keys of the AMP2 account on your Jade: it is asked once, the device then "
         "knows the change of the account…"},
        {Step::Confirm, "Review the transaction and the fee on your Jade and confirm them there…"},
        {Step::Compare, "Check that your Jade shows this address, then confirm it there…"},
    };
    for (const auto& [step, text] : steps) {
        SCOPED_TRACE(text);
        // Neither a note nor an address is given, so both rows must be absent at every step,
        // Compare included.
        const Element shown =
            jade_sign::render(page::JadeSign{"Savings", std::nullopt, std::nullopt, step});
        EXPECT_NE(texts(get(shown, "jade-sign-step")).find(text), std::string::npos);
        EXPECT_NE(texts(shown).find("Sign with Jade"), std::string::npos);
        EXPECT_EQ(ui_kit::find(shown, "jade-sign-address"), nullptr);
        EXPECT_EQ(ui_kit::find(shown, "jade-sign-note"), nullptr);
    }
    const std::string address = "tlq1qqf4p2l5e6mq8ylg4h8ec0n7rhs6u3yd2kpf9zq8v5t4xk0g5d7f5c9s2v7tw";
    // Hides the fixture's member of the same name, so the checks below read this recorder. It has
    // to exist before the click.
    Sent sent;
    // The step alone does not choose the title: the loop above had Compare under "Sign with Jade",
    // while this page, which has an address, reads "Verify on Jade".
    const Element verify = jade_sign::render(
        page::JadeSign{"", "can't open the device: gone", address, Step::Compare});
    EXPECT_NE(texts(verify).find("Verify on Jade"), std::string::npos);
    // An exact comparison: the element holds the address as one unbroken text and nothing else,
    // and the line break is added by texts().
    EXPECT_EQ(texts(get(verify, "jade-sign-address")), address + "\n");
    EXPECT_NE(texts(get(verify, "jade-sign-note")).find("can't open the device: gone"),
              std::string::npos);
    ASSERT_TRUE(get(verify, "jade-sign-cancel").enabled);
    get(verify, "jade-sign-cancel").on_click();
    EXPECT_EQ(sent.messages, std::vector<ui::UiMsg>{ui::msg::JadeSign{ui::UiJadeSign::Cancel}});
    // An empty name is inserted as it is, which leaves two spaces in a row; no other word takes
    // its place.
    EXPECT_NE(
        texts(jade_sign::render(page::JadeSign{"", std::nullopt, std::nullopt, Step::Connect}))
            .find("Connect the Jade of  over USB"),
        std::string::npos);
}

}  // namespace
}  // namespace velmarin::pages
