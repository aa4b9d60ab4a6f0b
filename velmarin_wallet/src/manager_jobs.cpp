/*
 * Runs jobs on the blocking pool behind a catch-all that turns an escaping exception into a fatal
 * failure, and counts ids up in a variable the caller owns.
 */
#include "velmarin_wallet/src/manager_jobs.h"

#include <fmt/format.h>

#include <exception>
#include <limits>
#include <utility>

#include "platform/net/src/runtime.h"

namespace velmarin_wallet::manager_jobs {

void spawn_job(net::Runtime& runtime, std::move_only_function<void()> job) {
    runtime.spawn_blocking([job = std::move(job)]() mutable {
        try {
            job();
        } catch (const std::exception& e) {
            base::fail(fmt::format("must not fail: {}", e.what()));
        } catch (...) {
            base::fail("must not fail");
        }
    });
}

std::uint64_t next_id(std::uint64_t& counter) {
    VM_ASSERT(counter < std::numeric_limits<std::uint64_t>::max(), "id counter overflow");
    // Pre-increment, so a counter at 0 yields 1; nothing here locks it.
    return ++counter;
}

}  // namespace velmarin_wallet::manager_jobs
