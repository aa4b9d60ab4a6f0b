// The Instant Swap popup as the model builds it: the asset rows with their balances, the two
// amounts, the status line, the price and fee texts, and the sent page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmarin_desktop/tests/instant_swap_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

namespace m = ui::swap_msg;
namespace qs = swap::quote_state;
namespace st = ui::swap_status;
using namespace std::chrono_literals;

// Builds the popup's page from a given state and compares its fields. Most of the tests write the
// popup's fields directly, which picks one state without a server's answers, and then have the
// view built anew. The last test instead sends messages through the application, which covers the
// way from a user's choice to the popup and its page. Amounts are integer units in the popup and
// become decimal text only in the page.
class SwapViewTest : public SwapTest {
protected:
    // Returns a copy built from the popup as it is now, so a test must call it again after each
    // change. A page of another kind throws in std::get and fails the test.
    ui::page::InstantSwap page(const swap::Model& popup) {
        auto pages = popup.view(model.wallets);
        EXPECT_EQ(pages.size(), 1u);
        return std::get<ui::page::InstantSwap>(pages.at(0));
    }
    // The fees are fixed at 30 and 10, so a fee text made from these amounts comes to 40 units
    // unless a test changes one of them.
    swap::QuoteAmounts amounts(std::uint64_t deliver, std::uint64_t receive, double price) {
        return swap::QuoteAmounts{.deliver_amount = deliver,
                                  .receive_amount = receive,
                                  .server_fee = 30,
                                  .fixed_fee = 10,
                                  .price = price};
    }
};

TEST_F(SwapViewTest, ListsEachAssetWithItsSwapBalanceAndIcon) {
    coin(Account::P2wpkh, kLbtc, 120'000'000);
    // A second account with the same asset: the row must show the sum, 120000000 + 5 = 120000005,
    // as "1.20000005".
    coin(Account::P2shWpkh, kLbtc, 5);
    coin(Account::P2wpkh, kEur, 1'234);
    const auto popup = open();
    const auto p = page(popup);
    // Each balance uses its own asset's decimals, so 1234 units of EURx with 2 decimals read
    // "12.34". An asset with no coins is still listed, with a zero balance.
    EXPECT_EQ(p.deliver_assets, (std::vector<ui::SwapAsset>{
                                    {"EURx coin", "EURx", "12.34", kEur, ui::ImageId{3}, 2},
                                    {"L-BTC coin", "L-BTC", "1.20000005", kLbtc, ui::ImageId{1}, 8},
                                    {"USDt coin", "USDt", "0.00000000", kUsdt, ui::ImageId{2}, 8},
                                }));
    // L-BTC is the asset delivered, so it is missing from the assets to receive.
    EXPECT_EQ(p.receive_assets, (std::vector<ui::SwapAsset>{
                                    {"EURx coin", "EURx", "12.34", kEur, ui::ImageId{3}, 2},
                                    {"USDt coin", "USDt", "0.00000000", kUsdt, ui::ImageId{2}, 8},
                                }));
    EXPECT_EQ(p.deliver_asset, kLbtc);
    EXPECT_EQ(p.receive_asset, kUsdt);
    EXPECT_TRUE(p.connected);
    EXPECT_TRUE(p.markets_loaded);
    EXPECT_FALSE(p.busy);
    EXPECT_EQ(p.revision, 0u);
}

TEST_F(SwapViewTest, TheStatusFollowsTheAmountAndTheQuote) {
    // Used with and without an amount: the same quote gives Ready for "1" and Empty for no amount.
    const auto live = qs::Quoted{QuoteId{1}, amounts(100'000, 600'000'000, 6000), 10s};
    struct Case {
        const char* what;
        std::string amount;
        swap::QuoteState quote;
        ui::SwapQuoteStatus status;
    };
    // The cases fix the order of precedence. A failure shows even with an empty amount, an empty
    // or blank amount hides a live quote, and only then does the quote state decide. The low
    // balance is text in the delivered asset: 45000001 units at 8 decimals are "0.45000001".
    const Case cases[] = {
        {"no amount", "", live, st::Empty{}},
        {"white space only", " \t", qs::NoQuote{}, st::Empty{}},
        {"a failure, whatever the amount", "", qs::Failed{"no dealer"}, st::Error{"no dealer"}},
        {"waiting for a quote", "1", qs::NoQuote{}, st::Waiting{}},
        {"a live quote", "1", live, st::Ready{}},
        {"too little to pay", "1", qs::LowBalance{45'000'001, amounts(100'000, 600'000'000, 6000)},
         st::LowBalance{"0.45000001"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto popup = open();
        // Set directly, because typing through update would start new quotes and the chosen state
        // might not last.
        popup.amount = c.amount;
        popup.quote = c.quote;
        EXPECT_EQ(page(popup).status, c.status);
    }
}

TEST_F(SwapViewTest, TheSideNotTypedShowsTheQuotesAmount) {
    auto popup = open();
    popup.amount = "0.001";
    // Both sides have 8 decimals: 100040 units read "0.00100040" and 5996000000 read
    // "59.96000000". The typed side keeps the user's text, so "0.001" isn't padded.
    popup.quote = qs::Quoted{QuoteId{1}, amounts(100'040, 5'996'000'000, 59982.0), 10s};
    auto p = page(popup);
    EXPECT_EQ(p.deliver_amount, "0.001");
    EXPECT_EQ(p.receive_amount, "59.96000000");
    EXPECT_FALSE(p.receive_typed);

    // The quote stays the same; the flag alone decides which side echoes the typed text and which
    // takes the quote's amount.
    popup.receive_typed = true;
    popup.amount = "59.96";
    p = page(popup);
    EXPECT_EQ(p.deliver_amount, "0.00100040");
    EXPECT_EQ(p.receive_amount, "59.96");
    EXPECT_TRUE(p.receive_typed);

    // No quote, or a failed one: the other side stays empty.
    popup.quote = qs::Failed{"no dealer"};
    EXPECT_EQ(page(popup).deliver_amount, "");
}

TEST_F(SwapViewTest, ThePriceHasTheQuotePrecisionBetweenTwoAndEightDecimals) {
    // Adds the markets of XAU and USD, since a price is shown only for a pair that has a market.
    wallet().markets = std::vector{market(kLbtc, kUsdt), market(kLbtc, kEur), market(kLbtc, kGold),
                                   market(kLbtc, kUsd)};
    struct Case {
        elements::AssetId receive;
        double price;
        std::string text;
    };
    // The decimals are the quote asset's, held between 2 and 8. 0.125 is exact in binary, so it is
    // a true tie and goes to the even 0.12. 0.000000125 isn't exact, and its stored value rounds
    // to 12 in the last two places. 1e20 exceeds 64 bits and must still be written out in full,
    // with no exponent.
    const Case cases[] = {
        {kEur, 123.456, "1 L-BTC = 123.46 EURx"},         // 2 decimals
        {kGold, 0.125, "1 L-BTC = 0.12 XAU"},             // 0 decimals, at least 2; a tie to even
        {kUsd, 68012.00004, "1 L-BTC = 68012.0000 USD"},  // 4 decimals
        {kUsdt, 0.000000125, "1 L-BTC = 0.00000012 USDt"},
        {kUsdt, 1e20, "1 L-BTC = 100000000000000000000.00000000 USDt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto popup = open();
        popup.receive_asset = c.receive;
        // The amounts of 1 and 1 don't fit the price, so a price worked out from them would fail
        // here.
        popup.quote = qs::Quoted{QuoteId{1}, amounts(1, 1, c.price), 10s};
        EXPECT_EQ(page(popup).price, c.text);
        // Without a quote the last price stands.
        popup.quote = qs::NoQuote{};
        popup.last_price = c.price;
        EXPECT_EQ(page(popup).price, c.text);
    }

    // The price reads from the market's base whichever side is delivered.
    auto popup = open();
    popup.update(model.wallets, m::SetDeliverAsset{kEur}, {});
    // Delivering EURx moves L-BTC to the other side, so the market is the same but used in the
    // opposite direction.
    ASSERT_EQ(popup.receive_asset, kLbtc);
    popup.last_price = 123.456;
    EXPECT_EQ(page(popup).price, "1 L-BTC = 123.46 EURx");
    // No price: none known, no market of the two, an asset of it unknown.
    popup.last_price.reset();
    EXPECT_FALSE(page(popup).price.has_value());
    // A price is known again, so the missing market of EURx and USD is the only reason left for
    // showing none.
    popup.last_price = 2.0;
    popup.receive_asset = kUsd;
    EXPECT_FALSE(page(popup).price.has_value());
    popup.receive_asset = kLbtc;
    // The pair has its market and its price back, so only the erased asset can hide the text.
    wallet().market_assets.erase(wallet().market_assets.begin());
    EXPECT_FALSE(page(popup).price.has_value());
}

TEST_F(SwapViewTest, TheFeeIsBothFeesInTheAssetTheServerNamed) {
    auto popup = open();
    subscribe(popup, AssetType::Base);
    // The amount is still empty, which is what marks the quote as a probe's. Typing one below
    // makes the fee appear for the same quote.
    popup.quote = qs::Quoted{QuoteId{1}, amounts(100'040, 6'000'000'000, 6000), 10s};
    // A probe's quote shows no fee.
    EXPECT_FALSE(page(popup).server_fee.has_value());
    popup.amount = "0.001";
    EXPECT_EQ(page(popup).server_fee, "0.00000040 L-BTC");
    // Changes the asset alone: the 40 units stay, and the text takes the other asset's name.
    popup.started->subscription->fee_asset = AssetType::Quote;
    EXPECT_EQ(page(popup).server_fee, "0.00000040 USDt");
    auto saturated = amounts(1, 1, 1);
    // The sum must stop at the largest 64-bit value, 18446744073709551615. Wrapping round would
    // leave 30 + UINT64_MAX = 29 units and show a tiny fee.
    saturated.fixed_fee = UINT64_MAX;
    // A quote the balance can't cover shows its fee just as a live one does.
    popup.quote = qs::LowBalance{0, saturated};
    EXPECT_EQ(page(popup).server_fee, "184467440737.09551615 USDt");
    // Not before the server named the fee's asset.
    popup.started->subscription.reset();
    EXPECT_FALSE(page(popup).server_fee.has_value());
}

TEST_F(SwapViewTest, ShowsTheSentPageAfterTheSwapAndNothingForAClosedWallet) {
    auto popup = open();
    popup.accept = swap::accept_state::Accepting{};
    EXPECT_TRUE(page(popup).busy);
    popup.accept = swap::accept_state::Sent{build::txid(0x5A)};
    const auto pages = popup.view(model.wallets);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(std::get<ui::page::InstantSwapSent>(pages[0]).txid.bytes, build::txid(0x5A).bytes);
    // The popup is still in the Sent state, so the empty result shows that a missing wallet
    // outweighs even the sent page.
    model.wallets.clear();
    EXPECT_TRUE(popup.view(model.wallets).empty());
}

TEST_F(SwapViewTest, TheApplicationStacksThePopupOfItsWallet) {
    // Goes through the application's own message handling, which creates the popup and ties it to
    // the wallet.
    harness.ui(ui::msg::Main{ui::main_msg::InstantSwap{}});
    ASSERT_TRUE(model.instant_swap.has_value());
    EXPECT_EQ(model.instant_swap->wallet_id, kSwapWallet);
    const auto pages = model.view();
    // Searched for by kind, so the test doesn't depend on how many pages the application stacks or
    // in which order.
    const auto found = std::ranges::find_if(pages, [](const ui::UiPage& p) {
        return std::holds_alternative<ui::page::InstantSwap>(p);
    });
    ASSERT_NE(found, pages.end());
    EXPECT_EQ(std::get<ui::page::InstantSwap>(*found).deliver_asset, kLbtc);
    // The popup's messages reach it.
    harness.ui(ui::msg::InstantSwap{m::SetDeliverAmount{"0.5"}});
    EXPECT_EQ(model.instant_swap->amount, "0.5");
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
