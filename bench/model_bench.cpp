// The application model's costs on the run task: one update of a mixed stream of messages, and
// one view with the comparison that decides whether the page stack is sent, for a history page
// of 10 to 10,000 rows that is unchanged (the same shared list) or rebuilt (equal, new list).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/log.h"
#include "velmarin_desktop/model/model.h"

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

}  // namespace

int main() {
    base::log::set_sink(nullptr);
    bench_updates();
    for (std::size_t n : {10u, 1'000u, 10'000u}) bench_views(n);
    return 0;
}
