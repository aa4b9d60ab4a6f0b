#include "pelko_pin_client/src/pin_client.h"

#include <fmt/format.h>

#include "pelko_pin_client/src/pin_request.h"
#include "platform/base/src/expected.h"
#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "platform/crypto/src/aes_cbc.h"
#include "platform/crypto/src/constant_time.h"
#include "platform/crypto/src/hmac.h"
#include "platform/net/src/http.h"

namespace pelko_pin_client::pin_client {

namespace {

constexpr std::string_view kLogTarget = "pelko_pin_client::pin_client";

// The server's answers are a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxAnswerSize = 64 * 1024;

// Why a call got no usable answer, for the log; the caller gets only its fixed error.
struct CallFailure {
    std::string detail;
};

// POSTs to `url` and returns the answer's body when its status is below 400.
std::expected<std::string, CallFailure> post(const Agent& agent, std::string url,
                                             std::optional<std::string> json) {
    net::http::Request request{
        .method = net::http::Method::Post,
        .url = std::move(url),
        .proxy = agent.proxy,
        .connect_timeout = agent.connect_timeout,
        .timeout = agent.timeout,
        .max_body_size = kMaxAnswerSize,
        // A PIN server has no reason to send the request elsewhere.
        .max_redirects = 0,
    };
    if (json) {
        request.body = net::http::Body::json(*json);
    } else {
        request.headers.push_back({"content-length", "0"});
    }
    auto response = net::http::execute(request);
    if (!response) return std::unexpected(CallFailure{response.error().what()});
    if (response->status >= 400) {
        return std::unexpected(CallFailure{fmt::format("HTTP status {}", response->status)});
    }
    return std::string(response->text());
}

// The checks of the PIN answer, in this order: the key's hex, the HMAC's form, the HMAC, the
// length, then the decryption. The plaintext is the server key.
std::expected<base::Secret<base::Bytes>, error::Error> open_response(
    const PinServerResponse& response, const pin_request::ExchangeKeys& keys) {
    auto encrypted = base::from_hex(response.encrypted_key);
    if (!encrypted) return std::unexpected(error::Error{error::Hex{encrypted.error()}});
    auto hmac = base::from_hex_fixed<::crypto::Hash32>(response.hmac);
    if (!hmac) return std::unexpected(error::Error{error::InvalidHmac{}});
    const auto expected = ::crypto::hmac_sha256(keys.response_hmac_key.expose().span(), *encrypted);
    if (!::crypto::constant_time_equal(expected.span(), hmac->span()) ||
        encrypted->size() < ::crypto::AesIv::kSize) {
        return std::unexpected(error::Error{error::InvalidResponse{}});
    }
    const auto iv = ::crypto::AesIv::from_span<::crypto::AesIv>(
        base::ByteSpan(*encrypted).first(::crypto::AesIv::kSize));
    auto key =
        ::crypto::aes256_cbc_decrypt(keys.response_encryption_key.expose(), *iv,
                                     base::ByteSpan(*encrypted).subspan(::crypto::AesIv::kSize));
    if (!key) return std::unexpected(error::Error{error::Decryption{key.error()}});
    return std::move(*key);
}

// The server key as the lock uses it: an AES-256 key, so exactly 32 bytes. A server that hands
// out anything else is answering wrongly, whatever the PIN.
std::expected<crypto::ServerKey, error::Error> as_server_key(const base::Secret<base::Bytes>& key) {
    auto fixed = ::crypto::Aes256Key::from_span<::crypto::Aes256Key>(key.expose());
    if (!fixed) return std::unexpected(error::Error{error::InvalidResponse{}});
    crypto::ServerKey out(*fixed);
    base::secure_wipe(fixed->data(), fixed->size());
    return out;
}

}  // namespace

std::expected<base::Secret<base::Bytes>, error::Error> PinClient::server_op(
    const base::Secret<std::string>& pin, const crypto::ClientKey& client_key,
    Operation operation) const {
    // The base URL's own text: a bare origin is written with the path "/", so the calls then go
    // to "//start_handshake" and "//get_pin", as servers expect.
    const std::string base = url.href();

    auto handshake_body = post(agent, base + "/start_handshake", std::nullopt);
    if (!handshake_body) {
        VM_WARN("handshake with the PIN server failed: {}", handshake_body.error().detail);
        return std::unexpected(error::Error{error::HandshakeFailed{}});
    }
    auto handshake = VM_TRY(pin_request::HandShake::from_json(*handshake_body));
    if (auto verified = handshake.verify(server_public_key); !verified) {
        return std::unexpected(std::move(verified).error());
    }

    const auto keys = pin_request::generate_keys(handshake);
    const auto request = pin_request::PinServerRequest::make(pin, client_key, keys);
    const std::string_view endpoint = operation == Operation::Set ? "set_pin" : "get_pin";
    auto answer = post(agent, fmt::format("{}/{}", base, endpoint), codec::json::write(request));
    if (!answer) {
        VM_WARN("{} call to the PIN server failed: {}", endpoint, answer.error().detail);
        return std::unexpected(error::Error{error::ServerCallFailed{}});
    }
    auto response = codec::json::read<PinServerResponse>(*answer);
    if (!response) return std::unexpected(error::Error{error::Json{response.error()}});
    return open_response(*response, keys);
}

std::expected<pin_data::PinData, error::Error> PinClient::encrypt(
    const base::Secret<base::Bytes>& secret, const base::Secret<std::string>& pin) const {
    auto client_key = crypto::ClientKey::generate();
    const auto returned = VM_TRY(server_op(pin, client_key, Operation::Set));
    const auto server_key = VM_TRY(as_server_key(returned));
    auto encrypted = crypto::encrypt(secret.expose(), server_key);
    const auto hmac = crypto::lock_hmac(server_key, encrypted.salt, encrypted.ciphertext);
    return pin_data::PinData{
        .encrypted_data = std::move(encrypted.ciphertext),
        .pin_identifier = std::move(client_key),
        .salt = encrypted.salt,
        .hmac = hmac,
    };
}

std::expected<base::Secret<base::Bytes>, error::Error> PinClient::decrypt(
    const pin_data::PinData& locked, const base::Secret<std::string>& pin) const {
    const auto returned = VM_TRY(server_op(pin, locked.pin_identifier, Operation::Get));
    const auto server_key = VM_TRY(as_server_key(returned));
    if (locked.hmac) {
        const auto hmac = crypto::lock_hmac(server_key, locked.salt, locked.encrypted_data);
        if (!::crypto::constant_time_equal(hmac.span(), locked.hmac->span())) {
            return std::unexpected(error::Error{error::InvalidPin{}});
        }
    }
    return crypto::decrypt(locked.encrypted_data, server_key, locked.salt);
}

}  // namespace pelko_pin_client::pin_client
