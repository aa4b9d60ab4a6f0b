// The quote subscription cycle of the instant swap: starts and their start_quotes requests (the
// wire bytes through the market API writer), the answer and its retry, restarts and Close, quote
// notifications with their amounts, expiry, the server link, and the application's entry points.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "velmarin_api/src/message.h"
#include "velmarin_desktop/tests/instant_swap_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

namespace m = ui::swap_msg;
namespace qs = swap::quote_state;
using namespace std::chrono_literals;
using velmarin_api::mkt::QuoteError;
using velmarin_api::mkt::QuoteLowBalance;
using velmarin_api::mkt::StartQuotesResponse;

// Returns an empty request after a failed expectation, so a missing outcome fails the test instead
// of dereferencing an empty optional. The outcome is taken by value so that its request can be
// moved out.
velmarin_api::mkt::StartQuotesRequest request_of(std::optional<swap::Outcome> o) {
    EXPECT_TRUE(o && std::holds_alternative<swap::outcome::StartQuotes>(*o));
    if (!o || !std::holds_alternative<swap::outcome::StartQuotes>(*o)) return {};
    return std::move(std::get<swap::outcome::StartQuotes>(*o).request);
}

// With no amount typed the popup asks for an indicative quote of a fixed size. It is counted in
// L-BTC if the pair has it (25,000 units, 0.00025 L-BTC), else in the base asset (2,500,000,000
// units, 25 USDt). The direction is seen from that counted asset: Sell when it is delivered, Buy
// when it is received, even where it is the quote of the market.
TEST_F(SwapTest, AStartWithoutAnAmountProbesForThePrice) {
    struct Case {
        const char* what;
        MarketInfo market;
        elements::AssetId deliver;
        // The side of the market in which the amount is counted, not the side that is delivered.
        AssetType asset_type;
        std::uint64_t amount;
        TradeDir trade_dir;
    };
    const Case cases[] = {
        {"L-BTC is the base, delivered", market(kLbtc, kUsdt), kLbtc, AssetType::Base, 25'000,
         TradeDir::Sell},
        {"L-BTC is the base, received", market(kLbtc, kUsdt), kUsdt, AssetType::Base, 25'000,
         TradeDir::Buy},
        {"L-BTC is the quote, delivered", market(kUsdt, kLbtc), kLbtc, AssetType::Quote, 25'000,
         TradeDir::Sell},
        {"L-BTC is the quote, received", market(kUsdt, kLbtc), kUsdt, AssetType::Quote, 25'000,
         TradeDir::Buy},
        {"no L-BTC, base delivered", market(kUsdt, kEur), kUsdt, AssetType::Base, 2'500'000'000,
         TradeDir::Sell},
        {"no L-BTC, base received", market(kUsdt, kEur), kEur, AssetType::Base, 2'500'000'000,
         TradeDir::Buy},
    };
    // Both assets have coins, so the empty utxos below come from the probe and not from an empty
    // wallet.
    coin(Account::P2wpkh, kLbtc, 1'000);
    coin(Account::P2wpkh, kUsdt, 1'000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wallet().markets = std::vector{c.market};
        auto popup = open();
        // The popup picks its own first pair; cases that deliver the other asset reach it by a
        // flip.
        if (popup.deliver_asset != c.deliver) popup.update(model.wallets, m::Flip{}, {});
        ASSERT_EQ(popup.deliver_asset, c.deliver);
        ASSERT_TRUE(popup.started.has_value());
        EXPECT_TRUE(popup.started->indicative);
        // The start waits for its addresses. Their arrival is what yields the StartQuotes outcome.
        const auto request = request_of(arrive(popup));
        EXPECT_EQ(request.asset_pair, c.market.asset_pair);
        EXPECT_EQ(request.asset_type, c.asset_type);
        EXPECT_EQ(request.amount, c.amount);
        EXPECT_EQ(request.trade_dir, c.trade_dir);
        EXPECT_TRUE(request.utxos.empty());
        EXPECT_TRUE(request.instant_swap);
    }
}

// The price is 0.015 USDt / 0.00025 L-BTC = 60. The status stays Empty and no amount or fee is
// shown, since the user has not asked for a particular swap.
TEST_F(SwapTest, AProbeOnlySetsThePriceLine) {
    auto popup = open();
    subscribe(popup);
    popup.on_quote(model.wallets, quote_notif(success(25'000, 1'500'000)), 0s);
    const auto page = std::get<ui::page::InstantSwap>(popup.view(model.wallets).at(0));
    EXPECT_EQ(page.status, ui::SwapQuoteStatus(ui::swap_status::Empty{}));
    EXPECT_EQ(page.price, "1 L-BTC = 60.00000000 USDt");
    EXPECT_EQ(page.receive_amount, "");
    EXPECT_FALSE(page.server_fee.has_value());
    // A low balance of a probe leaves nothing but the price.
    popup.on_quote(model.wallets, quote_notif(QuoteLowBalance{25'000, 1'750'000, 0, 0, 0}), 0s);
    EXPECT_EQ(popup.quote, swap::QuoteState(qs::NoQuote{}));
    // 1,750,000 units of USDt for 25,000 of L-BTC: 0.0175 / 0.00025 = 70.
    EXPECT_DOUBLE_EQ(*popup.last_price, 70.0);
}

// Compares the whole serialized request, so the field order, the hex byte order and the nulls are
// all part of the check. Both cases deliver L-BTC and therefore send the same two coins, the first
// and the third; the USDt coin between them is left out.
TEST_F(SwapTest, StartQuotesCarriesTheTypedAmountAndTheDeliveredCoins) {
    coin(Account::P2wpkh, kLbtc, 70'000, 3);
    coin(Account::P2wpkh, kUsdt, 5'000);
    coin(Account::P2wpkh, kLbtc, 40'000, 4);
    // The local variable does not hide the namespace of the same name: in front of :: the compiler
    // looks up namespaces, types and templates, never variables.
    const std::string base = base::to_hex_reversed(kLbtc.span());
    const std::string quote = base::to_hex_reversed(kUsdt.span());
    const std::string blinder = "01" + std::string(62, '0');
    const auto coin_json = [&](std::uint8_t txid, std::uint32_t vout, std::uint64_t value) {
        return R"({"txid":")" + base::to_hex_reversed(build::txid(txid).span()) + R"(","vout":)" +
               std::to_string(vout) + R"(,"asset":")" + base + R"(","asset_bf":")" + blinder +
               R"(","value":)" + std::to_string(value) + R"(,"value_bf":")" + blinder +
               R"(","redeem_script":null})";
    };
    const auto a = addresses();
    // Everything after trade_dir is the same in both cases. The final brackets close start_quotes,
    // Market, its wrapper, the Request array and the outer object.
    const std::string tail = R"(,"utxos":[)" + coin_json(1, 0, 70'000) + "," +
                             coin_json(3, 0, 40'000) + R"(],"receive_address":")" +
                             a.receive.to_string() + R"(","change_address":")" +
                             a.change.to_string() +
                             R"(","order_id":null,"private_id":null,"instant_swap":true,)"
                             R"("dealer_filter":null}}}]})";
    const std::string head = R"({"Request":[{"Int":20},{"Market":{"start_quotes":{"asset_pair":)"
                             R"({"base":")" +
                             base + R"(","quote":")" + quote + R"("})";
    struct Case {
        const char* what;
        ui::UiInstantSwap typed;
        std::string expected;
    };
    // Spaces around a number are dropped and a comma serves as decimal point: " 0.0011 " gives
    // 110,000 units, and "12,5" gives 12.5 * 10^8 = 1,250,000,000. A typed receive amount is
    // counted in USDt, the quote, and the direction becomes Buy.
    const Case cases[] = {
        {"a deliver amount", m::SetDeliverAmount{" 0.0011 "},
         head + R"(,"asset_type":"Base","amount":110000,"trade_dir":"Sell")" + tail},
        {"a receive amount", m::SetReceiveAmount{"12,5"},
         head + R"(,"asset_type":"Quote","amount":1250000000,"trade_dir":"Buy")" + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto popup = open();
        popup.update(model.wallets, c.typed, {});
        ASSERT_TRUE(popup.started.has_value());
        EXPECT_FALSE(popup.started->indicative);
        auto request = request_of(arrive(popup));
        EXPECT_EQ(
            velmarin_api::write_request(velmarin_api::RequestId{std::int64_t{20}},
                                        velmarin_api::Request::make<velmarin_api::Method::Market>(
                                            velmarin_api::mkt::Request{std::move(request)})),
            c.expected);
        // Once only per start.
        EXPECT_FALSE(popup.start_request(addresses()).has_value());
    }
}

// The typed text stays on the page next to the error, so the user can correct it. The third case
// has nine decimals where L-BTC allows eight.
TEST_F(SwapTest, AnAmountThatDoesNotParseStartsNothing) {
    struct Case {
        std::string typed;
        std::string status;
    };
    const Case cases[] = {
        {"0", "amount must be greater than zero"},
        {"1.5x", "invalid amount"},
        {"0.123456789", "too many decimal places, at most 8 allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto popup = open();
        // No StopQuotes either: the probe begun at opening was still waiting for its addresses, so
        // the server knew nothing of it.
        EXPECT_TRUE(popup.update(model.wallets, m::SetDeliverAmount{c.typed}, {}).empty());
        // The probe is gone as well; a bad amount does not fall back to asking for the price.
        EXPECT_FALSE(popup.started.has_value());
        EXPECT_EQ(popup.quote, swap::QuoteState(qs::Failed{c.status}));
        const auto page = std::get<ui::page::InstantSwap>(popup.view(model.wallets).at(0));
        EXPECT_EQ(page.status, ui::SwapQuoteStatus(ui::swap_status::Error{c.status}));
        EXPECT_EQ(page.deliver_amount, c.typed);
    }
}

// Some obstacles leave the popup without a start and without outcomes: the link being down, or a
// pause. The others, from a missing market to a closed wallet, are shown as a Failed quote. Each
// is set up on the same popup, and the earlier one is undone where it would hide the next.
TEST_F(SwapTest, AStartNeedsTheLinkTheMarketsAndAKnownPair) {
    auto popup = open();
    popup.update(model.wallets, m::SetDeliverAmount{"1"}, {});
    ASSERT_TRUE(popup.started.has_value());

    wallet().server_connected = false;
    EXPECT_TRUE(popup.restart(model.wallets).empty());
    EXPECT_FALSE(popup.started.has_value());
    EXPECT_FALSE(std::get<ui::page::InstantSwap>(popup.view(model.wallets).at(0)).connected);
    wallet().server_connected = true;

    popup.paused = true;
    EXPECT_TRUE(popup.restart(model.wallets).empty());
    EXPECT_FALSE(popup.started.has_value());
    popup.paused = false;

    // The pair of two listed assets that no market joins.
    popup.receive_asset = kGold;
    popup.restart(model.wallets);
    EXPECT_EQ(popup.quote, swap::QuoteState(qs::Failed{"no such market"}));
    popup.receive_asset = kUsdt;
    // Without its asset entry the typed amount has no known number of decimals and cannot be
    // turned into units.
    wallet().market_assets.erase(wallet().market_assets.begin());  // L-BTC, the typed asset
    popup.restart(model.wallets);
    EXPECT_EQ(popup.quote, swap::QuoteState(qs::Failed{"unknown asset"}));
    model.wallets.clear();
    popup.restart(model.wallets);
    EXPECT_EQ(popup.quote, swap::QuoteState(qs::Failed{"the wallet is closed"}));
}

// Each start has an id one higher than the last, and an answer or retry counts only if it names
// the right one. The ids first to fifth follow one popup through success, final failure, retryable
// failure and a change by the user.
TEST_F(SwapTest, TheAnswerToStartQuotesStartsTheSubscriptionOrItsRetry) {
    auto popup = open();
    popup.update(model.wallets, m::SetDeliverAmount{"1"}, {});
    arrive(popup);
    const auto first = popup.started->start_id;
    EXPECT_TRUE(
        popup.quotes_started(first, StartQuotesResponse{QuoteSubId{7}, AssetType::Base}).empty());
    // The answer is kept with the start: the id by which quotes are matched, and the side in which
    // the fees are charged.
    EXPECT_EQ(popup.started->subscription, (swap::Subscription{QuoteSubId{7}, AssetType::Base}));

    // A failure without retry: the subscription is gone, and nothing is to stop.
    popup.restart(model.wallets);
    const auto second = popup.started->start_id;
    EXPECT_EQ(second, first + 1);
    EXPECT_TRUE(
        popup.quotes_started(second, std::unexpected(swap::StartFailure{"request timeout", false}))
            .empty());
    EXPECT_FALSE(popup.started.has_value());
    EXPECT_EQ(popup.quote, swap::QuoteState(qs::Failed{"request timeout"}));
    // No StopQuotes comes first, because the failure already cleared the start. The request goes
    // out at once, since the addresses from the first start are still kept.
    EXPECT_EQ(kinds(popup.restart(model.wallets)), std::vector{kind<swap::outcome::StartQuotes>()});

    // A coin the server does not know: shown, and retried after 1 s with the same sources.
    const auto third = popup.started->start_id;
    const auto failed = popup.quotes_started(
        third, std::unexpected(swap::StartFailure{"server error: UnknownUtxo: spent", true}));
    ASSERT_EQ(kinds(failed), std::vector{kind<swap::outcome::RetryStart>()});
    EXPECT_EQ(std::get<swap::outcome::RetryStart>(failed[0]).start_id, third);
    EXPECT_EQ(popup.quote, swap::QuoteState(qs::Failed{"server error: UnknownUtxo: spent"}));
    // The retry is a start of its own with a new id, so it gets its own answer.
    const auto retried = popup.retry_start(model.wallets, third);
    ASSERT_EQ(kinds(retried), std::vector{kind<swap::outcome::StartQuotes>()});
    EXPECT_EQ(std::get<swap::outcome::StartQuotes>(retried[0]).start_id, third + 1);
    // Each failure retries once.
    EXPECT_TRUE(popup.retry_start(model.wallets, third).empty());

    // The user changed something before the retry: the retry does nothing, and the old start's
    // answer is ignored.
    const auto fourth = popup.started->start_id;
    popup.quotes_started(fourth, std::unexpected(swap::StartFailure{"spent", true}));
    // A new amount restarts the subscription and thereby cancels the pending retry of the fourth
    // start.
    popup.update(model.wallets, m::SetDeliverAmount{"2"}, {});
    const auto fifth = popup.started->start_id;
    EXPECT_TRUE(popup.retry_start(model.wallets, fourth).empty());
    EXPECT_EQ(popup.started->start_id, fifth);
    // A late answer to a replaced start. Taking subscription 8 would tie the current start to
    // quotes for the old amount.
    popup.quotes_started(fourth, StartQuotesResponse{QuoteSubId{8}, AssetType::Base});
    EXPECT_FALSE(popup.started->subscription.has_value());
}

// start_result() reduces the server's reply to a subscription or to a text with a retry flag. The
// flag is set for UnknownUtxo and for no other case here. A well-formed reply of the wrong kind is
// a failure too, whether it comes from the market method or from another.
TEST(InstantSwapStartResult, TellsTheRetryableFailureFromTheOthers) {
    namespace server = velmarin_wallet::server;
    using velmarin_api::Method;
    using velmarin_api::Response;
    const auto api_error = [](velmarin_api::ErrorCode code, std::string message) {
        return server::Error(server::error::Server{velmarin_api::Error{code, std::move(message)}});
    };
    struct Case {
        const char* what;
        // A function, so that each case builds its reply when it is checked.
        std::function<server::Result()> result;
        swap::StartResult expected;
    };
    const Case cases[] = {
        {"the subscription",
         [] {
             return Response::make<Method::Market>(
                 velmarin_api::mkt::Response{StartQuotesResponse{QuoteSubId{4}, AssetType::Quote}});
         },
         StartQuotesResponse{QuoteSubId{4}, AssetType::Quote}},
        {"an unknown coin",
         [&] { return api_error(velmarin_api::ErrorCode::UnknownUtxo, "utxo is spent"); },
         std::unexpected(swap::StartFailure{"server error: UnknownUtxo: utxo is spent", true})},
        {"another API error",
         [&] { return api_error(velmarin_api::ErrorCode::ServerError, "no dealers"); },
         std::unexpected(swap::StartFailure{"server error: ServerError: no dealers", false})},
        {"a time-out", [] { return server::Error(server::error::RequestTimeout{}); },
         std::unexpected(swap::StartFailure{"request timeout", false})},
        {"another market answer",
         [] {
             return Response::make<Method::Market>(
                 velmarin_api::mkt::Response{velmarin_api::mkt::StopQuotesResponse{}});
         },
         std::unexpected(swap::StartFailure{"unexpected server response", false})},
        {"another method's answer", [] { return Response::make<Method::Ping>(); },
         std::unexpected(swap::StartFailure{"unexpected server response", false})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(swap::start_result(c.result()), c.expected);
    }
}

// Fees raise the delivered amount when charged in the delivered asset, and lower the received
// amount otherwise. Base delivered, fee in quote: 6,000 - 30 - 10 = 5,960 received. Base
// delivered, fee in base: 100,000 + 30 + 10 = 100,040 delivered.
TEST(InstantSwapQuoteAmounts, AppliesTheFeesOnTheSideTheyAreChargedIn) {
    constexpr std::uint64_t kMax = UINT64_MAX;
    struct Case {
        const char* what;
        // In order: the base amount, the quote amount, the server fee and the fixed fee, all in
        // the smallest units of their asset.
        std::uint64_t a, b, s, x;
        bool fee_in_quote, deliver_is_quote;
        std::uint64_t deliver, receive;
        // The price includes the server fee but not the fixed one, and the dealer's price includes
        // neither. In the first case (60.00 - 0.30) / 0.001 = 59,700 against 60.00 / 0.001 =
        // 60,000.
        double price, dealer_price;
    };
    // 0.001 L-BTC (8 decimals) for 60.00 EURx (2 decimals), fees 30 + 10.
    const Case cases[] = {
        {"base delivered, fee in quote", 100'000, 6'000, 30, 10, true, false, 100'000, 5'960,
         59700.0, 60000.0},
        {"base delivered, fee in base", 100'000, 6'000, 30, 10, false, false, 100'040, 6'000,
         59982.00539838049, 60000.0},
        {"quote delivered, fee in quote", 100'000, 6'000, 30, 10, true, true, 6'040, 100'000,
         60300.0, 60000.0},
        {"quote delivered, fee in base", 100'000, 6'000, 30, 10, false, true, 6'000, 99'960,
         60018.00540162048, 60000.0},
        {"sums stop at the top", kMax - 5, 6'000, 30, kMax, false, false, kMax, 6'000,
         60.0 / (18446744073709551615.0 / 1e8), 60.0 / (18446744073709551615.0 / 1e8)},
        {"differences stop at zero", 20, 6'000, 30, 10, false, true, 6'000, 0, 0.0, 300000000.0},
        {"nothing of the base", 0, 6'000, 30, 10, true, false, 0, 5'960, 0.0, 0.0},
    };
    // The last three cases cover the limits. UINT64_MAX - 5 + 30 stays at UINT64_MAX instead of
    // wrapping to a tiny amount, and 20 - 30 becomes 0. A base amount of 0 gives the price 0.0
    // rather than a division by zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got =
            swap::quote_amounts(c.a, c.b, c.s, c.x, c.fee_in_quote, c.deliver_is_quote, 8, 2);
        EXPECT_EQ(got.deliver_amount, c.deliver);
        EXPECT_EQ(got.receive_amount, c.receive);
        EXPECT_EQ(got.server_fee, c.s);
        EXPECT_EQ(got.fixed_fee, c.x);
        EXPECT_EQ(got.fee_in_quote, c.fee_in_quote);
        // In the overflow case both prices are equal, because UINT64_MAX - 5 and UINT64_MAX round
        // to the same double.
        EXPECT_DOUBLE_EQ(got.price, c.price);
        EXPECT_DOUBLE_EQ(got.dealer_price, c.dealer_price);
    }
}

// The popup accepts a quote only if its amount with fees equals the typed one, here 100,000 units.
// A base amount of 100,000 plus 30 + 10 is 100,040 and becomes the Max text; 99,960 plus 40
// matches and is taken.
TEST_F(SwapTest, APopupQuoteForAnotherAmountShowsTheMaximum) {
    // 0.001 L-BTC typed, the fee charged in L-BTC: the dealer must leave room for it.
    const auto run = [&](swap::Model& instance, velmarin_api::mkt::QuoteStatus status) {
        instance.on_quote(model.wallets, quote_notif(std::move(status)), 0s);
        return instance.quote;
    };
    auto popup = open();
    popup.update(model.wallets, m::SetDeliverAmount{"0.001"}, {});
    subscribe(popup, AssetType::Base);
    EXPECT_EQ(run(popup, success(100'000, 6'000'000'000, 30, 10)),
              swap::QuoteState(qs::Failed{"Max: 0.00100040 L-BTC"}));
    // The price line is updated even though the quote was turned down: 60 USDt / 0.00100030 L-BTC,
    // with the server fee alone added.
    EXPECT_DOUBLE_EQ(*popup.last_price, 60.0 / (100'030 / 1e8));
    EXPECT_TRUE(
        std::holds_alternative<qs::Quoted>(run(popup, success(99'960, 6'000'000'000, 30, 10))));
    // The amount is compared before the balance, so a low balance for another amount also shows
    // the maximum.
    EXPECT_EQ(run(popup, QuoteLowBalance{100'000, 6'000'000'000, 30, 10, 50'000}),
              swap::QuoteState(qs::Failed{"Max: 0.00100040 L-BTC"}));
    const auto low = run(popup, QuoteLowBalance{99'960, 6'000'000'000, 30, 10, 50'000});
    ASSERT_TRUE(std::holds_alternative<qs::LowBalance>(low));
    EXPECT_EQ(std::get<qs::LowBalance>(low).available, 50'000u);
    EXPECT_EQ(run(popup, QuoteError{"no dealer"}), swap::QuoteState(qs::Failed{"no dealer"}));

    // The order form takes the same quote as it comes.
    auto form = open();
    // Setting the order makes this instance an order form. Its amount is written directly and
    // followed by restart(), since the form ignores the popup's amount messages.
    form.order =
        swap::OrderState{AssetPair{kLbtc, kUsdt}, ui::TradeSide::Sell, ui::MarketAsset::Base};
    form.amount = "0.001";
    form.restart(model.wallets);
    ASSERT_TRUE(form.started.has_value());
    EXPECT_FALSE(form.started->instant_swap);
    subscribe(form, AssetType::Base);
    const auto taken = run(form, success(100'000, 6'000'000'000, 30, 10));
    ASSERT_TRUE(std::holds_alternative<qs::Quoted>(taken));
    // The quote the popup refused above: the fees simply come on top, 100,000 + 30 + 10.
    EXPECT_EQ(std::get<qs::Quoted>(taken).amounts.deliver_amount, 100'040u);
}

// The lifetime is the smaller of the server's ttl and 3,600,000 ms. One millisecond more still
// gives 3,600 s. A ttl of 0 yields a quote that ends at the instant it came, with a timer of zero
// length.
TEST_F(SwapTest, AQuoteLivesForItsTtlAtMostAnHour) {
    auto popup = open();
    subscribe(popup);
    struct Case {
        std::uint64_t ttl_ms;
        std::chrono::nanoseconds life;
    };
    const Case cases[] = {{5'000, 5s}, {3'600'000, 3600s}, {3'600'001, 3600s}, {0, 0s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ttl_ms);
        const auto out = popup.on_quote(
            model.wallets, quote_notif(success(25'000, 1'500'000, 0, 0, c.ttl_ms)), 100s);
        ASSERT_EQ(kinds(out), std::vector{kind<swap::outcome::QuoteTimer>()});
        EXPECT_EQ(std::get<swap::outcome::QuoteTimer>(out[0]).duration, c.life);
        // The end is kept as a point in time, 100 s + 5 s = 105 s in the first case, so that
        // expire() can compare it with the clock whichever timer fired.
        EXPECT_EQ(std::get<qs::Quoted>(popup.quote).expires_at, 100s + c.life);
    }
}

// Timers are not cancelled when a newer quote comes. Instead expire() checks the time it is given
// against the current quote's own end, so an early call does nothing.
TEST_F(SwapTest, AQuoteExpiresAtItsInstantAndANewerOneOutlivesAnOlderTimer) {
    auto popup = open();
    subscribe(popup);
    popup.on_quote(model.wallets, quote_notif(success(25'000, 1'500'000, 0, 0, 5'000, 1)), 0s);
    popup.expire(5s - 1ns);
    EXPECT_TRUE(std::holds_alternative<qs::Quoted>(popup.quote));
    // The end itself counts as expired; one nanosecond before, the quote still held.
    popup.expire(5s);
    EXPECT_EQ(popup.quote, swap::QuoteState(qs::NoQuote{}));

    popup.on_quote(model.wallets, quote_notif(success(25'000, 1'500'000, 0, 0, 5'000, 2)), 10s);
    popup.on_quote(model.wallets, quote_notif(success(25'000, 1'500'000, 0, 0, 5'000, 3)), 13s);
    // Quote 2 would end at 10 + 5 = 15 s, but quote 3 has replaced it and lasts until 13 + 5 = 18
    // s.
    popup.expire(15s);  // the first of the two timers
    ASSERT_TRUE(std::holds_alternative<qs::Quoted>(popup.quote));
    EXPECT_EQ(std::get<qs::Quoted>(popup.quote).quote_id, QuoteId{3});
}

// A notification is dropped unless the start has a subscription with the same id and both assets
// of the pair are known. A dropped one returns no outcome, so no timer is set for it either.
TEST_F(SwapTest, QuotesOfNoCurrentSubscriptionChangeNothing) {
    auto popup = open();
    popup.update(model.wallets, m::SetDeliverAmount{"1"}, {});
    const auto notif = quote_notif(success(100'000'000, 6'000'000'000));
    // Requested, not answered yet.
    arrive(popup);
    // Until the answer comes there is no subscription id to match, so the quote cannot be tied to
    // this start.
    EXPECT_TRUE(popup.on_quote(model.wallets, notif, 0s).empty());
    EXPECT_EQ(popup.quote, swap::QuoteState(qs::NoQuote{}));
    subscribe(popup);
    // Another subscription's.
    EXPECT_TRUE(popup.on_quote(model.wallets, quote_notif(success(100'000'000, 1), 6), 0s).empty());
    EXPECT_EQ(popup.quote, swap::QuoteState(qs::NoQuote{}));
    // An asset of the pair no longer known.
    wallet().market_assets.pop_back();
    wallet().market_assets.erase(wallet().market_assets.begin() + 1);  // USDt
    // The id matches this time, but without USDt's entry its amounts cannot be scaled into a
    // price.
    EXPECT_TRUE(popup.on_quote(model.wallets, notif, 0s).empty());
    EXPECT_EQ(popup.quote, swap::QuoteState(qs::NoQuote{}));
    EXPECT_FALSE(popup.last_price.has_value());
}

// StopQuotes is sent once a request has gone out, even before its answer, and never for a start
// that still waits for addresses. It comes before the new StartQuotes or the Close, so the old
// subscription ends first.
TEST_F(SwapTest, RestartAndCloseStopOnlyARequestedSubscription) {
    auto popup = open();
    ASSERT_TRUE(popup.started.has_value());
    // Still waiting for its addresses: nothing to stop.
    EXPECT_TRUE(popup.restart(model.wallets).empty());
    arrive(popup);
    // Planted leftovers of an earlier start, which the restart has to clear.
    popup.quote = qs::Failed{"old"};
    popup.retry = 3;
    EXPECT_EQ(kinds(popup.restart(model.wallets)),
              (std::vector{kind<swap::outcome::StopQuotes>(), kind<swap::outcome::StartQuotes>()}));
    EXPECT_EQ(popup.quote, swap::QuoteState(qs::NoQuote{}));
    EXPECT_FALSE(popup.retry.has_value());

    EXPECT_EQ(kinds(popup.update(model.wallets, ui::page_msg::Close{}, {})),
              (std::vector{kind<swap::outcome::StopQuotes>(), kind<swap::outcome::Close>()}));
    EXPECT_FALSE(popup.started.has_value());
    // The first Close already cleared the start, so nothing is left to stop.
    EXPECT_EQ(kinds(popup.update(model.wallets, ui::page_msg::Close{}, {})),
              std::vector{kind<swap::outcome::Close>()});

    // While a quote is accepted, Close is ignored and a restart only stops.
    popup.restart(model.wallets);
    // Closing now would lose the popup while the swap is under way, and a new subscription could
    // replace the quote being accepted.
    popup.accept = swap::accept_state::Accepting{};
    EXPECT_TRUE(popup.update(model.wallets, ui::page_msg::Close{}, {}).empty());
    EXPECT_EQ(kinds(popup.restart(model.wallets)), std::vector{kind<swap::outcome::StopQuotes>()});
    EXPECT_FALSE(popup.started.has_value());
}

// The subscription ends with the connection, so server_disconnected() clears the start, the quote
// and the open review without any outcome. Clearing the start is also what keeps the next one from
// sending a stop.
TEST_F(SwapTest, TheServerLinkDownDropsTheSubscriptionAndUpStartsAnew) {
    auto popup = open();
    subscribe(popup);
    popup.on_quote(model.wallets, quote_notif(success(25'000, 1'500'000)), 0s);
    popup.review = swap::Review{};
    popup.server_disconnected();
    EXPECT_FALSE(popup.started.has_value());
    EXPECT_EQ(popup.quote, swap::QuoteState(qs::NoQuote{}));
    EXPECT_FALSE(popup.review.has_value());

    // Back up: no stop_quotes for the dead subscription, the kept addresses serve at once.
    wallet().server_connected = true;
    const auto out = popup.server_connected(model.wallets);
    EXPECT_EQ(kinds(out), std::vector{kind<swap::outcome::StartQuotes>()});
    EXPECT_TRUE(popup.address_cache.has_value());

    // A server-resolved receive address holds for one session only.
    popup.address_cache->first.receive = swap::address_source::AmpAsset{kEur};
    popup.server_connected(model.wallets);
    EXPECT_FALSE(popup.address_cache.has_value());
}

// Goes through the application's entry points instead of calling one instance. The popup and the
// order form are both open for one wallet, and each event must reach both of them, and neither
// when it names another wallet.
TEST_F(SwapTest, TheWalletsEventsReachTheInstancesOfThatWalletOnly) {
    link_up(harness, kSwapWallet);
    model.instant_swap = open();
    subscribe(*model.instant_swap);
    auto form = open();
    // The form keeps its own pair in its order, USDt/EURx, apart from the deliver asset that
    // open() chose.
    form.order =
        swap::OrderState{AssetPair{kUsdt, kEur}, ui::TradeSide::Buy, ui::MarketAsset::Base};
    form.amount = "0.01";
    form.restart(model.wallets);
    subscribe(form);
    model.markets = markets::Page{kSwapWallet,  std::move(form),
                                  false,        markets::book::Loading{},
                                  std::nullopt, ui::market_chart::Loading{}};
    const auto run = [&](auto step) {
        harness.run([&](Model& mm, Effects& effects) { step(mm, effects); });
    };

    run([](Model& mm, Effects& e) {
        // One notification serves both: the popup only probes, and for the form 1,000,000 units
        // are exactly the 0.01 USDt it asks for.
        mm.instant_swap_quote(kSwapWallet, quote_notif(success(1'000'000, 60'000'000)), e);
    });
    EXPECT_TRUE(std::holds_alternative<qs::Quoted>(model.instant_swap->quote));
    EXPECT_TRUE(std::holds_alternative<qs::Quoted>(model.markets->order.quote));
    // Another wallet's quote.
    model.instant_swap->quote = qs::NoQuote{};
    run([](Model& mm, Effects& e) {
        mm.instant_swap_quote(DbId{6}, quote_notif(success(1'000'000, 60'000'000)), e);
    });
    EXPECT_EQ(model.instant_swap->quote, swap::QuoteState(qs::NoQuote{}));

    // A rebuilt market list: the popup picks its assets again, both start anew.
    wallet().markets = std::vector{market(kEur, kUsdt), market(kUsdt, kEur)};
    // Read before the event, since a restart replaces the start they belong to.
    const auto popup_start = model.instant_swap->started->start_id;
    const auto form_start = model.markets->order.started->start_id;
    run([](Model& mm, Effects& e) { mm.instant_swap_markets_changed(kSwapWallet, e); });
    EXPECT_EQ(model.instant_swap->deliver_asset, kEur);
    EXPECT_EQ(model.instant_swap->receive_asset, kUsdt);
    EXPECT_EQ(model.markets->order.deliver_asset, kLbtc);  // untouched
    EXPECT_GT(model.instant_swap->started->start_id, popup_start);
    EXPECT_GT(model.markets->order.started->start_id, form_start);

    // A new login starts both again.
    model.instant_swap->quote = qs::Failed{"x"};
    model.markets->order.quote = qs::Failed{"x"};
    run([](Model& mm, Effects& e) { mm.instant_swap_server_connected(kSwapWallet, e); });
    EXPECT_EQ(model.instant_swap->quote, swap::QuoteState(qs::NoQuote{}));
    EXPECT_EQ(model.markets->order.quote, swap::QuoteState(qs::NoQuote{}));

    // Instances of a closed wallet get no market change.
    model.wallets.erase(kSwapWallet);
    model.instant_swap->quote = qs::Failed{"x"};
    run([](Model& mm, Effects& e) { mm.instant_swap_markets_changed(kSwapWallet, e); });
    EXPECT_EQ(model.instant_swap->quote, swap::QuoteState(qs::Failed{"x"}));
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
