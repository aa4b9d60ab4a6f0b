// An HTTP/1.1 server on 127.0.0.1, plain or TLS with a certificate of the test authority. Each
// connection carries one request; the test's handler writes the answer, and every request is
// recorded for the test to look at.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/support/test_ca/src/test_ca.h"

namespace fake_http {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;
    std::string target;  // path and query, as sent
    Fields headers;
    std::string body;

    // The first header of that name, whatever its case.
    std::optional<std::string> header(std::string_view name) const;
};

struct Response {
    int status = 200;
    Fields headers{};
    std::string body{};
    bool chunked = false;  // send the body in chunks, without a Content-Length
    // Bytes written as they are in place of the answer above, after which the connection
    // closes: for answers no well-behaved server gives (a 304 with a body, a body that stops
    // short of its length).
    std::optional<std::string> raw{};
};

struct Options {
    std::optional<test_ca::Issued> tls{};
    // Accepts connections and never answers: for time-outs.
    bool silent = false;
};

class Server {
public:
    explicit Server(Options options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Replaces the handler; until one is set, every request gets 404.
    void handle(std::function<Response(const Request&)> handler);

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>" (or https) followed by `path`.
    std::string url(std::string_view path = "/") const;
    std::vector<Request> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fake_http
