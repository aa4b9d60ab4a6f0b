// Where a scan may open its wallet's confidential outputs besides the calling thread: range-proof
// rewinds cost milliseconds each, and a wallet's first scan can hold thousands of them.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace zorv_purse::clients::blocking {

struct RewindPool {
    // Runs a job on a thread of a blocking pool; empty, the calling thread does all the work.
    std::function<void(std::move_only_function<void()>)> spawn;
    // At most this many jobs are handed to `spawn` at once for one list of work.
    unsigned helpers = 0;
};

// Threads of their own for rewinds. `threads` counts the calling thread, which always works as
// well, so threads - 1 are started (at least one).
class RewindThreads {
public:
    explicit RewindThreads(unsigned threads);
    // Lets the jobs already given finish.
    ~RewindThreads();
    RewindThreads(const RewindThreads&) = delete;
    RewindThreads& operator=(const RewindThreads&) = delete;

    const RewindPool& pool() const { return pool_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    RewindPool pool_;
};

// The pool of a wallet application's scans: one thread per core of the machine (hardware
// concurrency, at least 2), counting the scan's own thread; started on first use and kept for
// the process.
const RewindPool& machine_rewind_pool();

// Work that comes in over time, each item done once, by the calling thread or by one of up to
// `pool.helpers` jobs of the pool at once. Items are pushed from any thread while the caller
// runs the queue. Jobs are asked for only while items wait, and a job ends when it finds none,
// so no pool thread is held waiting for items to come. The caller takes items too, so the work
// gets done even when no job ever starts (a busy pool, or a caller that is itself one of the
// pool's threads); a job that starts late finds nothing to do and touches nothing of the
// caller's. `work` must be safe to call from several threads at once.
class WorkQueue {
public:
    WorkQueue(std::function<void(std::size_t)> work, const RewindPool& pool);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void push(std::size_t item);
    // No item comes after this.
    void close();
    // Does items until the queue is closed and every item pushed is done; returns then.
    void run();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Calls `work(i)` exactly once for each i below `count` and returns once every call has
// returned, as a WorkQueue of those items does.
void for_each_index(std::size_t count, const std::function<void(std::size_t)>& work,
                    const RewindPool& pool);

}  // namespace zorv_purse::clients::blocking
