// The history, the transaction card and the addresses page as element trees: their texts, tones,
// empty states, and what each click sends or copies.
#include <gtest/gtest.h>

#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/tests/shell_support.h"
#include "velmarin_desktop/ui/tests/tree_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace tm = velmarin_desktop::ui::transactions_msg;
using test_support::get;
using test_support::ids;
using test_support::list_rows;
using test_support::Sent;
using test_support::texts;
using test_support::tone;
using ui_kit::Element;

// The first and last eight characters, 9f2c41d0 and f8d6b4a2, return in the shortened forms
// expected below.
const std::string kTxid = "9f2c41d07be3a05c81e6f4d2b3a9c7e5f1d0b8a6c4e2f0d9b7a5c3e1f8d6b4a2";

// Makes a settled plain transaction unless told otherwise. The first amount is outgoing and the
// second incoming, and the colour checks rely on that order.
ui::TxRow tx(std::string id, bool pending = false, bool peg = false) {
    ui::TxRow r;
    r.id = std::move(id);
    r.title = "Sent";
    r.detail = peg ? "Paid out" : "Liquid";
    r.time = "2026-11-05 12:40";
    r.amounts = {{"-1.00 USDt", true}, {"+2.00 LBTC", false}};
    r.pending = pending;
    r.peg = peg;
    return r;
}

// The total is passed apart from the rows, so a test can describe a filtered history where the two
// differ. Loading, filter and exportable keep their defaults until a test sets them.
page::Transactions history(std::vector<ui::TxRow> rows, std::uint32_t total) {
    page::Transactions p;
    p.rows = ui::SharedList<ui::TxRow>(std::move(rows));
    p.total = total;
    return p;
}

// The text of the first text element under `e`.
const Element& first_text(const Element& e) {
    // Searches depth first and returns a reference into the tree it was given, so the caller must
    // keep that tree alive while using the result.
    if (e.kind == ui_kit::Kind::Text) return e;
    for (const Element& c : e.children) {
        // A child without text is skipped, because descending into it would end in the throw below
        // even when a later sibling has text.
        if (texts(c).empty()) continue;
        return first_text(c);
    }
    throw std::runtime_error("no text under " + e.id);
}

// Drives a whole view without widgets: show() hands it a page stack and returns the rendered tree,
// and click() runs an element's handler and returns the messages it sent. The view's notice
// callback writes into the fixture, so sent and notices are declared before the view and outlive
// it.
struct Pages : ::testing::Test {
    // The expected texts are English, so the language is pinned before the view is built.
    velmarin_desktop::ScopedLanguage english{"en"};
    Sent sent;
    std::vector<std::string> notices;
    app_view::AppView view{[this] {
        app_view::Services s;
        // Keeps the text of a notice and drops its kind, so tests compare wording alone.
        s.notice = [this](ui_kit::NoticeKind, std::string text) { notices.push_back(text); };
        return s;
    }()};

    // Uses the effect that carries a page stack to the view, so state held by the view, such as
    // inputs and the chosen tab, carries over from one show to the next within a test.
    Element show(ui::Pages stack) {
        view.handle_effect(ui::effect::Pages{std::move(stack)});
        return view.render();
    }
    std::vector<ui::UiMsg> click(const Element& e) {
        // Cleared first, so the result belongs to this click alone and messages from earlier steps
        // cannot leak into it.
        sent.messages.clear();
        // An element without a handler is reported as a failure. Returning an empty list silently
        // would look the same as a click that rightly sends nothing.
        if (!e.on_click) {
            ADD_FAILURE() << e.id << " takes no click";
            return {};
        }
        e.on_click();
        return sent.messages;
    }
};

// --- Transactions ------------------------------------------------------------------------

TEST_F(Pages, TheCountLineFollowsTotalForItsPluralAndShowsTheListedCountOnlyWhenFiltered) {
    struct Case {
        std::size_t listed;
        std::uint32_t total;
        const char* text;
    };
    // Equal numbers give the short form, different ones "listed of total". The noun follows the
    // total and not the listed count: 0 of 1 and even 2 of 1 stay singular, while 1 of 5 is
    // plural.
    for (const Case& c : {Case{5, 5, "5 transactions"}, Case{1, 1, "1 transaction"},
                          Case{0, 0, "0 transactions"}, Case{0, 1, "0 of 1 transaction"},
                          Case{1, 5, "1 of 5 transactions"}, Case{2, 1, "2 of 1 transaction"}}) {
        EXPECT_EQ(transactions::count_line(c.listed, c.total), c.text)
            << c.listed << "/" << c.total;
    }
    std::vector<ui::TxRow> five(5, tx(kTxid));
    Element root = show({preview::wallet(), history(five, 5)});
    EXPECT_EQ(get(root, "transactions-count").text, "5 transactions") << "a filter keeping all";
}

TEST_F(Pages, TheEmptyTextSaysLoadingNoMatchOrNoneYet) {
    struct Case {
        bool loading;
        ui::TxFilter filter;
        const char* search;
        const char* text;
    };
    // Loading wins over filter and search. After that a search counts only if something is left
    // once blanks are ignored: spaces and a tab read as no search and give "No transactions yet.",
    // while " x " gives the no-match text.
    for (const Case& c : {
             Case{true, ui::TxFilter::Sent, "rent", "Loading the transactions…"},
             Case{false, ui::TxFilter::All, "", "No transactions yet."},
             Case{false, ui::TxFilter::All, "  \t ", "No transactions yet."},
             Case{false, ui::TxFilter::Pegs, "", "No transaction matches the filter."},
             Case{false, ui::TxFilter::All, " x ", "No transaction matches the filter."},
         }) {
        page::Transactions p = history({}, 0);
        p.loading = c.loading;
        p.filter = c.filter;
        p.search = c.search;
        Element root = show({preview::wallet(), p});
        EXPECT_EQ(get(root, "transactions-empty").text, c.text) << c.search;
        // With no rows neither the list nor its bar is built, while transactions-table-hbar stays
        // in the tree.
        EXPECT_EQ(ui_kit::find(root, "transactions-table"), nullptr);
        EXPECT_EQ(ui_kit::find(root, "transactions-table-bar"), nullptr);
        EXPECT_NE(ui_kit::find(root, "transactions-table-hbar"), nullptr);
    }
}

TEST_F(Pages, TheStatusCellWarnsWhilePendingOrConfirming) {
    struct Case {
        bool pending, peg;
        std::optional<std::string> confirmations;
        const char* text;
        std::uint32_t colour;
    };
    // A confirmation count is shown as it is and in amber, whether or not the row is pending.
    // Without one, the pending flag picks the colour and the peg flag picks the wording: Pending
    // or In progress in amber, Confirmed or Done muted.
    for (const Case& c :
         {Case{true, false, "1/2", "1/2", 0xFFB43D}, Case{false, false, "1/2", "1/2", 0xFFB43D},
          Case{true, false, std::nullopt, "Pending", 0xFFB43D},
          Case{true, true, std::nullopt, "In progress", 0xFFB43D},
          Case{false, false, std::nullopt, "Confirmed", 0x8FB3CC},
          Case{false, true, std::nullopt, "Done", 0x8FB3CC}}) {
        ui::TxRow r = tx(kTxid, c.pending, c.peg);
        r.confirmations = c.confirmations;
        const Element row = transactions::tx_row(1, r);
        // The status is the last cell, and its text may sit below wrapper elements. The row is
        // kept in a variable because the reference points into it.
        const Element& status = first_text(row.children.back());
        EXPECT_EQ(status.text, c.text);
        EXPECT_EQ(status.style.text.color, tone(c.colour)) << c.text;
    }
}

TEST_F(Pages, APendingRowMutesEveryAmountAndASettledOneTonesThemByDirection) {
    for (bool pending : {true, false}) {
        const Element row = transactions::tx_row(0, tx(kTxid, pending));
        // The amounts are the fourth cell. While pending, both take the muted colour. Once
        // settled, the outgoing one is white and the incoming one 0x2CCCBF.
        const Element& amounts = row.children[3];
        ASSERT_EQ(amounts.children.size(), 2u);
        EXPECT_EQ(amounts.children[0].style.text.color, tone(pending ? 0x8FB3CC : 0xFFFFFF));
        EXPECT_EQ(amounts.children[1].style.text.color, tone(pending ? 0x8FB3CC : 0x2CCCBF));
    }
}

TEST_F(Pages, TheDetailsCellShortensOnlyLongAsciiIdsAndPrefersTheMemo) {
    struct Case {
        std::string id;
        std::optional<std::string> memo;
        bool peg;
        std::string shown;
    };
    const std::string sixteen = "0123456789abcdef";
    // The dash also ends the hex escape: a hex digit directly after \xA9 would be read as part of
    // it.
    const std::string accented = "caf\xC3\xA9-0123456789abcdef";  // 21 bytes, not ASCII
    // Ids longer than 16 characters become the first eight, an ellipsis and the last eight, so the
    // 17-character id turns into 01234567…9abcdef0. At exactly 16 the two halves would already be
    // the whole id. Ids with non-ASCII bytes stay whole, since a cut counted in bytes could split
    // a character.
    for (const Case& c : {Case{kTxid, std::nullopt, false, "9f2c41d0…f8d6b4a2"},
                          Case{sixteen + "0", std::nullopt, false, "01234567…9abcdef0"},
                          Case{sixteen, std::nullopt, false, sixteen},
                          Case{accented, std::nullopt, false, accented},
                          Case{kTxid, "Rent", false, "Rent"}, Case{kTxid, "Rent", true, ""}}) {
        ui::TxRow r = tx(c.id, false, c.peg);
        r.memo = c.memo;
        const Element built = transactions::tx_row(0, r);
        const Element& details = built.children[2];
        // A peg row shows its status text and nothing else, even when a memo is set, so there is
        // no second child to check.
        if (c.peg) {
            ASSERT_EQ(details.children.size(), 1u) << "the status text alone";
            EXPECT_EQ(details.children[0].text, "Paid out");
            continue;
        }
        ASSERT_EQ(details.children.size(), 2u);
        EXPECT_EQ(details.children[0].text, "Liquid");
        EXPECT_EQ(details.children[1].text, c.shown);
        // An id is set in the dimmer colour and the monospace font, and a memo in the normal text
        // colour and font, so the two can be told apart.
        const bool id_shown = !c.memo;
        EXPECT_EQ(details.children[1].style.text.color, tone(id_shown ? 0x5E86A3 : 0xE4F1FA));
        EXPECT_EQ(details.children[1].style.text.family == ui_kit::FontFamily::Mono, id_shown);
    }
}

// The separator is the top border of a row, left out on row 0 so that no line appears under the
// table head. The peg flag decides which message a click sends, and both messages carry the row's
// id.
TEST_F(Pages, ARowOpensItsTransactionOrItsPegOrderAndOnlyLaterRowsHaveASeparator) {
    const std::vector<ui::TxRow> rows = {tx(kTxid), tx("order", true, true)};
    Element root = show({preview::wallet(), history(rows, 2)});
    const std::vector<Element> built = list_rows(root, "transactions-table");
    ASSERT_EQ(built.size(), 2u);
    EXPECT_EQ(built[1].id, "transactions-row-1");
    EXPECT_EQ(built[0].style.border.top, 0);
    EXPECT_EQ(built[1].style.border.top, 1);
    EXPECT_EQ(built[1].style.height, ui_kit::px(42));
    EXPECT_EQ(click(built[0]),
              (std::vector<ui::UiMsg>{ui::msg::Main{ui::main_msg::OpenTx{kTxid}}}));
    EXPECT_EQ(click(built[1]),
              (std::vector<ui::UiMsg>{ui::msg::Main{ui::main_msg::OpenPeg{"order"}}}));
}

// Chips are numbered in the order of their labels, so index 3 is Swaps and index 5 is Pegs.
// Clicking the selected chip sends the same filter again: it neither switches the filter off nor
// is swallowed by the view.
TEST_F(Pages, EveryChipSendsItsFilterAlsoWhenItIsTheSelectedOne) {
    page::Transactions p = history({}, 0);
    p.filter = ui::TxFilter::Swaps;
    Element root = show({preview::wallet(), p});
    EXPECT_EQ(ids(get(root, "transactions-filters"), "transactions-filter-"),
              (std::vector<std::string>{"transactions-filter-0", "transactions-filter-1",
                                        "transactions-filter-2", "transactions-filter-3",
                                        "transactions-filter-4", "transactions-filter-5"}));
    EXPECT_EQ(texts(get(root, "transactions-filters")),
              "All\nReceived\nSent\nSwaps\nTransfers\nPegs\n");
    EXPECT_EQ(get(root, "transactions-filter-3").style.border_color, tone(0x00C5FF)) << "selected";
    EXPECT_EQ(click(get(root, "transactions-filter-3")),
              (std::vector<ui::UiMsg>{ui::msg::Transactions{tm::Filter{ui::TxFilter::Swaps}}}));
    EXPECT_EQ(click(get(root, "transactions-filter-5")),
              (std::vector<ui::UiMsg>{ui::msg::Transactions{tm::Filter{ui::TxFilter::Pegs}}}));
}

TEST_F(Pages, TheExportMenuExistsOnlyWhileExportable) {
    page::Transactions p = history({tx(kTxid)}, 1);
    p.exportable = true;
    Element root = show({preview::wallet(), p});
    const Element& button = get(root, "transactions-export");
    EXPECT_TRUE(button.enabled);
    ASSERT_EQ(button.menu.size(), 2u);
    EXPECT_EQ(button.menu[0].label, "One line per asset");
    EXPECT_EQ(button.menu[1].label, "One column per asset");
    sent.messages.clear();
    // The second item is clicked first, so the expected order shows that each item is bound to its
    // own format.
    button.menu[1].on_click();
    button.menu[0].on_click();
    EXPECT_EQ(sent.messages, (std::vector<ui::UiMsg>{
                                 ui::msg::Transactions{tm::ExportCsv{ui::CsvFormat::AssetColumns}},
                                 ui::msg::Transactions{tm::ExportCsv{ui::CsvFormat::AssetLines}}}));

    // Neither page sets exportable. The button is disabled and has no menu even for the page with
    // a row, so it follows the flag and not the number of rows.
    for (page::Transactions closed : {history({tx(kTxid)}, 1), history({}, 0)}) {
        root = show({preview::wallet(), closed});
        EXPECT_FALSE(get(root, "transactions-export").enabled);
        EXPECT_TRUE(get(root, "transactions-export").menu.empty());
    }
}

// The export error is printed word for word, while the account error is placed behind a fixed
// sentence. Both can stand at once, and neither hides the rows.
TEST_F(Pages, TheExportErrorStandsAsItIsAndTheAccountErrorIsFilledIn) {
    page::Transactions p = history({tx(kTxid)}, 1);
    p.export_error = "Could not save: disk full";
    p.error = "timeout";
    Element root = show({preview::wallet(), p});
    EXPECT_EQ(texts(get(root, "transactions-export-error")), "Could not save: disk full\n");
    EXPECT_EQ(texts(get(root, "transactions-error")), "An account could not be listed: timeout\n");
    EXPECT_EQ(list_rows(root, "transactions-table").size(), 1u) << "rows still shown";
}

// The model's search text is never written into the input: it is the input's own echo.
TEST_F(Pages, TheSearchInputSendsEveryEditAndIsNeverWrittenFromThePage) {
    page::Transactions p = history({}, 0);
    p.search = "from the model";
    show({preview::wallet(), p});
    ASSERT_TRUE(view.search_input);
    // Kept so that later checks can tell the same input from a new one holding equal text.
    const auto input = view.search_input;
    EXPECT_EQ(input->text(), "");
    EXPECT_EQ(input->placeholder(), "Search");
    sent.messages.clear();
    // The leading space must reach the message: the input passes on the raw text and trims
    // nothing.
    input->user_edited(" re");
    EXPECT_EQ(sent.messages, (std::vector<ui::UiMsg>{ui::msg::Transactions{tm::Search{" re"}}}));
    p.search = " re";
    show({preview::wallet(), p});
    EXPECT_EQ(view.search_input, input) << "kept across stacks";
    // Moving to another page drops the input from the view, so its text does not wait there for
    // the next visit.
    show({preview::wallet(), page::Addresses{}});
    EXPECT_FALSE(view.search_input);
}

TEST_F(Pages, TheTableSharesThePageRowsAndBuildsOnlyFromThem) {
    std::vector<ui::TxRow> rows(10'000, tx(kTxid));
    page::Transactions p = history(std::move(rows), 10'000);
    const auto shared = p.rows.shared();
    // Taken before the page is shown. Any growth after that means the view holds the same list
    // instead of a copy of its 10,000 rows.
    const long before = shared.use_count();
    {
        // The inner block destroys this tree before the death test below builds its own.
        Element root = show({preview::wallet(), p});
        EXPECT_EQ(get(root, "transactions-table").row_count, 10'000u);
        // The page on the stack, the walk's copy of the stack and the list's function: no copy
        // of the list itself.
        EXPECT_GE(shared.use_count(), before + 1);
        // Rows are built on request by index. The last valid index is 9,999, and the death test
        // asks for the one right after it.
        const Element row = get(root, "transactions-table").row(9'999);
        EXPECT_EQ(row.id, "transactions-row-9999");
    }
    // The statement runs in a child process, so the abort leaves this test's view untouched. The
    // pattern must be found in what the child prints to stderr.
    EXPECT_DEATH(
        {
            Element root = show({preview::wallet(), p});
            (void)get(root, "transactions-table").row(10'000);
        },
        "outside its list");
}

// --- Transaction details ---------------------------------------------------------------------

page::TxDetails card(ui::Chain chain, std::optional<std::string> url,
                     std::optional<std::string> fee = "0.00000026 LBTC") {
    // Every card has the same id, memo and pair of amounts, outgoing before incoming. Chain, link
    // and fee are what a test varies.
    page::TxDetails d;
    d.txid = kTxid;
    d.title = "Sent";
    d.time = "2026-11-05 12:40";
    d.status = "Unconfirmed";
    d.amounts = {{"-25.00 USDt", true}, {"+1.00 LBTC", false}};
    d.memo = "Rent";
    d.fee = std::move(fee);
    d.explorer_url = std::move(url);
    d.is_bitcoin = chain == ui::Chain::Bitcoin;
    return d;
}

// The link decides whether the explorer and copy-link buttons exist. The chain decides the wording
// and the hint: only a Liquid transaction with a link is called unblinded, and without a link the
// hint is absent on both chains.
TEST_F(Pages, TheExplorerRowAndTheUnblindedHintFollowTheChainAndTheLink) {
    struct Case {
        ui::Chain chain;
        bool url;
        const char* label;  // none: no explorer row
        bool hint;
    };
    for (const Case& c : {Case{ui::Chain::Liquid, true, "Open in explorer (unblinded)", true},
                          Case{ui::Chain::Bitcoin, true, "Open in explorer", false},
                          Case{ui::Chain::Liquid, false, nullptr, false},
                          Case{ui::Chain::Bitcoin, false, nullptr, false}}) {
        Element root =
            show({preview::wallet(),
                  card(c.chain,
                       c.url ? std::optional<std::string>("https://x.example/tx") : std::nullopt)});
        const Element* button = ui_kit::find(root, "tx-details-explorer");
        // A null label stands for a card without the explorer row, so one field drives the checks
        // for both buttons.
        EXPECT_EQ(button != nullptr, c.label != nullptr);
        EXPECT_EQ(ui_kit::find(root, "tx-details-copy-link") != nullptr, c.label != nullptr);
        // EXPECT does not stop the test, so a missing button must not be dereferenced here.
        if (button) {
            EXPECT_EQ(button->text, c.label);
        }
        EXPECT_EQ(ui_kit::find(root, "tx-details-unblinded-hint") != nullptr, c.hint);
        EXPECT_EQ(get(root, "tx-details-chain").children.at(0).text,
                  c.chain == ui::Chain::Liquid ? "Liquid" : "Bitcoin");
    }
}

TEST_F(Pages, TheFactsListTheFeeOnlyWhenKnownAndAmountsAreTonedByDirection) {
    // The third argument replaces the helper's default fee. Comparing the whole text shows that an
    // unknown fee leaves out its label as well as its value.
    Element root = show({preview::wallet(), card(ui::Chain::Liquid, std::nullopt, std::nullopt)});
    EXPECT_EQ(texts(get(root, "tx-details-facts")),
              "Date\n2026-11-05 12:40\nStatus\nUnconfirmed\n");
    root = show({preview::wallet(), card(ui::Chain::Liquid, std::nullopt)});
    EXPECT_EQ(texts(get(root, "tx-details-facts")),
              "Date\n2026-11-05 12:40\nStatus\nUnconfirmed\nNetwork fee\n0.00000026 LBTC\n");
    const Element& amounts = get(root, "tx-details-amounts");
    EXPECT_EQ(amounts.children.at(0).style.text.color, tone(0xFFFFFF));
    EXPECT_EQ(amounts.children.at(1).style.text.color, tone(0x2CCCBF));
}

TEST_F(Pages, CloseAndDoneSendTheSameCloseAndCopiesSendNothing) {
    testing_ui::RecordingDesktop desktop;
    // The fragment after the hash has to survive both the copy and the opening, so the url is
    // compared whole.
    const std::string url = "https://x.example/tx/" + kTxid + "#blinded=1";
    Element root = show({preview::wallet(), card(ui::Chain::Liquid, url)});
    const std::vector<ui::UiMsg> close = {ui::msg::TxDetails{ui::tx_details_msg::Close{}}};
    EXPECT_EQ(click(get(root, "tx-details-close")), close);
    EXPECT_EQ(click(get(root, "tx-details-done")), close);
    // An empty result means that nothing went to the model. The effect is read from the recording
    // desktop instead.
    EXPECT_TRUE(click(get(root, "tx-details-copy")).empty());
    EXPECT_TRUE(click(get(root, "tx-details-copy-link")).empty());
    EXPECT_TRUE(click(get(root, "tx-details-explorer")).empty());
    EXPECT_EQ(desktop.copied, (std::vector<std::string>{kTxid, url}));
    EXPECT_EQ(desktop.opened, (std::vector<std::string>{url}));
    // Two notices for three clicks: the copies announce themselves, opening the explorer does not.
    EXPECT_EQ(notices, (std::vector<std::string>{"Transaction ID copied to clipboard",
                                                 "Explorer link copied to clipboard"}));
}

TEST_F(Pages, TheMemoIsSeededSilentlyAndEveryEditSendsTheWholeText) {
    show({preview::wallet(), card(ui::Chain::Liquid, std::nullopt)});
    ASSERT_TRUE(view.memo_input);
    // The view stores the memo input as the second half of a pair. This handle is compared later
    // to show that an answer from the model did not replace the input.
    const auto input = view.memo_input->second;
    EXPECT_EQ(input->text(), "Rent");
    EXPECT_EQ(input->placeholder(), "Add a note about this transaction");
    EXPECT_TRUE(sent.messages.empty()) << "the seed sends nothing";
    // The empty and the blank memo are sent just as typed, so clearing a note reaches the model
    // and no trimming happens in the view.
    for (const char* text : {"Rent!", "", "   "}) {
        sent.messages.clear();
        input->user_edited(text);
        EXPECT_EQ(sent.messages,
                  (std::vector<ui::UiMsg>{ui::msg::TxDetails{ui::tx_details_msg::SetMemo{text}}}));
    }
    page::TxDetails answered = card(ui::Chain::Liquid, std::nullopt);
    // Plays a model that stored the blank memo as an empty one. The page still carries the same
    // transaction id, so the input stays and keeps the three spaces being typed.
    answered.memo = "";
    Element root = show({preview::wallet(), answered});
    EXPECT_EQ(view.memo_input->second, input);
    EXPECT_EQ(input->text(), "   ") << "the stored memo is not written back";
    EXPECT_NE(ui_kit::find(root, "tx-details-txid"), nullptr);
}

// --- Addresses -------------------------------------------------------------------------------

ui::AddressRow address(std::uint32_t index, bool change, std::uint32_t outputs,
                       std::vector<std::string> holds) {
    // The values follow the order of AddressRow's fields. Index and outputs stand side by side as
    // plain numbers, so a change of that order could swap them without a compile error.
    return {"Liquid P2WPKH", "lq1qexampleaddress", std::move(holds), index, outputs, false, change};
}

TEST_F(Pages, EachTabHasItsEmptyTextAndTheHeadStaysAboveIt) {
    struct Case {
        addresses::Tab tab;
        bool loading;
        const char* text;
    };
    // Loading changes the text of the address tab alone. The coins tab gives the same answer in
    // both states.
    for (const Case& c :
         {Case{addresses::Tab::Addresses, true, "Loading the addresses…"},
          Case{addresses::Tab::Addresses, false, "No addresses yet."},
          Case{addresses::Tab::Coins, true, "No coins yet. Receive to fund this wallet."},
          Case{addresses::Tab::Coins, false, "No coins yet. Receive to fund this wallet."}}) {
        view.addresses_tab = c.tab;
        page::Addresses p;
        p.loading = c.loading;
        Element root = show({preview::wallet(), p});
        EXPECT_EQ(get(root, "addresses-empty").text, c.text);
        const Element& panel = get(root, "addresses-panel");
        // The first child of the panel is the column head, which stays in place when there are no
        // rows to put below it.
        EXPECT_NE(texts(panel.children.at(0)).find("ACCOUNT"), std::string::npos) << "the head";
        EXPECT_EQ(texts(get(root, "addresses-tabs")), "Addresses · 0\nCoins · 0\n");
    }
}

TEST_F(Pages, AddressCellsShowKindIndexUseAndHoldings) {
    page::Addresses p;
    // The two rows cover both sides of each cell: receive and change, no outputs shown as "unused"
    // and three shown as 3, no holdings shown as a dash and two joined with a comma.
    p.addresses = ui::SharedList<ui::AddressRow>(std::vector<ui::AddressRow>{
        address(0, false, 0, {}), address(7, true, 3, {"0.5 LBTC", "12 USDt"})});
    // The message contains a colon of its own and must still follow the fixed sentence unchanged.
    p.error = "Bitcoin P2TR: timeout";
    Element root = show({preview::wallet(), p});
    EXPECT_EQ(texts(get(root, "addresses-error")),
              "An account could not be listed: Bitcoin P2TR: timeout\n");
    const std::vector<Element> rows = list_rows(root, "addresses-table");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(texts(rows[0]), "Liquid P2WPKH\nReceive 0\nlq1qexampleaddress\nunused\n—\n");
    EXPECT_EQ(texts(rows[1]),
              "Liquid P2WPKH\nChange 7\nlq1qexampleaddress\n3\n0.5 LBTC, 12 USDt\n");
    EXPECT_EQ(rows[0].style.border.top, 0);
    EXPECT_EQ(rows[1].style.border.top, 1);
    EXPECT_EQ(rows[1].id, "address-row-1");
    EXPECT_EQ(texts(get(root, "addresses-tabs")), "Addresses · 2\nCoins · 0\n");
}

TEST_F(Pages, ACoinRowShowsTheShortOutpointAndCopiesTheFullOne) {
    struct Case {
        std::string txid;
        std::string shown;
    };
    // With 22 bytes this is over the 16-byte limit but not ASCII, so it stays whole like the
    // accented id in the details cell.
    const std::string accented = "\xC3\xA9" + kTxid.substr(0, 20);
    for (const Case& c :
         {Case{kTxid, "9f2c41d0…f8d6b4a2:3"}, Case{kTxid.substr(0, 16), kTxid.substr(0, 16) + ":3"},
          Case{accented, accented + ":3"}}) {
        // Only the transaction id is shortened. The output number after the colon stays complete,
        // since it tells apart coins of the same transaction.
        EXPECT_EQ(addresses::short_outpoint({"a", c.txid, 3, "1 LBTC", "lq1", true}), c.shown);
    }
    testing_ui::RecordingDesktop desktop;
    view.addresses_tab = addresses::Tab::Coins;
    page::Addresses p;
    p.utxos = ui::SharedList<ui::UtxoRow>(
        std::vector<ui::UtxoRow>{{"Liquid P2WPKH", kTxid, 3, "1 LBTC", "lq1qexample", true},
                                 {"Bitcoin P2TR", kTxid, 0, "0.1 BTC", "bc1pexample", false}});
    Element root = show({preview::wallet(), p});
    const std::vector<Element> rows = list_rows(root, "utxos-table");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(texts(rows[0]),
              "Liquid P2WPKH\n1 LBTC\nlq1qexample\n9f2c41d0…f8d6b4a2:3\nConfirmed\n");
    // The last cell holds the state of the coin: the row whose final flag is false reads Pending
    // in amber, the other one Confirmed.
    EXPECT_EQ(first_text(rows[1].children.back()).style.text.color, tone(0xFFB43D));
    EXPECT_EQ(first_text(rows[1].children.back()).text, "Pending");
    // The row displays the shortened outpoint but copies the complete one, and the model hears
    // nothing of it.
    EXPECT_TRUE(click(rows[0]).empty());
    EXPECT_EQ(desktop.clipboard, kTxid + ":3");
    EXPECT_EQ(notices, (std::vector<std::string>{"Outpoint copied to clipboard"}));
}

TEST_F(Pages, AnAddressRowCopiesTheWholeAddress) {
    testing_ui::RecordingDesktop desktop;
    view.addresses_tab = addresses::Tab::Addresses;
    page::Addresses p;
    p.addresses =
        ui::SharedList<ui::AddressRow>(std::vector<ui::AddressRow>{address(0, false, 0, {})});
    Element root = show({preview::wallet(), p});
    // The click is handled on the desktop side: the address goes to the clipboard, a notice is
    // shown and no message is sent.
    EXPECT_TRUE(click(list_rows(root, "addresses-table").at(0)).empty());
    EXPECT_EQ(desktop.clipboard, "lq1qexampleaddress");
    EXPECT_EQ(notices, (std::vector<std::string>{"Address copied to clipboard"}));
}

// The chosen tab is stored in the view, so the click changes it without a message and it outlasts
// a visit to another page.
TEST_F(Pages, ATabClickStaysOnTheViewAndSendsNothing) {
    page::Addresses p = preview::addresses();
    Element root = show({preview::wallet(), p});
    EXPECT_EQ(get(root, "addresses-tab-0").style.border_color, tone(0x00C5FF));
    EXPECT_NE(ui_kit::find(root, "addresses-table-bar"), nullptr);
    EXPECT_TRUE(click(get(root, "addresses-tab-1")).empty());
    EXPECT_EQ(view.addresses_tab, addresses::Tab::Coins);
    root = show({preview::wallet(), page::Transactions{}});
    root = show({preview::wallet(), p});
    EXPECT_EQ(view.addresses_tab, addresses::Tab::Coins) << "kept while other pages showed";
    EXPECT_NE(ui_kit::find(root, "utxos-table"), nullptr);
    EXPECT_NE(ui_kit::find(root, "utxos-table-bar"), nullptr);
    // Each tab has a table under its own id, and only the table of the current tab is in the tree.
    EXPECT_EQ(ui_kit::find(root, "addresses-table"), nullptr);
}

}  // namespace
}  // namespace velmarin::pages
