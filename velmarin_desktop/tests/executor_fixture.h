// The model on the real executor, for the sends that run end to end: the harness with a
// temporary HOME and a real settings database, the key-value manager, and the account and
// websocket managers a test asks for, their answers coming back through the harness's queue.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/src/runtime.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_desktop/tests/test_env.h"
#include "velmarin_wallet/src/kvdb.h"

namespace velmarin_desktop::model::testing {

class ExecutorModel {
public:
    static constexpr std::chrono::seconds kWait{20};

    ExecutorModel() {
        context.ui_callback =
            std::make_shared<const std::function<void(ui::UiEffect)>>([](ui::UiEffect) {});
        auto sender = queue.first;
        context.kv_manager.emplace(
            [sender](velmarin_wallet::kv_man::ReqId id, velmarin_wallet::kv_man::Result result) {
                sender.send(runtime::msg::Kv{id, std::move(result)});
            });
    }
    ~ExecutorModel() {
        harness.reset();
        retired.clear();
        context.ws_mng.reset();
        context.zorv_mng.reset();
        context.bdk_mng.reset();
        if (context.kv_manager) std::move(*context.kv_manager).shutdown();
    }
    ExecutorModel(const ExecutorModel&) = delete;
    ExecutorModel& operator=(const ExecutorModel&) = delete;

    void with_liquid_manager() {
        namespace zorv = velmarin_wallet::zorv_mng;
        auto sender = queue.first;
        context.zorv_mng.emplace(
            rt, std::make_shared<zorv::Callback>([sender](zorv::ReqId id, zorv::Result result) {
                sender.send(runtime::msg::Liquid{id, std::move(result)});
            }),
            [cell = proxy_cell] { return cell->get(); });
    }
    void with_bitcoin_manager() {
        namespace bdk = velmarin_wallet::bdk_mng;
        auto sender = queue.first;
        context.bdk_mng.emplace(
            rt, std::make_shared<bdk::Callback>([sender](bdk::ReqId id, bdk::Result result) {
                sender.send(runtime::msg::Bitcoin{id, std::move(result)});
            }));
    }
    void with_ws_manager() {
        auto sender = queue.first;
        context.ws_mng.emplace(
            rt, [sender](velmarin_wallet::ws_mng::WsId id, velmarin_wallet::ws_mng::Event event) {
                sender.send(runtime::msg::Ws{id, std::move(event)});
            });
    }

    // The harness on the executor, HOME in its temporary folder, no SOCKS_SERVER.
    void start() {
        env.unset("SOCKS_SERVER");
        harness = std::make_unique<Harness>(accepted());
        env.set("HOME", harness->dirs().user_dir.string());
        harness->use_executor(context);
        harness->set_queue(&queue.second);
        harness->feed_proxy(proxy_cell.get());
        auto settings_db = velmarin_wallet::settings_db::SettingsDb::start(
            harness->dirs().data_dir / "settings.db", [](auto, auto) {});
        ASSERT_TRUE(settings_db);
        context.settings_db.emplace(std::move(settings_db->db));
    }

    // Lets every open wallet file go, as the program does on quitting, and starts a new model on
    // the same settings database and managers whose open-wallets setting names `paths`; waits
    // until they are open or an error shows. The old model's folders stay until the end.
    void restart(const std::vector<std::string>& paths) {
        auto first = std::move(harness);
        while (!first->model().wallets.empty()) {
            first->run([](Model& model, Effects& e) { model.close_wallet(0, e); });
            ASSERT_TRUE(first->pump(kWait));
        }
        // The answers still on their way are the old model's, not the new one's.
        first->drain(std::chrono::milliseconds(100));
        retired.push_back(std::move(first));
        Harness::Options options = accepted();
        options.settings_rows.push_back(wallets_row(paths));
        harness = std::make_unique<Harness>(options);
        harness->use_executor(context);
        harness->set_queue(&queue.second);
        harness->feed_proxy(proxy_cell.get());
        const auto opens = effects_of<effect::Kv>(harness->initial_effects());
        ASSERT_EQ(opens.size(), paths.size());
        for (const auto* open : opens) context.kv_manager->send(open->id, open->request);
        pump_until([&] {
            return harness->model().wallets.size() == paths.size() ||
                   !harness->model().errors.empty();
        });
    }

    // Writes a wallet file of `rows` and opens it through the model; the open wallet's id.
    DbId open_file(const std::string& name, const velmarin_wallet::kv_man::Rows& rows) {
        const auto path = (harness->dirs().wallets_dir / name).string();
        auto db = velmarin_wallet::kvdb::KvDb::save(path, rows);
        if (!db) throw std::runtime_error("can't write " + path);
        std::move(*db).close();
        harness->run([&](Model& m, Effects& e) { m.open_wallet(path, e); });
        if (!harness->pump(kWait) || harness->model().wallets.size() != 1) {
            throw std::runtime_error("the wallet did not open");
        }
        return harness->model().wallets.begin()->first;
    }

    // The answer of one request sent through the model's own request functions; a failure
    // ends the test.
    velmarin_wallet::zorv_mng::Response call(velmarin_wallet::zorv_mng::Request request) {
        return answer<velmarin_wallet::zorv_mng::Result>([&](Model& m, auto then, Effects& e) {
            m.send_zorv_request(std::move(request), std::move(then), e);
        });
    }
    velmarin_wallet::bdk_mng::Response call(velmarin_wallet::bdk_mng::Request request) {
        return answer<velmarin_wallet::bdk_mng::Result>([&](Model& m, auto then, Effects& e) {
            m.send_bdk_request(std::move(request), std::move(then), e);
        });
    }

    // Connects a Liquid account of wallet `id` by hand to the Electrum server at `url` and waits
    // until its scan lists coins: regtest's own server is at a port a test cannot own.
    void connect_liquid(DbId id, velmarin_wallet::account::Account kind, const std::string& url) {
        namespace zorv = velmarin_wallet::zorv_mng;
        auto& account = harness->model().wallets.at(id).accounts.at(kind);
        auto parsed = zorv_purse::clients::electrum_url::ElectrumUrl::from_str(url);
        ASSERT_TRUE(parsed);
        account.electrum_id = std::get<zorv::response::StartElectrum>(
                                  call(zorv::request::StartElectrum{zorv::ElectrumParams{
                                      *parsed, std::chrono::seconds(5), std::nullopt}}))
                                  .electrum_id;
        harness->run([&](Model& m, Effects& e) { wallet::call_wallet_update(m, id, kind, e); });
        pump_until([&] {
            const auto& a = harness->model().wallets.at(id).accounts.at(kind);
            return a.synced && a.pending_lists == 0 && !a.updating && !a.utxos.empty();
        });
    }

    // Hands the model the executor's messages until `done` holds.
    void pump_until(const std::function<bool()>& done) {
        while (!done()) ASSERT_TRUE(harness->pump(kWait));
    }

    test_support::ScopedEnv env;
    net::Runtime rt{net::RuntimeOptions{2, 3}};
    std::pair<net::Sender<runtime::Msg>, net::Receiver<runtime::Msg>> queue =
        net::make_channel<runtime::Msg>();
    runtime::RunContext context{rt, queue.first};
    // The proxy in effect for the Liquid manager's own calls, fed from the model's.
    std::shared_ptr<runtime::ProxyCell> proxy_cell = std::make_shared<runtime::ProxyCell>();
    std::unique_ptr<Harness> harness;
    std::vector<std::unique_ptr<Harness>> retired;  // models stopped by `restart`

private:
    template <class Result, class Send>
    typename Result::value_type answer(Send send) {
        std::optional<Result> got;
        harness->run([&](Model& m, Effects& e) {
            send(m, Continuation<Result>([&](Model&, Effects&, Result r) { got = std::move(r); }),
                 e);
        });
        while (!got) {
            if (!harness->pump(kWait)) throw std::runtime_error("no answer");
        }
        if (!*got) throw std::runtime_error(got->error().what());
        return std::move(**got);
    }
};

}  // namespace velmarin_desktop::model::testing
