// The model on the real executor and managers, against the fakes of the outside services.
#include <gtest/gtest.h>

#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "platform/net/src/runtime.h"
#include "testing/fakes/fake_http/src/server.h"
#include "testing/fakes/fake_pin_server/src/server.h"
#include "testing/fakes/fake_socks5/src/proxy.h"
#include "testing/fakes/fake_trading_server/src/server.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_desktop/tests/test_env.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace kv = velmarin_wallet::kv_man;
// The upper bound on each wait for one message. A wait that brings nothing fails its assertion, so
// a lost answer ends the test.
constexpr std::chrono::seconds kWait{10};

// The managers run on their own and put their answers in `queue`; the harness takes them out, one
// for each pump, and the model's callbacks run then, on the test's thread. Declaration order
// matters: `context` is built from `rt` and `queue`, and `harness`, which gets pointers into both,
// comes last so that it is destroyed first.
struct EndToEnd : ::testing::Test {
    test_support::ScopedEnv env;
    net::Runtime rt{net::RuntimeOptions{1, 3}};
    std::pair<net::Sender<runtime::Msg>, net::Receiver<runtime::Msg>> queue =
        net::make_channel<runtime::Msg>();
    runtime::RunContext context{rt, queue.first};
    std::unique_ptr<Harness> harness;

    EndToEnd() {
        context.ui_callback =
            std::make_shared<const std::function<void(ui::UiEffect)>>([](ui::UiEffect) {});
        auto sender = queue.first;
        // The callback holds its own copy of the sender. It only wraps the answer with its request
        // id and queues it, so the model is not touched from the manager's side.
        context.kv_manager.emplace([sender](kv::ReqId id, kv::Result result) {
            sender.send(runtime::msg::Kv{id, std::move(result)});
        });
    }
    ~EndToEnd() override {
        // Shut down in the destructor's body, while the members are still alive: the queue and the
        // runtime must exist for as long as the manager may answer.
        if (context.kv_manager) std::move(*context.kv_manager).shutdown();
    }
    // Call this after the environment and the managers a test needs at start are set, and before
    // `with_settings_db()`, which reads the harness's directories.
    Harness& start() {
        harness = std::make_unique<Harness>(accepted());
        // Code that looks up the home directory lands in the harness's own user directory, not in
        // that of whoever runs the tests.
        env.set("HOME", harness->dirs().user_dir.string());
        harness->use_executor(context);
        // The harness borrows the receiving end; the fixture keeps ownership.
        harness->set_queue(&queue.second);
        return *harness;
    }
    // The open-wallets setting is written to a real database; its answers are not waited for.
    bool with_settings_db() {
        // Uses `harness`, which is null until `start()` has run. If the database can't be started,
        // `context.settings_db` stays empty and the caller's assertion stops the test.
        auto started = velmarin_wallet::settings_db::SettingsDb::start(
            harness->dirs().data_dir / "settings.db", [](auto, auto) {});
        if (!started) return false;
        context.settings_db.emplace(std::move(started->db));
        return true;
    }
};

TEST_F(EndToEnd, LocksAndUnlocksASeedThroughThePinServer) {
    fake_pin_server::Server server;
    // The variable holds the server's address, a comma and its public key in hex. It must be set
    // before `from_env()` below reads it.
    env.set("VELMARIN_PIN_SERVER",
            server.base_url() + "," + base::to_hex(server.public_key().serialize()));
    context.pin_server = std::make_shared<const velmarin_wallet::pin::PinServer>(
        velmarin_wallet::pin::PinServer::from_env());
    Harness& h = start();
    const base::Bytes seed(16, 0x5a);
    // Two layers: an empty optional means that the callback has not run, and a result without a
    // value means that the request failed. The assertion below prints which of the two happened.
    std::optional<runtime::PinResult> locked;
    h.run([&](Model& m, Effects& e) {
        // The first argument chooses the direction: true locks the seed given as payload, false
        // unlocks a payload that an earlier lock returned.
        m.send_pin_request(
            true, base::Secret<std::string>("1357"), base::Secret<base::Bytes>(seed),
            [&](Model&, Effects&, runtime::PinResult r) { locked = std::move(r); }, e);
    });
    ASSERT_TRUE(h.pump(kWait));
    ASSERT_TRUE(locked && locked->has_value()) << (locked ? locked->error().what() : "no answer");

    std::optional<runtime::PinResult> unlocked;
    h.run([&](Model& m, Effects& e) {
        // The same PIN with the locked payload from the first answer. It is cloned because
        // `locked` keeps the original.
        m.send_pin_request(
            false, base::Secret<std::string>("1357"), (*locked)->clone(),
            [&](Model&, Effects&, runtime::PinResult r) { unlocked = std::move(r); }, e);
    });
    ASSERT_TRUE(h.pump(kWait));
    ASSERT_TRUE(unlocked && unlocked->has_value());
    EXPECT_EQ((*unlocked)->expose(), seed);
    // One call for the lock and one for the unlock, so neither was answered without the server.
    EXPECT_EQ(server.calls().size(), 2u);
}

TEST_F(EndToEnd, AnHttpGetGoesThroughTheModelsProxy) {
    fake_http::Server web;
    web.handle([](const fake_http::Request&) {
        fake_http::Response response;
        response.headers = {{"Content-Type", "application/json"}};
        response.body = "{\"a\":1}";
        return response;
    });
    fake_socks5::Proxy proxy;
    Harness& h = start();
    // Set before the request is made. The port is the one the fake proxy got at run time, so it
    // can't be a constant.
    h.model().proxy = ProxyAddress::parse("127.0.0.1:" + std::to_string(proxy.port())).value();
    std::optional<JsonResult> answer;
    h.run([&](Model& m, Effects& e) {
        velmarin_wallet::http::HttpRequest request;
        request.url = web.url("/v2/assets/x");
        // Shorter than the 10 seconds of `kWait`, so that a stuck request can time out with its
        // own error before the pump gives up.
        request.timeout = std::chrono::seconds(5);
        m.send_http_request(
            std::move(request), [&](Model&, Effects&, JsonResult r) { answer = std::move(r); }, e);
    });
    ASSERT_TRUE(h.pump(kWait));
    ASSERT_TRUE(answer && answer->has_value()) << (answer ? answer->error() : "no answer");
    EXPECT_EQ((*answer)->text, "{\"a\":1}");
    // The size is asserted before the element is read. A request sent straight to the web server
    // would leave this list empty, while the answer's text would look the same.
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].port, web.port());
    ASSERT_EQ(web.requests().size(), 1u);
    EXPECT_EQ(web.requests()[0].target, "/v2/assets/x");
}

TEST_F(EndToEnd, WritesAndReadsAUserFile) {
    Harness& h = start();
    const auto path = h.dirs().user_dir / "descriptors.txt";
    std::optional<runtime::UserFileResult> wrote;
    std::optional<runtime::UserFileResult> read;
    h.run([&](Model& m, Effects& e) {
        m.send_file_request(
            user_file::Write{path, {'d', 'e'}},
            [&](Model&, Effects&, runtime::UserFileResult r) { wrote = r; }, e);
    });
    // The write's answer is awaited before the read is sent, so the read can't overtake it.
    ASSERT_TRUE(h.pump(kWait));
    ASSERT_TRUE(wrote && wrote->has_value());
    h.run([&](Model& m, Effects& e) {
        m.send_file_request(
            user_file::Read{path}, [&](Model&, Effects&, runtime::UserFileResult r) { read = r; },
            e);
    });
    ASSERT_TRUE(h.pump(kWait));
    // A missing or failed answer compares unequal to the bytes, so this one check covers those
    // cases too.
    EXPECT_EQ(read, (base::Bytes{'d', 'e'}));
}

TEST_F(EndToEnd, OpensUpdatesAndClosesAWalletFile) {
    Harness& h = start();
    const auto path = h.dirs().wallets_dir / "w.db";
    const auto index = velmarin_wallet::wallet_file::receive_index_entry(
        velmarin_wallet::account::Account::P2wpkh, 3);
    std::optional<kv::Result> saved;
    h.run([&](Model& m, Effects& e) {
        m.send_kv_request(
            kv::Save{path, {index}}, [&](Model&, Effects&, kv::Result r) { saved = std::move(r); },
            e);
    });
    ASSERT_TRUE(h.pump(kWait));
    ASSERT_TRUE(saved && saved->has_value());
    // Saving leaves the new file open under this id, which is why it is closed before the path is
    // opened again.
    const DbId first = std::get<kv::Saved>(**saved).db;

    std::optional<kv::Result> closed;
    h.run([&](Model& m, Effects& e) {
        m.send_kv_request(
            kv::Close{first}, [&](Model&, Effects&, kv::Result r) { closed = std::move(r); }, e);
    });
    ASSERT_TRUE(h.pump(kWait));
    ASSERT_TRUE(closed && closed->has_value());

    std::optional<kv::Result> opened;
    h.run([&](Model& m, Effects& e) {
        m.send_kv_request(
            kv::Open{path}, [&](Model&, Effects&, kv::Result r) { opened = std::move(r); }, e);
    });
    ASSERT_TRUE(h.pump(kWait));
    ASSERT_TRUE(opened && opened->has_value());
    // A reference into `opened`, which must stay unchanged while `file` is in use.
    const auto& file = std::get<kv::Opened>(**opened);
    EXPECT_EQ(file.rows, kv::Rows{index});

    // The open request was sent directly, not through `open_wallet`, so the test itself puts a
    // wallet under the id the manager gave.
    h.model().wallets.emplace(file.db, wallet_at(path.string()));
    const auto next = velmarin_wallet::wallet_file::receive_index_entry(
        velmarin_wallet::account::Account::P2wpkh, 4);
    std::optional<kv::Result> updated;
    h.run([&](Model& m, Effects& e) {
        m.send_kv_request(
            kv::Update{file.db, next.key, next.value},
            [&](Model&, Effects&, kv::Result r) { updated = std::move(r); }, e);
    });
    ASSERT_TRUE(h.pump(kWait));
    ASSERT_TRUE(updated && updated->has_value());
    EXPECT_TRUE(std::holds_alternative<kv::Updated>(**updated));
}

// Hands the model the next `n` answers of the real managers.
void pump(Harness& h, int n) {
    // A failed ASSERT returns from this helper only; the calling test goes on to its own checks.
    // Ask for exactly as many answers as are due, since one too many waits out `kWait` and fails.
    for (int k = 0; k < n; ++k) ASSERT_TRUE(h.pump(kWait)) << "answer " << k;
}

TEST_F(EndToEnd, OpensClosesAndReopensAWalletFileAndRefusesASecondSpelling) {
    // A value inherited from the shell must not affect the proxy, which this test sets through the
    // settings.
    env.unset("SOCKS_SERVER");
    Harness& h = start();
    ASSERT_TRUE(with_settings_db());
    Model& m = h.model();
    const auto dir = h.dirs().wallets_dir;
    // The directory has to exist for the path through `sub/..` further down to resolve to the
    // file.
    std::filesystem::create_directories(dir / "sub");
    const auto path = (dir / "w.vmk").string();
    {
        auto db = velmarin_wallet::kvdb::KvDb::save(path, watch_only_rows());
        ASSERT_TRUE(db);
        // Closed before the model opens it; otherwise the test's own handle would still hold the
        // file.
        std::move(*db).close();
    }

    h.run([&](Model& model, Effects& e) { model.open_wallet(path, e); });
    pump(h, 1);
    ASSERT_EQ(m.wallets.size(), 1u) << ::testing::PrintToString(m.errors);
    EXPECT_EQ(m.active_wallet()->path, path);
    EXPECT_EQ(m.settings.open_wallets, std::vector<std::string>{path});

    // The same file under another spelling is refused by the manager.
    const auto other = (dir / "sub" / ".." / "w.vmk").string();
    // Joining paths does not normalise them, so this string ends in `sub/../w.vmk` and differs
    // from `path` as text. The refusal arrives as an answer, hence the pump.
    h.run([&](Model& model, Effects& e) { model.open_wallet(other, e); });
    pump(h, 1);
    ASSERT_EQ(m.errors.size(), 1u);
    EXPECT_EQ(m.errors[0], "can't open wallet file " + other + ": the file is already open");
    EXPECT_EQ(m.wallets.size(), 1u);

    // The argument is the wallet's position, not its `DbId`.
    h.run([](Model& model, Effects& e) { model.close_wallet(0, e); });
    pump(h, 1);
    EXPECT_TRUE(m.wallets.empty());
    EXPECT_TRUE(m.settings.open_wallets.empty());

    // Opened again, then a proxy change closes and reopens it, keeping it selected.
    h.run([&](Model& model, Effects& e) { model.open_wallet(path, e); });
    pump(h, 1);
    ASSERT_EQ(m.wallets.size(), 1u);
    const DbId before = m.wallets.begin()->first;
    m.settings.proxy = settings::ProxyValue{true, "127.0.0.1:9050"};
    auto& reopen = h.run([](Model& model, Effects& e) { model.apply_proxy(e); });
    const auto requests = effects_of<effect::Kv>(reopen);
    // The close has to come before the open: in the other order the manager would refuse the path
    // as already open, as it did above.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<kv::Close>(requests[0]->request));
    EXPECT_TRUE(std::holds_alternative<kv::Open>(requests[1]->request));
    pump(h, 2);
    ASSERT_EQ(m.wallets.size(), 1u);
    // Reopening gives the wallet a new id, so an id kept from before a proxy change no longer
    // finds it. The path is what stays the same.
    EXPECT_NE(m.wallets.begin()->first, before);
    EXPECT_EQ(m.active_wallet()->path, path);
    EXPECT_EQ(m.proxy->to_string(), "socks5://127.0.0.1:9050");
    // Still only the earlier refusal; the reopening added no error.
    EXPECT_EQ(m.errors.size(), 1u);
}

TEST_F(EndToEnd, AWalletsServerSessionAnswersTimesOutAndClosesItsRequests) {
    namespace server = velmarin_wallet::server;
    fake_trading_server::Server trading;
    trading.answer("Ping", fake_trading_server::Answer{fake_trading_server::ok("Ping")});
    env.set("VELMARIN_SERVER_URL_REGTEST", trading.base_url());
    auto sender = queue.first;
    // The same pattern as the fixture's key-value manager: events are queued with their socket id
    // and handled when the test pumps.
    context.ws_mng.emplace(
        rt, [sender](velmarin_wallet::ws_mng::WsId id, velmarin_wallet::ws_mng::Event event) {
            sender.send(runtime::msg::Ws{id, std::move(event)});
        });
    Harness& h = start();
    ASSERT_TRUE(with_settings_db());
    Model& m = h.model();
    const auto urls = velmarin_wallet::server_urls::ServerUrls::from_env();
    auto wallet = wallet_at("/w/a.vmk");
    // The id in the wallet must match its key in `wallets`; this wallet is built by hand, so the
    // test sets both.
    wallet.id = DbId{1};
    server::Config config;
    config.url = urls.url(velmarin_wallet::network::Network::Regtest);
    config.user_agent = "VelmarinDesktop";
    config.version = "0.1.0";
    wallet.server = server::Server(std::move(config));
    m.wallets.emplace(DbId{1}, std::move(wallet));

    h.run([](Model& model, Effects& e) {
        server::Effects started;
        auto& session = model.wallets.at(DbId{1}).server;
        session.start(started);
        // Socket events carry only the socket's id, so the wallet has to know it before the
        // effects are carried out. It is read here because the next line moves `started` away.
        model.wallets.at(DbId{1}).server_ws = std::get<server::effect::Ws>(started.at(0)).ws;
        model.process_server_effects(DbId{1}, std::move(started), e);
    });
    // Connected, then the login's answer.
    for (int k = 0; k < 5 && m.wallets.at(DbId{1}).server.state() != server::State::Ready; ++k) {
        ASSERT_TRUE(h.pump(kWait));
    }
    ASSERT_EQ(m.wallets.at(DbId{1}).server.state(), server::State::Ready);

    std::vector<std::string> results;
    const auto ping = [&] {
        // Returns the address of the run's effects, so that a caller can look for the timer that
        // the request started.
        return &h.run([&](Model& model, Effects& e) {
            model.send_server_request(
                DbId{1}, velmarin_api::Request::make<velmarin_api::Method::Ping>(),
                [&](Model&, Effects&, server::Result r) {
                    const auto* error = std::get_if<server::Error>(&r);
                    results.push_back(error ? error->what() : "answer");
                },
                e);
        });
    };
    ping();
    while (results.empty()) ASSERT_TRUE(h.pump(kWait));
    EXPECT_EQ(results, std::vector<std::string>{"answer"});

    // Unanswered: its time-out, fired by hand, answers it.
    trading.answer("Ping", std::nullopt);
    const auto* sent = ping();
    const auto timers = effects_of<effect::Timer>(*sent);
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0]->duration, server::kRequestTimeout);
    // The login and the first ping make two requests, so the third is this ping. Waiting for it
    // shows that the server received the request and left it unanswered before the timer fires.
    ASSERT_TRUE(trading.wait_for_requests([](const auto& r) { return r.size() >= 3; }));
    // Spares the test the real `kRequestTimeout`. The callback runs inside this call, so the
    // result is checked without a pump.
    h.fire_timer(timers[0]->id);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1], "request timeout");

    // A request that still waits is answered by the close.
    EXPECT_EQ(m.wallets.at(DbId{1}).server.state(), server::State::Ready);
    ping();
    EXPECT_EQ(results.size(), 2u);
    // The pending ping is answered within this same run, before any message from the socket.
    // Position 0 is the wallet whose id is 1.
    h.run([](Model& model, Effects& e) { model.close_wallet(0, e); });
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2], "not connected");
}

TEST_F(EndToEnd, ScanJadeListsTheEmulatorAfterTheSerialPorts) {
    // The spaces around the address are deliberate: the name expected at the end has none.
    env.set("VELMARIN_JADE_TCP", " 127.0.0.1:30121 ");
    context.jade_emulator = serial::emulator_from_env();
    Harness& h = start();
    h.run([](Model&, Effects& e) { e.push_back(effect::ScanJade{}); });
    // Takes the message itself instead of handing it to the model, so that its content can be
    // checked.
    auto message = h.next_message(kWait);
    ASSERT_TRUE(message);
    const auto& devices = std::get<runtime::msg::JadeDevices>(*message).result;
    ASSERT_TRUE(devices);
    ASSERT_FALSE(devices->empty());
    // The serial ports depend on the machine, so only the last entry is checked; the list was
    // asserted non-empty before `back()`.
    EXPECT_EQ(devices->back(), "tcp:127.0.0.1:30121");
}

// A wallet file written by the wallet-file code, opened as the user opens one: the session of
// the added wallet logs in to the trading server with the program's name, version and key, and
// the key is written to no log line.
TEST_F(EndToEnd, AnOpenedWalletLogsInToTheTradingServer) {
    namespace server = velmarin_wallet::server;
    namespace build = testing_model_harness::build;
    fake_trading_server::Server trading;
    env.set("VELMARIN_SERVER_URL_REGTEST", trading.base_url());
    auto sender = queue.first;
    context.ws_mng.emplace(
        rt, [sender](velmarin_wallet::ws_mng::WsId id, velmarin_wallet::ws_mng::Event event) {
            sender.send(runtime::msg::Ws{id, std::move(event)});
        });
    Harness& h = start();
    ASSERT_TRUE(with_settings_db());
    Model& m = h.model();
    // Read after the variable is set and before the wallet is opened, since the wallet's session
    // starts from the opening.
    m.server_urls = velmarin_wallet::server_urls::ServerUrls::from_env();
    const auto path = (h.dirs().wallets_dir / "regtest.vmk").string();
    {
        const auto content = build::WalletContent(velmarin_wallet::network::Network::Regtest)
                                 .liquid(velmarin_wallet::account::Account::P2wpkh)
                                 .bitcoin(velmarin_wallet::account::BtcAccount::P2wpkh);
        auto db = velmarin_wallet::kvdb::KvDb::save(path, content.rows());
        ASSERT_TRUE(db);
        std::move(*db).close();
    }

    // Capturing starts before the wallet is opened, so that the whole login falls within it.
    base::log::ScopedCapture logs;
    h.run([&](Model& model, Effects& e) { model.open_wallet(path, e); });
    // Opening, connecting and logging in each take messages, so up to eight are pumped. `empty()`
    // is tested first because `begin()` of an empty map must not be dereferenced.
    for (int k = 0; k < 8 && (m.wallets.empty() ||
                              m.wallets.begin()->second.server.state() != server::State::Ready);
         ++k) {
        ASSERT_TRUE(h.pump(kWait)) << ::testing::PrintToString(m.errors);
    }
    ASSERT_EQ(m.wallets.size(), 1u) << ::testing::PrintToString(m.errors);
    const auto& opened = m.wallets.begin()->second;
    EXPECT_EQ(opened.path, path);
    EXPECT_EQ(opened.server.state(), server::State::Ready);
    EXPECT_EQ(m.settings.open_wallets, std::vector<std::string>{path});

    const std::string key(server::kClientApiKey);
    ASSERT_EQ(trading.logins().size(), 1u);
    EXPECT_EQ(trading.logins()[0],
              (fake_trading_server::Login{key, std::nullopt, "VelmarinDesktop", "0.1.0"}));
    EXPECT_EQ(logs.sink().text().find(key), std::string::npos);
    EXPECT_TRUE(m.errors.empty()) << ::testing::PrintToString(m.errors);
}

}  // namespace
}  // namespace velmarin_desktop::model
