// The failure of anything the AMP0 client does: the session, its calls, its login and the code
// that co-signs through the same service.
#pragma once

#include <string>
#include <variant>

namespace velmarin_wallet::amp0 {

namespace error {
struct Protocol {
    std::string text;
    friend bool operator==(const Protocol&, const Protocol&) = default;
};
struct Backend {
    std::string text;
    friend bool operator==(const Backend&, const Backend&) = default;
};
struct Signer {
    std::string text;
    friend bool operator==(const Signer&, const Signer&) = default;
};
struct Transaction {
    std::string text;
    friend bool operator==(const Transaction&, const Transaction&) = default;
};
struct Timeout {
    friend bool operator==(const Timeout&, const Timeout&) = default;
};
struct NotConnected {
    friend bool operator==(const NotConnected&, const NotConnected&) = default;
};
struct Connection {
    std::string text;
    friend bool operator==(const Connection&, const Connection&) = default;
};
}  // namespace error

struct Error : std::variant<error::Protocol, error::Backend, error::Signer, error::Transaction,
                            error::Timeout, error::NotConnected, error::Connection> {
    using variant::variant;
    // "protocol error: …", "backend error: …", "signer error: …", "transaction error: …",
    // "request timeout", "not connected" or "connection error: …".
    std::string what() const;
};

}  // namespace velmarin_wallet::amp0
