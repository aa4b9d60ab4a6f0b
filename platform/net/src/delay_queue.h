// Items that come due at deadlines, taken out in deadline order: the state of a timer task, which
// sleeps until next_deadline() and then takes what is due. Holds no clock and no thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace net {

template <class T, class Clock = std::chrono::steady_clock>
class DelayQueue {
public:
    using TimePoint = typename Clock::time_point;

    void insert(T item, TimePoint deadline) {
        heap_.push_back(Entry{deadline, next_sequence_++, std::move(item)});
        std::push_heap(heap_.begin(), heap_.end(), later);
    }

    // The earliest deadline, or nothing when the queue is empty.
    std::optional<TimePoint> next_deadline() const {
        if (heap_.empty()) return std::nullopt;
        return heap_.front().deadline;
    }

    // Removes and returns every item due at `now`, earliest first; items with the same deadline
    // come in the order they were inserted.
    std::vector<T> pop_expired(TimePoint now) {
        std::vector<T> due;
        while (!heap_.empty() && heap_.front().deadline <= now) {
            std::pop_heap(heap_.begin(), heap_.end(), later);
            due.push_back(std::move(heap_.back().item));
            heap_.pop_back();
        }
        return due;
    }

    std::size_t size() const { return heap_.size(); }
    bool empty() const { return heap_.empty(); }

private:
    struct Entry {
        TimePoint deadline;
        std::uint64_t sequence;
        T item;
    };
    // The heap keeps the earliest entry at the front.
    static bool later(const Entry& a, const Entry& b) {
        return std::pair(a.deadline, a.sequence) > std::pair(b.deadline, b.sequence);
    }

    std::vector<Entry> heap_;
    std::uint64_t next_sequence_ = 0;
};

}  // namespace net
