// The add-wallet wizard's pages as element trees: the add-wallet choices, the watch-only and AMP0
// set-up popups, and the recovery-phrase popup with its import editor: what each shows, what
// its form keeps, and what each click, key and edit sends.
#include <gtest/gtest.h>

#include <functional>

#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/src/ui/address_kind.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/tests/shell_support.h"
#include "velmarin_desktop/ui/tests/tree_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace aw = velmarin_desktop::ui::add_wallet_msg;
using test_support::clickable;
using test_support::get;
using test_support::ids;
using test_support::Sent;
using test_support::texts;
using test_support::tone;
using ui::Secret;
using ui_kit::Element;
using velmarin_wallet::network::Network;

// Only the last word differs, so a test can tell the last slot from the others by its text.
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// 24 valid words, each a different one so that a slot's word says which it is.
constexpr const char* kPhrase24 =
    "ability able about above absent absorb abstract absurd abuse access accident account "
    "accuse achieve acid acoustic acquire across act action actor actress actual adapt";

ui::UiMsg wizard(ui::UiAddWallet m) {
    return ui::msg::AddWallet{std::move(m)};
}

// The form takes its first checkbox states from the page, so expectations about checked boxes and
// sent accounts rest on these two flags.
ui::AccountFlags defaults() {
    ui::AccountFlags a;
    a.p2wpkh = true;
    a.p2sh_wpkh = true;
    return a;
}
// The phrase decides the kind of popup: an empty one gives the import editor, any other used here
// gives the phrase field of a new wallet.
page::ReviewMnemonic review(std::string phrase, Network network = Network::Mainnet) {
    return {Secret(std::move(phrase)), defaults(), network};
}

// Drives the view without a window. Pages go in as an effect, render() gives a tree, and the
// helpers find an element by id, call its callback and render again. A callback changes the view's
// state but not the tree already in root, so a test that calls one directly must call again()
// before it reads the tree.
struct WizardPages : ::testing::Test {
    // The tests compare whole sentences, so the language is fixed, and it is declared ahead of the
    // view so that it is set before the view is built.
    velmarin_desktop::ScopedLanguage english{"en"};
    Sent sent;
    testing_ui::RecordingDesktop desktop;
    int redraws = 0;
    app_view::AppView view{[this] {
        app_view::Services s;
        // Redraw requests are only counted here; the tests render for themselves.
        s.redraw = [this] { ++redraws; };
        return s;
    }()};
    Element root;

    // The returned reference is to root itself. The next show() or again() assigns over it, so an
    // element found earlier must not be used after that.
    Element& show(ui::Pages stack) {
        view.handle_effect(ui::effect::Pages{std::move(stack)});
        return root = view.render();
    }
    Element& again() { return root = view.render(); }
    // Refuses an element that is missing its handler or is disabled, as a user could not click it.
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    void click(std::string_view id) {
        const Element& e = get(root, id);
        ASSERT_TRUE(e.on_click) << id;
        ASSERT_TRUE(e.enabled) << id;
        // The element belongs to root, which again() replaces, so the handler must run first.
        e.on_click();
        again();
    }
    // The index is passed on unchecked, which lets a test pick a row that does not exist.
    void pick(std::string_view id, std::size_t index) {
        const Element& e = get(root, id);
        ASSERT_TRUE(e.on_select) << id;
        e.on_select(index);
        again();
    }
    // Passes the wanted state instead of flipping the present one, so the call does not depend on
    // what was checked before.
    void check(std::string_view id, bool on) {
        const Element& e = get(root, id);
        ASSERT_TRUE(e.on_toggle) << id;
        ASSERT_TRUE(e.enabled) << id;
        e.on_toggle(on);
        again();
    }
    // Leaves an empty list behind, so each expectation covers just the messages sent since the
    // last call.
    std::vector<ui::UiMsg> take() { return std::exchange(sent.messages, {}); }
    // Valid only while a review page is shown. Showing a different review page builds another
    // form, so the reference must not be kept across that.
    review_mnemonic::ReviewForm& form() { return *view.review_form; }
    // The user typing the whole text of the word input, and pressing Enter in it.
    void type_word(std::string text) {
        // The text replaces the whole input, as one edit, and does not add to what is there.
        form().word_input->user_edited(std::move(text));
        again();
    }
    void enter() {
        form().word_input->user_pressed_enter(ui_kit::TextInput::Enter::Plain);
        again();
    }
};

// --- Add-wallet choices --------------------------------------------------------------------

TEST_F(WizardPages, TheAddWalletPopupOffersFourOptionsInOrderAndCancelEachSendingOneMessage) {
    show({page::Main{}, page::AddWallet{}});
    EXPECT_NE(ui_kit::find(root, "modal-card-480"), nullptr);
    const std::vector<std::string> order = {"add-wallet-create", "add-wallet-import",
                                            "add-wallet-jade", "add-wallet-watch-only",
                                            "add-wallet-cancel"};
    // Layers are numbered from the bottom of the stack starting at zero, so a popup straight above
    // the main page is layer-1.
    EXPECT_EQ(clickable(get(root, "layer-1")), order);
    // A click only records its message and does not change the page stack, so all five buttons can
    // be clicked in one showing.
    for (const std::string& id : order) click(id);
    EXPECT_EQ(take(), (std::vector<ui::UiMsg>{wizard(aw::CreateNew{}), wizard(aw::ImportExisting{}),
                                              wizard(aw::ConnectJade{}), wizard(aw::WatchOnly{}),
                                              wizard(aw::Cancel{})}));
    EXPECT_NE(texts(get(root, "add-wallet-create")).find("Generate a fresh 12-word mnemonic."),
              std::string::npos);
}

// --- Watch-only ----------------------------------------------------------------------------

ui::Pages watch(page::WatchOnly w) {
    return {page::Main{}, page::AddWallet{}, std::move(w)};
}

TEST_F(WizardPages, TheWatchOnlyPopupShowsTheFoundAccountsThenProblemsThenNotes) {
    page::WatchOnly w;
    // One Liquid and one bitcoin account, so that the labels below prove each kind gets its own
    // prefix.
    w.accounts = {ui::Account::P2wpkh, ui::BtcAccount::P2tr};
    w.problems = {"first problem", "second problem"};
    w.notes = {"a note"};
    w.savable = true;
    // With no network the heading still ends in the separator and a space, which the last row pins
    // down.
    const struct {
        std::optional<Network> network;
        std::string kicker;
    } networks[] = {{Network::Mainnet, "ACCOUNTS FOUND · LIQUID"},
                    {Network::Testnet, "ACCOUNTS FOUND · LIQUID TESTNET"},
                    {Network::Regtest, "ACCOUNTS FOUND · REGTEST"},
                    {std::nullopt, "ACCOUNTS FOUND · "}};
    for (const auto& n : networks) {
        w.network = n.network;
        show(watch(w));
        const Element& found = get(root, "watch-only-found");
        EXPECT_EQ(found.children.front().text, n.kicker);
    }
    // These read the tree left by the last pass of the loop, the one without a network; the
    // account labels do not need one.
    EXPECT_EQ(texts(get(root, "watch-only-account-0")), "Liquid Native SegWit\n");
    EXPECT_EQ(texts(get(root, "watch-only-account-1")), "Bitcoin Taproot\n");
    // Found section, error notes, caution notes, in that order and in the model's order.
    EXPECT_EQ(
        ids(get(root, "modal-card-560"), "watch-only-"),
        (std::vector<std::string>{
            "watch-only-descriptors", "watch-only-found", "watch-only-account-0",
            "watch-only-account-1", "watch-only-problem-0", "watch-only-problem-1",
            "watch-only-note-0", "watch-only-back", "watch-only-open-file", "watch-only-save"}));
    // The icon is what tells an error from a mere caution, so the two lists must not share one.
    EXPECT_EQ(get(root, "watch-only-problem-0").children.front().icon, "circle-x");
    EXPECT_EQ(get(root, "watch-only-note-0").children.front().icon, "triangle-alert");
    EXPECT_NE(texts(get(root, "watch-only-problem-1")).find("second problem"), std::string::npos);

    // A page without accounts has no found section at all, not an empty one under its heading.
    show(watch(page::WatchOnly{}));
    EXPECT_EQ(ui_kit::find(root, "watch-only-found"), nullptr);
    EXPECT_EQ(texts(root).find("ACCOUNTS FOUND"), std::string::npos);
    EXPECT_EQ(view.descriptors_input->placeholder(), "ct(slip77(…),elwpkh([…]xpub…/<0;1>/*))");
    // size() counts UTF-8 bytes: 35 ASCII characters and three ellipses of three bytes each make
    // 44.
    EXPECT_EQ(watch_only::kPlaceholder.size(), 44u);
}

// Busy shuts every control but Back, even when the accounts are savable, and Save also needs the
// savable flag. A loaded file changes which input is shown but not these rules.
TEST_F(WizardPages, BusyAndSavableDecideWhatTheWatchOnlyControlsAllow) {
    const struct {
        const char* name;
        bool file, busy, savable;
        bool input, open, save;  // enabled: the area or the forget button, Open file, Save
    } cases[] = {
        {"idle, nothing to save", false, false, false, true, true, false},
        {"idle, savable", false, false, true, true, true, true},
        {"busy, savable", false, true, true, false, false, false},
        {"a file, idle", true, false, true, true, true, true},
        {"a file, busy", true, true, false, false, false, false},
    };
    for (const auto& c : cases) {
        page::WatchOnly w;
        w.accounts = {ui::Account::P2wpkh};
        if (c.file) w.file_name = "export.json";
        w.busy = c.busy;
        w.savable = c.savable;
        show(watch(w));
        const char* input = c.file ? "watch-only-forget-file" : "watch-only-descriptors";
        // The text area and the forget button exclude each other, so the one that does not fit the
        // case must be missing, not just disabled.
        EXPECT_EQ(ui_kit::find(root, c.file ? "watch-only-descriptors" : "watch-only-forget-file"),
                  nullptr)
            << c.name;
        EXPECT_EQ(get(root, input).enabled, c.input) << c.name;
        EXPECT_EQ(get(root, "watch-only-open-file").enabled, c.open) << c.name;
        EXPECT_EQ(get(root, "watch-only-save").enabled, c.save) << c.name;
        EXPECT_TRUE(get(root, "watch-only-back").enabled) << c.name;
        // A click that slips through a disabled control sends nothing.
        for (const char* id : {"watch-only-open-file", "watch-only-save", input}) {
            // Calls the handler without looking at the enabled flag, so the handler itself must
            // refuse as well. An element with no handler is fine too.
            if (const Element* e = ui_kit::find(root, id); e && e->on_click) e->on_click();
        }
        get(root, "watch-only-back").on_click();
        // Built in the order of the calls above: Open file, Save, forget, then Back. The text area
        // adds nothing, since a click on it sends no message, and Back sends Cancel even while
        // busy.
        std::vector<ui::UiMsg> expected;
        if (c.open) expected.push_back(wizard(aw::WatchOnlyOpenFile{}));
        if (c.save) expected.push_back(wizard(aw::WatchOnlySave{}));
        if (c.file && c.input) expected.push_back(wizard(aw::WatchOnlyClearFile{}));
        expected.push_back(wizard(aw::Cancel{}));
        const auto sent_now = take();
        EXPECT_EQ(sent_now, expected) << c.name;
    }
}

TEST_F(WizardPages, TheDescriptorsAreaSendsItsWholeTextAndOutlivesTheFileRowButNotThePopup) {
    show(watch(page::WatchOnly{}));
    // Kept through the whole test, so that later lines can tell whether the view still uses this
    // very input.
    const auto area = view.descriptors_input;
    ASSERT_TRUE(area);
    EXPECT_TRUE(area->multi_line());
    EXPECT_EQ(area->min_rows(), 4);
    EXPECT_EQ(area->max_rows(), 8);
    // The spaces at both ends must arrive untrimmed, and an emptied area must send the empty text
    // instead of nothing.
    area->user_edited(" elwpkh(a)\nwpkh(b) ");
    area->user_edited("");
    EXPECT_EQ(take(), (std::vector<ui::UiMsg>{wizard(aw::WatchOnlyText{" elwpkh(a)\nwpkh(b) "}),
                                              wizard(aw::WatchOnlyText{""})}));
    area->user_edited("typed");
    // Drops the message of this edit; the text stays in the input for the check after the file is
    // gone.
    take();

    page::WatchOnly with_file;
    with_file.file_name = "savings.json";
    show(watch(with_file));
    EXPECT_EQ(ui_kit::find(root, "watch-only-descriptors"), nullptr);
    EXPECT_NE(texts(get(root, "watch-only-file")).find("Accounts of the file savings.json"),
              std::string::npos);
    // The click only asks for the file to be forgotten. The area comes back when a page without a
    // file is shown.
    click("watch-only-forget-file");
    EXPECT_EQ(take(), std::vector<ui::UiMsg>{wizard(aw::WatchOnlyClearFile{})});
    show(watch(page::WatchOnly{}));
    // Same input and same text as before the file: the view kept it while the file row stood in
    // its place.
    EXPECT_EQ(get(root, "watch-only-descriptors").input, area);
    EXPECT_EQ(area->text(), "typed");

    // Back to the choices and in again: a new, empty area.
    show({page::Main{}, page::AddWallet{}});
    show(watch(page::WatchOnly{}));
    ASSERT_TRUE(view.descriptors_input);
    // Showing the choices without the popup dropped the old input, so the text of an abandoned
    // visit does not come back.
    EXPECT_NE(view.descriptors_input, area);
    EXPECT_EQ(view.descriptors_input->text(), "");
    // Neither dropping the old area nor making the new one may count as an edit and send a text.
    EXPECT_TRUE(take().empty());
}

// --- AMP0 set-up ---------------------------------------------------------------------------

TEST_F(WizardPages, TheAmp0SetUpShowsItsSpinnerTheLastFailureAndCancel) {
    show({page::Main{}, page::AddWallet{}, review(kPhrase), page::Amp0Setup{}});
    EXPECT_NE(ui_kit::find(root, "modal-card-440"), nullptr);
    EXPECT_EQ(ui_kit::find(root, "amp0-setup-error"), nullptr);
    EXPECT_EQ(get(root, "amp0-setup-status").children.front().kind, ui_kit::Kind::Spinner);
    // The popup is fourth in the stack, hence layer-3, and Cancel is the only thing in it that
    // reacts to a click.
    EXPECT_EQ(clickable(get(root, "layer-3")), std::vector<std::string>{"amp0-setup-cancel"});

    show({page::Main{}, page::AddWallet{}, review(kPhrase),
          page::Amp0Setup{"connection error: refused"}});
    // The page carries the bare failure; the popup adds the words that say it is trying again.
    EXPECT_EQ(texts(get(root, "amp0-setup-error")),
              "Failed, retrying: connection error: refused\n");
    EXPECT_EQ(get(root, "amp0-setup-error").style.text.color, tone(0xFF7878));
    click("amp0-setup-cancel");
    EXPECT_EQ(take(), std::vector<ui::UiMsg>{wizard(aw::Cancel{})});
}

// --- Recovery-phrase popup -----------------------------------------------------------------

ui::UiMsg import(std::string phrase, Network network, ui::AccountFlags accounts = defaults()) {
    // Builds the message that Save should send, with the default accounts unless a test has
    // changed the checkboxes.
    return wizard(aw::Import{network, Secret(std::move(phrase)), accounts});
}

TEST_F(WizardPages, ANewWalletShowsItsPhraseAndSavesTheFieldExactlyAsTyped) {
    show({page::Main{}, page::AddWallet{}, review(kPhrase)});
    EXPECT_NE(ui_kit::find(root, "modal-card-560"), nullptr);
    EXPECT_NE(texts(root).find("Your new wallet"), std::string::npos);
    // A page with a phrase gets one editable text field holding it, and no slot editor.
    EXPECT_EQ(get(root, "review-phrase").input->text(), kPhrase);
    EXPECT_EQ(get(root, "review-phrase").input->min_rows(), 3);
    EXPECT_EQ(get(root, "review-phrase").input->max_rows(), 6);
    // An undo history would hold further copies of the phrase.
    EXPECT_FALSE(get(root, "review-phrase").input->keeps_undo());
    EXPECT_EQ(ui_kit::find(root, "review-editor"), nullptr);
    EXPECT_TRUE(get(root, "review-p2wpkh").checked);
    EXPECT_TRUE(get(root, "review-p2sh-wpkh").checked);
    EXPECT_FALSE(get(root, "review-amp0").checked);
    // Row 0 is Mainnet and row 1 is Testnet.
    EXPECT_EQ(get(root, "review-network").selected, std::optional<std::size_t>(0));

    // Words are runs between white space, so blanks alone count as none. Save asks for at least
    // one word and not for a full phrase: 1 and 13 words both enable it.
    const struct {
        std::string text;
        std::string count;
        bool save;
    } edits[] = {
        {kPhrase, "12 words", true},
        {"", "0 words", false},
        {" \n\t ", "0 words", false},
        {"word", "1 words", true},
        {std::string(" ") + kPhrase + " extra\n", "13 words", true},
    };
    const auto input = view.review_form->phrase_input;
    for (const auto& e : edits) {
        input->user_edited(e.text);
        again();
        EXPECT_EQ(get(root, "review-word-count-hint").text, e.count) << e.text;
        EXPECT_EQ(get(root, "review-save").enabled, e.save) << e.text;
    }
    EXPECT_TRUE(take().empty()) << "edits send nothing";
    click("review-save");
    // The last edit is sent with its leading space and final newline, so the field's text is
    // neither trimmed nor joined anew on the way out.
    EXPECT_EQ(take(), std::vector<ui::UiMsg>{
                          import(std::string(" ") + kPhrase + " extra\n", Network::Mainnet)});
    click("review-cancel");
    EXPECT_EQ(take(), std::vector<ui::UiMsg>{wizard(aw::Cancel{})});
}

TEST_F(WizardPages, TheNetworkDecidesAmp2AndTheAccountsDecideTheHintsAndSave) {
    show({page::Main{}, page::AddWallet{}, review(kPhrase)});
    EXPECT_FALSE(get(root, "review-amp2").enabled);
    pick("review-network", 1);
    EXPECT_TRUE(get(root, "review-amp2").enabled);
    // Enabling the box does not check it.
    EXPECT_FALSE(get(root, "review-amp2").checked);
    EXPECT_EQ(ui_kit::find(root, "review-amp2-hint"), nullptr);
    check("review-amp2", true);
    EXPECT_TRUE(get(root, "review-amp2").checked);
    EXPECT_NE(ui_kit::find(root, "review-amp2-hint"), nullptr);
    // Leaving Testnet must clear the flag and not only grey out the box, or a hidden choice would
    // be saved with a Mainnet wallet.
    pick("review-network", 0);
    EXPECT_FALSE(get(root, "review-amp2").checked);
    EXPECT_FALSE(get(root, "review-amp2").enabled);
    EXPECT_EQ(ui_kit::find(root, "review-amp2-hint"), nullptr);
    pick("review-network", 1);
    EXPECT_FALSE(get(root, "review-amp2").checked) << "Testnet again leaves AMP2 cleared";
    // The list has two rows, so index 2 is out of range and must leave the network as it was.
    pick("review-network", 2);
    EXPECT_EQ(form().network, Network::Testnet) << "no third row";

    check("review-amp0", true);
    EXPECT_NE(texts(get(root, "review-amp0-hint")).find("before the wallet is saved"),
              std::string::npos);
    check("review-amp0", false);
    EXPECT_EQ(ui_kit::find(root, "review-amp0-hint"), nullptr);

    // These were the last two accounts still on, since AMP0 was switched off again and AMP2 was
    // cleared by the change of network.
    check("review-p2wpkh", false);
    check("review-p2sh-wpkh", false);
    EXPECT_EQ(texts(get(root, "review-no-account")),
              "Select at least one account, Liquid or bitcoin.\n");
    EXPECT_EQ(get(root, "review-no-account").style.text.color, tone(0xFF7878));
    EXPECT_FALSE(get(root, "review-save").enabled);
    // One bitcoin account is enough; no Liquid account is required.
    check("review-btc-p2tr", true);
    EXPECT_EQ(ui_kit::find(root, "review-no-account"), nullptr);
    EXPECT_TRUE(get(root, "review-save").enabled);
    EXPECT_TRUE(take().empty()) << "toggles send nothing";
    // Toggles send no message, so the redraw request is the only sign to the window that the form
    // has changed. The helpers render on their own and would hide its absence.
    EXPECT_GT(redraws, 0);

    click("review-save");
    // Starts from flags that are all off, so the message must hold this account alone, with the
    // defaults and the cleared AMP flags gone.
    ui::AccountFlags chosen;
    chosen.btc_p2tr = true;
    EXPECT_EQ(take(), std::vector<ui::UiMsg>{import(kPhrase, Network::Testnet, chosen)});
}

TEST_F(WizardPages, ARegtestPageSelectsNoRadioAndSendsRegtestUntilOneIsPicked) {
    show({page::Main{}, page::AddWallet{}, review(kPhrase, Network::Regtest)});
    // There is no row for Regtest. The form still holds it, so Save sends Regtest and not the
    // first row.
    EXPECT_EQ(get(root, "review-network").selected, std::nullopt);
    EXPECT_FALSE(get(root, "review-amp2").enabled);
    click("review-save");
    // Picking a row replaces Regtest for the next Save, and with no Regtest row there is no way
    // back to it in the popup.
    pick("review-network", 1);
    click("review-save");
    EXPECT_EQ(take(), (std::vector<ui::UiMsg>{import(kPhrase, Network::Regtest),
                                              import(kPhrase, Network::Testnet)}));
}

TEST_F(WizardPages, TheFormSurvivesAnEqualPageAndIsRebuiltFromADifferentOne) {
    show({page::Main{}, page::AddWallet{}, review(kPhrase)});
    pick("review-network", 1);
    check("review-amp0", true);
    // Network, account and text now all differ from the page, so a rebuilt form could not pass for
    // the old one.
    view.review_form->phrase_input->user_edited("edited");
    const auto* before = &form();
    // The new page is compared with the page the form was built from, not with the edited form, so
    // the user's changes stay when the same page arrives again.
    show({page::Main{}, page::AddWallet{}, review(kPhrase)});
    EXPECT_EQ(&form(), before);
    EXPECT_EQ(form().network, Network::Testnet);
    EXPECT_TRUE(form().accounts.amp0);
    EXPECT_EQ(form().phrase_input->text(), "edited");

    // Another phrase makes another page: the form starts anew and the three edits are gone.
    show({page::Main{}, page::AddWallet{}, review(kPhrase24)});
    EXPECT_EQ(form().network, Network::Mainnet);
    EXPECT_EQ(form().accounts, defaults());
    EXPECT_EQ(form().phrase_input->text(), kPhrase24);
    EXPECT_EQ(form().words.size(), 24u);
    // The words of this phrase are all different, so the last one shows that the slots are filled
    // in order to the end.
    EXPECT_EQ(form().words[23], "adapt");

    // Closed and opened again: the page's values.
    show({page::Main{}, page::AddWallet{}});
    // The form goes away with its page, and its phrase and edits with it.
    EXPECT_FALSE(view.review_form);
    show({page::Main{}, page::AddWallet{}, review("")});
    // With no phrase the form is an import: twelve empty slots and not marked as generated.
    EXPECT_FALSE(form().generated);
    EXPECT_EQ(form().words, std::vector<std::string>(12));
    EXPECT_TRUE(take().empty());
}

TEST_F(WizardPages, AFormAskedOfAnotherPageIsABug) {
    // In this style the child process runs the test again from its start instead of going on from
    // a fork, which suits a program that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(review_mnemonic::form(view, page::AddWallet{}),
                 "review form is built from the review page only");
}

// --- Import editor -------------------------------------------------------------------------

// Slot tones: '.' empty (muted), 'v' a word (white), 'x' anything else (red).
std::string tones_of(const Element& root, std::size_t slots) {
    std::string out;
    for (std::size_t i = 0; i < slots; ++i) {
        const Element& button = get(root, ui_kit::element_id("review-word", i));
        // The second child of a slot's button holds its word, and at() throws if the button is
        // built otherwise.
        const auto color = button.children.at(1).style.text.color;
        // An unknown colour gives '?', which no expected string contains, so the failed comparison
        // shows which slot is wrong.
        out += color == tone(0x8FB3CC)   ? '.'
               : color == tone(0xFFFFFF) ? 'v'
               : color == tone(0xFF7878) ? 'x'
                                         : '?';
    }
    return out;
}

// Uses the program's own splitting, so the expected slots follow the same rules as the editor.
std::vector<std::string> words_of(std::string_view phrase) {
    return ui::phrase_words(phrase);
}

// Each row starts from a fresh editor, performs its acts in order, and then compares the form, the
// drawn slots, the suggestions and Save. Acts are stored functions that take the fixture, so the
// table can be written before any of them runs.
TEST_F(WizardPages, TheImportEditorFollowsTypingEnterClicksPastesAndTheWordCount) {
    using Act = std::function<void(WizardPages&)>;
    const auto type = [](std::string text) -> Act {
        return [text](WizardPages& t) { t.type_word(text); };
    };
    const Act enter = [](WizardPages& t) { t.enter(); };
    const auto paste = [](std::optional<std::string> text) -> Act {
        // The text is captured by copy because the act runs only in the loop below, long after
        // this lambda has returned.
        return [text](WizardPages& t) {
            // An empty optional stands for a clipboard that holds no text.
            t.desktop.clipboard = text;
            t.click("review-paste");
        };
    };
    const auto click = [](std::string id) -> Act { return [id](WizardPages& t) { t.click(id); }; };
    // Row 0 is 12 words and row 1 is 24.
    const auto count = [](std::size_t row) -> Act {
        return [row](WizardPages& t) { t.pick("review-word-count", row); };
    };
    const std::vector<std::string> empty12(12);
    std::vector<std::string> phrase12 = words_of(kPhrase);
    std::vector<std::string> phrase24 = words_of(kPhrase24);
    // Takes the list by value, so the shared lists stay unchanged for the other rows.
    const auto with = [](std::vector<std::string> w, std::size_t i, std::string s) {
        w[i] = std::move(s);
        return w;
    };
    // Ends with "account", the twelfth word, which the row that shrinks 24 slots to 12 expects in
    // the input.
    std::vector<std::string> first12(phrase24.begin(), phrase24.begin() + 12);
    std::string twelve_nbsp;
    // Joined only by U+00A0. Splitting at ASCII white space alone would see one long word and put
    // it all in one slot.
    for (const std::string& w : phrase12) twelve_nbsp += (twelve_nbsp.empty() ? "" : "\u00A0") + w;

    // The suggestion rows fix when Enter acts: "aban" has one suggestion, so Enter takes it and
    // moves on, while "ab" has several, so Enter does nothing. The list stops at eight, which cuts
    // off "absurd" and "abuse".
    const struct {
        const char* name;
        std::vector<Act> acts;
        // What the form stores, which can differ from the input: " ÉTÉ " in capitals is stored
        // trimmed and in lower case.
        std::vector<std::string> slots;
        std::size_t current;
        std::string input;
        std::vector<std::string> suggested;
        // One character per slot, so its length must equal that of the slots.
        std::string tones;
        bool save;
    } cases[] = {
        {"a fresh import", {}, empty12, 0, "", {}, "............", false},
        {"aban suggests its one word",
         {type("aban")},
         with(empty12, 0, "aban"),
         0,
         "aban",
         {"abandon"},
         "x...........",
         false},
        {"aban then Enter takes it and moves on",
         {type("aban"), enter},
         with(empty12, 0, "abandon"),
         1,
         "",
         {},
         "v...........",
         false},
        {"ab suggests the first 8 in list order; Enter does nothing",
         {type("ab"), enter},
         with(empty12, 0, "ab"),
         0,
         "ab",
         {"abandon", "ability", "able", "about", "above", "absent", "absorb", "abstract"},
         "x...........",
         false},
        {"a suggestion fills the slot",
         {type("ab"), click("review-suggest-about")},
         with(empty12, 0, "about"),
         1,
         "",
         {},
         "v...........",
         false},
        {"capitals are stored lower-case, the input keeps them",
         {type("ABANDON")},
         with(empty12, 0, "abandon"),
         0,
         "ABANDON",
         {},
         "v...........",
         false},
        {"an accented capital lowers by the simple mapping",
         {type(" \u00C9T\u00C9 ")},
         with(empty12, 0, "\u00E9t\u00E9"),
         0,
         " \u00C9T\u00C9 ",
         {},
         "x...........",
         false},
        {"a non-word is red and Enter keeps it",
         {type("xyzq"), enter},
         with(empty12, 0, "xyzq"),
         0,
         "xyzq",
         {},
         "x...........",
         false},
        {"inner white space stays in the slot",
         {type(" ab  cd ")},
         with(empty12, 0, "ab  cd"),
         0,
         " ab  cd ",
         {},
         "x...........",
         false},
        {"Enter on the last slot stays there",
         {paste(kPhrase), type("zoo"), enter},
         with(phrase12, 11, "zoo"),
         11,
         "zoo",
         {},
         "vvvvvvvvvvvv",
         true},
        {"a 24-word paste into 12 slots",
         {paste(kPhrase24)},
         phrase24,
         23,
         "adapt",
         {},
         std::string(24, 'v'),
         true},
        {"13 pasted words change nothing",
         {type("ab"), paste(std::string(kPhrase) + " zoo")},
         with(empty12, 0, "ab"),
         0,
         "ab",
         {"abandon", "ability", "able", "about", "above", "absent", "absorb", "abstract"},
         "x...........",
         false},
        {"a clipboard without text changes nothing",
         {paste(std::nullopt)},
         empty12,
         0,
         "",
         {},
         "............",
         false},
        {"12 typed words replace every slot, the last one unfinished",
         {click("review-word-4"), type("abandon abandon abandon abandon abandon abandon abandon "
                                       "abandon abandon abandon abandon abo")},
         with(phrase12, 11, "abo"),
         11,
         "abo",
         {"about", "above"},
         "vvvvvvvvvvvx",
         false},
        {"words apart by no-break spaces are words",
         {type(twelve_nbsp)},
         phrase12,
         11,
         "about",
         {},
         "vvvvvvvvvvvv",
         true},
        {"24 to 12 with slot 20 current",
         {paste(kPhrase24), click("review-word-19"), count(0)},
         first12,
         11,
         "account",
         {},
         "vvvvvvvvvvvv",
         true},
        {"12 to 24 keeps the words and the current slot",
         {paste(kPhrase), click("review-word-3"), count(1)},
         [&] {
             auto w = phrase12;
             // Growing adds empty slots at the end, so the twelve words keep their places and
             // slots 12 to 23 are blank.
             w.resize(24);
             return w;
         }(),
         3,
         "abandon",
         {},
         std::string(12, 'v') + std::string(12, '.'),
         false},
        {"the selected count changes nothing",
         {type("ab"), count(0)},
         with(empty12, 0, "ab"),
         0,
         "ab",
         {"abandon", "ability", "able", "about", "above", "absent", "absorb", "abstract"},
         "x...........",
         false},
        {"a grid click makes its slot current",
         {paste(kPhrase), click("review-word-6")},
         phrase12,
         6,
         "abandon",
         {},
         "vvvvvvvvvvvv",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Closes the popup first. Without this the next page would equal the last one, and the
        // form would keep the slots of the row before.
        show({page::Main{}, page::AddWallet{}});
        show({page::Main{}, page::AddWallet{}, review("")});
        for (const Act& act : c.acts) act(*this);
        EXPECT_EQ(form().words, c.slots);
        // Counts from zero and must stay within the slots. With slot 19 current, going from 24
        // words to 12 cuts that slot off, so the current one becomes 11.
        EXPECT_EQ(form().current, c.current);
        // The field keeps the user's own spelling while typing: "ABANDON" stays in capitals
        // although the slot holds "abandon".
        EXPECT_EQ(form().word_input->text(), c.input);
        std::vector<std::string> suggested;
        // The trailing dash keeps the surrounding "review-suggestions" element out of this list,
        // and cutting the prefix leaves the word itself.
        for (const std::string& id : ids(root, "review-suggest-")) {
            suggested.push_back(id.substr(std::string_view("review-suggest-").size()));
        }
        EXPECT_EQ(suggested, c.suggested);
        // The box around the suggestions is missing when there are none, not drawn empty.
        EXPECT_EQ(ui_kit::find(root, "review-suggestions") != nullptr, !c.suggested.empty());
        EXPECT_EQ(tones_of(root, c.slots.size()), c.tones);
        // In these rows Save is enabled exactly when every slot is a listed word; one red or empty
        // slot is enough to disable it.
        EXPECT_EQ(get(root, "review-save").enabled, c.save);
        // The word count radio, the filled hint and the word number follow the slots.
        EXPECT_EQ(get(root, "review-word-count").selected,
                  std::optional<std::size_t>(c.slots.size() == 24 ? 1 : 0));
        // Only listed words count as filled. Eleven good words and "abo" give "11 of 12 words",
        // though no slot is empty.
        const auto filled = std::ranges::count(c.tones, 'v');
        EXPECT_EQ(get(root, "review-words-filled").text,
                  std::to_string(filled) + " of " + std::to_string(c.slots.size()) + " words");
        EXPECT_EQ(get(root, "review-word-number").text, "WORD " + std::to_string(c.current + 1));
        for (std::size_t i = 0; i < c.slots.size(); ++i) {
            // Checked for all slots, so a highlight left behind on the former slot fails too.
            EXPECT_EQ(get(root, ui_kit::element_id("review-word", i)).style.border_color ==
                          tone(0x00C5FF),
                      i == c.current)
                << i;
        }
        // Nothing leaves the editor before Save, and that also means each row begins with an empty
        // message list.
        EXPECT_TRUE(take().empty()) << "the editor sends nothing";
    }
}

TEST_F(WizardPages, SelectingAndFillingAWordFocusTheInputAndSaveJoinsTheSlotsBySingleSpaces) {
    show({page::Main{}, page::AddWallet{}, review("")});
    // Opening the editor makes no focus request by itself. Reading the request also clears it, so
    // each check below sees only what happened since the one before.
    EXPECT_FALSE(form().word_input->take_focus_request());
    click("review-word-6");
    EXPECT_TRUE(form().word_input->take_focus_request());
    type_word("aban");
    enter();
    // Enter fills slot 6 and moves to slot 7, and the input must get the focus again so that
    // typing can go on.
    EXPECT_TRUE(form().word_input->take_focus_request());
    // Twelve words with a tab, line breaks, doubled spaces and capitals between and in them. They
    // replace every slot, including the one just filled.
    desktop.clipboard =
        "  ABANDON\tabandon abandon\n abandon abandon abandon abandon abandon "
        "abandon abandon abandon About ";
    click("review-paste");
    EXPECT_FALSE(form().word_input->take_focus_request()) << "a paste leaves the focus";
    // The slots hold lower-case words and are joined by single spaces, so the untidy paste comes
    // out equal to the plain phrase.
    EXPECT_EQ(form().import_mnemonic(), kPhrase);
    click("review-save");
    // Unlike the field of a new wallet, which sends its text as typed, the editor sends the joined
    // slots.
    EXPECT_EQ(take(), std::vector<ui::UiMsg>{import(kPhrase, Network::Mainnet)});
    EXPECT_FALSE(form().word_input->keeps_undo());
}

}  // namespace
}  // namespace velmarin::pages
