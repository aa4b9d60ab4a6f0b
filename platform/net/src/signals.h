// Operating-system signals (SIGTERM, SIGINT) delivered to a task instead of ending the process.
#pragma once

#include <boost/asio/signal_set.hpp>
#include <initializer_list>

#include "platform/net/src/async.h"

namespace net {

class SignalListener {
public:
    // Takes over `signals` for the life of the listener: from now on they are queued for next()
    // and no longer end the process. Failing to register is a broken invariant.
    SignalListener(const asio::any_io_executor& executor, std::initializer_list<int> signals);

    // The number of the next signal received; one received before the call is returned at once.
    Task<int> next();

private:
    asio::signal_set set_;
};

}  // namespace net
