// The send and receive popups as element trees: the address shortener, the send form's state
// rules (asset re-selection, prefill, clearing after Add output), the enable rules, the review's
// labels, the receive choices and the Jade check, with the messages each action sends.
#include <gtest/gtest.h>

#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/pages/get_address.h"
#include "velmarin_desktop/ui/src/pages/send_tx.h"
#include "velmarin_desktop/ui/src/pages/show_address.h"
#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/tests/page_tree_fixture.h"
#include "velmarin_desktop/ui/tests/shell_support.h"
#include "velmarin_desktop/ui/tests/tree_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace sm = velmarin_desktop::ui::send_tx_msg;
using send_tx::SendForm;
using test_support::get;
using test_support::ids;
using test_support::Sent;
using test_support::texts;
using ui_kit::Element;

// Long enough to be shortened in the outputs table, and also the address that `route_line` must
// take for a Liquid one.
constexpr std::string_view kLiquid =
    "lq1qq0jz963k7c5qvunrhu8qeyazulfwlysr7jaa9egzm0jyxlf83vpsxlzulgmtmpjsdudxw96l3nkdkqs4djw26hy7t0"
    "f7l4yf0";
constexpr std::string_view kBitcoin = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";

// Builds an asset ID from one character repeated 64 times, so a different character gives a
// different asset and the same character gives an equal ID in every helper. A `SendAssetId` left
// empty stands for bitcoin instead.
ui::SendAssetId liquid(char fill) {
    return ui::SendAssetId{preview::asset(std::string(64, fill))};
}
ui::SendAsset asset(std::string ticker, ui::SendAssetId id, std::string balance = "1.00") {
    ui::SendAsset a;
    a.ticker = std::move(ticker);
    a.balance = std::move(balance);
    a.asset_id = id;
    return a;
}
// The asset is always the LBTC of `liquid_page`. Whether the fee can be deducted is set by the
// caller and not worked out from the asset, so a test can have an LBTC output that is not
// deductible.
ui::TxOutput output(std::string address, bool deductible) {
    ui::TxOutput o;
    o.address = std::move(address);
    o.ticker = "LBTC";
    o.amount = "0.1";
    o.asset_id = liquid('a');
    o.deductible = deductible;
    return o;
}
ui::UiMsg send_msg(ui::UiSendTx m) {
    return ui::msg::SendTx{std::move(m)};
}

// Calls the handlers of a rendered element tree directly, without widgets or a pointer. `view` and
// `sent` come from the base fixture. A handler runs here even if its element is disabled, so the
// enable rules need their own checks on `enabled`.
struct SendTree : test_support::PageTree {
    // Clears the record first and returns a copy, so the result holds what this click sent and
    // nothing earlier. An element without a click handler is reported as a failure and gives an
    // empty list.
    std::vector<ui::UiMsg> click(const Element& root, std::string_view id) {
        sent.messages.clear();
        const Element& e = get(root, id);
        if (!e.on_click)
            ADD_FAILURE() << id << " takes no click";
        else
            e.on_click();
        return sent.messages;
    }
    // The index is passed on unchecked, which lets a test choose an entry past the end of the
    // options and see that the handler ignores it.
    std::vector<ui::UiMsg> pick(const Element& root, std::string_view id, std::size_t index) {
        sent.messages.clear();
        get(root, id).on_select(index);
        return sent.messages;
    }
};

// The first asset is also the only fee asset and the asset of `output()`. The two balances differ,
// so a test of the Max button can tell which asset was read. With one fee asset the form shows a
// hint in place of a choice, until a test adds another.
page::SendTx liquid_page() {
    page::SendTx p;
    p.assets = {asset("LBTC", liquid('a'), "0.5"), asset("USDt", liquid('b'), "12.00")};
    p.fee_ticker = "LBTC";
    p.fee_assets = {{"LBTC", *liquid('a').asset}};
    return p;
}

// --- Building blocks --------------------------------------------------------------------------

std::string euros(int count) {
    // The euro sign takes three bytes in UTF-8, so a function that counted bytes would shorten a
    // text of 8 signs, or cut one in the middle.
    std::string s;
    for (int i = 0; i < count; ++i) s += "\u20AC";
    return s;
}

// Up to 21 code points stay whole. From 22 on, the first ten and the last ten are kept around an
// ellipsis, so the result is 21 code points long and always shorter than the input.
TEST(ShortAddress, CountsCodePointsAndNeverSplitsOne) {
    const std::string e9 = "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9";
    const std::string face = "\U0001F600";
    // The last case counts 9 + 2 + 9 + 2 = 22 code points. Its first ten are nine "a" and a face,
    // its last ten are eight "b" and two faces, and the face and the "b" between them are dropped.
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {std::string(21, 'x'), std::string(21, 'x')},
        {"abcdefghij" + std::string("KL") + "0123456789",
         "abcdefghij\u20260123456789"},  // 22: 10 + "…" + 10, 21 characters
        {std::string(10, 'a') + std::string(20, 'm') + std::string(10, 'z'),
         std::string(10, 'a') + "\u2026" + std::string(10, 'z')},
        // 21 characters of three bytes each: 63 bytes, still whole.
        {euros(21), euros(21)},
        {euros(22), euros(10) + "\u2026" + euros(10)},
        // A four-byte character on each side of both cuts.
        {"a" + e9 + face + "XY" + face + e9 + "b", "a" + e9 + "\u2026" + e9 + "b"},
        {std::string(9, 'a') + face + face + std::string(9, 'b') + face + face,
         std::string(9, 'a') + face + "\u2026" + std::string(8, 'b') + face + face},
    };
    for (const auto& c : cases) EXPECT_EQ(send_tx::short_address(c.in), c.out) << c.in;
}

TEST_F(SendTree, TheOutputsTableOffersEditsOnlyOnTheForm) {
    const std::vector<ui::TxOutput> outputs{output(std::string(kLiquid), true),
                                            output(std::string(kBitcoin), false)};
    // The last argument says whether the rows can be edited. The review passes false, and then the
    // deduct choices stay away even though output 0 is the chosen one.
    const Element review = send_tx::outputs_list(view, outputs, 0, false);
    EXPECT_TRUE(ids(review, "output-deduct").empty());
    EXPECT_TRUE(ids(review, "output-remove").empty());
    // The escape ends after four hex digits, so the 7 behind it is a character of the address, the
    // first of its last ten.
    EXPECT_EQ(get(review, "output-address-0").text, "lq1qq0jz96\u20267t0f7l4yf0");
    EXPECT_EQ(get(review, "output-row-0").style.border.top, 0) << "the first row has no border";
    EXPECT_EQ(get(review, "output-row-1").style.border.top, 1);

    const Element form = send_tx::outputs_list(view, outputs, 0, true);
    const Element& fits = get(form, "output-deduct-0");
    const Element& other = get(form, "output-deduct-1");
    // The choice in a row has a single option: index 0 means checked and no index means unchecked.
    EXPECT_EQ(fits.selected, std::optional<std::size_t>(0)) << "checked: the chosen output";
    EXPECT_TRUE(fits.enabled);
    EXPECT_EQ(fits.tooltip, "Deduct the fee from this output");
    // Both outputs have the same asset here, so it is the `deductible` flag alone that disables
    // this row.
    EXPECT_FALSE(other.enabled);
    EXPECT_EQ(other.selected, std::nullopt);
    EXPECT_EQ(other.tooltip, "The fee can be deducted only from an output of the fee asset");
    // The 0 that is picked is the option's index within the row, while the number in the message
    // is the row's position in the list of outputs.
    EXPECT_EQ(pick(form, "output-deduct-0", 0),
              std::vector<ui::UiMsg>{send_msg(sm::SelectDeductFeeOutput{0})});
    EXPECT_EQ(click(form, "output-remove-1"),
              std::vector<ui::UiMsg>{send_msg(sm::RemoveOutput{1})});

    // With no output chosen the fee is not being deducted, so the rows lose that choice but keep
    // their remove buttons.
    const Element no_deduct = send_tx::outputs_list(view, outputs, std::nullopt, true);
    EXPECT_TRUE(ids(no_deduct, "output-deduct").empty());
    EXPECT_EQ(ids(no_deduct, "output-remove").size(), 2u);

    const Element empty = send_tx::outputs_list(view, {}, std::nullopt, true);
    EXPECT_NE(texts(empty).find("No outputs yet."), std::string::npos);
    EXPECT_TRUE(ids(empty, "output-row").empty());
}

// Until the view holds an image under the ID, the icon is a box with a general symbol in it, so a
// row can be drawn before its picture has come.
TEST_F(SendTree, AnAssetIconIsItsImageOnceItArrives) {
    const Element before = send_tx::asset_icon(view, ui::ImageId{7});
    EXPECT_EQ(before.kind, ui_kit::Kind::Box);
    ASSERT_EQ(before.children.size(), 1u);
    EXPECT_EQ(before.children[0].icon, "coins");
    // The image has no bytes. An entry under the ID is what changes the element's kind, and the
    // tree does not need the picture to be decodable.
    view.images[ui::ImageId{7}] = ui_kit::make_image(ui_kit::ImageFormat::Png, {});
    const Element after = send_tx::asset_icon(view, ui::ImageId{7});
    EXPECT_EQ(after.kind, ui_kit::Kind::Image);
    EXPECT_EQ(after.style.width, ui_kit::px(20));
}

// --- Form state -------------------------------------------------------------------------------

TEST(SendFormState, TheChosenAssetFollowsAChangedList) {
    // An ID without an asset marks a bitcoin entry, whatever its ticker says. One of the cases
    // below relies on that when "BTC" becomes "tBTC".
    const ui::SendAsset btc = asset("BTC", ui::SendAssetId{});
    const ui::SendAsset a = asset("A", liquid('a'));
    const ui::SendAsset b = asset("B", liquid('b'));
    const ui::SendAsset c = asset("C", liquid('c'));
    // An index past the end, such as 5 in a list of two, falls back to the first asset. An empty
    // list has no first asset and so no selection.
    EXPECT_EQ(SendForm::asset_select({}, 0).selected, std::nullopt);
    EXPECT_EQ(SendForm::asset_select({a, b}, 5).selected, std::optional<std::size_t>(0));
    EXPECT_EQ(SendForm::asset_select({a, b}, 1).items, (std::vector<std::string>{"A", "B"}));

    // `chosen` is an index into `before` and `now` one into `after`. In the first case B is chosen
    // at 1 in {A, B, C} and found again at 2 in {C, A, B}. The match goes by asset ID, so a new
    // balance or ticker does not lose the choice.
    const struct {
        const char* name;
        std::vector<ui::SendAsset> before;
        std::size_t chosen;
        std::vector<ui::SendAsset> after;
        std::optional<std::size_t> now;
    } cases[] = {
        {"kept at its new place", {a, b, c}, 1, {c, a, b}, 2},
        {"kept when only its balance changed", {a, b}, 1, {a, asset("B", liquid('b'), "9")}, 1},
        {"gone: the first asset", {a, b}, 1, {a, c}, 0},
        {"bitcoin: any bitcoin entry", {a, btc}, 1, {asset("tBTC", ui::SendAssetId{}), a}, 0},
        {"an empty list: none", {a}, 0, {}, std::nullopt},
    };
    page::SendTx p;
    for (const auto& t : cases) {
        SendForm form = SendForm::create(t.before, nullptr);
        // The index has a meaning only for the list the form still holds. `follow` therefore has
        // to take the chosen ID from the old list before it stores the new one.
        form.asset_picker.selected = t.chosen;
        p.assets = t.after;
        form.follow(p);
        EXPECT_EQ(form.asset_picker.selected, t.now) << t.name;
        EXPECT_EQ(form.asset_list, t.after) << t.name;
        // `selected_asset` gives null when nothing is selected, so its result has to be tested
        // before use whenever the list can be empty.
        EXPECT_EQ(form.selected_asset() != nullptr, t.now.has_value()) << t.name;
    }
}

// The model leaves the prefill on the page, so the form meets it again at every `follow`.
// Remembering the ID of the last one applied is what keeps it from overwriting the user's edits.
TEST(SendFormState, APrefillIsCopiedOncePerIdAndTellsTheModelNothing) {
    velmarin_desktop::ScopedLanguage english{"en"};
    Sent sent;
    page::SendTx p = liquid_page();
    SendForm form = SendForm::create(p.assets, nullptr);
    // The spaces around the address are there to show that a prefill is copied as it stands,
    // without trimming. The asset is the second in the list.
    p.prefill = page::SendPrefill{" lq1 ", "rent", "0.25", 4, liquid('b')};
    form.follow(p);
    EXPECT_EQ(form.address_input->text(), " lq1 ");
    EXPECT_EQ(form.amount_input->text(), "0.25");
    EXPECT_EQ(form.memo_input->text(), "rent");
    EXPECT_EQ(form.selected_asset()->ticker, "USDt");
    EXPECT_EQ(form.prefill_id, std::optional<std::uint32_t>(4));
    EXPECT_TRUE(sent.messages.empty());

    // The user edits; the same prefill again leaves the edits.
    form.address_input->user_edited("bc1q");
    // An edit of the amount stays in the form and sends nothing, which is why the final check
    // finds the address edit alone.
    form.amount_input->user_edited("3");
    form.asset_picker.selected = 0;
    // The ID is still 4, the one remembered, so none of the fields is written again.
    form.follow(p);
    EXPECT_EQ(form.address_input->text(), "bc1q");
    EXPECT_EQ(form.amount_input->text(), "3");
    EXPECT_EQ(form.selected_asset()->ticker, "LBTC");

    // A new one without amount or a listed asset leaves those as they are.
    p.prefill = page::SendPrefill{"tex1", "rent", std::nullopt, 5, liquid('9')};
    // ID 5 is new, so the prefill is applied field by field: the address is replaced, the missing
    // amount leaves "3", and the unlisted asset leaves LBTC selected.
    form.follow(p);
    EXPECT_EQ(form.address_input->text(), "tex1");
    EXPECT_EQ(form.amount_input->text(), "3");
    EXPECT_EQ(form.selected_asset()->ticker, "LBTC");
    EXPECT_EQ(sent.messages, (std::vector<ui::UiMsg>{send_msg(sm::AddressChanged{"bc1q"})}))
        << "only the user's edit was sent";
}

// The view cannot know at the click whether the model will accept the output. It notes how many
// outputs there must be and clears the inputs at a later render, once the list has grown to that
// number.
TEST_F(SendTree, AddOutputSendsTheTextsUntrimmedAndClearsThemOnceTheOutputShows) {
    page::SendTx p = liquid_page();
    // The first render creates the form in the view. The reference taken next is valid only while
    // that same form lives, so nothing in this test may reset it.
    send_tx::render_create(view, p);
    SendForm& form = *view.send_form;
    form.address_input->user_edited(" tex1q ");
    form.amount_input->user_edited("0.1 ");
    form.asset_picker.selected = 1;
    Element root = send_tx::render_create(view, p);
    // Selected index 1 is sent as the ID of the USDt asset, so the message does not depend on the
    // order of the list. The spaces go along, and trimming is left to the receiver.
    EXPECT_EQ(click(root, "send-add-output"),
              std::vector<ui::UiMsg>{send_msg(sm::AddOutput{" tex1q ", liquid('b'), "0.1 "})});
    // The list has 0 outputs at the click, so the texts may be cleared when it has 0 + 1 = 1.
    EXPECT_EQ(form.clear_after, std::optional<std::size_t>(1));

    // Refused: the list did not grow, the texts stay for correction.
    root = send_tx::render_create(view, p);
    EXPECT_EQ(form.address_input->text(), " tex1q ");
    EXPECT_EQ(form.clear_after, std::optional<std::size_t>(1));

    sent.messages.clear();
    // The list now has the one output that was waited for, so the next render empties both texts
    // and forgets the number.
    p.outputs = {output("tex1q", true)};
    send_tx::render_create(view, p);
    EXPECT_EQ(form.address_input->text(), "");
    EXPECT_EQ(form.amount_input->text(), "");
    EXPECT_EQ(form.clear_after, std::nullopt);
    EXPECT_TRUE(sent.messages.empty()) << "clearing tells the model nothing";
}

// The form holds texts that are not part of the page, so it must outlive the renders of one send
// page but not leak into the next. Its lifetime follows the stack: it is created when a send page
// is rendered and dropped when the stack no longer has one.
TEST_F(SendTree, TheFormLivesWhileASendFormIsOnTheStack) {
    page::SendTx p = liquid_page();
    p.prefill = page::SendPrefill{"tex1", "", std::nullopt, 1, std::nullopt};
    view.handle_effect(ui::effect::Pages{{page::Main{}, p}});
    view.render();
    ASSERT_TRUE(view.send_form);
    // A text unlike the prefill, so that finding "tex1" later proves that the form was built anew.
    view.send_form->address_input->user_edited("edited");
    view.handle_effect(ui::effect::Pages{{page::Main{}, page::SendTxConfirm{}}});
    view.render();
    EXPECT_FALSE(view.send_form);
    // Back: a fresh form, and the prefill still on the page is applied again.
    view.handle_effect(ui::effect::Pages{{page::Main{}, p}});
    view.render();
    ASSERT_TRUE(view.send_form);
    EXPECT_EQ(view.send_form->address_input->text(), "tex1");
    // The prefill names no asset, so the new form stays on its first one.
    EXPECT_EQ(view.send_form->asset_picker.selected, std::optional<std::size_t>(0));
}

// --- Form rules ---------------------------------------------------------------------------------

TEST(RouteLine, ByAddressKindAndChain) {
    // The expected lines are the English texts, so the language is fixed for as long as the test
    // runs.
    velmarin_desktop::ScopedLanguage english{"en"};
    using C = ui::Chain;
    // An address of no known kind gives no line, and neither does a Liquid address while the form
    // is on the Bitcoin chain. An address of another network gets a line that says where to go
    // instead.
    const struct {
        std::string_view address;
        C chain;
        std::optional<std::string> line;
    } cases[] = {
        {"", C::Liquid, std::nullopt},
        {"not an address", C::Bitcoin, std::nullopt},
        {kLiquid, C::Liquid, "Stays on Liquid \u00B7 one fee"},
        {kLiquid, C::Bitcoin, std::nullopt},
        {kBitcoin, C::Liquid,
         "A Bitcoin address: send BTC from the Bitcoin network, or peg out with Peg-In/Out"},
        {kBitcoin, C::Bitcoin, "Sent from your bitcoin wallet, on the Bitcoin network"},
        {"TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj", C::Bitcoin,
         "A Tron address: send USDt there with Ostrelle"},
        {"0x52908400098527886E0F7030069857D2E4169EE7", C::Liquid,
         "An Ethereum address: send USDt there with Ostrelle"},
        {"7kuT1dfMhUysWcLEV1eYk8ir7RTjszHmsUdrrPQNThcv", C::Liquid,
         "A Solana address: send USDt there with Ostrelle"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(send_tx::route_line(c.address, c.chain), c.line) << c.address;
    }
}

// Spaces count as no text when the button is enabled, even though the message would carry the
// texts untrimmed.
TEST_F(SendTree, AddOutputWantsAnAssetAndBothTexts) {
    const struct {
        const char* name;
        bool with_assets;
        const char* address;
        const char* amount;
        bool editable;
        bool enabled;
    } cases[] = {
        {"filled", true, "tex1", "1", true, true},
        {"address of spaces", true, "   ", "1", true, false},
        {"amount of spaces", true, "tex1", " \t", true, false},
        {"no asset", false, "tex1", "1", true, false},
        {"busy", true, "tex1", "1", false, false},
    };
    for (const auto& c : cases) {
        // Drops the form of the case before, whose texts would otherwise still be in the inputs.
        view.send_form.reset();
        page::SendTx p = liquid_page();
        if (!c.with_assets) p.assets.clear();
        p.editable = c.editable;
        // Rendered twice in each case: this render creates the form to type into, and the second
        // one works out the buttons from what was typed.
        send_tx::render_create(view, p);
        view.send_form->address_input->user_edited(c.address);
        view.send_form->amount_input->user_edited(c.amount);
        const Element root = send_tx::render_create(view, p);
        EXPECT_EQ(get(root, "send-add-output").enabled, c.enabled) << c.name;
        // Max depends on an asset and an editable page and not on the texts, since it fills in the
        // amount itself.
        EXPECT_EQ(get(root, "send-max").enabled, c.with_assets && c.editable) << c.name;
    }
    page::SendTx none = liquid_page();
    // Without assets there is nothing to choose from, so the selector is disabled and a line of
    // text says why.
    none.assets.clear();
    view.send_form.reset();
    const Element root = send_tx::render_create(view, none);
    EXPECT_FALSE(get(root, "send-asset").enabled);
    EXPECT_NE(texts(root).find("No spendable assets yet."), std::string::npos);
}

// The checkbox can be used while an output is deductible, or while it is already on so that it can
// be switched off. Review needs at least one output. Neither can be used on a page that is not
// editable.
TEST_F(SendTree, TheDeductCheckboxAndReviewFollowTheOutputs) {
    const struct {
        const char* name;
        std::vector<ui::TxOutput> outputs;
        std::optional<std::uint32_t> deduct;
        bool editable;
        bool toggle, review, busy;
    } cases[] = {
        {"no outputs", {}, std::nullopt, true, false, false, false},
        {"a deductible output", {output("a", true)}, std::nullopt, true, true, true, false},
        {"none deductible, off", {output("a", false)}, std::nullopt, true, false, true, false},
        {"none deductible, on: can be switched off",
         {output("a", false)},
         0,
         true,
         true,
         true,
         false},
        {"busy", {output("a", true)}, 0, false, false, false, true},
    };
    for (const auto& c : cases) {
        page::SendTx p = liquid_page();
        p.outputs = c.outputs;
        p.deduct_fee_output = c.deduct;
        p.editable = c.editable;
        const Element root = send_tx::render_create(view, p);
        const Element& toggle = get(root, "send-deduct-fee");
        EXPECT_EQ(toggle.enabled, c.toggle) << c.name;
        EXPECT_EQ(toggle.checked, c.deduct.has_value()) << c.name;
        EXPECT_EQ(get(root, "send-review").enabled, c.review) << c.name;
        // The Review button shows the progress: it is busy exactly when the page is not editable.
        EXPECT_EQ(get(root, "send-review").busy, c.busy) << c.name;
        EXPECT_EQ(get(root, "send-cancel").enabled, c.editable) << c.name;
    }
    page::SendTx p = liquid_page();
    p.outputs = {output("a", true)};
    const Element root = send_tx::render_create(view, p);
    sent.messages.clear();
    get(root, "send-deduct-fee").on_toggle(true);
    // The checkbox reports only on or off. Which output then pays the fee is not decided in the
    // view but comes back in the page's `deduct_fee_output`.
    EXPECT_EQ(sent.messages, std::vector<ui::UiMsg>{send_msg(sm::SetDeductFee{true})});
    EXPECT_EQ(click(root, "send-review"), std::vector<ui::UiMsg>{send_msg(sm::Review{})});
    // Close is a message shared by several pages, so it travels inside the send page's own type to
    // show which page is meant.
    EXPECT_EQ(click(root, "send-cancel"), std::vector<ui::UiMsg>{send_msg(ui::page_msg::Close{})});
}

TEST_F(SendTree, WhileBusyTheRowsShowTheirEditsDisabled) {
    page::SendTx p = liquid_page();
    p.outputs = {output("a", true), output("b", true)};
    // With an output chosen the rows have their deduct choices, which the list of IDs below needs
    // to find. They must be present and disabled, not hidden, so the rows do not change their
    // layout while the model works.
    p.deduct_fee_output = 1;
    p.editable = false;
    const Element root = send_tx::render_create(view, p);
    for (std::string_view id : {"output-deduct-0", "output-deduct-1", "output-remove-0",
                                "output-remove-1", "send-address", "send-amount", "send-paste",
                                "send-max", "send-add-output", "send-asset", "send-cancel"}) {
        EXPECT_FALSE(get(root, id).enabled) << id;
    }
}

TEST_F(SendTree, TheSectionsShowByChainAndFeeChoices) {
    page::SendTx p = liquid_page();
    Element root = send_tx::render_create(view, p);
    EXPECT_FALSE(ui_kit::find(root, "send-chain")) << "one chain: no network row";
    EXPECT_FALSE(ui_kit::find(root, "send-fee-rate-section"));
    EXPECT_FALSE(ui_kit::find(root, "send-fee-asset-section"));
    EXPECT_EQ(get(root, "send-fee-asset-hint").text, "Fee asset: LBTC");

    // The network row needs more than one chain to choose from. The selected index is the place of
    // `chain` within `chains`, here 1 for Bitcoin.
    p.chains = {ui::Chain::Liquid, ui::Chain::Bitcoin};
    p.chain = ui::Chain::Bitcoin;
    root = send_tx::render_create(view, p);
    EXPECT_EQ(get(root, "send-chain").options, (std::vector<std::string>{"Liquid", "Bitcoin"}));
    EXPECT_EQ(get(root, "send-chain").selected, std::optional<std::size_t>(1));
    // The option's index is turned back into the chain it stands for before it is sent.
    EXPECT_EQ(pick(root, "send-chain", 0),
              std::vector<ui::UiMsg>{send_msg(sm::SetChain{ui::Chain::Liquid})});
    // There are two options, so 2 is one past the end. The handler drops it rather than read
    // beyond the list.
    EXPECT_TRUE(pick(root, "send-chain", 2).empty()) << "outside the list";
    EXPECT_FALSE(ui_kit::find(root, "send-fee-preset")) << "no presets: the rate input alone";
    EXPECT_NE(texts(root).find("No fee suggestions from the server"), std::string::npos);

    // With presets from the server the form offers them as name and rate, "Fast (12)", and the
    // line about missing suggestions goes away.
    p.fee_presets = {{"Fast", "12"}, {"Slow", "2"}};
    p.selected_fee_preset = 0;
    root = send_tx::render_create(view, p);
    EXPECT_EQ(get(root, "send-fee-preset").options,
              (std::vector<std::string>{"Fast (12)", "Slow (2)"}));
    EXPECT_EQ(texts(root).find("No fee suggestions"), std::string::npos);
    EXPECT_EQ(pick(root, "send-fee-preset", 1),
              std::vector<ui::UiMsg>{send_msg(sm::SelectFeePreset{1})});

    // Back on Liquid with two fee assets, the selector takes the place of the hint that named the
    // single one.
    p.chain = ui::Chain::Liquid;
    p.fee_assets = {{"LBTC", *liquid('a').asset}, {"USDt", *liquid('b').asset}};
    p.selected_fee_asset = 0;
    root = send_tx::render_create(view, p);
    EXPECT_FALSE(ui_kit::find(root, "send-fee-asset-hint"));
    EXPECT_FALSE(ui_kit::find(root, "send-payjoin-hint")) << "the first fee asset pays directly";
    // The message carries the asset's ID, not the index, so it stays right if the list changes
    // before it is handled.
    EXPECT_EQ(pick(root, "send-fee-asset", 1),
              std::vector<ui::UiMsg>{send_msg(sm::SetFeeAsset{*liquid('b').asset})});
    EXPECT_TRUE(pick(root, "send-fee-asset", 2).empty());
    // Any choice but the first fee asset means that Velmarin pays the network fee and is paid back
    // in the chosen asset. The hint tells the user so before the review.
    p.selected_fee_asset = 1;
    root = send_tx::render_create(view, p);
    EXPECT_EQ(get(root, "send-payjoin-hint").text,
              "Velmarin pays the network fee and takes a fee in USDt for it. The review shows how "
              "much.");
}

TEST_F(SendTree, PasteTrimsTheClipboardAndMaxTakesTheBalance) {
    // Stands in for the desktop's clipboard, so the test neither reads nor changes the real one.
    testing_ui::RecordingDesktop desktop;
    page::SendTx p = liquid_page();
    Element root = send_tx::render_create(view, p);
    desktop.clipboard = "  tex1q\n";
    // The blanks and the line break around a copied address are removed before it reaches the
    // input and the message, so both hold the same "tex1q".
    EXPECT_EQ(click(root, "send-paste"),
              std::vector<ui::UiMsg>{send_msg(sm::AddressChanged{"tex1q"})});
    EXPECT_EQ(view.send_form->address_input->text(), "tex1q");
    // A clipboard without text acts like an empty one. The address is emptied and the model is
    // told, so it does not go on with the earlier address.
    desktop.clipboard.reset();
    EXPECT_EQ(click(root, "send-paste"), std::vector<ui::UiMsg>{send_msg(sm::AddressChanged{""})});
    EXPECT_EQ(view.send_form->address_input->text(), "");

    // Max copies the balance of the selected asset, LBTC with 0.5, into the amount. Like typing
    // there, it sends nothing.
    EXPECT_TRUE(click(root, "send-max").empty());
    EXPECT_EQ(view.send_form->amount_input->text(), "0.5");
    // `root` was rendered while the form existed, and its handlers can still be called after the
    // form is gone. They must therefore look the form up in the view at each click and do nothing
    // if there is none.
    view.send_form.reset();
    EXPECT_TRUE(click(root, "send-paste").empty()) << "without a form nothing happens";
    EXPECT_TRUE(click(root, "send-max").empty());
}

TEST_F(SendTree, TheAddressErrorShowsUnderTheAddress) {
    page::SendTx p = liquid_page();
    EXPECT_FALSE(ui_kit::find(send_tx::render_create(view, p), "send-address-error"));
    // The tree keeps the error exactly as the model wrote it. Angle brackets are part of the text
    // here and are neither removed nor escaped.
    p.address_error = "<b>not an address</b>";
    const Element root = send_tx::render_create(view, p);
    EXPECT_EQ(get(root, "send-address-error").text, "<b>not an address</b>");
}

// --- Review and sent ---------------------------------------------------------------------------

page::SendTxConfirm review() {
    // Payjoin fee, warning and memo are left unset, so their sections are absent until a test asks
    // for them.
    page::SendTxConfirm c;
    c.outputs = {output("tex1qaddress", true)};
    c.fee_rate = "0.1";
    c.network_fee = "0.00000026";
    c.fee_ticker = "LBTC";
    c.size = 2515;
    c.input_count = 2;
    c.output_count = 3;
    return c;
}

TEST_F(SendTree, TheReviewLabelsFollowPayjoinAndTheSizeKind) {
    // The two settings change different rows. A payjoin fee renames the network fee and adds a row
    // for Velmarin's own fee, while the discount only renames the size: 2515 vB stays as it is.
    const struct {
        std::optional<page::PayjoinFee> payjoin;
        bool discount;
        std::string rows;
    } cases[] = {
        {std::nullopt, false,
         "Fee per byte\n0.1 s/vB\nEstimated size\n2515 vB\nNetwork fee\n0.00000026 LBTC\n"
         "Number of inputs\n2\nNumber of outputs\n3\n"},
        {page::PayjoinFee{"0.09", "USDt"}, true,
         "Fee per byte\n0.1 s/vB\nEstimated discount vsize\n2515 vB\n"
         "Network fee, paid by Velmarin\n0.00000026 LBTC\nFee, paid to Velmarin\n0.09 USDt\n"
         "Number of inputs\n2\nNumber of outputs\n3\n"},
    };
    for (const auto& c : cases) {
        page::SendTxConfirm p = review();
        p.payjoin_fee = c.payjoin;
        p.discount_vsize = c.discount;
        const Element root = send_tx::render_confirm(view, p);
        EXPECT_EQ(texts(get(root, "confirm-details")), c.rows);
        EXPECT_EQ(ui_kit::find(root, "confirm-payjoin-hint") != nullptr, c.payjoin.has_value());
        // The review draws its outputs with the same table as the form but must offer no way to
        // change them.
        EXPECT_TRUE(ids(root, "output-deduct").empty());
        EXPECT_TRUE(ids(root, "output-remove").empty());
        EXPECT_FALSE(ui_kit::find(root, "confirm-warning")) << "absent, not empty";
        EXPECT_FALSE(ui_kit::find(root, "confirm-memo"));
    }
    page::SendTxConfirm p = review();
    // Now with the optional parts filled in, to see each of them in its own section.
    p.payjoin_fee = page::PayjoinFee{"0.09", "USDt"};
    p.warning = "The network fee is high";
    p.memo = "rent";
    Element root = send_tx::render_confirm(view, p);
    EXPECT_NE(get(root, "confirm-payjoin-hint").text.find("Velmarin's fee in USDt"),
              std::string::npos);
    EXPECT_NE(texts(get(root, "confirm-warning")).find("The network fee is high"),
              std::string::npos);
    EXPECT_EQ(texts(get(root, "confirm-memo")), "My notes\nrent\n");
    // Back is a send message and not a Close, so the model can return to the form instead of
    // ending the whole send.
    EXPECT_EQ(click(root, "confirm-back"), std::vector<ui::UiMsg>{send_msg(sm::Back{})});
    EXPECT_EQ(click(root, "confirm-broadcast"),
              std::vector<ui::UiMsg>{send_msg(ui::page_msg::Broadcast{})});

    // While the transaction cannot be broadcast, both buttons are locked and the broadcast button
    // shows the wait. Going back is locked as well, so the review cannot be left in the middle of
    // it.
    p.can_broadcast = false;
    root = send_tx::render_confirm(view, p);
    EXPECT_FALSE(get(root, "confirm-back").enabled);
    EXPECT_FALSE(get(root, "confirm-broadcast").enabled);
    EXPECT_TRUE(get(root, "confirm-broadcast").busy);
}

// --- Receive -------------------------------------------------------------------------------------

TEST_F(SendTree, TheReceiveChoicesAreTheWalletsAccountsLiquidFirst) {
    using A = ui::Account;
    using B = ui::BtcAccount;
    namespace gm = ui::get_address_msg;
    // The choices come from the two account lists given to `render`, in the order of those lists.
    // Two empty lists give no choices at all.
    const struct {
        std::vector<A> liquid;
        std::vector<B> bitcoin;
        std::vector<std::string> ids;
    } cases[] = {
        {{}, {}, {}},
        {{A::P2wpkh}, {B::P2tr}, {"account-p2wpkh", "btc-account-p2tr"}},
        {{A::P2wpkh, A::P2shWpkh, A::Amp0, A::Amp2},
         {B::P2wpkh, B::P2shWpkh, B::P2tr},
         {"account-p2wpkh", "account-p2sh-wpkh", "account-amp0", "account-amp2",
          "btc-account-p2wpkh", "btc-account-p2sh-wpkh", "btc-account-p2tr"}},
    };
    for (const auto& c : cases) {
        const Element root = get_address::render(true, c.liquid, c.bitcoin);
        // The prefix is matched at the start of an ID, so "account-" does not pick up the
        // "btc-account-" entries. They need the second call.
        std::vector<std::string> shown = ids(get(root, "get-address-choices"), "account-");
        for (const std::string& id : ids(get(root, "get-address-choices"), "btc-account-")) {
            shown.push_back(id);
        }
        EXPECT_EQ(shown, c.ids);
    }
    // AMP0 and nested SegWit stand for the two groups: a Liquid choice and a Bitcoin choice send
    // different messages, since their account types are separate.
    Element root = get_address::render(true, {A::Amp0}, {B::P2shWpkh});
    EXPECT_EQ(click(root, "account-amp0"),
              std::vector<ui::UiMsg>{ui::msg::GetAddress{gm::SelectAccount{A::Amp0}}});
    EXPECT_EQ(click(root, "btc-account-p2sh-wpkh"),
              std::vector<ui::UiMsg>{ui::msg::GetAddress{gm::SelectBtcAccount{B::P2shWpkh}}});
    EXPECT_FALSE(get(root, "account-amp0").busy);

    // The first argument says whether a choice can be made now. With false every account button is
    // locked and busy, so a second request cannot be started while one runs.
    root = get_address::render(false, {A::Amp0}, {B::P2shWpkh});
    for (std::string_view id : {"account-amp0", "btc-account-p2sh-wpkh"}) {
        EXPECT_FALSE(get(root, id).enabled) << id;
        EXPECT_TRUE(get(root, id).busy) << id;
    }
    // Cancel stays usable while the address is being made, so the user is never held on this page.
    EXPECT_TRUE(get(root, "get-address-cancel").enabled);
    EXPECT_EQ(click(root, "get-address-cancel"),
              std::vector<ui::UiMsg>{ui::msg::GetAddress{ui::page_msg::Close{}}});
}

// The names of the address kinds are technical terms and must read the same in every language,
// while the AMP0 name and the hints go through the catalogue.
TEST_F(SendTree, TheAccountKindNamesStayEnglishAndTheRestIsTranslated) {
    velmarin_desktop::ScopedLanguage german{"de"};
    const Element root = get_address::render(
        true, {ui::Account::P2wpkh, ui::Account::P2shWpkh, ui::Account::Amp0},
        {ui::BtcAccount::P2wpkh, ui::BtcAccount::P2shWpkh, ui::BtcAccount::P2tr});
    EXPECT_EQ(get(root, "account-p2wpkh").text, "Native SegWit (P2WPKH)");
    EXPECT_EQ(get(root, "account-p2sh-wpkh").text, "Nested SegWit (P2SH-P2WPKH)");
    EXPECT_EQ(get(root, "btc-account-p2wpkh").text, "Bitcoin Native SegWit (BIP84)");
    EXPECT_EQ(get(root, "btc-account-p2sh-wpkh").text, "Bitcoin Nested SegWit (BIP49)");
    EXPECT_EQ(get(root, "btc-account-p2tr").text, "Bitcoin Taproot (BIP86)");
    EXPECT_EQ(get(root, "account-amp0").text, translate("receive.account.amp0"));
    // Comparing with `translate` alone would also pass if German fell back to the English text, so
    // the English wording is ruled out as well.
    EXPECT_NE(get(root, "account-amp0").text, "AMP0 account");
    EXPECT_EQ(texts(root).find("Lowest fees"), std::string::npos)
        << "the hints follow the language";
}

TEST_F(SendTree, TheJadeCheckByState) {
    namespace ck = page::address_check;
    // Checking is the one state that locks the button. After a success or a failure the check can
    // be run again, and each of these two adds its own message.
    const struct {
        page::AddressCheck check;
        bool enabled, verified, failed;
    } cases[] = {
        {ck::Idle{}, true, false, false},
        {ck::Checking{}, false, false, false},
        {ck::Verified{}, true, true, false},
        {ck::Failed{"the Jade made another address (x): do not use this one"}, true, false, true},
    };
    for (const auto& c : cases) {
        const Element root = show_address::jade_check(c.check);
        const Element& verify = get(root, "address-verify");
        EXPECT_EQ(verify.enabled, c.enabled);
        // Busy is the exact opposite of enabled here, so the button is locked only while the Jade
        // is being asked.
        EXPECT_EQ(verify.busy, !c.enabled);
        EXPECT_EQ(ui_kit::find(root, "address-verified") != nullptr, c.verified);
        EXPECT_EQ(ui_kit::find(root, "address-check-failed") != nullptr, c.failed);
        if (c.verified) {
            // Beside the button, in its row.
            EXPECT_EQ(root.children.size(), 1u);
            EXPECT_EQ(texts(root.children[0]),
                      "Verify on Jade\nYour Jade shows the same address\n");
        }
        if (c.failed) {
            // The reason from the check is shown to the user and not replaced by a general
            // message, because it holds the address that the Jade made.
            EXPECT_NE(texts(root).find("the Jade made another address (x)"), std::string::npos);
        }
    }
    // The tree passed to `click` is a temporary that lives until this statement ends, and the
    // messages come back as a copy, so nothing refers to it afterwards.
    EXPECT_EQ(click(show_address::jade_check(ck::Idle{}), "address-verify"),
              std::vector<ui::UiMsg>{ui::msg::GetAddress{ui::page_msg::Verify{}}});
}

}  // namespace
}  // namespace velmarin::pages
