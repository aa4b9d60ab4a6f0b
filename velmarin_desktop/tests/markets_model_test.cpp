// The Markets tab: its subscriptions on the server's market API, the answers and pushes of the
// selected market, the page's messages and its view.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_desktop/tests/server_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace build = testing_model_harness::build;
namespace api = velmarin_api;
namespace mkt = velmarin_api::mkt;
namespace page = ui::page;
namespace chart = ui::market_chart;
using velmarin_types::normal_float::NormalFloat;
using velmarin_wallet::network::Network;
using Result = velmarin_wallet::server::Result;

const elements::AssetId kLbtc = velmarin_wallet::network::parameters(Network::Testnet).policy_asset;
const elements::AssetId kUsdt = build::asset(0x55);
const elements::AssetId kGold = build::asset(0x61);
const elements::AssetId kOdd = build::asset(0x77);  // in no registry
const mkt::AssetPair kBtcUsd{kLbtc, kUsdt};
const mkt::AssetPair kGoldBtc{kGold, kLbtc};
const mkt::AssetPair kOddBtc{kOdd, kLbtc};

mkt::MarketInfo market(const mkt::AssetPair& pair, api::MarketType type) {
    return mkt::MarketInfo{pair, mkt::AssetType::Base, type};
}

mkt::PublicOrder order(std::uint64_t id, mkt::TradeDir dir, double price, std::uint64_t amount,
                       const mkt::AssetPair& pair = kBtcUsd) {
    // Orders with an even id are online and those with an odd id aren't, which is where the " on"
    // in the expected book rows comes from.
    return mkt::PublicOrder{mkt::OrdId{id}, pair, dir, amount, *NormalFloat::try_from(price),
                            id % 2 == 0};
}

api::ChartPoint point(std::string time, double close) {
    // The API's point has the close before the high and the low, while ui::Candle has it after
    // them: point("t", 2) becomes Candle{"t", 1, 3, 0.5, 2, 7}.
    return api::ChartPoint{std::move(time), 1, close, 3, 0.5, 7};
}

Result market_answer(mkt::Response response) {
    return api::Response::make<api::Method::Market>(std::move(response));
}
Result book_answer(std::vector<mkt::PublicOrder> orders) {
    return market_answer(mkt::Response{mkt::SubscribeResponse{std::move(orders), {}}});
}
Result chart_answer(std::vector<api::ChartPoint> points) {
    return market_answer(mkt::Response{mkt::ChartSubResponse{std::move(points)}});
}

// "Market {...}" as the session writes a market request of the pair.
std::string request(std::string_view method, const mkt::AssetPair& pair) {
    return fmt::format(R"(Market {{"{}":{{"asset_pair":{{"base":"{}","quote":"{}"}}}}}})", method,
                       pair.base.to_string(), pair.quote.to_string());
}

// Runs the model without a server: a step returns its effects, sent() reads the market requests
// from them, and answer() and push() play the server's side. Wallet 1 starts connected with two
// markets, the Amp one listed ahead of the Stablecoin one.
struct MarketsModel : ::testing::Test {
    Harness h{accepted()};
    Model& m = h.model();

    MarketsModel() {
        build::registry(m, Network::Testnet,
                        {build::asset_meta(kUsdt, "Tether USD", "USDt", 8),
                         build::asset_meta(kGold, "Gold", "GLD", 2)});
        m.prices[Network::Testnet].refresh_timer = TimerId::make();  // no price requests
        add(DbId{1},
            {market(kGoldBtc, api::MarketType::Amp), market(kBtcUsd, api::MarketType::Stablecoin)});
    }
    // A testnet wallet with its server link up and the given market list.
    wallet::Wallet& add(DbId id, std::vector<mkt::MarketInfo> markets) {
        auto w = wallet_at("/w/" + std::to_string(id.value) + ".vmk");
        w.id = id;
        w.network = Network::Testnet;
        m.wallets.insert_or_assign(id, std::move(w));
        ready_server(h, id.value);
        // Bringing the link up can leave requests of its own waiting. They are dropped so that the
        // continuations found later belong to the test's steps; the ids go on counting.
        m.server_requests.clear();
        wallet::Wallet& wallet = m.wallets.at(id);
        wallet.markets = std::move(markets);
        return wallet;
    }
    wallet::Wallet& w(DbId id = DbId{1}) { return m.wallets.at(id); }
    Effects& run(const std::function<void(Model&, Effects&)>& step) { return h.run(step); }
    // The market requests that a step sends, as "Market {...}".
    std::vector<std::string> sent(const Effects& effects) {
        std::vector<std::string> out;
        for (const auto& text : described(server_requests(effects))) {
            if (text.starts_with("Market ")) out.push_back(text);
        }
        return out;
    }
    Effects& open(DbId wallet = DbId{1}, std::optional<ui::MarketId> market = std::nullopt) {
        return run([&](Model& model, Effects& e) { markets::open(model, wallet, market, e); });
    }
    Effects& select(const mkt::AssetPair& pair) {
        return h.ui(ui::msg::Markets{ui::markets_msg::Select{{pair.base, pair.quote}}});
    }
    // The continuation of the server request `id` (ids count in the order sent).
    void answer(std::uint64_t id, Result result) {
        run([&](Model& model, Effects& out) {
            // Taken out of the map before it is called, so a request can be answered once and the
            // continuation is free to change the map. The assertion leaves just this lambda when
            // the id is unknown.
            auto node = model.server_requests.extract(velmarin_wallet::server::ReqId{id});
            ASSERT_FALSE(node.empty()) << "no request " << id;
            node.mapped()(model, out, std::move(result));
        });
    }
    void push(mkt::Notification notification, DbId wallet = DbId{1}) {
        // Goes straight to the model with no effects to collect, as handling a push sends nothing.
        markets::on_notification(m, wallet, notification);
    }
    markets::Page& p() { return *m.markets; }
    std::optional<page::Markets> shown() {
        for (const auto& item : m.view()) {
            if (const auto* markets = std::get_if<page::Markets>(&item)) return *markets;
        }
        return std::nullopt;
    }
    // Opens the tab on the BTC/USD market with its book and chart answered.
    void loaded(std::vector<mkt::PublicOrder> orders, std::vector<api::ChartPoint> points) {
        open();
        // open() sends the book's subscription and then the chart's, so the last id given out is
        // the chart's and the one before it is the book's. A further request sent by open() would
        // shift both.
        const auto chart_id = m.next_server_id;
        answer(chart_id - 1, book_answer(std::move(orders)));
        answer(chart_id, chart_answer(std::move(points)));
    }
    const std::vector<mkt::PublicOrder>& book() {
        // Throws when the book isn't loaded, which fails the test that asked too early.
        return std::get<markets::book::Loaded>(p().book).orders;
    }
    const std::vector<ui::Candle>& candles() { return *std::get<chart::Loaded>(p().chart).candles; }
};

TEST_F(MarketsModel, SubscribesTheBookThenTheChartAndUnsubscribesAfterDroppingThePrice) {
    w().market_prices[kBtcUsd] = markets::Price{1.0, 2.0};
    w().market_prices[kGoldBtc] = markets::Price{3.0, 4.0};
    // The first market of the lowest kind, though the server lists it second.
    EXPECT_EQ(sent(open()),
              (std::vector{request("subscribe", kBtcUsd), request("chart_sub", kBtcUsd)}));
    EXPECT_TRUE(p().subscribed);
    EXPECT_EQ(p().selected, kBtcUsd);

    // The same market again sends nothing.
    EXPECT_TRUE(sent(select(kBtcUsd)).empty());

    // The old market is unsubscribed before the new one is subscribed. Its price goes as well,
    // since no push would keep it current, while the price of the newly selected market stays.
    EXPECT_EQ(sent(select(kGoldBtc)),
              (std::vector{request("unsubscribe", kBtcUsd), request("chart_unsub", kBtcUsd),
                           request("subscribe", kGoldBtc), request("chart_sub", kGoldBtc)}));
    EXPECT_FALSE(w().market_prices.contains(kBtcUsd));
    EXPECT_TRUE(w().market_prices.contains(kGoldBtc));

    // Leaving the tab ends the subscriptions too.
    EXPECT_EQ(sent(run([](Model& model, Effects& e) { markets::close(model, e); })),
              (std::vector{request("unsubscribe", kGoldBtc), request("chart_unsub", kGoldBtc)}));
    EXPECT_FALSE(m.markets.has_value());
    EXPECT_FALSE(w().market_prices.contains(kGoldBtc));
}

TEST_F(MarketsModel, AfterADisconnectTheMarketIsSubscribedAgainWithoutUnsubscribing) {
    loaded({order(1, mkt::TradeDir::Buy, 10, 100)}, {point("t1", 5)});
    run([](Model& model, Effects& e) {
        wallet::on_server_event(model, DbId{1}, build::server_disconnected("gone"), e);
    });
    EXPECT_FALSE(p().subscribed);
    EXPECT_TRUE(std::holds_alternative<markets::book::Loading>(p().book));
    // The book is set back to loading because it lives from a stream of changes that has now
    // stopped. The candles remain useful and stay until the next chart answer.
    EXPECT_EQ(candles().size(), 1u);  // the chart stays

    // While the link is down nothing is sent and the market stays unsubscribed.
    EXPECT_TRUE(sent(select(kBtcUsd)).empty());
    EXPECT_FALSE(p().subscribed);

    const std::vector again{request("subscribe", kBtcUsd), request("chart_sub", kBtcUsd)};
    // Set by hand instead of through a connect event, so the model hasn't reacted yet and the sync
    // below is what sends the requests.
    w().server_connected = true;
    EXPECT_EQ(sent(run([](Model& model, Effects& e) { markets::sync(model, DbId{1}, e); })), again);
    EXPECT_TRUE(p().subscribed);
    // Once subscribed, a further sync sends nothing.
    EXPECT_TRUE(
        sent(run([](Model& model, Effects& e) { markets::sync(model, DbId{1}, e); })).empty());

    // Selecting it after another loss subscribes it again, the same way.
    p().subscribed = false;
    // Selecting the current market normally sends nothing; here it does, because the check also
    // looks at the subscribed flag. No unsubscribe goes out, as the server has no subscription
    // left.
    EXPECT_EQ(sent(select(kBtcUsd)), again);
}

TEST_F(MarketsModel, TheAnswersSetTheBookAndChartOfTheSelectedMarketOnly) {
    // Answers are move-only: each case makes its own.
    using Make = std::function<Result()>;
    const Make timeout = [] {
        return velmarin_wallet::server::Error{velmarin_wallet::server::error::RequestTimeout{}};
    };
    // Two ways for an answer to be of the wrong type: here the method itself is another one, and
    // below the method is Market but the response inside belongs to another call. Both must end in
    // Failed.
    const Make wrong = [] { return api::Response::make<api::Method::Ping>(); };
    const Make wrong_market = [] {
        return market_answer(mkt::Response{mkt::StopQuotesResponse{}});
    };
    struct Case {
        Make book, chart;
        markets::Book expected_book;
        ui::MarketChart expected_chart;
    };
    const Case cases[] = {
        {[] { return book_answer({order(4, mkt::TradeDir::Sell, 2, 5)}); },
         [] { return chart_answer({point("t", 2)}); },
         markets::book::Loaded{{order(4, mkt::TradeDir::Sell, 2, 5)}},
         chart::Loaded{std::make_shared<const std::vector<ui::Candle>>(
             std::vector{ui::Candle{"t", 1, 3, 0.5, 2, 7}})}},
        {timeout, timeout, markets::book::Failed{"request timeout"},
         chart::Failed{"request timeout"}},
        {wrong, wrong_market, markets::book::Failed{"unexpected server response"},
         chart::Failed{"unexpected server response"}},
        {wrong_market, wrong, markets::book::Failed{"unexpected server response"},
         chart::Failed{"unexpected server response"}},
    };
    for (const auto& c : cases) {
        // Drops the page without closing it, so open() builds a new one in the loading state and
        // no unsubscribes shift the ids.
        m.markets.reset();
        open();
        const auto chart_id = m.next_server_id;
        answer(chart_id - 1, c.book());
        answer(chart_id, c.chart());
        EXPECT_EQ(p().book, c.expected_book);
        EXPECT_EQ(p().chart, c.expected_chart);
    }

    // Answers that come after another market was selected change nothing.
    m.markets.reset();
    open();
    // Read before the selection changes, since that sends four more requests and moves the counter
    // on. The late answers are valid in themselves and are dropped because their market is no
    // longer the selected one.
    const auto old_chart = m.next_server_id;
    select(kGoldBtc);
    answer(old_chart - 1, book_answer({order(1, mkt::TradeDir::Buy, 1, 1)}));
    answer(old_chart, chart_answer({point("t", 1)}));
    EXPECT_EQ(p().book, markets::Book(markets::book::Loading{}));
    EXPECT_EQ(p().chart, ui::MarketChart(chart::Loading{}));
}

TEST_F(MarketsModel, PushesChangeTheLoadedBookAndChartOfTheSelectedMarket) {
    loaded({order(1, mkt::TradeDir::Buy, 10, 100), order(2, mkt::TradeDir::Sell, 11, 100)},
           {point("t1", 5), point("t2", 6)});
    using Created = mkt::PublicOrderCreatedNotif;
    using Removed = mkt::PublicOrderRemovedNotif;
    using Update = mkt::ChartUpdateNotif;

    // An order id already in the book: the old order goes, the new one comes last.
    push(Created{order(1, mkt::TradeDir::Buy, 12, 50)});
    // Order 1 changed from 100 at price 10 to 50 at price 12 and moved behind order 2: it was
    // removed and added again, not changed in its place.
    EXPECT_EQ(book(), (std::vector{order(2, mkt::TradeDir::Sell, 11, 100),
                                   order(1, mkt::TradeDir::Buy, 12, 50)}));
    push(Removed{kBtcUsd, mkt::OrdId{2}});
    EXPECT_EQ(book(), (std::vector{order(1, mkt::TradeDir::Buy, 12, 50)}));

    // The same time text replaces the last candle; a new one is appended.
    push(Update{kBtcUsd, point("t2", 8)});
    EXPECT_EQ(candles().size(), 2u);
    EXPECT_EQ(candles().back().close, 8);
    push(Update{kBtcUsd, point("t3", 9)});
    ASSERT_EQ(candles().size(), 3u);
    EXPECT_EQ(candles().back().time, "t3");

    // Pushes of another market or another wallet are dropped.
    const auto before_book = book();
    const auto before_candles = candles();
    push(Created{order(7, mkt::TradeDir::Buy, 1, 1, kGoldBtc)});
    // Order 1 is in the loaded book, so this would remove it if only the id were compared and not
    // the pair.
    push(Removed{kGoldBtc, mkt::OrdId{1}});
    push(Update{kGoldBtc, point("t4", 1)});
    push(Created{order(8, mkt::TradeDir::Buy, 1, 1)}, DbId{2});
    push(Update{kBtcUsd, point("t4", 1)}, DbId{2});
    EXPECT_EQ(book(), before_book);
    EXPECT_EQ(candles(), before_candles);

    // Neither a book nor a chart that is still loading or has failed takes them.
    for (const markets::Book& state :
         {markets::Book(markets::book::Loading{}), markets::Book(markets::book::Failed{"x"})}) {
        p().book = state;
        // Puts the chart in the same state as the book, so each pass tests loading with loading
        // and failed with failed.
        p().chart = state.index() == 0 ? ui::MarketChart(chart::Loading{})
                                       : ui::MarketChart(chart::Failed{"x"});
        push(Created{order(9, mkt::TradeDir::Buy, 1, 1)});
        push(Removed{kBtcUsd, mkt::OrdId{1}});
        push(Update{kBtcUsd, point("t5", 1)});
        EXPECT_EQ(p().book, state);
        // 0 is Loading and 2 is Failed in the variant, so the update didn't turn the chart into a
        // loaded one with a single candle.
        EXPECT_EQ(p().chart.index(), state.index() == 0 ? 0u : 2u);
    }
}

TEST_F(MarketsModel, AChartUpdateLeavesTheListOfAViewAlreadySentAlone) {
    loaded({}, {point("t1", 5)});
    const auto sent_view = shown();
    ASSERT_TRUE(sent_view && sent_view->market);
    const auto& sent_chart = std::get<chart::Loaded>(sent_view->market->chart);
    // The view shares the page's list instead of copying it.
    EXPECT_EQ(sent_chart.candles, std::get<chart::Loaded>(p().chart).candles);

    // The first update has the time of the present candle and replaces it, the second appends.
    // Both would show in the view that was already sent if the page changed the shared list in
    // place, so it has to make a new one.
    push(mkt::ChartUpdateNotif{kBtcUsd, point("t1", 9)});
    push(mkt::ChartUpdateNotif{kBtcUsd, point("t2", 10)});
    ASSERT_EQ(sent_chart.candles->size(), 1u);
    EXPECT_EQ(sent_chart.candles->front().close, 5);
    EXPECT_EQ(candles().size(), 2u);
    EXPECT_EQ(candles().front().close, 9);
    EXPECT_NE(sent_chart.candles, std::get<chart::Loaded>(p().chart).candles);
}

TEST_F(MarketsModel, BookRowsAreSortedBySideAndFormattedByTheQuote) {
    // Covers equal prices, both signs of zero and the digits on each side of 100. With 8 decimals
    // of the base, 150'000'000 is 1.50000000, and times 95000 the total is 142500.00. Both zeros
    // get their own place in the order, although == calls them equal.
    const std::vector orders{
        order(5, mkt::TradeDir::Buy, 95000, 150'000'000),
        order(3, mkt::TradeDir::Buy, 95000, 1),
        order(8, mkt::TradeDir::Buy, 0.5, 2'000'000),
        order(6, mkt::TradeDir::Sell, 0.0, 1),
        order(4, mkt::TradeDir::Sell, -0.0, 1),
        order(2, mkt::TradeDir::Sell, 120, 1),
        order(7, mkt::TradeDir::Buy, -0.0, 1),
        order(9, mkt::TradeDir::Buy, 0.0, 1),
    };
    const auto texts = [](const std::vector<ui::OrderRow>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) {
            out.push_back(r.price + " " + r.amount + " " + r.total + (r.online ? " on" : ""));
        }
        return out;
    };
    // A quote other than L-BTC: 2 decimals from 100 up, else 4; totals with 2.
    EXPECT_EQ(texts(markets::order_rows(orders, ui::TradeSide::Buy, 8, false)),
              (std::vector<std::string>{
                  "95000.00 0.00000001 0.00",  // equal prices: the lower order id first
                  "95000.00 1.50000000 142500.00",
                  "0.5000 0.02000000 0.01 on",
                  "0.0000 0.00000001 0.00",  // +0 above -0
                  "-0.0000 0.00000001 -0.00",
              }));
    // Asks run from the lowest price up, the reverse of the bids, so -0 comes before +0. The base
    // has 2 decimals here: an amount of 1 is 0.01, and at price 120 the total is 1.20.
    EXPECT_EQ(texts(markets::order_rows(orders, ui::TradeSide::Sell, 2, false)),
              (std::vector<std::string>{"-0.0000 0.01 -0.00 on", "0.0000 0.01 0.00 on",
                                        "120.00 0.01 1.20 on"}));
    // An L-BTC quote: 8 decimals for prices and totals alike. The product 0.000308625 lies just
    // below the tie as doubles hold it, so it rounds down.
    EXPECT_EQ(texts(markets::order_rows({order(1, mkt::TradeDir::Sell, 0.00012345, 250)},
                                        ui::TradeSide::Sell, 2, true)),
              (std::vector<std::string>{"0.00012345 2.50 0.00030862"}));
}

TEST_F(MarketsModel, TheViewFormatsPricesAndPicksTheChartDecimals) {
    loaded({order(1, mkt::TradeDir::Buy, 95000, 1), order(2, mkt::TradeDir::Sell, 95100, 1)}, {});
    // The indicative price comes first and the last price second. 95000 is shown with 2 decimals
    // and 0.5 with 4.
    w().market_prices[kBtcUsd] = markets::Price{0.5, 95000};
    auto view = shown();
    ASSERT_TRUE(view && view->market);
    const page::MarketView& market = *view->market;
    EXPECT_EQ(market.base_ticker, "tLBTC");
    EXPECT_EQ(market.quote_ticker, "USDt");
    EXPECT_EQ(market.last_price, "95000.00");
    EXPECT_EQ(market.indicative_price, "0.5000");
    EXPECT_TRUE(market.book_loaded);
    EXPECT_EQ(market.bids.size(), 1u);
    EXPECT_EQ(market.asks.size(), 1u);
    EXPECT_TRUE(view->connected);
    EXPECT_TRUE(view->markets_loaded);

    // Sets the two sources the decimals depend on, the chart's last close and the last price, and
    // returns what the view chose. The indicative price is left out each time.
    const auto decimals = [&](ui::MarketChart chart_state, std::optional<double> last) {
        p().chart = std::move(chart_state);
        w().market_prices[kBtcUsd] = markets::Price{std::nullopt, last};
        return shown()->market->price_decimals;
    };
    const auto with_close = [](double close) {
        return chart::Loaded{std::make_shared<const std::vector<ui::Candle>>(
            std::vector{ui::Candle{"t", 0, 0, 0, close, 0}})};
    };
    const auto none = chart::Loaded{std::make_shared<const std::vector<ui::Candle>>()};
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(decimals(with_close(150), 5), 2);  // the last close counts before the last price
    // -99.5 is below 100 and gives 4. The last price of 500 would give 2, so this shows that the
    // close is still the one used.
    EXPECT_EQ(decimals(with_close(-99.5), 500), 4);
    EXPECT_EQ(decimals(none, 250), 2);  // an empty chart: the last price
    // A last price that isn't a number still counts as a reference and gets the 2 decimals of a
    // large price, as a comparison with NaN is false. A missing price gets 4.
    EXPECT_EQ(decimals(chart::Loading{}, kNan), 2);
    EXPECT_EQ(decimals(chart::Failed{"x"}, std::nullopt), 4);  // no reference at all

    // An L-BTC quote shows 8 decimals whatever the price.
    open(DbId{1}, ui::MarketId{kGold, kLbtc});
    // The market passed to open() was taken instead of the first of the lowest kind. 95000 would
    // get 2 decimals under another quote.
    w().market_prices[kGoldBtc] = markets::Price{0.5, 95000};
    view = shown();
    ASSERT_TRUE(view && view->market);
    EXPECT_EQ(view->market->last_price, "95000.00000000");
    EXPECT_EQ(view->market->price_decimals, 8);
    EXPECT_EQ(view->market->kind, ui::MarketKind::Amp);
}

TEST_F(MarketsModel, RowsKeepTheServersOrderWithinEachKind) {
    // Listed as Token, Amp, Token, Stablecoin. The rows come out by kind, Stablecoin, Amp, then
    // the two Token markets in their listed order, so the sort has to be stable.
    w().markets = {market(kOddBtc, api::MarketType::Token), market(kGoldBtc, api::MarketType::Amp),
                   market(mkt::AssetPair{kUsdt, kGold}, api::MarketType::Token),
                   market(kBtcUsd, api::MarketType::Stablecoin)};
    w().market_assets = {wallet::AssetInfo{kGold, "Gold", "GLD", 2, ui::ImageId{9}}};
    const auto rows = markets::market_rows(m, DbId{1});
    std::vector<ui::MarketId> ids;
    for (const auto& row : rows) ids.push_back(row.id);
    EXPECT_EQ(ids, (std::vector<ui::MarketId>{
                       {kLbtc, kUsdt}, {kGold, kLbtc}, {kOdd, kLbtc}, {kUsdt, kGold}}));
    EXPECT_EQ(rows[1].base_icon, ui::ImageId{9});
    // Only gold has an entry in market_assets, so L-BTC gets image 0, the value for no icon.
    EXPECT_EQ(rows[1].quote_icon, ui::ImageId{0});
    EXPECT_EQ(rows[2].base_ticker, wallet::short_asset_id(kOdd));  // unknown: its short id

    // The market of an asset: the lowest kind holding it, the first listed among equals.
    EXPECT_EQ(markets::market_of(m, DbId{1}, kGold)->asset_pair, kGoldBtc);
    EXPECT_EQ(markets::market_of(m, DbId{1}, kUsdt)->asset_pair, kBtcUsd);
    EXPECT_FALSE(markets::market_of(m, DbId{1}, build::asset(0x99)));
}

TEST_F(MarketsModel, AnEmptyMarketListClearsTheSelectionButKeepsThePage) {
    loaded({order(1, mkt::TradeDir::Buy, 10, 100)}, {point("t1", 5)});
    // An empty list, which differs from no list: the first means the server has no markets, so the
    // selection goes and markets_loaded stays true. The book and chart already loaded are kept,
    // and no unsubscribe is sent.
    w().markets.emplace();
    EXPECT_TRUE(
        sent(run([](Model& model, Effects& e) { markets::sync(model, DbId{1}, e); })).empty());
    EXPECT_FALSE(p().selected);
    EXPECT_FALSE(p().subscribed);
    EXPECT_EQ(book().size(), 1u);
    EXPECT_EQ(candles().size(), 1u);
    const auto view = shown();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->rows.empty());
    EXPECT_TRUE(view->markets_loaded);
    EXPECT_FALSE(view->market);
}

TEST_F(MarketsModel, AWalletSwitchUnsubscribesTheOldMarketAndSelectsTheNewWalletsFirst) {
    open();
    w().market_prices[kBtcUsd] = markets::Price{1.0, 2.0};
    // The revision tells one order form from the next; it has to change with the wallet, so that
    // the new page doesn't go on with the old form.
    const auto old_form = p().order.revision;
    add(DbId{2}, {market(kGoldBtc, api::MarketType::Amp)});
    // The old wallet's subscriptions end before the new wallet's begin. The market differs too, as
    // wallet 2 lists just the gold market.
    EXPECT_EQ(sent(open(DbId{2})),
              (std::vector{request("unsubscribe", kBtcUsd), request("chart_unsub", kBtcUsd),
                           request("subscribe", kGoldBtc), request("chart_sub", kGoldBtc)}));
    EXPECT_EQ(p().wallet, DbId{2});
    EXPECT_EQ(p().selected, kGoldBtc);
    EXPECT_NE(p().order.revision, old_form);
    EXPECT_FALSE(w().market_prices.contains(kBtcUsd));

    // Before the new wallet's list is known, the page waits with nothing selected.
    add(DbId{3}, {}).markets.reset();
    open(DbId{3});
    // Without a list there is nothing to choose from, and the view reports it as not loaded,
    // unlike the empty list tested above.
    EXPECT_FALSE(p().selected);
    EXPECT_FALSE(shown()->markets_loaded);
}

TEST_F(MarketsModel, ANewFormIsPausedWhileThePopupOfItsWalletIsOpen) {
    // The popup belongs to the wallet whose page opens next, so the new form starts paused.
    // Further down the popup belongs to wallet 2 and the form of wallet 1 isn't held back.
    m.instant_swap = instant_swap::Model{.wallet_id = DbId{1}};
    open();
    EXPECT_TRUE(p().order.paused);
    EXPECT_FALSE(p().order.started);
    m.markets.reset();
    m.instant_swap = instant_swap::Model{.wallet_id = DbId{2}};
    open();
    EXPECT_FALSE(p().order.paused);
}

TEST_F(MarketsModel, MessagesOutsideThePageOrTheListChangeNothing) {
    // Without a page every message is dropped.
    EXPECT_TRUE(h.ui(ui::msg::Markets{ui::markets_msg::Select{{kLbtc, kUsdt}}}).empty());
    EXPECT_FALSE(m.markets);

    open();
    // The choice is checked against the wallet's list, so a pair missing from it neither
    // unsubscribes the current market nor replaces it.
    EXPECT_TRUE(sent(select(kOddBtc)).empty());  // not listed
    EXPECT_EQ(p().selected, kBtcUsd);
    w().markets.reset();
    EXPECT_TRUE(sent(select(kGoldBtc)).empty());  // no list at all
    EXPECT_EQ(p().selected, kBtcUsd);

    h.ui(ui::msg::Markets{ui::markets_msg::OpenAsset{kGold}});
    ASSERT_TRUE(m.asset_details);
    EXPECT_EQ(m.asset_details->asset, kGold);
}

TEST_F(MarketsModel, AWalletWithoutLiquidAccountsGetsAnErrorAndNoPage) {
    open();
    w().accounts.clear();
    // The page was open and subscribed for this wallet, so the refused open still ends those
    // subscriptions before the page goes. The user gets the error text instead of an empty tab.
    EXPECT_EQ(sent(open()),
              (std::vector{request("unsubscribe", kBtcUsd), request("chart_unsub", kBtcUsd)}));
    EXPECT_FALSE(m.markets);
    EXPECT_EQ(m.errors,
              (std::vector<std::string>{
                  "The markets trade Liquid assets, this wallet has bitcoin accounts only."}));
}

}  // namespace
}  // namespace velmarin_desktop::model
