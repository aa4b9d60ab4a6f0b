// The Markets page's order book, order review and filled-order notice drawn offscreen as the
// window shows them, clicks going to a recording back end: a deep book builds only the rows in
// view and keeps its place when an order changes; screenshots of the order's preview screens.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QLabel>
#include <QScrollBar>

#include "platform/ui_kit/src/host.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/pages/markets_order.h"
#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/tests/screen.h"
#include "velmarin_desktop/ui/tests/shell_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace om = velmarin_desktop::ui::order_msg;
using test_support::clicks;
using test_support::Screen;
using test_support::Sent;
using Msgs = std::vector<ui::UiMsg>;

// Wraps an order message the way the back end receives it, as an Order inside a Markets message,
// so an expected list compares equal with what Sent recorded.
ui::UiMsg order_msg(const ui::UiMarketOrder& m) {
    return ui::msg::Markets{ui::markets_msg::Order{m}};
}

// Works on a copy of the preview stack, so the preview itself keeps its flag. The review has to be
// the top page: std::get throws when the last page is of another type.
ui::Pages review_stack(bool accepting) {
    ui::Pages stack = *preview::pages("market-order-review");
    std::get<page::MarketOrderReview>(stack.back()).accepting = accepting;
    return stack;
}

TEST(MarketOrderOffscreen, TheReviewsButtonsSendTheirMessagesAndTakeNoClickWhileAccepting) {
    Screen screen;
    Sent sent;
    screen.show(review_stack(true));
    clicks(screen, {"order-review-accept", "order-review-cancel"});
    EXPECT_TRUE(sent.messages.empty());
    EXPECT_FALSE(screen.find("order-review-cancel")->isEnabled());
    screen.show(review_stack(false));
    // The click order is the reverse of the one above, and the expected list follows it. Since the
    // comparison covers order as well, it ties each message to its own button.
    clicks(screen, {"order-review-cancel", "order-review-accept"});
    EXPECT_EQ(sent.messages, (Msgs{order_msg(om::CancelReview{}), order_msg(om::Accept{})}));

    // The two review messages are still recorded here, and the last check compares the whole list.
    sent.messages.clear();
    screen.show(*preview::pages("market-order-sent"));
    EXPECT_EQ(screen.find_as<QLabel>("sent-title")->text(), "Order filled");
    clicks(screen, {"sent-close"});
    EXPECT_EQ(sent.messages, Msgs{order_msg(om::CloseSent{})});
}

// Every row has the same amount, so the "0.20000000" written into one row later can't be mistaken
// for another row's text. Price and total follow the index: row 2502 reads 70502.00 and 2502.
std::vector<ui::OrderRow> deep_side() {
    std::vector<ui::OrderRow> rows;
    rows.reserve(5000);
    for (int i = 0; i < 5000; ++i) {
        rows.push_back({std::to_string(68000 + i) + ".00", "0.10000000", std::to_string(i), true});
    }
    return rows;
}

TEST(MarketOrderOffscreen, ADeepBookBuildsOnlyTheRowsInViewAndKeepsItsPlaceWhenAnOrderChanges) {
    // This test drives a Host of its own rather than a Screen, so it does the setup itself. Qt
    // needs the application object before the first widget is made.
    testing_ui::app();
    design::init();
    velmarin_desktop::ScopedLanguage english{"en"};
    page::Markets page = preview::markets();
    page.market->bids = deep_side();
    page.market->asks = deep_side();
    // Both scroll states live outside the view function, which runs again on each render. States
    // made inside it would start afresh and lose the place.
    auto bids_scroll = std::make_shared<ui_kit::ScrollState>();
    auto asks_scroll = std::make_shared<ui_kit::ScrollState>();
    ui_kit::Host host;
    // The function captures by reference and reads the page anew on each render, which is how the
    // later edit of a row shows up. The page and the scroll states are declared before the host
    // and so outlive it.
    host.set_view([&] {
        const page::MarketView& m = *page.market;
        return ui_kit::row()
            .full_width()
            .full_height()
            .child(markets::book_side("market-bids", "none", "Bid", m.bids, 0x2CCCBF, m,
                                      bids_scroll, page.connected)
                       .grow())
            .child(markets::book_side("market-asks", "none", "Ask", m.asks, 0xFF7878, m,
                                      asks_scroll, page.connected)
                       .grow());
    });
    // With rows 46 px high, 600 px holds about 13 of them, so the bounds of 5 and 30 leave room
    // for the header and some rows beyond the edge, yet fail if all 5000 are built.
    testing_ui::Window window(host, 900, 600);
    host.render_now();
    testing_ui::settle();
    EXPECT_GT(host.live_rows("market-bids"), 5u);
    EXPECT_LT(host.live_rows("market-bids"), 30u);
    EXPECT_LT(host.live_rows("market-asks"), 30u);

    auto* list = testing_ui::find<QAbstractScrollArea>(host.widget(), "market-bids");
    ASSERT_NE(list, nullptr);
    // 46 * 2500 = 115000 px brings row 2500 to about the top of the view, so row 2502, changed
    // below, is among the rows built.
    list->verticalScrollBar()->setValue(46 * 2500);
    testing_ui::settle();
    EXPECT_EQ(bids_scroll->y(), 46 * 2500);

    // The server changes an order in view: same place, the new amount shown.
    page.market->bids[2502].amount = "0.20000000";
    host.render_now();
    testing_ui::settle();
    EXPECT_EQ(list->verticalScrollBar()->value(), 46 * 2500);
    EXPECT_LT(host.live_rows("market-bids"), 30u);
    bool shown = false;
    // findChildren returns hidden labels too, hence the visibility check.
    for (QLabel* label : list->findChildren<QLabel*>()) {
        shown = shown || (label->isVisible() && label->text() == "0.20000000");
    }
    EXPECT_TRUE(shown);
}

// The panel and the book as the page places them, for looking over without the page around them.
TEST(MarketOrderOffscreen, ScreenshotOfThePanelBesideTheBook) {
    testing_ui::app();
    design::init();
    velmarin_desktop::ScopedLanguage english{"en"};
    app_view::AppView view{app_view::Services{}};
    view.handle_effect(ui::effect::Pages{*preview::pages("market-order-low")});
    ui_kit::Host host;
    // The form is synced before the panel is built from the same view, on each render.
    host.set_view([&] {
        markets::sync_order_form(view);
        const auto& page = std::get<page::Markets>(view.stack().back());
        const page::MarketView& m = *page.market;
        // The asks are drawn as not connected whatever the page says, so their status line can be
        // looked over next to the bids.
        return ui_kit::row()
            .full_width()
            .full_height()
            .gap(16)
            .padding(24)
            .background(design::c(0x04121F))
            .child(markets::order_panel(view, page).width(320).fixed())
            .child(markets::book_side("market-bids", "No buy orders.", "Bid", m.bids, 0x2CCCBF, m,
                                      view.scrolls[0], page.connected)
                       .grow())
            .child(markets::book_side("market-asks", "No sell orders.", "Ask", m.asks, 0xFF7878, m,
                                      view.scrolls[1], false)
                       .grow());
    });
    testing_ui::Window window(host, 1100, 560);
    host.render_now();
    testing_ui::settle();
    for (int scale : {1, 2}) {
        const std::string path = std::string(VELMARIN_TEST_OUTPUT_DIR) +
                                 "/page-market-order-blocks@" + std::to_string(scale) + "x.png";
        ASSERT_TRUE(testing_ui::save_screenshot(window.widget(), path, scale)) << path;
    }
}

TEST(MarketOrderOffscreen, ScreenshotsOfTheOrderScreens) {
    // Each name gets a new Screen, so no scroll place or form carries over from one picture to the
    // next.
    for (const char* name :
         {"market-order", "market-order-low", "market-order-review", "market-order-sent"}) {
        Screen screen;
        screen.show(*preview::pages(name));
        test_support::save_shots(screen, name);
    }
}

}  // namespace
}  // namespace velmarin::pages
