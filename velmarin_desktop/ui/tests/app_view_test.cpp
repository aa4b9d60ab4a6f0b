// The root view: how it applies the core's effects, how it stacks pages and when it drops the
// state pages keep, and the popups the shell draws itself.
#include "velmarin_desktop/ui/src/app_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ui_kit/src/host.h"
#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/pages/show_address.h"
#include "velmarin_desktop/ui/tests/shell_support.h"

namespace velmarin::app_view {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
using test_support::FakeDialogs;
using test_support::FakeNotifier;
using test_support::Sent;
using ui_kit::Element;

// Walks the tree depth first, a parent's text before its children's, and ends each with a newline.
// A test can then look for a whole line, such as "Connect Jade\n", or compare two positions to
// learn which text comes first.
void texts_of(const Element& e, std::string& out) {
    if (!e.text.empty()) {
        out += e.text;
        out += '\n';
    }
    for (const Element& c : e.children) texts_of(c, out);
}

// Every text of the tree, one per line, in tree order.
std::string texts(const Element& e) {
    std::string out;
    texts_of(e, out);
    return out;
}

// The text without the zero-width spaces that let a label break it.
std::string unbroken(std::string text) {
    // Each round searches from the front again, so the loop ends once no zero-width space is left.
    for (auto at = text.find("\u200B"); at != std::string::npos; at = text.find("\u200B")) {
        // U+200B takes three bytes in UTF-8.
        text.erase(at, 3);
    }
    return text;
}

bool has(const Element& root, std::string_view id) {
    return ui_kit::find(root, id) != nullptr;
}

// Runs the handler directly and looks at on_click alone, not at `enabled`, so a test about a
// disabled button has to check that flag itself. A failed ASSERT leaves this function but not the
// test that called it.
void click(Element& root, std::string_view id) {
    Element* e = ui_kit::find(root, id);
    ASSERT_NE(e, nullptr) << id;
    ASSERT_TRUE(e->on_click) << id;
    e->on_click();
}

page::TxDetails details(std::string txid, std::string memo) {
    page::TxDetails d;
    d.txid = std::move(txid);
    d.memo = std::move(memo);
    return d;
}

// An AppView with fakes and recorders for its services. `view` is declared last because its
// services point at the members above: they exist before it is built and are still there when it
// is destroyed.
struct ViewFixture : ::testing::Test {
    testing_ui::RecordingDesktop desktop;
    FakeDialogs dialogs;
    FakeNotifier notifier;
    // The kind and text of the notices, in the order the view raised them.
    std::vector<std::pair<ui_kit::NoticeKind, std::string>> notices;
    std::vector<std::string> copied;
    // Counts the view's requests to rebuild the menus; no real menu is made.
    int menus = 0;
    int redraws = 0;
    Sent sent;
    // The lambda is called on the spot, so that Services can be filled field by field inside a
    // member initialiser.
    AppView view{[this] {
        Services s;
        s.dialogs = &dialogs;
        s.notifier = &notifier;
        s.redraw = [this] { ++redraws; };
        s.rebuild_menus = [this] { ++menus; };
        s.notice = [this](ui_kit::NoticeKind k, std::string m) { notices.emplace_back(k, m); };
        s.copy = [this](std::string t) { copied.push_back(t); };
        return s;
    }()};

    // Replaces the whole stack and returns the tree of one render. State that a page makes while
    // it is drawn, such as the peg form, exists only after such a render, so handle_effect alone
    // would not be enough for it.
    Element show(ui::Pages stack) {
        view.handle_effect(ui::effect::Pages{std::move(stack)});
        return view.render();
    }
};

// --- Effects -------------------------------------------------------------------------------

TEST_F(ViewFixture, APinPromptKeepsItsInputOnlyWhileItIsOnTheStack) {
    view.handle_effect(ui::effect::Pages{{page::Main{}, page::EnterPin{}}});
    view.pin_input = ui_kit::TextInput::create({});
    view.pin_input->user_edited("1234");
    // This EnterPin has other contents than the one before, yet the typed digits stay: the input
    // is tied to the kind of page being on the stack, not to an equal page.
    view.handle_effect(ui::effect::Pages{{page::Main{}, page::EnterPin{"w", "p", "wrong", false}}});
    ASSERT_TRUE(view.pin_input);
    EXPECT_EQ(view.pin_input->text(), "1234");
    // With the prompt gone the input must go too, or a typed PIN would live on and turn up in the
    // next prompt.
    view.handle_effect(ui::effect::Pages{{page::Main{}}});
    EXPECT_FALSE(view.pin_input);
}

TEST_F(ViewFixture, ALanguageEffectWithoutABackEndSetsTheLanguageAndDropsTheTextInputs) {
    // The effect below changes the language of the whole process; the guard keeps that from
    // reaching later tests, which compare English texts.
    velmarin_desktop::ScopedLanguage keep("en");
    view.search_input = ui_kit::TextInput::create({});
    view.memo_input.emplace("t", ui_kit::TextInput::create({}));
    view.order_form = pages::markets::OrderForm::create(view);
    view.country_form.emplace(ui_kit::TextInput::create({}), nullptr);
    // The counterpart to the four above: filled in the same way, but it has to survive the change.
    view.send_form.emplace();
    view.handle_effect(ui::effect::Language{"de"});
    EXPECT_EQ(velmarin_desktop::current_language(), "de");
    EXPECT_EQ(menus, 1);
    EXPECT_FALSE(view.search_input);
    EXPECT_FALSE(view.memo_input);
    EXPECT_FALSE(view.order_form);
    EXPECT_FALSE(view.country_form);
    EXPECT_TRUE(view.send_form) << "only the four inputs with language-dependent texts go";
}

TEST(SniffImage, TheFirstBytesNameTheFormat) {
    using F = ui_kit::ImageFormat;
    // Each row pairs the first bytes of a file with the format expected for them. The strings are
    // made from C literals, which end at the first zero byte, so the size field after "RIFF" is
    // written without zeros.
    const struct {
        std::string bytes;
        F format;
    } cases[] = {
        {"\xFF\xD8\xFF", F::Jpeg},
        {"\x89PNG\r\n", F::Png},
        {"\x89PN", F::Png},  // too short for the PNG rule: the PNG default all the same
        {"BM....", F::Bmp},
        {"GIF", F::Gif},
        {"GIF89a and more", F::Gif},
        {"RIFF\x10\x01\x01\x01WEBPVP8 ", F::Webp},
        {"RIFF1234WEB", F::Png},  // fewer than 8 bytes after "RIFF": not WebP
        {"<svg xmlns=", F::Svg},
        {"<?xml version", F::Svg},
        {"<?xm", F::Png},
        {"B", F::Png},
        {"", F::Png},
        {"\x01\x02\x03\x04", F::Png},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(sniff_image(bytes), c.format) << c.bytes;
    }
}

TEST_F(ViewFixture, ASecondImageUnderTheSameIdReplacesTheFirst) {
    const ui::ImageId id{7};
    view.handle_effect(ui::effect::Image{{'G', 'I', 'F'}, id});
    // Holds on to the first image, so the comparison below is between two images and not between
    // the map's entry and itself.
    const auto first = view.images.at(id);
    // Two bytes, FF D8, are enough here for JPEG; the third one in the table above is not needed.
    view.handle_effect(ui::effect::Image{{0xFF, 0xD8}, id});
    ASSERT_EQ(view.images.size(), 1u);
    EXPECT_NE(view.images.at(id), first);
    EXPECT_EQ(view.images.at(id)->format, ui_kit::ImageFormat::Jpeg);
    // One redraw for each of the two effects, the replacement included.
    EXPECT_EQ(redraws, 2);
}

TEST_F(ViewFixture, DialogAnswersReachTheCoreWithTheirKind) {
    using os::DialogAnswer;
    using R = ui::OpenFileResult;
    test_support::TempDir dir;
    const std::string existing = (dir.path() / "savings.vmk").string();
    // The stream is a temporary, closed at the end of the statement, so the file is on disk before
    // a dialog answer names it. `fresh` is just a path, with no file behind it.
    std::ofstream(existing) << "x";
    const std::string fresh = (dir.path() / "new.vmk").string();
    // The three bytes are U+FFFD, the replacement character, so this string is itself valid UTF-8.
    // The view must take the character as a sign that the real file name was lost on the way.
    const std::string bad_utf8 = "/home/user/caf\xEF\xBF\xBD.vmk";
    // A refused path or a dialog error reaches the core as Cancel, and the reason goes to the user
    // as a notice. A plain Cancel raises no notice, and neither does a success.
    const struct {
        bool save;
        ui::FileKind kind;
        DialogAnswer answer;
        R result;
        std::string notice;  // empty: none
    } cases[] = {
        {true, ui::FileKind::Wallet, os::answer::Path{fresh}, ui::open_file_result::Success{fresh},
         ""},
        {true, ui::FileKind::TxHistory, os::answer::Cancel{}, ui::open_file_result::Cancel{}, ""},
        {true, ui::FileKind::Descriptors, os::answer::Error{"no portal"},
         ui::open_file_result::Cancel{}, "Can't open the save dialog: no portal"},
        {false, ui::FileKind::Descriptors, os::answer::Cancel{}, ui::open_file_result::Cancel{},
         ""},
        {false, ui::FileKind::Wallet, os::answer::Error{"gone"}, ui::open_file_result::Cancel{},
         "Can't open the file dialog: gone"},
        {false, ui::FileKind::Wallet, os::answer::Path{existing},
         ui::open_file_result::Success{existing}, ""},
        // A path the core could not spell would make it write or open another file.
        {true, ui::FileKind::TxHistory, os::answer::Path{bad_utf8}, ui::open_file_result::Cancel{},
         "Can't open the save dialog: the chosen path is not valid UTF-8"},
        {false, ui::FileKind::Descriptors, os::answer::Path{bad_utf8},
         ui::open_file_result::Cancel{},
         "Can't open the file dialog: the chosen path is not valid UTF-8"},
        // A new wallet must not replace a wallet file; other exports may replace their file.
        {true, ui::FileKind::Wallet, os::answer::Path{existing}, ui::open_file_result::Cancel{},
         "Can't open the save dialog: " + existing +
             " exists already; a new wallet needs a new file"},
        {true, ui::FileKind::TxHistory, os::answer::Path{existing},
         ui::open_file_result::Success{existing}, ""},
    };
    for (const auto& c : cases) {
        // One view serves all rows, so what the last row recorded is cleared before the next.
        dialogs.requests.clear();
        sent.messages.clear();
        notices.clear();
        if (c.save) {
            view.handle_effect(ui::effect::SaveFile{"/home/user/Documents", "savings.vmk", c.kind});
        } else {
            view.handle_effect(ui::effect::OpenFile{c.kind});
        }
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_TRUE(sent.messages.empty()) << "nothing is sent before the answer";
        // Plays the user's part: the view's callback runs here, with the answer of this row.
        dialogs.requests[0].done(c.answer);
        // Exactly one message for each request, also after an error; the core would otherwise wait
        // for an answer or get two.
        ASSERT_EQ(sent.messages.size(), 1u);
        if (c.save) {
            // The message repeats the kind of the request, which is how the core knows what the
            // path is for.
            EXPECT_EQ(sent.messages[0], (ui::UiMsg{ui::msg::SaveFile{c.kind, c.result}}));
        } else {
            EXPECT_EQ(sent.messages[0], (ui::UiMsg{ui::msg::OpenFile{c.kind, c.result}}));
        }
        if (c.notice.empty()) {
            EXPECT_TRUE(notices.empty()) << notices.front().second;
        } else {
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0].first, ui_kit::NoticeKind::Error);
            EXPECT_EQ(notices[0].second, c.notice);
        }
    }
}

TEST_F(ViewFixture, TheSaveDialogStartsWhereTheCoreSaysAndTheOpenDialogHasItsPrompt) {
    view.handle_effect(
        ui::effect::SaveFile{"/home/user/Documents", "savings-2.vmk", ui::FileKind::Wallet});
    view.handle_effect(ui::effect::OpenFile{ui::FileKind::Descriptors});
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[0].directory, "/home/user/Documents");
    EXPECT_EQ(dialogs.requests[0].name, "savings-2.vmk");
    EXPECT_EQ(dialogs.requests[1].prompt, "Open");
    // Both pending at once; each answers with its own kind, in the order they end.
    dialogs.requests[1].done(os::answer::Cancel{});
    dialogs.requests[0].done(os::answer::Cancel{});
    ASSERT_EQ(sent.messages.size(), 2u);
    EXPECT_EQ(
        sent.messages[0],
        (ui::UiMsg{ui::msg::OpenFile{ui::FileKind::Descriptors, ui::open_file_result::Cancel{}}}));
    EXPECT_EQ(sent.messages[1],
              (ui::UiMsg{ui::msg::SaveFile{ui::FileKind::Wallet, ui::open_file_result::Cancel{}}}));
}

TEST_F(ViewFixture, NotificationsAndSavedFilesAreShownAndNothingIsSent) {
    view.handle_effect(ui::effect::Notification{"tx-1", "Received", "+1 LBTC"});
    view.handle_effect(ui::effect::SavedTo{"/home/user/Documents/history.csv"});
    // The two effects have different outlets: a notification goes to the system's notifier, a
    // saved file to a notice of the window itself.
    EXPECT_EQ(notifier.shown, (std::vector<FakeNotifier::Shown>{{"tx-1", "Received", "+1 LBTC"}}));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, ui_kit::NoticeKind::Success);
    EXPECT_EQ(notices[0].second, "Saved to /home/user/Documents/history.csv");
    EXPECT_TRUE(sent.messages.empty());
}

// --- Stack rendering ---------------------------------------------------------------------

TEST_F(ViewFixture, BeforeTheFirstStackOnlyTheSpinnerShowsAndNothingIsDropped) {
    // State is filled in before any stack has come. Having no stack yet differs from having one
    // without these pages, so the render below must not clear the two fields.
    view.send_form.emplace();
    view.receive_qr_shown = true;
    const Element root = view.render();
    ASSERT_EQ(root.children.size(), 1u);
    const Element* starting = ui_kit::find(root, "app-starting");
    ASSERT_NE(starting, nullptr);
    EXPECT_EQ(starting->children.at(0).kind, ui_kit::Kind::Spinner);
    EXPECT_EQ(texts(root), "Starting wallet…\n");
    EXPECT_TRUE(view.send_form);
    EXPECT_TRUE(view.receive_qr_shown);
}

// A main page with a wallet in it, for the tests that look at the content or the rail inside the
// main page.
page::Main one_wallet() {
    page::Main main;
    main.wallets = {"/w/a.vmk"};
    return main;
}

// Whether the rail draws the row as the current one (its accent border).
bool marked(const Element& root, std::string_view row) {
    // A row that is not drawn counts as unmarked, so a false result alone does not prove that the
    // row is there. The test below also expects another row to be marked in the same tree.
    const Element* e = ui_kit::find(root, row);
    return e && e->style.border_color == ui_kit::Color(design::c(0x00C5FF));
}

TEST_F(ViewFixture, PopupsStackOverTheMainPageAndOnlyTheTopOneDims) {
    const Element root =
        show({one_wallet(), page::Markets{}, page::SendTx{}, page::ErrorPopup{"x"}});
    // Four pages give three children because Markets is content and is drawn inside the main page.
    // It still counts as a place in the stack, so the popups at positions 2 and 3 are "layer-2"
    // and "layer-3".
    ASSERT_EQ(root.children.size(), 3u);  // main, then one layer per popup
    EXPECT_EQ(root.children[0].id, "main-page");
    EXPECT_TRUE(has(root.children[0], "markets-page")) << "the content sits in the main page";
    const Element& send = root.children[1];
    const Element& error = root.children[2];
    EXPECT_EQ(send.id, "layer-2");
    EXPECT_EQ(error.id, "layer-3");
    EXPECT_TRUE(has(send, "send-review"));
    EXPECT_TRUE(has(error, "error-ok-3"));
    for (const Element* layer : {&send, &error}) {
        EXPECT_TRUE(layer->style.absolute);
        EXPECT_TRUE(layer->style.blocks_mouse) << "a lower layer still takes the mouse";
    }
    // The lower popup's layer stays transparent; if both were dimmed, the main page would grow
    // darker with each popup opened.
    EXPECT_EQ(send.style.background, ui_kit::kTransparent);
    EXPECT_EQ(error.style.background, ui_kit::rgba(0x04121FB8));
}

TEST_F(ViewFixture, ABasePageAfterTheBaseIsAnEmptyPopupAndContentWithoutMainIsNotShown) {
    // Terms comes first and is the base. Main, being second, gets a popup layer with an empty
    // element in it, and Transactions has no main page to be drawn in, so two children remain.
    Element root = show({page::Terms{}, page::Main{}, page::Transactions{}});
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].id, "terms-page");
    const Element& layer = root.children[1];
    ASSERT_EQ(layer.children.size(), 1u);
    EXPECT_TRUE(layer.children[0].children.empty());
    EXPECT_FALSE(has(root, "standin-transactions"));
    EXPECT_FALSE(has(root, "main-page"));
}

TEST_F(ViewFixture, PopupDispatchGivesBaseAndContentPagesAnEmptyElement) {
    // These kinds are drawn as the base or as content, so the popup dispatch must give nothing for
    // them. On a failure the index printed tells which alternative of the page variant it was.
    for (const ui::UiPage& p : {ui::UiPage{page::FatalError{"x"}}, ui::UiPage{page::Terms{}},
                                ui::UiPage{page::Main{}}, ui::UiPage{page::Markets{}},
                                ui::UiPage{page::Addresses{}}, ui::UiPage{page::Transactions{}}}) {
        const Element e = view.render_popup(p, 1);
        EXPECT_TRUE(e.children.empty()) << p.index();
        EXPECT_TRUE(e.id.empty()) << p.index();
    }
}

// Here 1 stands for the swap, 2 for the peg, 3 for Ostrelle and 0 for none of them. The order and
// sent pages of the peg give 0, while the sent pages of the other two keep their mark. With two
// flow pages the lower one wins: a deposit below Peg gives 3, and Peg below Ostrelle gives 2.
TEST(RailHighlight, TheFirstFlowPageOfTheStackMarksTheRail) {
    const struct {
        ui::Pages stack;
        std::uint32_t rail;
    } cases[] = {
        {{page::Main{}}, 0},
        {{page::Main{}, page::InstantSwap{}}, 1},
        {{page::Main{}, page::InstantSwapSent{}}, 1},
        {{page::Main{}, page::Peg{}}, 2},
        {{page::Main{}, page::PegOrder{}}, 0},
        {{page::Main{}, page::PegSent{}}, 0},
        {{page::Main{}, page::OstrelleSent{}}, 3},
        {{page::Main{}, page::OstrelleDeposit{}, page::Peg{}}, 3},
        {{page::Main{}, page::Peg{}, page::Ostrelle{}}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(rail_highlight(c.stack), c.rail) << c.stack.size();
}

TEST_F(ViewFixture, LeavingThePegFormForItsOrderDropsTheFormAndTheRailMark) {
    Element root = show({one_wallet(), page::Peg{}});
    EXPECT_TRUE(view.peg_form) << "made by the form's first render";
    // Drawn again with the same stack: the form has to outlast a render, or what was typed would
    // be lost at the next redraw.
    root = view.render();
    EXPECT_TRUE(view.peg_form);
    EXPECT_TRUE(marked(root, "rail-peg"));
    EXPECT_FALSE(marked(root, "rail-wallet-page"));
    // The order page belongs to the peg flow but does not use the form, and its highlight is 0, so
    // the mark moves to the wallet row.
    root = show({one_wallet(), page::PegOrder{}});
    EXPECT_FALSE(view.peg_form);
    EXPECT_FALSE(marked(root, "rail-peg"));
    EXPECT_TRUE(marked(root, "rail-wallet-page"));
}

TEST_F(ViewFixture, EachCachedFormLivesWhileItsPageIsOnTheStack) {
    namespace SP = ui::settings_page;
    // Each case: a stack that keeps the field, one that drops it, and how to fill and probe it.
    const struct {
        // Printed when a check fails, since the rows share the same two checks.
        const char* field;
        ui::Pages keeps;
        // Often a near neighbour of the page that keeps the field: Settings at its menu instead of
        // at SetPin shows that the sub-page counts, not just the dialog being open.
        ui::Pages drops;
        // Does nothing for memo_input and search_input, whose pages make the input themselves
        // while they are drawn.
        std::function<void(AppView&)> fill;
        std::function<bool(const AppView&)> present;
    } cases[] = {
        {"review_form",
         {page::Main{}, page::ReviewMnemonic{}},
         {page::Main{}},
         [](AppView& v) { v.review_form.emplace(v, page::ReviewMnemonic{}); },
         [](const AppView& v) { return !!v.review_form; }},
        {"descriptors_input",
         {page::Main{}, page::AddWallet{}, page::WatchOnly{}},
         {page::Main{}, page::AddWallet{}},
         [](AppView& v) { v.descriptors_input = ui_kit::TextInput::create({}); },
         [](const AppView& v) { return !!v.descriptors_input; }},
        {"pin_form in settings",
         {page::Main{}, page::Settings{SP::SetPin{}}},
         {page::Main{}, page::Settings{SP::Menu{}}},
         [](AppView& v) { v.pin_form.emplace(); },
         [](const AppView& v) { return !!v.pin_form; }},
        {"pin_form of a new wallet",
         {page::Main{}, page::NewWalletPin{}},
         {page::Main{}, page::ReviewMnemonic{}},
         [](AppView& v) { v.pin_form.emplace(); },
         [](const AppView& v) { return !!v.pin_form; }},
        {"receive_qr_shown",
         {page::Main{}, page::ShowAddress{}},
         {page::Main{}, page::GetAddress{}},
         [](AppView& v) { v.receive_qr_shown = true; },
         [](const AppView& v) { return v.receive_qr_shown; }},
        {"tether_form",
         {page::Main{}, page::OstrelleConfirm{}},
         {page::Main{}, page::OstrelleSent{}},
         [](AppView& v) { v.tether_form.emplace(); },
         [](const AppView& v) { return !!v.tether_form; }},
        {"deposit_qr_shown",
         {page::Main{}, page::OstrelleDeposit{}},
         {page::Main{}, page::Ostrelle{}},
         [](AppView& v) { v.deposit_qr_shown = true; },
         [](const AppView& v) { return v.deposit_qr_shown; }},
        {"memo_input",
         {page::Main{}, details("a", "")},
         {page::Main{}},
         [](AppView&) {},
         [](const AppView& v) { return !!v.memo_input; }},
        {"search_input",
         {page::Main{}, page::Transactions{}},
         {page::Main{}, page::Addresses{}},
         [](AppView&) {},
         [](const AppView& v) { return !!v.search_input; }},
        {"country_form",
         {page::Main{}, page::CountryRestrictions{}},
         {page::Main{}},
         [](AppView& v) { v.country_form.emplace(ui_kit::TextInput::create({}), nullptr); },
         [](const AppView& v) { return !!v.country_form; }},
        // The settings renderer drops these only while it draws another sub-page; closing the
        // dialog must drop them too, or a typed recovery phrase stays in a live input.
        {"restore_input",
         {page::Main{}, page::Settings{SP::RestoreSeed{}}},
         {page::Main{}},
         [](AppView& v) { v.restore_input = ui_kit::TextInput::create({}); },
         [](const AppView& v) { return !!v.restore_input; }},
        {"proxy_form",
         {page::Main{}, page::Settings{SP::Proxy{}}},
         {page::Main{}},
         [](AppView& v) { v.proxy_form.emplace(); },
         [](const AppView& v) { return !!v.proxy_form; }},
        {"electrum_form",
         {page::Main{}, page::Settings{SP::Electrum{}}},
         {page::Main{}},
         [](AppView& v) { v.electrum_form.emplace(); },
         [](const AppView& v) { return !!v.electrum_form; }},
        {"export_qr_row",
         {page::Main{}, page::Settings{SP::Export{}}},
         {page::Main{}},
         [](AppView& v) { v.export_qr_row = 2; },
         [](const AppView& v) { return !!v.export_qr_row; }},
    };
    for (const auto& c : cases) {
        // Brings the page onto the stack before the field is filled, since the previous row left
        // the view at a stack of its own.
        show(c.keeps);
        c.fill(view);
        // The same stack once more, after the fill: the field must survive both the new effect and
        // another render.
        show(c.keeps);
        EXPECT_TRUE(c.present(view)) << c.field << " while its page is there";
        // The page leaves and one render follows, by which time the field must be empty.
        show(c.drops);
        EXPECT_FALSE(c.present(view)) << c.field << " once its page has gone";
    }
}

TEST_F(ViewFixture, TheMemoInputIsNewForAnotherTransactionOnly) {
    show({page::Main{}, details("a", "rent")});
    ASSERT_TRUE(view.memo_input);
    // Keeps the first input alive, so the comparisons below can tell a kept input from a new one.
    const auto first = view.memo_input->second;
    EXPECT_EQ(first->text(), "rent");
    // The same transaction with another memo: the input stays as it is, so an update from the core
    // does not replace the field under the user's hands.
    show({page::Main{}, details("a", "changed")});
    EXPECT_EQ(view.memo_input->second, first);
    // Another txid brings a new input, and the key stored beside it changes with it.
    show({page::Main{}, details("b", "")});
    EXPECT_NE(view.memo_input->second, first);
    EXPECT_EQ(view.memo_input->first, "b");
}

// --- Popups ------------------------------------------------------------------------------

TEST_F(ViewFixture, TwoErrorPopupsHaveButtonsOfTheirOwn) {
    // The button ids end in the popup's place in the stack, 1 and 2 here because the main page is
    // 0. With one id for both, a click could not be tied to the right popup.
    Element root = show({page::Main{}, page::ErrorPopup{"first"}, page::ErrorPopup{"second"}});
    EXPECT_TRUE(has(root, "error-ok-1"));
    EXPECT_TRUE(has(root, "error-ok-2"));
}

TEST_F(ViewFixture, SentConfirmationsShowTheirTitleBodyAndCloseTheirOwnFlow) {
    page::MarketOrderSent order;
    order.txid[0] = 0xAB;  // shown last: the id's text is in reverse byte order
    page::InstantSwapSent swap;
    // The two swap ids are 32 bytes shown as 64 hex digits: the untouched one gives 64 zeros, and
    // the one with its first byte set gives 62 zeros and then "ab". The other rows pass their id
    // as text, which is shown unchanged.
    const struct {
        ui::UiPage popup;
        std::string title, body, txid;
        // What the close button sends. Each flow has a message of its own, and the order's is
        // nested in the one for Markets.
        ui::UiMsg close;
    } cases[] = {
        {page::SendTxSent{"tx1"}, "Transaction sent",
         "The transaction was broadcast to the network.", "tx1",
         ui::msg::SendTx{ui::page_msg::Close{}}},
        {page::OstrelleSent{"tx2", "Tron", std::nullopt}, "USDt sent",
         "The USDt is on its way to Ostrelle, which pays USDT on Tron.", "tx2",
         ui::msg::Ostrelle{ui::ostrelle_msg::Close{}}},
        {swap, "Swap sent", "The swap transaction was submitted to the Velmarin server.",
         std::string(64, '0'), ui::msg::InstantSwap{ui::page_msg::Close{}}},
        {order, "Order filled", "The swap transaction was submitted to the Velmarin server.",
         std::string(62, '0') + "ab",
         ui::msg::Markets{ui::markets_msg::Order{ui::order_msg::CloseSent{}}}},
        {page::PegSent{"tx3", false}, "Peg-in sent",
         "The transaction to the peg address was broadcast to the network.", "tx3",
         ui::msg::Peg{ui::page_msg::Close{}}},
        {page::PegSent{"tx4", true}, "Peg-out sent",
         "The transaction to the peg address was broadcast to the network.", "tx4",
         ui::msg::Peg{ui::page_msg::Close{}}},
    };
    for (const auto& c : cases) {
        sent.messages.clear();
        Element root = show({page::Main{}, c.popup});
        ASSERT_NE(ui_kit::find(root, "sent-title"), nullptr);
        EXPECT_EQ(ui_kit::find(root, "sent-title")->text, c.title);
        EXPECT_EQ(ui_kit::find(root, "sent-body")->text, c.body);
        // The id is shown with break marks between its characters but copied without them, so the
        // marks are removed here and not in the check of the clipboard.
        EXPECT_EQ(unbroken(ui_kit::find(root, "sent-txid")->text), c.txid);
        click(root, "sent-close");
        EXPECT_EQ(sent.messages, std::vector<ui::UiMsg>{c.close}) << c.title;
        // The recording desktop is shared by the rows, so the last row's copy is cleared before
        // this click.
        desktop.copied.clear();
        click(root, "sent-copy");
        EXPECT_EQ(desktop.copied, std::vector<std::string>{c.txid});
    }
}

TEST_F(ViewFixture, ConnectJadeListsTheDevicesFoundOrSearches) {
    // No device and no error: the popup shows that it is still searching.
    Element root = show({page::Main{}, page::AddWallet{}, page::ConnectJade{}});
    EXPECT_TRUE(has(root, "connect-jade-searching"));
    EXPECT_FALSE(has(root, "connect-jade-error"));
    EXPECT_FALSE(has(root, "jade-device-0"));
    const std::string shown = texts(root);
    EXPECT_NE(shown.find("Connect Jade\n"), std::string::npos);
    EXPECT_NE(shown.find("Looking for a Jade…"), std::string::npos);
    // Going back cancels the whole AddWallet flow's step with that flow's own message; the popup
    // has none of its own.
    click(root, "connect-jade-back");
    EXPECT_EQ(sent.messages,
              std::vector<ui::UiMsg>{ui::msg::AddWallet{ui::add_wallet_msg::Cancel{}}});

    sent.messages.clear();
    // Devices and an error at once: the list and the error are both shown, and the searching line
    // goes.
    root = show({page::Main{}, page::ConnectJade{{"Jade A", "Jade B"}, "permission denied", 0}});
    EXPECT_FALSE(has(root, "connect-jade-searching"));
    EXPECT_TRUE(has(root, "jade-device-0"));
    EXPECT_TRUE(has(root, "jade-device-1"));
    const std::string with_error = texts(root);
    // The texts come in tree order, so a smaller position means the row stands higher in the
    // popup.
    const auto error_at = with_error.find("Can't look for devices: permission denied");
    ASSERT_NE(error_at, std::string::npos);
    EXPECT_LT(error_at, with_error.find("Jade A")) << "the error row is above the devices";
    // The second device is picked on purpose: a handler that used the first entry would pass with
    // the other button.
    click(root, "jade-device-1");
    EXPECT_EQ(sent.messages,
              std::vector<ui::UiMsg>{ui::msg::AddWallet{ui::add_wallet_msg::SelectJade{"Jade B"}}});
}

constexpr std::string_view kAddress =
    "lq1qqvx5t8dc4ufw2m8x0dwnpqelcuyptsg9pwc0a4q7jv3m9cyzd6tftdr6ytjm8l7n0cm4z5aq3rnjgke6p9yht3lxs0"
    "5aguk4n";

TEST_F(ViewFixture, TheReceivePopupTellsTheChainsApart) {
    // The last field of ShowAddress chooses the chain: false gives the Liquid texts, true the
    // Bitcoin ones.
    Element liquid = show({page::Main{}, page::ShowAddress{std::string(kAddress), {}, false}});
    EXPECT_EQ(texts(*ui_kit::find(liquid, "receive-chain")), "Liquid\n");
    EXPECT_TRUE(has(liquid, "receive-confidential"));
    EXPECT_NE(texts(liquid).find("Your Liquid address"), std::string::npos);
    EXPECT_NE(texts(liquid).find("Accepts any Liquid asset"), std::string::npos);
    EXPECT_EQ(unbroken(ui_kit::find(liquid, "receive-address")->text), kAddress);

    Element bitcoin = show({page::Main{}, page::ShowAddress{"bc1qxyz", {}, true}});
    EXPECT_EQ(texts(*ui_kit::find(bitcoin, "receive-chain")), "Bitcoin\n");
    // The confidential mark belongs to Liquid addresses, so the Bitcoin popup has to leave it out,
    // not just change its text.
    EXPECT_FALSE(has(bitcoin, "receive-confidential"));
    EXPECT_NE(texts(bitcoin).find("Your bitcoin address"), std::string::npos);
    EXPECT_NE(texts(bitcoin).find("Send only bitcoin"), std::string::npos);
}

TEST_F(ViewFixture, TheDeviceCheckShowsItsState) {
    // Makes the same stack for each state, so the check is the one thing that differs between the
    // renders below.
    auto with = [](std::optional<page::AddressCheck> check) {
        return ui::Pages{page::Main{}, page::ShowAddress{std::string(kAddress), check, false}};
    };
    // An empty check means there is nothing to compare on a device, so the button is missing and
    // not merely disabled.
    Element none = show(with(std::nullopt));
    EXPECT_FALSE(has(none, "address-verify"));

    Element idle = show(with(page::address_check::Idle{}));
    EXPECT_TRUE(ui_kit::find(idle, "address-verify")->enabled);
    click(idle, "address-verify");
    EXPECT_EQ(sent.messages, std::vector<ui::UiMsg>{ui::msg::GetAddress{ui::page_msg::Verify{}}});

    // While the device is asked, the button stays in place but is disabled and marked busy, which
    // keeps a second request from being started.
    Element checking = show(with(page::address_check::Checking{}));
    const Element* busy = ui_kit::find(checking, "address-verify");
    EXPECT_FALSE(busy->enabled);
    EXPECT_TRUE(busy->busy);

    Element verified = show(with(page::address_check::Verified{}));
    EXPECT_NE(texts(verified).find("Your Jade shows the same address"), std::string::npos);

    Element failed = show(with(page::address_check::Failed{"declined on the device"}));
    EXPECT_TRUE(has(failed, "address-check-failed"));
    EXPECT_NE(texts(failed).find("declined on the device"), std::string::npos);
    EXPECT_TRUE(ui_kit::find(failed, "address-verify")->enabled) << "the check can be tried again";
}

TEST_F(ViewFixture, TheQrButtonTogglesTheCodeAndAReopenedPopupStartsWithout) {
    const ui::Pages stack{page::Main{}, page::ShowAddress{std::string(kAddress), {}, false}};
    Element root = show(stack);
    EXPECT_FALSE(has(root, "receive-qr"));
    EXPECT_EQ(ui_kit::find(root, "address-qr")->tooltip, "Show a QR code");
    click(root, "address-qr");
    EXPECT_EQ(redraws, 2);  // the stack, then the toggle
    // The click flips a flag and asks for a redraw; `root` is still the old tree, so a new render
    // is needed to see the code.
    root = view.render();
    EXPECT_TRUE(has(root, "receive-qr"));
    EXPECT_EQ(ui_kit::find(root, "address-qr")->tooltip, "Hide the QR code");
    click(root, "address-qr");
    root = view.render();
    EXPECT_FALSE(has(root, "receive-qr"));

    // The code is shown once more before the popup closes, so that the reopened one would still
    // have it if the flag were kept. The address is the same, so it cannot be a change of address
    // that clears it.
    click(root, "address-qr");
    show({page::Main{}});
    root = show(stack);
    EXPECT_FALSE(has(root, "receive-qr"));
}

TEST_F(ViewFixture, AnAddressTooLongForACodeShowsNone) {
    // Digits are what a QR code packs most densely, and the largest one holds 7089 of them, so
    // 8000 do not fit in any size.
    Element root = show({page::Main{}, page::ShowAddress{std::string(8000, '7'), {}, false}});
    click(root, "address-qr");
    root = view.render();
    EXPECT_FALSE(has(root, "receive-qr"));
    // The tooltip goes by whether a code is drawn: after the click it still offers to show one,
    // since none could be made.
    EXPECT_EQ(ui_kit::find(root, "address-qr")->tooltip, "Show a QR code");
}

TEST_F(ViewFixture, CopyAndBothCloseButtons) {
    Element root = show({page::Main{}, page::ShowAddress{std::string(kAddress), {}, false}});
    click(root, "address-copy");
    // The clipboard gets the address as the core gave it, without the break marks of the label.
    EXPECT_EQ(desktop.copied, std::vector<std::string>{std::string(kAddress)});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].second, "Address copied to clipboard");
    EXPECT_TRUE(sent.messages.empty()) << "copying tells the core nothing";
    // Both buttons can be clicked in one tree because closing just sends a message; the popup goes
    // when the core answers with a new stack.
    click(root, "receive-close");
    click(root, "address-close");
    const ui::UiMsg close = ui::msg::GetAddress{ui::page_msg::Close{}};
    EXPECT_EQ(sent.messages, (std::vector<ui::UiMsg>{close, close}));
}

}  // namespace
}  // namespace velmarin::app_view
