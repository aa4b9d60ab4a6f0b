// The websocket client over plain TCP.
#include "platform/net/src/websocket_stream.h"

namespace net::ws {

// Opens a connection on a bare TCP stream through the shared open_stream; the TLS context is null
// because only TLS streams read it.
Task<std::expected<std::shared_ptr<Connection::Impl>, Error>> open_plain(Target target,
                                                                         ConnectOptions options) {
    return open_stream<websocket::stream<beast::tcp_stream>>(std::move(target), std::move(options),
                                                             nullptr);
}

}  // namespace net::ws
