// The order form of the Markets page: the assets its side and amount asset deliver, the panel's
// messages and their refusals, the review with its timer and validity, the panel's and the
// review's texts, the market check, the form numbers, and the pause while the popup of the same
// wallet is open.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "velmarin_desktop/src/model/instant_swap/order.h"
#include "velmarin_desktop/tests/instant_swap_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

namespace m = ui::order_msg;
namespace oq = ui::order_quote;
namespace qs = swap::quote_state;
using namespace std::chrono_literals;
using ui::MarketAsset;
using ui::TradeSide;

// Drives an order form through its life: a market and typed messages start a quote, a subscription
// and a notification make it live, Review opens the review, and ticks, a cancel or a close end it.
// form_on, quoted and review_of cover these stages and have to be used in that order. Time is
// passed in as an argument, so the tests move the clock to an exact expiry without waiting. Some
// states, such as an accept in progress, are written straight into the form to reach one rule
// alone. The last test runs the form inside the harness's model, next to the popup.
class OrderTest : public SwapTest {
protected:
    // An order form of the wallet on `pair`, its start (if any) waiting for its addresses.
    swap::Model form_on(const AssetPair& pair, TradeSide side = TradeSide::Buy,
                        MarketAsset asset = MarketAsset::Base, std::string amount = "") {
        auto form = swap::Model::order_form(kSwapWallet);
        // The order matters: setting a market puts the amount asset back to the base, and changing
        // the side or the amount asset clears the amount. The amount must therefore come last.
        form.set_market(model.wallets, pair);
        form.update_order(model.wallets, m::SetSide{side}, 0s);
        form.update_order(model.wallets, m::SetAmountAsset{asset}, 0s);
        if (!amount.empty()) form.update_order(model.wallets, m::SetAmount{std::move(amount)}, 0s);
        return form;
    }
    // The form quoted at `now`: base 100,000,000 for quote 60,000,000 of the pair, fees in the
    // quote asset, live for `ttl_ms`.
    void quoted(swap::Model& form, std::uint64_t ttl_ms = 30'000, std::uint64_t quote_id = 9,
                std::chrono::nanoseconds now = 0s) {
        // A second call for the same form keeps its subscription and just brings a newer quote on
        // it.
        if (!form.started->subscription) subscribe(form, AssetType::Quote);
        // The amounts come from the notification and do not depend on what was typed. The fees are
        // 30 for the server and 20 fixed, 50 units together, which the expected texts add to or
        // take from 0.6.
        form.on_quote(model.wallets,
                      quote_notif(success(100'000'000, 60'000'000, 30, 20, ttl_ms, quote_id)), now);
        ASSERT_TRUE(std::holds_alternative<qs::Quoted>(form.quote));
    }
    // Reads the review as it is drawn at `now`; it does not advance or close it. A page of another
    // kind makes std::get throw, which fails the test.
    ui::page::MarketOrderReview review_of(const swap::Model& form, std::chrono::nanoseconds now) {
        const auto pages = form.order_pages(model.wallets, now);
        EXPECT_EQ(pages.size(), 1u);
        if (pages.size() != 1) return {};
        return std::get<ui::page::MarketOrderReview>(pages[0]);
    }
};

// Selling delivers the amount asset itself and buying delivers the other one, so "buy L-BTC" pays
// in USDt. The request's asset type follows the amount asset and its direction follows the side,
// whatever is delivered.
TEST_F(OrderTest, TheSideAppliesToTheAmountAsset) {
    coin(Account::P2wpkh, kLbtc, 5'000'000);
    coin(Account::P2wpkh, kUsdt, 7'000'000);
    const struct {
        TradeSide side;
        MarketAsset asset;
        elements::AssetId delivered;
        AssetType asset_type;
        TradeDir trade_dir;
        const char* ticker;  // the review's: the amount asset's
    } cases[] = {
        {TradeSide::Sell, MarketAsset::Base, kLbtc, AssetType::Base, TradeDir::Sell, "L-BTC"},
        {TradeSide::Sell, MarketAsset::Quote, kUsdt, AssetType::Quote, TradeDir::Sell, "USDt"},
        {TradeSide::Buy, MarketAsset::Base, kUsdt, AssetType::Base, TradeDir::Buy, "L-BTC"},
        {TradeSide::Buy, MarketAsset::Quote, kLbtc, AssetType::Quote, TradeDir::Buy, "USDt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ticker) + (c.side == TradeSide::Sell ? " sell" : " buy"));
        auto form = form_on(AssetPair{kLbtc, kUsdt}, c.side, c.asset, "0.01");
        ASSERT_TRUE(form.started.has_value());
        EXPECT_FALSE(form.started->indicative);
        EXPECT_FALSE(form.started->instant_swap);
        EXPECT_EQ(form.started->asset_type, c.asset_type);
        EXPECT_EQ(form.started->trade_dir, c.trade_dir);
        // 0.01 at 8 decimals is 1,000,000 units.
        EXPECT_EQ(form.started->amount, 1'000'000u);
        // The wallet holds one coin of each asset, so the single offered coin tells which asset is
        // delivered.
        ASSERT_EQ(form.started->utxos.size(), 1u);
        EXPECT_EQ(form.started->utxos[0].asset, c.delivered);

        quoted(form);
        form.update_order(model.wallets, m::Review{}, 0s);
        const auto review = review_of(form, 0s);
        EXPECT_EQ(review.ticker, c.ticker);
        EXPECT_EQ(review.side, c.side);
        const auto view = form.order_view(wallet());
        ASSERT_TRUE(std::holds_alternative<oq::Quote>(view.quote));
        EXPECT_EQ(std::get<oq::Quote>(view.quote).amounts.deliver_quote, c.delivered == kUsdt);
    }
}

TEST_F(OrderTest, SideAndAmountAssetClearTheAmountAndBumpTheForm) {
    auto form = form_on(AssetPair{kLbtc, kUsdt}, TradeSide::Buy, MarketAsset::Base, "0.5");
    // Both differ from the form's starting Buy and Base, as a change to the value already set
    // would do nothing.
    const std::vector<ui::UiMarketOrder> changes = {m::SetSide{TradeSide::Sell},
                                                    m::SetAmountAsset{MarketAsset::Quote}};
    for (const auto& change : changes) {
        // Written to the field directly, because the previous round's change may have cleared it
        // and a message would do more than set the text.
        form.amount = "0.5";
        const auto revision = form.revision;
        EXPECT_TRUE(form.update_order(model.wallets, change, 0s).empty());
        EXPECT_EQ(form.amount, "");
        EXPECT_EQ(form.revision, revision + 1);
        // The same value again changes nothing.
        form.amount = "0.5";
        EXPECT_TRUE(form.update_order(model.wallets, change, 0s).empty());
        EXPECT_EQ(form.amount, "0.5");
        EXPECT_EQ(form.revision, revision + 1);
    }
    // A typed amount is kept as typed and leaves the form number alone.
    const auto revision = form.revision;
    form.update_order(model.wallets, m::SetAmount{" 0.25 "}, 0s);
    EXPECT_EQ(form.amount, " 0.25 ");
    EXPECT_EQ(form.revision, revision);
    // Another market: the side stays, the amount asset goes back to the base.
    form.set_market(model.wallets, AssetPair{kLbtc, kEur});
    EXPECT_EQ(form.order->side, TradeSide::Sell);
    EXPECT_EQ(form.order->amount_asset, MarketAsset::Base);
    EXPECT_EQ(form.amount, "");
    EXPECT_EQ(form.revision, revision + 1);

    // While accepting, and on the popup's instance.
    form.accept = swap::accept_state::Sent{};
    auto popup = open();
    // The form is refused for its Sent state, the popup for having no order. The side is Sell at
    // this point, so Buy would be a real change.
    for (auto* target : {&form, &popup}) {
        const auto out = target->update_order(model.wallets, m::SetSide{TradeSide::Buy}, 0s);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(std::get<swap::outcome::ShowError>(out[0]).text,
                  target == &form ? "unexpected state" : "not an order form");
        // A typed amount is dropped without an error message, unlike the side.
        EXPECT_TRUE(target->update_order(model.wallets, m::SetAmount{"1"}, 0s).empty());
    }
    EXPECT_EQ(popup.amount, "");
}

// Each case starts from a Sell form on which Max would work and breaks one condition. The wallet
// holds L-BTC in two accounts and no USDt, so switching the amount asset to the quote leaves
// nothing to sell.
TEST_F(OrderTest, MaxIsRefusedInItsOrder) {
    coin(Account::P2wpkh, kLbtc, 12'345'678);
    coin(Account::P2shWpkh, kLbtc, 10'000'000);
    const auto error_of = [&](swap::Model& form) {
        const auto out = form.update_order(model.wallets, m::Max{}, 0s);
        if (out.size() != 1 || !std::holds_alternative<swap::outcome::ShowError>(out[0])) {
            // A text that no case expects, so a Max that goes through shows up as a mismatch
            // instead of a bad variant access.
            return std::string("(no error)");
        }
        return std::get<swap::outcome::ShowError>(out[0]).text;
    };
    const struct {
        const char* name;
        std::function<void(swap::Model&)> setup;
        std::string error;
    } cases[] = {
        {"accepting", [](swap::Model& f) { f.accept = swap::accept_state::Sent{}; },
         "unexpected state"},
        {"the popup", [](swap::Model& f) { f.order.reset(); }, "not an order form"},
        {"buying", [](swap::Model& f) { f.order->side = TradeSide::Buy; },
         "the whole balance can be sold, not bought"},
        {"no market", [](swap::Model& f) { f.order->market.reset(); }, "no market"},
        {"wallet closed", [](swap::Model& f) { f.wallet_id = DbId{99}; }, "the wallet is closed"},
        {"unknown asset",
         [](swap::Model& f) {
             f.order->market = AssetPair{kNameless, kUsdt};
         },
         "unknown asset"},
        {"nothing held", [](swap::Model& f) { f.order->amount_asset = MarketAsset::Quote; },
         "nothing to sell"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = form_on(AssetPair{kLbtc, kUsdt}, TradeSide::Sell);
        c.setup(form);
        EXPECT_EQ(error_of(form), c.error);
    }
    auto form = form_on(AssetPair{kLbtc, kUsdt}, TradeSide::Sell);
    const auto revision = form.revision;
    form.update_order(model.wallets, m::Max{}, 0s);
    // Both accounts count: 12,345,678 + 10,000,000 = 22,345,678 units, or 0.22345678 at 8
    // decimals.
    EXPECT_EQ(form.amount, "0.22345678");
    // Here the form itself writes the amount, so the form number goes up; an amount typed by the
    // user leaves it alone.
    EXPECT_EQ(form.revision, revision + 1);
    EXPECT_TRUE(form.started.has_value());
}

TEST_F(OrderTest, ABlankAmountStartsNothingAndAZeroOneShowsTheParsersError) {
    auto form = form_on(AssetPair{kLbtc, kUsdt}, TradeSide::Buy, MarketAsset::Base, "  ");
    EXPECT_FALSE(form.started.has_value());
    // Spaces count as no amount: the panel stays empty instead of showing a parse error.
    EXPECT_EQ(form.order_view(wallet()).quote, ui::OrderQuote(oq::Empty{}));
    form.update_order(model.wallets, m::SetAmount{"0"}, 0s);
    EXPECT_FALSE(form.started.has_value());
    EXPECT_EQ(form.order_view(wallet()).quote,
              ui::OrderQuote(oq::Error{"amount must be greater than zero"}));
    // A quote error shows even once the amount is gone; a refused market hides the quote.
    form.update_order(model.wallets, m::SetAmount{""}, 0s);
    form.quote = qs::Failed{"no dealer"};
    EXPECT_EQ(form.order_view(wallet()).quote, ui::OrderQuote(oq::Error{"no dealer"}));
    // The fixture lists no L-BTC/XAU market. The failed quote is still in the form, but the panel
    // must not show it beside a market that can't be traded.
    form.order->market = AssetPair{kLbtc, kGold};
    EXPECT_EQ(form.order_view(wallet()).quote, ui::OrderQuote(oq::Empty{}));
}

TEST_F(OrderTest, ThePanelShowsTheQuoteTheBalanceAndTheFormNumber) {
    coin(Account::P2wpkh, kUsdt, 250'000'000);
    auto form = form_on(AssetPair{kLbtc, kUsdt}, TradeSide::Buy, MarketAsset::Base, "1");
    auto view = form.order_view(wallet());
    // The start exists but has no subscription yet, which the panel shows as waiting.
    EXPECT_EQ(view.quote, ui::OrderQuote(oq::Waiting{}));
    EXPECT_EQ(view.balance, "0.00000000");  // of L-BTC, the amount asset
    EXPECT_EQ(view.form, form.revision);
    EXPECT_EQ(view.side, TradeSide::Buy);
    EXPECT_EQ(view.error, std::nullopt);
    quoted(form);
    // Buying 1 L-BTC: 0.6 USDt plus the fees go, 1 L-BTC comes.
    EXPECT_EQ(form.order_view(wallet()).quote,
              ui::OrderQuote(oq::Quote{{"0.60000050", "1.00000000", "0.6000", true}}));
    // Set by hand with the same amounts, so the one new text is the 40,000,000 units, printed as
    // 0.40000000.
    form.quote = qs::LowBalance{40'000'000, std::get<qs::Quoted>(form.quote).amounts};
    EXPECT_EQ(
        form.order_view(wallet()).quote,
        ui::OrderQuote(oq::LowBalance{{"0.60000050", "1.00000000", "0.6000", true}, "0.40000000"}));
    form.update_order(model.wallets, m::SetAmountAsset{MarketAsset::Quote}, 0s);
    // The balance follows the amount asset, not the delivered one: USDt was delivered all along,
    // but its 2.5 shows only after the switch.
    EXPECT_EQ(form.order_view(wallet()).balance, "2.50000000");
}

// With EURx as the quote asset, 123.456 gets two decimals and smaller prices four. The choice is
// made before rounding: 99.99996 still counts as below 100 and becomes 100.0000. With L-BTC as the
// quote asset there are eight at either size.
TEST_F(OrderTest, TheDealerPriceHasTheDecimalsOfItsMarket) {
    const struct {
        AssetPair pair;
        double price;
        std::string text;
    } cases[] = {
        {AssetPair{kUsdt, kEur}, 123.456, "123.46"},
        {AssetPair{kUsdt, kEur}, 0.01234567, "0.0123"},
        {AssetPair{kUsdt, kEur}, 99.99996, "100.0000"},
        {AssetPair{kUsdt, kLbtc}, 0.00001234, "0.00001234"},
        {AssetPair{kUsdt, kLbtc}, 123.456, "123.45600000"},
    };
    wallet().markets->push_back(market(kUsdt, kLbtc));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto form = form_on(c.pair);
        swap::QuoteAmounts amounts;
        amounts.dealer_price = c.price;
        const auto shown = form.order_amounts(wallet(), amounts);
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->price, c.text);
    }
    // Without an order market, or with an asset the wallet does not know, there are none.
    EXPECT_FALSE(open().order_amounts(wallet(), {}).has_value());
    EXPECT_FALSE(form_on(AssetPair{kNameless, kUsdt}).order_amounts(wallet(), {}).has_value());
}

TEST_F(OrderTest, TheReviewCountsDownRollsOverAndClosesAtExpiry) {
    auto form = form_on(AssetPair{kLbtc, kUsdt}, TradeSide::Sell, MarketAsset::Base, "1");
    coin(Account::P2wpkh, kLbtc, 200'000'000);
    // No live quote, then an expired one.
    auto refused = form.update_order(model.wallets, m::Review{}, 0s);
    EXPECT_EQ(std::get<swap::outcome::ShowError>(refused.at(0)).text, "no quote to accept");
    quoted(form, 30'000);
    // The quote arrived at 0s and lives 30,000 ms, so at exactly 30s it already counts as expired.
    refused = form.update_order(model.wallets, m::Review{}, 30s);
    EXPECT_EQ(std::get<swap::outcome::ShowError>(refused.at(0)).text, "the quote expired");

    const auto out = form.update_order(model.wallets, m::Review{}, 27'500ms);
    ASSERT_EQ(kinds(out), std::vector{kind<swap::outcome::ReviewTimer>()});
    // The timer has to hand this id back to review_tick, which is how a tick left over from
    // another review is told apart.
    const auto id = std::get<swap::outcome::ReviewTimer>(out[0]).review_id;
    ASSERT_TRUE(form.review.has_value());
    auto review = review_of(form, 27'500ms);
    // Of the 30 seconds 2.5 remain, and part of a second counts as a whole one.
    EXPECT_EQ(review.valid_for, 3u);
    EXPECT_EQ(review.deliver, "1.00000000 L-BTC");
    // The quote asset is received here, so the fees come off: 60,000,000 - 30 - 20 = 59,999,950
    // units.
    EXPECT_EQ(review.receive, "0.59999950 USDt");
    EXPECT_EQ(review.price, "0.6000 USDt");
    EXPECT_EQ(review.fixed_fee, "0.00000020 USDt");
    EXPECT_EQ(review.server_fee, "0.00000030 USDt");
    EXPECT_FALSE(review.accepting);
    // After expiry the count stays at 0 instead of going negative. Drawing the page does not close
    // the review; that is left to the tick.
    EXPECT_EQ(review_of(form, 31s).valid_for, 0u);
    // A second Review keeps the open one.
    EXPECT_TRUE(form.update_order(model.wallets, m::Review{}, 28s).empty());

    // Ticks before expiry only arm the timer again; a tick of another review does nothing.
    EXPECT_EQ(kinds(form.review_tick(id, 28s)), std::vector{kind<swap::outcome::ReviewTimer>()});
    EXPECT_TRUE(form.review_tick(id + 1, 28s).empty());
    // At expiry it takes the newer live quote.
    quoted(form, 30'000, 10, 25s);
    EXPECT_EQ(kinds(form.review_tick(id, 30s)), std::vector{kind<swap::outcome::ReviewTimer>()});
    EXPECT_EQ(form.review->quote.quote_id, QuoteId{10});
    EXPECT_EQ(form.review->review_id, id);
    EXPECT_EQ(review_of(form, 30s).valid_for, 25u);
    // With none live it closes, and the timer ends.
    EXPECT_TRUE(form.review_tick(id, 55s).empty());
    EXPECT_FALSE(form.review.has_value());
    EXPECT_TRUE(form.order_pages(model.wallets, 55s).empty());
}

TEST_F(OrderTest, CancelReviewWaitsForTheAcceptAndCloseEndsEverything) {
    coin(Account::P2wpkh, kLbtc, 200'000'000);
    auto form = form_on(AssetPair{kLbtc, kUsdt}, TradeSide::Sell, MarketAsset::Base, "1");
    quoted(form);
    form.update_order(model.wallets, m::Review{}, 0s);
    form.accept = swap::accept_state::Accepting{};
    // During an accept the cancel is ignored without an error, and the review stays on screen
    // marked as accepting.
    EXPECT_TRUE(form.update_order(model.wallets, m::CancelReview{}, 1s).empty());
    EXPECT_TRUE(form.review.has_value());
    EXPECT_TRUE(review_of(form, 1s).accepting);
    form.accept = swap::accept_state::Idle{};
    form.update_order(model.wallets, m::CancelReview{}, 1s);
    EXPECT_FALSE(form.review.has_value());

    form.update_order(model.wallets, m::Review{}, 1s);
    // Closing drops both the review and the start, and asks for the quotes to be stopped since a
    // subscription was running. The second close finds nothing to stop and returns no outcome.
    EXPECT_EQ(kinds(form.close_order()), std::vector{kind<swap::outcome::StopQuotes>()});
    EXPECT_FALSE(form.review.has_value());
    EXPECT_FALSE(form.started.has_value());
    EXPECT_TRUE(form.close_order().empty());
}

TEST_F(OrderTest, TheSentPageLastsUntilCloseSent) {
    auto form = form_on(AssetPair{kLbtc, kUsdt}, TradeSide::Sell, MarketAsset::Base, "1");
    bitcoin::Txid txid;
    txid.bytes.fill(0x3c);
    form.accept = swap::accept_state::Sent{txid};
    // The page is built from the accept state alone and carries the transaction id; no review has
    // to be open.
    EXPECT_EQ(form.order_pages(model.wallets, 0s),
              ui::Pages{ui::page::MarketOrderSent{base::ByteArray<32>(txid.bytes)}});
    const auto revision = form.revision;
    form.update_order(model.wallets, m::CloseSent{}, 0s);
    EXPECT_TRUE(form.is_idle());
    EXPECT_EQ(form.amount, "");
    EXPECT_EQ(form.revision, revision + 1);
    EXPECT_TRUE(form.order_pages(model.wallets, 0s).empty());
    // With nothing sent any more, a repeated CloseSent must not raise the form number again or
    // clear what is typed next.
    EXPECT_TRUE(form.update_order(model.wallets, m::CloseSent{}, 0s).empty());
    EXPECT_EQ(form.revision, revision + 1);
}

TEST_F(OrderTest, TheMarketCheckNamesWhatIsMissing) {
    // The asset without a name is the quote here and the base in the next market, so the check has
    // to look at both sides of a pair.
    wallet().markets->push_back(market(kGold, kNameless, MarketType::Amp));
    wallet().markets->push_back(market(kNameless, kLbtc, MarketType::Token));
    const auto check = [&](AssetPair pair) {
        auto checked = swap::order::check_market(wallet(), pair);
        return checked ? std::string("ok") : checked.error();
    };
    const std::string unnamed = "The asset " + wallet::short_asset_id(kNameless) +
                                " has no name yet, its market can't be traded.";
    EXPECT_EQ(check(AssetPair{kLbtc, kUsdt}), "ok");
    // A pair has a direction: L-BTC/USDt is listed, but the reverse is a different market.
    EXPECT_EQ(check(AssetPair{kUsdt, kLbtc}), "The server does not list this market.");
    EXPECT_EQ(check(AssetPair{kGold, kNameless}), unnamed);
    EXPECT_EQ(check(AssetPair{kNameless, kLbtc}), unnamed);
    // A market list that has not arrived gives the same answer as a list without the pair.
    wallet().markets.reset();
    EXPECT_EQ(check(AssetPair{kLbtc, kUsdt}), "The server does not list this market.");
}

TEST_F(OrderTest, EachFormTakesTheNextNumber) {
    const auto first = swap::Model::order_form(kSwapWallet);
    const auto second = swap::Model::order_form(kSwapWallet);
    // Numbers are handed out in blocks of 65,536 and each change adds one, so two forms' numbers
    // stay apart until one has changed that many times. Comparing the difference keeps the test
    // independent of how many forms were made before it.
    EXPECT_EQ(second.revision - first.revision, 65'536u);
    EXPECT_EQ(first.revision % 65'536, 0u);
    EXPECT_TRUE(first.is_order_form());
    EXPECT_EQ(first.order->side, TradeSide::Buy);
    EXPECT_EQ(first.order->amount_asset, MarketAsset::Base);
    EXPECT_FALSE(first.order->market.has_value());
}

TEST_F(OrderTest, ThePopupPausesTheFormOfItsOwnWalletOnly) {
    coin(Account::P2wpkh, kLbtc, 200'000'000);
    const auto run = [&](auto step) -> Effects& {
        return harness.run([&](Model& mm, Effects& effects) { step(mm, effects); });
    };
    const auto markets_of = [&](DbId wallet) {
        auto form = swap::Model::order_form(wallet);
        form.order->market = AssetPair{kLbtc, kUsdt};
        form.order->side = TradeSide::Sell;
        form.amount = "1";
        // Fields written directly start nothing, so the restart is what makes the form ask for a
        // quote. It may still start nothing, which the next line allows for.
        form.restart(model.wallets);
        if (form.started) subscribe(form);
        model.markets = markets::Page{wallet,       std::move(form),
                                      false,        markets::book::Loading{},
                                      std::nullopt, ui::market_chart::Loading{}};
    };
    // The link comes before the form and the popup, so that the requests they cause have a
    // logged-in server session.
    link_up(harness, kSwapWallet);
    markets_of(kSwapWallet);
    model.selected_wallet = 0;

    // The popup opens: the form stops quoting and starts nothing while paused.
    harness.ui(ui::msg::Main{ui::main_msg::InstantSwap{}});
    ASSERT_TRUE(model.instant_swap.has_value());
    auto& form = model.markets->order;
    EXPECT_TRUE(form.paused);
    EXPECT_FALSE(form.started.has_value());
    // A paused form shows waiting although nothing is started, so the panel doesn't look empty
    // while the popup is open.
    EXPECT_EQ(form.order_view(wallet()).quote, ui::OrderQuote(oq::Waiting{}));
    // Pausing again changes nothing.
    run([](Model& mm, Effects& e) { mm.pause_order(kSwapWallet, true, e); });
    EXPECT_FALSE(form.started.has_value());

    // It closes: the form starts again.
    harness.ui(ui::msg::InstantSwap{ui::page_msg::Close{}});
    EXPECT_FALSE(model.instant_swap.has_value());
    EXPECT_FALSE(form.paused);
    // The amount and side survived the pause, which is why the form can start again without any
    // input.
    EXPECT_TRUE(form.started.has_value());

    // The form of another wallet keeps quoting.
    model.wallets.emplace(DbId{8}, wallet::Wallet{});
    markets_of(DbId{8});
    // The pause names the swap wallet while the Markets page now belongs to wallet 8, so the form
    // must be left alone.
    run([](Model& mm, Effects& e) { mm.pause_order(kSwapWallet, true, e); });
    EXPECT_FALSE(model.markets->order.paused);
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
