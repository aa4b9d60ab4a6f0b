// The transport and the Jade manager together, as the model drives them: device commands to
// the transport, its events back into the manager, timers fired by hand. For tests against the
// fake Jade.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "testing/fakes/fake_jade/src/fake_jade.h"
#include "velmarin_desktop/src/serial/serial.h"
#include "velmarin_wallet/src/jade/manager.h"

namespace velmarin_desktop::serial {

namespace cbor = codec::cbor;
namespace jade = velmarin_wallet::jade;
namespace protocol = velmarin_wallet::jade::protocol;
using Result = std::expected<protocol::Response, jade::Error>;

class Driver {
public:
    explicit Driver(const std::string& name)
        : serial_(runtime_, [this](DeviceId id, Event event) {
              {
                  std::lock_guard lock(mutex_);
                  events_.push_back(jade::input::Device{id, std::move(event)});
              }
              changed_.notify_all();
          }) {
        jade::Effects effects;
        jade_.open(name, effects);
        carry_out(effects);
    }

    // Sends a request; its answer comes with `wait`.
    jade::ReqId send(protocol::Request request) {
        const jade::ReqId id{next_id_++};
        jade::Effects effects;
        jade_.request(id, std::move(request), effects);
        carry_out(effects);
        return id;
    }
    // Runs the link until the answer to `id` comes (at most 5 s without an event).
    Result wait(jade::ReqId id) {
        while (!answers_.contains(id.value)) {
            if (!step()) return std::unexpected(jade::Error::protocol("the test timed out"));
        }
        auto result = std::move(answers_.at(id.value));
        answers_.erase(id.value);
        return result;
    }
    Result call(protocol::Request request) { return wait(send(std::move(request))); }
    // Fires the timer of the request in flight, as the timer service would after its delay.
    void fire_last_timer() {
        jade::Effects effects;
        jade_.update(jade::input::Timer{timers_.back()}, effects);
        carry_out(effects);
    }
    // Runs until `done` holds, for at most 5 s.
    bool run_until(const std::function<bool()>& done) {
        while (!done()) {
            if (!step()) return false;
        }
        return true;
    }
    const std::vector<std::string>& closed() const { return closed_; }
    bool opened() const { return opened_; }
    const std::vector<velmarin_wallet::timer_mng::TimerId>& timers() const { return timers_; }

private:
    bool step() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(5), [&] { return !events_.empty(); }))
            return false;
        auto input = std::move(events_.front());
        events_.pop_front();
        lock.unlock();
        jade::Effects effects;
        jade_.update(std::move(input), effects);
        carry_out(effects);
        return true;
    }

    void carry_out(jade::Effects& effects) {
        for (auto& e : effects) {
            if (auto* d = std::get_if<jade::effect::Device>(&e)) {
                serial_.send(d->id, std::move(d->command));
            } else if (auto* t = std::get_if<jade::effect::StartTimer>(&e)) {
                timers_.push_back(t->id);
            } else if (auto* r = std::get_if<jade::effect::Response>(&e)) {
                answers_.insert_or_assign(r->id.value, std::move(r->result));
            } else if (std::holds_alternative<jade::effect::Opened>(e)) {
                opened_ = true;
            } else if (auto* c = std::get_if<jade::effect::Closed>(&e)) {
                closed_.push_back(c->text);
            } else if (auto* f = std::get_if<jade::effect::Failed>(&e)) {
                closed_.push_back("failed: " + f->text);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<jade::Input> events_;
    net::Runtime runtime_;
    SerialMng serial_;
    jade::Jade jade_;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, Result> answers_;
    std::vector<velmarin_wallet::timer_mng::TimerId> timers_;
    std::vector<std::string> closed_;
    bool opened_ = false;
};

inline cbor::Value entries(std::vector<std::pair<std::string, cbor::Value>> list) {
    cbor::Map out;
    for (auto& [k, v] : list) out.emplace_back(cbor::text(k), std::move(v));
    return out;
}

inline std::string text_of(const Result& r) {
    return r ? r->debug() : "error: " + r.error().what();
}

}  // namespace velmarin_desktop::serial
