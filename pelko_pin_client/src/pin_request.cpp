/*
 * Turns the server's handshake text into an ephemeral key, derives the keys of one exchange from
 * it, and seals the hashed PIN into a request body. The path is from_json, verify, generate_keys,
 * then make. generate_keys does not check the signature itself, so the caller must have called
 * verify first. The hash that verify needs is taken while the JSON is read, since the parsed key
 * no longer tells which form was sent.
 */
#include "pelko_pin_client/src/pin_request.h"

#include "pelko_pin_client/src/hex_text.h"
#include "platform/base/src/hex.h"
#include "platform/crypto/src/aes_cbc.h"
#include "platform/crypto/src/hmac.h"
#include "platform/crypto/src/random.h"
#include "platform/secp/src/ecdh.h"
#include "platform/secp/src/recovery.h"

namespace pelko_pin_client::pin_request {

// Hashes the decoded bytes, not the hex digits or the parsed key: 33 bytes for 66 digits, 65 for
// 130. `out` stays untouched on failure.
bool deserialize_secp_pubkey_from_hex(codec::json::Reader& r, ReceivedPublicKey& out) {
    base::Bytes bytes;
    if (!read_hex_text(r, bytes)) return false;
    auto key = secp::PublicKey::parse(bytes);
    if (!key) return r.fail_value(key.error().what());
    out.value = ServerEphemeralKey{*key, ::crypto::sha256(bytes)};
    return true;
}

// Parsing refuses r or s outside the group order but lets a high s through; that one fails later,
// in verify.
bool deserialize_ecdsa_signature_from_hex(codec::json::Reader& r, ReceivedSignature& out) {
    base::Bytes bytes;
    if (!read_hex_text(r, bytes)) return false;
    auto sig = secp::EcdsaSignature::parse_compact(bytes);
    if (!sig) return r.fail_value(sig.error().what());
    out.value = *sig;
    return true;
}

bool read_json(codec::json::Reader& r, ReceivedPublicKey& out) {
    return deserialize_secp_pubkey_from_hex(r, out);
}
bool read_json(codec::json::Reader& r, ReceivedSignature& out) {
    return deserialize_ecdsa_signature_from_hex(r, out);
}

namespace {

// The handshake answer as it is read; both values are set once reading succeeds.
struct HandShakeWire {
    ReceivedSignature sig;
    ReceivedPublicKey ske;
};

// The struct name and the field order show outside: the name appears in type errors, and an array
// answer is read as "sig" first, then "ske".
constexpr auto json_record(const HandShakeWire*) {
    using codec::json::field;
    return codec::json::record<HandShakeWire>("HandShake", field("sig", &HandShakeWire::sig),
                                              field("ske", &HandShakeWire::ske));
}

// Key `index` of the exchange: HMAC-SHA256 keyed with the ECDH secret over that one byte.
template <class Key>
base::Secret<Key> derive_key(const secp::SharedSecret& shared, std::uint8_t index) {
    const std::uint8_t message[1] = {index};
    return base::Secret<Key>(
        Key(::crypto::hmac_sha256(shared.expose().span(), base::ByteSpan(message)).bytes));
}

// Zero and values from the group order upwards are no secret keys, so such a draw is thrown away
// and a new one made. The chance is about 1 in 2^128, so one pass is the rule.
secp::SecretKey random_secret_key() {
    for (;;) {
        base::Secret<base::ByteArray<32>> bytes;
        ::crypto::fill_random(bytes.expose_mut().bytes);
        if (auto key = secp::SecretKey::from_secret(std::move(bytes))) return std::move(*key);
    }
}

}  // namespace

// The optionals can be dereferenced without a test because a missing field already fails the read.
std::expected<HandShake, error::Error> HandShake::from_json(std::string_view text) {
    auto wire = codec::json::read<HandShakeWire>(text);
    if (!wire) return std::unexpected(error::Error{error::Json{wire.error()}});
    return HandShake{*wire->sig.value, *wire->ske.value};
}

// Uses the stored hash instead of hashing `ske.key` again: a key sent in 65 bytes would be
// serialized to 33 here and give another digest.
std::expected<void, error::Error> HandShake::verify(
    const secp::PublicKey& server_public_key) const {
    auto checked = secp::verify_ecdsa(sig, ske.received_hash, server_public_key);
    if (!checked) return std::unexpected(error::Error{error::Secp256k1{checked.error()}});
    return {};
}

// Two calls with the same handshake give different keys, so the answer must be opened with the
// same ExchangeKeys that built its request. The ephemeral secret ends with this call and cannot be
// had again.
ExchangeKeys generate_keys(const HandShake& handshake) {
    const secp::SecretKey ephemeral = random_secret_key();
    const secp::SharedSecret shared = secp::ecdh(handshake.ske.key, ephemeral);
    return ExchangeKeys{
        .ske = handshake.ske.key,
        .cke = ephemeral.public_key(),
        .request_encryption_key = derive_key<::crypto::Aes256Key>(shared, 0),
        .request_hmac_key = derive_key<base::ByteArray<32>>(shared, 1),
        .response_encryption_key = derive_key<::crypto::Aes256Key>(shared, 2),
        .response_hmac_key = derive_key<base::ByteArray<32>>(shared, 3),
    };
}

PinServerRequest PinServerRequest::make(const base::Secret<std::string>& pin,
                                        const crypto::ClientKey& client_key,
                                        const ExchangeKeys& keys) {
    const auto& cke = keys.cke.serialize();
    const base::Secret<::crypto::Hash32> pin_secret(::crypto::sha256(base::ByteSpan(
        reinterpret_cast<const std::uint8_t*>(pin.expose().data()), pin.expose().size())));
    // Makes the signed digest and the payload differ between two requests with the same PIN.
    const auto entropy = ::crypto::random_value<base::ByteArray<32>>();
    // 33 + 32 + 32 = 97 bytes, hashed in this order; the server must rebuild the same digest to
    // recover the client's public key from the signature.
    const auto digest = ::crypto::sha256({cke.span(), pin_secret.expose().span(), entropy.span()});
    const auto signature = secp::sign_recoverable(client_key.secret_key(), digest);

    // pin secret ‖ entropy ‖ signature: 129 bytes, so 144 once padded.
    base::Secret<base::Bytes> payload;
    payload.expose_mut().reserve(129);  // one buffer, so that no copy is left unwiped
    base::append(payload.expose_mut(), pin_secret.expose().span());
    base::append(payload.expose_mut(), entropy.span());
    base::append(payload.expose_mut(), signature.serialize().span());

    const auto iv = ::crypto::random_value<::crypto::AesIv>();
    // The IV goes first and in clear: 16 + 144 = 160 bytes, hence 320 digits.
    base::Bytes encrypted = iv.to_vector();
    base::append(encrypted, ::crypto::aes256_cbc_encrypt(keys.request_encryption_key.expose(), iv,
                                                         payload.expose()));
    // The MAC covers cke, IV and ciphertext, 33 + 160 = 193 raw bytes, not their hex text. It is
    // computed after encryption, so it can be checked before anything is decrypted.
    base::Bytes mac_message = cke.to_vector();
    base::append(mac_message, encrypted);
    const auto hmac = ::crypto::hmac_sha256(keys.request_hmac_key.expose().span(), mac_message);
    return PinServerRequest{
        .cke = base::to_hex(cke.span()),
        .encrypted_data = base::to_hex(encrypted),
        .hmac_encrypted_data = base::to_hex(hmac.span()),
        .ske = base::to_hex(keys.ske.serialize().span()),
    };
}

}  // namespace pelko_pin_client::pin_request
