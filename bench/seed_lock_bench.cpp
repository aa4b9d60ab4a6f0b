// The PIN prompt's delay: from the Submit of a PIN to the action running (right PIN) or to the
// prompt showing its error (wrong PIN), through the real executor and a PIN server on loopback.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "platform/net/src/runtime.h"
#include "testing/fakes/fake_pin_server/src/server.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/model/unlock.h"
#include "velmarin_desktop/src/runtime.h"

namespace {

using namespace velmarin_desktop;
using Clock = std::chrono::steady_clock;
namespace wf = velmarin_wallet::wallet_file;

constexpr int kRuns = 50;
const velmarin_wallet::kv_man::DbId kWallet{1};

// Runs the model without a window. A message goes through `step`, the effects it returns start
// work in the executor, and the answers come back through `queue` for `run_until` to feed in
// again. `context` is built from `rt` and `queue`, so both must be declared before it.
struct Bench {
    net::Runtime rt{net::RuntimeOptions{1, 3}};
    std::pair<net::Sender<runtime::Msg>, net::Receiver<runtime::Msg>> queue =
        net::make_channel<runtime::Msg>();
    runtime::RunContext context{rt, queue.first};
    std::unique_ptr<model::Model> model;

    explicit Bench(const fake_pin_server::Server& server) {
        // The PIN server is described by one text: its base URL, a comma and its public key in
        // hex.
        context.pin_server = std::make_shared<const velmarin_wallet::pin::PinServer>(
            velmarin_wallet::pin::PinServer::from_str(server.base_url() + "," +
                                                      base::to_hex(server.public_key().serialize()))
                .value());
        // The callback holds its own copy of the sender, so key-value results join the same queue
        // as the other answers.
        auto sender = queue.first;
        context.kv_manager.emplace(
            [sender](velmarin_wallet::kv_man::ReqId id, velmarin_wallet::kv_man::Result result) {
                sender.send(runtime::msg::Kv{id, std::move(result)});
            });
        const auto root = std::filesystem::temp_directory_path() / "velmarin-seed-lock-bench";
        dirs::Dirs dirs{root / "wallets", root, root, root / "cache"};
        const velmarin_wallet::settings_db::Item terms{{0}, {}};
        model = model::Model::make(dirs, std::span(&terms, 1), {}, "en").first;
        // The wallet is placed in the model directly, with no wallet file opened for it here.
        model::wallet::Wallet wallet;
        wallet.id = kWallet;
        wallet.path = "/bench/wallet.vmk";
        model->wallets.emplace(kWallet, std::move(wallet));
    }
    // Shuts the manager down before any member is destroyed, while the queue its callback sends to
    // still exists.
    ~Bench() { std::move(*context.kv_manager).shutdown(); }

    void step(runtime::Msg message) {
        runtime::process_effects(context, model->update(std::move(message)));
    }
    // Handles the executor's answers until `done` holds.
    template <class Done>
    void run_until(Done done) {
        // The condition is tested before each message, so the loop stops at the first one that
        // fulfils it and leaves later ones queued.
        while (!done()) {
            if (auto message = queue.second.try_receive()) {
                step(std::move(*message));
            } else {
                // The pause avoids a busy loop. It can add a fraction of a millisecond to a
                // measured time, little beside the 100 ms limit.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    }
};

// Sorts its own copy of the times. With 50 runs the median is element 25, the upper of the two
// middle values. The list must not be empty.
void report(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-10s median %7.2f ms   worst %7.2f ms   (%d runs, limit: median under 100 ms)\n",
                name, ms[ms.size() / 2], ms.back(), kRuns);
}

}  // namespace

int main() {
    base::log::ScopedCapture quiet;  // the failed count writes of wrong PINs are logged
    // Declared before `bench`, which reads its URL and key while being built, and so also
    // destroyed after it.
    fake_pin_server::Server server;
    Bench bench(server);
    model::Model& m = *bench.model;

    // The locked seed the runs read.
    std::optional<runtime::PinResult> locked;
    model::Effects effects;
    // The callback only stores the answer; it runs later, inside `run_until`, once the effects
    // have been handed to the executor.
    m.send_pin_request(
        true, base::Secret<std::string>("482913"), base::Secret<base::Bytes>(base::Bytes(16, 0x5a)),
        [&](model::Model&, model::Effects&, runtime::PinResult r) { locked = std::move(r); },
        effects);
    runtime::process_effects(bench.context, std::move(effects));
    bench.run_until([&] { return locked.has_value(); });
    // Two layers: the optional says that an answer has come, the result inside it whether locking
    // worked.
    if (!locked->has_value()) {
        std::fprintf(stderr, "locking failed: %s\n", locked->error().what().c_str());
        return 1;
    }

    for (const bool right : {true, false}) {
        std::vector<double> times;
        for (int run = 0; run < kRuns; ++run) {
            // Each run starts from a fresh clone of the locked seed with its number back at 0, so
            // neither an unlock nor a wrong PIN carries over to the next run.
            m.wallets.at(kWallet).signer = wf::LockedSeed{(*locked)->clone(), 0};
            bool ran = false;
            model::Effects opened;
            model::unlock::with_keys(
                m, kWallet, "sign",
                [&](model::Model&, model::Effects&, model::unlock::KeysResult) { ran = true; },
                opened);
            // The prompt is already open here, so only the submit and what follows it are timed.
            const auto start = Clock::now();
            bench.step(runtime::msg::Ui{ui::msg::EnterPin{
                ui::enter_pin_msg::Submit{ui::Secret(right ? "482913" : "000000")}}});
            // A right PIN is done when the callback has run, a wrong one when the prompt is still
            // there and no longer busy.
            bench.run_until([&] { return right ? ran : m.pin_prompt && !m.pin_prompt->busy; });
            times.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            // A wrong PIN leaves the prompt open; it is cancelled outside the timed span so that
            // the next run can open its own.
            if (m.pin_prompt) {
                bench.step(runtime::msg::Ui{ui::msg::EnterPin{ui::enter_pin_msg::Cancel{}}});
            }
        }
        report(right ? "right PIN" : "wrong PIN", std::move(times));
    }
    return 0;
}
