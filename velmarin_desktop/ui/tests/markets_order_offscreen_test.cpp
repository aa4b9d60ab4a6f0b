// The Markets page's order review and filled-order notice drawn offscreen as the window shows
// them, clicks going to a recording back end, and screenshots of the order's preview screens.
#include <gtest/gtest.h>

#include <QLabel>

#include "screen.h"
#include "shell_support.h"
#include "velmarin/preview.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace om = velmarin_desktop::ui::order_msg;
using test_support::clicks;
using test_support::Screen;
using test_support::Sent;
using Msgs = std::vector<ui::UiMsg>;

ui::UiMsg order_msg(const ui::UiMarketOrder& m) {
    return ui::msg::Markets{ui::markets_msg::Order{m}};
}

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
    clicks(screen, {"order-review-cancel", "order-review-accept"});
    EXPECT_EQ(sent.messages, (Msgs{order_msg(om::CancelReview{}), order_msg(om::Accept{})}));

    sent.messages.clear();
    screen.show(*preview::pages("market-order-sent"));
    EXPECT_EQ(screen.find_as<QLabel>("sent-title")->text(), "Order filled");
    clicks(screen, {"sent-close"});
    EXPECT_EQ(sent.messages, Msgs{order_msg(om::CloseSent{})});
}

TEST(MarketOrderOffscreen, ScreenshotsOfTheOrderScreens) {
    for (const char* name :
         {"market-order", "market-order-low", "market-order-review", "market-order-sent"}) {
        Screen screen;
        screen.show(*preview::pages(name));
        test_support::save_shots(screen, name);
    }
}

}  // namespace
}  // namespace velmarin::pages
