// The websocket client over TLS.
#include "platform/net/src/websocket_stream.h"

namespace net::ws {

// The context is set up before any stream exists, so a failed configuration ends here as a Tls
// error and no connection is tried.
Task<std::expected<std::shared_ptr<Connection::Impl>, Error>> open_tls(Target target,
                                                                       ConnectOptions options) {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    if (auto configured = tls::configure_client(context->native_handle()); !configured) {
        co_return std::unexpected(Error{Error::Kind::Tls, configured.error().what()});
    }
    // The stream type adds the TLS layer; open_stream's own error passes through unchanged.
    auto opened = co_await open_stream<websocket::stream<asio::ssl::stream<beast::tcp_stream>>>(
        std::move(target), std::move(options), std::move(context));
    co_return opened;
}

}  // namespace net::ws
