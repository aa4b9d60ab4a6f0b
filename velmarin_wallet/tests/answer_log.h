// Collects the answers that a storage thread hands to its callback, for tests to wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace velmarin_wallet::testing {

template <class Id, class Result>
class AnswerLog {
public:
    struct Answer {
        Id id;
        Result result;
        std::thread::id thread;
    };

    // A callback that records into this log; the log must outlive the thread that calls it.
    std::move_only_function<void(Id, Result)> callback() {
        return [state = state_](Id id, Result result) {
            {
                std::lock_guard lock(state->mutex);
                state->answers.push_back(Answer{id, std::move(result), std::this_thread::get_id()});
            }
            state->changed.notify_all();
        };
    }

    // Waits until at least `count` answers have arrived; false if they do not come in time.
    bool wait_for(std::size_t count) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::seconds(20),
                                        [&] { return state_->answers.size() >= count; });
    }

    std::vector<Answer> take() {
        std::lock_guard lock(state_->mutex);
        return std::exchange(state_->answers, {});
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Answer> answers;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace velmarin_wallet::testing
