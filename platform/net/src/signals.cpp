/*
 * Registers a set of signals once, then hands them out one per awaited call.
 */
#include "platform/net/src/signals.h"

namespace net {

SignalListener::SignalListener(const asio::any_io_executor& executor,
                               std::initializer_list<int> signals)
    : set_(executor) {
    for (int signal : signals) {
        // With this overload a failed registration lands in ec instead of throwing.
        boost::system::error_code ec;
        set_.add(signal, ec);
        VM_ASSERT(!ec, "must not fail");
    }
}

Task<int> SignalListener::next() {
    co_return co_await set_.async_wait(asio::use_awaitable);
}

}  // namespace net
