#include "velmarin_wallet/src/timer_mng.h"

#include <fmt/format.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <utility>

#include "platform/net/src/async.h"
#include "platform/net/src/channel_await.h"
#include "platform/net/src/delay_queue.h"

namespace velmarin_wallet::timer_mng {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::uint64_t> next_timer_id{0};

// Adds taken per turn before the due timers are served, so that a flood of adds cannot hold
// back expiries.
constexpr std::size_t kAddsPerTurn = 1024;

net::Task<void> run(net::Receiver<TimerMng::Add> adds, Callback callback) {
    net::DelayQueue<TimerId> queue;
    while (true) {
        const auto deadline = queue.next_deadline().value_or(Clock::time_point::max());
        if (co_await net::wait_until(adds, deadline) == net::WaitStatus::Finished) break;
        for (std::size_t taken = 0; taken < kAddsPerTurn; ++taken) {
            auto add = adds.try_receive();
            if (!add) break;
            queue.insert(add->id, add->deadline);
        }
        // Once every handle is gone nothing fires any more, due or not.
        if (adds.status() == net::ReceiveStatus::Finished) break;
        for (TimerId id : queue.pop_expired(Clock::now())) callback(id);
    }
}

}  // namespace

TimerId TimerId::make() {
    return TimerId{next_timer_id.fetch_add(1, std::memory_order_relaxed)};
}

std::string debug_text(TimerId id) {
    return fmt::format("TimerId({})", id.value);
}

Duration clamp_delay(Duration delay) {
    if (delay < Duration::zero()) return Duration::zero();
    return delay > kMaxDelay ? kMaxDelay : delay;
}

TimerMng::TimerMng(net::Runtime& runtime, Callback callback)
    : sender_([&] {
          auto [sender, receiver] = net::make_channel<Add>();
          net::spawn(net::asio::make_strand(runtime.io()),
                     run(std::move(receiver), std::move(callback)));
          return std::move(sender);
      }()) {}

void TimerMng::add(TimerId id, Duration delay) const {
    // The deadline is taken here rather than on the task, so that a busy task does not make
    // every timer late by its backlog.
    sender_.send(Add{id, Clock::now() + clamp_delay(delay)});
}

}  // namespace velmarin_wallet::timer_mng
