#include "zorv_purse/src/rewind_pool.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zorv_purse::clients::blocking {

struct RewindThreads::Impl {
    explicit Impl(unsigned threads) : pool(std::max(2u, threads) - 1) {}
    boost::asio::thread_pool pool;
};

RewindThreads::RewindThreads(unsigned threads)
    : impl_(std::make_unique<Impl>(threads)),
      pool_{[impl = impl_.get()](std::move_only_function<void()> job) {
                boost::asio::post(impl->pool, std::move(job));
            },
            std::max(2u, threads) - 1} {}

RewindThreads::~RewindThreads() {
    impl_->pool.join();
}

const RewindPool& machine_rewind_pool() {
    static const RewindThreads threads(std::thread::hardware_concurrency());
    return threads.pool();
}

// Outlives the queue when a job starts after the caller returned: such a job finds no item and
// only touches this.
struct WorkQueue::State {
    std::function<void(std::size_t)> work;
    RewindPool pool;
    unsigned helpers = 0;
    std::mutex mutex;
    std::condition_variable changed;  // only the caller waits on it
    std::deque<std::size_t> items;
    bool closed = false;
    std::size_t in_hand = 0;  // items taken and not done yet
    unsigned jobs = 0;        // jobs asked for and not ended

    bool finished() const { return closed && items.empty() && in_hand == 0; }

    void done_one(std::unique_lock<std::mutex>& lock) {
        if (!lock.owns_lock()) lock.lock();
        --in_hand;
        if (finished()) changed.notify_all();
    }

    static void help(const std::shared_ptr<State>& state) {
        std::unique_lock lock(state->mutex);
        while (!state->items.empty()) {
            const std::size_t item = state->items.front();
            state->items.pop_front();
            ++state->in_hand;
            lock.unlock();
            state->work(item);
            state->done_one(lock);
        }
        --state->jobs;
    }
};

WorkQueue::WorkQueue(std::function<void(std::size_t)> work, const RewindPool& pool)
    : state_(std::make_shared<State>()) {
    state_->work = std::move(work);
    state_->pool = pool;
    state_->helpers = pool.spawn ? pool.helpers : 0;
}

WorkQueue::~WorkQueue() = default;

void WorkQueue::push(std::size_t item) {
    std::lock_guard lock(state_->mutex);
    state_->items.push_back(item);
    state_->changed.notify_all();
}

void WorkQueue::close() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->changed.notify_all();
}

void WorkQueue::run() {
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    for (;;) {
        if (state.items.empty()) {
            if (state.finished()) return;
            state.changed.wait(lock);
            continue;
        }
        const std::size_t item = state.items.front();
        state.items.pop_front();
        ++state.in_hand;
        // Help for the items still waiting; the jobs are asked for here, on the caller's
        // thread, so a pool is never called from the thread that pushes.
        const auto wanted = static_cast<unsigned>(
            std::min<std::size_t>(state.helpers - state.jobs, state.items.size()));
        state.jobs += wanted;
        lock.unlock();
        for (unsigned j = 0; j < wanted; ++j) {
            state.pool.spawn([shared = state_] { State::help(shared); });
        }
        state.work(item);
        state.done_one(lock);
    }
}

void for_each_index(std::size_t count, const std::function<void(std::size_t)>& work,
                    const RewindPool& pool) {
    WorkQueue queue(work, pool);
    for (std::size_t i = 0; i < count; ++i) queue.push(i);
    queue.close();
    queue.run();
}

}  // namespace zorv_purse::clients::blocking
