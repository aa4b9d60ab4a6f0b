// The settings PIN pages, the PIN prompt and the restore page drawn offscreen from the real
// model on the real executor, its wallet file and the fake PIN server on loopback: every click
// goes to the model, and what the pages show is the model's answer.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>

#include "platform/base/src/hex.h"
#include "testing/fakes/fake_pin_server/src/server.h"
#include "velmarin_desktop/ui/tests/model_screen.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace sp = velmarin_desktop::ui::settings_page;
namespace wf = velmarin_wallet::wallet_file;

// Both PINs have six digits and so pass the length check. The wrong one is thus refused as a wrong
// PIN and uses up an attempt.
constexpr const char* kPin = "482913";
constexpr const char* kWrongPin = "111111";
using test_support::dialog_of;
using test_support::kPhrase;

// The result points into the given stack and is valid only as long as that stack. It is null when
// no prompt is open.
const page::EnterPin* prompt_of(const ui::Pages& stack) {
    for (const ui::UiPage& p : stack) {
        if (const auto* s = std::get_if<page::EnterPin>(&p)) return s;
    }
    return nullptr;
}

// The PIN server is a member, so it is already running when the constructor body asks for its
// address and key.
struct SetupEndToEnd : ::testing::Test, test_support::ModelScreen {
    fake_pin_server::Server server;

    SetupEndToEnd() {
        // The value is the server's address, a comma and its public key in hex. It has to be set
        // before from_env() on the next lines reads it, and the context needs its PIN server
        // before start().
        env.set("VELMARIN_PIN_SERVER",
                server.base_url() + "," + base::to_hex(server.public_key().serialize()));
        context.pin_server = std::make_shared<const velmarin_wallet::pin::PinServer>(
            velmarin_wallet::pin::PinServer::from_env());
        start();
        open_file("wallet.vmk", test_support::plain_rows());
        // The index of the wallet file just opened. The settings dialog works on the selected
        // wallet, so this comes before the screen is opened.
        harness->model().selected_wallet = 0;
        open_screen();
    }
    // The condition to wait for after a click that talks to the PIN server: neither the prompt nor
    // a PIN page is busy. The prompt is checked first, since it can be open with or without a
    // dialog. Pages that have no busy flag count as idle.
    static bool idle(const ui::Pages& stack) {
        const auto* d = dialog_of(stack);
        const auto* p = prompt_of(stack);
        if (p && p->busy) return false;
        if (!d) return true;
        if (const auto* s = std::get_if<sp::SetPin>(&d->page)) return !s->busy;
        if (const auto* s = std::get_if<sp::DisablePin>(&d->page)) return !s->busy;
        return true;
    }
    // Called at the end of a test, so that the log covers all its steps. Two words of the phrase
    // are enough to find a line that quotes a longer part of it.
    void expect_no_secret_logged() {
        const std::string log = capture.sink().text();
        EXPECT_EQ(log.find(kPin), std::string::npos);
        EXPECT_EQ(log.find(kWrongPin), std::string::npos);
        EXPECT_EQ(log.find("abandon abandon"), std::string::npos);
    }
};

TEST_F(SetupEndToEnd, SettingThenTurningOffThePinShowsTheModelsAnswersOnThePages) {
    harness->ui(ui::msg::Main{ui::main_msg::Settings{}});
    show();
    EXPECT_EQ(shown("settings-pin-value"), "Off");
    click("settings-pin");
    ASSERT_EQ(kind(), ui::SettingsKind::SetPin);

    // Both inputs are still empty, so this is the answer to a PIN of no digits.
    click("settings-set-pin", idle);
    // The button has its normal label again, which shows that the page left the busy state after
    // the error.
    EXPECT_EQ(shown("settings-set-pin"), "Enable");
    EXPECT_NE(screen->find("settings-error"), nullptr);
    EXPECT_EQ(std::get<sp::SetPin>(dialog_of(m().view())->page).error,
              "the PIN must be 6 to 8 digits");

    type("pin-input", kPin);
    // Differs from the PIN in its last digit only. Both have a valid length, so the mismatch is
    // the one thing left to report.
    type("pin-confirm", "482914");
    click("settings-set-pin", idle);
    EXPECT_EQ(std::get<sp::SetPin>(dialog_of(m().view())->page).error, "the PINs don't match");
    EXPECT_EQ(screen->find_as<QLineEdit>("pin-input")->text(), kPin) << "kept after an error";

    // The first input kept its text after the error, so only the confirmation is typed again.
    type("pin-confirm", kPin);
    click("settings-set-pin", idle);
    ASSERT_EQ(kind(), ui::SettingsKind::Menu);
    EXPECT_EQ(shown("settings-pin-value"), "On");
    // Checks the wallet itself and not just the menu's label: its signer now holds a locked seed
    // in place of the plain one.
    EXPECT_TRUE(std::holds_alternative<wf::LockedSeed>(m().active_wallet()->signer));

    click("settings-pin");
    ASSERT_EQ(kind(), ui::SettingsKind::DisablePin);
    // Both PIN pages use the same input id. The PIN typed on the first page must not turn up on
    // this one.
    EXPECT_EQ(screen->find_as<QLineEdit>("pin-input")->text(), "") << "a new form";
    type("pin-input", kWrongPin);
    click("settings-disable-pin", idle);
    // There are three attempts in all, and this one leaves 2. The right PIN below still works
    // after it.
    EXPECT_EQ(std::get<sp::DisablePin>(dialog_of(m().view())->page).error,
              "wrong PIN, 2 attempts left");
    EXPECT_EQ(screen->find_as<QLineEdit>("pin-input")->text(), kWrongPin);
    EXPECT_EQ(shown("settings-disable-pin"), "Disable");

    type("pin-input", kPin);
    click("settings-disable-pin", idle);
    ASSERT_EQ(kind(), ui::SettingsKind::Menu);
    EXPECT_EQ(shown("settings-pin-value"), "Off");
    // Turning the PIN off has to bring back the very same seed, so the signer is compared with the
    // phrase the wallet started with.
    EXPECT_EQ(m().active_wallet()->signer, wf::Signer(*bitcoin::Mnemonic::parse(kPhrase)));
    expect_no_secret_logged();
}

// Three wrong PINs in the prompt: two errors with the attempts left, then the seed is lost, the
// menu says so and the restore page takes the wallet's own phrase back.
TEST_F(SetupEndToEnd, ThePromptsWrongPinWalkEndsInALostSeedThatThePhraseRestores) {
    harness->ui(ui::msg::Main{ui::main_msg::Settings{}});
    show();
    click("settings-pin");
    type("pin-input", kPin);
    type("pin-confirm", kPin);
    click("settings-set-pin", idle);
    ASSERT_EQ(kind(), ui::SettingsKind::Menu);

    // The phrase can't be shown while the seed is locked, so the prompt opens first.
    click("settings-phrase");
    ASSERT_NE(prompt_of(m().view()), nullptr);
    EXPECT_NE(screen->find("enter-pin-input"), nullptr);
    // Only the first two attempts are in the loop. The third one closes the prompt and so needs
    // another condition to wait for.
    for (const char* expected : {"wrong PIN, 2 attempts left", "wrong PIN, one attempt left"}) {
        type("enter-pin-input", kWrongPin);
        // Submitted with the Return key here and with the button for the last attempt, so both
        // ways are covered. A key press does not wait for the model, hence the deliver() after it.
        testing_ui::press(screen->find("enter-pin-input"), Qt::Key_Return);
        deliver(idle);
        // Kept in a local because the prompt pointer below points into it.
        const ui::Pages stack = m().view();
        const page::EnterPin* prompt = prompt_of(stack);
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->error, expected);
        EXPECT_EQ(screen->find_as<QLineEdit>("enter-pin-input")->text(), kWrongPin);
        EXPECT_EQ(shown("enter-pin-unlock"), "Unlock");
    }
    type("enter-pin-input", kWrongPin);
    // Waits until the prompt is gone. The idle condition would also accept a prompt that is still
    // open with an error.
    click("enter-pin-unlock", [](const ui::Pages& s) { return !prompt_of(s); });
    EXPECT_EQ(screen->find("enter-pin-input"), nullptr);
    EXPECT_FALSE(screen->view.pin_input) << "the prompt's input went with the prompt";
    // The wallet's requests may still be under way after the prompt has closed, so they are
    // drained before the menu is drawn and read.
    pump_until([&] { return m().kv_requests.empty(); });
    show();
    EXPECT_NE(capture.sink().text().find("the PIN was wrong too many times"), std::string::npos);
    EXPECT_EQ(shown("settings-pin-value"), "Lost");
    // A lost seed has no phrase to show, so the menu drops that row.
    EXPECT_EQ(screen->find("settings-phrase"), nullptr);

    // Dismiss whatever error popups the loss raised, newest first.
    while (auto* ok = [&]() -> QWidget* {
        for (QWidget* w : testing_ui::find_all(screen->window->widget(), "error-ok-")) return w;
        return nullptr;
    }()) {
        // The button is looked up again on each pass, since the redraw after a click can remove
        // the widget. The loop ends when no popup is left.
        screen->click_on(ok);
        deliver([](const ui::Pages&) { return true; });
    }
    // The same row opened the page to set a PIN and the page to turn it off. With a lost seed it
    // leads to the restore page.
    click("settings-pin");
    ASSERT_EQ(kind(), ui::SettingsKind::RestoreSeed);
    auto* area = screen->find_as<QPlainTextEdit>("settings-restore-input");
    ASSERT_NE(area, nullptr);
    // Six words can't be a phrase, as the shortest one has twelve. The page stays open with the
    // error.
    testing_ui::type(area, "abandon abandon abandon abandon abandon abandon");
    click("settings-restore");
    ASSERT_EQ(kind(), ui::SettingsKind::RestoreSeed);
    EXPECT_NE(screen->find("settings-error"), nullptr);
    EXPECT_TRUE(std::get<sp::RestoreSeed>(dialog_of(m().view())->page)
                    .error->starts_with("not a valid recovery phrase: "));
    // Fetched again, since the render after the error may have replaced the widget.
    area = screen->find_as<QPlainTextEdit>("settings-restore-input");
    area->clear();
    // On two lines, as a user may type it.
    const std::string phrase = kPhrase;
    // Characters 0 to 30 go on the first line and the rest from 32 on the second. Character 31 is
    // left out and the line break takes its place, so the phrase must be accepted with either kind
    // of space between words.
    testing_ui::type(area, QString::fromStdString(phrase.substr(0, 31)));
    testing_ui::press(area, Qt::Key_Return);
    testing_ui::type(area, QString::fromStdString(phrase.substr(32)));
    ASSERT_EQ(screen->view.restore_input->text(), phrase.substr(0, 31) + "\n" + phrase.substr(32));
    click("settings-restore");
    pump_until([&] { return m().kv_requests.empty(); });
    show();
    {
        // If the restore failed, the page is still open. Its error is reported here, which says
        // more than the mismatch of page kinds below would.
        const ui::Pages stack = m().view();
        const auto* d = dialog_of(stack);
        ASSERT_NE(d, nullptr);
        if (const auto* r = std::get_if<sp::RestoreSeed>(&d->page)) {
            FAIL() << r->error.value_or("no error");
        }
    }
    ASSERT_EQ(kind(), ui::SettingsKind::Menu);
    // The restored wallet holds a plain seed again, so the PIN is off and not "On" as before the
    // loss.
    EXPECT_EQ(shown("settings-pin-value"), "Off");
    expect_no_secret_logged();
}

TEST_F(SetupEndToEnd, OkRemovesTheNewerOfTwoStackedErrorsFirst) {
    m().show_error("the first error");
    m().show_error("the second error");
    const ui::Pages stack = m().view();
    // The number in a popup's id is its place in the stack. With the two errors on top, a stack of
    // three pages gives n = 1 for the first error and n + 1 = 2 for the second.
    const std::size_t n = stack.size() - 2;
    show();
    ASSERT_NE(screen->find(QString::fromStdString(ui_kit::element_id("error-ok", n))), nullptr);
    ASSERT_NE(screen->find(QString::fromStdString(ui_kit::element_id("error-ok", n + 1))), nullptr);
    click(ui_kit::element_id("error-ok", n + 1).c_str());
    // The older popup is now the top page, and it keeps its id because nothing below it was
    // removed.
    EXPECT_EQ(m().view().back(), ui::UiPage{page::ErrorPopup{"the first error"}});
    EXPECT_NE(screen->find(QString::fromStdString(ui_kit::element_id("error-ok", n))), nullptr);
    EXPECT_EQ(screen->find(QString::fromStdString(ui_kit::element_id("error-ok", n + 1))), nullptr);
}

}  // namespace
}  // namespace velmarin::pages
