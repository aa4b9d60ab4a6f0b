// The USDt transfer popups drawn offscreen as the window shows them, every click and key going to
// a recording back end: typing while the model echoes, MAX, the paste button, clicks on a busy
// form and on a review that cannot send, the deposit page's QR code, and screenshots.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <filesystem>

#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/tests/screen.h"
#include "velmarin_desktop/ui/tests/shell_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace om = velmarin_desktop::ui::ostrelle_msg;
using test_support::clicks;
using test_support::Screen;
using test_support::Sent;
using Msgs = std::vector<ui::UiMsg>;

// Wraps a transfer message the way the window sends it, so that expected lists can be compared
// with the recorded ones directly.
ui::UiMsg tether(const ui::UiOstrelle& m) {
    return ui::msg::Ostrelle{m};
}

// The popup is the last page of the preview stack. `std::get` throws if that page is of another
// kind, and the result is a copy the caller may change.
page::Ostrelle preview_form(bool send) {
    return std::get<page::Ostrelle>(preview::pages(send ? "ostrelle-send" : "ostrelle")->back());
}

// `rev` tells the field how to treat `amount`: with the revision it has already seen the text is
// an echo and is ignored, with a new one it overwrites what was typed.
page::Ostrelle send_form(std::string amount, std::uint32_t rev) {
    page::Ostrelle p = preview_form(true);
    p.form.amount = std::move(amount);
    p.form.amount_rev = rev;
    return p;
}

// Null when there is no such field. The tests look it up again after a `show` instead of relying
// on an older pointer.
QLineEdit* line(const Screen& screen, const char* name) {
    return screen.find_as<QLineEdit>(name);
}

TEST(TetherOffscreen, TypedDigitsAreSentAndTheEchoLeavesThemWhileMaxWritesOnce) {
    Screen screen;
    screen.show({preview::wallet(), send_form("", 0)});
    QLineEdit* amount = line(screen, "tether-amount");
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->text(), "");
    EXPECT_EQ(amount->placeholderText(), "0.00");
    Sent sent;
    amount->setFocus();
    testing_ui::type(amount, "1");
    testing_ui::type(amount, "2");
    testing_ui::settle();
    // Each key sends the whole text so far, so the second message is "12" and not "2".
    EXPECT_EQ(sent.messages, (Msgs{tether(om::SetAmount{"1"}), tether(om::SetAmount{"12"})}));
    // The model's answers, the first one late: the same revision each time.
    screen.show({preview::wallet(), send_form("1", 0)});
    screen.show({preview::wallet(), send_form("12", 0)});
    amount = line(screen, "tether-amount");
    // The late answer "1" has the old revision 0, so it did not cut the "12" back. The cursor and
    // the focus stay as well, or the next digit would land in the wrong place.
    EXPECT_EQ(amount->text(), "12");
    EXPECT_EQ(amount->cursorPosition(), 2);
    EXPECT_TRUE(amount->hasFocus());

    sent.messages.clear();
    clicks(screen, {"tether-max"});
    EXPECT_EQ(sent.messages, Msgs{tether(om::Max{})});
    // The revision goes from 0 to 1, which makes the field take the model's amount in place of
    // "12".
    screen.show({preview::wallet(), send_form("1250.00", 1)});
    EXPECT_EQ(line(screen, "tether-amount")->text(), "1250.00");
    testing_ui::type(line(screen, "tether-amount"), "5");
    testing_ui::settle();
    // Revision 1 comes a second time, now as an echo of an amount older than the typed 5, and must
    // not write again.
    screen.show({preview::wallet(), send_form("1250.00", 1)});
    EXPECT_EQ(line(screen, "tether-amount")->text(), "1250.005") << "typed after MAX, kept";
    EXPECT_EQ(sent.messages.back(), tether(om::SetAmount{"1250.005"}));
}

TEST(TetherOffscreen, PasteFillsTheFieldTrimmedAndAnImageClearsIt) {
    testing_ui::RecordingDesktop desktop;
    Screen screen;
    screen.show({preview::wallet(), send_form("", 0)});
    Sent sent;
    // Blanks stand on both sides, among them a line break and a no-break space, and all of them
    // have to go.
    desktop.clipboard = "\n  TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj \u00A0";
    clicks(screen, {"tether-paste"});
    EXPECT_EQ(line(screen, "tether-address")->text(), "TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj");
    // A clipboard without text is what an image looks like to the page: the field is emptied and
    // the model is told so with an empty address.
    desktop.clipboard.reset();
    clicks(screen, {"tether-paste"});
    EXPECT_EQ(line(screen, "tether-address")->text(), "");
    EXPECT_EQ(sent.messages, (Msgs{tether(om::SetAddress{"TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj"}),
                                   tether(om::SetAddress{""})}));
    // Trimming belongs to pasting. Typed text goes out as it is, since trimming under the cursor
    // would disturb the typing.
    testing_ui::type(line(screen, "tether-address"), " T");
    testing_ui::settle();
    EXPECT_EQ(sent.messages.back(), tether(om::SetAddress{" T"})) << "typed text, untrimmed";
}

TEST(TetherOffscreen, ABusyFormTakesClicksOnlyOnCancelCloseAndRetry) {
    Screen screen;
    page::Ostrelle p = send_form("250", 0);
    p.busy = true;
    // The form could go on if it were not busy, so the silent Continue button below is due to
    // `busy` alone.
    p.form.can_continue = true;
    // Failed rates bring up the retry button, which must work while the form is busy.
    p.rates = ui::tether_rates::Failed{"Ostrelle: HTTP status 503"};
    screen.show({preview::wallet(), p});
    Sent sent;
    clicks(screen,
           {"tether-receive", "tether-send", "tether-paste", "tether-max", "tether-continue"});
    EXPECT_TRUE(sent.messages.empty());
    EXPECT_FALSE(line(screen, "tether-address")->isEnabled());
    EXPECT_FALSE(line(screen, "tether-amount")->isEnabled());
    // Cancel and the close button both send the same `Close`.
    clicks(screen, {"tether-retry-rates", "tether-cancel"});
    EXPECT_EQ(sent.messages, (Msgs{tether(om::RetryRates{}), tether(om::Close{})}));

    p.direction = ui::TetherDirection::Receive;
    screen.show({preview::wallet(), p});
    sent.messages.clear();
    // Neither the chains nor the switch of direction answers while busy, so of four clicks just
    // the last one sends.
    clicks(screen, {"tether-chain-Tron", "tether-chain-Solana", "tether-send", "tether-close"});
    EXPECT_EQ(sent.messages, Msgs{tether(om::Close{})});

    p.busy = false;
    screen.show({preview::wallet(), p});
    sent.messages.clear();
    // Three clicks give two messages: the form already is in the receive direction, so choosing it
    // again sends nothing.
    clicks(screen, {"tether-chain-Solana", "tether-receive", "tether-send"});
    EXPECT_EQ(sent.messages, (Msgs{tether(om::SelectChain{ui::TetherChain::Solana}),
                                   tether(om::SetDirection{ui::TetherDirection::Send})}));
}

// `can_send` holds back both buttons, so there is no going back either while it is false. The same
// clicks send both messages once it is true.
TEST(TetherOffscreen, AReviewThatCannotSendTakesNoClick) {
    Screen screen;
    page::OstrelleConfirm review =
        std::get<page::OstrelleConfirm>(preview::pages("ostrelle-confirm")->back());
    review.can_send = false;
    screen.show({preview::wallet(), review});
    Sent sent;
    clicks(screen, {"tether-confirm-back", "tether-confirm-send"});
    EXPECT_TRUE(sent.messages.empty());
    review.can_send = true;
    screen.show({preview::wallet(), review});
    clicks(screen, {"tether-confirm-back", "tether-confirm-send"});
    EXPECT_EQ(sent.messages, (Msgs{tether(om::Back{}), tether(om::Send{})}));
}

TEST(TetherOffscreen, TheDepositCodeShowsOnRequestAndIsHiddenWhenThePageComesBack) {
    Screen screen;
    // The same unchanged stack is shown twice, so a code that stayed open could only come from the
    // window's own state.
    const ui::Pages deposit = *preview::pages("ostrelle-deposit");
    screen.show(deposit);
    EXPECT_EQ(screen.find("receive-qr-code"), nullptr);
    Sent sent;
    clicks(screen, {"address-qr"});
    QWidget* code = screen.find("receive-qr-code");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->width(), 200);
    EXPECT_TRUE(sent.messages.empty()) << "the QR button tells the model nothing";
    clicks(screen, {"tether-deposit-back"});
    EXPECT_EQ(sent.messages, Msgs{tether(om::Back{})});
    // Another page in between is what makes the deposit page come back as a new one, with its code
    // hidden.
    screen.show({preview::wallet(), preview_form(false)});
    screen.show(deposit);
    EXPECT_EQ(screen.find("receive-qr-code"), nullptr);
}

TEST(TetherOffscreen, ScreenshotsOfTheTransferPages) {
    Screen screen;
    screen.show(*preview::pages("ostrelle-deposit"));
    // The code is not drawn until asked for, so the click has to come before the shots.
    clicks(screen, {"address-qr"});
    test_support::save_shots(screen, "ostrelle-deposit-qr");
    // A locked form, an address error and failed rates are put in one page, so a single set of
    // shots covers them together.
    page::Ostrelle busy = send_form("250", 0);
    busy.busy = true;
    busy.form.address_error = "Not a Tron, Ethereum or Solana address.";
    busy.rates = ui::tether_rates::Failed{"Ostrelle: HTTP status 503"};
    screen.show({preview::wallet(), busy});
    test_support::save_shots(screen, "ostrelle-send-busy");
    page::Ostrelle receive = preview_form(false);
    receive.busy = true;
    receive.rates = ui::tether_rates::Loading{};
    screen.show({preview::wallet(), receive});
    test_support::save_shots(screen, "ostrelle-receive-busy");
}

}  // namespace
}  // namespace velmarin::pages
