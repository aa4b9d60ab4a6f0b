// What the two account managers' loops share: jobs on the blocking pool that end the process when
// they throw, id counters, lookups that the caller's contract guarantees, and the guard that
// keeps two live accounts from opening one store.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/base/src/assert.h"

namespace net {
class Runtime;
}

namespace velmarin_wallet::manager_jobs {

// Runs `job` on the runtime's blocking pool; a job that throws ends the process ("must not
// fail"), since it may have left a lock's data half changed.
void spawn_job(net::Runtime& runtime, std::move_only_function<void()> job);

// The counter after increment: ids count from 1 and are never given out twice.
std::uint64_t next_id(std::uint64_t& counter);

// Looks up a map entry that the caller's contract says exists; a missing one is fatal ("must
// exist").
template <class Map>
typename Map::mapped_type must_exist(const Map& map, std::uint64_t id) {
    const auto found = map.find(id);
    VM_ASSERT(found != map.end(), "must exist");
    return found->second;
}

// How an account's start waits for a store that a live account still holds.
struct PathWait {
    std::chrono::milliseconds limit{300'000};
    std::chrono::milliseconds poll{200};
};

// Which store paths a live account was opened from.
template <class T>
struct PathGuard {
    std::mutex mutex;
    std::unordered_map<std::filesystem::path, std::weak_ptr<T>> paths;
};

// The guard, locked, once no live account holds `path` (entries of accounts that are gone are
// dropped on each look); `waiting` runs once before the first pause. Between looks, every
// `wait.poll`, the guard is unlocked. An unlocked lock when the path is still held at the
// deadline.
template <class T>
std::unique_lock<std::mutex> lock_free_path(PathGuard<T>& guard, const std::filesystem::path& path,
                                            PathWait wait, const std::function<void()>& waiting) {
    const auto deadline = std::chrono::steady_clock::now() + wait.limit;
    std::unique_lock lock(guard.mutex);
    const auto free = [&] {
        std::erase_if(guard.paths, [](const auto& entry) { return entry.second.expired(); });
        return !guard.paths.contains(path);
    };
    if (free()) return lock;
    lock.unlock();
    if (std::chrono::steady_clock::now() >= deadline) return lock;
    waiting();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(wait.poll);
        lock.lock();
        if (free()) return lock;
        lock.unlock();
    }
    return lock;
}

}  // namespace velmarin_wallet::manager_jobs
