// A Jade on 127.0.0.1 for tests, reached over TCP as an emulator is ("tcp:127.0.0.1:PORT"). It
// reads request maps back to back and answers each by its method from a script: a result (whole,
// split over two writes, chunked and fetched piece by piece with "get_extended_data", or together
// with the reply to the next request), an error reply, silence, a garbage byte, or a close in
// the middle of the reply. With a PIN server configured it plays the device's side of the PIN
// unlock for a PIN "typed on the device". With a seed it signs (see signer.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/codec/src/cbor/value.h"
#include "platform/secp/src/keys.h"
#include "testing/fakes/fake_jade/src/signer.h"

namespace fake_jade {

using codec::cbor::Value;

// How the fake answers one method.
struct Reply {
    Value result{};                      // the result (a byte string when chunked)
    std::optional<std::string> error{};  // an error reply with code -32000 and this message
    bool silent = false;                 // no reply at all
    bool garbage = false;                // the single byte 0xff instead of a reply
    bool close_mid_reply = false;        // half of the reply, then the connection closes
    bool split = false;                  // the first 5 bytes, then the rest in a second write
    std::size_t chunk_size = 0;          // > 0: the result byte string in chunks of this size
    // Also sends, in the same write, the reply to the next request (its id one higher); once.
    std::optional<Value> next_result{};
};

// One request as the fake read it.
struct Received {
    std::string id;
    std::string method;
    std::optional<Value> params;
};

struct PinServer {
    std::string url;             // the clear base URL, without a trailing slash
    std::string onion_url;       // listed first, never reachable
    secp::PublicKey server_key;  // that signs the handshakes
};

class FakeJade {
public:
    FakeJade();
    ~FakeJade();
    FakeJade(const FakeJade&) = delete;
    FakeJade& operator=(const FakeJade&) = delete;

    std::uint16_t port() const;
    // "tcp:127.0.0.1:PORT".
    std::string device_name() const;

    // Answers `method` with `reply` from now on (the script stays until replaced).
    void on(const std::string& method, Reply reply);
    // Drops the script of `method`: it is answered again as without one.
    void forget(const std::string& method);

    // Answers "auth_user" with the PIN exchange against `server`. The first unlock sets the PIN
    // (the device keeps the server's key), later ones check that the typed PIN gives it again.
    void use_pin_server(PinServer server);
    // The PIN the user types on the device for the next unlock.
    void type_pin(std::string pin);

    // Signs with the seed of `master` from now on: "sign_liquid_tx", "tx_input",
    // "get_signature", "sign_psbt" and "register_multisig" are answered by a Signer, and
    // "get_receive_address" with `address`. A script set with `on` still goes first.
    void use_signer(const bitcoin::Xpriv& master, std::string address = "fake-address");
    // Holds the wallet of `seed` from now on: "get_xpub" (main-network keys for "liquid",
    // test-network keys otherwise), "get_master_blinding_key" (SLIP-77) and "sign_message" (the
    // signed-message digest, base64 of a recovery byte and the compact signature) are answered
    // from it. A script set with `on` still goes first.
    void use_seed(base::Bytes seed);
    // Runs `f` with the signer, under the fake's lock (to set faults, to read registrations).
    void with_signer(const std::function<void(Signer&)>& f);

    // Every request read so far, in order.
    std::vector<Received> requests() const;
    // Waits until `n` requests have been read (at most 5 s); whether they were.
    bool wait_for_requests(std::size_t n) const;
    // What the fake found wrong in the requests it read (chunk fetches with wrong fields, PIN
    // answers that did not check out), in order.
    std::vector<std::string> faults() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace fake_jade
