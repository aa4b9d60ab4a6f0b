/*
 * Plays a PIN server that keeps a key per client and releases it against the right PIN. A client
 * first posts to start_handshake for an ephemeral key signed with the static key, then posts an
 * encrypted set_pin or get_pin that names that key. In pin_call, open verifies and decrypts the
 * request, server_key stores or looks up the client's key, and answer encrypts the result under
 * keys from the same exchange. A handshake key serves one call, so each call needs a new
 * handshake. One mutex covers a request from start to end, and the faults spoil chosen steps.
 */
#include "testing/fakes/fake_pin_server/src/server.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <variant>

#include "platform/base/src/hex.h"
#include "platform/crypto/src/aes_cbc.h"
#include "platform/crypto/src/constant_time.h"
#include "platform/crypto/src/hash.h"
#include "platform/crypto/src/hmac.h"
#include "platform/crypto/src/random.h"
#include "platform/secp/src/ecdh.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/recovery.h"

namespace fake_pin_server {

namespace {

// Not every 32-byte value is a secret key: zero and numbers from the group order up are refused.
// Drawing again keeps the choice even, and a second round is very rare.
secp::SecretKey random_key() {
    for (;;) {
        auto bytes = crypto::random_value<base::ByteArray<32>>();
        if (auto key = secp::SecretKey::parse(bytes.span())) return std::move(*key);
    }
}

// The same signature with s replaced by n - s.
base::ByteArray<64> high_s(const secp::EcdsaSignature& signature) {
    auto compact = signature.serialize_compact();
    // S is a number from 1 to n - 1, the same range as a secret key, so the key type's negation
    // computes n - s. The dereference relies on S of a valid signature not being zero.
    auto s = secp::SecretKey::parse(base::ByteSpan(compact).subspan(32))->negate();
    std::copy(s.expose().begin(), s.expose().end(), compact.begin() + 32);
    return compact;
}

struct ExchangeKeys {
    crypto::Aes256Key request_encryption;
    base::ByteArray<32> request_hmac;
    crypto::Aes256Key response_encryption;
    base::ByteArray<32> response_hmac;
};

// Both sides reach the same four keys, since ECDH gives the client the same secret from its own
// key and ske. The secret keys an HMAC over a single byte: 0 and 1 give the request's encryption
// and HMAC keys, 2 and 3 the response's. The order in the returned list must match the fields.
ExchangeKeys exchange_keys(const secp::PublicKey& cke, const secp::SecretKey& ephemeral) {
    const auto shared = secp::ecdh(cke, ephemeral);
    auto key = [&](std::uint8_t i) {
        const std::uint8_t message[1] = {i};
        return crypto::hmac_sha256(shared.expose().span(), base::ByteSpan(message)).bytes;
    };
    return {crypto::Aes256Key(key(0)), base::ByteArray<32>(key(1)), crypto::Aes256Key(key(2)),
            base::ByteArray<32>(key(3))};
}

// The count holds wrong PINs in a row, because a right one sets it back to 0.
struct Entry {
    base::ByteArray<32> pin_secret;
    base::Bytes key;
    int wrong_attempts = 0;
};

struct Refused {
    std::string reason;
};

}  // namespace

struct Server::Impl {
    explicit Impl(Options o)
        : options(std::move(o)),
          static_key(random_key()),
          static_public(static_key.public_key()),
          other_key(random_key()),
          http(fake_http::Options{.tls = options.tls}) {
        // Targets are compared as whole strings, so a base path of "/pin" answers at
        // "/pin/set_pin". An empty one gives targets with two leading slashes, such as
        // "//set_pin".
        const std::string base = options.base_path.empty() ? "/" : options.base_path;
        handshake_target = base + "/start_handshake";
        set_target = base + "/set_pin";
        get_target = base + "/get_pin";
        http.handle([this](const fake_http::Request& r) { return handle(r); });
    }

    // The method is checked first, so a GET gets 405 even on an unknown path.
    fake_http::Response handle(const fake_http::Request& request) {
        std::lock_guard lock(mutex);
        if (request.method != "POST") return {405, {}, "POST only"};
        if (request.target == handshake_target) return handshake();
        if (request.target == set_target) return pin_call("set_pin", request.body);
        if (request.target == get_target) return pin_call("get_pin", request.body);
        return {404, {}, "not found"};
    }

    fake_http::Response handshake() {
        // These two faults answer before a key is made, so no handshake is stored that a later
        // call could use.
        if (faults.handshake_status) return {*faults.handshake_status, {}, ""};
        if (faults.handshake_body) return json_answer(*faults.handshake_body);
        auto ephemeral = random_key();
        const auto pub = ephemeral.public_key();
        const auto ske = faults.uncompressed_ske ? pub.serialize_uncompressed().to_vector()
                                                 : pub.serialize().to_vector();
        // The signature covers the hash of ske in the form it is sent, so under uncompressed_ske
        // it is over the 65 bytes.
        const auto signature = secp::sign_ecdsa(faults.sign_with_other_key ? other_key : static_key,
                                                crypto::sha256(ske));
        const auto compact =
            faults.high_s_signature ? high_s(signature) : signature.serialize_compact();
        // Kept under the compressed form even when the answer shows the uncompressed one, and open
        // looks it up by exact text. The public key is taken beforehand, because the secret is
        // moved into the map here.
        ephemerals.insert_or_assign(base::to_hex(pub.serialize().span()), std::move(ephemeral));
        nlohmann::json answer = {{"sig", base::to_hex(compact.span())}, {"ske", base::to_hex(ske)}};
        return json_answer(answer.dump());
    }

    fake_http::Response pin_call(const std::string& endpoint, const std::string& body) {
        auto opened = open(endpoint, body);
        if (auto* refused = std::get_if<Refused>(&opened)) {
            refusal = refused->reason;
            return {400, {}, refused->reason};
        }
        auto& [call, keys] = std::get<std::pair<Call, ExchangeKeys>>(opened);
        // Comes before calls.push_back, because server_key sets pin_matched on the call and the
        // record is a copy. It also comes before the two faults below: a set_pin that is answered
        // with an error status has still stored its entry.
        const base::Bytes key = server_key(call);
        calls.push_back(call);
        if (faults.pin_status) return {*faults.pin_status, {}, ""};
        if (faults.pin_body) return json_answer(*faults.pin_body);
        return json_answer(answer(keys, key));
    }

    // Checks a PIN request as a server must: a handshake it made, the HMAC, the payload's form and
    // the client's signature over it.
    std::variant<Refused, std::pair<Call, ExchangeKeys>> open(const std::string& endpoint,
                                                              const std::string& body) {
        auto json = nlohmann::json::parse(body, nullptr, false);
        if (!json.is_object()) return Refused{"body is not a JSON object"};
        auto text_field = [&](const char* name) -> std::optional<std::string> {
            auto it = json.find(name);
            if (it == json.end() || !it->is_string()) return std::nullopt;
            return it->get<std::string>();
        };
        auto hex_field = [&](const char* name) -> std::optional<base::Bytes> {
            auto text = text_field(name);
            if (!text) return std::nullopt;
            auto bytes = base::from_hex(*text);
            if (!bytes) return std::nullopt;
            return *bytes;
        };
        auto cke_bytes = hex_field("cke");
        auto encrypted = hex_field("encrypted_data");
        auto mac = hex_field("hmac_encrypted_data");
        auto ske_hex = text_field("ske");
        if (!cke_bytes || !encrypted || !mac || !ske_hex) return Refused{"missing or bad field"};
        // Checked by length, because a 65-byte key would parse as well, while the HMAC and the
        // digest are made over the 33-byte form.
        if (cke_bytes->size() != 33) return Refused{"cke is not a compressed key"};
        auto cke = secp::PublicKey::parse(*cke_bytes);
        if (!cke) return Refused{"cke is no key"};
        auto found = ephemerals.find(*ske_hex);
        if (found == ephemerals.end()) return Refused{"ske is not a key of a handshake"};
        // Moved out before the erase, which destroys the map's entry. The key is spent here,
        // before the HMAC check, so a call that fails from this point on needs a new handshake.
        // The refusals above leave it usable.
        const auto ephemeral = std::move(found->second);
        ephemerals.erase(found);
        const auto keys = exchange_keys(*cke, ephemeral);

        // The HMAC covers cke followed by the encrypted data, so neither can be exchanged alone.
        // It is checked before decryption, so altered data does not reach the cipher.
        base::Bytes mac_message = *cke_bytes;
        base::append(mac_message, *encrypted);
        if (!crypto::constant_time_equal(crypto::hmac_sha256(keys.request_hmac, mac_message).span(),
                                         *mac)) {
            return Refused{"request HMAC does not verify"};
        }
        // 16 bytes of IV and 144 of ciphertext: the 129-byte payload padded up to the next
        // multiple of 16. The payload is 32 bytes of PIN secret, 32 of entropy and 65 of
        // recoverable signature.
        if (encrypted->size() != 160) return Refused{"encrypted_data is not 160 bytes"};
        const auto iv =
            *crypto::AesIv::from_span<crypto::AesIv>(base::ByteSpan(*encrypted).first(16));
        auto payload = crypto::aes256_cbc_decrypt(keys.request_encryption, iv,
                                                  base::ByteSpan(*encrypted).subspan(16));
        if (!payload) return Refused{"encrypted_data does not decrypt"};
        const auto& plain = payload->expose();
        if (plain.size() != 129) return Refused{"payload is not 129 bytes"};
        const auto pin_secret = *base::ByteArray<32>::from_span(base::ByteSpan(plain).first(32));
        const auto entropy = *base::ByteArray<32>::from_span(base::ByteSpan(plain).subspan(32, 32));
        auto signature = secp::RecoverableSignature::parse(base::ByteSpan(plain).subspan(64));
        if (!signature) return Refused{"bad recoverable signature"};
        // Including cke ties the signature to this exchange, so it does not hold for a call made
        // with another client key.
        const auto digest =
            crypto::sha256({base::ByteSpan(*cke_bytes), pin_secret.span(), entropy.span()});
        // The request does not name the client's key; it is whatever key the signature recovers
        // to. A signature over other data usually still recovers to some key, just not one that
        // has an entry.
        auto client = secp::recover(*signature, digest);
        if (!client) return Refused{"signature recovers no key"};
        return std::pair{Call{endpoint, *client, pin_secret, entropy, plain[64], false}, keys};
    }

    // The key for a checked call: made and kept by set_pin; handed out again by get_pin for the
    // right PIN, else a fresh one that unlocks nothing.
    base::Bytes server_key(Call& call) {
        const auto id = base::to_hex(call.client_key.serialize().span());
        if (call.endpoint == "set_pin") {
            auto key = crypto::random_bytes(faults.key_size.value_or(32));
            // A second set_pin of the same client replaces the PIN, the key and the count of wrong
            // attempts.
            entries.insert_or_assign(id, Entry{call.pin_secret, key, 0});
            return key;
        }
        auto it = entries.find(id);
        if (it != entries.end() && it->second.pin_secret == call.pin_secret) {
            // The match is noted and the count reset even under wrong_key, where the code then
            // falls through to a random key.
            call.pin_matched = true;
            it->second.wrong_attempts = 0;
            if (!faults.wrong_key) return it->second.key;
        } else if (it != entries.end() && ++it->second.wrong_attempts >= kMaxAttempts) {
            // The count goes up in the condition above, and only for a known client with a wrong
            // PIN. Once the limit is reached the entry goes, and from then on the right PIN gets a
            // random key as well.
            entries.erase(it);
        }
        // An unknown client and a wrong PIN both get an ordinary answer with 32 random bytes, so
        // the reply does not tell them from a success.
        return crypto::random_bytes(32);
    }

    // The IV goes in front of the ciphertext. A 32-byte key pads to 48 bytes, so the answer has 64
    // bytes or 128 hex digits.
    std::string answer(const ExchangeKeys& keys, const base::Bytes& key) {
        const auto iv = crypto::random_value<crypto::AesIv>();
        base::Bytes encrypted = iv.to_vector();
        base::append(encrypted, crypto::aes256_cbc_encrypt(keys.response_encryption, iv, key));
        std::string encrypted_hex = base::to_hex(encrypted);
        if (faults.encrypted_key_digits) {
            // The smaller size wins, so the fault can only shorten the text. Cut to 7 digits, the
            // text keeps all 7 while the HMAC below covers the first 6, which are 3 bytes.
            encrypted_hex.resize(std::min(encrypted_hex.size(), *faults.encrypted_key_digits));
            // An odd cut leaves half a byte that the HMAC cannot cover.
            encrypted =
                *base::from_hex(encrypted_hex.substr(0, encrypted_hex.size() & ~std::size_t{1}));
        }
        // Made over the data after the cut, so a shortened key still comes with an HMAC that fits
        // and the client has to check the length itself.
        auto mac = crypto::hmac_sha256(keys.response_hmac, encrypted);
        if (faults.wrong_hmac) mac[0] ^= 1;
        std::string mac_hex = base::to_hex(mac.span());
        // Shortens or lengthens the usual 64 digits: 70 adds six zeros at the end, 62 drops the
        // last byte.
        if (faults.hmac_digits) mac_hex.resize(*faults.hmac_digits, '0');
        if (faults.upper_case_hmac) {
            std::transform(mac_hex.begin(), mac_hex.end(), mac_hex.begin(), ::toupper);
        }
        // Set last, so the HMAC still belongs to the real data and not to this text.
        if (faults.encrypted_key_text) encrypted_hex = *faults.encrypted_key_text;
        return nlohmann::json{{"encrypted_key", encrypted_hex}, {"hmac", mac_hex}}.dump();
    }

    static fake_http::Response json_answer(std::string body) {
        return {200, {{"Content-Type", "application/json"}}, std::move(body)};
    }

    Options options;
    // Declared before static_public, which is derived from it during construction.
    const secp::SecretKey static_key;
    const secp::PublicKey static_public;
    const secp::SecretKey other_key;
    std::string handshake_target, set_target, get_target;

    // Guards the faults, handshakes, entries, calls and refusal below. The keys and targets above
    // stay fixed after construction and are read without it.
    mutable std::mutex mutex;
    Faults faults;
    std::map<std::string, secp::SecretKey> ephemerals;  // by compressed key, until used once
    std::map<std::string, Entry> entries;               // by client key
    std::vector<Call> calls;
    // The latest refusal; a later call that succeeds does not clear it.
    std::optional<std::string> refusal;
    // Last, so that it stops serving before the keys and records its handler reads go: a
    // request still on its way when the server is dropped must not find them gone.
    fake_http::Server http;
};

Server::Server(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Server::~Server() = default;

const secp::PublicKey& Server::public_key() const {
    return impl_->static_public;
}

std::string Server::base_url() const {
    return impl_->http.url(impl_->options.base_path);
}

std::uint16_t Server::port() const {
    return impl_->http.port();
}

// Replaces the whole set, so faults left out of the new one are switched off. It waits for a
// request in progress to finish.
void Server::set_faults(Faults faults) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults = std::move(faults);
}

// The HTTP server keeps this record itself, so Impl's mutex is not taken here.
std::vector<fake_http::Request> Server::requests() const {
    return impl_->http.requests();
}

std::vector<Call> Server::calls() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->calls;
}

std::optional<std::string> Server::last_refusal() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->refusal;
}

// Builds the same compressed hex id as server_key. It turns false again once too many wrong PINs
// have removed the entry.
bool Server::has_entry(const secp::PublicKey& client_key) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->entries.contains(base::to_hex(client_key.serialize().span()));
}

}  // namespace fake_pin_server
