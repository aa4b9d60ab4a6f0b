// The Markets page's trading blocks and order review as element trees: which status a book side
// shows above its rows, the rows' separators and the scrollbar's name, what the order panel
// enables, which choices send and what the quote area shows in each quote state; the form that
// keeps the amount input in step with the model; the review's side line in the side's colour,
// the validity in seconds, and its buttons while the acceptance runs.
#include <gtest/gtest.h>

#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/pages/markets_order.h"
#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/tests/page_tree_fixture.h"
#include "velmarin_desktop/ui/tests/tree_support.h"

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

// Returns a copy that a test may change freely. std::get throws if the preview's top page is not
// the review.
page::MarketOrderReview review_page() {
    return std::get<page::MarketOrderReview>(preview::pages("market-order-review")->back());
}

using ReviewTree = test_support::PageTree;

// The figures agree with each other: 67990.00 * 0.25 = 16997.50.
const ui::OrderRow kRow{"67990.00", "0.25000000", "16997.50", true};

// The amount is fixed at 0.0005, also for quotes that don't match it; tests that need another
// amount overwrite it afterwards.
ui::MarketOrder order_of(ui::TradeSide side, ui::OrderQuote quote) {
    return preview::market_order(side, "0.0005", std::move(quote));
}

page::Markets markets_page(ui::MarketOrder order = order_of(ui::TradeSide::Buy,
                                                            ui::order_quote::Empty{})) {
    return preview::markets_with(std::move(order));
}

// Draws one side of the book. The rows are passed apart from the market, so a test can pair any
// rows with any error, loaded flag or link state without editing the market's own lists.
struct BookTree : test_support::PageTree {
    Element side(const page::MarketView& m, const std::vector<ui::OrderRow>& rows, bool connected) {
        return markets::book_side("market-bids", "No buy orders.", "Bid", rows, 0x2CCCBF, m, scroll,
                                  connected);
    }
    // One state for the whole test, so the list and its scrollbar can both be checked to hold this
    // very object.
    std::shared_ptr<ui_kit::ScrollState> scroll = std::make_shared<ui_kit::ScrollState>();
};

// The order of precedence is the book's error, then the missing link, then orders not loaded, then
// no rows. A status is added above the rows and never replaces them, so stale orders stay
// readable.
TEST_F(BookTree, OneStatusAtMostAboveEveryRowInItsOrderOfPrecedence) {
    const auto market = [](std::optional<std::string> error, bool loaded) {
        // The market is copied out of a temporary page, which is gone after this statement; a
        // reference would dangle.
        page::MarketView m = *markets_page().market;
        m.book_error = std::move(error);
        m.book_loaded = loaded;
        return m;
    };
    const std::vector<ui::OrderRow> some = {kRow, kRow};
    // Precedence shows only where several conditions hold at once. The first case has an error, no
    // link, nothing loaded and no rows, and must still show the error alone.
    const struct {
        const char* name;
        page::MarketView market;
        bool connected;
        std::vector<ui::OrderRow> rows;
        const char* status;  // null: none
    } cases[] = {
        {"an error before all",
         market("timed out", false),
         false,
         {},
         "The orders are not available: timed out"},
        {"an error over stale rows", market("timed out", true), true, some,
         "The orders are not available: timed out"},
        {"not connected, stale rows stay", market(std::nullopt, true), false, some,
         "Connecting to the Velmarin server\u2026"},
        {"not connected before not loaded",
         market(std::nullopt, false),
         false,
         {},
         "Connecting to the Velmarin server\u2026"},
        {"not loaded", market(std::nullopt, false), true, {}, "Loading the orders\u2026"},
        {"loaded without rows", market(std::nullopt, true), true, {}, "No buy orders."},
        {"loaded with rows", market(std::nullopt, true), true, some, nullptr},
    };
    for (const auto& c : cases) {
        const Element root = side(c.market, c.rows, c.connected);
        const std::vector<Element> rows = test_support::list_rows(root, "market-bids");
        // A status takes list row 0 and moves the orders down by one: two orders under a status
        // make three rows, with the orders at 1 and 2. The size is asserted first because rows[0]
        // is read next.
        const std::size_t first_order = c.status ? 1 : 0;
        ASSERT_EQ(rows.size(), first_order + c.rows.size()) << c.name;
        if (c.status) {
            EXPECT_EQ(texts(rows[0]), std::string(c.status) + "\n") << c.name;
        }
        for (std::size_t i = first_order; i < rows.size(); ++i) {
            EXPECT_EQ(texts(rows[i]), "67990.00\n0.25000000\n16997.50\n") << c.name;
        }
        // The bar's name is the list's name with "-bar" added. Bar and list must hold the same
        // scroll state, or moving one would not move the other.
        EXPECT_EQ(get(root, "market-bids-bar").kind, ui_kit::Kind::Scrollbar) << c.name;
        EXPECT_EQ(get(root, "market-bids-bar").scroll, scroll) << c.name;
        EXPECT_EQ(get(root, "market-bids").scroll, scroll) << c.name;
    }
}

// The separator is a row's top border. It is left out by position among the orders, not in the
// list: offline the status is rows[0], so rows[1] goes without a border while rows[2] and rows[3]
// have one.
TEST_F(BookTree, EveryRowButTheFirstOrderHasASeparatorAndThePriceTakesTheSidesColour) {
    for (const bool connected : {true, false}) {
        const Element root = side(*markets_page().market, {kRow, kRow, kRow}, connected);
        const std::vector<Element> rows = test_support::list_rows(root, "market-bids");
        const std::size_t first = connected ? 0 : 1;  // the status line comes first offline
        ASSERT_EQ(rows.size(), first + 3);
        for (std::size_t i = first; i < rows.size(); ++i) {
            const Element& r = rows[i];
            // The 46 px are also what the offscreen test multiplies by to scroll to a given row; a
            // new height here has to be carried over there.
            EXPECT_EQ(r.style.height, ui_kit::px(46));
            EXPECT_EQ(r.style.border.top, i == first ? 0 : 1) << i;
            if (i != first) {
                EXPECT_EQ(r.style.border_color, tone(0x14344E));
            }
            EXPECT_EQ(r.children.at(0).style.text.color, tone(0x2CCCBF));
        }
    }
    // The panel's first child is the heading, whose captions come out in capitals, the ticker
    // included: "Bid" with USDt reads "BID, USDT".
    EXPECT_EQ(texts(get(side(*markets_page().market, {}, true), "market-bids-panel").children[0]),
              "BID, USDT\nAMOUNT, LBTC \u00B7 TOTAL, USDT\n");
}

TEST_F(BookTree, APriceFigureShowsTheTickerOnlyWithAPrice) {
    EXPECT_EQ(texts(markets::price_figure("Last price", "68012.35", "USDt")),
              "LAST PRICE\n68012.35 USDt\n");
    // A missing price leaves a lone dash. A ticker after it would read as a figure that isn't
    // there.
    EXPECT_EQ(texts(markets::price_figure("Last price", std::nullopt, "USDt")),
              "LAST PRICE\n\u2014\n");
}

// Puts the page on the view's stack, lets the form catch up with it and only then builds the
// panel. The sync has to come between the two, as the panel is drawn from the view that holds the
// form.
struct PanelTree : test_support::PageTree {
    Element draw(const page::Markets& p) {
        view.handle_effect(ui::effect::Pages{{preview::wallet(), p}});
        markets::sync_order_form(view);
        return markets::order_panel(view, p);
    }
};

// The input needs the link and a market without an error. Max follows the same rule but exists
// only when selling. Continue needs a live quote on top, so waiting or a low balance turns it off
// while the input stays open for a new amount.
TEST_F(PanelTree, TheInputMaxAndContinueFollowTheLinkTheMarketAndTheQuote) {
    const auto page_of = [](bool connected, std::optional<std::string> error, ui::TradeSide side,
                            ui::OrderQuote quote) {
        page::Markets p = markets_page(order_of(side, std::move(quote)));
        p.connected = connected;
        p.market->order.error = std::move(error);
        return p;
    };
    // The disconnected and market error cases use this live quote too, so it can't be the quote
    // that turns Continue off there.
    const ui::order_quote::Quote live{preview::order_amounts()};
    const struct {
        const char* name;
        page::Markets page;
        // max_shown says whether the button is in the tree at all, max whether it is enabled. For
        // a buy the button is absent and max is not looked at.
        bool input, max_shown, max, continue_;
    } cases[] = {
        {"buy with a quote", page_of(true, {}, ui::TradeSide::Buy, live), true, false, false, true},
        {"sell with a quote", page_of(true, {}, ui::TradeSide::Sell, live), true, true, true, true},
        {"sell while waiting", page_of(true, {}, ui::TradeSide::Sell, ui::order_quote::Waiting{}),
         true, true, true, false},
        {"a low balance",
         page_of(true, {}, ui::TradeSide::Sell,
                 ui::order_quote::LowBalance{preview::order_amounts(), "0.00088429"}),
         true, true, true, false},
        {"disconnected", page_of(false, {}, ui::TradeSide::Sell, live), false, true, false, false},
        {"a market the wallet can't trade",
         page_of(true, "AMP assets need an AMP0 account", ui::TradeSide::Sell, live), false, true,
         false, false},
    };
    for (const auto& c : cases) {
        const Element root = draw(c.page);
        EXPECT_EQ(get(root, "order-amount").enabled, c.input) << c.name;
        // find gives null for an absent element, which is a valid result here. The assertion
        // settles presence before the pointer is used.
        const Element* max = ui_kit::find(root, "order-max");
        ASSERT_EQ(max != nullptr, c.max_shown) << c.name;
        if (max) {
            EXPECT_EQ(max->enabled, c.max) << c.name;
        }
        EXPECT_EQ(get(root, "order-continue").enabled, c.continue_) << c.name;
        // The choices have no disabled state.
        for (const char* id : {"order-buy", "order-sell", "order-base", "order-quote"}) {
            EXPECT_TRUE(get(root, id).enabled) << c.name << " " << id;
        }
    }
}

// The two cases are mirror images, so between them each of the four choices is seen once selected
// and once not. A selected choice has no click handler, so choosing it again can't send the same
// message twice.
TEST_F(PanelTree, OnlyTheUnselectedChoiceOfEachPairSendsAndOnce) {
    const struct {
        ui::TradeSide side;
        ui::MarketAsset asset;
        const char* side_click;
        ui::UiMarketOrder side_msg;
        const char* asset_click;
        ui::UiMarketOrder asset_msg;
    } cases[] = {
        {ui::TradeSide::Buy, ui::MarketAsset::Base, "order-sell", om::SetSide{ui::TradeSide::Sell},
         "order-quote", om::SetAmountAsset{ui::MarketAsset::Quote}},
        {ui::TradeSide::Sell, ui::MarketAsset::Quote, "order-buy", om::SetSide{ui::TradeSide::Buy},
         "order-base", om::SetAmountAsset{ui::MarketAsset::Base}},
    };
    for (const auto& c : cases) {
        ui::MarketOrder order = order_of(c.side, ui::order_quote::Empty{});
        order.amount_asset = c.asset;
        const Element root = draw(markets_page(order));
        // The list follows the order of the tree. Selling puts Max at index 2, between the asset
        // choice and Continue: order-buy, order-base, order-max, order-continue. Continue is
        // listed even though the quote is empty, since a disabled button keeps its handler.
        std::vector<std::string> clickable{c.side_click, c.asset_click, "order-continue"};
        if (c.side == ui::TradeSide::Sell) clickable.insert(clickable.begin() + 2, "order-max");
        EXPECT_EQ(test_support::clickable(root), clickable);
        // The case before left its two messages here, and the check below compares the whole list.
        sent.messages.clear();
        get(root, c.side_click).on_click();
        get(root, c.asset_click).on_click();
        EXPECT_EQ(sent.messages, (Msgs{order_msg(c.side_msg), order_msg(c.asset_msg)}));
        // The selected side is recognised by its border, which takes the colour of that side.
        const char* selected = c.side == ui::TradeSide::Buy ? "order-buy" : "order-sell";
        EXPECT_EQ(get(root, selected).style.border_color,
                  tone(c.side == ui::TradeSide::Buy ? 0x2CCCBF : 0xFF7878));
    }
}

// The market's error wins over the missing link, and the link over the quote, so an old quote is
// not shown while disconnected. Only a live quote, a waiting one and a low balance fill the box
// with rows; the other states are a single line or nothing.
TEST_F(PanelTree, TheQuoteAreaInEachState) {
    // The figures fit the order's amount: 0.0005 * 68050.00 = 34.025, shown as 34.03. When the
    // base is delivered instead, the tickers change places, as in the low balance case, where 0.5
    // * 68050.00 = 34025.00.
    const ui::OrderAmounts amounts = preview::order_amounts();  // USDt delivered
    // Sets the market's error on top of whatever quote is given, so a case can show that a live
    // quote doesn't hide the error.
    const auto with_error = [](ui::OrderQuote q) {
        ui::MarketOrder o = order_of(ui::TradeSide::Buy, std::move(q));
        o.error = "AMP assets need an AMP0 account";
        return o;
    };
    const struct {
        const char* name;
        ui::MarketOrder order;
        bool connected;
        const char* shown;  // the quote area's texts; null: no box nor text
        std::uint32_t colour;
    } cases[] = {
        {"no amount", order_of(ui::TradeSide::Buy, ui::order_quote::Empty{}), true, nullptr, 0},
        {"waiting", order_of(ui::TradeSide::Buy, ui::order_quote::Waiting{}), true,
         "Deliver\n\u2026\nReceive\n\u2026\nPrice\n\u2026\n", 0xFFFFFF},
        {"a live quote", order_of(ui::TradeSide::Buy, ui::order_quote::Quote{amounts}), true,
         "Deliver\n34.03 USDt\nReceive\n0.00050000 LBTC\nPrice\n68050.00 USDt\n", 0xFFFFFF},
        {"a low balance, base delivered",
         order_of(ui::TradeSide::Sell,
                  ui::order_quote::LowBalance{{"0.50000000", "34025.00", "68050.00", false},
                                              "0.00088429"}),
         true,
         "Deliver\n0.50000000 LBTC\nReceive\n34025.00 USDt\nPrice\n68050.00 USDt\n"
         "Available\n0.00088429 LBTC\n",
         0xFF7878},
        {"a quote error", order_of(ui::TradeSide::Buy, ui::order_quote::Error{"no dealer"}), true,
         "no dealer\n", 0xFF7878},
        {"disconnected", order_of(ui::TradeSide::Buy, ui::order_quote::Quote{amounts}), false,
         "Connecting to the Velmarin server\u2026\n", 0x8FB3CC},
        {"the market's error before the link", with_error(ui::order_quote::Quote{amounts}), false,
         "AMP assets need an AMP0 account\n", 0xFF7878},
    };
    for (const auto& c : cases) {
        page::Markets p = markets_page(c.order);
        p.connected = c.connected;
        const Element root = draw(p);
        const Element& body = root.children.at(1);
        // The quote area sits between the balance row and Continue.
        const Element& area = body.children.at(body.children.size() - 2);
        // An empty area has no value to take a colour from, so the colour check is skipped.
        if (!c.shown) {
            EXPECT_EQ(texts(area), "") << c.name;
            continue;
        }
        EXPECT_EQ(texts(area), c.shown) << c.name;
        std::vector<const Element*> values;
        // Inside the box each row is a caption followed by its value, and only the value at index
        // 1 takes the state's colour. Without the box the area is itself the text element.
        if (area.id == "order-quote-box") {
            for (const Element& r : area.children) values.push_back(&r.children.at(1));
        } else {
            values.push_back(&area);
        }
        for (const Element* v : values) {
            EXPECT_EQ(v->style.text.color, tone(c.colour)) << c.name << " " << v->text;
        }
    }
}

TEST_F(PanelTree, TheBalanceRowShowsItsTickerAlsoWithoutABalance) {
    ui::MarketOrder order = order_of(ui::TradeSide::Buy, ui::order_quote::Empty{});
    order.balance.clear();
    order.amount_asset = ui::MarketAsset::Quote;
    // The text is the balance, a space and the ticker, so an empty balance leaves the leading
    // space.
    EXPECT_EQ(get(draw(markets_page(order)), "order-balance-value").text, " USDt");
    page::Markets none = markets_page();
    // Syncing the form and building the panel both have to cope with a page that has no market;
    // draw runs the two in turn.
    none.market.reset();
    EXPECT_TRUE(draw(none).children.empty()) << "no market, no panel";
}

// The amount input of the form the root view keeps, as the page value and the user change it.
struct FormTree : test_support::PageTree {
    // Renders the whole root view, unlike PanelTree, which syncs the form by hand. It is this
    // render that makes, updates and drops the order form.
    void show(const page::Markets& p) {
        view.handle_effect(ui::effect::Pages{{preview::wallet(), p}});
        view.render();
    }
    // Builds a page with the model's amount and its stamp. The stamp tells the form whether the
    // amount is news: it is written into the input when the stamp or the market differs from the
    // last one seen.
    page::Markets with(std::string amount, std::uint32_t form,
                       ui::OrderQuote quote = ui::order_quote::Waiting{}) {
        page::Markets p = markets_page(order_of(ui::TradeSide::Sell, std::move(quote)));
        p.market->order.amount = std::move(amount);
        p.market->order.form = form;
        return p;
    }
    // Follows view.order_form unchecked, so it may be called only after a Markets page was shown
    // and not after the page was left.
    ui_kit::TextInput& input() { return *view.order_form->amount_input; }
};

TEST_F(FormTree, TheModelsAmountIsWrittenOncePerStampAndMarketAndNeverOverTyping) {
    // Only a change of stamp matters in this test: it starts at 1 << 16 = 65536 and goes to 65537
    // for Max.
    show(with("0.1", 1 << 16));
    ASSERT_TRUE(view.order_form);
    EXPECT_EQ(input().placeholder(), "0");
    EXPECT_EQ(input().text(), "0.1");
    input().user_edited("0.15");
    EXPECT_EQ(sent.messages, Msgs{order_msg(om::SetAmount{"0.15"})});
    // Views that lag behind the typing, under the same stamp.
    show(with("0.1", 1 << 16));
    show(with("0.15", 1 << 16));
    EXPECT_EQ(input().text(), "0.15");
    input().user_edited("0.155");
    // The model is one keystroke behind, 0.15 against 0.155. Writing its amount here would take
    // away the digit just typed.
    show(with("0.15", 1 << 16));
    EXPECT_EQ(input().text(), "0.155");

    // Max: the model rewrites the amount under a new stamp, once.
    show(with("0.00088429", (1 << 16) + 1));
    EXPECT_EQ(input().text(), "0.00088429");
    input().user_edited("0.0008");
    show(with("0.00088429", (1 << 16) + 1));
    EXPECT_EQ(input().text(), "0.0008");
    // Another market under the same stamp writes again.
    page::Markets other = with("", (1 << 16) + 1);
    // The amount is empty and the stamp still 65537, so it is the market's id alone that causes
    // the write. Without it the input would keep 0.0008 from the market before.
    other.market->id = other.rows[1].id;
    show(other);
    EXPECT_EQ(input().text(), "");
    // The three messages are the user's edits: 0.15, 0.155 and 0.0008. If the form's own writes
    // were sent too, they would come back to the model as typing.
    EXPECT_EQ(sent.messages.size(), 3u) << "nothing the form writes is sent";

    // Leaving the page drops the form; the reopened page shows the model's amount.
    view.handle_effect(ui::effect::Pages{{preview::wallet()}});
    view.render();
    EXPECT_FALSE(view.order_form);
    // The stamp is 65537 once more, but this form is new and has written nothing yet, so it takes
    // the amount.
    show(with("0.0007", (1 << 16) + 1));
    EXPECT_EQ(input().text(), "0.0007");
}

// Enter follows the same rule as Continue and ignores whether Ctrl is held. The cases share one
// stamp and market and differ in the quote alone, so the key handler has to go by the quote of the
// page shown last.
TEST_F(FormTree, EnterAsksForTheReviewOnlyWithALiveQuote) {
    const struct {
        const char* name;
        ui::OrderQuote quote;
        bool review;
    } cases[] = {
        {"empty", ui::order_quote::Empty{}, false},
        {"waiting", ui::order_quote::Waiting{}, false},
        {"a live quote", ui::order_quote::Quote{preview::order_amounts()}, true},
        {"a low balance", ui::order_quote::LowBalance{preview::order_amounts(), "0.0001"}, false},
        {"a quote error", ui::order_quote::Error{"no dealer"}, false},
    };
    for (const auto& c : cases) {
        show(with("0.0005", 1 << 16, c.quote));
        for (auto key : {ui_kit::TextInput::Enter::Plain, ui_kit::TextInput::Enter::WithCtrl}) {
            sent.messages.clear();
            input().user_pressed_enter(key);
            EXPECT_EQ(sent.messages, c.review ? Msgs{order_msg(om::Review{})} : Msgs{}) << c.name;
        }
    }
    page::Markets none = with("0.0005", 1 << 16, ui::order_quote::Quote{preview::order_amounts()});
    // Shown first with its market and a live quote, then without the market. The input must still
    // exist after that, and Enter must not act on the quote that was there before.
    show(none);
    none.market.reset();
    show(none);
    sent.messages.clear();
    input().user_pressed_enter(ui_kit::TextInput::Enter::Plain);
    EXPECT_TRUE(sent.messages.empty()) << "no market: no review";
}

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
        // A fee of zero still has its row; it is neither hidden nor reworded.
        r.fixed_fee = "0 USDt";
        const Element root = markets::render_review(r);
        const Element& side = get(root, "order-review-side-value");
        EXPECT_EQ(side.text, c.text);
        EXPECT_EQ(side.style.text.color, tone(c.colour)) << c.text;
        EXPECT_EQ(get(root, "order-review-fixed-fee-value").text, "0 USDt");
        EXPECT_EQ(get(root, "order-review-server-fee-value").text, r.server_fee);
        EXPECT_EQ(
            texts(get(root, "order-review-amounts")),
            "Deliver\n" + r.deliver + "\nReceive\n" + r.receive + "\nPrice\n" + r.price + "\n");
    }
}

// The countdown is display only: at 0 s Accept stays enabled, and its colour does not change. Only
// a running acceptance turns the buttons off, both together, with Accept marked busy.
TEST_F(ReviewTree, AnExpiredQuoteStillOffersAcceptAndAcceptingHoldsBothButtons) {
    const struct {
        // 4294967295 is the largest value of the type. Going through a signed 32-bit number on the
        // way to text would show -1.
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
        // Calling on_click directly passes over the enabled flag, so both messages are sent even
        // while accepting. The handlers don't check the state themselves; it is the disabled
        // buttons that hold clicks back, which the offscreen test checks with clicks on the drawn
        // page.
        accept.on_click();
        cancel.on_click();
        EXPECT_EQ(sent.messages, (Msgs{order_msg(om::Accept{}), order_msg(om::CancelReview{})}));
    }
}

}  // namespace
}  // namespace velmarin::pages
