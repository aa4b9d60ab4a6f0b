#include "zorv_purse/rewind_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zorv_purse::clients::blocking {
namespace {

// Outlives the call when a job starts after the caller returned: such a job only reads `next`.
struct Progress {
    std::size_t count = 0;
    // Valid while some index below `count` is unfinished, which the caller waits for.
    const std::function<void(std::size_t)>* work = nullptr;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable all_done;
    std::size_t done = 0;
};

void take_work(Progress& progress) {
    for (;;) {
        const std::size_t i = progress.next.fetch_add(1);
        if (i >= progress.count) return;
        (*progress.work)(i);
        std::lock_guard lock(progress.mutex);
        if (++progress.done == progress.count) progress.all_done.notify_all();
    }
}

}  // namespace

void for_each_index(std::size_t count, const std::function<void(std::size_t)>& work,
                    const RewindPool& pool) {
    if (count == 0) return;
    auto progress = std::make_shared<Progress>();
    progress->count = count;
    progress->work = &work;
    if (pool.spawn) {
        // The caller takes one share itself.
        const std::size_t jobs = std::min<std::size_t>(pool.helpers, count - 1);
        for (std::size_t j = 0; j < jobs; ++j) {
            pool.spawn([progress] { take_work(*progress); });
        }
    }
    take_work(*progress);
    std::unique_lock lock(progress->mutex);
    progress->all_done.wait(lock, [&] { return progress->done == progress->count; });
}

}  // namespace zorv_purse::clients::blocking
