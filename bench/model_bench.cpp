// The application model's costs on the run task: one update of a mixed stream of messages, and
// one view with the comparison that decides whether the page stack is sent, for a history page
// of 10 to 10,000 rows that is unchanged (the same shared list) or rebuilt (equal, new list);
// closing and reopening 20 wallets, and routing websocket events over 20 open wallets.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/log.h"
#include "velmarin_desktop/model/model.h"
#include "velmarin_wallet/wallet_file.h"

namespace {

using namespace velmarin_desktop;
using Clock = std::chrono::steady_clock;

double micros_since(Clock::time_point start, std::size_t n) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
           static_cast<double>(n);
}

std::unique_ptr<model::Model> fresh_model() {
    const auto root = std::filesystem::temp_directory_path() / "velmarin-model-bench";
    dirs::Dirs dirs{root / "wallets", root, root, root / "cache"};
    const velmarin_wallet::settings_db::Item terms{{0}, {}};
    auto made = model::Model::make(dirs, std::span(&terms, 1), {}, "en");
    auto& m = *made.first;
    for (std::uint64_t id = 1; id <= 3; ++id) {
        model::wallet::Wallet wallet;
        wallet.file_path = "/home/user/wallet-" + std::to_string(id) + ".db";
        wallet.accounts[velmarin_wallet::account::Account::P2wpkh] = {};
        m.wallets.emplace(velmarin_wallet::kv_man::DbId{id}, std::move(wallet));
    }
    return std::move(made.first);
}

std::vector<ui::TxRow> rows(std::size_t n) {
    std::vector<ui::TxRow> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        out[k].id = std::string(64, static_cast<char>('a' + k % 6));
        out[k].title = "Received";
        out[k].second_line = "Liquid";
        out[k].time = "2026-12-16 05:30";
        out[k].amounts = {{"+0.00100000 L-BTC", false}};
    }
    return out;
}

void bench_updates() {
    auto model = fresh_model();
    constexpr std::size_t kMessages = 10'000;
    const auto start = Clock::now();
    for (std::size_t k = 0; k < kMessages; ++k) {
        runtime::Msg message;
        switch (k % 5) {
            case 0:
                message = runtime::msg::Ui{ui::msg::Main{ui::main_msg::SelectWallet{
                    static_cast<std::uint32_t>(k % 3)}}};
                break;
            case 1:
                message = runtime::msg::Ui{ui::msg::Main{ui::main_msg::Transactions{}}};
                break;
            case 2:
                message = runtime::msg::Ui{ui::msg::ErrorPopup{ui::UiErrorPopup::Ok}};
                break;
            case 3:
                message = runtime::msg::SettingsDb{0, {}};
                break;
            default:
                message = runtime::msg::LanguageSet{};
                break;
        }
        auto effects = model->update_at(std::move(message), std::chrono::milliseconds(k),
                                        std::chrono::system_clock::now());
        if (effects.size() > 1'000'000) std::puts("");
    }
    std::printf("update_at, 10,000 mixed messages: %.3f us per message\n",
                micros_since(start, kMessages));
}

void bench_views(std::size_t n) {
    auto model = fresh_model();
    model->transactions = model::transactions::Page{velmarin_wallet::kv_man::DbId{1}, "",
                                                    ui::SharedList<ui::TxRow>(rows(n))};
    const ui::Pages last = model->view();
    constexpr std::size_t kRounds = 200;
    std::size_t equal = 0;
    auto start = Clock::now();
    for (std::size_t k = 0; k < kRounds; ++k) equal += model->view() == last ? 1 : 0;
    const double unchanged = micros_since(start, kRounds);

    // Equal rows in a list of their own: the comparison must look at every row. Only the view
    // and the comparison are timed, not the making of the list.
    std::chrono::duration<double, std::micro> spent{};
    constexpr std::size_t kRebuilt = 50;
    for (std::size_t k = 0; k < kRebuilt; ++k) {
        model->transactions->rows = ui::SharedList<ui::TxRow>(rows(n));
        const auto t0 = Clock::now();
        equal += model->view() == last ? 1 : 0;
        spent += Clock::now() - t0;
    }
    const double rebuilt = spent.count() / kRebuilt;
    std::printf("view and compare, %5zu rows: unchanged %.3f us, rebuilt %.3f us (%zu equal)\n", n,
                unchanged, rebuilt, equal);
}

// The records of a watch-only wallet with one Liquid account.
velmarin_wallet::kv_man::Rows wallet_rows() {
    namespace wf = velmarin_wallet::wallet_file;
    const std::string descriptor =
        "ct(slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04),elwpkh([73c5da0a/"
        "84h/1776h/0h]xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKv"
        "RgbubRhqSKXnGGb1aoaqLrpMBDrVxga8/<0;1>/*))";
    velmarin_wallet::kv_man::Rows rows;
    rows.push_back(wf::entry(wf::key::Network{}, wf::NetworkValue{velmarin_wallet::network::Network::Mainnet}));
    rows.push_back(wf::entry(wf::key::Account{velmarin_wallet::account::Account::P2wpkh},
                             wf::AccuntValue{descriptor}));
    rows.push_back({codec::compact::encode(wf::Key{wf::key::WatchOnly{}}), {}});
    return rows;
}

// Closes 20 wallets and opens them again, answering each open as the key-value manager would:
// the model's whole share of a proxy or Electrum change.
void bench_reopen() {
    auto model = fresh_model();
    model->wallets.clear();
    const auto rows = wallet_rows();
    std::uint64_t next_db = 1;
    const auto answer_opens = [&](model::Effects effects) {
        for (auto& effect : effects) {
            const auto* kv = std::get_if<model::effect::Kv>(&effect);
            if (kv == nullptr || !std::holds_alternative<velmarin_wallet::kv_man::Open>(kv->request)) {
                continue;
            }
            model->update(runtime::msg::Kv{
                kv->id, velmarin_wallet::kv_man::Opened{velmarin_wallet::kv_man::DbId{next_db++}, rows}});
        }
    };
    model::Effects opens;
    for (int k = 0; k < 20; ++k) model->open_wallet("/home/user/w" + std::to_string(k) + ".vmk", opens);
    answer_opens(std::move(opens));
    constexpr std::size_t kRounds = 50;
    const auto start = Clock::now();
    for (std::size_t k = 0; k < kRounds; ++k) {
        model::Effects effects;
        model->reopen_wallets(effects);
        answer_opens(std::move(effects));
    }
    std::printf("close and reopen 20 wallets: %.1f us (%zu open)\n", micros_since(start, kRounds),
                model->wallets.size());
}

// Routes websocket events to the server sessions of 20 open wallets, each connecting.
void bench_routing() {
    auto model = fresh_model();
    model->wallets.clear();
    std::vector<velmarin_wallet::ws_mng::WsId> connections;
    for (std::uint64_t id = 1; id <= 20; ++id) {
        model::wallet::Wallet wallet;
        wallet.file_path = "/home/user/w" + std::to_string(id) + ".vmk";
        velmarin_wallet::server::Config config;
        config.url = "wss://trade.invalid";
        wallet.server = velmarin_wallet::server::Server(std::move(config));
        velmarin_wallet::server::Effects started;
        wallet.server.start(started);
        wallet.server_ws = std::get<velmarin_wallet::server::effect::Ws>(started.at(0)).ws;
        connections.push_back(*wallet.server_ws);
        model->wallets.emplace(velmarin_wallet::kv_man::DbId{id}, std::move(wallet));
    }
    constexpr std::size_t kEvents = 1'000;
    const auto start = Clock::now();
    std::size_t effects_out = 0;
    for (std::size_t k = 0; k < kEvents; ++k) {
        const auto ws = connections[(k * 7) % connections.size()];
        velmarin_wallet::ws_mng::Event event = velmarin_wallet::ws_mng::Connected{};
        if (k % 2 == 1) event = velmarin_wallet::ws_mng::Received{velmarin_wallet::ws_mng::Text("{}")};
        effects_out += model->update(runtime::msg::Ws{ws, std::move(event)}).size();
    }
    std::printf("route 1,000 websocket events over 20 wallets: %.3f us per event (%zu effects)\n",
                micros_since(start, kEvents), effects_out);
}

}  // namespace

int main() {
    base::log::set_sink(nullptr);
    bench_updates();
    for (std::size_t n : {10u, 1'000u, 10'000u}) bench_views(n);
    bench_reopen();
    bench_routing();
    return 0;
}
