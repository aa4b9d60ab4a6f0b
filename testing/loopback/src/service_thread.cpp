/*
 * Runs an io_context on a thread of its own, and makes the listening socket and TLS context a test
 * server needs. The work guard keeps run() from returning while nothing is queued. The destructor
 * joins the thread before it destroys the io_context.
 */
#include "testing/loopback/service_thread.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl.hpp>

namespace loopback {

ServiceThread::ServiceThread()
    : io_(std::in_place), work_(asio::make_work_guard(*io_)), thread_([this] { io_->run(); }) {}

ServiceThread::~ServiceThread() {
    stop();
    io_.reset();
}

void ServiceThread::stop() {
    if (!thread_.joinable()) return;
    work_.reset();
    io_->stop();
    thread_.join();
}

asio::ip::tcp::acceptor listen(asio::io_context& io) {
    // Port 0 lets the system choose a free port, which the caller reads from the acceptor's local
    // endpoint.
    return asio::ip::tcp::acceptor(
        io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
}

std::shared_ptr<asio::ssl::context> server_context(const test_ca::Issued& issued) {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    context->use_certificate_chain(asio::buffer(issued.certificate_pem));
    context->use_private_key(asio::buffer(issued.private_key_pem), asio::ssl::context::pem);
    return context;
}

}  // namespace loopback
