// The client of a remote PIN server: one exchange is an authenticated handshake followed by one
// encrypted and signed "set_pin" or "get_pin" call, which yields the server's key for a client
// key and a PIN.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "pelko_pin_client/src/crypto.h"
#include "pelko_pin_client/src/error.h"
#include "pelko_pin_client/src/pin_data.h"
#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/codec/src/json/codec.h"
#include "platform/net/src/socks5.h"
#include "platform/net/src/url.h"
#include "platform/secp/src/keys.h"

namespace pelko_pin_client::pin_client {

// How the blocking HTTP calls of an exchange are made, as the client's creator sets them.
struct Agent {
    std::chrono::milliseconds connect_timeout{30'000};
    std::chrono::milliseconds timeout{60'000};  // each call as a whole
    // Every call goes through this SOCKS5 proxy, which also resolves the server's name.
    std::optional<net::socks5::Proxy> proxy{};
};

// The answer to "set_pin" and "get_pin": hex of IV ‖ ciphertext of the server key, and its HMAC.
struct PinServerResponse {
    std::string encrypted_key;
    std::string hmac;
    friend bool operator==(const PinServerResponse&, const PinServerResponse&) = default;
};

constexpr auto json_record(const PinServerResponse*) {
    using codec::json::field;
    return codec::json::record<PinServerResponse>(
        "PinServerResponse", field("encrypted_key", &PinServerResponse::encrypted_key),
        field("hmac", &PinServerResponse::hmac));
}

enum class Operation {
    Set,  // "set_pin": the server makes and keeps a key for the client key and PIN
    Get,  // "get_pin": the server hands the key out again for the same client key and PIN
};

// One job's client; only read by its calls, which block.
struct PinClient {
    net::Url url;  // the server's base URL
    Agent agent;
    secp::PublicKey server_public_key;  // authenticates every handshake

    // One exchange: handshake, its check, then the PIN call; returns the server key as it came.
    // Nothing is retried; every failure ends the exchange with its own error.
    std::expected<base::Secret<base::Bytes>, error::Error> server_op(
        const base::Secret<std::string>& pin, const crypto::ClientKey& client_key,
        Operation operation) const;

    // Locks `secret` with `pin` under a fresh client key.
    std::expected<pin_data::PinData, error::Error> encrypt(
        const base::Secret<base::Bytes>& secret, const base::Secret<std::string>& pin) const;

    // Unlocks `locked` with `pin`. A key that does not verify the lock's HMAC is InvalidPin.
    std::expected<base::Secret<base::Bytes>, error::Error> decrypt(
        const pin_data::PinData& locked, const base::Secret<std::string>& pin) const;
};

}  // namespace pelko_pin_client::pin_client
