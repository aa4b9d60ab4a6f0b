// The Electrum page's Test: from the message to the last row's status, for the four rows at once,
// through the real Liquid and Bitcoin account managers and four fake servers on loopback.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/base/src/log.h"
#include "platform/bitcoin/src/block_header.h"
#include "platform/net/src/runtime.h"
#include "testing/fakes/fake_electrum/src/bitcoin_builder.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/runtime.h"

namespace {

using namespace velmarin_desktop;
using Clock = std::chrono::steady_clock;
using velmarin_wallet::electrum_server::Chain;
using velmarin_wallet::network::Network;

constexpr int kRuns = 30;
// Compared with the slowest run, not with the median, to decide the exit code.
constexpr double kLimitMs = 300;

// Plays the part of the application's main loop on the calling thread: the managers' callbacks
// only put results in the queue, and the model changes only when step takes a message. The context
// is built from the runtime and the queue's sender, so both are declared before it and outlive it.
struct Bench {
    net::Runtime rt{net::RuntimeOptions{2, 3}};
    std::pair<net::Sender<runtime::Msg>, net::Receiver<runtime::Msg>> queue =
        net::make_channel<runtime::Msg>();
    runtime::RunContext context{rt, queue.first};
    std::unique_ptr<model::Model> model;

    Bench() {
        namespace zorv = velmarin_wallet::zorv_mng;
        namespace bdk = velmarin_wallet::bdk_mng;
        // Each callback captures its own copy of the sender, so neither refers back to this
        // object.
        auto sender = queue.first;
        context.zorv_mng.emplace(
            rt, std::make_shared<zorv::Callback>([sender](zorv::ReqId id, zorv::Result result) {
                sender.send(runtime::msg::Liquid{id, std::move(result)});
            }),
            [] { return std::optional<zorv::ProxyAddress>(); });
        context.bdk_mng.emplace(
            rt, std::make_shared<bdk::Callback>([sender](bdk::ReqId id, bdk::Result result) {
                sender.send(runtime::msg::Bitcoin{id, std::move(result)});
            }));
        const auto root = std::filesystem::temp_directory_path() / "velmarin-electrum-check-bench";
        dirs::Dirs dirs{root / "wallets", root, root, root / "cache"};
        const velmarin_wallet::settings_db::Item terms{{0}, {}};
        model = model::Model::make(dirs, std::span(&terms, 1), {}, "en").first;
    }
    // The managers go first, while the model, the queue and the runtime they were given still
    // exist.
    ~Bench() {
        context.zorv_mng.reset();
        context.bdk_mng.reset();
    }

    // The update returns effects, which are started here; what the managers answer comes back
    // later through the queue as another message.
    void step(runtime::Msg message) {
        runtime::process_effects(context, model->update(std::move(message)));
    }
    // A closed dialog or another page counts as not idle, so the Electrum page must be open before
    // anyone waits on this.
    bool idle() const {
        const auto* page =
            model->settings_dialog
                ? std::get_if<model::settings_dialog::page::Electrum>(&*model->settings_dialog)
                : nullptr;
        return page != nullptr &&
               std::holds_alternative<model::settings_dialog::electrum::check_state::Idle>(
                   page->check);
    }
    // Relies on the preceding step having already moved the check out of Idle, otherwise it
    // returns at once. There is no timeout: it ends only when a message brings the check back to
    // Idle.
    void run_until_idle() {
        while (!idle()) {
            if (auto message = queue.second.try_receive()) {
                step(std::move(*message));
            } else {
                // Polling rather than spinning leaves the processor to the servers and managers,
                // at the cost of roughly 0.1 ms or more on a measured run.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
    }
};

fake_electrum::Chain bitcoin_chain(bitcoin::Network network) {
    fake_electrum::BitcoinBuilder builder{bitcoin::genesis_block_header(network)};
    builder.mine();
    return builder.chain();
}

// Serves both the Mainnet and the Testnet row, with the Mainnet policy asset in each.
fake_electrum::Chain liquid_chain() {
    fake_electrum::LiquidBuilder builder{
        velmarin_wallet::network::zorv_network(Network::Mainnet).policy_asset()};
    builder.mine();
    return builder.chain();
}

ui::ElectrumServerInput row(Network network, Chain chain, const fake_electrum::Server& server) {
    return {network, chain, std::nullopt, {"127.0.0.1", std::to_string(server.port()), false}};
}

}  // namespace

int main() {
    base::log::ScopedCapture quiet;
    // The servers are declared before the bench, so they are still there while its managers shut
    // down.
    fake_electrum::Server liquid{liquid_chain()};
    fake_electrum::Server liquid_test{liquid_chain()};
    fake_electrum::Server btc{bitcoin_chain(bitcoin::Network::Bitcoin)};
    fake_electrum::Server signet{bitcoin_chain(bitcoin::Network::Signet)};
    Bench bench;
    // The page is opened once, outside the timing.
    bench.step(runtime::msg::Ui{ui::msg::Main{ui::main_msg::Settings{}}});
    bench.step(runtime::msg::Ui{ui::msg::Settings{ui::settings_msg::OpenElectrum{}}});
    const std::vector<ui::ElectrumServerInput> form{
        row(Network::Mainnet, Chain::Liquid, liquid), row(Network::Mainnet, Chain::Bitcoin, btc),
        row(Network::Testnet, Chain::Liquid, liquid_test),
        row(Network::Testnet, Chain::Bitcoin, signet)};

    std::vector<double> ms;
    int connected = 0;
    for (int run = 0; run < kRuns; ++run) {
        // The clock starts before the message is handled, so the model's update and the launch of
        // the checks are counted too.
        const auto start = Clock::now();
        bench.step(
            runtime::msg::Ui{ui::msg::Settings{ui::settings_msg::CheckElectrum{form, false}}});
        bench.run_until_idle();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        const auto& page =
            std::get<model::settings_dialog::page::Electrum>(*bench.model->settings_dialog);
        // Reset on each run, so the printed number describes the last run only.
        connected = 0;
        for (const auto& [key, status] : page.statuses) {
            connected += std::holds_alternative<ui::ElectrumConnected>(status) ? 1 : 0;
        }
    }
    // Once sorted, the last element is the worst run and ms[15], the 16th smallest of 30, is taken
    // as the median.
    std::sort(ms.begin(), ms.end());
    std::printf(
        "Test of four rows to the last status: median %.2f ms, worst %.2f ms (%d runs, "
        "%d rows connected, limit %.0f ms)\n",
        ms[ms.size() / 2], ms.back(), kRuns, connected, kLimitMs);
    // A single run of 301 ms fails the bench even if the other 29 were quick; exactly 300 ms
    // passes.
    return ms.back() <= kLimitMs ? 0 : 1;
}
