// Stand-in until the termination notifier is built: one listener of SIGTERM and SIGINT whose
// wait ends when either arrives. Brings in Asio; only the run task's source includes it.
#pragma once

#include <csignal>
#include <memory>

#include "platform/net/signals.h"

namespace velmarin_common::signals {

class TermSignal {
public:
    explicit TermSignal(const net::asio::any_io_executor& executor)
        : listener_(executor, {SIGTERM, SIGINT}) {}
    static std::shared_ptr<TermSignal> make(const net::asio::any_io_executor& executor) {
        return std::make_shared<TermSignal>(executor);
    }
    // Ends once a termination signal has arrived (also one that came before the call).
    net::Task<void> wait() { co_await listener_.next(); }

private:
    net::SignalListener listener_;
};

}  // namespace velmarin_common::signals
