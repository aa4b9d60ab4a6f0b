// The terms and error pages, the settings dialog's frame, menu and PIN, phrase, restore and proxy
// pages, the new wallet's PIN page and the PIN prompt as element trees: what each shows, which
// form state survives which stack, and what each click or key sends.
#include <gtest/gtest.h>

#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/tests/page_tree_fixture.h"
#include "velmarin_desktop/ui/tests/shell_support.h"
#include "velmarin_desktop/ui/tests/tree_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace sp = velmarin_desktop::ui::settings_page;
namespace sm = velmarin_desktop::ui::settings_msg;
namespace aw = velmarin_desktop::ui::add_wallet_msg;
using test_support::clickable;
using test_support::get;
using test_support::ids;
using test_support::Sent;
using test_support::texts;
using ui::Secret;
using ui_kit::Element;
using ui_kit::TextInput;

// Wraps a settings message in the outer message type, so an expected value compares with ==
// against what a page sent. The two helpers below do the same for the add-wallet and PIN prompt
// messages.
ui::UiMsg settings_msg(ui::UiSettings m) {
    return ui::msg::Settings{std::move(m)};
}
ui::UiMsg wizard_msg(ui::UiAddWallet m) {
    return ui::msg::AddWallet{std::move(m)};
}
ui::UiMsg prompt_msg(std::string pin) {
    return ui::msg::EnterPin{ui::enter_pin_msg::Submit{Secret(std::move(pin))}};
}

// Each test sets a page stack, reads the element tree that the view renders for it and calls the
// handlers in that tree. What the handlers send collects in `sent`. Form state lives in `view` and
// not in the tree, so two calls of show in a row stand for two answers of the model to the same
// user.
struct SetupPages : test_support::PageTree {
    // Replaces the whole stack by a Pages effect and then renders it. Anything that is still in a
    // form afterwards was kept by the view, because the tree is built anew on each call.
    Element show(ui::Pages stack) {
        view.handle_effect(ui::effect::Pages{std::move(stack)});
        return view.render();
    }
    // The dialog's layer over the main page.
    Element dialog(ui::SettingsPage p) {
        // The layer's number is the page's index in the stack: Main is 0, so the settings page is
        // layer-1. The layer is returned by value and therefore outlives the full tree that show
        // built for this call.
        return get(show({page::Main{}, page::Settings{std::move(p)}}), "layer-1");
    }
    void click(const Element& root, std::string_view id) {
        const Element& e = get(root, id);
        // A failed assertion leaves this helper but not the calling test. An element without a
        // handler is reported by its id here, and the caller's comparison of messages then fails
        // too.
        ASSERT_TRUE(e.on_click) << id;
        e.on_click();
    }
    // Empties the record while handing it out, so each call gives just the messages sent since the
    // previous one.
    std::vector<ui::UiMsg> take() { return std::exchange(sent.messages, {}); }
};

// --- Terms, fatal error, error popup -------------------------------------------------------

TEST_F(SetupPages, TheTermsAre404BytesInTwoParagraphsShownUnchanged) {
    // The length is counted in bytes and pins the wording: an edit of the terms that changes their
    // length has to change this number as well.
    EXPECT_EQ(terms::kText.size(), 404u);
    const auto pieces = terms::paragraphs(terms::kText);
    // Two pieces mean exactly one blank line in the text. The assertion must stop the test here,
    // because the lines below index both pieces.
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_TRUE(pieces[0].starts_with("By using Velmarin you agree"));
    EXPECT_TRUE(pieces[1].ends_with("are irreversible."));
    EXPECT_NE(pieces[1].find("provided \"as is\", without"), std::string_view::npos);

    const Element root = show({page::Terms{}});
    const Element& box = get(root, "terms-text");
    EXPECT_EQ(box.style.max_height, ui_kit::px(360));
    EXPECT_EQ(box.style.overflow_y, ui_kit::Overflow::Scroll);
    // One child for each paragraph, holding the piece exactly as the split returned it. The blank
    // line between them is not drawn as an element of its own.
    ASSERT_EQ(box.children.size(), 2u);
    EXPECT_EQ(box.children[0].text, pieces[0]);
    EXPECT_EQ(box.children[1].text, pieces[1]);
    EXPECT_NE(ui_kit::find(root, "modal-card-620"), nullptr);
    // The full list is compared, so this fixes the order, reject before accept, and also shows
    // that nothing else on the page can be clicked.
    EXPECT_EQ(clickable(root), (std::vector<std::string>{"terms-reject", "terms-accept"}));
}

TEST_F(SetupPages, ParagraphsSplitOnEachBlankLineAndKeepTheirSpaces) {
    // The text is cut at each pair of line breaks, and a single break stays inside its piece. In
    // the last case the pairs begin at index 3 and index 6, which gives "a\nb", "c" and an empty
    // piece after the final pair. By the same rule an empty text gives one empty piece and not an
    // empty list.
    const struct {
        std::string_view text;
        std::vector<std::string_view> pieces;
    } cases[] = {
        {"one", {"one"}},
        {"", {""}},
        {" a \n\n b ", {" a ", " b "}},
        {"a\nb\n\nc\n\n", {"a\nb", "c", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(terms::paragraphs(c.text), c.pieces) << c.text;
}

TEST_F(SetupPages, TheTermsButtonsSendRejectAndAccept) {
    const Element root = show({page::Terms{}});
    click(root, "terms-reject");
    click(root, "terms-accept");
    EXPECT_EQ(take(), (std::vector<ui::UiMsg>{ui::msg::Terms{ui::UiMsgTerms::Reject},
                                              ui::msg::Terms{ui::UiMsgTerms::Accept}}));
}

TEST_F(SetupPages, TheFatalErrorPageShowsTheMessageUnchangedAndOffersNothing) {
    // One message has a line break and an indent that must survive, the other is empty. The page
    // has to come up for both.
    for (std::string text :
         {std::string("can't open the settings: disk full\n  at /x"), std::string()}) {
        const Element root = show({page::FatalError{text}});
        EXPECT_NE(ui_kit::find(root, "modal-card-560"), nullptr);
        // texts ends a shown text with a line break and gives nothing for an empty one, hence the
        // two expected forms.
        EXPECT_EQ(texts(get(root, "fatal-error-text")), text.empty() ? "" : text + "\n");
        EXPECT_TRUE(clickable(root).empty());
    }
}

TEST_F(SetupPages, StackedErrorPopupsNameTheirOkByTheirIndexAndEachSendsOk) {
    // Main has index 0, so the popups have 1 and 2. The index in the id keeps the two OK buttons
    // apart when both are on screen.
    const Element root = show({page::Main{}, page::ErrorPopup{"first"}, page::ErrorPopup{""}});
    EXPECT_EQ(ids(root, "error-ok"), (std::vector<std::string>{"error-ok-1", "error-ok-2"}));
    EXPECT_EQ(texts(get(root, "error-text-1")), "first\n");
    EXPECT_EQ(get(root, "error-text-2").text, "") << "an empty message gives an empty line";
    EXPECT_EQ(ids(root, "modal-card-440").size(), 2u);
    click(root, "error-ok-2");
    // The message carries no index: the click on the second popup sends the same value as the
    // first would.
    EXPECT_EQ(take(), (std::vector<ui::UiMsg>{ui::msg::ErrorPopup{ui::UiErrorPopup::Ok}}));
}

// --- Settings frame and menu ---------------------------------------------------------------

sp::Menu menu_with(std::optional<sp::MenuWallet> wallet) {
    // The four texts are the values of the currency, language, proxy and Electrum rows, in that
    // order. The menu test below reads them back from those rows.
    return sp::Menu{"EUR", "Deutsch", "127.0.0.1:9050", "Custom", std::move(wallet)};
}

TEST_F(SetupPages, TheMenuShowsTheWalletRowsThatFitItsKeys) {
    // The rows that do not depend on a wallet, in the order of the dialog. The close button is
    // clickable as well and therefore ends the list.
    const std::vector<std::string> app = {"settings-currency", "settings-language",
                                          "settings-proxy",    "settings-electrum",
                                          "settings-about",    "settings-close"};
    // Takes the wallet's rows by value and appends the six app rows, because the dialog puts the
    // wallet first: {"settings-export"} becomes a list of seven ids.
    auto with = [&app](std::vector<std::string> wallet_rows) {
        wallet_rows.insert(wallet_rows.end(), app.begin(), app.end());
        return wallet_rows;
    };
    // The PIN state inside MenuWallet is itself optional, so "no wallet" and "a wallet without a
    // PIN state" are separate cases. Without a state, just the export row remains. With the PIN
    // lost, the PIN row stays but the phrase row goes.
    const struct {
        const char* name;
        std::optional<sp::MenuWallet> wallet;
        std::vector<std::string> rows;
        std::optional<std::string> pin_value;
    } cases[] = {
        {"no wallet", std::nullopt, app, std::nullopt},
        {"Jade or watch-only", sp::MenuWallet{"Savings", std::nullopt}, with({"settings-export"}),
         std::nullopt},
        {"PIN off", sp::MenuWallet{"Savings", ui::PinState::Off},
         with({"settings-pin", "settings-phrase", "settings-export"}), "Off"},
        {"PIN on", sp::MenuWallet{"Savings", ui::PinState::On},
         with({"settings-pin", "settings-phrase", "settings-export"}), "On"},
        {"PIN lost", sp::MenuWallet{"Savings", ui::PinState::Lost},
         with({"settings-pin", "settings-export"}), "Lost"},
    };
    for (const auto& c : cases) {
        const Element root = dialog(menu_with(c.wallet));
        // Comparing the whole list also proves the absences, such as no phrase row after a lost
        // PIN, so they need no checks of their own.
        EXPECT_EQ(clickable(root), c.rows) << c.name;
        EXPECT_EQ(ui_kit::find(root, "settings-wallet") != nullptr, c.wallet.has_value()) << c.name;
        if (c.wallet) {
            // The section's first child is its heading, where the wallet's name is put in
            // capitals: "Savings" is shown as "SAVINGS".
            EXPECT_EQ(get(root, "settings-wallet").children.front().text, "WALLET · SAVINGS");
        }
        // Cases without an expected value have no PIN row at all, which the list of ids above has
        // already checked.
        if (c.pin_value) {
            EXPECT_EQ(get(root, "settings-pin-value").text, *c.pin_value) << c.name;
        }
        // The model's values stand as given; rows without one show none.
        EXPECT_EQ(get(root, "settings-currency-value").text, "EUR");
        EXPECT_EQ(get(root, "settings-language-value").text, "Deutsch");
        EXPECT_EQ(get(root, "settings-proxy-value").text, "127.0.0.1:9050");
        EXPECT_EQ(get(root, "settings-electrum-value").text, "Custom");
        EXPECT_EQ(ui_kit::find(root, "settings-about-value"), nullptr);
        EXPECT_NE(ui_kit::find(root, "modal-card-480"), nullptr);
    }
}

TEST_F(SetupPages, EachMenuRowSendsItsOpenMessage) {
    // With the PIN on, all nine rows are present, three of the wallet and six of the app, so one
    // dialog covers each message. The expected messages follow the order of the rows.
    const Element root = dialog(menu_with(sp::MenuWallet{"Savings", ui::PinState::On}));
    for (const std::string& id : clickable(root)) click(root, id);
    EXPECT_EQ(take(), (std::vector<ui::UiMsg>{
                          settings_msg(sm::OpenPin{}), settings_msg(sm::OpenRecoveryPhrase{}),
                          settings_msg(sm::OpenExport{}), settings_msg(sm::OpenCurrency{}),
                          settings_msg(sm::OpenLanguage{}), settings_msg(sm::OpenProxy{}),
                          settings_msg(sm::OpenElectrum{}), settings_msg(sm::OpenAbout{}),
                          settings_msg(sm::Close{})}));
}

TEST_F(SetupPages, EverySubPageButTheMenuHasItsCardWidthAndTheBackButtonFirstInItsFooter) {
    const struct {
        ui::SettingsPage page;
        float width;
    } cases[] = {
        {sp::SetPin{}, 480},      {sp::DisablePin{}, 480}, {sp::RecoveryPhrase{}, 480},
        {sp::RestoreSeed{}, 480}, {sp::Proxy{}, 480},      {sp::Currency{}, 480},
        {sp::Language{}, 480},    {sp::About{}, 480},      {sp::Export{}, 560},
        {sp::Electrum{}, 520},
    };
    for (const auto& c : cases) {
        const Element root = dialog(c.page);
        // The cast to int matters: std::to_string of the float would give "480.000000" and the id
        // would match no card.
        const std::string card = "modal-card-" + std::to_string(static_cast<int>(c.width));
        ASSERT_NE(ui_kit::find(root, card), nullptr) << c.page.index();
        // The footer is found by its place, as the card's last child. A page that adds something
        // below its footer breaks this check.
        const Element& footer = get(root, card).children.back();
        // Calling front() on an empty list is undefined, so the test has to stop here if the
        // footer has no children.
        ASSERT_FALSE(footer.children.empty());
        EXPECT_EQ(footer.children.front().id, "settings-back") << c.page.index();
        // Drops whatever was recorded earlier, so that the next take holds the message of this
        // click alone.
        take();
        click(root, "settings-back");
        EXPECT_EQ(take(), std::vector{settings_msg(sm::Back{})});
    }
}

// A sub-page's slot lives while that sub-page shows and is gone once another one does.
TEST_F(SetupPages, LeavingTheProxyRestoreElectrumOrExportPageDropsItsSlot) {
    // Showing the page is enough to create the proxy and restore slots, so their fill does
    // nothing. The Electrum and export slots are set by hand. The lambdas capture nothing, which
    // is what lets them convert to the plain function pointers of this struct.
    const struct {
        const char* name;
        ui::SettingsPage page;
        void (*fill)(app_view::AppView&);
        bool (*held)(const app_view::AppView&);
    } cases[] = {
        {"proxy", sp::Proxy{}, [](app_view::AppView&) {},
         [](const app_view::AppView& v) { return v.proxy_form.has_value(); }},
        {"restore", sp::RestoreSeed{}, [](app_view::AppView&) {},
         [](const app_view::AppView& v) { return v.restore_input != nullptr; }},
        {"electrum", sp::Electrum{}, [](app_view::AppView& v) { v.electrum_form.emplace(); },
         [](const app_view::AppView& v) { return v.electrum_form.has_value(); }},
        {"export", sp::Export{}, [](app_view::AppView& v) { v.export_qr_row = 1; },
         [](const app_view::AppView& v) { return v.export_qr_row.has_value(); }},
    };
    // A sub-page can be left for the menu or straight for another sub-page. Both ways have to drop
    // the slot, so each case runs against both.
    for (const ui::SettingsPage& elsewhere :
         {ui::SettingsPage{sp::Menu{}}, ui::SettingsPage{sp::About{}}}) {
        for (const auto& c : cases) {
            // The slot is filled before its page shows, so the step onto the page must keep it
            // too.
            c.fill(view);
            dialog(c.page);
            // The second call renders the same page again, as happens after an answer of the
            // model. That must not count as leaving it.
            dialog(c.page);
            EXPECT_TRUE(c.held(view)) << c.name << ": kept while its page shows";
            dialog(elsewhere);
            EXPECT_FALSE(c.held(view)) << c.name << " after " << elsewhere.index();
        }
    }
}

// --- PIN pages -----------------------------------------------------------------------------

TEST_F(SetupPages, EmptyPinInputsSendSetPinWithTwoEmptySecrets) {
    // After the wallet's name come the error text, absent here, and the busy flag. The other PIN
    // pages take them in the same order.
    const Element root = dialog(sp::SetPin{"Savings", std::nullopt, false});
    EXPECT_EQ(get(root, "settings-set-pin").text, "Enable");
    EXPECT_NE(texts(root).find("Protect Savings with a PIN of 6 to 8 digits."), std::string::npos);
    // The page does not check the PIN's length itself: nothing has been typed, and the click still
    // sends both secrets.
    click(root, "settings-set-pin");
    EXPECT_EQ(take(), std::vector{settings_msg(sm::SetPin{Secret(""), Secret("")})});
}

TEST_F(SetupPages, PinInputsAreMaskedKeepNoUndoAndHaveThePlaceholder) {
    const Element root = dialog(sp::SetPin{});
    for (const char* id : {"pin-input", "pin-confirm"}) {
        const auto& input = get(root, id).input;
        // The input is a pointer that an element may lack, so the test must stop before the checks
        // below go through it.
        ASSERT_TRUE(input) << id;
        EXPECT_TRUE(input->masked());
        // Without an undo history, a PIN that was typed and deleted cannot be brought back into
        // the field.
        EXPECT_FALSE(input->keeps_undo());
        EXPECT_FALSE(input->multi_line());
        EXPECT_EQ(input->placeholder(), "6 to 8 digits");
    }
}

TEST_F(SetupPages, TypedPinsSurviveAnErrorAndAreSentAsTypedButGoWithAModeChange) {
    dialog(sp::SetPin{"Savings", std::nullopt, false});
    // Keeping a reference holds this input alive until the end of the test. A replacement could
    // therefore not get the same address and pass the comparison further down by chance.
    const std::shared_ptr<TextInput> pin = view.pin_form->pin;
    // The spaces and the letter break the rule of 6 to 8 digits on purpose: the page must pass
    // them on and neither trim nor filter them.
    pin->user_edited(" 12a4 ");
    view.pin_form->confirm->user_edited("1234567");
    const Element failed = dialog(sp::SetPin{"Savings", "the PIN must be 6 to 8 digits", false});
    // The same object, not just an equal text: the error rendered the page again but left the form
    // alone.
    EXPECT_EQ(view.pin_form->pin, pin);
    EXPECT_EQ(texts(get(failed, "settings-error")), "the PIN must be 6 to 8 digits\n");
    click(failed, "settings-set-pin");
    EXPECT_EQ(take(), std::vector{settings_msg(sm::SetPin{Secret(" 12a4 "), Secret("1234567")})});

    // The disable page and the new wallet's page each start from empty inputs.
    const Element disable = dialog(sp::DisablePin{"Savings", std::nullopt, false});
    EXPECT_EQ(view.pin_form->mode, settings::PinFormMode::Disable);
    EXPECT_EQ(view.pin_form->pin->text(), "");
    // The disable form is rendered without the confirmation element, since there is no new PIN to
    // type twice.
    EXPECT_EQ(ui_kit::find(disable, "pin-confirm"), nullptr) << "only the PIN is asked";
    // Each form gets a text before the next page shows. Without it, the empty input found
    // afterwards would prove nothing.
    view.pin_form->pin->user_edited("000000");
    // The new wallet's PIN is a page of its own on the stack and not a settings sub-page, so it
    // goes through show. The form slot is the same one, and its mode tells the uses apart.
    show({page::Main{}, page::NewWalletPin{}});
    EXPECT_EQ(view.pin_form->mode, settings::PinFormMode::NewWallet);
    EXPECT_EQ(view.pin_form->pin->text(), "");
    view.pin_form->pin->user_edited("111111");
    // Back in the first mode, the input is empty as well: the " 12a4 " typed at the start was
    // dropped and not put aside.
    dialog(sp::SetPin{});
    EXPECT_EQ(view.pin_form->pin->text(), "");
}

TEST_F(SetupPages, DisablePinSendsThePinAsTyped) {
    dialog(sp::DisablePin{"Savings", std::nullopt, false});
    // The spaces between the digits must reach the message, since the page leaves it to the
    // receiver to judge the PIN.
    view.pin_form->pin->user_edited("48 29 13");
    const Element root = dialog(sp::DisablePin{"Savings", "wrong PIN, 2 attempts left", false});
    EXPECT_EQ(get(root, "settings-disable-pin").text, "Disable");
    EXPECT_EQ(texts(get(root, "settings-error")), "wrong PIN, 2 attempts left\n");
    click(root, "settings-disable-pin");
    EXPECT_EQ(take(), std::vector{settings_msg(sm::DisablePin{Secret("48 29 13")})});
}

// While the PIN server works, the inputs and the button that would start a second request are
// disabled and their clicks send nothing; what stays usable still sends.
TEST_F(SetupPages, WhileBusyThePinPagesTakeNoInputAndSendNothingButWhatStaysUsable) {
    // `inputs` and `disabled` must both be switched off. `usable` pairs the elements that stay on
    // with the message each sends. The new wallet's page has no usable entry, because its back and
    // skip buttons are blocked along with the set button.
    const struct {
        const char* name;
        ui::Pages stack;
        const char* button;
        const char* label;
        std::vector<const char*> inputs;
        std::vector<const char*> disabled;
        std::vector<std::pair<const char*, ui::UiMsg>> usable;
    } cases[] = {
        {"set",
         {page::Main{}, page::Settings{sp::SetPin{"w", std::nullopt, true}}},
         "settings-set-pin",
         "Enabling…",
         {"pin-input", "pin-confirm"},
         {},
         {{"settings-back", settings_msg(sm::Back{})}}},
        {"disable",
         {page::Main{}, page::Settings{sp::DisablePin{"w", std::nullopt, true}}},
         "settings-disable-pin",
         "Checking…",
         {"pin-input"},
         {},
         {{"settings-back", settings_msg(sm::Back{})}}},
        {"new wallet",
         {page::Main{}, page::NewWalletPin{std::nullopt, true}},
         "new-wallet-pin-set",
         "Setting…",
         {"pin-input", "pin-confirm"},
         {"new-wallet-pin-back", "new-wallet-pin-skip"},
         {}},
        {"prompt",
         {page::Main{}, page::EnterPin{"w", "p", std::nullopt, true}},
         "enter-pin-unlock",
         "Checking…",
         {"enter-pin-input"},
         {},
         {{"enter-pin-cancel", ui::msg::EnterPin{ui::enter_pin_msg::Cancel{}}}}},
    };
    for (const auto& c : cases) {
        // The cases hold whole stacks because two of these pages are not part of the settings
        // dialog.
        const Element root = show(c.stack);
        const Element& button = get(root, c.button);
        EXPECT_EQ(button.text, c.label) << c.name;
        EXPECT_FALSE(button.enabled) << c.name;
        for (const char* id : c.inputs) EXPECT_FALSE(get(root, id).enabled) << c.name << id;
        for (const char* id : c.disabled) EXPECT_FALSE(get(root, id).enabled) << c.name << id;
        // click calls the handler without looking at `enabled`, and it fails if there is none. So
        // this checks that the handler itself sends nothing while busy, beyond the button being
        // drawn as disabled.
        click(root, c.button);
        for (const char* id : c.disabled) click(root, id);
        EXPECT_TRUE(take().empty()) << c.name;
        for (const auto& [id, message] : c.usable) {
            EXPECT_TRUE(get(root, id).enabled) << c.name << id;
            click(root, id);
            // Taking after each click ties the message to its own element, where one take at the
            // end would show just the sum.
            EXPECT_EQ(take(), std::vector{message}) << c.name << id;
        }
    }
}

// The bridge traces every message: what these pages send must not show its secrets there.
TEST_F(SetupPages, TheSecretsThesePagesSendAreHiddenInTheTracedMessage) {
    // One message for each kind that carries a secret. They are built by hand, since the trace
    // depends on the message alone and not on the page that sent it.
    const ui::UiMsg sent_by_pages[] = {
        settings_msg(sm::SetPin{Secret("482913"), Secret("482913")}),
        settings_msg(sm::DisablePin{Secret("482913")}),
        settings_msg(sm::RestoreSeed{Secret("abandon about")}),
        wizard_msg(aw::SetPin{Secret("482913"), Secret("482913")}),
        prompt_msg("482913"),
    };
    for (const ui::UiMsg& m : sent_by_pages) {
        const std::string traced = ui::debug_text(m);
        EXPECT_EQ(traced.find("482913"), std::string::npos) << traced;
        EXPECT_EQ(traced.find("abandon"), std::string::npos) << traced;
        // The placeholder must be there as well. Otherwise a trace that printed nothing at all
        // would pass the two checks above.
        EXPECT_NE(traced.find("<hidden>"), std::string::npos) << traced;
    }
}

// --- Recovery phrase and restore -----------------------------------------------------------

TEST_F(SetupPages, ATwentyFourWordPhraseShowsNumberedPillsAndItsCount) {
    std::vector<Secret> words;
    // The words differ from each other, w1 to w24, so a swapped or repeated pill shows up in the
    // comparison below.
    for (int i = 0; i < 24; ++i) words.emplace_back("w" + std::to_string(i + 1));
    const Element root = dialog(sp::RecoveryPhrase{"Savings", words});
    const std::vector<std::string> pills = ids(root, "settings-phrase-word-");
    ASSERT_EQ(pills.size(), 24u);
    for (std::size_t i = 0; i < 24; ++i) {
        // The id counts from 0 and the label from 1: the first pill ends in 0 and reads "1. w1",
        // the last ends in 23 and reads "24. w24".
        EXPECT_EQ(pills[i], ui_kit::element_id("settings-phrase-word", i));
        EXPECT_EQ(texts(get(root, pills[i])),
                  std::to_string(i + 1) + ". w" + std::to_string(i + 1) + "\n");
    }
    EXPECT_NE(texts(root).find("The 24 words of Savings, in order."), std::string::npos);
    EXPECT_EQ(clickable(root), std::vector<std::string>{"settings-back"}) << "no copy, no export";
}

TEST_F(SetupPages, TheRestoreAreaKeepsItsTextAcrossAnErrorAndSendsItWithItsLineBreaks) {
    dialog(sp::RestoreSeed{"Savings", std::nullopt});
    // Showing the page creates the input. The lines below go through this pointer, so the test
    // stops here if it is null.
    ASSERT_TRUE(view.restore_input);
    EXPECT_TRUE(view.restore_input->multi_line());
    // Unlike a PIN, the phrase stays readable while it is typed. It has no undo history either.
    EXPECT_FALSE(view.restore_input->masked());
    EXPECT_FALSE(view.restore_input->keeps_undo());
    EXPECT_EQ(view.restore_input->min_rows(), 3);
    EXPECT_EQ(view.restore_input->max_rows(), 6);
    // Leading spaces, a line break between words and a trailing break: each would be lost if the
    // page tidied the phrase before sending it.
    const std::string typed = "  abandon abandon\nabout \n";
    view.restore_input->user_edited(typed);
    const Element root =
        dialog(sp::RestoreSeed{"Savings", "that phrase belongs to another wallet"});
    // The failed attempt leaves the text in place, so a wrong word can be corrected without typing
    // the whole phrase again.
    EXPECT_EQ(view.restore_input->text(), typed);
    EXPECT_TRUE(get(root, "settings-restore").enabled);
    EXPECT_EQ(texts(get(root, "settings-error")), "that phrase belongs to another wallet\n");
    click(root, "settings-restore");
    EXPECT_EQ(take(), std::vector{settings_msg(sm::RestoreSeed{Secret(typed)})});
}

// --- Proxy ---------------------------------------------------------------------------------

TEST_F(SetupPages, TheProxyFormIsFilledOnceAndItsCheckboxOnlyEnablesTheInputs) {
    // The fields are the stored host, port and checkbox, then the address in use now, then the
    // error. The first three only seed the form when the page opens, while the last two are shown
    // as they come.
    const sp::Proxy stored{"10.0.0.2", "9150", true, "10.0.0.2:9150", std::nullopt};
    Element root = dialog(stored);
    EXPECT_EQ(view.proxy_form->host->text(), "10.0.0.2");
    EXPECT_EQ(view.proxy_form->port->text(), "9150");
    EXPECT_EQ(view.proxy_form->host->placeholder(), "127.0.0.1");
    EXPECT_EQ(view.proxy_form->port->placeholder(), "9050");
    EXPECT_NE(texts(get(root, "settings-proxy-in-use")).find("In use now: 10.0.0.2:9150."),
              std::string::npos);
    view.proxy_form->host->user_edited(" tor.local ");

    // The toggle changes nothing but the view's own form, so no answer of the model will cause a
    // redraw. The view must ask for one itself, or the inputs would keep their old look.
    const int before = redraws;
    get(root, "settings-proxy-enabled").on_toggle(false);
    EXPECT_TRUE(take().empty()) << "the checkbox sends nothing";
    EXPECT_GT(redraws, before);
    // A later answer of the model (an error) does not copy the stored values in again.
    root = dialog(sp::Proxy{"10.0.0.2", "9150", true, "10.0.0.2:9150", "the port is not valid"});
    // The page passed in still says true. The checkbox follows the form, where the user switched
    // it off.
    EXPECT_FALSE(get(root, "settings-proxy-enabled").checked);
    for (const char* id : {"settings-proxy-host", "settings-proxy-port"}) {
        EXPECT_FALSE(get(root, id).enabled) << id;
    }
    EXPECT_EQ(view.proxy_form->host->text(), " tor.local ");
    click(root, "settings-proxy-save");
    // Host and port are sent even though their inputs are disabled, and the host keeps the spaces
    // around it. Switching the proxy off therefore does not blank the address.
    EXPECT_EQ(take(), std::vector{settings_msg(sm::SetProxy{false, " tor.local ", "9150"})});

    get(root, "settings-proxy-enabled").on_toggle(true);
    root = dialog(stored);
    EXPECT_TRUE(get(root, "settings-proxy-host").enabled);
    // Switching the checkbox on again brings back the edited host, because disabling the input did
    // not clear it.
    EXPECT_EQ(view.proxy_form->host->text(), " tor.local ");

    // Back to the menu and in again: the stored values, not the edited ones.
    dialog(sp::Menu{});
    root = dialog(stored);
    EXPECT_EQ(view.proxy_form->host->text(), "10.0.0.2");
    EXPECT_TRUE(get(root, "settings-proxy-enabled").checked);
}

TEST_F(SetupPages, AProxySwitchedOffStartsWithDisabledInputsAndNoInUseLine) {
    const Element root = dialog(sp::Proxy{"", "", false, std::nullopt, std::nullopt});
    EXPECT_EQ(ui_kit::find(root, "settings-proxy-in-use"), nullptr);
    EXPECT_FALSE(get(root, "settings-proxy-host").enabled);
    click(root, "settings-proxy-save");
    EXPECT_EQ(take(), std::vector{settings_msg(sm::SetProxy{false, "", ""})});
}

// --- New wallet's PIN ----------------------------------------------------------------------

TEST_F(SetupPages, TheNewWalletPageSendsItsThreeMessagesAndEnterSendsNothing) {
    Element root = show({page::Main{}, page::NewWalletPin{std::nullopt, false}});
    ASSERT_TRUE(view.pin_form);
    // The two PINs differ on purpose: the page sends the pair as typed and does not compare them,
    // and the mismatch comes back as an error of the model.
    view.pin_form->pin->user_edited("123456");
    view.pin_form->confirm->user_edited("654321");
    // Enter is tried in both fields, once plain and once with Ctrl. In contrast to the PIN prompt
    // below, neither may submit this form.
    view.pin_form->pin->user_pressed_enter(TextInput::Enter::Plain);
    view.pin_form->confirm->user_pressed_enter(TextInput::Enter::WithCtrl);
    EXPECT_TRUE(take().empty());
    root = show({page::Main{}, page::NewWalletPin{"the PINs don't match", false}});
    EXPECT_EQ(texts(get(root, "new-wallet-pin-error")), "the PINs don't match\n");
    EXPECT_EQ(get(root, "new-wallet-pin-set").text, "Set PIN");
    // The back button sends Cancel and not a message named Back, so the expected order below is
    // cancel, skip, set. The set message still holds the PINs typed before the error was shown.
    for (const char* id : {"new-wallet-pin-back", "new-wallet-pin-skip", "new-wallet-pin-set"}) {
        click(root, id);
    }
    EXPECT_EQ(take(),
              (std::vector<ui::UiMsg>{wizard_msg(aw::Cancel{}), wizard_msg(aw::SkipPin{}),
                                      wizard_msg(aw::SetPin{Secret("123456"), Secret("654321")})}));
}

// --- PIN prompt ----------------------------------------------------------------------------

TEST_F(SetupPages, EnterCtrlEnterAndUnlockEachSendTheWholeInputAsSubmit) {
    // The second text is the purpose. The page joins it with the wallet's name into one sentence,
    // so it has to read on after "to".
    const ui::Pages prompt = {page::Main{},
                              page::EnterPin{"Savings", "sign the swap", std::nullopt, false}};
    Element root = show(prompt);
    EXPECT_NE(texts(root).find("Enter the PIN of Savings to sign the swap."), std::string::npos);
    click(root, "enter-pin-unlock");
    EXPECT_EQ(take(), std::vector{prompt_msg("")}) << "an empty PIN is sent too";
    ASSERT_TRUE(view.pin_input);
    EXPECT_TRUE(view.pin_input->masked());
    EXPECT_FALSE(view.pin_input->keeps_undo());
    view.pin_input->user_edited(" 48291 3");
    view.pin_input->user_pressed_enter(TextInput::Enter::Plain);
    view.pin_input->user_pressed_enter(TextInput::Enter::WithCtrl);
    // This tree was rendered before the PIN was typed. The click still sends the new text, because
    // the handler reads the input when it runs.
    click(root, "enter-pin-unlock");
    // Round brackets make a vector of three equal messages, one for each way of submitting.
    EXPECT_EQ(take(), std::vector(3, prompt_msg(" 48291 3")));
    click(root, "enter-pin-cancel");
    // The element type is written out because deduction would give a vector of the inner EnterPin
    // message, which does not compare with what take returns.
    EXPECT_EQ(take(), std::vector<ui::UiMsg>{ui::msg::EnterPin{ui::enter_pin_msg::Cancel{}}});
}

TEST_F(SetupPages, TheTypedPinSurvivesAWrongPinAndANewPromptStartsEmpty) {
    show({page::Main{}, page::EnterPin{"Savings", "sign the swap", std::nullopt, false}});
    const std::shared_ptr<TextInput> input = view.pin_input;
    input->user_edited("111111");
    // The same prompt in its three stages: open, busy while the PIN is checked, then open again
    // with the error. The input has to be one object through all of them.
    show({page::Main{}, page::EnterPin{"Savings", "sign the swap", std::nullopt, true}});
    const Element root = show({page::Main{}, page::EnterPin{"Savings", "sign the swap",
                                                            "wrong PIN, 2 attempts left", false}});
    EXPECT_EQ(view.pin_input, input);
    EXPECT_EQ(get(root, "enter-pin-unlock").text, "Unlock");
    EXPECT_TRUE(get(root, "enter-pin-input").enabled);
    EXPECT_EQ(texts(get(root, "enter-pin-error")), "wrong PIN, 2 attempts left\n");

    // Taking the prompt off the stack ends its input. Without this step, the next prompt would
    // count as the same one and keep the typed PIN.
    show({page::Main{}});
    const Element again =
        show({page::Main{}, page::EnterPin{"", "sign the transaction", std::nullopt, false}});
    ASSERT_TRUE(view.pin_input);
    EXPECT_EQ(view.pin_input->text(), "");
    // The two spaces in the expected sentence surround the empty name. The page does not reword
    // the sentence when there is no name.
    EXPECT_NE(texts(again).find("Enter the PIN of  to sign the transaction."), std::string::npos)
        << "a closed wallet leaves its name empty";
}

}  // namespace
}  // namespace velmarin::pages
