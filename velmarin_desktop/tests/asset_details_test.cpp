// The asset-details popup: its supply request and answers, its view and its two messages.
#include <gtest/gtest.h>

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
using velmarin_wallet::account::Account;
using velmarin_wallet::network::Network;

const elements::AssetId kGold = build::asset(0x61);
const elements::AssetId kLbtc = velmarin_wallet::network::parameters(Network::Testnet).policy_asset;

// Passing nullopt gives a response that names the asset but has no chain figures. The asset id is
// kGold whatever asset the popup asked about.
api::AssetDetailsResponse details(std::optional<api::AssetStats> stats) {
    api::AssetDetailsResponse response;
    response.asset_id = kGold;
    response.chain_stats = stats;
    return response;
}

// One testnet wallet with a ready server connection and one registry record, Gold with precision
// 2. A test opens the popup, hands its request an answer and reads the result back from the view,
// so no real server takes part.
struct AssetDetails : ::testing::Test {
    Harness h{accepted()};
    Model& m = h.model();

    AssetDetails() {
        auto meta = build::asset_meta(kGold, "Gold", "GLD", 2);
        meta.domain = "gold.example";
        build::registry(m, Network::Testnet, {meta});
        auto w = wallet_at("/w/a.vmk");
        w.id = DbId{1};
        w.network = Network::Testnet;
        m.wallets.emplace(DbId{1}, std::move(w));
        m.prices[Network::Testnet].refresh_timer = TimerId::make();  // no price requests
        ready_server(h, 1);
        // Drops whatever handlers the setup left waiting, so that the requests found here later
        // come from the test itself.
        m.server_requests.clear();
    }
    // Opens the popup; the id of its AssetDetails request.
    std::uint64_t open(const elements::AssetId& asset = kGold) {
        h.run([&](Model& model, Effects& e) { asset_details::open(model, DbId{1}, asset, e); });
        // Read after the run, the counter holds the id last given out, and answer() looks the
        // handler up under that same value. This works as long as the details request is the last
        // one that opening sends.
        return m.next_server_id;
    }
    // Plays the server's side. The handler is taken out of the map before it runs, so a request
    // can be answered once and a second answer to the same id fails the check. The assertion has
    // to come first, because an empty node has no handler to call.
    void answer(std::uint64_t id, velmarin_wallet::server::Result result) {
        h.run([&](Model& model, Effects& out) {
            auto node = model.server_requests.extract(velmarin_wallet::server::ReqId{id});
            ASSERT_FALSE(node.empty()) << "no request " << id;
            node.mapped()(model, out, std::move(result));
        });
    }
    // Builds the view anew on each call, so it reflects the model as it stands now. It gives
    // nullopt when no popup is shown; tests that write shown()-> rely on one being there.
    std::optional<page::AssetDetails> shown() {
        for (const auto& p : m.view()) {
            if (const auto* d = std::get_if<page::AssetDetails>(&p)) return *d;
        }
        return std::nullopt;
    }
};

TEST_F(AssetDetails, TheSupplyFiguresAreClampedAtZero) {
    struct Case {
        std::int64_t issued, burned;
        page::Supply supply;
    };
    // Amounts are in hundredths, as Gold has precision 2. The third figure is issued minus burned,
    // taken from the raw numbers and clamped at the end: 7 and -9 show a burn of 0.00 but still
    // leave 7 + 9 = 16, hence 0.16. The last case gives 2^64 - 1, which a signed 64-bit
    // subtraction could not hold.
    const Case cases[] = {
        {100'000, 2'500, page::SupplyAmounts{"1000.00", "25.00", "975.00"}},
        {1'000, 1'500, page::SupplyAmounts{"10.00", "15.00", "0.00"}},
        {-5, 3, page::SupplyAmounts{"0.00", "0.03", "0.00"}},
        {7, -9, page::SupplyAmounts{"0.07", "0.00", "0.16"}},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
         page::SupplyAmounts{"92233720368547758.07", "0.00", "184467440737095516.15"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.issued);
        const auto id = open();
        // Opening again after an answered case goes back to loading; the figures of the case
        // before are not carried over.
        EXPECT_EQ(shown()->supply, page::Supply{page::SupplyLoading{}});
        answer(id, api::Response::make<api::Method::AssetDetails>(
                       details(api::AssetStats{c.issued, c.burned, std::nullopt, true})));
        EXPECT_EQ(shown()->supply, c.supply);
        EXPECT_TRUE(shown()->blinded_issuances);
    }
}

TEST_F(AssetDetails, WithoutFiguresTheSupplyIsUnavailable) {
    using velmarin_wallet::server::Error;
    using Answer = velmarin_wallet::server::Result (*)();
    // Three ways to get no figures: a details response without stats, an error, and a response to
    // a different method. They are functions, so each result is built when its turn comes and can
    // be moved into the handler.
    const Answer answers[] = {
        []() -> velmarin_wallet::server::Result {
            return api::Response::make<api::Method::AssetDetails>(details(std::nullopt));
        },
        []() -> velmarin_wallet::server::Result {
            return Error{velmarin_wallet::server::error::RequestTimeout{}};
        },
        []() -> velmarin_wallet::server::Result {
            return api::Response::make<api::Method::Ping>();
        },
    };
    for (const Answer result : answers) {
        answer(open(), result());
        EXPECT_EQ(shown()->supply, page::Supply{page::SupplyUnavailable{}});
    }
    // Without a connection the request fails at once.
    m.wallets.at(DbId{1}).server =
        velmarin_wallet::server::Server(velmarin_wallet::server::Config{});
    // The returned id is of no use here: the popup is already unavailable when the run ends, with
    // no answer handed in.
    open();
    EXPECT_EQ(shown()->supply, page::Supply{page::SupplyUnavailable{}});
}

TEST_F(AssetDetails, ALateAnswerCountsOnlyForAPopupOfTheSameWalletAndAsset) {
    const auto first = open();
    h.ui(ui::msg::AssetDetails{ui::UiAssetDetails::Close});
    EXPECT_FALSE(shown());
    const auto second = open();
    // The first request's handler outlives the popup that sent it. Its answer fills the second
    // popup, which shows the same wallet and asset, while the second request is still waiting.
    answer(first, api::Response::make<api::Method::AssetDetails>(
                      details(api::AssetStats{5, 0, std::nullopt, false})));
    EXPECT_TRUE(std::holds_alternative<page::SupplyAmounts>(shown()->supply));
    // Another asset's popup ignores the earlier one's answer.
    const auto other = open(build::asset(0x62));
    // This request was sent for Gold but the popup now shows asset 0x62, so the figures are
    // dropped and the popup keeps loading until its own request is answered.
    answer(second, api::Response::make<api::Method::AssetDetails>(
                       details(api::AssetStats{5, 0, std::nullopt, false})));
    EXPECT_EQ(shown()->supply, page::Supply{page::SupplyLoading{}});
    answer(other, api::Response::make<api::Method::AssetDetails>(details(std::nullopt)));
    EXPECT_EQ(shown()->supply, page::Supply{page::SupplyUnavailable{}});
}

TEST_F(AssetDetails, TheViewShowsTheRecordTheHoldingItsValueAndTheLink) {
    auto& w = m.wallets.at(DbId{1});
    // The two coins add up to 1250 + 250 = 1500 hundredths, shown as 15.00 GLD.
    w.accounts.at(Account::P2wpkh).utxos = {build::liquid_coin(build::txid(1), 0, kGold, 1'250),
                                            build::liquid_coin(build::txid(1), 1, kGold, 250)};
    // The value goes through dollars: 15.00 GLD at 2.0 is 30 USD, and 30 at a rate of 0.5 gives
    // 15.00 EUR.
    m.prices[Network::Testnet].prices_usd = {{kGold, 2.0}};
    m.prices[Network::Testnet].conversion_rates = {{"EUR", 0.5}};
    m.settings.currency = "EUR";
    open();
    auto page = *shown();
    EXPECT_EQ(page.name, "Gold");
    EXPECT_EQ(page.ticker, "GLD");
    EXPECT_EQ(page.precision, 2u);
    EXPECT_EQ(page.balance, "15.00 GLD");
    EXPECT_EQ(page.value, "15.00 EUR");
    EXPECT_EQ(page.domain, "gold.example");
    ASSERT_TRUE(page.explorer_url);
    EXPECT_TRUE(page.explorer_url->ends_with("/asset/" + kGold.to_string()));
    EXPECT_FALSE(page.market);

    // An asset held nowhere and described by no record; no currency rate.
    m.settings.currency = "CHF";
    // With no record, the ticker falls back to the first eight characters of the asset id, and the
    // zero balance is written without decimals.
    const auto stranger = build::asset(0x70);
    open(stranger);
    page = *shown();
    EXPECT_EQ(page.ticker, stranger.to_string().substr(0, 8));
    EXPECT_EQ(page.balance, "0 " + page.ticker);
    EXPECT_EQ(page.value, std::nullopt);
    EXPECT_EQ(page.domain, std::nullopt);

    // Regtest has no explorer; a closed wallet has no popup.
    w.network = Network::Regtest;
    // The popup was not opened again: the link follows the wallet's current network each time the
    // view is built.
    EXPECT_EQ(shown()->explorer_url, std::nullopt);
    // The reference w points into this map and must not be used past this line.
    m.wallets.clear();
    EXPECT_FALSE(shown());
}

TEST_F(AssetDetails, AFlaggedRecordShowsNoDomain) {
    auto meta = build::asset_meta(kGold, "Gold", "GLD", 2);
    meta.domain = "gold.example";
    meta.flags.delisted = true;
    // Registers Gold again, now delisted. The record still carries its domain, so the missing
    // domain below comes from the flag.
    build::registry(m, Network::Testnet, {meta});
    open();
    EXPECT_EQ(shown()->domain, std::nullopt);
}

TEST_F(AssetDetails, OpenMarketGoesToTheAssetsMarketOrOnlyCloses) {
    auto& w = m.wallets.at(DbId{1});
    open();
    // An open addresses page serves as a witness: it survives when the popup merely closes and is
    // gone once the markets page takes over.
    m.addresses = addresses::Page{.wallet_id = DbId{1}};
    h.ui(ui::msg::AssetDetails{ui::UiAssetDetails::OpenMarket});
    EXPECT_FALSE(m.asset_details);
    EXPECT_TRUE(m.addresses) << "no market: the popup only closes";
    EXPECT_FALSE(m.markets);

    // The first market does not trade Gold and is passed over. Of the three that do, the two Amp
    // ones rank before the Token one, and the earlier of the two is chosen.
    w.markets = std::vector{
        mkt::MarketInfo{
            {build::asset(0x70), kLbtc}, mkt::AssetType::Base, api::MarketType::Stablecoin},
        mkt::MarketInfo{{kGold, kLbtc}, mkt::AssetType::Base, api::MarketType::Amp},
        mkt::MarketInfo{{build::asset(0x71), kGold}, mkt::AssetType::Base, api::MarketType::Token},
        mkt::MarketInfo{{kLbtc, kGold}, mkt::AssetType::Base, api::MarketType::Amp}};
    open();
    EXPECT_EQ(shown()->market, (ui::MarketId{kGold, kLbtc}));  // the first of the lowest kind
    h.ui(ui::msg::AssetDetails{ui::UiAssetDetails::OpenMarket});
    EXPECT_FALSE(m.asset_details);
    EXPECT_FALSE(m.addresses);
    ASSERT_TRUE(m.markets);
    EXPECT_EQ(m.markets->wallet, DbId{1});
}

}  // namespace
}  // namespace velmarin_desktop::model
