// A SOCKS5 proxy on 127.0.0.1 (RFC 1928, CONNECT without authentication) that records what it is
// asked for. It resolves no names: a name reaches a service only through a route the test gives,
// so a client that resolved the name itself shows up as an address in requests().
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fake_socks5 {

enum class AddressType : std::uint8_t { Ipv4 = 1, Domain = 3, Ipv6 = 4 };

struct Request {
    AddressType address_type;
    std::string host;  // the name, or the address in text form
    std::uint16_t port;
    friend bool operator==(const Request&, const Request&) = default;
};

struct Options {
    // (name, port) asked for -> port of a service on 127.0.0.1. Unknown names are answered with
    // reply code 4, host unreachable. Address requests are connected as they are.
    std::map<std::pair<std::string, std::uint16_t>, std::uint16_t> routes{};
    // Answers every CONNECT with this reply code instead of connecting.
    std::optional<std::uint8_t> refuse_with{};
    // Accepts only username/password authentication, so a client without it is turned away.
    bool require_authentication = false;
};

class Proxy {
public:
    explicit Proxy(Options options = {});
    ~Proxy();
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    std::uint16_t port() const;
    // Every CONNECT request received so far, in order.
    std::vector<Request> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fake_socks5
