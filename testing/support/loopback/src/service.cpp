/*
 * Serves loopback connections for tests on a background thread, with or without TLS. start()
 * launches an accept loop that hands each socket to the given handler, or just holds it when
 * silent. The acceptor is open from construction, so port() and url() work before start().
 */
#include "testing/support/loopback/src/service.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace loopback {

ServiceThread::ServiceThread()
    : io_(std::in_place), work_(asio::make_work_guard(*io_)), thread_([this] { io_->run(); }) {}

ServiceThread::~ServiceThread() {
    stop();
    io_.reset();
}

void ServiceThread::stop() {
    // A second call returns here, which matters because ~Service stops the thread and
    // ~ServiceThread then calls stop() again.
    if (!thread_.joinable()) return;
    work_.reset();
    io_->stop();
    thread_.join();
}

namespace {

std::shared_ptr<asio::ssl::context> server_context(const test_ca::Issued& issued) {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    context->use_certificate_chain(asio::buffer(issued.certificate_pem));
    context->use_private_key(asio::buffer(issued.private_key_pem), asio::ssl::context::pem);
    return context;
}

}  // namespace

Service::Service(const std::optional<test_ca::Issued>& tls)
    : tls_(tls ? server_context(*tls) : nullptr),
      acceptor_(thread_.io(), asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

Service::~Service() {
    // The loop uses the acceptor, the handler and the held sockets, so the thread must end before
    // those members are destroyed.
    thread_.stop();
}

void Service::start(Serve serve, bool silent) {
    // The handler is stored before the loop is launched, because the other thread reads it from
    // then on.
    serve_ = std::move(serve);
    asio::co_spawn(thread_.io(), accept_loop(silent), asio::detached);
}

asio::awaitable<void> Service::accept_loop(bool silent) {
    while (true) {
        asio::ip::tcp::socket socket = co_await acceptor_.async_accept(asio::use_awaitable);
        if (silent) {
            // Keeping the socket leaves the connection open, so the client connects but gets no
            // answer.
            held_.push_back(std::move(socket));
        } else {
            // Each connection gets its own coroutine, so a slow one doesn't hold up the next
            // accept. An exception leaving the handler is dropped by `detached`.
            asio::co_spawn(acceptor_.get_executor(), serve_(std::move(socket)), asio::detached);
        }
    }
}

std::uint16_t Service::port() const {
    return acceptor_.local_endpoint().port();
}

std::string Service::url(std::string_view plain_scheme, std::string_view tls_scheme,
                         std::string_view path) const {
    // The path is appended as given, so it must bring its own leading slash.
    return std::string(tls_ ? tls_scheme : plain_scheme) +
           "://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

}  // namespace loopback
