// The setup and settings pages drawn offscreen as the window shows them: typing into the PIN
// inputs, the keys of the prompt, the masked inputs' refusal to copy, the proxy checkbox, and
// screenshots of these pages for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>

#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/tests/screen.h"
#include "velmarin_desktop/ui/tests/shell_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace sp = velmarin_desktop::ui::settings_page;
namespace sm = velmarin_desktop::ui::settings_msg;
using test_support::save_shots;
using test_support::Screen;
using test_support::Sent;
using ui::Secret;

// The stack as the window gets it: the settings dialog needs the main page beneath it.
ui::Pages dialog(ui::SettingsPage p) {
    return {page::Main{}, page::Settings{std::move(p)}};
}

TEST(SetupOffscreen, WhatIsTypedInThePinInputsIsSentAsTyped) {
    Screen screen;
    screen.show(dialog(sp::SetPin{"Savings", std::nullopt, false}));
    auto* pin = screen.find_as<QLineEdit>("pin-input");
    auto* confirm = screen.find_as<QLineEdit>("pin-confirm");
    ASSERT_TRUE(pin && confirm);
    // Too short, with a space and letters in it, and different from the confirmation. The page
    // neither filters nor checks the input. It passes both texts on for the model to judge.
    testing_ui::type(pin, "12 ab");
    testing_ui::type(confirm, "123456");
    EXPECT_EQ(pin->echoMode(), QLineEdit::Password);
    EXPECT_EQ(pin->placeholderText(), "6 to 8 digits");
    Sent sent;
    screen.click_on(screen.find("settings-set-pin"));
    EXPECT_EQ(
        sent.messages,
        (std::vector<ui::UiMsg>{ui::msg::Settings{sm::SetPin{Secret("12 ab"), Secret("123456")}}}));
}

TEST(SetupOffscreen, AMaskedInputRefusesToCopyOrUndoItsText) {
    Screen screen;
    screen.show({page::Main{}, page::EnterPin{"Savings", "sign the swap", std::nullopt, false}});
    auto* input = screen.find_as<QLineEdit>("enter-pin-input");
    ASSERT_NE(input, nullptr);
    testing_ui::type(input, "482913");
    // A known text on the clipboard makes a copy visible: if either key got through, "before"
    // would be replaced.
    QGuiApplication::clipboard()->setText("before");
    input->selectAll();
    testing_ui::press(input, Qt::Key_C, Qt::ControlModifier);
    testing_ui::press(input, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_EQ(input->text(), "482913") << "a cut that copies nothing deletes nothing";
    // Uses clear() and not setText(), because setText() drops the undo history by itself and would
    // leave the key nothing to bring back.
    input->clear();
    testing_ui::press(input, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(input->text(), "") << "no undo brings the PIN back";
}

TEST(SetupOffscreen, EnterAndCtrlEnterInThePromptSubmitButNotInTheNewWalletInputs) {
    Screen screen;
    screen.show({page::Main{}, page::EnterPin{"Savings", "sign the swap", std::nullopt, false}});
    auto* input = screen.find_as<QLineEdit>("enter-pin-input");
    ASSERT_NE(input, nullptr);
    testing_ui::type(input, "48 29");
    Sent sent;
    // Return on the main keys and Enter on the keypad are two different keys in Qt. One is pressed
    // alone and the other with Ctrl, and each has to submit once, which makes two equal messages.
    testing_ui::press(input, Qt::Key_Return);
    testing_ui::press(input, Qt::Key_Enter, Qt::ControlModifier);
    const ui::UiMsg submit = ui::msg::EnterPin{ui::enter_pin_msg::Submit{Secret("48 29")}};
    EXPECT_EQ(sent.messages, (std::vector{submit, submit}));

    // Drops the two submits, so the list can be expected empty after the keys in the other page.
    sent.messages.clear();
    screen.show({page::Main{}, page::NewWalletPin{std::nullopt, false}});
    // The same keys in the new wallet's inputs must do nothing, even once both hold the same valid
    // PIN.
    for (const char* id : {"pin-input", "pin-confirm"}) {
        auto* line = screen.find_as<QLineEdit>(id);
        ASSERT_NE(line, nullptr) << id;
        testing_ui::type(line, "123456");
        testing_ui::press(line, Qt::Key_Return);
        testing_ui::press(line, Qt::Key_Return, Qt::ControlModifier);
    }
    EXPECT_TRUE(sent.messages.empty());
}

TEST(SetupOffscreen, TheProxyCheckboxDisablesTheInputsAtOnceAndKeepsTheirText) {
    Screen screen;
    screen.show(dialog(sp::Proxy{"127.0.0.1", "9050", true, std::nullopt, std::nullopt}));
    auto* host = screen.find_as<QLineEdit>("settings-proxy-host");
    auto* port = screen.find_as<QLineEdit>("settings-proxy-port");
    ASSERT_TRUE(host && port);
    EXPECT_TRUE(host->isEnabled());
    Sent sent;
    // The box and its label take the click; the rest of the row does not.
    QWidget* box = screen.find("settings-proxy-enabled");
    ASSERT_NE(box, nullptr);
    // Eight pixels from the left edge is on the box itself. The centre of the row could fall on
    // the part that takes no click.
    testing_ui::click_at(box, QPoint(8, box->height() / 2));
    // Lets the redraw asked for by the click take place before the inputs are looked at.
    testing_ui::settle();
    // Ticking the box changes only what the view holds. The model hears of it with Save, which
    // sends false together with the address that the disabled inputs kept.
    EXPECT_TRUE(sent.messages.empty());
    for (QLineEdit* line : {host, port}) EXPECT_FALSE(line->isEnabled());
    EXPECT_EQ(host->text(), "127.0.0.1");
    EXPECT_EQ(port->text(), "9050");
    screen.click_on(screen.find("settings-proxy-save"));
    EXPECT_EQ(
        sent.messages,
        (std::vector<ui::UiMsg>{ui::msg::Settings{sm::SetProxy{false, "127.0.0.1", "9050"}}}));
}

TEST(SetupOffscreen, TheRestoreAreaGrowsFromThreeToSixLines) {
    Screen screen;
    screen.show(dialog(sp::RestoreSeed{"Savings", std::nullopt}));
    auto* area = screen.find_as<QPlainTextEdit>("settings-restore-input");
    ASSERT_NE(area, nullptr);
    // The height for empty text, which is the smallest the area gets.
    const int three = area->height();
    area->setPlainText("1\n2\n3\n4\n5\n6\n7\n8\n9");
    testing_ui::settle();
    // The new height comes from a render of the page. The events are settled before it, so the
    // render sees the new text, and after it, so the layout has taken the new height when it is
    // measured.
    screen.host.render_now();
    testing_ui::settle();
    const int most = area->height();
    EXPECT_GT(most, three);
    // Nine lines were already past the limit of six, so three more must not change the height.
    area->setPlainText("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12");
    testing_ui::settle();
    screen.host.render_now();
    testing_ui::settle();
    EXPECT_EQ(area->height(), most) << "beyond six lines it scrolls";
}

TEST(SetupOffscreen, EveryPillOfATwentyFourWordPhraseShowsInsideTheCard) {
    std::vector<Secret> words;
    // Short and long words alternate, so the pills differ in width and the line breaks do not fall
    // into regular columns.
    for (int i = 0; i < 24; ++i) words.emplace_back(i % 2 ? "abstract" : "zoo");
    Screen screen;
    screen.show(dialog(sp::RecoveryPhrase{"Savings", words}));
    QWidget* card = screen.find("modal-card-480");
    ASSERT_NE(card, nullptr);
    const QRect inside = card->rect();
    QWidget* row = screen.find("settings-phrase-words");
    ASSERT_NE(row, nullptr);
    int lines = 0;
    QRect last;
    for (int i = 0; i < 24; ++i) {
        QWidget* pill = screen.find(QString("settings-phrase-word-%1").arg(i));
        ASSERT_NE(pill, nullptr) << i;
        // Pill and card are different widgets, so the position is first mapped into the card's
        // coordinates. The comparisons with the card and with the previous pill all use them.
        const QRect at(pill->mapTo(card, QPoint(0, 0)), pill->size());
        EXPECT_TRUE(inside.contains(at)) << i;
        // geometry() is relative to the pill's parent, so it is compared with the row's own
        // rectangle and needs no mapping.
        EXPECT_TRUE(row->rect().contains(pill->geometry())) << i;
        // In reading order: after the one before on its line, or first on a line below, which
        // starts only when the pill would not fit after the last one.
        if (i == 0 || at.y() != last.y()) {
            ++lines;
            if (i > 0) {
                EXPECT_GT(at.y(), last.bottom()) << i;
                // 8 is the gap between two pills. If the last pill ends at 400 and this one is 80
                // wide, it would have reached 488, so a new line is right only when the row ends
                // before that.
                EXPECT_GT(last.right() + 8 + at.width(),
                          row->mapTo(card, row->rect().topRight()).x())
                    << i;
            }
        } else {
            EXPECT_GT(at.x(), last.right()) << i;
        }
        last = at;
    }
    // Without a second line, the checks on line breaks above would never have run.
    EXPECT_GT(lines, 1);
}

// The preview screens of these pages, and the pages that only a test reaches, kept for review.
TEST(SetupOffscreen, ScreenshotsOfThePages) {
    for (std::string_view name :
         {"terms", "error", "enter-pin", "settings", "settings-phrase", "settings-restore"}) {
        Screen screen;
        // The name has to be one that the preview knows, since the result is dereferenced without
        // a check.
        screen.show(*preview::pages(name));
        save_shots(screen, std::string(name));
    }
    // Each entry has its stack and a step that fills in the inputs. The lambdas capture nothing,
    // so they convert to a plain function pointer, and pages with nothing to type pass an empty
    // one.
    const struct {
        const char* name;
        ui::Pages stack;
        void (*type)(Screen&);
    } made[] = {
        {"settings-set-pin",
         dialog(sp::SetPin{"wallet.vmk", "the PIN must be 6 to 8 digits", false}),
         [](Screen& s) { testing_ui::type(s.find("pin-input"), "1234"); }},
        {"settings-disable-pin", dialog(sp::DisablePin{"wallet.vmk", std::nullopt, true}),
         [](Screen& s) { testing_ui::type(s.find("pin-input"), "482913"); }},
        {"settings-proxy",
         dialog(sp::Proxy{"127.0.0.1", "9050", true, "127.0.0.1:9050",
                          "the proxy address is not valid"}),
         [](Screen&) {}},
        {"new-wallet-pin-alone",
         {page::Main{}, page::NewWalletPin{"the PINs don't match", false}},
         [](Screen& s) { testing_ui::type(s.find("pin-input"), "123456"); }},
        {"fatal-error",
         {page::FatalError{"can't open the settings database: disk I/O error"}},
         [](Screen&) {}},
    };
    for (const auto& m : made) {
        Screen screen;
        screen.show(m.stack);
        // Typing comes after show(), because the inputs exist only once the page is drawn. The
        // render and settle that follow bring the typed text into the picture.
        m.type(screen);
        screen.host.render_now();
        testing_ui::settle();
        save_shots(screen, m.name);
    }
}

}  // namespace
}  // namespace velmarin::pages
