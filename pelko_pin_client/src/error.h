// The one error type of the PIN-server client, shared by the lock that is built on it.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/base/src/hex.h"
#include "platform/codec/src/json/error.h"
#include "platform/crypto/src/error.h"
#include "platform/secp/src/error.h"

namespace pelko_pin_client::error {

// `encrypted_key` of the PIN answer is not hex.
struct Hex {
    base::HexError error{};
    friend bool operator==(const Hex&, const Hex&) = default;
};
// `hmac` of the PIN answer is not 64 hex digits.
struct InvalidHmac {
    friend bool operator==(const InvalidHmac&, const InvalidHmac&) = default;
};
// AES-256-CBC decryption or unpadding failed: the PIN answer, or a locked secret.
struct Decryption {
    crypto::Error error{};
    friend bool operator==(const Decryption&, const Decryption&) = default;
};
// The handshake call failed: no answer, or an error status.
struct HandshakeFailed {
    friend bool operator==(const HandshakeFailed&, const HandshakeFailed&) = default;
};
// A body is not the JSON that was expected.
struct Json {
    codec::json::Error error{};
    friend bool operator==(const Json&, const Json&) = default;
};
// The server key that came back does not verify the lock's HMAC.
struct InvalidPin {
    friend bool operator==(const InvalidPin&, const InvalidPin&) = default;
};
// The PIN answer fails its HMAC, is too short, or holds a key that cannot be one.
struct InvalidResponse {
    friend bool operator==(const InvalidResponse&, const InvalidResponse&) = default;
};
// The handshake signature does not verify.
struct Secp256k1 {
    secp::Error error{};
    friend bool operator==(const Secp256k1&, const Secp256k1&) = default;
};
// The PIN call failed: no answer, or an error status.
struct ServerCallFailed {
    friend bool operator==(const ServerCallFailed&, const ServerCallFailed&) = default;
};

struct Error {
    using Kind = std::variant<Hex, InvalidHmac, Decryption, HandshakeFailed, Json, InvalidPin,
                              InvalidResponse, Secp256k1, ServerCallFailed>;
    Kind kind;

    // An error of one of the kinds above.
    template <class T, std::enable_if_t<std::is_constructible_v<Kind, T>, int> = 0>
    Error(T variant) : kind(std::move(variant)) {}
    // Copies and moves are out of line: inlined into every early return, GCC 12 takes the
    // variant's move for a read of a member that is not set and warns.
    Error(const Error&);
    Error(Error&&) noexcept;
    Error& operator=(const Error&);
    Error& operator=(Error&&) noexcept;
    ~Error();

    // "Invalid HMAC", "Couldn't decrypt data: BlockModeError", "Failed handshake with PIN server",
    // "The PIN is not valid", ... A wrapped error shows its own text.
    std::string what() const;

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(kind);
    }
    friend bool operator==(const Error&, const Error&) = default;
};

// How a hex text that does not decode is described on the wire's side of this client:
// "odd length, failed to create bytes from hex" or "invalid char, failed to create bytes from hex".
std::string hex_error_text(const base::HexError& error);

}  // namespace pelko_pin_client::error
