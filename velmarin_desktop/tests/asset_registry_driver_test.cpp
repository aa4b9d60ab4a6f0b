// The asset registry's driver in the model, on the real executor, against the fake registry
// service and a temporary cache directory.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "platform/base/src/file.h"
#include "platform/base/src/log.h"
#include "platform/net/src/runtime.h"
#include "testing/fakes/fake_asset_registry/src/server.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_desktop/tests/test_env.h"
#include "velmarin_wallet/src/embedded_assets.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace ar = velmarin_wallet::asset_registry;
namespace fs = std::filesystem;
using fake_asset_registry::Fault;
using velmarin_wallet::network::Network;
// The longest a single pump may wait for a message before the test fails.
constexpr std::chrono::seconds kWait{10};

const fs::path kDb = fs::path(VELMARIN_VECTORS_DIR) / "asset_registry_db";
constexpr std::string_view kUsdt =
    "ce091c998b83c78bb71a632313ba3760f1763d9cfcffae02258ffa9865a37bd2";
// An asset whose record has the same name and ticker as the real USDt but comes from another
// domain, so the two can be told apart only by id and domain.
constexpr std::string_view kLookAlike =
    "a6027bba1721182eb6c422b028ec805ad113ffcd1288b680d7a5882d0736a002";
// 2026-12-20, 19 days after the built-in records were fetched.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1797724800));

// What the fake service will answer for one asset. Without an icon or a fault it serves the record
// alone, and the admin flags stay unset unless the asset is to be malicious.
fake_asset_registry::Asset served(const std::string& record, std::optional<base::Bytes> icon,
                                  Fault fault = Fault::None, bool malicious = false) {
    fake_asset_registry::Asset asset;
    asset.record = record;
    asset.icon = std::move(icon);
    asset.fault = fault;
    if (malicious) asset.admin = std::pair{true, false};
    return asset;
}

ar::AssetId id_of(std::string_view hex) {
    return ar::AssetId::parse(hex).value();
}

// Waits for the executor's file writes, which run after the update that asked for them.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Runs the model's effects on a real runtime: HTTP answers come back through the queue, and images
// for the interface are collected by the callback. The runtime, queue, service and captured log
// outlive each harness, so a test can start a second model against the same service. The harness
// is declared after them and is therefore destroyed before them.
struct RegistryDriver : ::testing::Test {
    net::Runtime rt{net::RuntimeOptions{1, 3}};
    std::pair<net::Sender<runtime::Msg>, net::Receiver<runtime::Msg>> queue =
        net::make_channel<runtime::Msg>();
    runtime::RunContext context{rt, queue.first};
    fake_asset_registry::Server service;
    // Guards images, which the callback fills while the test reads it.
    std::mutex images_mutex;
    std::vector<ui::effect::Image> images;
    base::log::ScopedCapture capture;
    std::unique_ptr<Harness> harness;
    std::chrono::system_clock::time_point now = kNow;

    RegistryDriver() {
        // The callback holds a pointer to this fixture and keeps Image effects alone; other
        // interface effects are dropped.
        context.ui_callback =
            std::make_shared<const std::function<void(ui::UiEffect)>>([this](ui::UiEffect effect) {
                if (auto* image = std::get_if<ui::effect::Image>(&effect)) {
                    std::lock_guard lock(images_mutex);
                    images.push_back(std::move(*image));
                }
            });
    }

    // Replaces any earlier harness, so references into the old model are dead after a second call.
    // The images and the log are not reset: a search of the log also sees lines from the model
    // before. Without a cache argument the directory set up by the harness stays in use.
    Harness& start(std::optional<fs::path> cache = std::nullopt) {
        harness = std::make_unique<Harness>(accepted());
        harness->use_executor(context);
        harness->set_queue(&queue.second);
        harness->set_time({}, now);
        Model& model = harness->model();
        model.wall_clock = now;
        if (cache) model.dirs.cache_dir = *cache;
        // Both public networks are pointed at the fake service. Regtest is given no address here.
        model.registries.base_urls[Network::Mainnet] = service.base_url();
        model.registries.base_urls[Network::Testnet] = service.base_url();
        return *harness;
    }
    Model& model() { return harness->model(); }
    // The wall clock of the updates from now on; a step that `run` makes is no message, so the
    // model's clock is set for it here.
    void set_now(std::chrono::system_clock::time_point time) {
        now = time;
        harness->set_time({}, now);
        model().wall_clock = now;
    }
    // Mirrors the driver's layout, cache directory, then asset_registry, then the network's name.
    // It reads the current model, so start() has to come first.
    fs::path dir(Network network = Network::Mainnet) {
        return model().dirs.cache_dir / "asset_registry" /
               std::string(asset_registry::dir_name(network));
    }
    // Throws if the network has no registry yet. Tests call want() first, if need be with no ids,
    // to have the cache and the built-in records loaded.
    const ar::Registry& registry(Network network = Network::Mainnet) {
        return model().registries.networks.at(network).registry;
    }
    void want(Network network, std::vector<ar::AssetId> ids) {
        // The span points into the local vector, so the ids are valid during this run and no
        // longer.
        harness->run([&](Model& m, Effects& e) { m.registry_want(network, std::span(ids), e); });
    }
    // Asks as a view would: the first request for an asset hands out an image id and shows a
    // placeholder, and the real icon arrives later under the same id.
    ui::ImageId icon_of(const ar::AssetId& id) {
        ui::ImageId image;
        harness->run([&](Model& m, Effects& e) { image = m.asset_icon(Network::Mainnet, id, e); });
        return image;
    }
    // Answers every HTTP job in flight, and those their answers start.
    void settle() {
        while (!model().http_requests.empty()) ASSERT_TRUE(harness->pump(kWait));
    }
    // Copies the images under the lock, in the order they were sent, so index 0 is the placeholder
    // and index 1 the icon that replaced it.
    std::vector<ui::effect::Image> images_of(ui::ImageId id) {
        std::lock_guard lock(images_mutex);
        std::vector<ui::effect::Image> out;
        for (const auto& image : images) {
            if (image.id == id) out.push_back(image);
        }
        return out;
    }
    std::string log() { return capture.sink().text(); }
    // Fetches the records of assets that share one icon, and then the icon: its first answer is
    // a 404, so that every record is in before the icon arrives, a minute later.
    void fetch_sharing_an_icon(const std::vector<std::string>& asset_ids) {
        std::vector<ar::AssetId> ids;
        for (const auto& id : asset_ids) {
            service.asset(id).fault = Fault::IconNotFound;
            ids.push_back(id_of(id));
        }
        want(Network::Mainnet, ids);
        settle();
        for (const auto& id : asset_ids) service.asset(id).fault = Fault::None;
        // Without this step the icon would still be held back by its recent 404 and the next
        // want() would not fetch it.
        set_now(now + std::chrono::seconds(60));
        // Taken between the two rounds, so that the difference to a later count leaves out the
        // snapshot writes made for the records.
        writes_before_icon = count_writes();
        // Asking for one of the assets is enough: the icon is shared, so its arrival serves the
        // others as well.
        want(Network::Mainnet, {ids.front()});
        settle();
    }
    // Counts over all effects recorded by the current harness, snapshots and icons alike, so tests
    // compare two counts instead of using one alone.
    std::size_t count_writes() {
        std::size_t writes = 0;
        for (const Effect* e : harness->all_effects())
            writes += std::holds_alternative<effect::WriteFile>(*e);
        return writes;
    }
    std::size_t writes_before_icon = 0;
    std::size_t http_requests_sent() const { return service.requests().size(); }
};

TEST_F(RegistryDriver, StartsFromAnEmptyCacheWithTheBuiltInRecords) {
    start();
    // An empty want still loads the network. The log counts what the cache file held, which is
    // nothing, while the built-in records are present in the registry all the same.
    want(Network::Mainnet, {});
    EXPECT_NE(log().find("asset registry: Mainnet cache has 0 assets, 0 missing, 0 icons"),
              std::string::npos);
    const ar::AssetMeta* usdt = registry().get(id_of(kUsdt));
    ASSERT_NE(usdt, nullptr);
    EXPECT_EQ(usdt->domain, "tether.to");
    EXPECT_EQ(registry().get(id_of(kLookAlike)), nullptr);
    EXPECT_TRUE(model().http_requests.empty());
}

TEST_F(RegistryDriver, FetchesVerifiesAndStoresARecord) {
    service.add_vector_asset(kDb, kLookAlike);
    start();
    // The id is given twice but a single request goes out.
    want(Network::Mainnet, {id_of(kLookAlike), id_of(kLookAlike)});
    ASSERT_EQ(model().http_requests.size(), 1u);
    settle();
    const ar::AssetMeta* fake = registry().get(id_of(kLookAlike));
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(fake->domain, "tether.rip");
    EXPECT_EQ(fake->last_modified, "Tue, 10 Nov 2026 08:08:13 GMT");
    // Under its own id; the real USDt keeps its own record.
    EXPECT_EQ(registry().get(id_of(kUsdt))->domain, "tether.to");
    EXPECT_NE(log().find("asset registry: " + std::string(kLookAlike) +
                         " is \"Tether USD\" (USDt) from tether.rip, precision 8"),
              std::string::npos)
        << log();
    const fs::path file = dir() / "assets.json";
    ASSERT_TRUE(eventually(
        [&] { return test_support::read_text(file).find("tether.rip") != std::string::npos; }));
    // Reads the file back through the parser and compares the whole record, so a field lost in
    // writing would show here.
    const auto stored = ar::read_snapshot(test_support::read_text(file));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->assets.at(id_of(kLookAlike)), *fake);

    // Seven days on, the refresh carries If-Modified-Since; the 304 still rewrites the file.
    fs::remove(file);
    set_now(kNow + std::chrono::hours(24 * 7));
    want(Network::Mainnet, {id_of(kLookAlike)});
    settle();
    const auto requests = service.requests();
    EXPECT_EQ(requests.back().header("If-Modified-Since"), "Tue, 10 Nov 2026 08:08:13 GMT");
    ASSERT_TRUE(eventually([&] { return fs::exists(file); }));
    // The record itself is unchanged by the 304, but its fetch time moves to the new clock, which
    // postpones the next refresh.
    EXPECT_EQ(
        ar::read_snapshot(test_support::read_text(file))->assets.at(id_of(kLookAlike)).fetched_at,
        kNow + std::chrono::hours(24 * 7));
}

TEST_F(RegistryDriver, ShowsASharedIconForBothAssetsAndWritesItOnce) {
    const base::Bytes png{0x89, 'P', 'N', 'G', 1, 2, 3};
    const auto a = fake_asset_registry::make_record("Alpha", 0);
    const auto b = fake_asset_registry::make_record("Beta", 1);
    service.add(a.asset_id, served(a.record, png));
    service.add(b.asset_id, served(b.record, png));
    start();
    want(Network::Mainnet, {});
    // Neither asset has a record yet, so both image ids start out with a placeholder and the icon
    // must find them later.
    const ui::ImageId image_a = icon_of(id_of(a.asset_id));
    const ui::ImageId image_b = icon_of(id_of(b.asset_id));
    fetch_sharing_an_icon({a.asset_id, b.asset_id});
    // The one write of the second round is the icon file, even though two assets use it.
    EXPECT_EQ(count_writes() - writes_before_icon, 1u);
    const auto hash = ar::IconHash::of(png);
    ASSERT_EQ(images_of(image_a).size(), 2u);  // the placeholder, then the icon
    EXPECT_EQ(images_of(image_a)[1].bytes, png);
    ASSERT_EQ(images_of(image_b).size(), 2u);
    EXPECT_EQ(images_of(image_b)[1].bytes, png);
    std::size_t icon_gets = 0;
    for (const auto& request : service.requests())
        icon_gets += request.target.find("/icon/") != std::string::npos;
    EXPECT_EQ(icon_gets, 2u);  // the 404 and the icon
    // Files are named by the hash of their bytes, not by asset, which is why the two assets share
    // one file.
    const fs::path icon_file = asset_registry::Store::icon_path(dir(), hash);
    ASSERT_TRUE(eventually([&] { return fs::exists(icon_file); }));
    EXPECT_EQ(test_support::read_text(icon_file), std::string(png.begin(), png.end()));
    // asset_icon again sends nothing more.
    icon_of(id_of(a.asset_id));
    EXPECT_EQ(images_of(image_a).size(), 2u);
}

TEST_F(RegistryDriver, AFlaggedAssetKeepsItsPlaceholder) {
    const base::Bytes png{0x89, 'P', 'N', 'G', 9};
    const auto flagged = fake_asset_registry::make_record("Flagged", 0);
    const auto plain = fake_asset_registry::make_record("Plain", 1);
    service.add(flagged.asset_id, served(flagged.record, png, Fault::None, true));
    service.add(plain.asset_id, served(plain.record, png));
    start();
    want(Network::Mainnet, {});
    const ui::ImageId flagged_image = icon_of(id_of(flagged.asset_id));
    const ui::ImageId plain_image = icon_of(id_of(plain.asset_id));
    // The flagged asset comes first and is thus the one whose want() fetches the icon in the
    // second round. The icon still goes to the plain asset alone.
    fetch_sharing_an_icon({flagged.asset_id, plain.asset_id});
    EXPECT_NE(log().find(", flagged malicious"), std::string::npos);
    EXPECT_EQ(images_of(flagged_image).size(), 1u);  // the placeholder only
    EXPECT_EQ(images_of(plain_image).size(), 2u);
    // Asking again once the bytes are there must not bring the icon up either.
    icon_of(id_of(flagged.asset_id));
    EXPECT_EQ(images_of(flagged_image).size(), 1u);
    // The bytes are kept for the unflagged asset that shares them.
    EXPECT_TRUE(eventually([&] {
        return fs::exists(asset_registry::Store::icon_path(dir(), ar::IconHash::of(png)));
    }));
}

TEST_F(RegistryDriver, FallsBackToTheBuiltInIconForAWrongCachedFile) {
    const auto built_in = velmarin_wallet::embedded_assets::snapshot(Network::Mainnet)
                              .assets.at(id_of(kUsdt))
                              .icon.value();
    test_support::TempDir cache;
    const fs::path icons = cache.path() / "asset_registry" / "mainnet" / "icons";
    fs::create_directories(icons);
    // Only the first name has the form of a cached icon, a full hash with a lower-case .png. The
    // others are a foreign file, a hash one digit short and an upper-case extension, so the log
    // below counts one icon. Names are all that loading looks at; the wrong bytes are noticed
    // later.
    for (const std::string& name : {built_in.to_string() + ".png", std::string("notes.txt"),
                                    std::string(63, 'a') + ".png", std::string(64, 'b') + ".PNG"}) {
        std::ofstream(icons / name) << "not the icon";
    }
    start(cache.path());
    want(Network::Mainnet, {});
    EXPECT_NE(log().find("asset registry: Mainnet cache has 0 assets, 0 missing, 1 icons"),
              std::string::npos)
        << log();
    // The cached file is read and hashed when its icon is asked for. On a mismatch the embedded
    // icon is sent in its place, after the placeholder.
    const ui::ImageId image = icon_of(id_of(kUsdt));
    EXPECT_NE(log().find("ignoring the cached icon " +
                         (icons / (built_in.to_string() + ".png")).string() + ": wrong hash"),
              std::string::npos);
    const auto shown = images_of(image);
    ASSERT_EQ(shown.size(), 2u);
    const auto bytes = velmarin_wallet::embedded_assets::icon(built_in).value();
    EXPECT_EQ(shown[1].bytes, base::Bytes(bytes.begin(), bytes.end()));
}

TEST_F(RegistryDriver, RefreshesEachWalletOnceForSeveralUpdates) {
    start();
    Model& m = model();
    std::vector<fake_asset_registry::MadeRecord> made;
    std::vector<ar::AssetId> ids;
    for (std::uint32_t i = 0; i < 3; ++i) {
        made.push_back(fake_asset_registry::make_record("Coin " + std::to_string(i), i));
        ids.push_back(id_of(made.back().asset_id));
    }
    const auto& lbtc = velmarin_wallet::network::parameters(Network::Mainnet).policy_asset;
    // Each mainnet wallet holds an asset nobody describes and trades one of the coins: the order
    // in which their icons are first asked for shows the order of the refreshes.
    namespace build = testing_model_harness::build;
    const std::map<DbId, ar::AssetId> held = {{DbId{2}, build::asset(0x92)},
                                              {DbId{7}, build::asset(0x97)}};
    const std::map<DbId, ar::AssetId> traded = {{DbId{2}, ids[0]}, {DbId{7}, ids[1]}};
    // Two mainnet wallets with a testnet wallet between them by id, so a refresh that ignored the
    // network would show in wallet 5.
    for (const auto& [id, network] : {std::pair{DbId{2}, Network::Mainnet},
                                      {DbId{5}, Network::Testnet},
                                      {DbId{7}, Network::Mainnet}}) {
        auto wallet = wallet_at("/w/" + std::to_string(id.value));
        wallet.network = network;
        if (held.contains(id)) {
            wallet.accounts.at(velmarin_wallet::account::Account::P2wpkh).utxos = {
                build::liquid_coin(build::txid(1), 0, held.at(id), 5, 0, Network::Mainnet)};
            wallet.markets = std::vector{velmarin_api::mkt::MarketInfo{{traded.at(id), lbtc}}};
        }
        // A notice that the next settle drops, to show that it ran.
        wallet.liquid_pending[build::txid(0xee)].final = true;
        m.wallets.emplace(id, std::move(wallet));
    }
    // Sends the three record requests in the order of ids, which is why the handmade answers below
    // can use request ids 0, 1 and 2 for made[0] to made[2].
    want(Network::Mainnet, ids);
    // Three answers handled before one pump give three updates in that pump.
    harness->run([&](Model& model, Effects& e) {
        // Answers go straight into the registry, past the HTTP queue, so that all three updates
        // are waiting when the single pump below runs.
        ar::Registry& registry = model.registries.networks.at(Network::Mainnet).registry;
        for (std::uint64_t r = 0; r < 3; ++r) {
            registry.handle(ar::ReqId{r}, ar::result::Json{made[r].record, std::nullopt}, kNow);
        }
        model.registry_pump(Network::Mainnet, e);
    });
    // Each mainnet wallet's balances are recomputed, then its market assets, then its notices;
    // the testnet wallet is left alone.
    const auto image = [&](const ar::AssetId& asset) {
        // Image ids grow as they are handed out, so a smaller value means the icon was asked for
        // earlier. The lookup throws if an icon was never asked for.
        return m.icons.assets.at(asset).image.value;
    };
    // The three comparisons chain into one order: what wallet 2 holds, what it trades, what wallet
    // 7 holds, what it trades. Had the balances of both wallets been done first, the second one
    // would fail.
    EXPECT_LT(image(held.at(DbId{2})), image(traded.at(DbId{2})));
    EXPECT_LT(image(traded.at(DbId{2})), image(held.at(DbId{7})));
    EXPECT_LT(image(held.at(DbId{7})), image(traded.at(DbId{7})));
    // The coin and the policy asset it trades against.
    ASSERT_EQ(m.wallets.at(DbId{2}).market_assets.size(), 2u);
    EXPECT_EQ(m.wallets.at(DbId{2}).market_assets[0].name, "Coin 0");
    EXPECT_TRUE(m.wallets.at(DbId{2}).liquid_pending.empty());
    // The final notice is still there, so the testnet wallet was not settled.
    EXPECT_EQ(m.wallets.at(DbId{5}).liquid_pending.size(), 1u);
    EXPECT_TRUE(m.wallets.at(DbId{7}).liquid_pending.empty());
    EXPECT_FALSE(m.wallets.at(DbId{2}).balances.empty());
    EXPECT_TRUE(m.wallets.at(DbId{5}).balances.empty());
    EXPECT_FALSE(m.wallets.at(DbId{7}).balances.empty());
}

TEST_F(RegistryDriver, RegtestAndPlaceholderAddressesSendNothing) {
    start();
    // start() had set this address to the fake service; without it Testnet has nowhere to send a
    // request, just like Regtest.
    model().registries.base_urls.erase(Network::Testnet);  // the build's placeholder address
    const auto made = fake_asset_registry::make_record("Coin");
    want(Network::Regtest, {id_of(made.asset_id)});
    want(Network::Testnet, {id_of(made.asset_id)});
    EXPECT_TRUE(model().http_requests.empty());
    const auto usdt = velmarin_wallet::network::parameters(Network::Regtest).usdt_asset;
    EXPECT_EQ(registry(Network::Regtest).get(usdt)->ticker, "USDt");
    // The built-in records alone; the wanted coin was not added.
    EXPECT_EQ(registry(Network::Regtest).assets().size(), 4u);
}

TEST_F(RegistryDriver, ASecondModelRestoresWhatTheFirstStored) {
    test_support::TempDir cache;
    service.add_vector_asset(kDb, kLookAlike);
    start(cache.path());
    want(Network::Mainnet, {id_of(kLookAlike)});
    settle();
    const fs::path file = dir() / "assets.json";
    // The write runs on the executor, so the second model must not start before the record has
    // reached the file.
    ASSERT_TRUE(eventually(
        [&] { return test_support::read_text(file).find("tether.rip") != std::string::npos; }));
    const std::size_t sent = http_requests_sent();

    start(cache.path());
    want(Network::Mainnet, {id_of(kLookAlike)});
    // The snapshot also holds the built-in records: 19 of them and the fetched one make 20. The
    // first model logged 0 assets, so this line can come only from the second.
    EXPECT_NE(log().find("asset registry: Mainnet cache has 20 assets, 0 missing, 0 icons"),
              std::string::npos)
        << log();
    EXPECT_EQ(registry().get(id_of(kLookAlike))->domain, "tether.rip");
    // The clock has not moved since the record was stored, so it is not yet due for a refresh.
    EXPECT_TRUE(model().http_requests.empty());
    EXPECT_EQ(http_requests_sent(), sent);
}

TEST_F(RegistryDriver, IgnoresABadCacheFileUntilTheNextWriteReplacesIt) {
    test_support::TempDir cache;
    const fs::path network_dir = cache.path() / "asset_registry" / "mainnet";
    fs::create_directories(network_dir);
    // The object itself is well formed; the text after it makes the parser refuse the file. The
    // temporary stream closes at the end of the statement, so the content is on disk before the
    // model starts.
    std::ofstream(network_dir / "assets.json") << R"({"assets":{},"missing":{}} trailing)";
    service.add_vector_asset(kDb, kLookAlike);
    start(cache.path());
    want(Network::Mainnet, {id_of(kLookAlike)});
    EXPECT_NE(
        log().find("ignoring the asset cache " + (network_dir / "assets.json").string() + ": "),
        std::string::npos);
    EXPECT_NE(registry().get(id_of(kUsdt)), nullptr);
    settle();
    // The fetched record triggers a snapshot write, which replaces the bad file as a whole.
    EXPECT_TRUE(eventually([&] {
        return ar::read_snapshot(test_support::read_text(network_dir / "assets.json")).has_value();
    }));
}

TEST_F(RegistryDriver, RefetchesStoredRecordsThatNoLongerVerify) {
    test_support::TempDir cache;
    auto snapshot = velmarin_wallet::embedded_assets::snapshot(Network::Mainnet);
    // The name is part of what the asset id is checked against, so this one change makes the
    // stored record fail its verification on loading.
    snapshot.assets.at(id_of(kUsdt)).name = "Changed";
    const fs::path network_dir = cache.path() / "asset_registry" / "mainnet";
    fs::create_directories(network_dir);
    std::ofstream(network_dir / "assets.json") << ar::write_snapshot(snapshot).value();
    service.add_vector_asset(kDb, kUsdt);
    start(cache.path());
    want(Network::Mainnet, {id_of(kUsdt)});
    // Of the 19 records in the file the changed one is rejected, which leaves 18.
    EXPECT_NE(log().find("asset registry: Mainnet cache has 18 assets, 0 missing, 0 icons"),
              std::string::npos);
    EXPECT_NE(
        log().find(
            "asset registry: 1 records of the Mainnet cache do not verify and are fetched again"),
        std::string::npos);
    // The built-in record fills in; it is due for its refresh.
    EXPECT_EQ(registry().get(id_of(kUsdt))->name, "Tether USD");
    settle();
    EXPECT_EQ(service.requests().back().header("If-Modified-Since"),
              "Tue, 01 Dec 2026 00:00:00 GMT");
}

TEST_F(RegistryDriver, KeepsTheStoredStateThroughFaultsOfTheService) {
    struct Case {
        Fault fault;
        std::string_view log;  // a part of the line the fault gives
        bool stored;           // the record is accepted (its icon is the fault)
    };
    // The first five faults spoil the record, so nothing is stored for the asset. The last three
    // spoil only the icon, and the record is kept. For Silent, the line is the one logged when the
    // request goes out. The huge icon has 2^20 + 1 bytes.
    const Case cases[] = {
        {Fault::Status500, "failed: HTTP status 500", false},
        {Fault::Silent, "asset registry: fetching", false},
        {Fault::OtherAsset, "record is about another asset", false},
        {Fault::NoPrevout, "no issuance prevout, the asset id cannot be verified", false},
        {Fault::ChangedContract, "the contract and the issuance prevout derive", false},
        {Fault::UpperCaseHref, "precision 2", true},
        {Fault::WrongIconBytes, "asset registry: icon bytes do not match", true},
        {Fault::HugeIcon, "is too large (1048577 bytes)", true},
    };
    std::uint32_t vout = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        // A capture of its own for each case, so a match cannot come from the lines of an earlier
        // one.
        base::log::ScopedCapture lines;
        // The changing second argument gives each case an asset id of its own, although the name
        // is the same.
        const auto made = fake_asset_registry::make_record("Coin", vout++);
        service.add(made.asset_id, served(made.record, base::Bytes{0x89, 'P'}, c.fault));
        // A fresh model for each case, so the failure and icon counts below start from zero.
        start();
        want(Network::Mainnet, {id_of(made.asset_id)});
        settle();
        EXPECT_NE(lines.sink().text().find(c.log), std::string::npos) << lines.sink().text();
        const ar::AssetMeta* meta = registry().get(id_of(made.asset_id));
        EXPECT_EQ(meta != nullptr, c.stored);
        if (meta != nullptr) {
            // No icon is shown or written for it.
            EXPECT_EQ(model().registries.icon_cache.size(), 0u);
        } else {
            EXPECT_EQ(registry().failures().size(), 1u);
        }
        // The snapshot is written after a failure too, while no icon directory is created in any
        // of the cases.
        EXPECT_TRUE(eventually([&] { return fs::exists(dir() / "assets.json"); }));
        EXPECT_FALSE(fs::exists(dir() / "icons"));
    }
}

TEST_F(RegistryDriver, TheLaterOfTwoQueuedSnapshotWritesStays) {
    start();
    const fs::path file = dir() / "assets.json";
    // Far longer than the second content, so if the two writes ran side by side this one would
    // tend to finish last and win.
    const std::string first(200'000, 'a');
    const std::string second = R"({"assets":{},"missing":{}})";
    harness->run([&](Model&, Effects& e) {
        e.push_back(effect::WriteFile{file, base::to_bytes(first)});
        e.push_back(effect::WriteFile{file, base::to_bytes(second)});
    });
    ASSERT_TRUE(eventually([&] { return test_support::read_text(file) == second; }));
    // Leaves time for a late first write to overwrite the file, which the check above could have
    // missed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(test_support::read_text(file), second);
}

}  // namespace
}  // namespace velmarin_desktop::model
