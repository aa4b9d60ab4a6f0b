// The USDt transfer popups as element trees: the form's amount sync and paste, its tabs, busy
// rules, lines and rates, the deposit page's bullets and chain rows, the review and its summary,
// the sent text, the life of the form and of the QR flag on the root view, and the renderers that
// refuse a page of another kind.
#include <gtest/gtest.h>

#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/pages/ostrelle.h"
#include "velmarin_desktop/ui/src/pages/peg.h"
#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/src/widgets.h"
#include "velmarin_desktop/ui/tests/page_tree_fixture.h"
#include "velmarin_desktop/ui/tests/shell_support.h"
#include "velmarin_desktop/ui/tests/tree_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace om = velmarin_desktop::ui::ostrelle_msg;
using ostrelle::TetherForm;
using test_support::get;
using test_support::ids;
using test_support::texts;
using ui::TetherChain;
using ui::TetherDirection;
using ui_kit::Element;

// Lifts a message of this popup into the window's message type, so that an expected list can be
// compared directly with what the recorder holds.
ui::UiMsg tether(const ui::UiOstrelle& m) {
    return ui::msg::Ostrelle{m};
}
using Msgs = std::vector<ui::UiMsg>;

// The token stays USDT (TRC-20) whatever chain the terms are later paired with, which lets tests
// tell text taken from the terms from text derived from the chain. The flag `rates` fills spread,
// fee and minimum together; a test that needs one of them missing resets it afterwards.
ui::TetherTerms terms(bool rates, bool contract, bool expected) {
    ui::TetherTerms t;
    t.token = "USDT (TRC-20)";
    if (contract) t.contract = "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t";
    if (rates) {
        t.spread = "0.25%";
        t.network_fee = "1.50";
        t.min_payout = "10.00";
    }
    if (expected) t.expected = "about 2 minutes";
    return t;
}

ui::TetherSummary summary(bool fee, bool expected) {
    // The strings are matched to fields by position, so a new field in the struct must be placed
    // here too. The two optional values start empty and are set by name below.
    ui::TetherSummary s{"Tron", "USDT (TRC-20)", "98.50", "0.5%", std::nullopt, std::nullopt};
    if (fee) s.network_fee = "1.00";
    if (expected) s.expected = "about 4 minutes";
    return s;
}

// The amount and its revision stand for the model's answer to the form. The revision decides
// whether that amount may overwrite the input, so most calls keep it at 0 and a test of Max raises
// it.
page::Ostrelle send_page(std::string amount = "", std::uint32_t rev = 0) {
    page::Ostrelle p;
    p.direction = TetherDirection::Send;
    p.rates = ui::tether_rates::Loaded{};
    // Three different rows: Tron with full terms and no address yet, Ethereum with a ready address
    // but no rates, Solana with rates only.
    p.deposit_chains = {{false, TetherChain::Tron, terms(true, true, true)},
                        {true, TetherChain::Ethereum, terms(false, false, false)},
                        {false, TetherChain::Solana, terms(true, false, false)}};
    p.form.balance = "500.00";
    p.form.amount = std::move(amount);
    p.form.amount_rev = rev;
    return p;
}

// Differs from the Send page in the direction alone, so a difference between the two trees comes
// from the tab.
page::Ostrelle receive_page() {
    page::Ostrelle p = send_page();
    p.direction = TetherDirection::Receive;
    return p;
}

// One view lives through a whole test, and with it the form's inputs, while element trees are made
// anew by each render. A tree shows the page it was rendered from and has to be rendered again
// after the page changes.
struct TetherTree : test_support::PageTree {
    // Rendering also changes the view: the first call creates `tether_form`, and later calls bring
    // the inputs in line with the page.
    Element form(const page::Ostrelle& p) { return ostrelle::render(view, ui::UiPage{p}); }
    // What a click on the element sends; nothing when it takes no click.
    Msgs click(const Element& root, std::string_view id) {
        // Drops what earlier steps sent, so the result holds this click's messages alone.
        sent.messages.clear();
        const Element& e = get(root, id);
        // Calls the handler directly, with no window or mouse event, so the enabled flag has to be
        // checked here as the real window would.
        if (e.on_click && e.enabled) e.on_click();
        // Takes the messages out and leaves the recorder empty. A later check that nothing was
        // sent then covers only the steps after this one.
        return std::exchange(sent.messages, {});
    }
    // The user's edit of an input: what the input sends.
    Msgs edit(const std::shared_ptr<ui_kit::TextInput>& input, std::string text) {
        sent.messages.clear();
        // Goes the way of a user's typing, which reports the change. The page's own writes to an
        // input report none.
        input->user_edited(std::move(text));
        return std::exchange(sent.messages, {});
    }
    // Shows the stack as the core sends it and renders it.
    Element show(ui::Pages stack) {
        // Goes through the root view instead of the page renderer, because the view decides from
        // the new stack whether the form and the QR flag are kept.
        view.handle_effect(ui::effect::Pages{std::move(stack)});
        return view.render();
    }
    // Needs a form to exist: a render of the form page must come first, and none that drops it may
    // follow.
    TetherForm& f() { return *view.tether_form; }
};

// --- The form's inputs ---------------------------------------------------------------------------

TEST_F(TetherTree, TypedDigitsTravelAsTheyAreAndTheEchoUnderTheSameRevisionLeavesThemAlone) {
    form(send_page());
    ASSERT_TRUE(view.tether_form);
    EXPECT_EQ(f().amount_input->text(), "");
    EXPECT_EQ(f().amount_input->placeholder(), "0.00");
    EXPECT_EQ(f().address_input->placeholder(), "An address on Tron, Ethereum or Solana");
    EXPECT_TRUE(sent.messages.empty()) << "the first render sends nothing";

    EXPECT_EQ(edit(f().amount_input, "1"), Msgs{tether(om::SetAmount{"1"})});
    EXPECT_EQ(edit(f().amount_input, "12"), Msgs{tether(om::SetAmount{"12"})});
    // The answer to the first digit arrives after the second was typed: same revision.
    form(send_page("1", 0));
    // The page says "1", but revision 0 was already taken over by the first render. Writing the
    // late answer would take away the "2" that the user has typed since.
    EXPECT_EQ(f().amount_input->text(), "12");
    form(send_page("12", 0));
    EXPECT_EQ(f().amount_input->text(), "12");
    EXPECT_EQ(edit(f().address_input, "  TA4Y "), Msgs{tether(om::SetAddress{"  TA4Y "})})
        << "typed text is sent untrimmed";
    // Spaces and a decimal comma go out as typed; the page neither trims nor parses an amount.
    EXPECT_EQ(edit(f().amount_input, " 0,5 "), Msgs{tether(om::SetAmount{" 0,5 "})});
}

TEST_F(TetherTree, AChangeOfLanguageKeepsTheTypedTextsAndRetranslatesThePlaceholder) {
    form(send_page());
    f().address_input->user_edited("TA4Y");
    {
        // Holds only to the end of this block. The render has to happen inside it, since the
        // placeholder is set anew by rendering; the render after the block brings the English text
        // back.
        velmarin_desktop::ScopedLanguage german("de");
        form(send_page());
        EXPECT_EQ(f().address_input->placeholder(), "Eine Adresse auf Tron, Ethereum oder Solana");
        EXPECT_EQ(f().address_input->text(), "TA4Y");
    }
    form(send_page());
    EXPECT_EQ(f().address_input->placeholder(), "An address on Tron, Ethereum or Solana");
}

TEST_F(TetherTree, MaxsNewRevisionWritesItsTextOnceAndATypedEditStaysAfterIt) {
    // Brings the form to revision 0, so that revision 1 below counts as new.
    form(send_page("12", 0));
    f().amount_input->user_edited("12");
    // Revision 1 differs from the synced 0, so the model's "500.00" replaces the typed "12".
    form(send_page("500.00", 1));
    EXPECT_EQ(f().amount_input->text(), "500.00");
    EXPECT_EQ(f().synced_rev, std::optional<std::uint32_t>(1));
    EXPECT_EQ(edit(f().amount_input, "500.0"), Msgs{tether(om::SetAmount{"500.0"})});
    // The model still holds "500.00" because it has not answered the edit. Its revision equals the
    // synced one, so the shorter typed text stays.
    form(send_page("500.00", 1));
    EXPECT_EQ(f().amount_input->text(), "500.0") << "the same revision again changes nothing";
    EXPECT_TRUE(sent.messages.empty()) << "a text set by the page raises no change";
}

TEST_F(TetherTree, ANewFormTakesTheModelsAmountEvenUnderRevisionZero) {
    form(send_page("250", 0));
    EXPECT_EQ(f().amount_input->text(), "250");
    // The synced revision is optional because 0 is a real revision. A new form has none, which
    // differs from 0, and so the model's "250" is written; a plain 0 as the start value would have
    // left the input empty.
    EXPECT_EQ(f().synced_rev, std::optional<std::uint32_t>(0));
    EXPECT_TRUE(sent.messages.empty());
    TetherForm fresh = TetherForm::create();
    // Syncs a form that belongs to no view. Even an empty amount has to record its revision, or
    // the next render under revision 0 would overwrite what the user typed meanwhile.
    fresh.sync_amount(send_page("", 0).form);
    EXPECT_EQ(fresh.amount_input->text(), "");
    EXPECT_EQ(fresh.synced_rev, std::optional<std::uint32_t>(0));
}

TEST_F(TetherTree, PasteTrimsAndSendsAndAnEmptyImageOrHugeClipboardClears) {
    // Supplies the clipboard that Paste reads; each case puts its own content into it.
    testing_ui::RecordingDesktop desktop;
    // The tree is rendered once and clicked for all the cases. This works because the handler
    // looks up the view's form when clicked, not when rendered.
    const Element root = form(send_page());
    // The first case begins with U+3000, a wide space outside ASCII, so trimming has to know
    // Unicode white space. The limit is inclusive: 4096 characters are pasted whole, while 4097
    // give an empty address instead of a cut one.
    const struct {
        std::optional<std::string> clipboard;
        std::string address;
    } cases[] = {
        {"\u3000 TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj\n\t", "TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj"},
        {"0x52908400098527886E0F7030069857D2E4169EE7",
         "0x52908400098527886E0F7030069857D2E4169EE7"},
        {"a b", "a b"},      // inner white space stays
        {std::nullopt, ""},  // an image, or nothing
        {"  ", ""},
        {std::string(4096, 'T'), std::string(4096, 'T')},
        {std::string(4097, 'T'), ""},
        {std::string(8 << 20, 'x'), ""},
    };
    for (const auto& c : cases) {
        // Puts old text in the input, so that the cases with an empty result prove it was cleared
        // and not merely left empty.
        f().address_input->set_text("before");
        desktop.clipboard = c.clipboard;
        // One message goes out even when the result is empty; otherwise the model would keep an
        // address that the input no longer shows.
        EXPECT_EQ(click(root, "tether-paste"), Msgs{tether(om::SetAddress{c.address})})
            << c.address.size();
        EXPECT_EQ(f().address_input->text(), c.address);
    }
    // The old tree and its handler outlive the form here, so the handler has to check that the
    // form still exists before it uses it.
    view.tether_form.reset();
    EXPECT_TRUE(click(root, "tether-paste").empty()) << "without a form nothing happens";
}

// --- Tabs, busy rules, lines ---------------------------------------------------------------------

TEST_F(TetherTree, OnlyTheOtherTabTakesAClickAndOnlyWhileNotBusy) {
    page::Ostrelle p = send_page();
    Element root = form(p);
    EXPECT_TRUE(click(root, "tether-send").empty()) << "the selected tab";
    EXPECT_EQ(click(root, "tether-receive"),
              Msgs{tether(om::SetDirection{TetherDirection::Receive})});
    p.busy = true;
    // The earlier tree still has its active handlers; only a new render shows the effect of
    // `busy`.
    root = form(p);
    EXPECT_TRUE(click(root, "tether-receive").empty());
    EXPECT_TRUE(click(root, "tether-send").empty());
    EXPECT_FALSE(get(root, "tether-receive").style.hover) << "no hover while inert";

    p = receive_page();
    root = form(p);
    EXPECT_TRUE(click(root, "tether-receive").empty());
    EXPECT_EQ(click(root, "tether-send"), Msgs{tether(om::SetDirection{TetherDirection::Send})});
    // Refers into `root`, so `root` must not be assigned again while `selected` is in use.
    const Element& selected = get(root, "tether-receive");
    EXPECT_EQ(selected.style.border_color, test_support::tone(0x00C5FF));
    EXPECT_EQ(selected.style.height, ui_kit::px(40));
    EXPECT_EQ(texts(selected), "Receive USDT\n");
}

TEST_F(TetherTree, BusyDisablesTheInputsAndActionsButNotCancelCloseOrRetry) {
    page::Ostrelle p = send_page();
    // Lets Continue depend on `busy` alone during the loop. The other reason for disabling it, a
    // form that is not complete, is checked on its own at the end.
    p.form.can_continue = true;
    // Failed rates put the retry button into the tree; with loaded rates there would be none to
    // look up.
    p.rates = ui::tether_rates::Failed{"HTTP status 503"};
    const auto enabled = [&](const Element& root, std::string_view id) {
        return get(root, id).enabled;
    };
    for (bool busy : {false, true}) {
        // Adds the value of `busy` to each failure message, since the same checks run once for
        // each value.
        SCOPED_TRACE(busy);
        p.busy = busy;
        p.direction = TetherDirection::Send;
        Element root = form(p);
        for (const char* id : {"tether-address", "tether-amount", "tether-paste", "tether-max"}) {
            EXPECT_EQ(enabled(root, id), !busy) << id;
        }
        EXPECT_EQ(enabled(root, "tether-continue"), !busy);
        EXPECT_EQ(get(root, "tether-continue").busy, busy) << "the loading indicator";
        // A request under way must not trap the user: leaving the popup and loading the rates
        // again stay possible while the rest is locked.
        EXPECT_TRUE(enabled(root, "tether-cancel"));
        EXPECT_TRUE(enabled(root, "tether-retry-rates"));
        EXPECT_EQ(click(root, "tether-cancel"), Msgs{tether(om::Close{})});
        EXPECT_EQ(click(root, "tether-retry-rates"), Msgs{tether(om::RetryRates{})});
        EXPECT_EQ(click(root, "tether-max").size(), busy ? 0u : 1u);
        EXPECT_EQ(click(root, "tether-continue").size(), busy ? 0u : 1u);

        p.direction = TetherDirection::Receive;
        root = form(p);
        for (const char* id :
             {"tether-chain-Tron", "tether-chain-Ethereum", "tether-chain-Solana"}) {
            EXPECT_EQ(enabled(root, id), !busy) << id;
        }
        // The waiting line is missing from the tree when not busy, not just hidden, so it is
        // looked up with a search that may return null.
        EXPECT_EQ(ui_kit::find(root, "tether-requesting") != nullptr, busy);
        if (busy) {
            EXPECT_EQ(get(root, "tether-requesting").text, "Asking Ostrelle for the address…");
        }
        EXPECT_TRUE(enabled(root, "tether-close"));
        EXPECT_EQ(click(root, "tether-close"), Msgs{tether(om::Close{})});
        EXPECT_EQ(click(root, "tether-chain-Ethereum").size(), busy ? 0u : 1u);
    }
    p.busy = false;
    p.direction = TetherDirection::Send;
    p.form.can_continue = false;
    // Continue can be disabled for two reasons that look different: an incomplete form shows no
    // loading indicator, a busy one does.
    const Element root = form(p);
    EXPECT_FALSE(enabled(root, "tether-continue"));
    EXPECT_FALSE(get(root, "tether-continue").busy);
    EXPECT_TRUE(enabled(root, "tether-cancel"));
}

TEST_F(TetherTree, TheRatesLineFollowsLoadingLoadedAndFailedInBothDirections) {
    EXPECT_EQ(texts(*ostrelle::rates_line(ui::tether_rates::Loading{})),
              "Loading Ostrelle's rates…\n");
    // Loaded rates give no element at all, so the form has no empty line in that place.
    EXPECT_FALSE(ostrelle::rates_line(ui::tether_rates::Loaded{}));
    const Element failed =
        *ostrelle::rates_line(ui::tether_rates::Failed{"Ostrelle: HTTP status 503"});
    EXPECT_EQ(texts(failed),
              "Ostrelle's rates did not load. Ostrelle: HTTP status 503\nTry again\n");
    // Both tabs are checked because each of them has to place the shared line in its own tree.
    for (page::Ostrelle p : {send_page(), receive_page()}) {
        p.rates = ui::tether_rates::Failed{"x"};
        EXPECT_TRUE(ui_kit::find(form(p), "tether-rates-failed"));
        p.rates = ui::tether_rates::Loading{};
        EXPECT_TRUE(ui_kit::find(form(p), "tether-rates-loading"));
        p.rates = ui::tether_rates::Loaded{};
        const Element root = form(p);
        EXPECT_TRUE(ids(root, "tether-rates").empty());
        EXPECT_TRUE(ids(root, "tether-retry").empty());
    }
}

TEST_F(TetherTree, TheLineUnderTheAddressIsTheErrorElseTheChainElseTheTokens) {
    // The page has neither a recognised chain nor an error, so the last choice, the list of
    // tokens, is shown.
    page::Ostrelle p = send_page();
    EXPECT_EQ(texts(get(form(p), "tether-payout-tokens")),
              "Ostrelle pays USDT (TRC-20), USDT (ERC-20) or USDT (SPL).\n");
    const struct {
        TetherChain chain;
        std::string line;
    } chains[] = {
        {TetherChain::Tron, "A Tron address: they receive USDT (TRC-20)\n"},
        {TetherChain::Ethereum, "A Ethereum address: they receive USDT (ERC-20)\n"},
        {TetherChain::Solana, "A Solana address: they receive USDT (SPL)\n"},
    };
    for (const auto& c : chains) {
        // Setting the chain alone changes the line: the page trusts the model's finding and needs
        // no address text for it.
        p.form.chain = c.chain;
        const Element root = form(p);
        EXPECT_EQ(texts(get(root, "tether-address-chain")), c.line);
        EXPECT_FALSE(ui_kit::find(root, "tether-payout-tokens"));
    }
    // The chain is still Solana from the last turn of the loop, so this shows that an error wins
    // over a recognised chain.
    p.form.address_error = "Not a Tron, Ethereum or Solana address.";
    const Element root = form(p);
    EXPECT_EQ(get(root, "tether-address-error").text, "Not a Tron, Ethereum or Solana address.");
    EXPECT_FALSE(ui_kit::find(root, "tether-address-chain"));
    EXPECT_FALSE(ui_kit::find(root, "tether-payout-tokens"));
}

TEST_F(TetherTree, TheSendTabShowsBalanceSummaryAsALowerBoundAndTheAmountError) {
    page::Ostrelle p = send_page();
    Element root = form(p);
    EXPECT_EQ(get(root, "tether-balance").text, "Balance: 500.00 USDt");
    EXPECT_FALSE(ui_kit::find(root, "tether-summary"));
    EXPECT_FALSE(ui_kit::find(root, "tether-amount-error"));
    // The title is the last child of the card's first child, its header row.
    EXPECT_EQ(get(root, "modal-card-560").children.front().children.back().text, "Ostrelle");
    p.form.summary = summary(true, true);
    p.form.amount_error = "Not enough USDt: the balance is 500.00.";
    root = form(p);
    // The form gives the payout as a lower bound, while the review shows the same 98.50 without
    // "at least". Only this row is searched for; the full text of the card has its own test.
    EXPECT_NE(texts(get(root, "tether-summary")).find("They receive\nat least 98.50 USDT\n"),
              std::string::npos);
    EXPECT_EQ(get(root, "tether-amount-error").text, "Not enough USDt: the balance is 500.00.");
    EXPECT_TRUE(ids(root, "tether-chain").empty()) << "no chains on the Send tab";
    EXPECT_TRUE(ids(form(receive_page()), "tether-address").empty());
}

// --- Deposit page and chain rows -----------------------------------------------------------------

TEST_F(TetherTree, TheDepositBulletsHoldThreeToFiveLinesInTheirOrder) {
    const std::string token = "Send only USDT (TRC-20) on Tron.";
    const std::string token_contract =
        "Send only USDT (TRC-20) on Tron, contract TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t.";
    const std::string terms_line =
        "Ostrelle pays it here as Liquid USDt, minus a 0.25% spread and a 1.50 USDt network fee.";
    const std::string min = "Payouts start once 10.00 USDt has arrived. Smaller deposits add up.";
    const std::string loading = "Ostrelle's rates are loading.";
    const std::string arrival = "It usually arrives in about 2 minutes.";
    const std::string permanent = "This address is permanent: you can use it again.";
    // Spread and fee are present but the minimum is not. Such partial terms are treated as rates
    // still loading, so neither the terms line nor a sentence with a gap appears.
    ui::TetherTerms no_min = terms(true, false, true);
    no_min.min_payout.reset();
    // The token and permanence lines are in every case. Between them stands either the loading
    // line or the pair of terms and minimum, then the arrival time if known. That gives 1+1+1 = 3
    // lines at least and 1+2+1+1 = 5 at most.
    const struct {
        ui::TetherTerms terms;
        std::vector<std::string> lines;
    } cases[] = {
        {terms(false, false, false), {token, loading, permanent}},
        {terms(true, true, true), {token_contract, terms_line, min, arrival, permanent}},
        {no_min, {token, loading, arrival, permanent}},
        {terms(true, false, false), {token, terms_line, min, permanent}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ostrelle::deposit_lines(TetherChain::Tron, c.terms), c.lines);
        // The same terms are drawn as well, so that the drawn list cannot drop or reorder what
        // `deposit_lines` returned.
        const Element drawn = ostrelle::render_deposit(view, "TXYZ", TetherChain::Tron, c.terms);
        const Element& list = get(drawn, "tether-bullets");
        // Has to stop the test on a mismatch, because the loop below indexes the children by the
        // expected count.
        ASSERT_EQ(list.children.size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(texts(list.children[i]), "\u2022\n" + c.lines[i] + "\n") << i;
        }
    }
}

TEST_F(TetherTree, TheDepositPageNamesItsChainThriceAndSendsBackOrClose) {
    // Pairs Solana with terms whose token is the Tron one. The first bullet then shows its
    // sources: the token comes from the terms and the chain from the argument.
    const Element root =
        ostrelle::render_deposit(view, "TXYZ", TetherChain::Solana, terms(false, false, false));
    EXPECT_EQ(get(root, "tether-deposit-chain").children.at(0).text, "Solana");
    EXPECT_EQ(get(root, "tether-deposit-caption").text, "Solana deposit address · permanent");
    EXPECT_EQ(texts(get(root, "tether-bullet-0")), "\u2022\nSend only USDT (TRC-20) on Solana.\n");
    // The address is drawn in the form that `breakable` gives it, so the expected text has to pass
    // through the same function.
    EXPECT_EQ(get(root, "receive-address").text, widgets::breakable("TXYZ"));
    EXPECT_EQ(get(root, "tether-deposit-warning").text,
              "USDT sent on any other network, or another token, cannot be paid out.");
    EXPECT_EQ(click(root, "tether-deposit-close"), Msgs{tether(om::Close{})});
    EXPECT_EQ(click(root, "tether-deposit-done"), Msgs{tether(om::Close{})});
    EXPECT_EQ(click(root, "tether-deposit-back"), Msgs{tether(om::Back{})});
    // Showing the code is a matter of the view alone: the click changes the flag and sends the
    // core nothing.
    EXPECT_TRUE(click(root, "address-qr").empty());
    EXPECT_TRUE(view.deposit_qr_shown) << "the QR button flips the flag";
    // The count covers the whole test, so the one redraw belongs to the QR button. Without that
    // request the flag would change and the window would go on showing the old picture.
    EXPECT_EQ(redraws, 1);
}

TEST_F(TetherTree, AChainRowShowsItsTermsOrPayoutWrappedWhenItsAddressIsReady) {
    // A ready address puts its sentence in front of the usual hint and does not replace it.
    // Without rates the hint falls back to a general sentence built from the chain. The contract
    // in the first row appears nowhere in the hint.
    const struct {
        ui::TetherDepositChain row;
        std::string id, label, hint;
    } cases[] = {
        {{false, TetherChain::Tron, terms(true, true, false)},
         "tether-chain-Tron",
         "Tron · USDT (TRC-20)",
         "0.25% spread, 1.50 USDt network fee, paid out from 10.00 USDt."},
        {{true, TetherChain::Tron, terms(false, false, false)},
         "tether-chain-Tron",
         "Tron · USDT (TRC-20)",
         "Your Tron deposit address is ready. USDT (TRC-20) sent on Tron is paid out here as "
         "Liquid USDt."},
        {{true, TetherChain::Ethereum, terms(true, false, false)},
         "tether-chain-Ethereum",
         "Ethereum · USDT (ERC-20)",
         "Your Ethereum deposit address is ready. 0.25% spread, 1.50 USDt network fee, paid out "
         "from 10.00 USDt."},
        // The label comes from the chain, not from the terms' token.
        {{false, TetherChain::Solana, terms(false, false, false)},
         "tether-chain-Solana",
         "Solana · USDT (SPL)",
         "USDT (SPL) sent on Solana is paid out here as Liquid USDt."},
    };
    for (const auto& c : cases) {
        // The second argument tells whether the row takes clicks; it is separate from the row's
        // own flag for a ready address.
        const Element row = ostrelle::deposit_chain_row(c.row, true);
        EXPECT_EQ(get(row, c.id).text, c.label);
        EXPECT_EQ(row.children.at(1).text, c.hint);
        EXPECT_EQ(click(row, c.id), Msgs{tether(om::SelectChain{c.row.chain})});
        EXPECT_TRUE(click(ostrelle::deposit_chain_row(c.row, false), c.id).empty());
    }
}

// --- Review, summary, sent -----------------------------------------------------------------------

page::OstrelleConfirm confirm(bool can_send, std::string deposit = "lq1qqdeposit") {
    // The recipient is much longer than the length at which the service's address is shortened, so
    // the review can prove that it is shown whole. The default deposit address has 12 characters
    // and stays below that length.
    return page::OstrelleConfirm{
        "100.00 USDt",       "TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnjTA4Y62o6YC2Zsck9rZVGTvqW1AQ7",
        summary(true, true), std::move(deposit),
        "0.00000026 L-BTC",  can_send};
}

TEST_F(TetherTree, TheReviewShowsItsRowsAnExactPayoutAndSendsOnlyWhileItCan) {
    // The review is rendered from the page alone, without the view, so it keeps no state between
    // renders.
    Element root = ostrelle::render_confirm(ui::UiPage{confirm(true)});
    EXPECT_EQ(get(root, "modal-card-560").children.front().children.back().text,
              "Send USDT to Tron");
    EXPECT_EQ(get(root, "tether-confirm-amount").text, "100.00 USDt");
    // The recipient must appear in full, since the user is asked to check it before a transfer
    // that cannot be taken back.
    EXPECT_EQ(texts(get(root, "tether-confirm-rows")),
              "To\nTA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnjTA4Y62o6YC2Zsck9rZVGTvqW1AQ7\n"
              "Through Ostrelle's Liquid address\nlq1qqdeposit\n"
              "Liquid network fee\n0.00000026 L-BTC\n");
    EXPECT_EQ(texts(get(root, "tether-summary")),
              "PAID OUT ON TRON · USDT (TRC-20)\nThey receive\n98.50 USDT\nSpread\n0.5%\n"
              "Network fee\n1.00 USDT on Tron\nArrives in\nabout 4 minutes\n");
    EXPECT_EQ(texts(get(root, "tether-confirm-note")),
              "Ostrelle pays this Tron address and the transfer cannot be reversed. Check it "
              "takes USDT (TRC-20).\n");
    EXPECT_EQ(get(root, "tether-confirm-note").children.front().icon, "triangle-alert");
    EXPECT_EQ(click(root, "tether-confirm-back"), Msgs{tether(om::Back{})});
    EXPECT_EQ(click(root, "tether-confirm-send"), Msgs{tether(om::Send{})});
    EXPECT_FALSE(get(root, "tether-confirm-send").busy);

    // When sending is not possible, Back is locked together with Send, but only Send carries the
    // loading indicator.
    root = ostrelle::render_confirm(ui::UiPage{confirm(false)});
    for (const char* id : {"tether-confirm-back", "tether-confirm-send"}) {
        EXPECT_FALSE(get(root, id).enabled) << id;
        EXPECT_TRUE(click(root, id).empty()) << id;
    }
    EXPECT_TRUE(get(root, "tether-confirm-send").busy);
    EXPECT_FALSE(get(root, "tether-confirm-back").busy);
}

TEST_F(TetherTree, TheServicesAddressIsShortenedByCharactersFromTwentyTwoOn) {
    const std::string e = "\u00E9";  // two bytes
    std::string multi;
    // Gives 22 characters in 44 bytes, so that counting bytes and counting characters lead to
    // different results.
    for (int i = 0; i < 22; ++i) multi += e;
    // At 21 characters the address is whole; at 22 the first ten and last ten remain around an
    // ellipsis, so "XY" disappears in the second case. The third case has 42 bytes but 21
    // characters and stays whole. In the last, 20 bytes on each side are ten characters, and none
    // is cut in half.
    const struct {
        std::string address, shown;
    } cases[] = {
        {std::string(21, 'q'), std::string(21, 'q')},
        {"lq1qqabcde" + std::string("XY") + "0123456789", "lq1qqabcde\u20260123456789"},
        {multi.substr(0, 21 * 2), multi.substr(0, 21 * 2)},
        {multi, multi.substr(0, 20) + "\u2026" + multi.substr(0, 20)},
    };
    for (const auto& c : cases) {
        const Element root = ostrelle::render_confirm(ui::UiPage{confirm(true, c.address)});
        // The service's address is the second row, and its value is that row's second child, after
        // the label.
        const Element& via = get(root, "tether-confirm-rows").children.at(1);
        EXPECT_EQ(via.children.at(1).text, c.shown) << c.address;
    }
}

TEST_F(TetherTree, TheSummaryListsOnlyItsRowsAndBoundsThePayoutOnTheForm) {
    // An optional value that is missing takes its label away too. The flag `exact` affects nothing
    // but the words "at least" before the payout.
    const struct {
        ui::TetherSummary s;
        bool exact;
        std::string shown;
    } cases[] = {
        {summary(false, false), true,
         "PAID OUT ON TRON · USDT (TRC-20)\nThey receive\n98.50 USDT\nSpread\n0.5%\n"},
        {summary(false, true), false,
         "PAID OUT ON TRON · USDT (TRC-20)\nThey receive\nat least 98.50 USDT\nSpread\n0.5%\n"
         "Arrives in\nabout 4 minutes\n"},
        {summary(true, false), false,
         "PAID OUT ON TRON · USDT (TRC-20)\nThey receive\nat least 98.50 USDT\nSpread\n0.5%\n"
         "Network fee\n1.00 USDT on Tron\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(ostrelle::summary_card(c.s, c.exact)), c.shown);
    // An info row: the label at the left end, the monospace value at the right end.
    const Element row = peg::info_row("Spread", "0.5%");
    EXPECT_EQ(row.style.direction, ui_kit::Direction::Row);
    EXPECT_EQ(row.style.justify, ui_kit::Justify::Between);
    EXPECT_EQ(row.children.at(1).style.text.family, ui_kit::FontFamily::Mono);
    EXPECT_EQ(peg::section_label("To").style.text.weight, std::optional<int>(500));
}

TEST_F(TetherTree, TheSentTextNamesTheChainAndTheUsualTimeWhenKnown) {
    EXPECT_EQ(ostrelle::sent_text("Tron", "about 4 minutes"),
              "The USDt is on its way to Ostrelle, which pays USDT on Tron, usually in about 4 "
              "minutes.");
    // Without a known time the whole clause from the comma on is left out, and the sentence still
    // ends properly.
    EXPECT_EQ(ostrelle::sent_text("Solana", std::nullopt),
              "The USDt is on its way to Ostrelle, which pays USDT on Solana.");
    // Here the page arrives in a stack from the core, so the root view's choice of renderer is
    // covered along with the text.
    const Element root =
        show({preview::wallet(), page::OstrelleSent{"ab12", "Ethereum", "about a minute"}});
    EXPECT_EQ(get(root, "sent-body").text,
              "The USDt is on its way to Ostrelle, which pays USDT on Ethereum, usually in about "
              "a minute.");
    EXPECT_EQ(click(root, "sent-close"), Msgs{tether(om::Close{})});
}

// --- Life on the root view -----------------------------------------------------------------------

TEST_F(TetherTree, TheFormSurvivesTheDepositAndReviewVisitsAndGoesWithTheSentPage) {
    show({preview::wallet(), send_page()});
    ASSERT_TRUE(view.tether_form);
    f().address_input->user_edited("TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj");
    f().amount_input->user_edited("100");
    // Kept only to compare identity: the later visits must find the same input object, not a new
    // one filled with the same text. It is never dereferenced.
    const auto* kept = view.tether_form->address_input.get();
    show({preview::wallet(), receive_page()});
    // The form page is not in this stack at all, nor in the next one, yet the form has to live on
    // for the way back.
    show({preview::wallet(),
          page::OstrelleDeposit{"TXYZ", TetherChain::Tron, terms(true, true, true)}});
    show({preview::wallet(), confirm(false)});
    // The model's amount is empty, but its revision 0 was synced at the start, so the typed "100"
    // survives the return.
    show({preview::wallet(), send_page("", 0)});
    ASSERT_TRUE(view.tether_form);
    EXPECT_EQ(view.tether_form->address_input.get(), kept);
    EXPECT_EQ(f().address_input->text(), "TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj");
    EXPECT_EQ(f().amount_input->text(), "100");

    // The sent page ends the transfer, so the form goes while a page of the popup is still open.
    show({preview::wallet(), page::OstrelleSent{"ab12", "Tron", std::nullopt}});
    EXPECT_FALSE(view.tether_form);
    // The form page after a sent one gets a new form, whose inputs no longer hold the earlier
    // recipient or amount.
    show({preview::wallet(), send_page("", 0)});
    EXPECT_EQ(f().address_input->text(), "") << "a later dialog starts afresh";
    EXPECT_EQ(f().amount_input->text(), "");
    show({preview::wallet()});
    EXPECT_FALSE(view.tether_form) << "closed";
}

TEST_F(TetherTree, TheQrFlagResetsWhenTheDepositPageLeavesTheStack) {
    int encoded = 0;
    // Counts the calls and still returns a real code, so the page draws as usual. The counter is
    // captured by reference and has to outlive the last render.
    view.qr_encoder = [&encoded](std::string_view text) {
        ++encoded;
        return qr::QrData::create(text);
    };
    const page::OstrelleDeposit deposit{"TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj", TetherChain::Tron,
                                        terms(true, true, true)};
    Element root = show({preview::wallet(), send_page(), deposit});
    EXPECT_FALSE(ui_kit::find(root, "receive-qr-code"));
    EXPECT_EQ(encoded, 0) << "nothing is encoded while the code is hidden";
    EXPECT_EQ(get(root, "address-qr").tooltip, "Show a QR code");
    get(root, "address-qr").on_click();
    // The click changed the flag only. The tree in `root` is still the old one, so the code
    // appears after the next render.
    root = view.render();
    EXPECT_TRUE(ui_kit::find(root, "receive-qr-code"));
    EXPECT_EQ(get(root, "address-qr").tooltip, "Hide the QR code");
    // Draws the visible code a second time; the count of one shows that it was not encoded again.
    root = view.render();
    EXPECT_EQ(encoded, 1) << "the cache keeps the code";
    // Back to the form, then the same chain's deposit page again: the code starts hidden.
    show({preview::wallet(), send_page()});
    EXPECT_FALSE(view.deposit_qr_shown);
    // The address is the same as before, so the code is hidden because the flag was reset, not
    // because the page differs.
    root = show({preview::wallet(), send_page(), deposit});
    EXPECT_FALSE(ui_kit::find(root, "receive-qr-code"));
}

TEST_F(TetherTree, ThePagesOfAnotherKindAreBugs) {
    // In this style GoogleTest starts the test program anew for each death check instead of only
    // forking, which is the sounder way when threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both renderers stop the program on a page of the wrong kind instead of drawing something
    // empty. The text is matched against what the dying process writes to stderr.
    EXPECT_DEATH((void)ostrelle::render(view, ui::UiPage{page::OstrelleSent{}}),
                 "the Ostrelle form is rendered from its own variant only");
    EXPECT_DEATH((void)ostrelle::render_confirm(ui::UiPage{send_page()}),
                 "the Ostrelle review is rendered from its own variant only");
}

}  // namespace
}  // namespace velmarin::pages
