// What the PIN server sends back (the handshake and the answer to a PIN call), and the setting
// that names the server.
#include "fuzz/harness/target.h"
#include "pelko_pin_client/src/pin_client.h"
#include "pelko_pin_client/src/pin_request.h"
#include "platform/base/src/hex.h"
#include "platform/codec/src/json/codec.h"
#include "platform/crypto/src/hash.h"
#include "platform/secp/src/ecdsa.h"
#include "velmarin_wallet/src/pin.h"

namespace {

using pelko_pin_client::pin_request::HandShake;

// Holds the one server key that both sides of the target use: seeds signs its handshakes with it,
// and run verifies handshakes against its public half. An unmutated handshake seed therefore
// carries a signature made by the expected key. Each input is also read as an answer to a PIN
// call, which must survive being written and read again, and as the setting that names a server.
const secp::SecretKey& server_key() {
    static const secp::SecretKey key = *secp::SecretKey::parse(base::Bytes(32, 0x31));
    return key;
}

void run(fuzz::Input input) {
    const std::string_view text = fuzz::as_text(input);
    if (const auto handshake = HandShake::from_json(text)) {
        (void)handshake->verify(server_key().public_key());
    }
    if (const auto response =
            codec::json::read<pelko_pin_client::pin_client::PinServerResponse>(text)) {
        const auto again = codec::json::read<pelko_pin_client::pin_client::PinServerResponse>(
            codec::json::write(*response));
        FUZZ_CHECK(again && *again == *response, "a written answer reads as another");
    }
    if (const auto server = velmarin_wallet::pin::PinServer::from_str(text)) {
        (void)server->url.href();
    }
}

void seeds(fuzz::Seeds& out) {
    // A handshake signed as the server signs it: over the SHA-256 of the key's bytes as sent.
    for (bool compressed : {true, false}) {
        const auto ephemeral = secp::SecretKey::parse(base::Bytes(32, 0x41))->public_key();
        const base::Bytes ske = compressed ? ephemeral.serialize().to_vector()
                                           : ephemeral.serialize_uncompressed().to_vector();
        // The digest covers the bytes in the form sent, 33 when compressed and 65 when not, so
        // each form needs its own signature.
        const auto digest = crypto::sha256(ske);
        const auto sig = secp::sign_ecdsa(server_key(), base::ByteArray<32>(digest.bytes));
        out.add(compressed ? "handshake" : "handshake-uncompressed",
                "{\"sig\":\"" + base::to_hex(sig.serialize_compact().span()) + "\",\"ske\":\"" +
                    base::to_hex(ske) + "\"}");
    }
    // As hex these are 48 and 32 bytes.
    out.add("answer", "{\"encrypted_key\":\"" + std::string(96, 'a') + "\",\"hmac\":\"" +
                          std::string(64, 'b') + "\"}");
    // The setting is the URL, a comma, and the server's compressed public key in hex.
    out.add("setting", "https://pin.example/base," +
                           base::to_hex(server_key().public_key().serialize().span()));
}

}  // namespace

VELMARIN_FUZZ_TARGET(pin_server, run, seeds);
