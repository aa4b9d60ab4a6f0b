// The real application model under a test's control: built with temporary directories, given
// settings rows and a fixed seed; each message is stamped with the time the test set; every
// effect is recorded; requests are answered and timers fired by hand, each checked against what
// the model asked for, so a test that answers wrongly fails with a clear message.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "testing/support/temp_dir/src/temp_dir.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/runtime.h"

namespace testing_model_harness {

namespace model = velmarin_desktop::model;
namespace runtime = velmarin_desktop::runtime;
namespace ui = velmarin_desktop::ui;
using velmarin_wallet::timer_mng::TimerId;

struct LiveTimer {
    TimerId id;
    velmarin_wallet::timer_mng::Duration duration;
    friend bool operator==(const LiveTimer&, const LiveTimer&) = default;
};

// Gives an executor-mode context the device transport: device commands go to a real transport
// whose events come back through `sender`, and port scans list the emulator that
// VELMARIN_JADE_TCP names, read now (a test sets it to its fake device's port first). The rescan
// and the request time-outs stay timers that the test fires.
void use_device_transport(runtime::RunContext& context, net::Runtime& rt,
                          net::Sender<runtime::Msg> sender);

class Harness {
public:
    struct Options {
        std::vector<velmarin_wallet::settings_db::Item> settings_rows;
        std::uint64_t seed = 7;
        std::optional<std::string> system_language = "en";
    };

    Harness() : Harness(Options{}) {}
    explicit Harness(Options options);
    ~Harness();

    model::Model& model() { return *model_; }
    const velmarin_desktop::dirs::Dirs& dirs() const { return dirs_; }
    // The effects of Model::make.
    const model::Effects& initial_effects() const { return initial_; }

    // The times the next messages are stamped with.
    void set_time(std::chrono::nanoseconds elapsed, std::chrono::system_clock::time_point wall);

    // Handles one message and returns the effects it produced (also recorded). In executor mode
    // they are then executed, timers excepted.
    model::Effects& send(runtime::Msg message);
    model::Effects& ui(ui::UiMsg message) { return send(runtime::msg::Ui{std::move(message)}); }
    // Runs `step` on the model as an update would (a request function, say), with the same
    // recording and execution of the effects it appends.
    model::Effects& run(const std::function<void(model::Model&, model::Effects&)>& step);
    // Every effect recorded so far, in order (the initial ones first).
    const std::vector<model::Effect*>& all_effects() const { return all_; }

    // Answers a request the model made, by its id. An id that nobody waits for, or an answer of
    // another kind than the request asked for, fails the test and reaches no model.
    void answer_kv(velmarin_wallet::kv_man::ReqId id, velmarin_wallet::kv_man::Result result);
    void answer_liquid(velmarin_wallet::zorv_mng::ReqId id,
                       velmarin_wallet::zorv_mng::Result result);
    void answer_bitcoin(velmarin_wallet::bdk_mng::ReqId id,
                        velmarin_wallet::bdk_mng::Result result);
    void answer_pin(model::PinReqId id, runtime::PinResult result);
    void answer_http(model::HttpReqId id, velmarin_wallet::http::HttpResult result);
    void answer_file(model::FileReqId id, runtime::UserFileResult result);

    // Fires a live timer; a timer that is not live (never started, or fired already) fails.
    void fire_timer(TimerId id);
    // The timers started and not fired yet, in the order started.
    std::vector<LiveTimer> live_timers() const;

    // Executor mode: every effect but Timer goes to the real executor with this context, whose
    // answers the test takes from `next_message` and feeds back with `send`. Websocket commands
    // are kept back too while the context has no websocket manager, and the requests of an
    // account manager it does not run.
    void use_executor(runtime::RunContext& context) { context_ = &context; }
    // The next message that the executor's jobs posted, waiting at most `timeout`.
    std::optional<runtime::Msg> next_message(std::chrono::milliseconds timeout);
    void set_queue(net::Receiver<runtime::Msg>* receiver) { receiver_ = receiver; }
    // Executor mode: after every update the model's proxy is copied into `cell`, as the run task
    // does for the Liquid manager's own outside calls.
    void feed_proxy(runtime::ProxyCell* cell) { proxy_cell_ = cell; }
    // Takes the next message of the executor's jobs and hands it to the model as the answer of
    // its request; false when none came within `timeout`.
    bool pump(std::chrono::milliseconds timeout);
    // Hands the model every message that comes until none has come for `quiet`; how many.
    std::size_t drain(std::chrono::milliseconds quiet);

private:
    void record(model::Effects& effects);
    model::Effects& finish(std::unique_ptr<model::Effects> effects);
    bool take_pending(std::string_view family, std::uint64_t id, std::size_t* kind);
    std::optional<runtime::Msg> wait_message(std::chrono::milliseconds timeout);
    void deliver(runtime::Msg message);

    testing_temp_dir::TempDir home_;
    velmarin_desktop::dirs::Dirs dirs_;
    std::unique_ptr<model::Model> model_;
    model::Effects initial_;
    std::vector<std::unique_ptr<model::Effects>> batches_;
    std::vector<model::Effect*> all_;
    std::chrono::nanoseconds elapsed_{};
    std::chrono::system_clock::time_point wall_{};
    // Requests waiting for their answer, by family and id: the index of the request's kind.
    std::map<std::pair<std::string, std::uint64_t>, std::size_t> pending_;
    std::vector<LiveTimer> timers_;
    runtime::RunContext* context_ = nullptr;
    net::Receiver<runtime::Msg>* receiver_ = nullptr;
    runtime::ProxyCell* proxy_cell_ = nullptr;
};

}  // namespace testing_model_harness
