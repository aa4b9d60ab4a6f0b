/*
 * Locks and unlocks a secret with a PIN through a remote PIN server, and packs the lock into a
 * flat byte record. Locking builds a client, runs the exchange and serialises the result;
 * unlocking parses the record first, then builds the client and runs the exchange. Failures of the
 * exchange are sorted into wrong PIN, unreachable server and the rest, so that only some of them
 * count against the PIN. The caller passes in the server, which comes from an environment variable
 * or from constants of the build.
 */
#include "velmarin_wallet/src/pin.h"

#include <fmt/format.h>

#include <cstdlib>

#include "generated/deployment.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/expected.h"
#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "platform/codec/src/display.h"
#include "platform/codec/src/leb128.h"
#include "platform/codec/src/utf8.h"
#include "velmarin_wallet/src/http.h"

namespace velmarin_wallet::pin {

namespace {

constexpr std::string_view kLogTarget = "velmarin_wallet::pin";

// The built-in server is a deployment value. Until a build names one, it is this placeholder: a
// host under ".invalid", which never resolves, and a point whose secret key nobody knows (the
// x coordinate is a hash, with no known multiple of the generator behind it).
constexpr std::string_view kPlaceholderUrl = "https://pin-server.invalid";
constexpr std::string_view kPlaceholderKey =
    "0250929b74c1a04954b78b4b6035e97a5e078a5a0f28ec96d547bfee9ace803ac0";

// The build sets both or neither.
constexpr bool kBuiltInGiven = !deployment::kPinServerUrl.empty();
// The URL alone decides for both constants, so the URL and the key always come from the same
// source.
constexpr std::string_view kBuiltInUrl =
    kBuiltInGiven ? deployment::kPinServerUrl : kPlaceholderUrl;
constexpr std::string_view kBuiltInKey =
    kBuiltInGiven ? deployment::kPinServerKey : kPlaceholderKey;

// Joins the parts with a comma so that constants pass the same checks as a value from the
// environment. The URL itself must hold no comma, because from_str() splits at the first one.
std::optional<PinServer> parse_constants(std::string_view url, std::string_view key) {
    auto server = PinServer::from_str(fmt::format("{},{}", url, key));
    if (!server) return std::nullopt;
    return std::move(*server);
}

// A lock made with the placeholder could never be opened again, so none is made.
bool is_placeholder(const PinServer& server) {
    // Parsed once, on first use. The comparison covers URL and key together, so a server that
    // shares only one of them with the placeholder is accepted.
    static const auto placeholder = parse_constants(kPlaceholderUrl, kPlaceholderKey);
    return placeholder && server == *placeholder;
}

}  // namespace

std::string Error::what() const {
    // One overload for each alternative of `kind`; a new alternative does not compile until it has
    // a text here.
    struct Text {
        std::string operator()(const WrongPin&) const { return "wrong PIN"; }
        std::string operator()(const ServerUnreachable& e) const { return e.message; }
        std::string operator()(const Other& e) const { return e.message; }
    };
    return std::visit(Text{}, kind);
}

Error Error::from(const pelko_pin_client::error::Error& error) {
    namespace e = pelko_pin_client::error;
    if (error.is<e::HandshakeFailed>() || error.is<e::InvalidResponse>() ||
        error.is<e::ServerCallFailed>()) {
        return Error{ServerUnreachable{error.what()}};
    }
    // The client's own message is dropped here, as WrongPin carries none. Any kind not listed in
    // this function becomes Other, so it is never taken for a wrong PIN.
    if (error.is<e::InvalidPin>() || error.is<e::Decryption>()) return Error{WrongPin{}};
    return Error{Other{error.what()}};
}

std::expected<PinServer, std::string> PinServer::from_str(std::string_view text) {
    text = codec::trim_white_space(text);
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::unexpected("expected URL,PUBLIC_KEY");
    auto url = net::parse_url(codec::trim_white_space(text.substr(0, comma)));
    if (!url) return std::unexpected("invalid URL: " + url.error().what());
    auto key_bytes = base::from_hex(codec::trim_white_space(text.substr(comma + 1)));
    // Bad hex borrows the key parser's error text, so the user reads about an invalid public key
    // and not about hex digits.
    if (!key_bytes) {
        return std::unexpected("invalid public key: " +
                               secp::Error{secp::Error::Kind::InvalidPublicKey}.what());
    }
    auto key = secp::PublicKey::parse(*key_bytes);
    if (!key) return std::unexpected("invalid public key: " + key.error().what());
    return PinServer{std::move(*url), *key};
}

PinServer PinServer::tervalon() {
    auto server = parse_constants(kBuiltInUrl, kBuiltInKey);
    // A failure here is a mistake in the build's constants, not something a user can cause or
    // mend, hence an assertion and no error value.
    VM_ASSERT(server.has_value(), "const must be valid");
    return std::move(*server);
}

PinServer PinServer::from_env() {
    // getenv() needs a terminated string, which a string_view does not promise, so the name is
    // copied first.
    const char* raw = std::getenv(std::string(kServerVariable).c_str());
    if (raw == nullptr || !codec::is_valid_utf8(raw)) return tervalon();
    const std::string_view value(raw);
    auto server = from_str(value);
    // A variable that is set but empty also ends here: it has no comma, so it is logged and the
    // built-in server is used.
    if (!server) {
        VM_ERROR("ignoring {}={}: {}", kServerVariable, codec::quoted(value), server.error());
        return tervalon();
    }
    VM_INFO("{} sets the pin server {}", kServerVariable, server->url.href());
    return std::move(*server);
}

std::expected<pelko_pin_client::pin_client::PinClient, Error> get_pin_client(
    const PinServer& server, std::chrono::milliseconds connect_timeout,
    std::chrono::milliseconds request_timeout, const std::optional<ProxyAddress>& proxy) {
    // Reported like an unreachable server: no PIN was tried, so none may be counted.
    if (is_placeholder(server)) {
        return std::unexpected(Error{ServerUnreachable{"no PIN server configured"}});
    }
    pelko_pin_client::pin_client::Agent agent{connect_timeout, request_timeout, std::nullopt};
    // Without a proxy the agent keeps the nullopt set above.
    if (proxy) agent.proxy = http::socks5_proxy(*proxy);
    return pelko_pin_client::pin_client::PinClient{server.url, std::move(agent), server.public_key};
}

std::expected<base::Bytes, Error> encrypt(const PinServer& server,
                                          const base::Secret<base::Bytes>& secret,
                                          const base::Secret<std::string>& pin,
                                          const std::optional<ProxyAddress>& proxy) {
    auto client = VM_TRY(get_pin_client(server, kConnectTimeout, kRequestTimeout, proxy));
    auto data = VM_TRY_MAP(client.encrypt(secret, pin), Error::from);
    // Only the serialised form leaves this function; to_bin() asserts that the lock has its HMAC.
    return convert::to_bin(data);
}

std::expected<base::Secret<base::Bytes>, Error> decrypt(const PinServer& server,
                                                        base::ByteSpan locked,
                                                        const base::Secret<std::string>& pin,
                                                        const std::optional<ProxyAddress>& proxy) {
    // Parsing comes first, so a damaged record is reported as Other even when the server is the
    // placeholder.
    auto data = VM_TRY(convert::from_bin(locked));
    auto client = VM_TRY(get_pin_client(server, kConnectTimeout, kRequestTimeout, proxy));
    return VM_TRY_MAP(client.decrypt(data, pin), Error::from);
}

namespace convert {

namespace {

constexpr std::string_view kEndOfBuffer = "Hit the end of buffer, expected more data";

// Takes the next `n` bytes of `input`, or fails when fewer are left.
std::optional<base::ByteSpan> take(base::ByteSpan& input, std::uint64_t n) {
    // Compared in 64 bits before the casts below, so a huge length read from a record is refused
    // and not narrowed. On failure `input` stays where it was.
    if (n > input.size()) return std::nullopt;
    // A view into the caller's bytes, not a copy; it is valid only as long as they are.
    auto taken = input.first(static_cast<std::size_t>(n));
    input = input.subspan(static_cast<std::size_t>(n));
    return taken;
}

}  // namespace

base::Bytes PinDataBin::encode() const {
    // The order here is the stored format and must match decode(). With 32 bytes of ciphertext the
    // record is 16 + 32 + 32 + 1 + 32 = 113 bytes; the length takes one byte up to 127 and two
    // from 128.
    base::Bytes out = salt.to_vector();
    base::append(out, pin_identifier.expose().span());
    base::append(out, hmac.span());
    codec::write_leb128(out, encrypted_data.size());
    base::append(out, encrypted_data);
    return out;
}

std::expected<PinDataBin, std::string> PinDataBin::decode(base::ByteSpan bytes) {
    PinDataBin record;
    auto salt = take(bytes, record.salt.size());
    // Must equal the size of the `pin_identifier` array, into which these bytes are copied below
    // without a further check.
    auto identifier = take(bytes, 32);
    auto hmac = take(bytes, record.hmac.size());
    // All three are tested before any is dereferenced, so a short record never reaches the copies.
    if (!salt || !identifier || !hmac) return std::unexpected(std::string(kEndOfBuffer));
    std::copy(salt->begin(), salt->end(), record.salt.begin());
    std::copy(identifier->begin(), identifier->end(), record.pin_identifier.expose_mut().begin());
    std::copy(hmac->begin(), hmac->end(), record.hmac.begin());
    auto length = codec::read_leb128<std::uint64_t>(bytes);
    if (!length) {
        // Input that ends inside the length reads like any other cut record; other decoding
        // failures keep the codec's own text.
        return std::unexpected(length.error().kind == codec::Error::Kind::UnexpectedEnd
                                   ? std::string(kEndOfBuffer)
                                   : length.error().what());
    }
    // The length is checked against what is there before anything is allocated for it.
    auto data = take(bytes, *length);
    if (!data) return std::unexpected(std::string(kEndOfBuffer));
    record.encrypted_data.assign(data->begin(), data->end());
    return record;
}

base::Bytes to_bin(const pelko_pin_client::pin_data::PinData& data) {
    // The HMAC is optional in PinData but has a fixed place in the record, and it is dereferenced
    // just below.
    VM_ASSERT(data.hmac.has_value(), "must not fail");
    return PinDataBin{data.salt, base::Secret<base::ByteArray<32>>(data.pin_identifier.expose()),
                      *data.hmac, data.encrypted_data}
        .encode();
}

std::expected<pelko_pin_client::pin_data::PinData, Error> from_bin(base::ByteSpan bytes) {
    auto record = PinDataBin::decode(bytes);
    if (!record) return std::unexpected(Error{Other{std::move(record.error())}});
    // Any 32 bytes pass decode(), so whether they form a usable client key is settled here.
    auto key = pelko_pin_client::crypto::ClientKey::parse(record->pin_identifier.expose().span());
    if (!key) return std::unexpected(Error{Other{key.error().what()}});
    // The HMAC is always set, so a lock read from a record can go through to_bin() again without
    // failing its assertion.
    return pelko_pin_client::pin_data::PinData{
        .encrypted_data = std::move(record->encrypted_data),
        .pin_identifier = std::move(*key),
        .salt = record->salt,
        .hmac = crypto::Hash32(record->hmac.bytes),
    };
}

}  // namespace convert

}  // namespace velmarin_wallet::pin
