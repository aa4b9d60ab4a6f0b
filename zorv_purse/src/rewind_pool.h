// Where a scan may open its wallet's confidential outputs besides the calling thread: range-proof
// rewinds cost milliseconds each, and a wallet's first scan can hold thousands of them.
#pragma once

#include <cstddef>
#include <functional>

namespace zorv_purse::clients::blocking {

struct RewindPool {
    // Runs a job on a thread of a blocking pool; empty, the calling thread does all the work.
    std::function<void(std::move_only_function<void()>)> spawn;
    // At most this many jobs are handed to `spawn` for one list of work.
    unsigned helpers = 0;
};

// Calls `work(i)` exactly once for each i below `count` and returns once every call has
// returned. The calls run on the calling thread and on up to `pool.helpers` jobs of the pool, in
// any order and at once, so `work` must be safe to call from several threads. The calling thread
// keeps taking work until none is left, so this finishes even when no job ever starts (a busy
// pool, or a caller that is itself one of the pool's threads); a job that starts late finds
// nothing to do and touches nothing of the caller's.
void for_each_index(std::size_t count, const std::function<void(std::size_t)>& work,
                    const RewindPool& pool);

}  // namespace zorv_purse::clients::blocking
