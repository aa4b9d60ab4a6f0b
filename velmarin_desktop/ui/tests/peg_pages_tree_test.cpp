// The peg form and order popups as element trees: when Continue may be pressed, how the selects
// and the amount inputs follow the model's views without echoing them back, the address input,
// the fee block and the status line, and the order page at each funding stage with its QR code.
#include <gtest/gtest.h>

#include "platform/ui_kit/src/theme.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/pages/peg.h"
#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/tests/page_tree_fixture.h"
#include "velmarin_desktop/ui/tests/tree_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace pm = velmarin_desktop::ui::peg_msg;
using peg::PegForm;
using test_support::get;
using test_support::texts;
using ui_kit::Element;
using Msgs = std::vector<ui::UiMsg>;

// Builds page values from the preview, draws them into element trees with no window, and reads the
// trees back by element id. The peg form tests go through peg::render, which keeps the form's
// selects and inputs in the view, so successive draws in a test share that state and the order of
// draws matters. The order page tests go through peg::render_order, with an encoder that counts
// its calls. Picks, edits and clicks are raised directly on the elements or inputs, and the
// resulting messages collect in sent, where they are compared in order.
ui::UiMsg peg_msg(const ui::UiPeg& m) {
    return ui::msg::Peg{m};
}

// The first two share the wallet id and differ only in chain, and the third has the same chain as
// the first but another id. A comparison that looked at only one of the two parts would mix them
// up.
const ui::peg_choice::Wallet kLiquid{{1}, ui::Chain::Liquid};
const ui::peg_choice::Wallet kBitcoin{{1}, ui::Chain::Bitcoin};
const ui::peg_choice::Wallet kOtherLiquid{{2}, ui::Chain::Liquid};

// The preview's peg-out from the wallet's Liquid side to its Bitcoin side, amounts ready.
page::Peg form_page() {
    // The peg page is the last of the preview's pages. It is returned by value, so a test can
    // change its copy without touching another test's page.
    return std::get<page::Peg>(preview::pages("peg")->back());
}

// Gives the preview's page other amounts and leaves its sides and fee rates alone. The flag
// is_recv says which amount the model holds as the user's own; the other one is then the amount a
// view may rewrite at the same revision.
page::Peg with_amounts(std::string send, std::string recv, std::uint32_t rev,
                       bool is_recv = false) {
    page::Peg p = form_page();
    p.amounts->send_amount = std::move(send);
    p.amounts->recv_amount = std::move(recv);
    p.amounts->amount_rev = rev;
    p.amounts->amount_is_recv = is_recv;
    return p;
}

// Keeps one view for the length of a test, so a second draw updates the form the first one made.
// Call form() only after a draw: the pointer it follows is empty until then, and again after a
// test resets it.
struct PegTree : test_support::PageTree {
    Element draw(const page::Peg& p) { return peg::render(view, p); }
    PegForm& form() { return *view.peg_form; }
    // What the user's pick of row `index` of the select `id` raises.
    static void pick(const Element& root, std::string_view id, std::size_t index) {
        const Element& select = get(root, id);
        // A failed ASSERT returns from pick only, not from the test that called it, so the checks
        // after the call still run.
        ASSERT_TRUE(select.on_select) << id;
        select.on_select(index);
    }
};

// Each case is checked twice, through can_continue and through the drawn button, so the rule and
// the button cannot drift apart.
TEST_F(PegTree, ContinueIsEnabledOnlyOnceTheSidesTheAddressAndTheAmountsAllow) {
    // The direction and the ready amounts stay as the preview has them, so the address and its
    // error alone decide. Blanks count as no address, yet blanks around a real one do no harm: \"
    // \\t\\n \" disables the button and \" bc1qexample \" does not.
    const auto to_address = [](std::string address, std::optional<std::string> error) {
        page::Peg p = form_page();
        p.to = ui::peg_choice::Address{};
        p.address = std::move(address);
        p.address_error = std::move(error);
        return p;
    };
    // Almost every case is the enabled page with one thing changed, so a failure points at that
    // one condition.
    const struct {
        const char* name;
        page::Peg page;
        bool enabled;
    } cases[] = {
        {"ready amounts", form_page(), true},
        {"no direction",
         [] {
             // An empty peg_out means that the sides have not fixed a direction, which is
             // different from false, a peg-in.
             auto p = form_page();
             p.peg_out.reset();
             return p;
         }(),
         false},
        {"requesting",
         [] {
             auto p = form_page();
             // The amounts are still ready here, so the flag alone has to block a second press.
             p.requesting = true;
             return p;
         }(),
         false},
        {"amounts not ready",
         [] {
             auto p = form_page();
             p.amounts->ready = false;
             return p;
         }(),
         false},
        {"no amounts: the model says what is missing",
         [] {
             auto p = form_page();
             // Missing amounts leave the button on, whereas amounts that are present but not ready
             // turn it off.
             p.amounts.reset();
             return p;
         }(),
         true},
        {"no amounts and no direction",
         [] {
             auto p = form_page();
             // The direction is still required when there are no amounts, so the allowance of the
             // case before does not reach this one.
             p.amounts.reset();
             p.peg_out.reset();
             return p;
         }(),
         false},
        {"address empty", to_address("", std::nullopt), false},
        {"address of blanks", to_address(" \t\n ", std::nullopt), false},
        {"address accepted", to_address(" bc1qexample ", std::nullopt), true},
        {"address refused", to_address("bc1qexample", "Not a Bitcoin address"), false},
        {"an empty address matters only for the Address side",
         [] {
             auto p = form_page();
             // The receiving side is still the preview's wallet, so the empty address must be
             // ignored.
             p.address = "";
             return p;
         }(),
         true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(peg::can_continue(c.page), c.enabled) << c.name;
        const Element root = draw(c.page);
        const Element& button = get(root, "peg-continue");
        EXPECT_EQ(button.enabled, c.enabled) << c.name;
        // The label follows the request and not the enabled state: a button disabled for lack of a
        // direction still reads Continue.
        EXPECT_EQ(button.text, c.page.requesting ? "Requesting\u2026" : "Continue") << c.name;
        // Cancel stays usable in every case, even while a request is running, so the user can
        // leave the form.
        EXPECT_TRUE(get(root, "peg-cancel").enabled) << c.name;
    }
}

// Only peg_out changes between the draws while the two sides stay the same, so the hint is shown
// to come from peg_out and not from comparing the sides.
TEST_F(PegTree, TheHintSaysTheDirectionOnceTheSidesFixIt) {
    page::Peg p = form_page();
    EXPECT_EQ(get(draw(p), "peg-hint").text, "Peg-out: LBTC to BTC");
    p.peg_out = false;
    EXPECT_EQ(get(draw(p), "peg-hint").text, "Peg-in: BTC to LBTC");
    p.peg_out.reset();
    EXPECT_EQ(get(draw(p), "peg-hint").text, "Pick where the funds come from and where they go.");
}

TEST_F(PegTree, AnEmptyReceivingListDisablesItsSelectButNeverTheSendingOne) {
    page::Peg p = form_page();
    // With an outside sender chosen and no receiving entries, the sending select is the only way
    // out of this state. Disabling it too would leave the user stuck.
    p.from = ui::peg_choice::External{};
    p.to_choices.clear();
    p.to.reset();
    p.peg_out.reset();
    p.amounts.reset();
    const Element root = draw(p);
    EXPECT_FALSE(get(root, "peg-to").enabled);
    EXPECT_EQ(get(root, "peg-to").text, "Receiving side");
    EXPECT_TRUE(get(root, "peg-from").enabled);
    // The text names the side even while a row is chosen; the choice itself is in selected. Row 1
    // is the outside sender in the preview's list.
    EXPECT_EQ(get(root, "peg-from").text, "Sending side");
    EXPECT_EQ(get(root, "peg-from").selected, std::optional<std::size_t>{1});
    EXPECT_EQ(ui_kit::find(root, "peg-send-amount"), nullptr) << "no amounts without a wallet";
}

// The select is kept while the ids stay the same in the same order, whatever the labels say, and
// replaced otherwise. The chosen row is found by looking the view's id up in the new list.
TEST_F(PegTree, TheSideSelectsKeepTheirEntityUnlessTheIdsChangeAndPresetTheViewsChoice) {
    // Makes the select that the first case compares with.
    draw(form_page());
    // The cases run in order on one form, each against the select the case before left behind. The
    // last two hold the same ids in the same order, so the last one keeps its entity; moving a
    // case changes what same_entity must be.
    const struct {
        const char* name;
        std::vector<ui::PegChoice> choices;
        std::optional<ui::PegChoiceId> from;
        bool same_entity;
        std::optional<std::size_t> selected;
    } cases[] = {
        {"equal lists", form_page().from_choices, kLiquid, true, 0},
        {"labels only",
         {{"wallet · LBTC (0.5 LBTC)", kLiquid},
          {"Someone else sends (show a peg address)", ui::peg_choice::External{}}},
         kLiquid,
         true,
         0},
        {"an entry more",
         {{"other · LBTC (1 LBTC)", kOtherLiquid},
          {"wallet · LBTC (0.5 LBTC)", kLiquid},
          {"Someone else sends (show a peg address)", ui::peg_choice::External{}}},
         kLiquid,
         false,
         1},
        {"the same count in another order",
         {{"wallet · LBTC (0.5 LBTC)", kLiquid},
          {"other · LBTC (1 LBTC)", kOtherLiquid},
          {"Someone else sends (show a peg address)", ui::peg_choice::External{}}},
         ui::peg_choice::External{},
         false,
         2},
        {"a choice the list does not hold clears the selection",
         {{"wallet · LBTC (0.5 LBTC)", kLiquid},
          {"other · LBTC (1 LBTC)", kOtherLiquid},
          {"Someone else sends (show a peg address)", ui::peg_choice::External{}}},
         kBitcoin,
         true,
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Holding the old select by shared pointer keeps it alive through the draw, so a
        // replacement cannot land on the same address and pass for the old one.
        const std::shared_ptr<peg::Select> before = form().from_select;
        page::Peg p = form_page();
        p.from_choices = c.choices;
        p.from = c.from;
        const Element root = draw(p);
        EXPECT_EQ(form().from_select == before, c.same_entity) << c.name;
        EXPECT_EQ(form().from_select->items, peg::select_items(c.choices)) << c.name;
        // The row depends on the list: the same kLiquid is row 0 in the first list and row 1 once
        // another wallet is put in front. An id that is not in the list gives no row, not row 0.
        EXPECT_EQ(form().from_select->selected, c.selected) << c.name;
        EXPECT_EQ(get(root, "peg-from").options, peg::select_items(c.choices)) << c.name;
        EXPECT_EQ(get(root, "peg-from").selected, c.selected) << c.name;
        EXPECT_EQ(form().from_items, c.choices) << c.name;
        // The form remembers the view's id as it came, even kBitcoin, which has no row in the last
        // list.
        EXPECT_EQ(form().from_id, c.from) << c.name;
    }
    EXPECT_TRUE(sent.messages.empty()) << "what the sync sets is not sent back";
}

// Three kinds of pick must stay silent: the row the view already has, a row past the end of the
// list, and a pick from a select that has since been replaced.
TEST_F(PegTree, APickSendsOnlyAChangeOfSideAndOnlyFromTheSelectInUse) {
    Element root = draw(form_page());
    pick(root, "peg-from", 0);
    pick(root, "peg-to", 0);
    pick(root, "peg-fee-rate", 0);
    EXPECT_TRUE(sent.messages.empty()) << "the entries the view already has";
    // The sending list has two rows and the fee list three, so 2 and 3 are the first indexes past
    // their ends.
    pick(root, "peg-from", 2);
    pick(root, "peg-fee-rate", 3);
    EXPECT_TRUE(sent.messages.empty()) << "rows outside the lists";
    // These rows exist and differ from the view's choices, so each pick sends one message. The
    // sides travel as choice ids, the fee rate as its row number.
    pick(root, "peg-from", 1);
    pick(root, "peg-to", 1);
    pick(root, "peg-fee-rate", 2);
    EXPECT_EQ(sent.messages,
              (Msgs{peg_msg(pm::SetFrom{ui::peg_choice::External{}}),
                    peg_msg(pm::SetTo{ui::peg_choice::Address{}}), peg_msg(pm::SelectFeeRate{2})}));

    // A list with a new entry replaces the select: the old one's events are stale.
    sent.messages.clear();
    page::Peg p = form_page();
    // Putting the entry in front shifts the rows: row 0 was the wallet's Liquid side and is now
    // the other wallet's. A late event read against the new list would pick the wrong side.
    p.from_choices.insert(p.from_choices.begin(), {"other · LBTC (1 LBTC)", kOtherLiquid});
    const Element fresh = draw(p);
    // The old tree still holds the old select's handler. Row 1 was the outside sender there and
    // was sent a few lines up, so the silence now comes from the select having been replaced.
    pick(root, "peg-from", 1);
    EXPECT_TRUE(sent.messages.empty());
    pick(fresh, "peg-from", 0);
    EXPECT_EQ(sent.messages, Msgs{peg_msg(pm::SetFrom{kOtherLiquid})});

    // Without a form nothing is sent.
    sent.messages.clear();
    // Row 2 of the new list is the outside sender, a real change of side, so only the missing form
    // can keep this pick from being sent.
    view.peg_form.reset();
    pick(fresh, "peg-from", 2);
    EXPECT_TRUE(sent.messages.empty());
}

// Fee rates are told apart by row number alone, so new labels with the same count keep the select,
// unlike the side lists, where the ids decide.
TEST_F(PegTree, TheFeeSelectIsRebuiltOnlyWhenTheNumberOfRatesChanges) {
    draw(form_page());
    // The cases follow one another on one form, with three, three, one and one rates. Only the
    // step from three to one makes a new select.
    const struct {
        const char* name;
        std::vector<std::string> rates;
        std::optional<std::uint32_t> index;
        bool same_entity;
    } cases[] = {
        {"equal", form_page().amounts->fee_rates, 0, true},
        {"labels only", {"Next block (3 sat/vB)", "6 blocks (1 sat/vB)", "Custom"}, 1, true},
        {"only the custom rate", {"Custom"}, 0, false},
        {"no selection", {"Custom"}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        const std::shared_ptr<peg::Select> before = form().fee_select;
        page::Peg p = form_page();
        p.amounts->fee_rates = c.rates;
        p.amounts->fee_rate_index = c.index;
        const Element root = draw(p);
        EXPECT_EQ(form().fee_select == before, c.same_entity) << c.name;
        std::optional<std::size_t> wanted;
        // The view's index may be absent, and that must become no selection and not row 0.
        if (c.index) wanted = *c.index;
        EXPECT_EQ(get(root, "peg-fee-rate").options, c.rates) << c.name;
        EXPECT_EQ(get(root, "peg-fee-rate").selected, wanted) << c.name;
        EXPECT_EQ(form().fee_index, c.index) << c.name;
    }
    // Moving the chosen row from 0 to 1 to match a view is not a pick, so nothing goes back to the
    // model.
    EXPECT_TRUE(sent.messages.empty());
}

// At an unchanged revision a view writes only the amount the user is not working on: the side
// opposite the one last typed in or, with no typing, opposite the one the model holds. A new
// revision writes both and forgets the typing. For example, after \"5\" is typed as the send
// amount, a late view with \"\" and \"0.5\" at revision 4 leaves \"5\" and updates the other to
// \"0.5\".
TEST_F(PegTree, TheAmountInputsTakeTheModelsTextsButNeverOverwriteTheTyping) {
    // Each case starts from a form that showed "1" and "0.9" at revision 4.
    const struct {
        const char* name;
        // 0 types into the send input and 1 into the receive input.
        int typed_side;  // -1 none
        std::string typed;
        page::Peg next;
        std::string send_shown;
        std::string recv_shown;
        // The side the form still counts as being typed in after the view was drawn.
        std::uint8_t edited_side;
    } cases[] = {
        {"same revision, the model holds the send amount", -1, "", with_amounts("2", "1.8", 4), "1",
         "1.8", peg::kNoSide},
        {"same revision, the model holds the receive amount", -1, "",
         with_amounts("2", "1.8", 4, true), "2", "0.9", peg::kNoSide},
        {"typing the send amount, a late view", 0, "5", with_amounts("", "0.5", 4), "5", "0.5",
         peg::kSendSide},
        {"typing the receive amount, a late view", 1, "3", with_amounts("3.3", "", 4, false), "3.3",
         "3", peg::kRecvSide},
        {"a new revision writes both", 0, "5", with_amounts("9", "8.9", 5), "9", "8.9",
         peg::kNoSide},
    };
    for (const auto& c : cases) {
        // Dropping the form makes the next draw build a new one, so no typing or revision carries
        // over from the case before.
        view.peg_form.reset();
        draw(with_amounts("1", "0.9", 4));
        ASSERT_EQ(form().send_input->text(), "1") << "a new form writes both";
        ASSERT_EQ(form().recv_input->text(), "0.9");
        // Acts as the user's typing: it changes the text and raises the message, unlike the writes
        // made by a draw.
        if (c.typed_side == 0) form().send_input->user_edited(c.typed);
        if (c.typed_side == 1) form().recv_input->user_edited(c.typed);
        draw(c.next);
        EXPECT_EQ(form().send_input->text(), c.send_shown) << c.name;
        EXPECT_EQ(form().recv_input->text(), c.recv_shown) << c.name;
        EXPECT_EQ(form().edited_side, c.edited_side) << c.name;
        // The revision is remembered after each draw, since the next view is judged new or late
        // against it.
        EXPECT_EQ(form().last_amount_rev, c.next.amounts->amount_rev) << c.name;
    }
    // The three typed cases are all that was sent, although each case also had its inputs written
    // by draws. An echo of those writes would show up here as extra messages.
    EXPECT_EQ(sent.messages, (Msgs{peg_msg(pm::SetSendAmount{"5"}), peg_msg(pm::SetRecvAmount{"3"}),
                                   peg_msg(pm::SetSendAmount{"5"})}));
}

TEST_F(PegTree, TheAddressInputShowsOnlyForAnAddressAndKeepsItsTextWhileHidden) {
    page::Peg p = form_page();
    EXPECT_EQ(ui_kit::find(draw(p), "peg-address"), nullptr);
    p.to = ui::peg_choice::Address{};
    Element root = draw(p);
    ASSERT_NE(ui_kit::find(root, "peg-address"), nullptr);
    // The element refers to the form's own input object. That is why the text outlives a tree in
    // which the input is not drawn.
    EXPECT_EQ(get(root, "peg-address").input, form().address_input);
    EXPECT_EQ(form().address_input->placeholder(), "Receiving address");
    form().address_input->user_edited(" bc1qx");
    EXPECT_EQ(sent.messages, Msgs{peg_msg(pm::SetAddress{" bc1qx"})}) << "untrimmed";
    EXPECT_EQ(ui_kit::find(root, "peg-address-error"), nullptr);

    p.address_error = "Not a Bitcoin address";
    root = draw(p);
    EXPECT_EQ(get(root, "peg-address-error").text, "Not a Bitcoin address");
    // The error stays set on the page while the side changes back to a wallet, so its line must
    // vanish because of the side.
    p.to = kBitcoin;
    root = draw(p);
    EXPECT_EQ(ui_kit::find(root, "peg-address"), nullptr);
    EXPECT_EQ(ui_kit::find(root, "peg-address-error"), nullptr) << "only under the input";
    p.to = ui::peg_choice::Address{};
    // Nothing here puts the typed text into p.address, so what comes back is the text the input
    // kept.
    EXPECT_EQ(get(draw(p), "peg-address").input->text(), " bc1qx");
}

// The line under the fees shows one text only, and an error wins over a notice. The fee select
// depends on there being rates, and the custom input on its own flag.
TEST_F(PegTree, TheFeeBlockAndTheStatusLineFollowTheAmounts) {
    const ui_kit::Color danger = ui_kit::theme().color("danger.background");
    const ui_kit::Color warning = ui_kit::theme().color("warning.background");
    const struct {
        const char* name;
        std::vector<std::string> rates;
        bool custom;
        std::optional<std::string> error, notice;
        std::string status;
        std::optional<ui_kit::Color> color;
    } cases[] = {
        {"error before notice",
         {"Custom"},
         true,
         "Amount below the minimum",
         "Paid later",
         "Amount below the minimum",
         danger},
        {"notice", {"Fast", "Custom"}, false, std::nullopt, "Paid later", "Paid later", warning},
        {"neither: an empty line", {}, false, std::nullopt, std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cases) {
        page::Peg p = form_page();
        p.amounts->fee_rates = c.rates;
        // In the last case this index points into an empty list; no select is drawn there, so it
        // picks nothing.
        p.amounts->fee_rate_index = 0;
        p.amounts->custom_fee = c.custom;
        p.amounts->error = c.error;
        p.amounts->notice = c.notice;
        const Element root = draw(p);
        EXPECT_EQ(ui_kit::find(root, "peg-fee-rate") != nullptr, !c.rates.empty()) << c.name;
        EXPECT_EQ(ui_kit::find(root, "peg-custom-fee") != nullptr, c.custom) << c.name;
        const Element& status = get(root, "peg-amounts-status");
        EXPECT_EQ(status.text, c.status) << c.name;
        // An empty line has no colour to check.
        if (c.color) {
            EXPECT_EQ(status.style.text.color, c.color) << c.name;
        }
        const Element& fees = get(root, "peg-fees");
        // One child for each fee row plus the status line, which stays last even when it is empty.
        EXPECT_EQ(fees.children.size(), p.amounts->rows.size() + 1) << c.name;
        EXPECT_EQ(fees.children.back().id, "peg-amounts-status") << c.name;
        EXPECT_NE(texts(fees).find("Bitcoin payout fee at 2.5 sat/vB\n0.00000600 BTC"),
                  std::string::npos)
            << c.name;
    }
}

// Edits and clicks reach the model as they happen and in that order.
TEST_F(PegTree, TheCustomRateAndMaxSendWhatTheUserDid) {
    page::Peg p = form_page();
    p.amounts->custom_fee = true;
    const Element root = draw(p);
    EXPECT_EQ(form().custom_fee_input->placeholder(), "sat/vB");
    EXPECT_EQ(get(root, "peg-custom-fee").input, form().custom_fee_input);
    // Each edit carries the whole text so far, including the half-typed \"12.\", which is neither
    // held back nor tidied.
    for (const char* text : {"1", "12", "12.", "12.5"}) form().custom_fee_input->user_edited(text);
    get(root, "peg-max").on_click();
    get(root, "peg-cancel").on_click();
    get(root, "peg-continue").on_click();
    EXPECT_EQ(sent.messages,
              (Msgs{peg_msg(pm::SetCustomFeeRate{"1"}), peg_msg(pm::SetCustomFeeRate{"12"}),
                    peg_msg(pm::SetCustomFeeRate{"12."}), peg_msg(pm::SetCustomFeeRate{"12.5"}),
                    peg_msg(pm::Max{}), peg_msg(ui::page_msg::Close{}), peg_msg(pm::Continue{})}));
}

// --- The order page --------------------------------------------------------------------------

ui::PegOrder order_at(ui::TxStage stage) {
    // Only the stage is replaced; addresses, rows and order id stay the preview's, so differences
    // between two drawn stages come from the stage.
    ui::PegOrder order = std::get<ui::PegOrder>(preview::pages("peg-send")->back());
    order.tx_stage = stage;
    return order;
}

// Wraps the real encoder in a counter, so a test can tell a code made anew from one taken from the
// cache.
struct PegOrderTree : test_support::PageTree {
    int encoded = 0;
    PegOrderTree() {
        view.qr_encoder = [this](std::string_view text) {
            ++encoded;
            return qr::QrData::create(text);
        };
    }
};

// An order paid from outside needs the address, its code and a way to close; the other stages pay
// from the wallet and offer Cancel and Send instead.
TEST_F(PegOrderTree, EachFundingStageShowsItsNoteAndButtonsAndOnlyExternalMakesACode) {
    // A null send_label marks the stage that has no Send button, and send_enabled is not read for
    // it.
    const struct {
        ui::TxStage stage;
        const char* note;
        std::vector<std::string> buttons;
        const char* send_label;
        bool send_enabled;
    } cases[] = {
        {ui::TxStage::External,
         "Have the sender pay this address. The payout goes to the receiving side once the "
         "deposit confirms.",
         {"peg-address-copy", "peg-done"},
         nullptr,
         false},
        {ui::TxStage::Ready,
         "Send pays the peg from the wallet.",
         {"peg-cancel", "peg-send"},
         "Send",
         true},
        {ui::TxStage::Signing,
         "Signing the wallet's transaction\u2026",
         {"peg-cancel", "peg-send"},
         "Sending\u2026",
         false},
        {ui::TxStage::Sending,
         "Sending the transaction\u2026",
         {"peg-cancel", "peg-send"},
         "Sending\u2026",
         false},
    };
    for (const auto& c : cases) {
        // The counter runs on over all the cases, so each one compares with its value before the
        // draw.
        const int before = encoded;
        const ui::PegOrder order = order_at(c.stage);
        const Element root = peg::render_order(view, order);
        const bool external = c.stage == ui::TxStage::External;
        EXPECT_EQ(get(root, "peg-note").text, c.note);
        // The whole list is compared, so an extra button fails as well. A disabled Send is still
        // in it, which is why its enabled state is checked separately below.
        EXPECT_EQ(test_support::clickable(root), c.buttons) << c.note;
        EXPECT_EQ(ui_kit::find(root, "peg-address-box") != nullptr, external) << c.note;
        EXPECT_EQ(ui_kit::find(root, "peg-address-qr") != nullptr, external) << c.note;
        EXPECT_EQ(texts(root).find("Peg address") != std::string::npos, external) << c.note;
        EXPECT_EQ(encoded - before, external ? 1 : 0) << c.note;
        if (c.send_label) {
            EXPECT_EQ(get(root, "peg-send").text, c.send_label);
            EXPECT_EQ(get(root, "peg-send").enabled, c.send_enabled) << c.note;
            EXPECT_TRUE(get(root, "peg-cancel").enabled) << c.note;
        } else {
            EXPECT_TRUE(get(root, "peg-done").enabled);
        }
        EXPECT_EQ(get(root, "peg-hint").text, "Peg-out: LBTC to BTC");
    }
    // The cache keeps the code: drawing the external page again encodes nothing.
    const int before = encoded;
    // The first tree is gone and three pages without a code were drawn in between, so the code
    // must be kept in the view and not in the tree.
    peg::render_order(view, order_at(ui::TxStage::External));
    EXPECT_EQ(encoded, before);
}

TEST_F(PegOrderTree, TheButtonsSendCloseAndSendAndTheRowsFollowTheOrder) {
    const Element ready = peg::render_order(view, order_at(ui::TxStage::Ready));
    get(ready, "peg-send").on_click();
    get(ready, "peg-cancel").on_click();
    const Element external = peg::render_order(view, order_at(ui::TxStage::External));
    get(external, "peg-done").on_click();
    // Cancel and Done both close the page; neither has a message of its own.
    EXPECT_EQ(sent.messages, (Msgs{peg_msg(ui::page_msg::Send{}), peg_msg(ui::page_msg::Close{}),
                                   peg_msg(ui::page_msg::Close{})}));

    const ui::PegOrder order = order_at(ui::TxStage::Ready);
    // The three extra rows are From and To ahead of the order's own rows and Order after them.
    EXPECT_EQ(get(ready, "peg-order-rows").children.size(), order.rows.size() + 3);
    // Each title and value ends with a line break. The amounts fit together: 0.01000000 for the
    // peg plus 0.00000031 for the network makes the 0.01000031 sent.
    EXPECT_EQ(texts(get(ready, "peg-order-rows")),
              "From\nwallet · LBTC (0.49807199 LBTC)\nTo\nwallet · Bitcoin P2TR\n"
              "Send\n0.01000031 LBTC\nLiquid network fee\n0.00000031 LBTC\n"
              "Peg amount\n0.01000000 LBTC\nReceive\n0.00998400 BTC\nOrder\n" +
                  order.order_id + "\n");
    ui::PegOrder bare = order_at(ui::TxStage::External);
    bare.rows.clear();
    const Element no_rows = peg::render_order(view, bare);
    // With no rows of its own the order still shows the three fixed ones.
    EXPECT_EQ(get(no_rows, "peg-order-rows").children.size(), 3u) << "from, to and order";
    EXPECT_EQ(texts(no_rows).find(bare.recv_address), std::string::npos)
        << "the payout address is not shown";
}

TEST_F(PegOrderTree, APegAddressTooLongForACodeShowsTheBoxWithoutOne) {
    ui::PegOrder order = order_at(ui::TxStage::External);
    order.peg_address = std::string(2400, 'q');  // past the largest code's 2331 bytes
    const Element root = peg::render_order(view, order);
    // The encoder was asked once and gave no code. The page then leaves the code out, but keeps
    // the full address and its copy button, so the order can still be paid.
    EXPECT_EQ(encoded, 1);
    EXPECT_EQ(ui_kit::find(root, "peg-address-qr"), nullptr);
    EXPECT_EQ(get(root, "peg-address-text").text, order.peg_address);
    EXPECT_NE(ui_kit::find(root, "peg-address-copy"), nullptr);
}

}  // namespace
}  // namespace velmarin::pages
