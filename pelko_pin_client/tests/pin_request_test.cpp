/*
 * Checks that a PIN request keeps its shape whatever PIN it carries, that its JSON field order is
 * fixed, and that exchange keys do not repeat. The helpers play the server: they derive keys from
 * text seeds and sign an ephemeral public key. That handshake goes to generate_keys, and the
 * resulting keys, with a client key and a PIN, go to PinServerRequest::make.
 */
#include "pelko_pin_client/src/pin_request.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "platform/base/src/hex.h"
#include "platform/crypto/src/hash.h"

namespace {

namespace pin_request = pelko_pin_client::pin_request;
using pelko_pin_client::crypto::ClientKey;

// Hashing turns a seed of any length into the 32 bytes of a key, the same on every run. The result
// is dereferenced unchecked, so a seed must hash to a valid key.
secp::SecretKey key_from(std::string_view seed) {
    return *secp::SecretKey::parse(::crypto::sha256(base::to_bytes(seed)).span());
}

pin_request::HandShake handshake(bool uncompressed) {
    auto server = key_from("server static");
    auto ephemeral = key_from("server ephemeral").public_key();
    auto ske = uncompressed ? ephemeral.serialize_uncompressed().to_vector()
                            : ephemeral.serialize().to_vector();
    // The signature covers the hash of the exact bytes chosen above, so the two forms of one key
    // give different digests.
    auto digest = ::crypto::sha256(ske);
    return {secp::sign_ecdsa(server, digest), {ephemeral, digest}};
}

bool is_lower_hex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The request's size gives nothing away about the PIN.
TEST(PinServerRequest, HasFixedLengthsWhateverThePin) {
    const auto client_key = ClientKey::generate();
    // The lengths run from 0 to 1000 bytes, and the last PIN is five non-ASCII bytes.
    const std::string pins[] = {"", "1", "123456", std::string(1000, '9'), "\xc3\xa9\xe2\x82\xac"};
    for (bool uncompressed : {false, true}) {
        const auto shake = handshake(uncompressed);
        const auto keys = pin_request::generate_keys(shake);
        for (const auto& pin : pins) {
            SCOPED_TRACE(pin.size());
            auto request = pin_request::PinServerRequest::make(base::Secret<std::string>(pin),
                                                               client_key, keys);
            // Sizes count hex digits, two per byte: 66 is a 33-byte compressed key, 320 is 160
            // bytes and 64 is 32 bytes.
            EXPECT_EQ(request.cke.size(), 66u);
            EXPECT_EQ(request.encrypted_data.size(), 320u);
            EXPECT_EQ(request.hmac_encrypted_data.size(), 64u);
            // The request carries the compressed key even when the handshake's digest was taken
            // over the uncompressed form.
            EXPECT_EQ(request.ske, base::to_hex(shake.ske.key.serialize().span()));
            for (const std::string* field : {&request.cke, &request.encrypted_data,
                                             &request.hmac_encrypted_data, &request.ske}) {
                EXPECT_TRUE(is_lower_hex(*field)) << *field;
            }
            EXPECT_EQ(request.cke, base::to_hex(keys.cke.serialize().span()));
        }
    }
}

TEST(PinServerRequest, WritesItsFieldsInOrder) {
    // Four different values make a swapped pair of fields show up in the text.
    pin_request::PinServerRequest request{"01", "02", "03", "04"};
    EXPECT_EQ(codec::json::write(request),
              R"({"cke":"01","encrypted_data":"02","hmac_encrypted_data":"03","ske":"04"})");
}

// Every exchange uses a fresh ephemeral key, and each of its four keys is a different one.
TEST(ExchangeKeys, AreFreshAndDistinct) {
    const auto shake = handshake(false);
    const auto a = pin_request::generate_keys(shake);
    const auto b = pin_request::generate_keys(shake);
    EXPECT_NE(a.cke, b.cke);
    EXPECT_NE(a.request_encryption_key, b.request_encryption_key);
    // A set drops duplicates, so two equal keys would leave fewer than four entries.
    const std::set<std::array<std::uint8_t, 32>> distinct = {
        a.request_encryption_key.expose().bytes, a.request_hmac_key.expose().bytes,
        a.response_encryption_key.expose().bytes, a.response_hmac_key.expose().bytes};
    EXPECT_EQ(distinct.size(), 4u);
}

}  // namespace
