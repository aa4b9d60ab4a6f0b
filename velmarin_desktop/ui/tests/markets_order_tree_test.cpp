// The Markets page's order review as element trees: the side line in the side's colour, the
// validity in seconds, and the buttons while the acceptance runs.
#include <gtest/gtest.h>

#include "page_tree_fixture.h"
#include "tree_support.h"
#include "velmarin/app_view.h"
#include "velmarin/pages/markets_order.h"
#include "velmarin/preview.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace om = velmarin_desktop::ui::order_msg;
using test_support::get;
using test_support::texts;
using test_support::tone;
using ui_kit::Element;
using Msgs = std::vector<ui::UiMsg>;

ui::UiMsg order_msg(const ui::UiMarketOrder& m) {
    return ui::msg::Markets{ui::markets_msg::Order{m}};
}

page::MarketOrderReview review_page() {
    return std::get<page::MarketOrderReview>(preview::pages("market-order-review")->back());
}

using ReviewTree = test_support::PageTree;

TEST_F(ReviewTree, TheSideLineNamesTheTickerInTheSidesColourAndTheFeesShowAsTheyAre) {
    const struct {
        ui::TradeSide side;
        const char* text;
        std::uint32_t colour;
    } cases[] = {
        {ui::TradeSide::Buy, "Buy LBTC", 0x2CCCBF},
        {ui::TradeSide::Sell, "Sell LBTC", 0xFF7878},
    };
    for (const auto& c : cases) {
        page::MarketOrderReview r = review_page();
        r.side = c.side;
        r.fixed_fee = "0 USDt";
        const Element root = markets::render_review(r);
        const Element& side = get(root, "order-review-side-value");
        EXPECT_EQ(side.text, c.text);
        EXPECT_EQ(side.style.text.color, tone(c.colour)) << c.text;
        EXPECT_EQ(get(root, "order-review-fixed-fee-value").text, "0 USDt");
        EXPECT_EQ(get(root, "order-review-server-fee-value").text, r.server_fee);
        EXPECT_EQ(texts(get(root, "order-review-amounts")),
                  "Deliver\n" + r.deliver + "\nReceive\n" + r.receive + "\nPrice\n" + r.price +
                      "\n");
    }
}

TEST_F(ReviewTree, AnExpiredQuoteStillOffersAcceptAndAcceptingHoldsBothButtons) {
    const struct {
        std::uint32_t valid_for;
        bool accepting;
        const char* shown;
    } cases[] = {
        {12, false, "12 s"},
        {0, false, "0 s"},
        {4294967295u, false, "4294967295 s"},
        {3, true, "3 s"},
    };
    for (const auto& c : cases) {
        page::MarketOrderReview r = review_page();
        r.valid_for = c.valid_for;
        r.accepting = c.accepting;
        const Element root = markets::render_review(r);
        EXPECT_EQ(get(root, "order-review-valid-for-value").text, c.shown);
        EXPECT_EQ(get(root, "order-review-valid-for-value").style.text.color, tone(0xFFB43D));
        const Element& accept = get(root, "order-review-accept");
        const Element& cancel = get(root, "order-review-cancel");
        EXPECT_EQ(accept.enabled, !c.accepting) << c.shown;
        EXPECT_EQ(cancel.enabled, !c.accepting) << c.shown;
        EXPECT_EQ(accept.busy, c.accepting) << c.shown;
        sent.messages.clear();
        accept.on_click();
        cancel.on_click();
        EXPECT_EQ(sent.messages, (Msgs{order_msg(om::Accept{}), order_msg(om::CancelReview{})}));
    }
}

}  // namespace
}  // namespace velmarin::pages
