// The main page and the asset card drawn offscreen as the window shows them: real clicks, the
// rail's width and elision, the wallet page's scroll positions, and the preview screenshots.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <filesystem>

#include "platform/ui_kit/src/host.h"
#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/tests/screen.h"
#include "velmarin_desktop/ui/tests/shell_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace m = velmarin_desktop::ui::main_msg;
using test_support::Screen;
using test_support::Sent;

// Shows pages as real Qt widgets in an offscreen window, finds them by id, clicks them, and
// compares what a Sent recorded with the expected messages. Layout is read from the widgets
// themselves: widths, positions and scroll ranges. Hover events are sent by hand, and
// testing_ui::settle() lets the interface catch up before the result is read. When another page
// has replaced the content, widgets have to be looked up again. The last test writes pictures into
// the test output directory.
ui::UiMsg main_msg(ui::UiMsgMain msg) {
    return ui::msg::Main{std::move(msg)};
}

TEST(MainOffscreen, CreateNewWalletSendsTheMainMessageThenTheBranch) {
    Screen screen;
    screen.show({page::Main{}});
    Sent sent;
    screen.click_on(screen.find("first-launch-create"));
    // One click sends two messages, and the comparison covers their order: the wizard is opened
    // first, then its branch is chosen.
    EXPECT_EQ(sent.messages,
              (std::vector<ui::UiMsg>{main_msg(m::AddWallet{}),
                                      ui::msg::AddWallet{ui::add_wallet_msg::CreateNew{}}}));
    // Cleared so that the next comparison sees only the second click's messages.
    sent.messages.clear();
    screen.click_on(screen.find("first-launch-jade"));
    EXPECT_EQ(sent.messages,
              (std::vector<ui::UiMsg>{main_msg(m::AddWallet{}),
                                      ui::msg::AddWallet{ui::add_wallet_msg::ConnectJade{}}}));
    // A default Main has no wallets, and the first-launch page comes without the rail.
    EXPECT_EQ(screen.find("rail"), nullptr);
}

TEST(MainOffscreen, ClickingTheSelectedWalletStillSelectsIt) {
    Screen screen;
    screen.show({preview::wallet()});
    Sent sent;
    // The click lands on the name inside the row and must give exactly one message, with that
    // row's index.
    screen.click_on(screen.find("rail-wallet-name-0"));
    EXPECT_EQ(sent.messages, (std::vector{main_msg(m::SelectWallet{0})}));
    sent.messages.clear();
    screen.click_on(screen.find("rail-wallet-name-1"));
    EXPECT_EQ(sent.messages, (std::vector{main_msg(m::SelectWallet{1})}));
}

// The balance rows live inside the virtualised list: their clicks still reach the row.
TEST(MainOffscreen, ABalanceRowOpensItsAssetAndTheBitcoinRowSendsNothing) {
    Screen screen;
    const page::Main p = preview::wallet();
    screen.show({p});
    Sent sent;
    screen.click_on(screen.find("asset-row-1"));
    EXPECT_EQ(sent.messages, (std::vector{main_msg(m::OpenAsset{*p.balances[1].asset_id})}));
    sent.messages.clear();
    // Guards the preview data: this test needs a row without an asset id. With an id there, the
    // empty list expected below would fail for a reason unrelated to the click.
    ASSERT_FALSE(p.balances[2].asset_id);
    screen.click_on(screen.find("asset-row-2"));
    EXPECT_TRUE(sent.messages.empty());
    auto* list = screen.find_as<QAbstractScrollArea>("balances-list");
    ASSERT_NE(list, nullptr);
    // Compared with the viewport rather than the list, since a visible scroll bar can take part of
    // the list's own width.
    EXPECT_EQ(screen.find("asset-row-1")->width(), list->viewport()->width()) << "full width";
    EXPECT_EQ(screen.find("asset-row-1")->height(), 64);
}

TEST(MainOffscreen, TheRailKeepsItsWidthAndElidesALongName) {
    Screen screen;
    page::Main p = preview::wallet();
    // Directory and extension are dropped from the shown name, which leaves exactly the 200
    // letters checked below.
    p.wallets[1] = "/w/" + std::string(200, 'n') + ".vmk";
    screen.show({p});
    QWidget* rail = screen.find("rail");
    ASSERT_NE(rail, nullptr);
    EXPECT_EQ(rail->width(), 228);
    auto* name = screen.find_as<QLabel>("rail-wallet-name-1");
    ASSERT_NE(name, nullptr);
    // The label's right edge is translated into the rail's coordinates, because its own x is
    // relative to its direct parent.
    EXPECT_LE(name->mapTo(rail, QPoint(name->width(), 0)).x(), 228) << "inside the rail";
    // The label keeps the whole name and draws it cut to its width.
    EXPECT_EQ(name->text().size(), 200);
    // Shows that the name really does not fit; otherwise the check of the cut text would prove
    // nothing.
    EXPECT_GT(name->fontMetrics().horizontalAdvance(name->text()), name->width());
    // text() cannot tell what is painted, so the test repeats the cut with the label's own font
    // and inner width and looks for the ellipsis, 0x2026, at the end.
    const QString drawn =
        name->fontMetrics().elidedText(name->text(), Qt::ElideRight, name->contentsRect().width());
    EXPECT_TRUE(drawn.endsWith(QChar(0x2026))) << drawn.toStdString();
    // The wallet page beside it starts right after the rail.
    EXPECT_EQ(screen.find("wallet-page")->mapTo(screen.window->widget(), QPoint(0, 0)).x(), 228);
}

TEST(MainOffscreen, ATallRailScrollsAsAWholeInAShortWindow) {
    // The window is only 420 high, and the twelve extra wallets make the rows taller than that.
    Screen screen(1280, 420);
    page::Main p = preview::wallet();
    for (int i = 0; i < 12; ++i) p.wallets.push_back("/w/more-" + std::to_string(i) + ".vmk");
    screen.show({p});
    auto* rail = screen.find_as<QScrollArea>("rail");
    ASSERT_NE(rail, nullptr);
    EXPECT_EQ(rail->width(), 228);
    EXPECT_LE(rail->height(), 420);
    // A maximum above 0 means the content is higher than the visible part; at 0 there would be
    // nothing to scroll.
    EXPECT_GT(rail->verticalScrollBar()->maximum(), 0) << "the rows scroll";
}

TEST(MainOffscreen, BothWalletListsKeepTheirScrollPositionsAcrossAnotherContent) {
    Screen screen(1280, 820);
    page::Main p = preview::wallet();
    // Copied, not referenced: push_back may move the vector's elements, and a reference would then
    // dangle inside the loop.
    const auto balance = p.balances[1];
    for (int i = 0; i < 40; ++i) p.balances.push_back(balance);
    const auto pending = p.pending[1];
    for (int i = 0; i < 10; ++i) p.pending.push_back(pending);
    screen.show({p});
    auto* balances = screen.find_as<QAbstractScrollArea>("balances-list");
    auto* txs = screen.find_as<QScrollArea>("txs-list");
    ASSERT_NE(balances, nullptr);
    ASSERT_NE(txs, nullptr);
    EXPECT_LE(txs->height(), 192);
    // The list builds rows only for the part in view, so the count must be above zero but below
    // the number of balances.
    const std::size_t live = screen.host.live_rows("balances-list");
    EXPECT_GT(live, 0u);
    EXPECT_LT(live, p.balances.size()) << "only the balance rows in view are built";
    // setValue() limits its argument to the maximum. A shorter range would store a smaller
    // position, and the comparison with 300 at the end would fail although nothing was forgotten.
    ASSERT_GT(balances->verticalScrollBar()->maximum(), 300);
    ASSERT_GT(txs->verticalScrollBar()->maximum(), 100);
    balances->verticalScrollBar()->setValue(300);
    txs->verticalScrollBar()->setValue(100);
    // Lets the scroll changes be handled before the page is replaced.
    testing_ui::settle();

    screen.show({p, page::Transactions{}});
    EXPECT_EQ(screen.find("balances-list"), nullptr) << "the history replaced the wallet page";
    screen.show({p});
    // The lists were removed with the wallet page, so the old pointers must not be used; the
    // positions have to come back on newly found widgets.
    balances = screen.find_as<QAbstractScrollArea>("balances-list");
    txs = screen.find_as<QScrollArea>("txs-list");
    ASSERT_NE(balances, nullptr);
    ASSERT_NE(txs, nullptr);
    EXPECT_EQ(balances->verticalScrollBar()->value(), 300);
    EXPECT_EQ(txs->verticalScrollBar()->value(), 100);
}

TEST(MainOffscreen, TheWatchOnlyWalletsSendButtonIsDisabledWithItsTooltip) {
    Screen screen;
    screen.show({preview::watch_only_wallet()});
    // The same action stands in two places, and both must be disabled and explain why.
    for (const char* id : {"toolbar-send", "wallet-send"}) {
        auto* send = screen.find_as<QPushButton>(id);
        ASSERT_NE(send, nullptr) << id;
        EXPECT_FALSE(send->isEnabled()) << id;
        EXPECT_EQ(send->toolTip().toStdString(), "A watch-only wallet has no keys to send with");
    }
    // Receiving needs no keys, so this button stays usable.
    EXPECT_TRUE(screen.find_as<QPushButton>("wallet-receive")->isEnabled());
}

// No real pointer moves over an offscreen window, so the enter event is built and sent directly.
// sendEvent() delivers it before returning, which is why the event may live on the stack.
void enter(QWidget* w) {
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(w, &event);
    testing_ui::settle();
}

// The counterpart of enter(); a leave event carries no position, so a plain QEvent is enough.
void leave(QWidget* w) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(w, &event);
    testing_ui::settle();
}

TEST(MainOffscreen, TheCloseButtonShowsOnlyWhileItsRowIsHoveredAndClosesOnlyThatWallet) {
    Screen screen;
    screen.show({preview::wallet()});
    QWidget* row0 = screen.find("rail-wallet-0");
    QWidget* row1 = screen.find("rail-wallet-1");
    auto* close0 = screen.find_as<QPushButton>("rail-close-wallet-0");
    auto* close1 = screen.find_as<QPushButton>("rail-close-wallet-1");
    // All four pointers are used below, so the test stops here if one is missing.
    ASSERT_TRUE(row0 && row1 && close0 && close1);
    EXPECT_FALSE(close0->isVisible());
    EXPECT_FALSE(close1->isVisible());
    // Its space is kept while hidden: the name beside it does not move when it appears.
    QWidget* name0 = screen.find("rail-wallet-name-0");
    ASSERT_NE(name0, nullptr);
    // A copy of the rectangle taken before hovering, so that a shift of even one pixel shows up in
    // the comparison.
    const QRect name_before = name0->geometry();

    enter(row0);
    EXPECT_TRUE(close0->isVisible());
    EXPECT_FALSE(close1->isVisible()) << "only the hovered row's button";
    EXPECT_EQ(name0->geometry(), name_before) << "nothing moves when it appears";
    EXPECT_LE(close0->mapTo(row0, QPoint(close0->width(), 0)).x(), row0->width());

    Sent sent;
    screen.click_on(close0);
    // Exactly one message: had the click also reached the row, a SelectWallet would be in the list
    // too.
    EXPECT_EQ(sent.messages, (std::vector{main_msg(m::CloseWallet{0})}))
        << "the click does not reach the row";
    leave(row0);
    EXPECT_FALSE(close0->isVisible());
}

TEST(MainOffscreen, CopyingTheAssetIdPutsTheWholeIdOnTheClipboardAndSendsNothing) {
    // Records copied texts and opened links, so the test can read both; it is declared first and
    // therefore outlives the screen.
    testing_ui::RecordingDesktop desktop;
    Screen screen;
    ui::Pages stack = *preview::pages("asset-details");
    const auto& card = std::get<page::AssetDetails>(stack.back());
    // Id and link are taken from the page itself, so the test does not depend on the preview's
    // values.
    const std::string id = card.asset_id.to_string();
    const std::string url = *card.explorer_url;
    screen.show(stack);
    Sent sent;
    screen.click_on(screen.find("asset-details-copy"));
    EXPECT_EQ(desktop.copied, (std::vector<std::string>{id}));
    // An ASSERT, because the first notice is read by index next.
    ASSERT_EQ(screen.notices.size(), 1u);
    EXPECT_EQ(screen.notices[0].first, ui_kit::NoticeKind::Success);
    EXPECT_EQ(screen.notices[0].second, "Asset ID copied to clipboard");
    EXPECT_NE(screen.find("notice"), nullptr);

    screen.click_on(screen.find("asset-details-explorer"));
    EXPECT_EQ(desktop.opened, (std::vector<std::string>{url}));
    // Covers both clicks, since the messages were not cleared between them.
    EXPECT_TRUE(sent.messages.empty()) << "neither action reaches the model";

    // The id wraps inside the card rather than widening it.
    auto* text = screen.find_as<QLabel>("asset-details-id");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(screen.find("modal-card-560")->width(), 560);
    // One line of text is about as high as the font; a label higher than that by more than 2
    // pixels must have wrapped.
    EXPECT_GT(text->height(), text->fontMetrics().height() + 2) << "on two lines";
}

// The preview screens of these pages at scale 1 and 2, kept for review.
TEST(MainOffscreen, ScreenshotsOfThePreviewScreens) {
    for (std::string_view name : {"first-launch", "wallet", "wallet-watch-only", "asset-details"}) {
        // A new screen for each name, so nothing carries over from the page shown before.
        Screen screen;
        screen.show(*preview::pages(name));
        for (int scale : {1, 2}) {
            const std::string path = std::string(VELMARIN_TEST_OUTPUT_DIR) + "/page-" +
                                     std::string(name) + "@" + std::to_string(scale) + "x.png";
            ASSERT_TRUE(testing_ui::save_screenshot(screen.window->widget(), path, scale)) << path;
            // A lower limit on the file size catches a picture that was written but is practically
            // blank.
            EXPECT_GT(std::filesystem::file_size(path), 10000u) << path;
        }
    }
    // The longer labels of a second language, for review of their elision.
    for (std::string_view name : {"wallet", "asset-details"}) {
        Screen screen;
        // Set before show(), since the page's texts are chosen when it is rendered, and it ends
        // with this pass of the loop.
        velmarin_desktop::ScopedLanguage german("de");
        screen.show(*preview::pages(name));
        const std::string path =
            std::string(VELMARIN_TEST_OUTPUT_DIR) + "/page-" + std::string(name) + "-de@1x.png";
        ASSERT_TRUE(testing_ui::save_screenshot(screen.window->widget(), path)) << path;
    }
}

}  // namespace
}  // namespace velmarin::pages
