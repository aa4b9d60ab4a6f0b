// The instant swap's addresses against the real services' stand-ins: the kept indexes written to a
// wallet file by the real key-value manager and read back, an AMP0 address issued by the fake
// service through the real AMP0 session, and the address the fake trading server resolves for the
// wallet's AMP ID.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/net/src/runtime.h"
#include "testing/fakes/fake_trading_server/src/server.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/src/model/instant_swap/addresses.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/tests/amp0_service.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_desktop/tests/test_env.h"
#include "velmarin_wallet/src/kvdb.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace build = testing_model_harness::build;
namespace kv = velmarin_wallet::kv_man;
namespace server = velmarin_wallet::server;
namespace swap = instant_swap;
namespace wf = velmarin_wallet::wallet_file;
using velmarin_wallet::account::Account;
using velmarin_wallet::network::Network;
// The limit for one wait on the queue, not for a whole test: pump_until starts it afresh for each
// message.
constexpr std::chrono::seconds kWait{10};

// The model on the real executor, with a key-value manager and a websocket manager.
struct Executor {
    // The order of the members matters, as they are destroyed in reverse: the harness goes first,
    // while the queue and the context it was given still exist, and the runtime outlives the
    // context that refers to it.
    test_support::ScopedEnv env;
    net::Runtime rt{net::RuntimeOptions{1, 3}};
    std::pair<net::Sender<runtime::Msg>, net::Receiver<runtime::Msg>> queue =
        net::make_channel<runtime::Msg>();
    runtime::RunContext context{rt, queue.first};
    std::unique_ptr<Harness> harness;

    Executor() {
        context.ui_callback =
            std::make_shared<const std::function<void(ui::UiEffect)>>([](ui::UiEffect) {});
        // The callbacks take their own copy of the sender and do nothing but queue a message. The
        // model therefore changes only when the test pumps the queue, whatever thread an answer
        // comes from.
        auto sender = queue.first;
        context.kv_manager.emplace([sender](kv::ReqId id, kv::Result result) {
            sender.send(runtime::msg::Kv{id, std::move(result)});
        });
        context.ws_mng.emplace(
            rt, [sender](velmarin_wallet::ws_mng::WsId id, velmarin_wallet::ws_mng::Event event) {
                sender.send(runtime::msg::Ws{id, std::move(event)});
            });
        // The harness has to come before the lines below, since its directories supply HOME and
        // the place of the settings database.
        harness = std::make_unique<Harness>(accepted());
        env.set("HOME", harness->dirs().user_dir.string());
        harness->use_executor(context);
        harness->set_queue(&queue.second);
        // The open-wallets setting is written to a real database; its answers are not waited for.
        auto settings = velmarin_wallet::settings_db::SettingsDb::start(
            harness->dirs().data_dir / "settings.db", [](auto, auto) {});
        EXPECT_TRUE(settings);
        // A failed start is reported by the EXPECT above and the constructor carries on, because
        // gtest's fatal assertions cannot be used in one. This test then guards the access.
        if (settings) context.settings_db.emplace(std::move(settings->db));
    }
    ~Executor() {
        // Runs before the members are destroyed, so the manager is stopped while the queue it
        // answers into is still alive.
        if (context.kv_manager) std::move(*context.kv_manager).shutdown();
    }
    Model& model() { return harness->model(); }
    // The condition is tested before the first wait, so work that is already done costs nothing. A
    // timeout ends this function only, which is why callers check the state again afterwards.
    void pump_until(const std::function<bool()>& done) {
        while (!done()) ASSERT_TRUE(harness->pump(kWait));
    }
};

TEST(SwapAddressRecords, AreWrittenToTheWalletFileAndReadBackWithoutTheIndexLessOne) {
    Executor x;
    Model& m = x.model();
    const auto path = (x.harness->dirs().wallets_dir / "swap.vmk").string();
    {
        const auto content = build::WalletContent(Network::Regtest).liquid(Account::P2wpkh);
        auto db = velmarin_wallet::kvdb::KvDb::save(path, content.rows());
        ASSERT_TRUE(db);
        // The file is closed before the model opens the same path through its own manager.
        std::move(*db).close();
    }
    x.harness->run([&](Model& model, Effects& e) { model.open_wallet(path, e); });
    // An error ends the wait too, so a wallet that fails to open shows its text in the assertion
    // below instead of running into the timeout.
    x.pump_until([&] { return !m.wallets.empty() || !m.errors.empty(); });
    ASSERT_EQ(m.wallets.size(), 1u) << ::testing::PrintToString(m.errors);
    const WalletId id = m.wallets.begin()->first;

    // Opening the wallet may leave requests of its own pending, so the three writes are counted
    // from here and not from zero.
    std::size_t kv_before = m.kv_requests.size();
    x.harness->run([&](Model& model, Effects& e) {
        model.keep_swap_address(id, Account::P2wpkh, false, 5, e);
        model.keep_swap_address(id, Account::Amp0, true, 300, e);
        // Giving no index is a write as well, hence three requests. It stands for an address that
        // is used up.
        model.keep_swap_address(id, Account::P2shWpkh, false, std::nullopt, e);
    });
    EXPECT_EQ(m.kv_requests.size(), kv_before + 3);
    x.pump_until([&] { return m.kv_requests.size() <= kv_before; });
    // The wallet is closed, and the pending requests are drained, before the test opens the file
    // itself; otherwise it could read the file ahead of the writes.
    x.harness->run([](Model& model, Effects& e) { model.close_wallet(0, e); });
    x.pump_until([&] { return m.kv_requests.empty(); });

    auto opened = velmarin_wallet::kvdb::KvDb::open(path);
    ASSERT_TRUE(opened) << opened.error().what();
    const auto& rows = opened->rows;
    // Looks at the raw rows first: all three must be there with their exact values, including the
    // one without an index. What loading makes of them is checked separately below.
    for (const auto& wanted : {wf::swap_address_entry(Account::P2wpkh, false, 5),
                               wf::swap_address_entry(Account::Amp0, true, 300),
                               wf::swap_address_entry(Account::P2shWpkh, false, std::nullopt)}) {
        const auto found =
            std::ranges::find_if(rows, [&](const auto& r) { return r.key == wanted.key; });
        ASSERT_NE(found, rows.end()) << base::to_hex(wanted.key);
        EXPECT_EQ(base::to_hex(found->value), base::to_hex(wanted.value));
    }
    auto loaded = wf::load(opened->rows);
    std::move(opened->db).close();
    ASSERT_TRUE(loaded) << loaded.error().what();
    // Three rows give two entries: 5 and 300 come back under their account and change flag, and
    // the P2shWpkh row drops out because it holds no index.
    EXPECT_EQ(loaded->swap_addresses,
              (std::map<std::pair<Account, bool>, std::uint32_t>{{{Account::P2wpkh, false}, 5},
                                                                 {{Account::Amp0, true}, 300}}));
}

// The popup of a wallet whose only Liquid account is its AMP0 account, its first start waiting
// for both addresses.
swap::Model waiting_popup(WalletId id) {
    const swap::AddressSources sources{swap::address_source::Amp0{}, swap::address_source::Amp0{}};
    swap::Model popup{.wallet_id = id};
    // The start and the outstanding request name the same sources, so the addresses that arrive
    // are taken as the answer to this start.
    popup.started = swap::Started{.sources = sources};
    popup.requested_sources = sources;
    return popup;
}

TEST(SwapAddressesEndToEnd, TheAmp0ServiceIssuesBothAddressesThroughTheRealSession) {
    in_child([] {
        Amp0Service service;
        service.register_wallet();
        Harness harness(accepted());
        Model& m = harness.model();
        put(m, 1, "/w/a");
        auto& w = m.wallets.at(DbId{1});
        // The built wallet's other accounts are removed, so both addresses have to come from the
        // AMP0 account.
        w.accounts.clear();
        w.accounts.emplace(Account::Amp0, wallet::AccountData(service.descriptor()));
        Amp0Link link(harness);
        link.connect(DbId{1}, service.watch_only());
        m.wallets.at(DbId{1}).amp0->connected = true;
        // The pointers the service has issued so far. The two new ones are then read from behind
        // them.
        const auto before = service.issued();

        m.instant_swap = waiting_popup(DbId{1});
        const auto sources = *m.instant_swap->requested_sources;
        harness.run([&](Model& model, Effects& e) {
            model.instant_swap_addresses(swap::Which::Popup, sources, e);
        });
        link.pump_until([&] { return m.instant_swap->address_cache.has_value(); });

        const auto issued = service.issued();
        // Exactly two more, one per address, with the receive address asked for first and the
        // change address second.
        ASSERT_EQ(issued.size(), before.size() + 2);
        const std::uint32_t receive = issued[before.size()];
        const std::uint32_t change = issued[before.size() + 1];
        const auto& descriptor = m.wallets.at(DbId{1}).accounts.at(Account::Amp0).descriptor;
        const auto net = elements::Network::ElementsRegtest;
        const auto& cached = m.instant_swap->address_cache->second;
        EXPECT_EQ(cached.receive, *descriptor.address(receive, net));
        EXPECT_EQ(cached.change, *descriptor.address(change, net));
        const auto& kept = m.wallets.at(DbId{1}).swap_addresses;
        // Receive and change are kept under separate keys that differ in the flag, so neither
        // overwrites the other.
        EXPECT_EQ(kept.at({Account::Amp0, false}), receive);
        EXPECT_EQ(kept.at({Account::Amp0, true}), change);
        // The account's scan has to reach the highest issued pointer. That is the change address,
        // which was issued second.
        EXPECT_EQ(m.wallets.at(DbId{1}).accounts.at(Account::Amp0).scan_to_index, change);
        // The addresses let the start request go out; this wallet has no trading-server link,
        // so it fails at once and the start is over.
        EXPECT_FALSE(m.instant_swap->started.has_value());
        const auto* failed = std::get_if<swap::quote_state::Failed>(&m.instant_swap->quote);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->text, "not connected");

        // A new popup reuses both without asking the service.
        m.instant_swap = waiting_popup(DbId{1});
        harness.run([&](Model& model, Effects& e) {
            model.instant_swap_addresses(swap::Which::Popup, sources, e);
        });
        ASSERT_TRUE(m.instant_swap->address_cache);
        EXPECT_EQ(m.instant_swap->address_cache->second, cached);
        // An unchanged count shows that the second popup was served from the kept indexes, not by
        // two new addresses from the service.
        EXPECT_EQ(service.issued().size(), issued.size());

        // The check of a server-held address starts at the session's last pointer.
        const auto& wallet = m.wallets.at(DbId{1});
        const std::uint32_t last = wallet.amp0->client.last_index();
        EXPECT_GE(last, change);
        // The check reaches 1000 pointers past the last one, that one included. With a last
        // pointer of 7, an address at 1007 is found and one at 1008 is not.
        EXPECT_EQ(swap::amp0_address_index(wallet, *descriptor.address(last + 1000, net)),
                  last + 1000);
        EXPECT_FALSE(swap::amp0_address_index(wallet, *descriptor.address(last + 1001, net)));
    });
}

// ---- resolve_gaid -------------------------------------------------------------------------------

struct ResolveGaid : ::testing::Test {
    Executor x;
    fake_trading_server::Server trading;
    // Refers into the executor's harness, so the executor has to be declared above it.
    Model& m = x.model();
    const elements::AssetId asset = build::asset(0xC0);
    const zorv_purse::descriptor::PurseDescriptor descriptor =
        *zorv_purse::descriptor::PurseDescriptor::from_str(build::kMultisigDescriptor);
    static constexpr auto kNet = elements::Network::ElementsRegtest;

    ResolveGaid() {
        auto w = wallet_at("/w/amp.vmk");
        w.id = DbId{1};
        w.network = Network::Regtest;
        w.accounts.emplace(Account::Amp0, wallet::AccountData(descriptor));
        // The highest coin of the account is at pointer 5.
        auto coin = build::liquid_coin(build::txid(1), 0, asset, 10, 5, Network::Regtest);
        // The wallet's own addresses used in the tests lie at pointers 6 and 8, beyond this coin,
        // so the ownership check has to look further than what the account has already received.
        w.accounts.at(Account::Amp0).utxos.push_back(coin);
        // The session is made but not started; its state is simply marked connected. The AMP ID
        // given here is the one the request to the trading server must carry.
        w.amp0.emplace(
            wallet::Amp0State{velmarin_wallet::amp0::Amp0(velmarin_wallet::amp0::Params{
                                  velmarin_wallet::amp0::login::WatchOnly{
                                      descriptor, {"user", base::Secret<std::string>("pw")}, 1},
                                  std::nullopt, Network::Regtest}),
                              true, "GA3AmpId"});
        // The ticker matters to the tests: the text for an unregistered AMP ID names the asset as
        // SEC.
        w.market_assets = {wallet::AssetInfo{asset, "Security", "SEC", 0, ui::ImageId{1}}};
        server::Config config;
        config.url = trading.base_url();
        config.user_agent = "VelmarinDesktop";
        config.version = "0.1.0";
        w.server = server::Server(std::move(config));
        m.wallets.emplace(DbId{1}, std::move(w));
        m.instant_swap = swap::Model{.wallet_id = DbId{1}};
        x.harness->run([](Model& model, Effects& e) {
            server::Effects started;
            auto& session = model.wallets.at(DbId{1}).server;
            session.start(started);
            // The socket's id is recorded before the effects are carried out, so the link's events
            // can be matched to this wallet. The start must yield the socket as its first effect,
            // or std::get throws.
            model.wallets.at(DbId{1}).server_ws = std::get<server::effect::Ws>(started.at(0)).ws;
            model.process_server_effects(DbId{1}, std::move(started), e);
        });
        x.pump_until([&] { return m.wallets.at(DbId{1}).server.state() == server::State::Ready; });
        // Set by hand once the session is ready. A resolved address is kept for the session only
        // while this flag is set.
        m.wallets.at(DbId{1}).server_connected = true;
    }

    // Sets what the server replies to Market requests. One answer serves repeated calls, as the
    // unregistered case below relies on.
    void answer_with(const std::string& result) {
        trading.answer("Market", fake_trading_server::Answer{result});
    }
    static std::string resolved(const elements::Address& address) {
        return fake_trading_server::ok(
            "Market", R"({"resolve_gaid":{"address":")" + address.to_string() + "\"}}");
    }
    // Turns either result into one string, the address or the error text, so the tests compare
    // plain text. A kept address may reach the callback inside run, and then nothing is pumped.
    std::string resolve() {
        std::optional<SwapAddressResult> got;
        x.harness->run([&](Model& model, Effects& e) {
            model.swap_address(
                swap::Which::Popup, swap::address_source::AmpAsset{asset}, false,
                [&](Model&, Effects&, SwapAddressResult r) { got = std::move(r); }, e);
        });
        x.pump_until([&] { return got.has_value(); });
        return *got ? (*got)->to_string() : got->error();
    }
};

TEST_F(ResolveGaid, TheWalletsOwnAddressIsUsedAndKeptForTheSession) {
    const auto own = *descriptor.address(8, kNet);
    answer_with(resolved(own));
    EXPECT_EQ(resolve(), own.to_string());
    const auto requests = trading.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().method, "Market");
    EXPECT_EQ(requests.back().payload,
              R"({"resolve_gaid":{"asset_id":")" + asset.to_string() + R"(","gaid":"GA3AmpId"}})");
    // The resolved address is kept in the wallet under its asset, so another asset would have to
    // be resolved on its own.
    EXPECT_EQ(m.wallets.at(DbId{1}).asset_swap_addresses.at(asset), own);

    // Kept: the next start asks nothing.
    const auto sent = trading.requests().size();
    EXPECT_EQ(resolve(), own.to_string());
    EXPECT_EQ(trading.requests().size(), sent);
}

TEST_F(ResolveGaid, AnAnswerAfterTheLinkDroppedServesTheSwapButIsNotKept) {
    const auto own = *descriptor.address(6, kNet);
    answer_with(resolved(own));
    std::optional<SwapAddressResult> got;
    x.harness->run([&](Model& model, Effects& e) {
        model.swap_address(
            swap::Which::Popup, swap::address_source::AmpAsset{asset}, false,
            [&](Model&, Effects&, SwapAddressResult r) { got = std::move(r); }, e);
    });
    // The answer can reach the model only through the pump below, so the flag is dropped after the
    // request has gone out and before its answer is handled.
    m.wallets.at(DbId{1}).server_connected = false;
    x.pump_until([&] { return got.has_value(); });
    ASSERT_TRUE(*got);
    // The waiting swap still gets its address: the answer is checked against the account and is as
    // good as before. Just the keeping for later starts is left out.
    EXPECT_EQ(**got, own);
    EXPECT_TRUE(m.wallets.at(DbId{1}).asset_swap_addresses.empty());
}

TEST_F(ResolveGaid, AForeignAddressOrAnUnregisteredIdEndsAsTheError) {
    // The same pointer as in the first test but from another descriptor, so the address is refused
    // for the account it belongs to and not for its index.
    const auto foreign =
        *zorv_purse::descriptor::PurseDescriptor::from_str(kTestDescriptor)->address(8, kNet);
    answer_with(resolved(foreign));
    EXPECT_EQ(resolve(), foreign.to_string() + " is not an address of the AMP account");

    answer_with(fake_trading_server::err("UnregisteredGaid", "unknown GAID"));
    EXPECT_EQ(resolve(), "The AMP ID of the wallet is not registered for SEC.");
    // Once the asset has a domain agent, the same refusal also says where to register, with the
    // agent's name turned into a web address.
    m.wallets.at(DbId{1}).server_assets.emplace();
    (*m.wallets.at(DbId{1}).server_assets)[asset].domain_agent = "registrar.example.org";
    EXPECT_EQ(resolve(),
              "The AMP ID of the wallet is not registered for SEC. Register it at "
              "https://registrar.example.org");

    // Codes other than the unregistered one get no text of their own; the server's code and
    // message are shown as they came.
    answer_with(fake_trading_server::err("ServerError", "busy"));
    EXPECT_EQ(resolve(), "server error: ServerError: busy");
    // A well-formed Market answer, but to a different request. It has to end as an error and must
    // not be taken for an address.
    answer_with(fake_trading_server::ok("Market", R"({"stop_quotes":{}})"));
    EXPECT_EQ(resolve(), "unexpected server response");
    // No failure leaves an address behind, which is also why each call above asked the server
    // again instead of finding a kept result.
    EXPECT_TRUE(m.wallets.at(DbId{1}).asset_swap_addresses.empty());
}

}  // namespace
}  // namespace velmarin_desktop::model
