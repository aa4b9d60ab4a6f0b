// The country-restriction notice: the server's asset list per wallet, the check when a market is
// selected, the notice's page and its two answers.
#include <gtest/gtest.h>

#include "platform/base/src/log.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "testing/support/temp_dir/src/temp_dir.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_desktop/tests/server_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace build = testing_model_harness::build;
namespace api = velmarin_api;
namespace mkt = velmarin_api::mkt;
namespace page = ui::page;
using base::log::Level;
using country_restrictions::kRestrictedIssuerDomain;
using velmarin_wallet::network::Network;
using Result = velmarin_wallet::server::Result;

// The policy asset is taken from the Testnet parameters because the wallet built by Notice is on
// that network; the same id has to serve in its markets and in the server's answers.
const elements::AssetId kLbtc = velmarin_wallet::network::parameters(Network::Testnet).policy_asset;
const elements::AssetId kUsdt = build::asset(0x55);
const elements::AssetId kToken = build::asset(0x71);  // the issuer's, restricted
const elements::AssetId kOther = build::asset(0x72);  // the issuer's too

// The issuer's domain stands between other words here, and the tests still get a notice from it,
// so the registrar text need not equal kRestrictedIssuerDomain to count as the issuer's.
std::string issuer_agent() {
    return "Registrar " + std::string(kRestrictedIssuerDomain) + " Ltd";
}

api::Asset asset(const elements::AssetId& id, std::optional<std::string> agent,
                 std::optional<std::string> link,
                 std::optional<api::AmpAssetRestrictions> restrictions) {
    api::Asset out;
    out.asset_id = id;
    out.domain_agent = std::move(agent);
    out.domain_agent_link = std::move(link);
    out.amp_asset_restrictions = std::move(restrictions);
    return out;
}
api::AmpAssetRestrictions allowing(std::vector<std::string> codes) {
    return api::AmpAssetRestrictions{std::move(codes)};
}

// Wraps the list as a successful answer to the Assets method, the form that assets_arrive hands to
// the pending request's handler. The failure cases pass it other Result values instead.
Result assets_answer(std::vector<api::Asset> assets) {
    return api::Response::make<api::Method::Assets>(api::AssetsResponse{std::move(assets)});
}

// A testnet wallet with its link up and three markets, two of them of the issuer's tokens.
struct Notice {
    // The registry and the wallet share one network, so that tickers can be found for the wallet's
    // assets. The first market has the unrestricted L-BTC as its base, which lets a test open the
    // markets page without raising a notice.
    explicit Notice(Harness::Options options = accepted()) : h(std::move(options)) {
        build::registry(m, Network::Testnet,
                        {build::asset_meta(kUsdt, "Tether USD", "USDt", 8),
                         build::asset_meta(kToken, "Token", "CMSTR", 0)});
        m.prices[Network::Testnet].refresh_timer = TimerId::make();
        auto w = wallet_at("/w/1.vmk");
        w.id = DbId{1};
        w.network = Network::Testnet;
        m.wallets.emplace(DbId{1}, std::move(w));
        ready_server(h, 1);
        // Drops whatever requests were still pending after the link came up, so each test starts
        // with none and the asset list is requested explicitly through assets_arrive.
        m.server_requests.clear();
        wallet().markets = {
            mkt::MarketInfo{{kLbtc, kUsdt}, mkt::AssetType::Base, api::MarketType::Stablecoin},
            mkt::MarketInfo{{kToken, kLbtc}, mkt::AssetType::Base, api::MarketType::Token},
            mkt::MarketInfo{{kOther, kLbtc}, mkt::AssetType::Base, api::MarketType::Token}};
    }

    // Must stay declared before m, which binds to this harness's model; members are initialised in
    // declaration order. The log capture comes after both, so it is already active when the
    // constructor body runs.
    Harness h;
    Model& m = h.model();
    base::log::ScopedCapture capture;

    wallet::Wallet& wallet() { return m.wallets.at(DbId{1}); }
    Effects& run(const std::function<void(Model&, Effects&)>& step) { return h.run(step); }
    // Requests the asset list and answers it.
    void assets_arrive(Result result) {
        // Loading records the request as an effect and leaves a handler in server_requests;
        // nothing is sent. The exact JSON is checked, so a changed flag in the request fails every
        // test that loads a list.
        const Effects& sent =
            run([](Model& model, Effects& e) { country_restrictions::load(model, DbId{1}, e); });
        EXPECT_EQ(described(server_requests(sent)),
                  (std::vector<std::string>{R"(Assets {"embedded_icons":false,"all_assets":true,)"
                                            R"("amp_asset_restrictions":true})"}));
        run([&](Model& model, Effects& out) {
            // Right after load, next_server_id is the id of the request just made. Extracting the
            // node takes the handler out of the map before it runs, so the handler may change
            // server_requests while the node keeps it alive.
            auto node =
                model.server_requests.extract(velmarin_wallet::server::ReqId{model.next_server_id});
            // A failed ASSERT leaves this lambda and not the test, but it does prevent a call
            // through an empty node.
            ASSERT_FALSE(node.empty());
            node.mapped()(model, out, std::move(result));
        });
    }
    // The two lists differ on purpose: kToken allows two countries and so blocks 248 of 250, while
    // kOther has an empty list and blocks all 250. The tests use these counts to tell the notices
    // apart.
    void restricted_list() {
        assets_arrive(
            assets_answer({asset(kToken, issuer_agent(), "https://issuer.invalid/register",
                                 allowing({"FRA", "DEU"})),
                           asset(kOther, issuer_agent(), std::nullopt, allowing({}))}));
    }
    Effects& select(const elements::AssetId& base, const elements::AssetId& quote) {
        return h.ui(ui::msg::Markets{ui::markets_msg::Select{{base, quote}}});
    }
    // No market is named, so the page opens on the wallet's first one, L-BTC against USDt.
    void open_markets() {
        run([](Model& model, Effects& e) { markets::open(model, DbId{1}, std::nullopt, e); });
    }
    // Looks for the page in the freshly built view instead of in the model, so it also gives
    // nullopt when a notice is set but the view leaves it out, as for a wallet that does not
    // exist.
    std::optional<page::CountryRestrictions> shown() {
        for (const auto& item : m.view()) {
            if (const auto* p = std::get_if<page::CountryRestrictions>(&item)) return *p;
        }
        return std::nullopt;
    }
    // Counts records whose level and whole message both match; a message that merely contains the
    // text adds nothing.
    std::size_t logged(Level level, std::string_view text) {
        std::size_t n = 0;
        for (const auto& r : capture.sink().records()) n += r.level == level && r.message == text;
        return n;
    }
};

// Notice is a plain struct apart from the gtest base, which lets the restart test create two of
// them, one after the other, inside a single test.
struct CountryRestrictions : ::testing::Test, Notice {};

TEST_F(CountryRestrictions, TheAssetListKeepsTheAssetsWithARegistrar) {
    // Starts from a list that is present but empty, not from an absent one.
    wallet().server_assets.emplace();
    assets_arrive(assets_answer({
        asset(kToken, issuer_agent(), "https://a.invalid", allowing({"FRA"})),
        asset(kUsdt, std::nullopt, "https://b.invalid", allowing({"DEU"})),  // no registrar
        // A restrictions object without a list allows nobody; none at all restricts nothing.
        asset(kOther, "another registrar", std::nullopt, api::AmpAssetRestrictions{std::nullopt}),
        asset(kLbtc, issuer_agent(), std::nullopt, std::nullopt),
        asset(kToken, issuer_agent(), "https://c.invalid", allowing({"ITA"})),  // replaces
    }));
    using country_restrictions::ServerAsset;
    // Five entries came in and three remain: kUsdt has no registrar, and the second kToken entry
    // overwrote the first, leaving ITA instead of FRA.
    EXPECT_EQ(
        wallet().server_assets,
        (std::map<elements::AssetId, ServerAsset>{
            {kToken,
             ServerAsset{issuer_agent(), "https://c.invalid", std::vector<std::string>{"ITA"}}},
            {kOther, ServerAsset{"another registrar", std::nullopt, std::vector<std::string>{}}},
            {kLbtc, ServerAsset{issuer_agent(), std::nullopt, std::nullopt}},
        }));
    // The one counted as restricted is kToken, with the issuer's registrar and a country in its
    // list. kOther has another registrar and an empty list, and kLbtc has no list at all.
    EXPECT_EQ(logged(Level::Info, "3 assets with a registrar, 1 with country restrictions"), 1u);
}

TEST_F(CountryRestrictions, AFailedOrUnexpectedAnswerIsOnlyLogged) {
    restricted_list();
    // A copy taken while a good list is held, so the comparison below shows that neither bad
    // answer clears or alters it.
    const auto before = wallet().server_assets;
    assets_arrive(velmarin_wallet::server::Error{velmarin_wallet::server::error::RequestTimeout{}});
    // A well-formed response to a different method reaches the Assets handler. It is logged as an
    // error, whereas the timeout before it is just a warning.
    assets_arrive(api::Response::make<api::Method::Ping>());
    EXPECT_EQ(wallet().server_assets, before);
    EXPECT_EQ(logged(Level::Warn, "Assets failed: request timeout"), 1u);
    EXPECT_EQ(logged(Level::Error, "unexpected Assets response"), 1u);
    EXPECT_FALSE(m.country_notice);
}

TEST_F(CountryRestrictions, TheNoticeComesOncePerAssetUntilAnotherAssetWasChecked) {
    restricted_list();
    open_markets();  // the first market: L-BTC, not restricted
    EXPECT_FALSE(m.country_notice);
    select(kToken, kLbtc);
    ASSERT_TRUE(m.country_notice);
    EXPECT_EQ(m.country_notice->asset, kToken);
    // 250 countries less the two allowed ones, FRA and DEU.
    EXPECT_EQ(m.country_notice->countries.size(), 248u);

    h.ui(ui::msg::CountryRestrictions{ui::UiCountryRestrictions::Close});
    EXPECT_FALSE(m.country_notice);
    // The same asset again is not checked again.
    country_restrictions::market_shown(m, DbId{1}, kToken);
    EXPECT_FALSE(m.country_notice);

    // Another restricted asset replaces nothing but raises its own; then the first once more.
    select(kOther, kLbtc);
    ASSERT_TRUE(m.country_notice);
    EXPECT_EQ(m.country_notice->asset, kOther);
    EXPECT_EQ(m.country_notice->countries.size(), 250u);  // nobody is allowed
    // The notice for kOther is still open here, so this also shows a new notice taking its place.
    // kToken may raise one again because kOther was the last asset checked.
    select(kToken, kLbtc);
    ASSERT_TRUE(m.country_notice);
    EXPECT_EQ(m.country_notice->asset, kToken);
}

TEST_F(CountryRestrictions, ANoticeWaitsForTheAssetListOfTheSelectedMarket) {
    open_markets();
    select(kToken, kLbtc);
    EXPECT_FALSE(m.country_notice);
    // A market selected before the list has arrived must not be remembered as checked. Otherwise
    // the once-per-asset rule would suppress the notice when the list does come.
    EXPECT_FALSE(m.country_check_asset);
    // No selection follows this call: the arrival of the list itself repeats the check for the
    // market already on show.
    restricted_list();
    ASSERT_TRUE(m.country_notice);
    EXPECT_EQ(m.country_notice->asset, kToken);

    // A list that comes while another market is selected raises nothing for the token.
    h.ui(ui::msg::CountryRestrictions{ui::UiCountryRestrictions::Close});
    // The notice was closed just before, so the last expectation can only fail through a notice
    // raised by the second list. The selected market's base is now L-BTC.
    select(kLbtc, kUsdt);
    restricted_list();
    EXPECT_FALSE(m.country_notice);
}

TEST_F(CountryRestrictions, BlockedCountriesAreThoseWhoseCodeIsNotAllowedByteForByte) {
    using country_restrictions::blocked_countries;
    // An empty list of allowed codes blocks everybody, so this is the complete country list.
    const auto all = blocked_countries({});
    ASSERT_EQ(all.size(), 250u);
    EXPECT_EQ(all.front(), "Afghanistan (افغانستان)");
    EXPECT_EQ(std::ranges::count(all, "United Kingdom (United Kingdom)"), 1);
    EXPECT_EQ(std::ranges::count(all, "Austria (Österreich)"), 1);

    // A lower-case code matches nothing, so France stays blocked.
    const auto some = blocked_countries({"fra", "DEU", "DEU", "XKX", "ZZZ"});
    // DEU and XKX each take one country away, giving 250 - 2 = 248. The repeated DEU takes nothing
    // more, and "fra" and "ZZZ" match no code.
    EXPECT_EQ(some.size(), 248u);
    EXPECT_EQ(std::ranges::count(some, "France (France)"), 1);
    EXPECT_EQ(std::ranges::count(some, "Germany (Deutschland)"), 0);
    EXPECT_EQ(std::ranges::count(some, "Kosovo (Republika e Kosovës)"), 0);
}

TEST_F(CountryRestrictions, ThePageOffersOnlyAnHttpsLink) {
    struct Case {
        std::optional<std::string> link;
        std::optional<std::string> shown;
    };
    const Case cases[] = {
        {"https://issuer.invalid/register", "https://issuer.invalid/register"},
        {"https://", "https://"},
        {"http://issuer.invalid/register", std::nullopt},
        {"HTTPS://issuer.invalid", std::nullopt},
        {"https:/", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    const ui::SharedList<std::string> countries(std::vector<std::string>{"France (France)"});
    // Setting the notice by hand skips the check, so the page depends here on this object, the
    // registry and the wallet's asset list alone.
    m.country_notice = country_restrictions::CountryNotice{countries, DbId{1}, kToken};
    for (const auto& c : cases) {
        // Only the wallet's list changes between cases, and the page follows it: the link is
        // looked up when the view is built and is not stored in the notice.
        wallet().server_assets = {{kToken, {issuer_agent(), c.link, std::vector<std::string>{}}}};
        const auto page = shown();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->link, c.shown) << c.link.value_or("none");
        EXPECT_EQ(page->ticker, "CMSTR");
        EXPECT_EQ(page->countries.shared(), countries.shared());  // shared, not copied
    }
    // Losing the list takes away the link but not the page, since the countries are held by the
    // notice itself.
    wallet().server_assets.reset();
    EXPECT_EQ(shown()->link, std::nullopt);

    // An unknown asset shows its short id; a closed wallet no page at all.
    m.country_notice->asset = build::asset(0x99);
    EXPECT_EQ(shown()->ticker, wallet::short_asset_id(build::asset(0x99)));
    // No wallet has the id 5, so the notice is still set in the model but yields no page.
    m.country_notice->wallet = DbId{5};
    EXPECT_FALSE(shown());
}

TEST_F(CountryRestrictions, TheAnswersRemoveTheNoticeAndOnlyDontShowAgainIsKept) {
    // Without a notice neither answer writes anything.
    for (const auto message :
         {ui::UiCountryRestrictions::Close, ui::UiCountryRestrictions::DontShowAgain}) {
        // DontShowAgain answers a notice that is on show; with none present it must neither set
        // the flag nor produce a database write.
        EXPECT_TRUE(h.ui(ui::msg::CountryRestrictions{message}).empty());
    }
    EXPECT_FALSE(m.settings.country_restrictions_dismissed);

    restricted_list();
    open_markets();
    select(kToken, kLbtc);
    ASSERT_TRUE(m.country_notice);
    EXPECT_TRUE(h.ui(ui::msg::CountryRestrictions{ui::UiCountryRestrictions::Close}).empty());
    EXPECT_FALSE(m.settings.country_restrictions_dismissed);

    // Close was not kept as a choice, so a different restricted asset still raises its notice.
    select(kOther, kLbtc);
    ASSERT_TRUE(m.country_notice);
    const Effects& kept =
        h.ui(ui::msg::CountryRestrictions{ui::UiCountryRestrictions::DontShowAgain});
    EXPECT_FALSE(m.country_notice);
    EXPECT_TRUE(m.settings.country_restrictions_dismissed);
    const auto writes = effects_of<effect::SettingsDb>(kept);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]->item, (velmarin_wallet::settings_db::Item{{4}, {}}));

    // The last asset checked was kOther, so the once-per-asset rule would let kToken raise a
    // notice again; the stored choice is what holds it back.
    select(kToken, kLbtc);
    EXPECT_FALSE(m.country_notice);
}

// The choice survives a restart: the entry written to a real settings database is read back.
TEST(CountryRestrictionsRestart, DontShowAgainHoldsAfterARestart) {
    // Declared first and therefore destroyed last, after the objects that use files in the
    // directory.
    testing_temp_dir::TempDir dir;
    const auto path = dir.path() / "settings.db";
    {
        auto started = velmarin_wallet::settings_db::SettingsDb::start(path, [](auto, auto) {});
        ASSERT_TRUE(started) << started.error().what();
        Notice first;
        first.restricted_list();
        first.open_markets();
        first.select(kToken, kLbtc);
        ASSERT_TRUE(first.m.country_notice);
        const Effects& answered =
            first.h.ui(ui::msg::CountryRestrictions{ui::UiCountryRestrictions::DontShowAgain});
        // The harness only collects effects, so the test carries the writes over to the real
        // database itself, with the ids and items the model produced.
        for (const auto* write : effects_of<effect::SettingsDb>(answered)) {
            started->db.send(write->id, write->item);
        }
        // The first database is shut down before the same path is opened again, so the second
        // start reads what was stored in the file.
        std::move(started->db).shutdown();
    }
    auto reopened = velmarin_wallet::settings_db::SettingsDb::start(path, [](auto, auto) {});
    ASSERT_TRUE(reopened);
    Harness::Options options = accepted();
    // The stored rows are added behind those of accepted(), which the second harness needs just as
    // the first did.
    options.settings_rows.insert(options.settings_rows.end(), reopened->items.begin(),
                                 reopened->items.end());
    std::move(reopened->db).shutdown();

    Notice second(std::move(options));
    EXPECT_TRUE(second.m.settings.country_restrictions_dismissed);
    // The same steps that raised the notice before the restart are repeated, so the flag read back
    // is the difference between the two runs.
    second.restricted_list();
    second.open_markets();
    second.select(kToken, kLbtc);
    EXPECT_FALSE(second.m.country_notice);
}

}  // namespace
}  // namespace velmarin_desktop::model
