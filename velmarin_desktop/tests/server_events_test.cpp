// A wallet's trading-server events: the requests of a new connection, the resets of a lost one,
// the pushed notifications and values, the continuations, and the market-asset list.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/base/src/log.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_desktop/tests/server_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace build = testing_model_harness::build;
namespace api = velmarin_api;
namespace mkt = velmarin_api::mkt;
namespace sv = velmarin_api::subscribed_value;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;

// Feeds trading-server events to a wallet model and checks the state, effects and log lines they
// leave behind. One fixture owns the harness, the model and a log capture, and the tests share its
// helpers. Connection changes and pushed notifications enter through `on_server_event`, while
// answers skip it and run the continuation the model stored for the request id. Since those ids
// follow the order of sending, a test must set up accounts, stored pegs and price timers before it
// connects. Log records pile up for a whole test, so a repeated message is judged by the change in
// its count.
const elements::AssetId kLbtc = velmarin_wallet::network::parameters(Network::Testnet).policy_asset;

// The order id is the part these tests rely on: the connection asks for the status of each stored
// peg by it. The other member stays empty.
velmarin_wallet::wallet_file::Peg stored_peg(std::uint8_t fill) {
    return velmarin_wallet::wallet_file::Peg{build::order_id(fill), {}};
}

// The type has a default so that a test can send the same pair again with another type, and tell a
// replaced entry from the old one.
mkt::MarketInfo market(const elements::AssetId& base, const elements::AssetId& quote,
                       api::MarketType type = api::MarketType::Stablecoin) {
    return mkt::MarketInfo{mkt::AssetPair{base, quote}, mkt::AssetType::Base, type};
}

struct ServerEvents : ::testing::Test {
    Harness h{accepted()};
    // A reference into `h`, so `h` has to stay declared before it.
    Model& m = h.model();
    // Declared after the harness, so it starts once the harness is built, and it is destroyed
    // before the harness.
    base::log::ScopedCapture capture;

    // A testnet wallet; with a Liquid account unless `bitcoin_only`.
    wallet::Wallet& add(DbId id, bool bitcoin_only = false) {
        // The path is part of the expected log lines: id 1 gives "/w/1.vmk", the name that the
        // connect and disconnect messages carry.
        auto w = wallet_at("/w/" + std::to_string(id.value) + ".vmk");
        w.id = id;
        w.network = Network::Testnet;
        if (bitcoin_only) w.accounts.clear();
        w.payjoin_url = "https://payjoin.invalid";
        // Adding an id again replaces the whole wallet, so a loop can start each pass with fresh
        // wallet state under the same id.
        return m.wallets.insert_or_assign(id, std::move(w)).first->second;
    }
    // Throws when the wallet was not added first; `at` never creates one by accident.
    wallet::Wallet& w(DbId id = DbId{1}) { return m.wallets.at(id); }
    // The id is passed on without a lookup here, so a test can also address a wallet that doesn't
    // exist.
    Effects& event(velmarin_wallet::server::Event e, DbId id = DbId{1}) {
        return h.run([&](Model& model, Effects& out) {
            wallet::on_server_event(model, id, std::move(e), out);
        });
    }
    Effects& push(api::Notification n, DbId id = DbId{1}) {
        return event(build::server_notification(std::move(n)), id);
    }
    Effects& push_value(api::SubscribedValue v) {
        return push(api::Notification{api::SubscribedValueNotification{v}});
    }
    // Answers the model's server request `id` (ids count from 1 in the order sent).
    Effects& answer(std::uint64_t id, velmarin_wallet::server::Result result) {
        // The assertion sits in a lambda that returns nothing, because a fatal gtest assertion
        // needs a void function. It leaves only the lambda: on a wrong id the test is marked
        // failed, but the caller carries on.
        return h.run([&](Model& model, Effects& out) {
            // The entry is taken out of the map before its continuation runs, so each request can
            // be answered once, and the continuation is free to add new requests to the map.
            auto node = model.server_requests.extract(velmarin_wallet::server::ReqId{id});
            ASSERT_FALSE(node.empty()) << "no request " << id;
            node.mapped()(model, out, std::move(result));
        });
    }
    std::size_t count(std::string_view text) {
        std::size_t n = 0;
        // Matches the whole message, not a part of it, over everything captured since the test
        // began.
        for (const auto& record : capture.sink().records()) n += record.message == text;
        return n;
    }
    // The history page of the wallet holds a list it has made no rows of yet; a rebuild makes
    // its one row.
    void history_page(DbId id = DbId{1}) {
        m.transactions = with(&transactions::Page::wallet_id, id);
        m.transactions->liquid_txs[Account::P2wpkh] = {
            build::liquid_tx(build::txid(1), {{kLbtc, 5}})};
    }
    // Reading also resets: the rows are cleared, so the next call reports only a rebuild that came
    // after this one. Needs `history_page` to have run, as it dereferences the page.
    bool history_rebuilt() {
        const bool rebuilt = !m.transactions->listed.empty();
        m.transactions->listed.clear();
        return rebuilt;
    }
};

TEST_F(ServerEvents, AConnectionSendsTheWalletsRequestsInOrder) {
    struct Case {
        bool bitcoin_only;
        std::size_t http;  // the payjoin assets
    };
    for (const Case c : {Case{false, 1}, Case{true, 0}}) {
        SCOPED_TRACE(c.bitcoin_only);
        // The first pass leaves a refresh timer pending. If it stayed, the second connection would
        // skip the two price requests that `connect_requests` expects by default.
        m.prices.clear();
        auto& wallet = add(DbId{1}, c.bitcoin_only);
        // The ids are deliberately not ascending, 0xa1 before 0x07, so the comparison below holds
        // only if the status requests follow the stored order.
        wallet.pegs = {stored_peg(0xa1), stored_peg(0x07)};
        wallet.asset_swap_addresses.emplace(
            build::asset(3), build::liquid_coin(build::txid(1), 0, kLbtc, 1).address);
        // The harness records effects over all passes; this position marks where the present pass
        // begins.
        const auto before = h.all_effects().size();
        ready_server(h, 1);
        auto requests = server_requests(h.all_effects(), before);
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front().method, "LoginClient");
        // The login is sent by the session itself and is not in the expected list, which starts
        // with what the wallet asks for once it is logged in.
        requests.erase(requests.begin());
        EXPECT_EQ(described(requests), connect_requests(!c.bitcoin_only, {build::order_id(0xa1),
                                                                          build::order_id(0x07)}));
        std::size_t http = 0;
        for (std::size_t k = before; k < h.all_effects().size(); ++k) {
            http += std::holds_alternative<effect::Http>(*h.all_effects()[k]);
        }
        EXPECT_EQ(http, c.http);
        EXPECT_TRUE(w().server_connected);
        EXPECT_TRUE(w().asset_swap_addresses.empty());
        // The network's price cycle starts, since none was running: its two requests are in the
        // list, and its timer is pending.
        EXPECT_TRUE(m.prices.at(Network::Testnet).refresh_timer.has_value());
        m.server_requests.clear();
    }
    // Two, as both passes use wallet 1 and hence the same path.
    EXPECT_EQ(count("server connected: /w/1.vmk"), 2u);
}

TEST_F(ServerEvents, AReconnectAsksAgainAndJoinsARunningPriceCycle) {
    add(DbId{1});
    ready_server(h, 1);
    // The counter grows by one for each request, so the difference between two readings is the
    // number sent in between.
    const auto first = m.next_server_id;
    event(build::server_disconnected("gone"));
    // A refresh is pending: the prices are not asked for again.
    m.prices[Network::Testnet].refresh_timer = TimerId::make();
    const Effects& again = event(build::server_connected());
    // Two lists (markets and assets), one server status and nine value subscriptions make 12. No
    // peg is stored, so no peg status is asked for.
    EXPECT_EQ(m.next_server_id - first, 2 + 1 + 9u);
    EXPECT_EQ(effects_of<effect::Http>(again).size(), 1u);
    m.prices[Network::Testnet].refresh_timer.reset();
    const auto second = m.next_server_id;
    event(build::server_connected());
    // With no refresh pending, the two price requests come back on top of the 12, which makes 14.
    EXPECT_EQ(m.next_server_id - second, 2 + 2 + 1 + 9u);
    EXPECT_TRUE(m.prices.at(Network::Testnet).refresh_timer.has_value());
}

TEST_F(ServerEvents, ADisconnectClearsThePricesOnlyAndStopsTheWalletsQuotes) {
    add(DbId{1});
    add(DbId{2});
    auto& wallet = w();
    wallet.server_connected = true;
    wallet.server_status = build::server_status();
    wallet.markets = std::vector{market(build::asset(1), kLbtc)};
    wallet.subscribed_values.emplace(api::SubscribedValueType::PegInMinAmount,
                                     sv::PegInMinAmount{10});
    wallet.market_prices[{build::asset(1), kLbtc}] = markets::Price{1.5, 2.5};
    // A price of a second wallet for the same pair, to show that the clearing is bound to the
    // wallet and not to the pair.
    w(DbId{2}).market_prices[{build::asset(1), kLbtc}] = markets::Price{1.0, std::nullopt};
    m.instant_swap = instant_swap::Model{.wallet_id = DbId{1}};
    m.instant_swap->started = instant_swap::Started{};
    m.markets = markets::Page{DbId{1},      instant_swap::Model{.wallet_id = DbId{1}},
                              true,         markets::book::Loaded{},
                              std::nullopt, ui::market_chart::Loading{}};
    m.markets->order.started = instant_swap::Started{};

    // What depends on the live link goes: prices, running quotes, the market subscription and the
    // order book, which returns to loading. The status, the market list and the subscribed values
    // stay, so the wallet can still show them until the next connection.
    event(build::server_disconnected("connection reset"));
    EXPECT_FALSE(w().server_connected);
    EXPECT_TRUE(w().market_prices.empty());
    EXPECT_TRUE(w().server_status.has_value());
    EXPECT_TRUE(w().markets.has_value());
    EXPECT_EQ(w().subscribed_values.size(), 1u);
    EXPECT_FALSE(m.instant_swap->started);
    EXPECT_FALSE(m.markets->order.started);
    EXPECT_FALSE(m.markets->subscribed);
    EXPECT_TRUE(std::holds_alternative<markets::book::Loading>(m.markets->book));
    EXPECT_EQ(w(DbId{2}).market_prices.size(), 1u);
    EXPECT_EQ(count("server disconnected: /w/1.vmk: connection reset"), 1u);

    // Another wallet's loss leaves this wallet's pages alone.
    m.markets->subscribed = true;
    // The first disconnect reset both pages, so they are put back into a running state before the
    // other wallet's event.
    m.instant_swap->started = instant_swap::Started{};
    event(build::server_disconnected("x"), DbId{2});
    EXPECT_TRUE(m.markets->subscribed);
    EXPECT_TRUE(m.instant_swap->started);
}

TEST_F(ServerEvents, EventsOfAClosedWalletAreDroppedSilently) {
    const auto lines = capture.sink().records().size();
    // No wallet was added at all, so the handler has to cope with an id it can't find: no effects
    // and, as checked below, no log line.
    EXPECT_TRUE(event(build::server_connected(), DbId{4}).empty());
    EXPECT_TRUE(event(build::server_disconnected("x"), DbId{4}).empty());
    EXPECT_EQ(capture.sink().records().size(), lines);
}

TEST_F(ServerEvents, AStrayResponseIsLoggedAndDropped) {
    add(DbId{1});
    // Sent through `event` and not `answer`, since the point is the event path: answers belong to
    // the stored continuations, and one that arrives here is only reported with its id.
    const auto& effects = event(build::server_response(
        velmarin_wallet::server::ReqId{77},
        velmarin_wallet::server::Result{api::Response::make<api::Method::Ping>()}));
    EXPECT_TRUE(effects.empty());
    EXPECT_EQ(count("unexpected server response ReqId(77), the model dispatches them"), 1u);
}

TEST_F(ServerEvents, PushedValuesOutsideTheirLimitsAreIgnored) {
    add(DbId{1});
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double kNan = std::nan("");
    const auto next_block = [](double rate) {
        return api::SubscribedValue{sv::PegOutNextBlockFeeRate{{rate}}};
    };
    struct Case {
        api::SubscribedValue value;
        bool accepted;
    };
    // The rows sit on the edges. The fixed fee and the vsize include their upper limit and fail
    // one above it; the two fee rates take 0 up to but not including 1; the next-block rate must
    // be finite and not negative. NaN has its own rows because every ordered comparison with it is
    // false, so a check that only rejects "below 0 or at least 1" would let it pass.
    const Case cases[] = {
        {sv::PegInMinAmount{std::numeric_limits<std::uint64_t>::max()}, true},
        {sv::PegOutWalletBalance{0}, true},
        {sv::PegInFixedFee{2'100'000'000'000'000}, true},
        {sv::PegInFixedFee{2'100'000'000'000'001}, false},
        {sv::PegInFeeRate{0.0}, true},
        {sv::PegInFeeRate{0.999}, true},
        {sv::PegInFeeRate{1.0}, false},
        {sv::PegInFeeRate{-0.001}, false},
        {sv::PegInFeeRate{kNan}, false},
        {sv::PegOutFeeRate{0.5}, true},
        {sv::PegOutFeeRate{1.0}, false},
        {sv::PegOutFeeRate{kInf}, false},
        {next_block(0.0), true},
        {next_block(5000.0), true},
        {next_block(-0.5), false},
        {next_block(kInf), false},
        {next_block(kNan), false},
        {sv::PegOutFixedFeeVsize{100'000}, true},
        {sv::PegOutFixedFeeVsize{100'001}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(codec::json::debug_text(c.value));
        const auto type = api::type_of(c.value);
        // A value that was accepted before stands in the table until a valid one replaces it.
        const api::SubscribedValue earlier = [&]() -> api::SubscribedValue {
            // Each kind that has a rejected row gets a valid value different from all its rows, so
            // keeping the old one and storing the new one can be told apart. The remaining kinds
            // have accepted rows only.
            switch (type) {
                case api::SubscribedValueType::PegInFixedFee:
                    return sv::PegInFixedFee{7};
                case api::SubscribedValueType::PegInFeeRate:
                    return sv::PegInFeeRate{0.25};
                case api::SubscribedValueType::PegOutFeeRate:
                    return sv::PegOutFeeRate{0.25};
                case api::SubscribedValueType::PegOutNextBlockFeeRate:
                    return sv::PegOutNextBlockFeeRate{{3.0}};
                case api::SubscribedValueType::PegOutFixedFeeVsize:
                    return sv::PegOutFixedFeeVsize{150};
                default:
                    return c.value;
            }
        }();
        // Written straight into the table, without going through the check under test.
        w().subscribed_values.insert_or_assign(type, earlier);
        // Ten of the rows are rejected with the same message, so each row compares against the
        // count just before its own push.
        const auto rejected = count("the server sent an invalid value, ignored");
        push_value(c.value);
        const auto& stored = w().subscribed_values.at(type);
        if (c.accepted) {
            EXPECT_EQ(codec::json::debug_text(stored), codec::json::debug_text(c.value));
            EXPECT_EQ(count("the server sent an invalid value, ignored"), rejected);
        } else {
            EXPECT_EQ(stored, earlier);
            EXPECT_EQ(count("the server sent an invalid value, ignored"), rejected + 1);
        }
    }
    // Each kind lands under its own type, the last two included, whose variant positions are
    // swapped.
    w().subscribed_values.clear();
    push_value(sv::PegOutFixedFeeVsize{120});
    push_value(sv::PegOutFeeRate{0.1});
    EXPECT_TRUE(std::holds_alternative<sv::PegOutFixedFeeVsize>(
        w().subscribed_values.at(api::SubscribedValueType::PegOutFixedFeeVsize)));
    EXPECT_TRUE(std::holds_alternative<sv::PegOutFeeRate>(
        w().subscribed_values.at(api::SubscribedValueType::PegOutFeeRate)));
    for (const auto& record : capture.sink().records()) {
        if (record.message == "the server sent an invalid value, ignored") {
            EXPECT_EQ(record.level, base::log::Level::Error);
        }
    }
}

TEST_F(ServerEvents, TheHistoryIsRebuiltOnlyWhenTheWaitingPegsChange) {
    add(DbId{1});
    history_page();
    auto status =
        build::peg_status(0x31, false, {build::peg_tx(10'000, api::PegTxState::Processing, 1)});
    // The order's rate of 2.0 lies between the steps below: it waits while the next-block rate is
    // above 2.0. Going 1.0, 3.0, 4.0, 1.5 therefore crosses it twice, and only those two crossings
    // rebuild the list.
    status.fee_rate = velmarin_types::fee_rate::FeeRateSats{2.0};
    push(api::Notification{status});
    // This call also clears the rows, so the steps start from an unbuilt list.
    EXPECT_TRUE(history_rebuilt()) << "a new status rebuilds";
    EXPECT_EQ(w().peg_statuses.at(build::order_id(0x31)), status);
    const auto rate = [](double r) { return sv::PegOutNextBlockFeeRate{{r}}; };
    const std::pair<double, bool> steps[] = {
        {1.0, false},  // the order's rate is above it: nothing waits
        {3.0, true},   // now it waits
        {4.0, false},  // still waiting: the same list
        {1.5, true},   // no longer
    };
    for (const auto& [next, rebuilt] : steps) {
        SCOPED_TRACE(next);
        push_value(rate(next));
        EXPECT_EQ(history_rebuilt(), rebuilt);
    }
    push_value(rate(-1));  // ignored, nothing changes
    EXPECT_FALSE(history_rebuilt());
}

TEST_F(ServerEvents, MarketPushesEditTheListOnceItHasArrived) {
    add(DbId{1});
    const auto gold = build::asset(0x51);
    const auto silver = build::asset(0x52);
    push(api::Notification{mkt::Notification{mkt::MarketAddedNotif{market(gold, kLbtc)}}});
    push(api::Notification{mkt::Notification{mkt::MarketRemovedNotif{{gold, kLbtc}}}});
    // An unset list means "not received yet", which differs from an empty one; a push must not
    // turn the first into the second.
    EXPECT_FALSE(w().markets.has_value()) << "nothing before the first list";
    EXPECT_EQ(count("market added: " + codec::json::debug_text(mkt::AssetPair{gold, kLbtc})), 1u);

    w().markets = std::vector{market(gold, kLbtc), market(silver, kLbtc)};
    push(api::Notification{
        mkt::Notification{mkt::MarketAddedNotif{market(gold, kLbtc, api::MarketType::Amp)}}});
    // The entry for the pair is removed and the new one appended, so gold moves from position 0 to
    // 1 and silver comes first.
    ASSERT_EQ(w().markets->size(), 2u) << "replaced, not duplicated";
    EXPECT_EQ(w().markets->at(0), market(silver, kLbtc));
    EXPECT_EQ(w().markets->at(1), market(gold, kLbtc, api::MarketType::Amp));
    // The two markets use three distinct assets: gold, silver and L-BTC. No registry is loaded
    // here, so only L-BTC is known.
    EXPECT_EQ(count("2 markets with 1 known assets, 2 unknown"), 1u);
    push(api::Notification{mkt::Notification{mkt::MarketRemovedNotif{{silver, kLbtc}}}});
    EXPECT_EQ(*w().markets, std::vector{market(gold, kLbtc, api::MarketType::Amp)});

    push(api::Notification{mkt::Notification{
        mkt::MarketPriceNotif{{gold, kLbtc},
                              velmarin_types::normal_float::NormalFloat::try_from(1.25).value(),
                              std::nullopt}}});
    EXPECT_EQ(w().market_prices.at({gold, kLbtc}), (markets::Price{1.25, std::nullopt}));
    push(api::Notification{mkt::Notification{
        mkt::MarketPriceNotif{{gold, kLbtc},
                              std::nullopt,
                              velmarin_types::normal_float::NormalFloat::try_from(2.0).value()}}});
    // A price push replaces both sides at once. The 1.25 from the earlier push is gone and not
    // merged with the new 2.0.
    EXPECT_EQ(w().market_prices.at({gold, kLbtc}), (markets::Price{std::nullopt, 2.0}));
}

TEST_F(ServerEvents, OtherPushesAreLoggedAndDropped) {
    add(DbId{1});
    // A copy, not a reference, so it still holds the old state after the status push below.
    const auto before = w().server_status;
    const Effects& effects = push(api::Notification{mkt::Notification{mkt::HistoryUpdatedNotif{}}});
    EXPECT_TRUE(effects.empty());
    std::size_t ignored = 0;
    for (const auto& record : capture.sink().records()) {
        // Only the prefix is compared, as the rest of the message describes the notification.
        ignored += record.message.starts_with("ignored server notification: ");
    }
    EXPECT_EQ(ignored, 1u);
    push(api::Notification{build::server_status()});
    EXPECT_EQ(w().server_status, build::server_status());
    EXPECT_NE(before, w().server_status);
}

TEST_F(ServerEvents, TheContinuationsStoreTheirAnswersAndLogTheRest) {
    add(DbId{1});
    // Stored before connecting, since the peg status request, number 13, is made from it during
    // the connection.
    w().pegs = {stored_peg(0x44)};
    build::registry(m, Network::Testnet, {build::asset_meta(build::asset(0x61), "Gold", "GLD", 2)});
    // With the two price requests sent, the status and everything after it would move up by two,
    // and the ids used below would hit other requests.
    m.prices[Network::Testnet].refresh_timer = TimerId::make();  // no price requests
    ready_server(h, 1);
    // 1 ListMarkets, 2 Assets, 3 ServerStatus, 4 to 12 SubscribeValue, 13 PegStatus.
    ASSERT_EQ(m.server_requests.size(), 13u);
    using velmarin_wallet::server::Error;
    namespace error = velmarin_wallet::server::error;
    // A valid response of the wrong method. It reaches the branch for unexpected answers, which is
    // separate from the one for errors.
    const auto ping = [] {
        return velmarin_wallet::server::Result{api::Response::make<api::Method::Ping>()};
    };

    answer(4, Error{error::RequestTimeout{}});
    EXPECT_EQ(count("SubscribeValue PegInMinAmount failed: request timeout"), 1u);
    answer(5, ping());
    EXPECT_EQ(count("unexpected SubscribeValue response"), 1u);
    // The right answer carries no value: it only confirms the subscription, and the values
    // themselves come as pushes.
    answer(6, api::Response::make<api::Method::SubscribeValue>());

    answer(3, ping());
    EXPECT_EQ(count("unexpected ServerStatus response"), 1u);
    EXPECT_FALSE(w().server_status);

    // The page is set up only now, so the check after the wrong answer covers that answer alone.
    history_page();
    answer(13, ping());
    EXPECT_EQ(count("unexpected PegStatus response"), 1u);
    EXPECT_FALSE(history_rebuilt());

    answer(1, ping());
    EXPECT_EQ(count("unexpected ListMarkets response"), 1u);
    EXPECT_FALSE(w().markets);

    // Asked again, and answered.
    h.run([](Model& model, Effects& e) {
        wallet::request_peg_status(model, DbId{1}, build::order_id(0x44), e);
    });
    // Request 13 was used up by the wrong answer, so the repeated question got the next id, 14.
    // This error comes from the server, unlike the timeout above, and is logged with the order it
    // concerns.
    answer(14, Error{error::Server{api::Error{api::ErrorCode::Unknown, "no such order"}}});
    EXPECT_NE(
        capture.sink().text().find("PegStatus " + build::order_id(0x44).to_string() + " failed: "),
        std::string::npos);
    h.run([](Model& model, Effects& e) {
        wallet::request_peg_status(model, DbId{1}, build::order_id(0x44), e);
    });
    answer(15, api::Response::make<api::Method::PegStatus>(build::peg_status(0x44, true)));
    EXPECT_TRUE(w().peg_statuses.contains(build::order_id(0x44)));
    // The stored status changes what the history shows, so a good answer rebuilds it, where the
    // wrong one did not.
    EXPECT_TRUE(history_rebuilt());
}

TEST_F(ServerEvents, TheMarketListMakesTheMarketAssetsInOrderOfFirstUse) {
    add(DbId{1});
    const auto gold = build::asset(0x61);
    const auto silver = build::asset(0x62);
    // Left out of the registry on purpose, to be counted as unknown and skipped in the asset list.
    const auto unknown = build::asset(0x63);
    build::registry(
        m, Network::Testnet,
        {build::asset_meta(gold, "Gold", "GLD", 2), build::asset_meta(silver, "Silver", "SLV", 0)},
        "http://registry.invalid");
    ready_server(h, 1);
    // Base comes before quote in each market, and repeats are dropped: silver, L-BTC, the unknown
    // one, gold. Without the unknown one, three assets remain in that order.
    const auto& effects =
        answer(1, api::Response::make<api::Method::Market>(mkt::Response{mkt::ListMarketsResponse{
                      {market(silver, kLbtc), market(unknown, gold), market(gold, silver)}, {}}}));
    EXPECT_EQ(count("loaded 3 markets"), 1u);
    EXPECT_EQ(count("3 markets with 3 known assets, 1 unknown"), 1u);
    const auto& assets = w().market_assets;
    ASSERT_EQ(assets.size(), 3u);
    EXPECT_EQ(assets[0].asset_id, silver);
    EXPECT_EQ(assets[1].asset_id, kLbtc);  // the policy asset of a market is listed too
    EXPECT_EQ(assets[2].asset_id, gold);
    EXPECT_EQ(assets[1].image.value, 4u);
    // The image is copied from the entry itself, so this compares the other fields only; the next
    // check covers the images.
    EXPECT_EQ(assets[2], (wallet::AssetInfo{gold, "Gold", "GLD", 2, assets[2].image}));
    EXPECT_NE(assets[0].image, assets[2].image);
    // The registry is asked for every asset but L-BTC, the unknown one among them.
    std::set<std::string> asked;
    // A set, because only the presence of an address matters, not the order of the requests.
    for (const auto* http : effects_of<effect::Http>(effects)) asked.insert(http->request.url);
    EXPECT_TRUE(asked.contains("http://registry.invalid/v2/assets/" + unknown.to_string()));
    EXPECT_FALSE(asked.contains("http://registry.invalid/v2/assets/" + kLbtc.to_string()));

    // A later list replaces the earlier one.
    m.server_requests.clear();
    ready_server(h, 1);
    // The id counter runs on over connections, so the market request is no longer number 1. As the
    // old entries were cleared, it is the first one in the map.
    const auto first = m.server_requests.begin()->first.value;
    answer(first, api::Response::make<api::Method::Market>(
                      mkt::Response{mkt::ListMarketsResponse{{market(gold, kLbtc)}, {}}}));
    ASSERT_EQ(w().markets->size(), 1u);
    // Gold and L-BTC from the single new market; silver must not linger from the earlier list.
    EXPECT_EQ(w().market_assets.size(), 2u);
}

}  // namespace
}  // namespace velmarin_desktop::model
