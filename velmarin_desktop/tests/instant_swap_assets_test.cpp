// The instant swap's assets: which a wallet can deliver and receive, the pair the popup starts
// with, the user's choice of assets, Flip and Max.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmarin_desktop/tests/instant_swap_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

namespace m = ui::swap_msg;

// Keeps the order of the list, so a comparison with the result checks sorting and duplicates as
// well as membership.
std::vector<elements::AssetId> ids(const std::vector<ui::SwapAsset>& assets) {
    std::vector<elements::AssetId> out;
    for (const auto& a : assets) out.push_back(a.asset_id);
    return out;
}
// A wrong page count is recorded without ending the test. With no page at all at(0) then throws,
// and std::get throws when the page is of another kind.
ui::page::InstantSwap page_of(const ui::Pages& pages) {
    EXPECT_EQ(pages.size(), 1u);
    return std::get<ui::page::InstantSwap>(pages.at(0));
}

// Each case puts markets and known assets into the wallet, opens a popup and reads both lists back
// from its page. The receive list depends on the deliver asset picked at opening, which is L-BTC
// in each case with markets. With L-BTC/USDt, L-BTC/EURx and USDt/EURx it therefore holds EURx and
// USDt.
TEST_F(SwapTest, ListsTheKnownAssetsOfStablecoinMarketsByTickerEachOnce) {
    // Two assets that share a ticker, so that they sort together.
    auto shared_ticker = every_known_asset();
    // The indexes rely on the order in which every_known_asset() returns its entries.
    shared_ticker[2].ticker = "T";  // EURx
    shared_ticker[3].ticker = "T";  // XAU
    struct Case {
        const char* what;
        std::optional<std::vector<MarketInfo>> markets;
        std::vector<wallet::AssetInfo> assets;
        std::vector<elements::AssetId> deliver;
        std::vector<elements::AssetId> receive;  // of the first deliver asset chosen
    };
    const Case cases[] = {
        {"three markets",
         std::vector{market(kLbtc, kUsdt), market(kLbtc, kEur), market(kUsdt, kEur)},
         every_known_asset(),
         {kEur, kLbtc, kUsdt},
         {kEur, kUsdt}},
        {"only Stablecoin markets",
         std::vector{market(kGold, kLbtc, MarketType::Amp), market(kLbtc, kUsdt),
                     market(kUsd, kLbtc, MarketType::Token)},
         every_known_asset(),
         {kLbtc, kUsdt},
         {kUsdt}},
        {"unknown assets left out",
         std::vector{market(kNameless, kLbtc), market(kLbtc, kUsdt)},
         every_known_asset(),
         {kLbtc, kUsdt},
         {kUsdt}},
        {"a prefix sorts first",
         std::vector{market(kUsdt, kLbtc), market(kUsd, kLbtc)},
         every_known_asset(),
         {kLbtc, kUsd, kUsdt},
         {kUsd, kUsdt}},
        // (A,X), (B,Y), (A,Z) with A and B both "T": A no longer comes back after B.
        {"one ticker for two assets",
         std::vector{market(kEur, kLbtc), market(kGold, kUsdt), market(kEur, kUsd)},
         shared_ticker,
         {kLbtc, kEur, kGold, kUsd, kUsdt},
         {kEur}},
        {"no market list yet", std::nullopt, every_known_asset(), {}, {}},
        {"an empty market list", std::vector<MarketInfo>{}, every_known_asset(), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before open(), because opening picks the first pair from these lists.
        wallet().markets = c.markets;
        wallet().market_assets = c.assets;
        const auto page = page_of(open().view(model.wallets));
        EXPECT_EQ(ids(page.deliver_assets), c.deliver);
        EXPECT_EQ(ids(page.receive_assets), c.receive);
        // A list that came empty counts as loaded, one that has not come does not, although both
        // leave the page without assets.
        EXPECT_EQ(page.markets_loaded, c.markets.has_value());
    }
}

// With L-BTC/XAU and EURx/L-BTC the receive list for L-BTC is EURx, XAU; USDt is missing, so the
// first entry, EURx, is taken. Without L-BTC the deliver side falls back in the same way. The
// second half runs ensure_assets() on an open popup while its markets shrink.
TEST_F(SwapTest, StartsWithLbtcAndUsdtElseTheFirstOfEachList) {
    struct Case {
        const char* what;
        std::vector<MarketInfo> markets;
        std::optional<elements::AssetId> deliver;
        std::optional<elements::AssetId> receive;
    };
    const Case cases[] = {
        {"L-BTC and USDt listed", {market(kLbtc, kEur), market(kLbtc, kUsdt)}, kLbtc, kUsdt},
        {"L-BTC without USDt", {market(kLbtc, kGold), market(kEur, kLbtc)}, kLbtc, kEur},
        {"no L-BTC", {market(kGold, kUsdt), market(kEur, kUsdt)}, kEur, kUsdt},
        {"USDt as base", {market(kUsdt, kLbtc)}, kLbtc, kUsdt},
        {"no Stablecoin market",
         {market(kLbtc, kUsdt, MarketType::Amp)},
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wallet().markets = c.markets;
        const auto popup = open();
        EXPECT_EQ(popup.deliver_asset, c.deliver);
        EXPECT_EQ(popup.receive_asset, c.receive);
    }

    // Assets still listed are kept, whatever the defaults.
    wallet().markets = std::vector{market(kLbtc, kUsdt), market(kLbtc, kEur), market(kUsdt, kEur)};
    auto popup = open();
    // Written straight into the fields, so that ensure_assets() alone decides whether the pair
    // stays. The USDt/EURx market allows it.
    popup.deliver_asset = kEur;
    popup.receive_asset = kUsdt;
    popup.ensure_assets(wallet());
    EXPECT_EQ(popup.deliver_asset, kEur);
    EXPECT_EQ(popup.receive_asset, kUsdt);
    // One no longer in its list gives way: the receive side first, then both.
    wallet().markets = std::vector{market(kLbtc, kUsdt), market(kLbtc, kEur)};
    // EURx can still be delivered through L-BTC/EURx, but L-BTC is now all it can be swapped for.
    popup.ensure_assets(wallet());
    EXPECT_EQ(popup.deliver_asset, kEur);
    EXPECT_EQ(popup.receive_asset, kLbtc);
    wallet().markets = std::vector{market(kLbtc, kUsdt)};
    // EURx is in no market any more, so the deliver side returns to L-BTC. L-BTC cannot be swapped
    // for itself, so the receive side has to change too.
    popup.ensure_assets(wallet());
    EXPECT_EQ(popup.deliver_asset, kLbtc);
    EXPECT_EQ(popup.receive_asset, kUsdt);
}

// After a new deliver asset the receive side is settled in this order: the present receive asset
// if the new list has it, else the old deliver asset, else the first entry of the list. The steps
// build on each other, so their order matters.
TEST_F(SwapTest, ChoosingAnAssetKeepsOrSwapsTheOtherSide) {
    auto popup = open();
    // Planted so that the reset below can be seen: a price belongs to the pair it was quoted for.
    popup.last_price = 25.0;
    // The receive asset chosen to deliver: the two swap places.
    popup.update(model.wallets, m::SetDeliverAsset{kUsdt}, {});
    EXPECT_EQ(popup.deliver_asset, kUsdt);
    EXPECT_EQ(popup.receive_asset, kLbtc);
    EXPECT_FALSE(popup.last_price.has_value());
    // A receive asset still in the new list stays.
    popup.update(model.wallets, m::SetDeliverAsset{kEur}, {});
    EXPECT_EQ(popup.deliver_asset, kEur);
    EXPECT_EQ(popup.receive_asset, kLbtc);
    popup.update(model.wallets, m::SetReceiveAsset{kUsdt}, {});
    EXPECT_EQ(popup.receive_asset, kUsdt);
    // Neither the receive asset nor the old deliver asset can be had for L-BTC: the first of
    // its list.
    wallet().markets = std::vector{market(kUsdt, kEur), market(kLbtc, kGold)};
    // The pair was EURx for USDt. L-BTC can be swapped for XAU alone here, so both earlier assets
    // drop out.
    popup.update(model.wallets, m::SetDeliverAsset{kLbtc}, {});
    EXPECT_EQ(popup.receive_asset, kGold);
}

// The same refusal has two forms: update() turns it into a ShowError outcome, while set_asset()
// returns the text as an error.
TEST_F(SwapTest, RefusesAssetsOutsideTheirListsAndChoicesOutsideIdle) {
    struct Case {
        const char* what;
        ui::UiInstantSwap message;
        std::string error;
    };
    const Case cases[] = {
        {"deliver asset not listed", m::SetDeliverAsset{kNameless}, "unknown asset"},
        {"receive asset not swappable for L-BTC", m::SetReceiveAsset{kLbtc}, "unknown asset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto popup = open();
        const auto out = popup.update(model.wallets, c.message, {});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(std::get<swap::outcome::ShowError>(out[0]).text, c.error);
        // A refused choice leaves both sides as they were.
        EXPECT_EQ(popup.deliver_asset, kLbtc);
        EXPECT_EQ(popup.receive_asset, kUsdt);
    }

    auto popup = open();
    // Without a deliver asset there is no receive list to check the choice against.
    popup.deliver_asset.reset();
    EXPECT_EQ(popup.set_asset(swap::Side::Receive, kUsdt, model.wallets).error(),
              "no deliver asset");
    // Once a quote is being accepted or has been sent, the assets must not change under it.
    popup.accept = swap::accept_state::Sent{};
    EXPECT_EQ(popup.set_asset(swap::Side::Deliver, kUsdt, model.wallets).error(),
              "unexpected state");
    // Back to Idle, otherwise the state check would answer before the missing wallet is noticed.
    popup.accept = swap::accept_state::Idle{};
    model.wallets.clear();
    EXPECT_EQ(popup.set_asset(swap::Side::Deliver, kUsdt, model.wallets).error(),
              "the wallet is closed");
}

// The amount is one text plus receive_typed, which tells the side it belongs to. 0.5 L-BTC to
// deliver becomes 0.5 L-BTC to receive: the text stays and the flag turns.
TEST_F(SwapTest, FlipExchangesTheAssetsAndKeepsTheTextWithItsAsset) {
    auto popup = open();
    popup.update(model.wallets, m::SetDeliverAmount{"0.5"}, {});
    popup.last_price = 25.0;
    const auto revision = popup.revision;
    popup.update(model.wallets, m::Flip{}, {});
    EXPECT_EQ(popup.deliver_asset, kUsdt);
    EXPECT_EQ(popup.receive_asset, kLbtc);
    EXPECT_TRUE(popup.receive_typed);
    EXPECT_EQ(popup.amount, "0.5");
    // The revision rises when the model itself sets the amount field, and the page carries it
    // along.
    EXPECT_EQ(popup.revision, revision + 1);
    // Unlike a newly chosen asset, a flip stays in the same pair, so the last price still holds.
    EXPECT_EQ(popup.last_price, 25.0);
    const auto page = page_of(popup.view(model.wallets));
    EXPECT_EQ(page.receive_amount, "0.5");
    // The side that was not typed is empty, as no quote has come to fill it.
    EXPECT_EQ(page.deliver_amount, "");
    EXPECT_EQ(page.revision, revision + 1);

    // Typing changes no revision.
    popup.update(model.wallets, m::SetReceiveAmount{"0.7 "}, {});
    // The text is kept as typed, with its trailing space; changing it here would disturb the
    // user's typing.
    EXPECT_EQ(popup.amount, "0.7 ");
    EXPECT_EQ(popup.revision, revision + 1);

    popup.accept = swap::accept_state::Sent{};
    const auto out = popup.update(model.wallets, m::Flip{}, {});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<swap::outcome::ShowError>(out[0]).text, "unexpected state");
    // Amounts typed outside Idle are ignored without a word.
    EXPECT_TRUE(popup.update(model.wallets, m::SetDeliverAmount{"9"}, {}).empty());
    EXPECT_EQ(popup.amount, "0.7 ");
}

// Max adds up the coins of the deliver asset over both accounts: 150,000,000 + 2,500 = 150,002,500
// units, written with 8 decimals as 1.50002500. The USDt coin does not count.
TEST_F(SwapTest, MaxWritesTheSwapBalanceOfTheDeliverAsset) {
    coin(Account::P2wpkh, kLbtc, 150'000'000);
    coin(Account::P2shWpkh, kLbtc, 2'500);
    coin(Account::P2shWpkh, kUsdt, 9'000);
    // Not started: counted all the same.
    wallet().accounts.at(Account::P2shWpkh).account_id.reset();
    auto popup = open();
    // Typed on the receive side first, to show that Max replaces the text and moves it to the
    // deliver side.
    popup.update(model.wallets, m::SetReceiveAmount{"3"}, {});
    // Max may also return outcomes of the restarted subscription, so the loop rules out errors and
    // nothing else.
    for (const auto& o : popup.update(model.wallets, m::Max{}, {})) {
        EXPECT_FALSE(std::holds_alternative<swap::outcome::ShowError>(o));
    }
    EXPECT_EQ(popup.amount, "1.50002500");
    EXPECT_FALSE(popup.receive_typed);
    // Typing left the revision at 0; Max raised it by one.
    EXPECT_EQ(popup.revision, 1u);
    EXPECT_EQ(page_of(popup.view(model.wallets)).deliver_amount, "1.50002500");

    struct Case {
        const char* what;
        std::optional<elements::AssetId> deliver;
        std::string error;
    };
    const Case cases[] = {
        {"nothing of EURx", kEur, "nothing to deliver"},
        {"no deliver asset", std::nullopt, "no deliver asset"},
        {"an asset without a name", kNameless, "unknown asset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set directly, since set_asset() refuses an asset without a name. The popup is shared by
        // the cases, so a failed Max that raised the revision would show in the next case too.
        popup.deliver_asset = c.deliver;
        const auto out = popup.update(model.wallets, m::Max{}, {});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(std::get<swap::outcome::ShowError>(out[0]).text, c.error);
        EXPECT_EQ(popup.revision, 1u);
    }
}

// An instance with an order set is the order form. Messages meant for the popup, even Close,
// return no outcome there and leave its assets and amount alone.
TEST_F(SwapTest, TheOrderFormIgnoresThePopupsMessages) {
    auto form = open();
    form.order = swap::OrderState{};
    for (const ui::UiInstantSwap& message :
         std::vector<ui::UiInstantSwap>{m::Flip{}, m::Max{}, m::SetDeliverAmount{"1"},
                                        ui::page_msg::Close{}, m::SetDeliverAsset{kUsdt}}) {
        EXPECT_TRUE(form.update(model.wallets, message, {}).empty());
    }
    EXPECT_EQ(form.deliver_asset, kLbtc);
    EXPECT_EQ(form.amount, "");
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
