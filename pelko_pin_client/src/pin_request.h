// The handshake answer of a PIN server, the keys of one exchange, and the encrypted request.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "pelko_pin_client/src/crypto.h"
#include "pelko_pin_client/src/error.h"
#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/codec/src/json/codec.h"
#include "platform/crypto/src/aes_key.h"
#include "platform/crypto/src/hash.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/keys.h"

namespace pelko_pin_client::pin_request {

// The server's fresh ephemeral key, with the SHA-256 of exactly the bytes that carried it: the
// server signs those bytes, in whichever SEC1 form it sent them.
struct ServerEphemeralKey {
    secp::PublicKey key;
    ::crypto::Hash32 received_hash;
};

// The answer to "start_handshake".
struct HandShake {
    secp::EcdsaSignature sig;
    ServerEphemeralKey ske;

    // Reads the answer body: an object (or array) with "sig" (128 hex digits, a compact
    // signature) and "ske" (66 or 130 hex digits, a public key). Failure: Json.
    static std::expected<HandShake, error::Error> from_json(std::string_view text);

    // Checks that the server's static key signed the ephemeral key. libsecp256k1's check: a
    // signature not in lower-S form fails too. Failure: Secp256k1 "signature failed verification".
    std::expected<void, error::Error> verify(const secp::PublicKey& server_public_key) const;
};

// The keys of one exchange, from ECDH between the server's ephemeral key and a fresh one of ours.
struct ExchangeKeys {
    secp::PublicKey ske;  // the server's ephemeral key
    secp::PublicKey cke;  // ours
    base::Secret<::crypto::Aes256Key> request_encryption_key;
    base::Secret<base::ByteArray<32>> request_hmac_key;
    base::Secret<::crypto::Aes256Key> response_encryption_key;
    base::Secret<base::ByteArray<32>> response_hmac_key;
};

// Draws the client's ephemeral secret and derives the four keys: HMAC-SHA256 keyed with the
// ECDH secret over the single byte 0, 1, 2 or 3.
ExchangeKeys generate_keys(const HandShake& handshake);

// The body of "set_pin" and "get_pin": four lower-case hex texts, written in this order.
struct PinServerRequest {
    std::string cke;                  // 66 digits
    std::string encrypted_data;       // 320 digits: IV ‖ AES-256-CBC of the 129-byte payload
    std::string hmac_encrypted_data;  // 64 digits
    std::string ske;                  // 66 digits, compressed whatever form the server sent

    // Builds the request for `pin` and `client_key` under `keys`. The payload is the SHA-256 of
    // the PIN's UTF-8 bytes, 32 fresh random bytes, and a recoverable signature by the client key
    // over SHA-256(cke ‖ pin secret ‖ entropy), which names the PIN entry to the server.
    static PinServerRequest make(const base::Secret<std::string>& pin,
                                 const crypto::ClientKey& client_key, const ExchangeKeys& keys);

    friend bool operator==(const PinServerRequest&, const PinServerRequest&) = default;
};

constexpr auto json_record(const PinServerRequest*) {
    using codec::json::field;
    return codec::json::record<PinServerRequest>(
        "PinServerRequest", field("cke", &PinServerRequest::cke),
        field("encrypted_data", &PinServerRequest::encrypted_data),
        field("hmac_encrypted_data", &PinServerRequest::hmac_encrypted_data),
        field("ske", &PinServerRequest::ske));
}

// The readers of the handshake's "ske" and "sig" values. A value that is no such key or
// signature fails the reader with the hex decoder's, the key parser's or the signature parser's
// message.
struct ReceivedPublicKey {
    std::optional<ServerEphemeralKey> value;
};
struct ReceivedSignature {
    std::optional<secp::EcdsaSignature> value;
};
bool deserialize_secp_pubkey_from_hex(codec::json::Reader& r, ReceivedPublicKey& out);
bool deserialize_ecdsa_signature_from_hex(codec::json::Reader& r, ReceivedSignature& out);

}  // namespace pelko_pin_client::pin_request
