// The add-wallet wizard's Jade pairing against the fake Jade over TCP and the fake PIN server on
// loopback, phase by phase: the open with the version information, the unlock with its relayed
// PIN-server exchange, and the export of the keys of all seven accounts on the test network.
// The fakes answer at once, so the times are the wizard's, the link's and the transport's own.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>

#include "bench/support.h"
#include "platform/bitcoin/src/mnemonic.h"
#include "platform/net/src/runtime.h"
#include "testing/fakes/fake_jade/src/fake_jade.h"
#include "testing/fakes/fake_pin_server/src/server.h"
#include "velmarin_desktop/src/model/add_wallet.h"
#include "velmarin_desktop/src/serial/serial.h"
#include "velmarin_wallet/src/http.h"

namespace {

using bench::ms_since;
using namespace velmarin_desktop;
using Clock = std::chrono::steady_clock;
namespace aw = model::add_wallet;
namespace jade = velmarin_wallet::jade;
using velmarin_wallet::network::Network;

// The well-known BIP39 test phrase of all-zero entropy. The fake's seed is derived from it, so
// every run exports keys from the same master.
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// One pairing set-up: the wizard, the fake device, the PIN server and the link between them.
// Device events cross from the link to the wizard through events_, so the wizard itself is only
// driven by the thread that calls run().
class Rig {
public:
    Rig()
        : serial_(runtime_, [this](velmarin_wallet::device::DeviceId id,
                                   velmarin_wallet::device::Event event) {
              {
                  // The handler only queues the event. The inner scope releases the mutex before
                  // the notify, so the woken run() does not block on it at once.
                  std::lock_guard lock(mutex_);
                  events_.push_back(jade::input::Device{id, std::move(event)});
              }
              changed_.notify_all();
          }) {
        fake.use_pin_server(
            {pin_server.base_url(), "http://pinserverxyz.onion/pin", pin_server.public_key()});
        fake.type_pin("1234");
        fake.use_seed(bitcoin::Mnemonic::parse(kPhrase)->to_seed().expose());
        // The scripted answer describes a device that has a PIN but is locked, on the test network
        // that main() later unlocks with.
        codec::cbor::Map info;
        info.emplace_back(codec::cbor::text("JADE_VERSION"), codec::cbor::text("1.0.36"));
        info.emplace_back(codec::cbor::text("JADE_STATE"), codec::cbor::text("LOCKED"));
        info.emplace_back(codec::cbor::text("JADE_NETWORKS"), codec::cbor::text("TEST"));
        info.emplace_back(codec::cbor::text("JADE_HAS_PIN"), true);
        info.emplace_back(codec::cbor::text("EFUSEMAC"), codec::cbor::text("0011AABBCCDD"));
        fake.on("get_version_info", {.result = std::move(info)});
    }

    // Handles `message`, then carries out effects and device events until `done` holds.
    bool run(const ui::UiAddWallet& message, const std::function<bool()>& done) {
        model::Effects effects;
        (void)wizard.update(message, std::chrono::system_clock::now(), effects);
        carry_out(effects);
        // `done` is tested before each wait, so a message whose effects already reach the goal
        // needs no event. Events still queued when it holds stay there for the next run().
        while (!done()) {
            std::unique_lock lock(mutex_);
            // The five seconds apply to each wait, not to the phase: three events arriving 4 s
            // apart still pass. The predicate covers an event queued before the wait began.
            if (!changed_.wait_for(lock, std::chrono::seconds(5),
                                   [&] { return !events_.empty(); })) {
                return false;
            }
            auto input = std::move(events_.front());
            events_.pop_front();
            // Unlocked before the wizard works, because carry_out may block on HTTP while the
            // link's handler needs the mutex to queue more events.
            lock.unlock();
            model::Effects more;
            wizard.jade_update(std::move(input), more);
            carry_out(more);
        }
        return true;
    }

    // False as well when the wizard has left the Jade state altogether, which the export's
    // condition in main() relies on.
    template <class S>
    bool at() const {
        const auto* step = std::get_if<aw::state::Jade>(&wizard.state);
        return step != nullptr && std::holds_alternative<S>(step->step);
    }

    fake_pin_server::Server pin_server{fake_pin_server::Options{.base_path = "/pin"}};
    fake_jade::FakeJade fake;
    aw::Model wizard = aw::Model::make("/tmp", std::nullopt);

private:
    void carry_out(model::Effects& effects) {
        // Effects of other kinds are dropped. Commands are moved out of the list, so a list must
        // be carried out only once.
        for (std::size_t i = 0; i < effects.size(); ++i) {
            if (auto* device = std::get_if<model::effect::Device>(&effects[i])) {
                serial_.send(device->id, std::move(device->command));
            } else if (auto* http = std::get_if<model::effect::Http>(&effects[i])) {
                // Runs on the calling thread, so the PIN server's answer time counts in the phase.
                // Effects that the answer causes are carried out by recursion, before the rest of
                // this list.
                auto answer = velmarin_wallet::http::execute(http->request);
                model::Effects more;
                (void)wizard.http(http->id, velmarin_wallet::http::json_result(std::move(answer)),
                                  more);
                carry_out(more);
            }
        }
    }

    // Declared before serial_, whose constructor takes it.
    net::Runtime runtime_{net::RuntimeOptions{1, 2}};
    serial::SerialMng serial_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<jade::Input> events_;
};

}  // namespace

int main() {
    constexpr int kRuns = 5;
    double open = 0, unlock = 0, exported = 0, worst_total = 0;
    for (int run = 0; run < kRuns; ++run) {
        // A fresh rig per run, so each pairing starts with a new wizard and a locked fake;
        // building it is not timed.
        Rig rig;
        model::Effects effects;
        (void)rig.wizard.update(ui::add_wallet_msg::ConnectJade{}, {}, effects);
        auto start = Clock::now();
        if (!rig.run(ui::add_wallet_msg::SelectJade{rig.fake.device_name()},
                     [&] { return rig.at<aw::jade_step::Info>(); })) {
            std::fprintf(stderr, "the open did not finish\n");
            return 1;
        }
        const double t_open = ms_since(start);
        start = Clock::now();
        if (!rig.run(ui::add_wallet_msg::JadeUnlock{Network::Testnet},
                     [&] { return rig.at<aw::jade_step::Accounts>(); })) {
            std::fprintf(stderr, "the unlock did not finish\n");
            return 1;
        }
        const double t_unlock = ms_since(start);
        start = Clock::now();
        // Leaving the Exporting step may mean success or failure, so the wizard must also have
        // arrived at the Amp0 state.
        if (!rig.run(ui::add_wallet_msg::JadeExport{{true, true, true, true, true, true, true}},
                     [&] { return !rig.at<aw::jade_step::Exporting>(); }) ||
            !std::holds_alternative<aw::state::Amp0>(rig.wizard.state)) {
            std::fprintf(stderr, "the export did not finish\n");
            return 1;
        }
        const double t_export = ms_since(start);
        model::Effects last;
        rig.wizard.shutdown(last);
        if (run == 0) continue;  // the first run warms the caches and the TCP stack
        open += t_open;
        unlock += t_unlock;
        exported += t_export;
        // The largest total of a single run, not the sum of each phase's worst.
        worst_total = std::max(worst_total, t_open + t_unlock + t_export);
    }
    // Four of the five runs are summed, so the means divide by 4.
    const double n = kRuns - 1;
    std::printf("open and version info: %.2f ms\n", open / n);
    std::printf("unlock with the PIN-server exchange: %.2f ms\n", unlock / n);
    std::printf("export of all seven accounts (testnet): %.2f ms\n", exported / n);
    std::printf("whole pairing, worst run: %.2f ms (limit 200 ms)\n", worst_total);
    // Exit code 1 means that a phase did not finish, 2 that the pairing finished but a counted run
    // took over 200 ms.
    return worst_total <= 200 ? 0 : 2;
}
