// The peg status popup as element trees: which blocks and controls each combination of the
// view's flags shows, the chain names of both directions, the deposit rows, the fee select that
// follows the view without echoing it and is rebuilt only when the number of rates changes, and
// the messages of the inputs and buttons.
#include <gtest/gtest.h>

#include <set>

#include "platform/ui_kit/src/theme.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/pages/peg_status.h"
#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/tests/page_tree_fixture.h"
#include "velmarin_desktop/ui/tests/peg_status_pages.h"
#include "velmarin_desktop/ui/tests/tree_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace pm = velmarin_desktop::ui::peg_msg;
namespace sm = velmarin_desktop::ui::peg_status_msg;
using peg_status::PegStatusForm;
using test_support::get;
using test_support::status_msg;
using test_support::status_page;
using test_support::texts;
using ui_kit::Element;
using Msgs = std::vector<ui::UiMsg>;

// The tests render the popup straight from a page value through peg_status::render, look elements
// up by id, and call their callbacks by hand; what the callbacks send collects in sent.messages.
// The inputs and the fee select live in view.peg_status_form, which outlasts a single draw, so a
// second draw in one test works on what the first one left there. Tests that compare selects or
// typed text rely on that order of draws. Only the last test goes through handle_effect and
// view.render, because it checks when the form is created and dropped.
bool has(const Element& root, std::string_view id) {
    return ui_kit::find(root, id) != nullptr;
}

// The ids of the optional parts of the popup, in the order they appear.
const std::vector<std::string> kOptional = {
    "peg-status-no-deposits", "peg-status-return",  "peg-status-return-input",
    "peg-return-wallet",      "peg-return-apply",   "peg-status-fees",
    "peg-status-current-fee", "peg-status-warning", "peg-status-fee-rate",
    "peg-status-custom-fee",  "peg-fee-apply",
};

// The result follows the order of kOptional and not that of the tree, so the expected lists below
// must be written in that order too. An id that is not in kOptional never shows up here, so a new
// optional part has to be added there before a case can check it.
std::vector<std::string> optional_parts(const Element& root) {
    std::vector<std::string> out;
    for (const std::string& id : kOptional) {
        if (has(root, id)) out.push_back(id);
    }
    return out;
}

// Element trees returned by draw are plain values that a test can keep, while the form behind them
// stays in the view and is shared by all draws of one test.
struct PegStatusTree : test_support::PageTree {
    Element draw(const page::PegStatus& p) { return peg_status::render(view, ui::UiPage{p}); }
    // This dereferences the optional without a check, so a status page must have been drawn first
    // and the form must not have been reset since.
    PegStatusForm& form() { return *view.peg_status_form; }
    // The root is a parameter so that a test can also raise an event on a tree from an earlier
    // draw, whose callback belongs to a select that may have been replaced.
    static void pick(const Element& root, std::size_t index) {
        const Element& select = get(root, "peg-status-fee-rate");
        // The assertion leaves only this helper, not the calling test, but it does so before an
        // empty callback could be called.
        ASSERT_TRUE(select.on_select);
        select.on_select(index);
    }
};

TEST_F(PegStatusTree, AnotherPageKindGivesAnEmptyElementAndTouchesNothing) {
    const ui::UiPage other = std::get<page::Peg>(preview::pages("peg")->back());
    // Nothing has been drawn yet, so this call shows that the early return for another kind of
    // page comes before the form is made.
    const Element empty = peg_status::render(view, other);
    EXPECT_EQ(empty.kind, ui_kit::Kind::Box);
    EXPECT_TRUE(empty.id.empty());
    EXPECT_TRUE(empty.children.empty());
    EXPECT_FALSE(view.peg_status_form.has_value()) << "no form for another kind";

    // The second half needs an existing form, to show that the other kind of page also leaves the
    // select, the labels and the chosen row as they were.
    draw(status_page());
    // Holding a shared pointer keeps this select alive, so a replacement could not get the same
    // address and pass the comparison below by chance.
    const std::shared_ptr<peg::Select> select = form().fee_select;
    const std::vector<std::string> labels = form().fee_labels;
    EXPECT_TRUE(peg_status::render(view, other).children.empty());
    EXPECT_EQ(form().fee_select, select);
    EXPECT_EQ(form().fee_labels, labels);
    EXPECT_EQ(form().fee_index, status_page().fee_rate_index);
    EXPECT_TRUE(sent.messages.empty());
}

TEST_F(PegStatusTree, TheBlocksFollowTheFlags) {
    // Each case changes its own fresh copy of the preview's page, so a case lists only what
    // differs from the full popup and no change leaks into the next one.
    const auto with = [](auto change) {
        page::PegStatus p = status_page();
        change(p);
        return p;
    };
    const struct {
        const char* name;
        page::PegStatus page;
        std::vector<std::string> parts;
    } cases[] = {
        {"everything",
         status_page(),
         {"peg-status-return", "peg-status-return-input", "peg-return-wallet", "peg-return-apply",
          "peg-status-fees", "peg-status-current-fee", "peg-status-warning", "peg-status-fee-rate",
          "peg-status-custom-fee", "peg-fee-apply"}},
        {"no deposits",
         with([](page::PegStatus& p) { p.txs.clear(); }),
         {"peg-status-no-deposits", "peg-status-return", "peg-status-return-input",
          "peg-return-wallet", "peg-return-apply", "peg-status-fees", "peg-status-current-fee",
          "peg-status-warning", "peg-status-fee-rate", "peg-status-custom-fee", "peg-fee-apply"}},
        {"a peg-in has no return block whatever its flags say",
         with([](page::PegStatus& p) { p.peg_out = false; }),
         {"peg-status-fees", "peg-status-current-fee", "peg-status-warning", "peg-status-fee-rate",
          "peg-status-custom-fee", "peg-fee-apply"}},
        {"not editable: heading and value only",
         with([](page::PegStatus& p) {
             // The warning, the chosen row and the custom flag stay set here, yet no fee part is
             // expected: without a rate and without rates they show nothing by themselves.
             p.editable = false;
             p.fee_rate.reset();
             p.fee_rates.clear();
         }),
         {"peg-status-return"}},
        {"editable without the wallet's address: the input and Set",
         with([](page::PegStatus& p) { p.can_use_wallet_address = false; }),
         {"peg-status-return", "peg-status-return-input", "peg-return-apply", "peg-status-fees",
          "peg-status-current-fee", "peg-status-warning", "peg-status-fee-rate",
          "peg-status-custom-fee", "peg-fee-apply"}},
        {"neither a rate nor rates: no fee block, even with a warning",
         with([](page::PegStatus& p) {
             // The page is still an editable peg-out, so the return block stays whole while the
             // fee block goes, although the warning is still set.
             p.fee_rate.reset();
             p.fee_rates.clear();
             p.fee_rate_index.reset();
             p.custom_fee = false;
         }),
         {"peg-status-return", "peg-status-return-input", "peg-return-wallet", "peg-return-apply"}},
        {"a rate without rates: heading, current and warning, nothing to change",
         with([](page::PegStatus& p) {
             // Making it a peg-in takes the return parts out of the expected list, which leaves
             // only the fee parts to compare. The next two cases do the same.
             p.peg_out = false;
             p.fee_rates.clear();
             p.fee_rate_index.reset();
         }),
         {"peg-status-fees", "peg-status-current-fee", "peg-status-warning"}},
        {"rates without a rate or a warning",
         with([](page::PegStatus& p) {
             // The custom flag and row 2 stay as the preview has them, so the custom input is
             // still expected although the current rate and the warning are gone.
             p.peg_out = false;
             p.fee_rate.reset();
             p.warning.reset();
         }),
         {"peg-status-fees", "peg-status-fee-rate", "peg-status-custom-fee", "peg-fee-apply"}},
        {"rates without the custom row chosen: no custom input",
         with([](page::PegStatus& p) {
             // The rates themselves are untouched, so the select and its apply button stay, and
             // clearing the flag removes just the custom input.
             p.peg_out = false;
             p.custom_fee = false;
             p.fee_rate_index = 0;
         }),
         {"peg-status-fees", "peg-status-current-fee", "peg-status-warning", "peg-status-fee-rate",
          "peg-fee-apply"}},
    };
    // All cases are drawn on one view, so the form from one case is still there in the next. The
    // parts must therefore follow from the page alone and not from what was shown before.
    for (const auto& c : cases) {
        const Element root = draw(c.page);
        EXPECT_EQ(optional_parts(root), c.parts) << c.name;
        // The rows are counted against the page's own list, so the case without deposits expects
        // zero of them and the others two.
        EXPECT_EQ(test_support::ids(root, "peg-status-tx-").size(), c.page.txs.size()) << c.name;
        EXPECT_TRUE(has(root, "peg-status-copy-peg")) << c.name;
        EXPECT_TRUE(has(root, "peg-status-copy-recv")) << c.name;
        ASSERT_TRUE(has(root, "peg-status-close")) << c.name;
        EXPECT_EQ(get(root, "peg-status-close").variant, ui_kit::ButtonVariant::Primary);
        EXPECT_EQ(root.id, "modal-card-600") << c.name;
    }
}

// The page is otherwise the full preview. The comparison covers the whole text of the deposits
// block, so a leftover row would fail it as much as a missing heading.
TEST_F(PegStatusTree, TheDepositsHeadingStaysWithTheHintWhenTheServerSawNone) {
    page::PegStatus p = status_page();
    p.txs.clear();
    const Element root = draw(p);
    EXPECT_EQ(texts(get(root, "peg-status-deposits")),
              "Deposits\nThe server saw no deposit yet.\n");
}

TEST_F(PegStatusTree, TheReturnBlockShowsTheServersAddressOrNotSet) {
    page::PegStatus p = status_page();
    // A page that cannot be edited brings the block down to its two fixed children, so the count
    // below would catch an input or a button left behind.
    p.editable = false;
    p.return_address.reset();
    Element root = draw(p);
    // This reference and the one to the value point into root. Assigning root again further down
    // replaces that tree, so neither may be used after it and the value is looked up anew.
    const Element& block = get(root, "peg-status-return");
    ASSERT_EQ(block.children.size(), 2u) << "heading and value";
    EXPECT_EQ(block.children[0].text, "Return address (Liquid, for refunds)");
    const Element& value = get(root, "peg-status-return-value");
    EXPECT_EQ(value.text, "Not set");
    EXPECT_EQ(value.style.text.family, ui_kit::FontFamily::Mono);
    EXPECT_EQ(value.style.text.size, 14.0f);
    EXPECT_EQ(value.style.text.color, ui_kit::theme().color("muted.foreground"));

    p.return_address = "lq1qqexample";
    root = draw(p);
    EXPECT_EQ(get(root, "peg-status-return-value").text, "lq1qqexample");
}

// The German case leaves the title and the hint null and checks only the two address labels. Its
// words around the chain change, while "Liquid" and "Bitcoin" in the brackets stay as in English.
TEST_F(PegStatusTree, TheChainNamesFollowTheDirectionAndAreNeverTranslated) {
    const struct {
        bool peg_out;
        const char* language;
        const char* title;
        const char* hint;
        const char* peg_label;
        const char* payout_label;
    } cases[] = {
        {false, "en", "Peg-in", "Peg-in: BTC to LBTC", "Peg address (Bitcoin)",
         "Payout address (Liquid)"},
        {true, "en", "Peg-out", "Peg-out: LBTC to BTC", "Peg address (Liquid)",
         "Payout address (Bitcoin)"},
        {true, "de", nullptr, nullptr, "Peg-Adresse (Liquid)", "Auszahlungsadresse (Bitcoin)"},
    };
    for (const auto& c : cases) {
        // The language is in force for one pass of the loop and has to be set before the draw,
        // since the texts are taken while the tree is built.
        velmarin_desktop::ScopedLanguage language(c.language);
        page::PegStatus p = status_page();
        // Only the direction changes and the addresses stay the same. With true the peg address
        // must be labelled Liquid and the payout address Bitcoin; with false it is the other way
        // round.
        p.peg_out = c.peg_out;
        const Element root = draw(p);
        const std::string all = texts(root);
        if (c.title) {
            EXPECT_EQ(texts(root.children.at(0)), std::string(c.title) + "\n");
            EXPECT_EQ(root.children.at(0).children.at(0).children.at(0).icon, "bridge");
            EXPECT_EQ(get(root, "peg-status-hint").text, c.hint);
        }
        // Label, line break and address are searched for as one string, so the test fails if a
        // label stands above the wrong address, even when both texts are in the popup.
        EXPECT_NE(all.find(std::string(c.peg_label) + "\n" + p.peg_address + "\n"),
                  std::string::npos)
            << c.peg_label;
        EXPECT_NE(all.find(std::string(c.payout_label) + "\n" + p.recv_address + "\n"),
                  std::string::npos)
            << c.payout_label;
    }
}

TEST_F(PegStatusTree, TheSummaryShowsStateOrderedAndOrder) {
    const page::PegStatus p = status_page();
    // The tree from draw is a temporary that lives until the end of this statement, which is long
    // enough for get and texts. A reference to the block kept for later would dangle.
    EXPECT_EQ(texts(get(draw(p), "peg-status-summary")),
              "State\n" + p.state + "\nOrdered\n" + p.created + "\nOrder\n" + p.order_id + "\n");
}

TEST_F(PegStatusTree, ADepositShowsItsPayoutAndItsPayoutTxOnlyWhenTheServerGaveThem) {
    const std::string txid(64, 'a');
    const std::string payout_txid(64, 'b');
    // The four cases share this beginning: the deposit's transaction id, its amount and its state.
    // What follows depends only on the two optional values.
    const std::string head = txid + "\nDeposit\n0.01000000 LBTC\nState\nDone\n";
    const struct {
        const char* name;
        std::optional<std::string> payout, payout_txid;
        std::string shown;
    } cases[] = {
        {"both", "0.00998369 BTC", payout_txid,
         head + "Payout\n0.00998369 BTC\nPayout tx " + payout_txid + "\n"},
        {"payout only", "0.00998369 BTC", std::nullopt, head + "Payout\n0.00998369 BTC\n"},
        {"payout tx only", std::nullopt, payout_txid, head + "Payout tx " + payout_txid + "\n"},
        {"neither", std::nullopt, std::nullopt, head},
    };
    for (const auto& c : cases) {
        // The rows are built without a page or a view, so each mix of the two optional values can
        // be tried without touching the form.
        const Element rows =
            peg_status::tx_rows({txid, "0.01000000 LBTC", "Done", c.payout, c.payout_txid});
        EXPECT_EQ(texts(rows), c.shown) << c.name;
        EXPECT_EQ(rows.style.border, (ui_kit::Edges{1, 0, 0, 0})) << c.name;
        EXPECT_EQ(rows.style.border_color, ui_kit::theme().color("border")) << c.name;
        EXPECT_EQ(rows.style.padding.top, 8.0f) << c.name;
        EXPECT_TRUE(test_support::clickable(rows).empty()) << "no buttons in a deposit";
        // Both transaction lines are cut on one line in the small monospace face.
        for (const Element* line : {&rows.children.front(), &rows.children.back()}) {
            if (line->text.find(txid) == std::string::npos &&
                line->text.find(payout_txid) == std::string::npos) {
                // The last child is a transaction line only when there is a payout transaction.
                // With "payout only" it belongs to the payout amount and contains neither id, so
                // the style checks do not apply to it.
                continue;
            }
            EXPECT_TRUE(line->style.ellipsis) << c.name;
            EXPECT_FALSE(line->style.text_wrap) << c.name;
            EXPECT_EQ(line->style.text.family, ui_kit::FontFamily::Mono) << c.name;
            EXPECT_EQ(line->style.text.size, 12.0f) << c.name;
        }
    }
    // In the popup the rows come in the list's order.
    const page::PegStatus p = status_page();
    const Element root = draw(p);
    EXPECT_EQ(test_support::ids(root, "peg-status-tx-"),
              (std::vector<std::string>{"peg-status-tx-0", "peg-status-tx-1"}));
    // Finding the second deposit's amount under the id ending in 1 ties the number in the id to
    // the place in the list; the ids alone would not show a swap.
    EXPECT_NE(texts(get(root, "peg-status-tx-1")).find(p.txs[1].amount), std::string::npos);
}

TEST_F(PegStatusTree, BusyDisablesExactlyTheFiveEditControls) {
    const std::vector<std::string> controls = {
        "peg-status-return-input", "peg-return-wallet",   "peg-return-apply",
        "peg-status-custom-fee",   "peg-fee-apply",       "peg-status-fee-rate",
        "peg-status-close",        "peg-status-copy-peg", "peg-status-copy-recv",
    };
    // The fee select is in the list of controls but not in this set, so it is expected to stay
    // enabled while the page is busy, as are close and both copy buttons.
    const std::set<std::string> edits = {"peg-status-return-input", "peg-return-wallet",
                                         "peg-return-apply", "peg-status-custom-fee",
                                         "peg-fee-apply"};
    for (const bool busy : {false, true}) {
        page::PegStatus p = status_page();
        p.busy = busy;
        const Element root = draw(p);
        for (const std::string& id : controls) {
            // A control is expected to be disabled only if the page is busy and the control is an
            // edit. For busy and "peg-status-close" this gives !(true && false), so it stays
            // enabled.
            EXPECT_EQ(get(root, id).enabled, !(busy && edits.contains(id))) << id << " " << busy;
        }
    }
}

TEST_F(PegStatusTree, TheFeeSelectIsRebuiltOnlyWhenTheNumberOfRatesChanges) {
    // From none at creation to some: a new select that carries the view's row.
    page::PegStatus bare = status_page();
    // Drawing without rates first makes the form start with an empty select. Going from zero to
    // three labels is then a change in number and has to replace it.
    bare.fee_rates.clear();
    bare.fee_rate_index.reset();
    draw(bare);
    const std::shared_ptr<peg::Select> first = form().fee_select;
    EXPECT_TRUE(first->items.empty());
    draw(status_page());
    EXPECT_NE(form().fee_select, first);
    EXPECT_EQ(form().fee_select->selected, std::optional<std::size_t>{2});

    // The cases build on each other and must keep their order, since each compares with the select
    // the one before it left. The labels number 3, 3, 3, 2, 2 and 0, so only the steps from 3 to 2
    // and from 2 to 0 give a new select.
    const struct {
        const char* name;
        std::vector<std::string> rates;
        std::optional<std::uint32_t> index;
        bool same_entity;
    } cases[] = {
        {"equal", status_page().fee_rates, 2, true},
        {"another row of equal labels", status_page().fee_rates, 0, true},
        {"labels only", {"Next block (14 sat/vB)", "3 blocks (9 sat/vB)", "Custom"}, 1, true},
        {"a row fewer", {"Next block (14 sat/vB)", "Custom"}, 1, false},
        {"no row chosen", {"Next block (14 sat/vB)", "Custom"}, std::nullopt, true},
        {"none left", {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // The old select is held across the draw, so comparing pointers afterwards really tells a
        // kept select from a new one.
        const std::shared_ptr<peg::Select> before = form().fee_select;
        page::PegStatus p = status_page();
        p.fee_rates = c.rates;
        p.fee_rate_index = c.index;
        p.custom_fee = false;
        const Element root = draw(p);
        EXPECT_EQ(form().fee_select == before, c.same_entity) << c.name;
        // The page holds the row as a 32-bit number and the select as a size_t, so the optional is
        // converted by hand; no row stays no row.
        std::optional<std::size_t> wanted;
        if (c.index) wanted = *c.index;
        EXPECT_EQ(form().fee_select->items, c.rates) << c.name;
        EXPECT_EQ(form().fee_select->selected, wanted) << c.name;
        EXPECT_EQ(form().fee_labels, c.rates) << c.name;
        EXPECT_EQ(form().fee_index, c.index) << c.name;
        // With no rates the page draws no fee select, so there is no element to look up in the
        // last case and only the form is checked.
        if (!c.rates.empty()) {
            EXPECT_EQ(get(root, "peg-status-fee-rate").options, c.rates) << c.name;
            EXPECT_EQ(get(root, "peg-status-fee-rate").selected, wanted) << c.name;
        }
    }
    EXPECT_TRUE(sent.messages.empty()) << "what the sync sets is not sent back";
}

// A pick is measured against the row the page holds and against the labels on show. The preview
// has three labels with row 2 chosen, so of the picks below only row 0 is both different and
// within range.
TEST_F(PegStatusTree, APickSendsOnlyAnotherRowOfTheSelectInUse) {
    const Element root = draw(status_page());
    pick(root, 2);
    EXPECT_TRUE(sent.messages.empty()) << "the row the view has chosen";
    pick(root, 3);
    EXPECT_TRUE(sent.messages.empty()) << "a row outside the labels";
    pick(root, 0);
    EXPECT_EQ(sent.messages, Msgs{status_msg(pm::SelectFeeRate{0})});
    // Sending a message does not move the page's row; only a new page does. Row 2 is therefore
    // still the chosen one, and picking it again adds nothing to the one message sent so far.
    pick(root, 2);
    EXPECT_EQ(sent.messages.size(), 1u) << "the view still has row 2";

    // A select without a selection sends nothing, whatever raised its event.
    form().fee_select->selected.reset();
    // The event is raised directly on the select, because a pick through the element would have to
    // name a row.
    form().fee_select->on_event(*form().fee_select);
    EXPECT_EQ(sent.messages.size(), 1u);

    // Another number of rates replaces the select: the old one's events are stale.
    page::PegStatus fewer = status_page();
    // Two labels are left and row 0 is chosen, so row 1 is a valid change on the new select. Sent
    // through the old tree the same pick must still be ignored, which leaves staleness as the
    // reason.
    fewer.fee_rates.pop_back();
    fewer.fee_rate_index = 0;
    fewer.custom_fee = false;
    const Element fresh = draw(fewer);
    pick(root, 1);
    EXPECT_EQ(sent.messages.size(), 1u);
    pick(fresh, 1);
    EXPECT_EQ(sent.messages.back(), status_msg(pm::SelectFeeRate{1}));

    // Without a form nothing is sent.
    view.peg_status_form.reset();
    // The tree outlives the form, so its callback now runs while the view has none and the count
    // must stay at two.
    pick(fresh, 0);
    EXPECT_EQ(sent.messages.size(), 2u);
}

TEST_F(PegStatusTree, TheInputsSendTheirWholeTextAndTheButtonsTheirMessages) {
    Element root = draw(status_page());
    // The elements must carry the form's own input objects, not copies: the edits below are made
    // on the form's inputs and stand for typing into the drawn ones.
    EXPECT_EQ(get(root, "peg-status-return-input").input, form().return_address_input);
    EXPECT_EQ(get(root, "peg-status-custom-fee").input, form().custom_fee_input);
    EXPECT_EQ(form().return_address_input->placeholder(), "Return address");
    EXPECT_EQ(form().custom_fee_input->placeholder(), "0");

    // The spaces around the text are expected in the message as well, so the page passes on what
    // was typed without trimming it.
    form().return_address_input->user_edited(" lq1qq ");
    // Half-typed numbers such as "12." and the empty text are sent like the others, one message
    // per edit and each with the full text so far.
    for (const char* text : {"1", "12", "12.", "12.5", ""}) {
        form().custom_fee_input->user_edited(text);
    }
    for (const char* id :
         {"peg-return-wallet", "peg-return-apply", "peg-fee-apply", "peg-status-close"}) {
        get(root, id).on_click();
    }
    // The order counts as well: one return address, five custom rates and then the four buttons in
    // the order they were pressed, ten messages in all.
    EXPECT_EQ(
        sent.messages,
        (Msgs{status_msg(sm::SetReturnAddress{" lq1qq "}), status_msg(pm::SetCustomFeeRate{"1"}),
              status_msg(pm::SetCustomFeeRate{"12"}), status_msg(pm::SetCustomFeeRate{"12."}),
              status_msg(pm::SetCustomFeeRate{"12.5"}), status_msg(pm::SetCustomFeeRate{""}),
              status_msg(sm::UseWalletAddress{}), status_msg(sm::ApplyReturnAddress{}),
              status_msg(sm::ApplyFeeRate{}), status_msg(ui::page_msg::Close{})}));

    // The page never writes the inputs: a new view, even with another return address, leaves the
    // typing as it is, and the placeholder stays in the language the form was made in.
    page::PegStatus next = status_page();
    next.return_address = "lq1qqserver";
    form().custom_fee_input->user_edited("7");
    // Editing the fee has just sent a message. Clearing the list here makes the last check speak
    // only about the draw that follows.
    sent.messages.clear();
    {
        // The inner scope ends the German setting right after the draw, and the placeholder is
        // still English even though that draw ran in German.
        velmarin_desktop::ScopedLanguage german("de");
        root = draw(next);
    }
    EXPECT_EQ(form().return_address_input->text(), " lq1qq ");
    EXPECT_EQ(form().custom_fee_input->text(), "7");
    EXPECT_EQ(form().return_address_input->placeholder(), "Return address");
    EXPECT_TRUE(sent.messages.empty());
}

TEST_F(PegStatusTree, TheFormLivesWhileAStatusPageIsOnTheStack) {
    // The pages arrive as an effect and are then rendered, as the form's lifetime follows the
    // whole stack and not just one call of the page's render function.
    view.handle_effect(ui::effect::Pages{*preview::pages("peg-status")});
    (void)view.render();
    ASSERT_TRUE(view.peg_status_form.has_value());
    const std::shared_ptr<ui_kit::TextInput> input = form().return_address_input;
    page::PegStatus changed = status_page();
    changed.state = "Paid out";
    changed.editable = false;
    // The whole stack is replaced by one whose status page has other values. Keeping the same
    // input object is what saves a half-typed address when the server sends news.
    view.handle_effect(ui::effect::Pages{{preview::wallet(), changed}});
    (void)view.render();
    ASSERT_TRUE(view.peg_status_form.has_value());
    EXPECT_EQ(form().return_address_input, input);
    // With no status page left on the stack the next render drops the form, so a popup opened
    // later starts with fresh inputs.
    view.handle_effect(ui::effect::Pages{{preview::wallet()}});
    (void)view.render();
    EXPECT_FALSE(view.peg_status_form.has_value());
}

}  // namespace
}  // namespace velmarin::pages
