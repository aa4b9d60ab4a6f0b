// The peg form and order popups drawn offscreen as the window shows them, every key and click
// going to a recording back end: typing an amount while the model's views arrive, picks in the
// side selects, the address input hidden and shown again, the order page's buttons at each
// funding stage, its QR code and Copy, and screenshots.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/tests/screen.h"
#include "velmarin_desktop/ui/tests/shell_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace pm = velmarin_desktop::ui::peg_msg;
using test_support::choose;
using test_support::clicks;
using test_support::Screen;
using test_support::Sent;
using Msgs = std::vector<ui::UiMsg>;

// Lifts a peg message into the window's message type, the type that the recorder stores.
ui::UiMsg peg_msg(const ui::UiPeg& m) {
    return ui::msg::Peg{m};
}

// Copies the last page of the preview's stack, so a test can change it freely. If that page were
// of another kind, `std::get` would throw.
page::Peg form_page() {
    return std::get<page::Peg>(preview::pages("peg")->back());
}

// Builds the model's answer to the form. Under an unchanged revision the input last typed in is
// left alone; a new one lets the model overwrite both. The preview page must have its amounts,
// since they are dereferenced without a check.
page::Peg with_amounts(std::string send, std::string recv, std::uint32_t rev) {
    page::Peg p = form_page();
    p.amounts->send_amount = std::move(send);
    p.amounts->recv_amount = std::move(recv);
    p.amounts->amount_rev = rev;
    return p;
}

// Starts from one of two preview orders, because an order paid from outside differs in more than
// its stage. The stage is then set to the one wanted.
ui::PegOrder order_at(ui::TxStage stage, bool external_order = false) {
    ui::PegOrder order =
        std::get<ui::PegOrder>(preview::pages(external_order ? "peg-order" : "peg-send")->back());
    order.tx_stage = stage;
    return order;
}

// Gives null when the page has no such input. Tests look the input up again after a new view and
// do not rely on an old pointer.
QLineEdit* line(const Screen& screen, const char* name) {
    return screen.find_as<QLineEdit>(name);
}

TEST(PegOffscreen, EveryKeystrokeIsSentAndTheModelsViewsLeaveTheTypedInputAlone) {
    Screen screen;
    // Revision 3 becomes the synced one; the answers below repeat it and so count as old news for
    // the typed input.
    screen.show({preview::wallet(), with_amounts("", "", 3)});
    QLineEdit* send = line(screen, "peg-send-amount");
    QLineEdit* recv = line(screen, "peg-recv-amount");
    ASSERT_NE(send, nullptr);
    ASSERT_NE(recv, nullptr);
    EXPECT_EQ(send->placeholderText(), "0.00");
    EXPECT_EQ(recv->placeholderText(), "0.00");
    Sent sent;
    send->setFocus();
    testing_ui::type(send, "0.5");
    testing_ui::settle();
    // Three keys give three messages, each with the whole text so far and not just the new
    // character.
    EXPECT_EQ(sent.messages,
              (Msgs{peg_msg(pm::SetSendAmount{"0"}), peg_msg(pm::SetSendAmount{"0."}),
                    peg_msg(pm::SetSendAmount{"0.5"})}));
    // The answers come one by one, the first ones late: only the receive input follows them.
    screen.show({preview::wallet(), with_amounts("0", "", 3)});
    screen.show({preview::wallet(), with_amounts("0.", "", 3)});
    EXPECT_EQ(line(screen, "peg-send-amount")->text(), "0.5");
    screen.show({preview::wallet(), with_amounts("0.5", "0.49846", 3)});
    EXPECT_EQ(line(screen, "peg-send-amount")->text(), "0.5");
    EXPECT_EQ(line(screen, "peg-send-amount")->cursorPosition(), 3);
    EXPECT_TRUE(line(screen, "peg-send-amount")->hasFocus());
    // The receive input takes the model's value although the revision is still 3, because the user
    // was typing on the send side.
    EXPECT_EQ(line(screen, "peg-recv-amount")->text(), "0.49846");
    EXPECT_EQ(sent.messages.size(), 3u) << "what the page writes is not sent back";

    // Typing on the receive side, then Max: a new revision overwrites both inputs.
    recv = line(screen, "peg-recv-amount");
    recv->setFocus();
    testing_ui::type(recv, "1");
    testing_ui::settle();
    // The key is added to the "0.49846" already there, which gives "0.498461".
    EXPECT_EQ(sent.messages.back(), peg_msg(pm::SetRecvAmount{"0.498461"}));
    // The roles are now swapped: the receive side was typed in last and keeps its text, while the
    // send side follows the model.
    screen.show({preview::wallet(), with_amounts("0.50001", "0.49846", 3)});
    EXPECT_EQ(line(screen, "peg-recv-amount")->text(), "0.498461");
    EXPECT_EQ(line(screen, "peg-send-amount")->text(), "0.50001");
    clicks(screen, {"peg-max"});
    EXPECT_EQ(sent.messages.back(), peg_msg(pm::Max{}));
    // Revision 4 is new, so both inputs are written, including the one that was typed in last.
    screen.show({preview::wallet(), with_amounts("0.49807168", "0.49757361", 4)});
    EXPECT_EQ(line(screen, "peg-send-amount")->text(), "0.49807168");
    EXPECT_EQ(line(screen, "peg-recv-amount")->text(), "0.49757361");
}

TEST(PegOffscreen, APickInASideSelectIsSentOnceAndALabelChangeKeepsTheWidget) {
    Screen screen;
    screen.show({preview::wallet(), form_page()});
    auto* from = screen.find_as<QComboBox>("peg-from");
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(from->currentIndex(), 0);
    EXPECT_EQ(from->count(), 2);
    Sent sent;
    choose(from, 0);
    EXPECT_TRUE(sent.messages.empty()) << "the side already chosen";
    choose(from, 1);
    EXPECT_EQ(sent.messages, Msgs{peg_msg(pm::SetFrom{ui::peg_choice::External{}})});

    // The model refuses nothing here but answers with new balances: same widget, new text, and
    // the view's choice shown again.
    page::Peg p = form_page();
    // Only the label changes. The page still names the first side as chosen, although the user has
    // just picked the second.
    p.from_choices[0].label = "wallet · LBTC (0.5 LBTC)";
    screen.show({preview::wallet(), p});
    auto* again = screen.find_as<QComboBox>("peg-from");
    EXPECT_EQ(again, from);
    EXPECT_EQ(again->itemText(0), "wallet · LBTC (0.5 LBTC)");
    // The select returns to the model's choice, index 0. The message count below stays at 1, so
    // this correction is not reported as another pick.
    EXPECT_EQ(again->currentIndex(), 0);
    EXPECT_EQ(sent.messages.size(), 1u);

    choose(screen.find_as<QComboBox>("peg-fee-rate"), 1);
    // The message carries the index of the rate, so the order of the entries has to match the
    // model's list.
    EXPECT_EQ(sent.messages.back(), peg_msg(pm::SelectFeeRate{1}));
}

TEST(PegOffscreen, TheAddressTypedStaysWhileAnotherReceivingSideIsChosen) {
    Screen screen;
    page::Peg p = form_page();
    // The address input belongs to this choice of receiving side; with a wallet chosen the page
    // has none.
    p.to = ui::peg_choice::Address{};
    screen.show({preview::wallet(), p});
    QLineEdit* address = line(screen, "peg-address");
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->placeholderText(), "Receiving address");
    Sent sent;
    address->setFocus();
    testing_ui::type(address, "bc1q");
    testing_ui::settle();
    EXPECT_EQ(sent.messages.back(), peg_msg(pm::SetAddress{"bc1q"}));
    EXPECT_FALSE(screen.find("peg-continue")->isEnabled()) << "the view's address is still empty";

    page::Peg wallet_side = form_page();
    screen.show({preview::wallet(), wallet_side});
    EXPECT_EQ(line(screen, "peg-address"), nullptr);
    screen.show({preview::wallet(), p});
    ASSERT_NE(line(screen, "peg-address"), nullptr);
    // The view's address is still empty, so the text can only come from what the page kept while
    // the input was away.
    EXPECT_EQ(line(screen, "peg-address")->text(), "bc1q");
    // One message for each letter of "bc1q"; hiding the input and filling it again adds none.
    EXPECT_EQ(sent.messages.size(), 4u);
}

TEST(PegOffscreen, TheOrderButtonsAtEachStageAndADisabledSendTakesNoClick) {
    Screen screen;
    Sent sent;
    // Both stages have to look the same: Send is locked with its waiting text, and Cancel still
    // closes the page.
    for (ui::TxStage stage : {ui::TxStage::Signing, ui::TxStage::Sending}) {
        screen.show({preview::wallet(), order_at(stage)});
        clicks(screen, {"peg-send"});
        EXPECT_TRUE(sent.messages.empty());
        EXPECT_EQ(screen.find_as<QPushButton>("peg-send")->text(), "Sending\u2026");
        clicks(screen, {"peg-cancel"});
        EXPECT_EQ(sent.messages, Msgs{peg_msg(ui::page_msg::Close{})});
        // The recorder is shared by all the stages, so it is emptied before the next turn checks
        // that nothing was sent.
        sent.messages.clear();
    }
    screen.show({preview::wallet(), order_at(ui::TxStage::Ready)});
    EXPECT_EQ(screen.find("peg-address-box"), nullptr);
    EXPECT_EQ(screen.find("peg-done"), nullptr);
    // No new view arrives between the two clicks, and both are sent. The button is locked by the
    // stage in the model's view, not by the click itself.
    clicks(screen, {"peg-send", "peg-send"});
    EXPECT_EQ(sent.messages, (Msgs{peg_msg(ui::page_msg::Send{}), peg_msg(ui::page_msg::Send{})}));
    sent.messages.clear();
    // An order paid from outside has nothing to send or cancel here, so a single button remains
    // and closes the page.
    screen.show({preview::wallet(), order_at(ui::TxStage::External, true)});
    EXPECT_EQ(screen.find("peg-send"), nullptr);
    EXPECT_EQ(screen.find("peg-cancel"), nullptr);
    clicks(screen, {"peg-done"});
    EXPECT_EQ(sent.messages, Msgs{peg_msg(ui::page_msg::Close{})});
}

TEST(PegOffscreen, CopyPutsExactlyThePegAddressOnTheClipboardAndTellsOnlyTheWindow) {
    testing_ui::RecordingDesktop desktop;
    Screen screen;
    const ui::PegOrder order = order_at(ui::TxStage::External, true);
    screen.show({preview::wallet(), order});
    QWidget* code = screen.find("peg-address-qr");
    ASSERT_NE(code, nullptr);
    EXPECT_GE(code->width(), 180);
    Sent sent;
    clicks(screen, {"peg-address-copy"});
    EXPECT_EQ(desktop.copied, std::vector<std::string>{order.peg_address});
    // Has to stop the test when there is no notice, because the next lines read the first element.
    ASSERT_EQ(screen.notices.size(), 1u);
    EXPECT_EQ(screen.notices[0].first, ui_kit::NoticeKind::Success);
    EXPECT_EQ(screen.notices[0].second, "Address copied to clipboard");
    EXPECT_NE(screen.find("notice"), nullptr);
    // The copy and its notice are handled in the window, so the core hears nothing of them.
    EXPECT_TRUE(sent.messages.empty());
}

TEST(PegOffscreen, AnAddressTooLongForACodeStillShowsWithItsCopyButton) {
    testing_ui::RecordingDesktop desktop;
    Screen screen;
    ui::PegOrder order = order_at(ui::TxStage::External, true);
    // Past the 2331 bytes that the largest code holds.
    order.peg_address = std::string(2400, 'q');
    screen.show({preview::wallet(), order});
    // A code that cannot be made is left out by itself; the address and its copy button do not
    // depend on it.
    EXPECT_EQ(screen.find("peg-address-qr"), nullptr);
    EXPECT_NE(screen.find("peg-address-text"), nullptr);
    // The long text pushes the button below the window's edge: it is clicked where it is.
    QWidget* copy = screen.find("peg-address-copy");
    ASSERT_NE(copy, nullptr);
    testing_ui::click(copy);
    testing_ui::settle();
    EXPECT_EQ(desktop.copied, std::vector<std::string>{order.peg_address});
}

TEST(PegOffscreen, ScreenshotsOfThePegPages) {
    Screen screen;
    // Gathers the rarely seen parts in one picture: a rejected address, a custom fee rate and an
    // amount error. These fields are set by hand, so they have to agree with each other, as
    // `ready` being off does with the error.
    page::Peg custom = form_page();
    custom.to = ui::peg_choice::Address{};
    custom.address = "bc1qnot";
    custom.address_error = "Not a Bitcoin address for this network";
    custom.amounts->fee_rate_index = 2;
    custom.amounts->custom_fee = true;
    custom.amounts->ready = false;
    custom.amounts->error = "The amount is below the minimum of 0.001 LBTC";
    screen.show({preview::wallet(), custom});
    test_support::save_shots(screen, "peg-form-custom-rate");
    // The same screen is used again, so the order takes the form's place before the second picture
    // is saved.
    screen.show({preview::wallet(), order_at(ui::TxStage::Signing)});
    test_support::save_shots(screen, "peg-order-signing");
}

}  // namespace
}  // namespace velmarin::pages
