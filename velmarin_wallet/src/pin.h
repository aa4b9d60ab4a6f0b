// The PIN lock of a seed: the secret is encrypted locally under a key that a remote PIN server
// keeps for a client key and the PIN, and stored as a compact record.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "pelko_pin_client/src/error.h"
#include "pelko_pin_client/src/pin_client.h"
#include "pelko_pin_client/src/pin_data.h"
#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/net/src/url.h"
#include "platform/secp/src/keys.h"
#include "velmarin_types/src/proxy_address.h"

namespace velmarin_wallet::pin {

// The name of the environment variable that replaces the built-in PIN server: "URL,PUBLIC_KEY".
inline constexpr std::string_view kServerVariable = "VELMARIN_PIN_SERVER";

// The key that came back does not unlock the secret: the PIN was wrong.
struct WrongPin {
    friend bool operator==(const WrongPin&, const WrongPin&) = default;
};
// The server could not be reached, refused the call, or answered wrongly.
struct ServerUnreachable {
    std::string message;
    friend bool operator==(const ServerUnreachable&, const ServerUnreachable&) = default;
};
struct Other {
    std::string message;
    friend bool operator==(const Other&, const Other&) = default;
};

struct Error {
    std::variant<WrongPin, ServerUnreachable, Other> kind;

    // "wrong PIN", or the message of the other two.
    std::string what() const;
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(kind);
    }
    friend bool operator==(const Error&, const Error&) = default;

    // How each failure of the exchange reaches the caller: a bad answer or no answer is the
    // server's fault, a key that does not verify or decrypt is a wrong PIN.
    static Error from(const pelko_pin_client::error::Error& error);
};

// The PIN server that every lock and unlock talks to.
struct PinServer {
    net::Url url;                // its base URL
    secp::PublicKey public_key;  // its static key, which signs every handshake

    // The server named by `VELMARIN_PIN_SERVER`, else the built-in one. A value that does not
    // parse is logged and ignored; a value that is not UTF-8 is ignored silently.
    static PinServer from_env();
    // The built-in server, a value set when the application is built. Without one, it is a
    // placeholder that locking and unlocking refuse as unreachable ("no PIN server configured").
    static PinServer tervalon();
    // "URL,PUBLIC_KEY": a URL, a comma and a SEC1 public key in hex (66 or 130 digits), with
    // white space around either part. Errors: "expected URL,PUBLIC_KEY", "invalid URL: ...",
    // "invalid public key: ...".
    static std::expected<PinServer, std::string> from_str(std::string_view text);

    friend bool operator==(const PinServer&, const PinServer&) = default;
};

using velmarin_types::proxy_address::ProxyAddress;

// The time-outs of every lock and unlock.
inline constexpr std::chrono::seconds kConnectTimeout{30};
inline constexpr std::chrono::seconds kRequestTimeout{60};

// A client for one job: the server's URL and key, and HTTP calls with these time-outs, through
// `proxy` when one is set. The placeholder server is refused here, before any call.
std::expected<pelko_pin_client::pin_client::PinClient, Error> get_pin_client(
    const PinServer& server, std::chrono::milliseconds connect_timeout,
    std::chrono::milliseconds request_timeout, const std::optional<ProxyAddress>& proxy);

// Locks `secret` with `pin`: the stored record (113 bytes for 16 bytes of secret, 129 for 32).
std::expected<base::Bytes, Error> encrypt(const PinServer& server,
                                          const base::Secret<base::Bytes>& secret,
                                          const base::Secret<std::string>& pin,
                                          const std::optional<ProxyAddress>& proxy);

// Unlocks the stored record `locked` with `pin`. A damaged record fails before any call.
std::expected<base::Secret<base::Bytes>, Error> decrypt(const PinServer& server,
                                                        base::ByteSpan locked,
                                                        const base::Secret<std::string>& pin,
                                                        const std::optional<ProxyAddress>& proxy);

namespace convert {

// The stored record: the fields in order with no names or version, fixed-size values as their
// bytes, the ciphertext as a LEB128 length and its bytes.
//   salt (16) ‖ pin_identifier (32) ‖ hmac (32) ‖ n (1 to 10) ‖ encrypted_data (n)
struct PinDataBin {
    pelko_pin_client::crypto::Salt salt;
    base::Secret<base::ByteArray<32>> pin_identifier;
    base::ByteArray<32> hmac;
    base::Bytes encrypted_data;

    base::Bytes encode() const;
    // Reads a record from the front of `bytes`; what follows it is ignored. Failure: the
    // decoder's message, "Hit the end of buffer, expected more data" for a record cut short.
    static std::expected<PinDataBin, std::string> decode(base::ByteSpan bytes);
};

// The record of a lock made here, which always has its HMAC.
base::Bytes to_bin(const pelko_pin_client::pin_data::PinData& data);
// The lock held by a record; a record that ends early, or whose client key is no valid key,
// fails with Other.
std::expected<pelko_pin_client::pin_data::PinData, Error> from_bin(base::ByteSpan bytes);

}  // namespace convert

}  // namespace velmarin_wallet::pin
