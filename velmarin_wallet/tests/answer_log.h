// Collects the answers that a storage thread hands to its callback, for tests to wait on.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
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

// The answers of a manager's callback by request id, for tests that wait for one answer at a
// time, with the order in which the answers came.
template <class Id, class Result>
class AnswersById {
public:
    // `missing` stands in for an answer that does not come in time.
    explicit AnswersById(std::function<Result()> missing) : missing_(std::move(missing)) {}

    std::function<void(Id, Result)> callback() {
        return [this](Id id, Result result) {
            std::lock_guard lock(mutex_);
            order_.push_back(id);
            results_.emplace(id, std::move(result));
            changed_.notify_all();
        };
    }
    // The answer of `id`, waiting for it at most 30 seconds.
    Result wait(Id id) {
        std::unique_lock lock(mutex_);
        const bool came = changed_.wait_for(lock, std::chrono::seconds(30),
                                            [&] { return results_.contains(id); });
        if (!came) {
            ADD_FAILURE() << "no answer to request " << id;
            return missing_();
        }
        auto result = std::move(results_.at(id));
        results_.erase(id);
        return result;
    }
    std::vector<Id> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }

private:
    std::function<Result()> missing_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Id> order_;
    std::map<Id, Result> results_;
};

}  // namespace velmarin_wallet::testing
