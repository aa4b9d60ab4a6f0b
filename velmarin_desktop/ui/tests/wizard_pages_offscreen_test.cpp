// The add-wallet wizard's pages drawn offscreen as the window shows them: a paste into the
// descriptors area, typing and Enter in the phrase editor, and screenshots for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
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
using test_support::save_shots;
using test_support::Screen;
using test_support::Sent;
using velmarin_wallet::network::Network;

// The empty secret makes the review page open as the import editor with blank slots; a page that
// carries a phrase shows the phrase field instead.
ui::Pages import_stack() {
    ui::AccountFlags accounts;
    accounts.p2wpkh = accounts.p2sh_wpkh = true;
    return {page::Main{}, page::AddWallet{},
            page::ReviewMnemonic{ui::Secret(), accounts, Network::Mainnet}};
}

TEST(WizardOffscreen, APasteOfSeveralLinesIsOneMessageAndClearingSendsTheEmptyText) {
    Screen screen;
    screen.show({page::Main{}, page::AddWallet{}, page::WatchOnly{}});
    auto* area = screen.find_as<QPlainTextEdit>("watch-only-descriptors");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->placeholderText().toStdString(), watch_only::kPlaceholder);
    const QString lines = "elwpkh(one)\nwpkh(two)\n\ntr(three)";
    QGuiApplication::clipboard()->setText(lines);
    Sent sent;
    area->setFocus();
    testing_ui::press(area, Qt::Key_V, Qt::ControlModifier);
    // Comparing with a one-element list fails if the paste is split by line or by key, or if the
    // blank line between the second and third descriptors is lost.
    EXPECT_EQ(sent.messages,
              std::vector<ui::UiMsg>{ui::msg::AddWallet{aw::WatchOnlyText{lines.toStdString()}}});
    sent.messages.clear();
    // The list was emptied first, so the next comparison sees only what this deletion sends.
    area->selectAll();
    testing_ui::press(area, Qt::Key_Delete);
    EXPECT_EQ(sent.messages, std::vector<ui::UiMsg>{ui::msg::AddWallet{aw::WatchOnlyText{""}}});
}

TEST(WizardOffscreen, TypingAWordAndEnterMovesTheInputToTheNextSlot) {
    Screen screen;
    screen.show(import_stack());
    auto* input = screen.find_as<QLineEdit>("review-word-entry");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->placeholderText(), "Type the word");
    testing_ui::type(input, "ABAN");
    testing_ui::settle();
    // The suggestion is found although the letters were typed as capitals, and the field keeps
    // them as typed.
    EXPECT_NE(screen.find("review-suggest-abandon"), nullptr);
    EXPECT_EQ(input->text(), "ABAN");
    testing_ui::press(input, Qt::Key_Return);
    testing_ui::settle();
    // Enter changed the form, so the tree is drawn again before the field and the suggestions are
    // looked at.
    screen.host.render_now();
    testing_ui::settle();
    EXPECT_EQ(screen.view.review_form->words[0], "abandon");
    EXPECT_EQ(screen.view.review_form->current, 1u);
    // Looked up again because the redraw may have put another widget in place of the old one.
    input = screen.find_as<QLineEdit>("review-word-entry");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->text(), "") << "the next slot's text shows in the field";
    EXPECT_TRUE(input->hasFocus());
    EXPECT_EQ(screen.find("review-suggest-abandon"), nullptr);

    // Going back to the first slot shows the stored word "abandon", not the four capitals that
    // were typed.
    screen.click_on(screen.find("review-word-0"));
    testing_ui::settle();
    input = screen.find_as<QLineEdit>("review-word-entry");
    EXPECT_EQ(input->text(), "abandon");
    EXPECT_TRUE(input->hasFocus());
}

// The preview screens of the wizard, and the editor and AMP0 set-up as only a test reaches them.
TEST(WizardOffscreen, ScreenshotsOfThePages) {
    for (std::string_view name : {"add-wallet", "watch-only", "watch-only-file",
                                  "watch-only-problems", "new-wallet", "new-wallet-pin"}) {
        Screen screen;
        // The result is dereferenced at once, so each name in the list must be one that
        // preview::pages knows.
        screen.show(*preview::pages(name));
        save_shots(screen, std::string(name));
    }
    {
        // Valid, invalid and empty slots, with the suggestions of the current one.
        Screen screen;
        screen.show(import_stack());
        auto* input = screen.find_as<QLineEdit>("review-word-entry");
        ASSERT_NE(input, nullptr);
        // The first three words fill slots 0 to 2 and Enter moves on after each. "yaer" is no
        // word, so Enter leaves it in slot 3.
        for (const char* word : {"legal", "winner", "thank", "yaer", "wave"}) {
            input->clear();
            testing_ui::type(input, word);
            testing_ui::press(input, Qt::Key_Return);
            // Without this click the input would stay on slot 3 and "wave" would overwrite the bad
            // word; index 4 is the fifth slot.
            if (std::string_view(word) == "yaer") screen.click_on(screen.find("review-word-4"));
            testing_ui::settle();
            input = screen.find_as<QLineEdit>("review-word-entry");
        }
        // No Enter follows, so slot 5 stays current and unfinished with its suggestions open, and
        // slots 6 to 11 stay empty.
        testing_ui::type(input, "sa");
        screen.host.render_now();
        testing_ui::settle();
        save_shots(screen, "import-editor");
    }
    {
        Screen screen;
        ui::Pages stack = *preview::pages("new-wallet");
        // The set-up popup goes on top of the new-wallet pages, and its text is the failure that
        // the popup reports.
        stack.push_back(page::Amp0Setup{"connection error: the AMP service did not answer"});
        screen.show(stack);
        save_shots(screen, "amp0-setup-error");
    }
}

}  // namespace
}  // namespace velmarin::pages
