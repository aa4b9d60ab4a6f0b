// What the benchmarks share: the clock and the timing loops that turn runs into one figure, the
// pinning to one core, and the collector of the answers a manager delivers on its own thread.
#pragma once

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <ratio>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Milliseconds since `start`.
inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The best of `rounds` runs of `work`, in `Unit`s of a second (milliseconds by default): the
// figure least disturbed by other load.
template <class Unit = std::milli, class F>
double best_of(int rounds, F&& work) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, Unit>(Clock::now() - start).count());
    }
    return best;
}

template <class F>
double best_ms(int rounds, F&& work) {
    return best_of<std::milli>(rounds, std::forward<F>(work));
}

template <class F>
double best_us(int rounds, F&& work) {
    return best_of<std::micro>(rounds, std::forward<F>(work));
}

template <class F>
double best_seconds(int rounds, F&& work) {
    return best_of<std::ratio<1>>(rounds, std::forward<F>(work));
}

// The median of `values` (the upper one of an even count); `values` is not empty.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median of `runs` runs of `once`, in milliseconds.
template <class F>
double median_ms(int runs, F&& once) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        once();
        times.push_back(ms_since(start));
    }
    return median(std::move(times));
}

// The smallest of the samples added: of repeated runs, the one least disturbed by other load.
struct Best {
    double ms = 1e18;
    void add(double sample) { ms = std::min(ms, sample); }
};

// Keeps the calling thread, and the threads it starts later, on the first core, so that the
// figures are those of one core whatever else the machine runs.
inline void pin_to_one_core() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) std::perror("sched_setaffinity");
}

// The answers of a manager that calls back on its own thread, each taken by its request id:
// `callback()` is given to the manager, `wait(id)` blocks until that answer has come.
template <class Id, class Result>
class Answers {
public:
    auto callback() {
        return [this](Id id, Result result) {
            std::lock_guard lock(mutex_);
            results_.emplace(id, std::move(result));
            changed_.notify_all();
        };
    }
    Result wait(Id id) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return results_.contains(id); });
        auto result = std::move(results_.at(id));
        results_.erase(id);
        return result;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Id, Result> results_;
};

}  // namespace bench
