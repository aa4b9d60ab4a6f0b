// The peg status popup drawn offscreen as the window shows it, every key and click going to a
// recording back end: the custom rate and the return address typed key by key, picks in the fee
// select while the model's views arrive, the controls a busy view disables, the copy buttons and
// the clipboard, and screenshots.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/tests/peg_status_pages.h"
#include "velmarin_desktop/ui/tests/screen.h"
#include "velmarin_desktop/ui/tests/shell_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace pm = velmarin_desktop::ui::peg_msg;
namespace sm = velmarin_desktop::ui::peg_status_msg;
using test_support::choose;
using test_support::clicks;
using test_support::Screen;
using test_support::Sent;
using test_support::status_msg;
using test_support::status_page;
using Msgs = std::vector<ui::UiMsg>;

// Shows the peg status popup over the wallet page in an offscreen window and works its real Qt
// widgets, found by name. Keys, picks and clicks pass through the widgets to the view and come out
// as messages in a Sent recorder, while notices and clipboard copies are recorded apart from them.
// A test plays the model's part by changing a page value and showing it again, then checks what
// the widgets kept, what they took over and that the update itself sent nothing.
QLineEdit* line(const Screen& screen, const char* name) {
    return screen.find_as<QLineEdit>(name);
}

// The inputs belong to the user: a new view may change the lines around them but not the text in
// them.
TEST(PegStatusOffscreen, EveryKeystrokeOfTheInputsIsSentWholeAndNewViewsLeaveTheTyping) {
    Screen screen;
    screen.show({preview::wallet(), status_page()});
    QLineEdit* rate = line(screen, "peg-status-custom-fee");
    QLineEdit* address = line(screen, "peg-status-return-input");
    ASSERT_NE(rate, nullptr);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(rate->placeholderText(), "0");
    EXPECT_EQ(address->placeholderText(), "Return address");
    EXPECT_LE(rate->width(), 130);

    // Recording starts once the popup is up, so the list begins with the first key typed.
    Sent sent;
    rate->setFocus();
    testing_ui::type(rate, "12.5");
    // Lets the pending window events run, so the messages are in before they are compared.
    testing_ui::settle();
    EXPECT_EQ(
        sent.messages,
        (Msgs{status_msg(pm::SetCustomFeeRate{"1"}), status_msg(pm::SetCustomFeeRate{"12"}),
              status_msg(pm::SetCustomFeeRate{"12."}), status_msg(pm::SetCustomFeeRate{"12.5"})}));
    rate->selectAll();
    testing_ui::press(rate, Qt::Key_Backspace);
    testing_ui::settle();
    // Clearing the input is an edit like any other and sends the empty text, so the model does not
    // go on with 12.5.
    EXPECT_EQ(sent.messages.back(), status_msg(pm::SetCustomFeeRate{""}));

    sent.messages.clear();
    address->setFocus();
    testing_ui::type(address, " lq1");
    testing_ui::settle();
    EXPECT_EQ(sent.messages.back(), status_msg(sm::SetReturnAddress{" lq1"})) << "untrimmed";
    // One message for each of the four keys, the leading blank included.
    EXPECT_EQ(sent.messages.size(), 4u);

    // The server's answer shows in the value line; the input keeps what the user typed.
    page::PegStatus next = status_page();
    next.return_address = "lq1qqserver";
    screen.show({preview::wallet(), next});
    // The widgets are looked up again after the new view instead of trusting the earlier pointers.
    EXPECT_EQ(line(screen, "peg-status-return-input")->text(), " lq1");
    // The rate was cleared above, and the new view must not fill it in again.
    EXPECT_EQ(line(screen, "peg-status-custom-fee")->text(), "");
    EXPECT_EQ(sent.messages.size(), 4u) << "nothing written is sent back";
}

// A pick is compared with the row the view has at that moment, and the select is replaced only
// when the number of rates changes.
TEST(PegStatusOffscreen, APickOfAnotherRateIsSentOnceAndNewLabelsKeepTheSelect) {
    Screen screen;
    screen.show({preview::wallet(), status_page()});
    auto* combo = screen.find_as<QComboBox>("peg-status-fee-rate");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentIndex(), 2);
    // The shared pointer keeps the first select alive, so the later comparison of entities cannot
    // be misled by a reused address.
    const std::shared_ptr<peg::Select> entity = screen.view.peg_status_form->fee_select;
    Sent sent;
    choose(combo, 2);
    EXPECT_TRUE(sent.messages.empty()) << "the row the view has chosen";
    choose(combo, 1);
    // The rates have three rows with row 2 chosen, so row 1 is a change and sends its row number.
    EXPECT_EQ(sent.messages, Msgs{status_msg(pm::SelectFeeRate{1})});

    // The model's next view moves the choice and renames the rates: same entity, new texts.
    page::PegStatus p = status_page();
    p.fee_rates = {"Next block (14 sat/vB)", "3 blocks (9 sat/vB)", "Custom"};
    p.fee_rate_index = 1;
    // Row 1 is a fixed rate, so the custom input goes away with this view.
    p.custom_fee = false;
    screen.show({preview::wallet(), p});
    combo = screen.find_as<QComboBox>("peg-status-fee-rate");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(screen.view.peg_status_form->fee_select, entity);
    EXPECT_EQ(combo->itemText(0), "Next block (14 sat/vB)");
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(screen.find("peg-status-custom-fee"), nullptr);
    // Row 1 was a change before this view and is the current row now, so the same pick sends
    // nothing.
    choose(combo, 1);
    EXPECT_EQ(sent.messages.size(), 1u);

    // Another number of rates: a new select, already on the view's row.
    p.fee_rates.pop_back();
    p.fee_rate_index = 0;
    screen.show({preview::wallet(), p});
    combo = screen.find_as<QComboBox>("peg-status-fee-rate");
    ASSERT_NE(combo, nullptr);
    // Three rates became two, which is enough for a new select.
    EXPECT_NE(screen.view.peg_status_form->fee_select, entity);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentIndex(), 0);
    // The view is on row 0 now, so row 1 is a change again and is sent, although the same number
    // was sent earlier.
    choose(combo, 1);
    EXPECT_EQ(sent.messages,
              (Msgs{status_msg(pm::SelectFeeRate{1}), status_msg(pm::SelectFeeRate{1})}));
}

// While the view is busy the edits and their Apply buttons are off, but the user can still read,
// copy, open the fee select and leave.
TEST(PegStatusOffscreen, ABusyViewDisablesTheEditsButNotTheSelectOrClose) {
    Screen screen;
    page::PegStatus p = status_page();
    p.busy = true;
    screen.show({preview::wallet(), p});
    for (const char* name : {"peg-status-return-input", "peg-return-wallet", "peg-return-apply",
                             "peg-status-custom-fee", "peg-fee-apply"}) {
        ASSERT_NE(screen.find(name), nullptr) << name;
        EXPECT_FALSE(screen.find(name)->isEnabled()) << name;
    }
    for (const char* name : {"peg-status-fee-rate", "peg-status-close", "peg-status-copy-peg"}) {
        ASSERT_NE(screen.find(name), nullptr) << name;
        EXPECT_TRUE(screen.find(name)->isEnabled()) << name;
    }
    // The popup is taller than the window: its last controls are scrolled to.
    Sent sent;
    // The last argument has each control scrolled into sight before the click. The clicks do land
    // on the buttons, and being disabled is what keeps them silent.
    clicks(screen, {"peg-return-wallet", "peg-return-apply", "peg-fee-apply"}, true);
    EXPECT_TRUE(sent.messages.empty());
    clicks(screen, {"peg-status-close"}, true);
    EXPECT_EQ(sent.messages, Msgs{status_msg(ui::page_msg::Close{})});

    // Done: the same widgets take clicks again.
    p.busy = false;
    // Only the busy flag differs from the view before, so the three messages below show that the
    // flag alone had held the buttons back.
    screen.show({preview::wallet(), p});
    sent.messages.clear();
    clicks(screen, {"peg-return-wallet", "peg-return-apply", "peg-fee-apply"}, true);
    EXPECT_EQ(sent.messages,
              (Msgs{status_msg(sm::UseWalletAddress{}), status_msg(sm::ApplyReturnAddress{}),
                    status_msg(sm::ApplyFeeRate{})}));
}

// Copying is settled inside the window: it fills the clipboard and raises a notice, and the back
// end hears nothing of it.
TEST(PegStatusOffscreen, ACopyPutsExactlyTheShownAddressOnTheClipboardAndTellsOnlyTheWindow) {
    // Stands in for the desktop, so copies are recorded here and can be compared.
    testing_ui::RecordingDesktop desktop;
    Screen screen;
    const page::PegStatus p = status_page();
    screen.show({preview::wallet(), p});
    Sent sent;
    clicks(screen, {"peg-status-copy-peg"});
    EXPECT_EQ(desktop.copied, std::vector<std::string>{p.peg_address});
    ASSERT_EQ(screen.notices.size(), 1u);
    EXPECT_EQ(screen.notices[0].first, ui_kit::NoticeKind::Success);
    EXPECT_EQ(screen.notices[0].second, "Address copied to clipboard");
    EXPECT_NE(screen.find("notice"), nullptr);
    clicks(screen, {"peg-status-copy-recv"});
    // The list keeps each copy in order, while the clipboard holds just the latest one.
    EXPECT_EQ(desktop.copied, (std::vector<std::string>{p.peg_address, p.recv_address}));
    EXPECT_EQ(desktop.clipboard, p.recv_address);
    EXPECT_EQ(screen.notices.size(), 2u);
    EXPECT_TRUE(sent.messages.empty());
    auto* copy = screen.find_as<QPushButton>("peg-status-copy-peg");
    ASSERT_NE(copy, nullptr);
    // With no text on the button, its icon is all the user sees, so a missing icon would leave it
    // blank.
    EXPECT_TRUE(copy->text().isEmpty()) << "icon only";
    EXPECT_FALSE(copy->icon().isNull());
}

// The direction alone hides the return editor. The page's other fields stay as they are in the
// peg-out, where the editor is shown, so none of them may bring it back.
TEST(PegStatusOffscreen, APegInShowsNoReturnEditorWhateverItsFlags) {
    Screen screen;
    page::PegStatus p = status_page();
    p.peg_out = false;
    screen.show({preview::wallet(), p});
    for (const char* name : {"peg-status-return", "peg-status-return-input", "peg-return-wallet",
                             "peg-return-apply"}) {
        EXPECT_EQ(screen.find(name), nullptr) << name;
    }
    // The fee select does not depend on the direction.
    EXPECT_NE(screen.find("peg-status-fee-rate"), nullptr);
}

// Takes three pictures: the top of the popup, its lower end, and a sparse variant. The checks on
// content are in the other tests.
TEST(PegStatusOffscreen, ScreenshotsOfTheStatusPopup) {
    Screen screen;
    screen.show({preview::wallet(), status_page()});
    test_support::save_shots(screen, "peg-status");
    // Its lower part, scrolled to as the user would.
    ASSERT_NE(screen.find("peg-status-close"), nullptr);
    // The popup is taller than the window, so one picture cannot hold it; bringing the close
    // button into sight shows the rest.
    screen.reveal(screen.find("peg-status-close"));
    test_support::save_shots(screen, "peg-status-scrolled");
    // Puts the reduced states into one picture: disabled edits, no return editor, no transactions
    // and no warning.
    page::PegStatus busy = status_page();
    busy.busy = true;
    busy.peg_out = false;
    busy.txs.clear();
    busy.warning.reset();
    screen.show({preview::wallet(), busy});
    test_support::save_shots(screen, "peg-status-peg-in-busy");
}

}  // namespace
}  // namespace velmarin::pages
