// The one error of the Electrum client: what failed, with which server, and (when the server
// refused a request) the server's own JSON-RPC error object, kept whole.
#pragma once

#include <string>
#include <vector>

#include "platform/codec/src/json/raw_value.h"

namespace electrum {

struct Error {
    enum class Kind {
        InvalidEndpoint,    // the server's address text cannot be read
        Connect,            // the server cannot be reached
        Proxy,              // the SOCKS5 proxy cannot be reached or refused the connection
        Tls,                // the TLS handshake failed or the certificate was refused
        Io,                 // the connection broke, or the server closed it
        Timeout,            // the server stayed silent for longer than the time-out
        Protocol,           // the server sent something that is not a valid answer
        Server,             // the server answered a request with a JSON-RPC error object
        AllAttemptsFailed,  // the call failed on every attempt; `attempts` has each failure
    };
    Kind kind = Kind::Io;
    // The server as "host:port" (for InvalidEndpoint, the text that was given).
    std::string server;
    // What went wrong; for Server, the method that was refused.
    std::string detail;
    // Server: the error object exactly as the server sent it, in compact form.
    codec::json::RawValue error_object;
    // AllAttemptsFailed: the failure of each attempt, in order.
    std::vector<Error> attempts;

    // A fixed English text naming the server, such as "the Electrum server
    // electrum.example:50002 sent an invalid reply: expected value at line 1 column 1".
    std::string what() const;
    // An error of `kind` about `server`, without an error object or attempts.
    static Error of(Kind kind, std::string server, std::string detail);
    // Whether a new connection may do better: the transport failed, not the server's answer.
    bool is_transport_failure() const;
    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace electrum
