// The send and receive popups drawn offscreen as the window shows them: typing while the model
// answers, clicks on a busy form, the clipboard and the notices, the QR code's pixels, and the
// preview screenshots.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/tests/screen.h"
#include "velmarin_desktop/ui/tests/shell_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace sm = velmarin_desktop::ui::send_tx_msg;
using test_support::Screen;
using test_support::Sent;

// Wraps a send form message in the window's outer message type, so that the expected lists below
// compare directly with what was recorded.
ui::UiMsg send_msg(ui::UiSendTx m) {
    return ui::msg::SendTx{std::move(m)};
}

// The starting page for the send tests, which change only the fields they are about. One of them
// takes `assets[1]` for its prefill, so the preview list must hold at least two assets.
page::SendTx liquid_page() {
    page::SendTx p;
    p.assets = preview::send_assets();
    p.fee_ticker = "LBTC";
    return p;
}

QLineEdit* line(const Screen& screen, const char* name) {
    return screen.find_as<QLineEdit>(name);
}

// A missing widget is recorded as a failure and reported as disabled, so an `EXPECT_FALSE` on a
// misspelt name cannot pass unnoticed.
bool enabled(const Screen& screen, const char* name) {
    QWidget* w = screen.find(name);
    EXPECT_NE(w, nullptr) << name;
    return w && w->isEnabled();
}

// No page is shown again after the typing starts, so whatever changes in the Add button comes from
// the view's own render and not from an answer of the model.
TEST(SendOffscreen, TheAddressSendsEachEditAndTheAmountNothing) {
    Screen screen;
    screen.show({preview::wallet(), liquid_page()});
    QLineEdit* address = line(screen, "send-address");
    QLineEdit* amount = line(screen, "send-amount");
    ASSERT_NE(address, nullptr);
    ASSERT_NE(amount, nullptr);
    // Created after the page is shown, so the list covers just what the typing sends.
    Sent sent;
    amount->setFocus();
    testing_ui::type(amount, "0.5");
    testing_ui::settle();
    EXPECT_TRUE(sent.messages.empty());
    EXPECT_FALSE(enabled(screen, "send-add-output")) << "no address yet";

    address->setFocus();
    testing_ui::type(address, "ab");
    testing_ui::settle();
    // Each message carries the whole text so far, not the key: "ab" gives "a" and then "ab".
    EXPECT_EQ(sent.messages, (std::vector<ui::UiMsg>{send_msg(sm::AddressChanged{"a"}),
                                                     send_msg(sm::AddressChanged{"ab"})}));
    EXPECT_TRUE(enabled(screen, "send-add-output")) << "re-evaluated without an answer";

    // Emptied so that the next check sees the deletion alone. Selecting all and pressing Backspace
    // takes "0.5" away with one key, and the button must go back to disabled though the address is
    // still there.
    sent.messages.clear();
    amount->setFocus();
    amount->selectAll();
    testing_ui::press(amount, Qt::Key_Backspace);
    testing_ui::settle();
    EXPECT_TRUE(sent.messages.empty());
    EXPECT_FALSE(enabled(screen, "send-add-output"));
}

TEST(SendOffscreen, APrefillFillsTheInputsAndSendsNothing) {
    Screen screen;
    page::SendTx p = liquid_page();
    // The prefill names the second asset, where an untouched form would start on the first. The 3
    // is the prefill's id, by which the form knows whether it has applied it already.
    p.prefill = page::SendPrefill{"tex1q6xm25eduvr2cl4spp63e8n2pw8hevsraml9tlx", "rent", "0.25", 3,
                                  p.assets[1].asset_id};
    // Created before the page is shown, because the prefill is applied during that render and a
    // message sent by it has to be caught.
    Sent sent;
    screen.show({preview::wallet(), p});
    EXPECT_EQ(line(screen, "send-address")->text(), "tex1q6xm25eduvr2cl4spp63e8n2pw8hevsraml9tlx");
    EXPECT_EQ(line(screen, "send-amount")->text(), "0.25");
    EXPECT_TRUE(sent.messages.empty());
    EXPECT_NE(screen.find("send-route"), nullptr) << "a Liquid address on the Liquid chain";
    EXPECT_TRUE(enabled(screen, "send-add-output"));
}

// Each key is answered with a changed page and so with a full render. The input must keep its own
// text and caret through all of them, or keys typed quickly would be lost or land in the wrong
// place.
TEST(SendOffscreen, FortyKeysWhileEveryMessageIsAnsweredKeepTheCaretAndEveryCharacter) {
    Screen screen;
    page::SendTx p = liquid_page();
    screen.show({preview::wallet(), p});
    QLineEdit* address = line(screen, "send-address");
    ASSERT_NE(address, nullptr);
    address->setFocus();
    const std::string typed = "lq1qq0jz963k7c5qvunrhu8qeyazulfwlysr7jaa";
    ASSERT_EQ(typed.size(), 40u);
    Sent sent;
    for (char key : typed) {
        testing_ui::type(address, QString(QChar(key)));
        // The model's answer: a new page with an error about the text it was sent.
        const auto* last =
            std::get_if<sm::AddressChanged>(&std::get<ui::msg::SendTx>(sent.messages.back()).msg);
        ASSERT_NE(last, nullptr);
        // The error repeats the text just sent, so every answer differs from the page before it
        // and the renders have something to change.
        p.address_error = "not yet an address: " + last->address;
        screen.show({preview::wallet(), p});
    }
    // Looked up again, so the checks read the input that the window shows now, whether or not the
    // renders kept the same widget.
    address = line(screen, "send-address");
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->text().toStdString(), typed);
    EXPECT_EQ(address->cursorPosition(), 40);
    EXPECT_TRUE(address->hasFocus());
    // One message for each key. A render that wrote the text back as if the user had edited it
    // would add more.
    EXPECT_EQ(sent.messages.size(), 40u);
}

// Runs in two halves: the busy page must ignore the clicks, then the same page made editable must
// answer them. The second half shows that the pointer does reach these buttons, so the silence of
// the first means something.
TEST(SendOffscreen, ABusyFormTakesNoClickOnItsRows) {
    Screen screen;
    page::SendTx p = liquid_page();
    p.outputs = {{"tex1qone", "LBTC", "0.1", {0}, p.assets[0].asset_id, true},
                 {"tex1qtwo", "LBTC", "0.2", {0}, p.assets[0].asset_id, true}};
    // The deduct choices are drawn in the rows only while an output is chosen. Without this the
    // lookup of `output-deduct-1-0`, option 0 of row 1, would find nothing.
    p.deduct_fee_output = 0;
    p.editable = false;
    screen.show({preview::wallet(), p});
    Sent sent;
    for (const char* name : {"output-remove-0", "output-remove-1", "output-deduct-1-0",
                             "send-review", "send-cancel", "send-add-output"}) {
        QWidget* w = screen.find(name);
        ASSERT_NE(w, nullptr) << name;
        screen.click_on(w);
    }
    testing_ui::settle();
    EXPECT_TRUE(sent.messages.empty());

    p.editable = true;
    screen.show({preview::wallet(), p});
    screen.click_on(screen.find("output-remove-1"));
    screen.click_on(screen.find("output-deduct-1-0"));
    EXPECT_EQ(sent.messages, (std::vector<ui::UiMsg>{send_msg(sm::RemoveOutput{1}),
                                                     send_msg(sm::SelectDeductFeeOutput{1})}));
}

TEST(SentOffscreen, CopyPutsTheWholeIdOnTheClipboardAndSaysSoEveryTime) {
    // Declared before the screen, so it is destroyed after it and is there for as long as the view
    // can copy.
    testing_ui::RecordingDesktop desktop;
    Screen screen;
    // 68 characters, so an ID cut to its first 64, or to the shortened form used for display,
    // would fail the comparison.
    const std::string txid = std::string(64, 'f') + "tail";
    screen.show({preview::wallet(), page::SendTxSent{txid}});
    screen.click_on(screen.find("sent-copy"));
    screen.click_on(screen.find("sent-copy"));
    EXPECT_EQ(desktop.copied, (std::vector<std::string>{txid, txid}));
    // Two clicks leave two notices: the second is not dropped for having the same text as the
    // first.
    ASSERT_EQ(screen.notices.size(), 2u);
    EXPECT_EQ(screen.notices[1].second, "Transaction ID copied to clipboard");
}

// The card for a peg must send its Close inside a Peg message. Sent as a SendTx message it would
// be addressed to another page.
TEST(SentOffscreen, APegOutCardClosesThePegPage) {
    Screen screen;
    screen.show({preview::wallet(), page::PegSent{"abcd", true}});
    auto* title = screen.find("sent-title");
    ASSERT_NE(title, nullptr);
    Sent sent;
    screen.click_on(screen.find("sent-close"));
    EXPECT_EQ(sent.messages, std::vector<ui::UiMsg>{ui::msg::Peg{ui::page_msg::Close{}}});
}

// --- Receive -------------------------------------------------------------------------------------

constexpr std::string_view kAddress =
    "lq1qq0jz963k7c5qvunrhu8qeyazulfwlysr7jaa9egzm0jyxlf83vpsxlzulgmtmpjsdudxw96l3nkdkqs4djw26hy7t0"
    "f7l4yf0";

TEST(ReceiveOffscreen, CopyPutsTheWholeAddressOnTheClipboardEveryTime) {
    testing_ui::RecordingDesktop desktop;
    Screen screen;
    screen.show({preview::wallet(), page::ShowAddress{std::string(kAddress), std::nullopt, false}});
    screen.click_on(screen.find("address-copy"));
    screen.click_on(screen.find("address-copy"));
    EXPECT_EQ(desktop.copied,
              (std::vector<std::string>{std::string(kAddress), std::string(kAddress)}));
    ASSERT_EQ(screen.notices.size(), 2u);
    EXPECT_EQ(screen.notices[0].second, "Address copied to clipboard");
}

TEST(ReceiveOffscreen, TheCodeIsEncodedOnceAndDrawnWithItsQuietZone) {
    Screen screen;
    int encoded = 0;
    // Counts the calls and passes the text on to the real encoder. It is put in place before the
    // first page is shown, so no encoding escapes the count.
    screen.view.qr_encoder = [&encoded](std::string_view text) {
        ++encoded;
        return qr::QrData::create(text);
    };
    const ui::Pages stack{preview::wallet(),
                          page::ShowAddress{std::string(kAddress), std::nullopt, false}};
    screen.show(stack);
    EXPECT_EQ(screen.find("receive-qr-code"), nullptr);
    EXPECT_EQ(encoded, 0) << "nothing is encoded while the code is hidden";
    screen.click_on(screen.find("address-qr"));
    testing_ui::settle();
    // Three more renders of the same address must reuse the code made by the click, which keeps
    // the count at 1.
    for (int i = 0; i < 3; ++i) screen.show(stack);
    EXPECT_EQ(encoded, 1);

    QWidget* code = screen.find("receive-qr-code");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->width(), 200);
    EXPECT_EQ(code->height(), 200);
    const auto data = qr::QrData::create(kAddress);
    // The 4 is two light modules on either side. The module size is rounded down to whole pixels
    // and the rest is split evenly: a code 41 modules wide gives a side of 45, modules of 200 / 45
    // = 4 pixels and a start of (200 - 180) / 2 = 10.
    const int side = static_cast<int>(data->width()) + 4;
    const int module = 200 / side;
    const int start = (200 - module * side) / 2;
    auto at = [&](int mx, int my) {  // the centre of a module, quiet zone included
        return testing_ui::pixel(
            code, QPoint(start + mx * module + module / 2, start + my * module + module / 2));
    };
    // Walks the outermost row and the second column. Both lie inside the two-module margin, so
    // every sample must be white.
    for (int i = 0; i < side; ++i) {
        EXPECT_EQ(at(i, 0), QColor(Qt::white)) << i;
        EXPECT_EQ(at(1, i), QColor(Qt::white)) << i;
    }
    // The code itself begins at module 2. A finder pattern is a dark 7 by 7 frame with a light
    // ring inside it and a dark 3 by 3 core, so offsets 0, 1 and 3 along the diagonal are dark,
    // light and dark.
    EXPECT_EQ(at(2, 2), QColor(Qt::black)) << "the finder's dark corner";
    EXPECT_EQ(at(3, 3), QColor(Qt::white)) << "its light ring";
    EXPECT_EQ(at(5, 5), QColor(Qt::black)) << "its dark centre";

    screen.click_on(screen.find("address-qr"));
    testing_ui::settle();
    EXPECT_EQ(screen.find("receive-qr-code"), nullptr) << "the button hides it again";

    // Shown once more, since the check after the new flow would prove nothing if the code were
    // already hidden.
    screen.click_on(screen.find("address-qr"));
    testing_ui::settle();
    ASSERT_NE(screen.find("receive-qr-code"), nullptr);
    // Done, then a new receive flow: the card starts without the code.
    screen.show({preview::wallet(), page::GetAddress{{ui::Account::P2wpkh}, {}, true}});
    screen.show(stack);
    EXPECT_EQ(screen.find("receive-qr-code"), nullptr);
    EXPECT_FALSE(screen.view.receive_qr_shown);
}

TEST(SendOffscreen, ScreenshotsOfThePreviewScreens) {
    for (std::string_view name :
         {"send", "send-fee-asset", "send-confirm-payjoin", "receive", "receive-address",
          "receive-address-jade", "receive-address-jade-failed"}) {
        // A new screen for each name, so no form text or shown code carries over from the picture
        // before.
        Screen screen;
        screen.show(*preview::pages(name));
        const std::string path =
            std::string(VELMARIN_TEST_OUTPUT_DIR) + "/page-" + std::string(name) + "@1x.png";
        ASSERT_TRUE(testing_ui::save_screenshot(screen.window->widget(), path)) << path;
        // A floor on the file size catches a picture with next to nothing drawn. It does not
        // compare the contents.
        EXPECT_GT(std::filesystem::file_size(path), 10000u) << path;
    }
    // The form busy on the Bitcoin chain, and the address with its code shown.
    Screen screen;
    // The send form is the top page of its preview stack. `std::get` throws if another kind of
    // page is there, which fails the test.
    page::SendTx bitcoin = std::get<page::SendTx>(preview::pages("send")->back());
    bitcoin.chain = ui::Chain::Bitcoin;
    bitcoin.fee_presets = {{"Fast", "12"}, {"Normal", "6"}, {"Slow", "2"}};
    // An index into the presets above, so "Normal" at 6 is the chosen one.
    bitcoin.selected_fee_preset = 1;
    bitcoin.editable = false;
    screen.show({preview::wallet(), bitcoin});
    ASSERT_TRUE(testing_ui::save_screenshot(
        screen.window->widget(), std::string(VELMARIN_TEST_OUTPUT_DIR) + "/page-send-busy@1x.png"));
    screen.show({preview::wallet(), page::SendTxSent{std::string(64, 'e')}});
    ASSERT_TRUE(testing_ui::save_screenshot(
        screen.window->widget(), std::string(VELMARIN_TEST_OUTPUT_DIR) + "/page-send-sent@1x.png"));
    screen.show(*preview::pages("receive-address"));
    screen.click_on(screen.find("address-qr"));
    testing_ui::settle();
    ASSERT_TRUE(testing_ui::save_screenshot(
        screen.window->widget(),
        std::string(VELMARIN_TEST_OUTPUT_DIR) + "/page-receive-qr@1x.png"));
}

}  // namespace
}  // namespace velmarin::pages
