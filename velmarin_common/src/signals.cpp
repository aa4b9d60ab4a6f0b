#include "velmarin_common/src/signals.h"

#include <csignal>
#include <string_view>
#include <utility>

#include "platform/base/src/log.h"
#include "platform/net/src/channel_await.h"
#include "platform/net/src/signals.h"

namespace velmarin_common::signals {
namespace {

constexpr std::string_view kLogTarget = "velmarin_common::signals";

using Listener = std::unique_ptr<net::SignalListener>;

Listener listen(const net::asio::any_io_executor& executor, int signal) {
    return std::make_unique<net::SignalListener>(executor, std::initializer_list<int>{signal});
}

// Each delivery of the listener's signal logs `line` and gives one notification. The listener is
// kept for the life of the task: one registered anew after each delivery could miss a signal that
// comes in between.
net::Task<void> forward(Listener listener, std::string_view line,
                        std::shared_ptr<net::Notify> notify) {
    for (;;) {
        co_await listener->next();
        VM_DEBUG("{}", line);
        notify->notify_one();
    }
}

// The notification is held by the task itself, so the wait does not depend on the handle.
net::Task<void> wait_on(std::shared_ptr<net::Notify> notify) {
    co_await net::receive(*notify);
}

}  // namespace

TermSignal TermSignal::create(const net::asio::any_io_executor& executor) {
    auto notify = std::make_shared<net::Notify>();
    // Both signals are taken over before this returns, so one sent right after is never the
    // default's end of the process.
    Listener terminate = listen(executor, SIGTERM);
    Listener interrupt = listen(executor, SIGINT);
    net::spawn(executor, forward(std::move(terminate), "received terminate signal", notify));
    net::spawn(executor, forward(std::move(interrupt), "received interrupt signal", notify));
    return TermSignal(std::move(notify));
}

net::Task<void> TermSignal::wait() const {
    return wait_on(notify_);
}

}  // namespace velmarin_common::signals
