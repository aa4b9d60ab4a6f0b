// One-shot timers for the application core and the sessions it drives: a caller takes a fresh id,
// remembers what it stands for, adds it with a delay and gets the id back through the callback
// when the delay has passed. Timers are never cancelled; an owner that no longer cares forgets the
// id and ignores its expiry.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/net/src/channel.h"
#include "platform/net/src/runtime.h"

namespace velmarin_wallet::timer_mng {

// The delay type of the timers and of the sessions that ask for them.
using Duration = std::chrono::nanoseconds;

// The longest delay a timer waits; longer ones fire after exactly this long.
inline constexpr Duration kMaxDelay = std::chrono::seconds(31'536'000);  // 365 days

// Names one timer. Ids come from one counter that every user of the process shares, so an id
// never repeats within a run.
struct TimerId {
    std::uint64_t value = 0;

    // The next id of the process-wide counter (0 first). Safe from any thread.
    static TimerId make();

    friend auto operator<=>(const TimerId&, const TimerId&) = default;
};

// "TimerId(7)".
std::string debug_text(TimerId id);

// `delay` shortened to kMaxDelay when longer; negative delays count as zero.
Duration clamp_delay(Duration delay);

// Runs on the timer task, one expiry at a time.
using Callback = std::function<void(TimerId)>;

// A handle of the timer task. Copies share the task, which ends when the last handle is dropped;
// timers that have not fired by then never do.
class TimerMng {
public:
    // Spawns the timer task on `runtime`; `callback` gets every expiry.
    TimerMng(net::Runtime& runtime, Callback callback);

    // Fires `id` once after `delay` (see clamp_delay) and returns at once. Adding one id twice
    // fires it twice. Safe from any thread.
    void add(TimerId id, Duration delay) const;

    // What the timer task takes from its queue.
    struct Add {
        TimerId id;
        std::chrono::steady_clock::time_point deadline;
    };

private:
    net::Sender<Add> sender_;
};

}  // namespace velmarin_wallet::timer_mng

template <>
struct std::hash<velmarin_wallet::timer_mng::TimerId> {
    std::size_t operator()(velmarin_wallet::timer_mng::TimerId id) const noexcept {
        return std::hash<std::uint64_t>{}(id.value);
    }
};
