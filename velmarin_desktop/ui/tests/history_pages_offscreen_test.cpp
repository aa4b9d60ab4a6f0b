// The history, the transaction card and the addresses page drawn offscreen as the window shows
// them: typing while the model answers, real clicks on virtualised rows, the memo box per
// transaction, the scroll positions, and the preview screenshots.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <filesystem>

#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/tests/screen.h"
#include "velmarin_desktop/ui/tests/shell_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace tm = velmarin_desktop::ui::transactions_msg;
using test_support::Screen;
using test_support::Sent;

// The preview data must carry this same id: the tests below compare it with what a click on the
// preview card or coin row copies.
const std::string kTxid = "9f2c41d07be3a05c81e6f4d2b3a9c7e5f1d0b8a6c4e2f0d9b7a5c3e1f8d6b4a2";

// Builds a page of any length by repeating the preview rows, so transaction ids recur and tests
// must find rows by position, as in transactions-row-5000. The total equals the row count, as in
// an unfiltered history. The preview must hold at least one row, or the modulo divides by zero.
page::Transactions many(std::size_t count) {
    std::vector<ui::TxRow> rows;
    const std::vector<ui::TxRow> some = preview::tx_rows();
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) rows.push_back(some[i % some.size()]);
    page::Transactions p;
    p.rows = ui::SharedList<ui::TxRow>(std::move(rows));
    p.total = static_cast<std::uint32_t>(count);
    return p;
}

TEST(HistoryOffscreen, TypingSendsOneSearchPerEditWhileEachAnswerLeavesTheBoxAlone) {
    Screen screen;
    page::Transactions p = many(20);
    screen.show({preview::wallet(), p});
    auto* box = screen.find_as<QLineEdit>("transactions-search");
    ASSERT_NE(box, nullptr);
    box->setFocus();
    // Created after the first show and the focus change, so the messages compared below come from
    // the typing.
    Sent sent;
    for (const QString key : {"r", "e", "n", "t"}) {
        testing_ui::type(box, key);
        // The model's answer: a new stack with the search it was sent.
        p.search = box->text().toStdString();
        // The box pointer is used again on the next key, so showing the new stack must keep the
        // same widget. A rebuilt box would leave the pointer dangling and lose the focus.
        screen.show({preview::wallet(), p});
    }
    // One message per key, holding the whole text so far rather than the key. Since the lists must
    // match exactly, an answer that echoed back as another edit would fail too.
    std::vector<ui::UiMsg> expected;
    for (const char* text : {"r", "re", "ren", "rent"}) {
        expected.push_back(ui::msg::Transactions{tm::Search{text}});
    }
    EXPECT_EQ(sent.messages, expected);
    box = screen.find_as<QLineEdit>("transactions-search");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "rent");
    EXPECT_EQ(box->cursorPosition(), 4);
    EXPECT_TRUE(box->hasFocus());
}

TEST(HistoryOffscreen, ARowClickOpensTheTransactionOrThePegOrder) {
    Screen screen;
    const page::Transactions p = preview::transactions();
    screen.show({preview::wallet(), p});
    // The expected messages rest on the preview starting with a peg order followed by a plain
    // transaction, so this is checked before clicking.
    ASSERT_TRUE(p.rows.items()[0].peg);
    ASSERT_FALSE(p.rows.items()[1].peg);
    Sent sent;
    // Row 1 is clicked before row 0, which is why the expected list starts with OpenTx.
    screen.click_on(screen.find("transactions-row-1"));
    screen.click_on(screen.find("transactions-row-0"));
    EXPECT_EQ(sent.messages,
              (std::vector<ui::UiMsg>{ui::msg::Main{ui::main_msg::OpenTx{p.rows.items()[1].id}},
                                      ui::msg::Main{ui::main_msg::OpenPeg{p.rows.items()[0].id}}}));
    // The scroll arithmetic in the next test counts on this height.
    EXPECT_EQ(screen.find("transactions-row-1")->height(), 42);
}

TEST(HistoryOffscreen, TenThousandRowsKeepOnlyTheVisibleRowsAliveAndTheScrollSurvives) {
    Screen screen;
    const page::Transactions p = many(10'000);
    screen.show({preview::wallet(), p});
    const std::size_t live = screen.host.live_rows("transactions-table");
    EXPECT_GT(live, 0u);
    // Integer division gives 820 / 42 = 19, and two more allow for rows cut off at the top and
    // bottom edges, so at most 21 of the 10,000 rows may have widgets.
    EXPECT_LE(live, 820u / 42 + 2);
    // Offset 42 * 5000 = 210000 brings the top of row 5000 to the top of the table. The scroll
    // handle belongs to the view, not to the widget, so the position can outlive the table.
    screen.view.transactions_scroll->scroll_to(0, 42 * 5000);
    screen.show({preview::wallet(), p});
    EXPECT_LE(screen.host.live_rows("transactions-table"), 820u / 42 + 2);
    EXPECT_NE(screen.find("transactions-row-5000"), nullptr);
    // Away to the wallet page and back: the table opens where it was left.
    screen.show({preview::wallet()});
    screen.show({preview::wallet(), p});
    // Looked up only after the return, so the position is read from the table now on screen.
    auto* list = screen.find_as<QAbstractScrollArea>("transactions-table");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->verticalScrollBar()->value(), 42 * 5000);
}

TEST(HistoryOffscreen, ANarrowWindowScrollsTheTableSideways) {
    Screen screen(900, 700);
    screen.show({preview::wallet(), preview::transactions()});
    auto* columns = screen.find_as<QAbstractScrollArea>("transactions-columns");
    ASSERT_NE(columns, nullptr);
    EXPECT_GT(columns->horizontalScrollBar()->maximum(), 0);
    // At 916 pixels or more the row is wider than the 900 pixel window: the table keeps its width
    // and scrolls instead of squeezing its columns.
    EXPECT_GE(screen.find("transactions-row-0")->width(), 918 - 2);
    const std::string path =
        std::string(VELMARIN_TEST_OUTPUT_DIR) + "/page-transactions-narrow.png";
    ASSERT_TRUE(testing_ui::save_screenshot(screen.window->widget(), path)) << path;
}

TEST(TxDetailsOffscreen, TheMemoBoxShowsTheStoredMemoOfEachTransactionOpened) {
    Screen screen;
    page::TxDetails first = preview::tx_details();
    page::TxDetails second = first;
    // A different id of the same length makes this another transaction, so its memo must come from
    // the page and not from the text typed into the first card.
    second.txid = std::string(64, 'a');
    second.memo = "Gift";
    screen.show({preview::wallet(), first});
    auto boxes = screen.host.widget()->findChildren<QLineEdit*>();
    // The memo box is expected to be the sole line edit on screen. The same check after the second
    // card also shows that the first box is gone.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->text(), "Rent for November");
    boxes[0]->setFocus();
    Sent sent;
    testing_ui::type(boxes[0], "!");
    // The edit is sent as the full new memo, not as the added character.
    EXPECT_EQ(sent.messages, (std::vector<ui::UiMsg>{ui::msg::TxDetails{
                                 ui::tx_details_msg::SetMemo{"Rent for November!"}}}));
    // Takes the first card down before the second opens. The boxes are searched for again
    // afterwards, because the old pointers need not survive this.
    screen.show({preview::wallet()});
    screen.show({preview::wallet(), second});
    boxes = screen.host.widget()->findChildren<QLineEdit*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->text(), "Gift");
}

TEST(TxDetailsOffscreen, CopyAndExplorerGoThroughTheDesktop) {
    // Declared before the screen and therefore destroyed after it, so it is in place for as long
    // as widgets can copy or open something.
    testing_ui::RecordingDesktop desktop;
    Screen screen;
    const page::TxDetails d = preview::tx_details();
    screen.show({preview::wallet(), d});
    screen.click_on(screen.find("tx-details-copy"));
    EXPECT_EQ(desktop.clipboard, kTxid);
    ASSERT_EQ(desktop.clipboard->size(), 64u);
    screen.click_on(screen.find("tx-details-explorer"));
    EXPECT_EQ(desktop.opened, (std::vector<std::string>{*d.explorer_url}));
    EXPECT_EQ(screen.find("modal-card-560")->width(), 560);
}

TEST(AddressesOffscreen, TabsAndBothScrollPositionsSurviveLeavingThePage) {
    // A low window and 300 rows per tab leave both tables room to scroll.
    Screen screen(1280, 400);
    page::Addresses p = preview::addresses();
    std::vector<ui::AddressRow> rows;
    std::vector<ui::UtxoRow> coins;
    for (int i = 0; i < 300; ++i) {
        rows.push_back(p.addresses.items()[static_cast<std::size_t>(i) % p.addresses.size()]);
        coins.push_back(p.utxos.items()[static_cast<std::size_t>(i) % p.utxos.size()]);
    }
    p.addresses = ui::SharedList<ui::AddressRow>(std::move(rows));
    p.utxos = ui::SharedList<ui::UtxoRow>(std::move(coins));
    Sent sent;
    screen.show({preview::wallet(), p});
    auto* table = screen.find_as<QAbstractScrollArea>("addresses-table");
    ASSERT_NE(table, nullptr);
    // The two tabs get different offsets, 420 here and 84 below, so a position shared between them
    // or swapped would show.
    table->verticalScrollBar()->setValue(420);
    screen.click_on(screen.find("addresses-tab-1"));
    // Lets the redraw caused by the tab click finish before the other table is looked up.
    testing_ui::settle();
    table = screen.find_as<QAbstractScrollArea>("utxos-table");
    ASSERT_NE(table, nullptr);
    table->verticalScrollBar()->setValue(84);
    screen.show({preview::wallet()});
    screen.show({preview::wallet(), p});
    EXPECT_TRUE(sent.messages.empty()) << "the tabs send nothing";
    table = screen.find_as<QAbstractScrollArea>("utxos-table");
    ASSERT_NE(table, nullptr) << "the coins tab is still the one shown";
    EXPECT_EQ(table->verticalScrollBar()->value(), 84);
    screen.click_on(screen.find("addresses-tab-0"));
    testing_ui::settle();
    table = screen.find_as<QAbstractScrollArea>("addresses-table");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->verticalScrollBar()->value(), 420);
}

TEST(AddressesOffscreen, ACoinRowClickCopiesTheFullOutpoint) {
    testing_ui::RecordingDesktop desktop;
    Screen screen;
    // The tab is state of the view and not of the page, so it is set before the first show.
    screen.view.addresses_tab = addresses::Tab::Coins;
    screen.show({preview::wallet(), preview::addresses()});
    screen.click_on(screen.find("utxo-row-1"));
    EXPECT_EQ(desktop.clipboard, kTxid + ":1");
    ASSERT_EQ(screen.notices.size(), 1u);
    EXPECT_EQ(screen.notices[0].second, "Outpoint copied to clipboard");
}

TEST(HistoryOffscreen, ScreenshotsOfThePreviewScreens) {
    for (std::string_view name :
         {"transactions", "transactions-exported", "tx-details", "addresses"}) {
        // A new screen for each name keeps the saved-file state of one picture out of the next.
        Screen screen;
        screen.show(*preview::pages(name));
        if (name == "transactions-exported") {
            // The saved file is not part of the page stack: it reaches the view as an effect, sent
            // after the pages are shown.
            screen.view.handle_effect(
                ui::effect::SavedTo{"/home/user/Documents/savings-transactions.csv"});
            testing_ui::settle();
        }
        const std::string path =
            std::string(VELMARIN_TEST_OUTPUT_DIR) + "/page-" + std::string(name) + "@1x.png";
        ASSERT_TRUE(testing_ui::save_screenshot(screen.window->widget(), path)) << path;
        // Guards against an empty picture, which would compress to far less than this.
        EXPECT_GT(std::filesystem::file_size(path), 10000u) << path;
    }
}

}  // namespace
}  // namespace velmarin::pages
