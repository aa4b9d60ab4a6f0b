// SIGTERM and SIGINT turned into one in-process notification, so that the application stops
// through its own stop path instead of being killed in the middle of a wallet-file write.
#pragma once

#include <memory>

#include "platform/net/src/async.h"
#include "platform/net/src/notify.h"

namespace velmarin_common::signals {

class TermSignal {
public:
    // Takes over SIGTERM and SIGINT, which from now on no longer end the process, and starts the
    // two tasks that turn their deliveries into notifications on `executor` (the runtime's).
    // Failing to register either signal is a broken invariant ("must not fail").
    static TermSignal create(const net::asio::any_io_executor& executor);

    // Ends at the first SIGTERM or SIGINT since create, also when it came before the wait. Later
    // signals received while nobody waits collapse into one notification for the next wait.
    net::Task<void> wait() const;

    // The notification the signals give, shared with the two tasks.
    const net::Notify& notification() const { return *notify_; }

private:
    explicit TermSignal(std::shared_ptr<net::Notify> notify) : notify_(std::move(notify)) {}
    std::shared_ptr<net::Notify> notify_;
};

}  // namespace velmarin_common::signals
