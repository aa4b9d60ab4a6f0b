// A PIN server on 127.0.0.1 for tests: a static key that signs each handshake's ephemeral key,
// ECDH, the request's HMAC and its recoverable signature checked, and one key kept per client key
// and PIN. Its answers can be spoiled on purpose, one fault at a time or several.
//
// Endpoints, below the base path: POST "/start_handshake" -> {"sig","ske"}; POST "/set_pin" and
// "/get_pin" with {"cke","encrypted_data","hmac_encrypted_data","ske"} -> {"encrypted_key","hmac"}.
// A request that does not check out is answered with status 400 and a text saying why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/secp/src/keys.h"
#include "testing/fakes/fake_http/src/server.h"

namespace fake_pin_server {

// Wrong PINs in a row after which an entry is forgotten.
inline constexpr int kMaxAttempts = 3;

struct Faults {
    // The handshake: signed by a key other than the server's, or with the right signature in
    // high-S form, or the ephemeral key sent uncompressed (65 bytes, signed as sent: valid).
    bool sign_with_other_key = false;
    bool high_s_signature = false;
    bool uncompressed_ske = false;
    // Answers with this status (and an empty body) instead of the real answer.
    std::optional<int> handshake_status{};
    std::optional<int> pin_status{};
    // Answers with this body (status 200) instead of the real answer.
    std::optional<std::string> handshake_body{};
    std::optional<std::string> pin_body{};
    // The PIN answer's "hmac": in upper case (valid), cut or padded with zeros to this many hex
    // digits, or computed over other bytes.
    bool upper_case_hmac = false;
    std::optional<std::size_t> hmac_digits{};
    bool wrong_hmac = false;
    // The PIN answer's "encrypted_key" cut to this many hex digits, with the HMAC computed over
    // the bytes that remain (so only the length is wrong).
    std::optional<std::size_t> encrypted_key_digits{};
    // "encrypted_key" replaced by this text, with its "hmac" left as it was.
    std::optional<std::string> encrypted_key_text{};
    // "get_pin" answers with a fresh key instead of the stored one, as for a wrong PIN.
    bool wrong_key = false;
    // Keys handed out by "set_pin" have this many bytes instead of 32.
    std::optional<std::size_t> key_size{};
};

struct Options {
    std::optional<test_ca::Issued> tls{};
    // Where the endpoints sit: empty for a bare origin, whose clients call "//start_handshake"
    // and so on, or a path such as "/pin" ("/pin/start_handshake").
    std::string base_path{};
};

// A PIN call that the server opened and checked.
struct Call {
    std::string endpoint;            // "set_pin" or "get_pin"
    secp::PublicKey client_key;      // recovered from the request's signature
    base::ByteArray<32> pin_secret;  // SHA-256 of the PIN
    base::ByteArray<32> entropy;
    std::uint8_t signature_header;  // 31 plus the recovery id
    bool pin_matched;               // get_pin: the PIN was the one set
};

class Server {
public:
    explicit Server(Options options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The static key that clients must be given.
    const secp::PublicKey& public_key() const;
    // "http://127.0.0.1:<port>" (or https) followed by the base path.
    std::string base_url() const;
    std::uint16_t port() const;

    // Replaces the faults in effect; the default is a correct server.
    void set_faults(Faults faults);

    // Every HTTP request received, in order, as sent.
    std::vector<fake_http::Request> requests() const;
    // Every PIN call that passed the checks, in order.
    std::vector<Call> calls() const;
    // Why the last refused request was refused, or nothing.
    std::optional<std::string> last_refusal() const;
    // Whether an entry is kept for this client key.
    bool has_entry(const secp::PublicKey& client_key) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fake_pin_server
