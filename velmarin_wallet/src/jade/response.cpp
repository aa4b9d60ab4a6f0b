// The reply side of the protocol: the frame, the result decoders and the PIN relay's records.
#include <array>

#include "platform/base/src/overloaded.h"
#include "platform/codec/src/cbor/diagnostic.h"
#include "velmarin_wallet/src/jade/cbor_records.h"
#include "velmarin_wallet/src/jade/protocol.h"

namespace velmarin_wallet::jade::protocol {

namespace cbor = ::codec::cbor;

// The device reports these keys in capitals, and they must match exactly; the labels only give the
// debug text its lower-case member names.
constexpr auto cbor_record(const VersionInfo*) {
    using T = VersionInfo;
    return record<T>(
        "VersionInfo", field("JADE_VERSION", &T::jade_version).labelled("jade_version"),
        field("JADE_STATE", &T::jade_state).labelled("jade_state"),
        field("JADE_NETWORKS", &T::jade_networks).labelled("jade_networks"),
        field("JADE_HAS_PIN", &T::jade_has_pin).labelled("jade_has_pin"),
        field("EFUSEMAC", &T::efusemac).labelled("efusemac"),
        field("BOARD_TYPE", &T::board_type).labelled("board_type"),
        field("JADE_CONFIG", &T::jade_config).labelled("jade_config"),
        field("JADE_FEATURES", &T::jade_features).labelled("jade_features"),
        field("JADE_OTA_MAX_CHUNK", &T::jade_ota_max_chunk).labelled("jade_ota_max_chunk"),
        field("IDF_VERSION", &T::idf_version).labelled("idf_version"),
        field("CHIP_FEATURES", &T::chip_features).labelled("chip_features"),
        field("BATTERY_STATUS", &T::battery_status).labelled("battery_status"));
}
constexpr auto cbor_record(const Commitments*) {
    using T = Commitments;
    // Both factors are secrets of the output, so they are redacted, while the generator and
    // commitment made from them are public and shown.
    return record<T>("Commitments", field("asset_id", &T::asset_id), field("value", &T::value),
                     field("abf", &T::abf).redact(), field("vbf", &T::vbf).redact(),
                     field("asset_generator", &T::asset_generator),
                     field("value_commitment", &T::value_commitment));
}
// The summary of one registration as it appears in the list of all of them. The reply for a single
// registration has another shape, RegisteredMultisigDetails, which holds the descriptor.
constexpr auto cbor_record(const RegisteredMultisig*) {
    using T = RegisteredMultisig;
    return record<T>("RegisteredMultisig", field("variant", &T::variant),
                     field("sorted", &T::sorted), field("threshold", &T::threshold),
                     field("num_signers", &T::num_signers),
                     field("master_blinding_key", &T::master_blinding_key).redact());
}
constexpr auto cbor_record(const RegisteredMultisigDetails*) {
    using T = RegisteredMultisigDetails;
    return record<T>("RegisteredMultisigDetails", field("multisig_name", &T::multisig_name),
                     field("descriptor", &T::descriptor));
}
constexpr auto cbor_record(const HttpParams*) {
    using T = HttpParams;
    return record<T>("HttpParams", field("urls", &T::urls), field("method", &T::method),
                     field("accept", &T::accept), field("data", &T::data));
}
// on_reply names the Jade method that the HTTP answer goes back to. Its wire key has a hyphen,
// which a C++ member can't have, hence the label.
constexpr auto cbor_record(const HttpRequest*) {
    using T = HttpRequest;
    return record<T>("HttpRequest", field("params", &T::params),
                     field("on-reply", &T::on_reply).labelled("on_reply"));
}
constexpr auto cbor_record(const ErrorDetails*) {
    using T = ErrorDetails;
    return record<T>("ErrorDetails", field("code", &T::code), field("message", &T::message),
                     field("data", &T::data));
}
// The outer frame, read before the kind of result is known. The result therefore stays an
// undecoded value here, and the decoder of the matching request turns it into a typed response
// later. seqnum and seqlen describe a reply that arrives in pieces.
constexpr auto cbor_record(const RawResponse*) {
    using T = RawResponse;
    return record<T>("RawResponse", field("id", &T::id), field("result", &T::result),
                     field("error", &T::error), field("seqnum", &T::seqnum),
                     field("seqlen", &T::seqlen));
}

// The device's HTTP request sits under one key.
struct AuthUserWrapper {
    HttpRequest http_request;
};
constexpr auto cbor_record(const AuthUserWrapper*) {
    return record<AuthUserWrapper>("Wrapper",
                                   field("http_request", &AuthUserWrapper::http_request));
}

namespace {

// Used only as the type name in the parse error; it has no part in the decoding.
constexpr std::string_view kWrapperType =
    "velmarin_wallet::jade::protocol::AuthUserResult::from_value::Wrapper";

Error parsing_failed(std::string_view type, const std::string& message) {
    return Error::protocol(fmt::format("parsing {} failed: {}", type, message));
}

// The shared step of the typed decoders: converts the value to T and, on failure, puts the given
// type name in the message. The name is free text, so parse_as<std::uint8_t> with "u8" reports
// "parsing u8 failed: ...".
template <class T>
std::expected<T, Error> parse_as(std::string_view type, const Value& result) {
    auto v = cbor::from_value<T>(result);
    if (!v) return std::unexpected(parsing_failed(type, v.error()));
    return std::move(*v);
}

// For values whose CBOR kind fits none of the accepted ones. The message shows the whole value in
// diagnostic notation, so this helper does not suit replies that may hold secrets.
Error unexpected_result(std::string_view method, const Value& value) {
    return Error::protocol(
        fmt::format("unexpected {} result: {}", method, cbor::diagnostic(value)));
}

using Result = std::expected<Response, Error>;

// Lifts a parsed value into the Response alternative R and passes an error through unchanged. R
// has to be named by the caller, while T is deduced: wrap<Response::Ping> around a parsed 1 gives
// a Response whose kind is Ping with value 1.
template <class R, class T>
Result wrap(std::expected<T, Error> v) {
    if (!v) return std::unexpected(std::move(v.error()));
    return Response{R{std::move(*v)}};
}

Result decode_ping(Value v) {
    return wrap<Response::Ping>(parse_as<std::uint8_t>("u8", v));
}
template <class R>
Result decode_bool(Value v) {
    return wrap<R>(parse_bool(std::move(v)));
}
Result decode_version_info(Value v) {
    return wrap<Response::VersionInfo>(parse_version_info(std::move(v)));
}
Result decode_auth_user(Value v) {
    return wrap<Response::AuthUser>(AuthUserResult::from_value(std::move(v)));
}
// Fails in two distinct ways: the value is not text, or the text is not a valid extended key. Only
// the second message quotes the text received.
Result decode_xpub(Value v) {
    auto text = parse_as<std::string>("string", v);
    if (!text) return std::unexpected(std::move(text.error()));
    auto key = bitcoin::Xpub::parse(*text);
    if (!key) {
        return std::unexpected(
            Error::protocol(fmt::format("invalid xpub {}: {}", *text, key.error().what())));
    }
    return Response{Response::Xpub{std::move(*key)}};
}
Result decode_receive_address(Value v) {
    return wrap<Response::ReceiveAddress>(parse_as<std::string>("string", v));
}
Result decode_master_blinding_key(Value v) {
    auto bytes = parse_as<base::Bytes>("bytes", v);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // Exactly 32 bytes are accepted. The error names the size but not the bytes, as they may be
    // key material.
    auto key = base::ByteArray<32>::from_span(*bytes);
    if (!key) {
        return std::unexpected(
            Error::protocol(fmt::format("invalid master blinding key size: {}", bytes->size())));
    }
    // The order matters: the vector is overwritten only after from_span has taken its bytes, and
    // the array only after the Secret has been built from it.
    base::secure_wipe(bytes->data(), bytes->size());
    Response::MasterBlindingKey out{bitcoin::MasterBlindingKey{base::Secret(*key)}};
    base::secure_wipe(key->data(), key->size());
    return Response{std::move(out)};
}
// The next three look at the value's own kind: a tag around it is unexpected.
Result decode_sign_message(Value v) {
    // The CBOR kind tells the two outcomes apart: bytes are the signer's commitment, with the
    // signature still to be fetched by get_signature, and text is the finished signature.
    if (auto* b = v.get_if<cbor::ByteString>()) {
        return Response{
            Response::SignMessage{sign_message_result::SignerCommitment{std::move(b->bytes)}}};
    }
    if (auto* t = v.get_if<cbor::Text>()) {
        return Response{Response::SignMessage{sign_message_result::Signature{std::move(t->text)}}};
    }
    return std::unexpected(unexpected_result("sign_message", v));
}
// One method serves two flows, so the kind of value decides: bytes are a transaction signature,
// text a message signature.
Result decode_signature(Value v) {
    if (auto* b = v.get_if<cbor::ByteString>()) {
        return Response{Response::Signature{signature_result::Tx{std::move(b->bytes)}}};
    }
    if (auto* t = v.get_if<cbor::Text>()) {
        return Response{Response::Signature{signature_result::Message{std::move(t->text)}}};
    }
    // Null counts as a transaction reply with an empty signature, not as an error, so callers must
    // be ready for empty bytes.
    if (v.is<cbor::Null>()) return Response{Response::Signature{signature_result::Tx{}}};
    return std::unexpected(unexpected_result("get_signature", v));
}
Result decode_tx_input(Value v) {
    if (auto* b = v.get_if<cbor::ByteString>())
        return Response{Response::TxInput{std::move(b->bytes)}};
    // As with get_signature, null is accepted and becomes an empty byte string.
    if (v.is<cbor::Null>()) return Response{Response::TxInput{}};
    return std::unexpected(unexpected_result("tx_input", v));
}
template <class R>
Result decode_bytes(Value v) {
    return wrap<R>(parse_as<base::Bytes>("bytes", v));
}
Result decode_registered_multisigs(Value v) {
    // The reply is a map from registration name to summary. One entry that doesn't parse fails the
    // whole list.
    return wrap<Response::RegisteredMultisigs>(
        parse_as<std::map<std::string, RegisteredMultisig>>("registered multisigs", v));
}
Result decode_registered_multisig(Value v) {
    return wrap<Response::RegisteredMultisig>(parse_registered_multisig(std::move(v)));
}
Result decode_commitments(Value v) {
    return wrap<Response::Commitments>(parse_commitments(std::move(v)));
}
// Cannot fail: the value is handed over untouched, and the caller has to interpret it.
Result decode_generic(Value v) {
    return Response{Response::Generic{std::move(v)}};
}

// Parallel to Request::Kind and kKinds: the entry at a kind's index decodes that kind's reply. A
// new request kind needs its entry at the same position in both tables. A swapped pair still
// compiles and would read one method's reply as another's.
constexpr std::array<Decoder, std::variant_size_v<Request::Kind>> kDecoders{
    decode_ping,
    decode_bool<Response::Logout>,
    decode_version_info,
    decode_bool<Response::SetEpoch>,
    decode_bool<Response::AddEntropy>,
    decode_auth_user,
    decode_xpub,
    decode_receive_address,
    decode_master_blinding_key,
    decode_sign_message,
    decode_signature,
    decode_bool<Response::SignLiquidTx>,
    decode_tx_input,
    decode_bytes<Response::SignPsbt>,
    decode_bool<Response::RegisterMultisig>,
    decode_registered_multisigs,
    decode_registered_multisig,
    decode_bytes<Response::BlindingKey>,
    decode_bytes<Response::SharedNonce>,
    decode_commitments,
    decode_bytes<Response::BlindingFactor>,
    decode_bool<Response::DebugSetMnemonic>,
    decode_generic,
};

// Follows Response::Kind, not Request::Kind, so the names differ where the types do: GetXpub is
// answered by Xpub.
constexpr std::array<std::string_view, std::variant_size_v<Response::Kind>> kResponseNames{
    "Ping",
    "Logout",
    "VersionInfo",
    "SetEpoch",
    "AddEntropy",
    "AuthUser",
    "Xpub",
    "ReceiveAddress",
    "MasterBlindingKey",
    "SignMessage",
    "Signature",
    "SignLiquidTx",
    "TxInput",
    "SignPsbt",
    "RegisterMultisig",
    "RegisteredMultisigs",
    "RegisteredMultisig",
    "BlindingKey",
    "SharedNonce",
    "Commitments",
    "BlindingFactor",
    "DebugSetMnemonic",
    "Generic",
};

// Covers a host that ends the URL and a host followed by a path. The dot and the slash keep a name
// that merely contains "onion" from matching.
bool is_onion(std::string_view url) {
    return url.ends_with(".onion") || url.find(".onion/") != std::string_view::npos;
}

// The text inside the parentheses of Response::debug. The lambdas for named types win over the
// generic one at the end, so a new response that holds a secret needs its own lambda here, or its
// value will be printed in full.
std::string payload_debug(const Response::Kind& kind) {
    return std::visit(
        base::Overloaded{
            [](const Response::MasterBlindingKey&) { return std::string("<redacted>"); },
            [](const Response::SharedNonce&) { return std::string("<redacted>"); },
            [](const Response::BlindingFactor&) { return std::string("<redacted>"); },
            [](const Response::AuthUser& r) { return debug_text(r.value); },
            [](const Response::Xpub& r) { return r.value.to_string(); },
            [](const Response::SignMessage& r) {
                return std::visit(base::Overloaded{
                                      [](const sign_message_result::SignerCommitment& c) {
                                          return "SignerCommitment(" + base::to_hex(c.commitment) +
                                                 ")";
                                      },
                                      [](const sign_message_result::Signature& s) {
                                          return "Signature(" + ::codec::quoted(s.signature) + ")";
                                      },
                                  },
                                  r.value);
            },
            [](const Response::Signature& r) {
                return std::visit(base::Overloaded{
                                      [](const signature_result::Tx& t) {
                                          return "Tx(" + base::to_hex(t.signature) + ")";
                                      },
                                      [](const signature_result::Message& m) {
                                          return "Message(" + ::codec::quoted(m.signature) + ")";
                                      },
                                  },
                                  r.value);
            },
            [](const auto& r) { return cbor::debug_text(r.value); },
        },
        kind);
}

}  // namespace

std::expected<VersionInfo, Error> parse_version_info(Value result) {
    return parse_as<VersionInfo>("velmarin_wallet::jade::protocol::VersionInfo", result);
}
std::expected<Commitments, Error> parse_commitments(Value result) {
    return parse_as<Commitments>("velmarin_wallet::jade::protocol::Commitments", result);
}
std::expected<RegisteredMultisigDetails, Error> parse_registered_multisig(Value result) {
    return parse_as<RegisteredMultisigDetails>(
        "velmarin_wallet::jade::protocol::RegisteredMultisigDetails", result);
}
std::expected<bool, Error> parse_bool(Value result) {
    return parse_as<bool>("bool", result);
}

// A reply does not say what type it holds, so the decoder has to come from the request that was
// sent.
Decoder Request::decoder() const {
    return kDecoders[kind.index()];
}

// The error is the plain CBOR message, not a protocol Error; the caller decides how to report a
// broken frame.
std::expected<RawResponse, std::string> RawResponse::from_value(const Value& value) {
    return cbor::from_value<RawResponse>(value);
}

// A bool means that the exchange is over and says whether the device is unlocked. A map means that
// the device wants an HTTP request relayed first. Other kinds are errors.
std::expected<AuthUserResult, Error> AuthUserResult::from_value(Value value) {
    if (const auto* b = value.get_if<bool>()) return auth_user_result::Done{*b};
    if (value.is<cbor::Map>()) {
        auto wrapper = parse_as<AuthUserWrapper>(kWrapperType, value);
        if (!wrapper) return std::unexpected(std::move(wrapper.error()));
        return auth_user_result::Http{std::move(wrapper->http_request)};
    }
    return std::unexpected(unexpected_result("auth_user", value));
}

// With use_onion, returns the first onion URL, or nothing if there is none; it never falls back to
// a clear one. Without it, onion URLs are skipped and the first https URL wins wherever it stands
// in the list. For an onion, a plain http and an https URL in that order, the result is the first
// with use_onion and the third without. The view points into params.urls, so the request must
// outlive it.
std::optional<std::string_view> HttpRequest::url(bool use_onion) const {
    std::optional<std::string_view> first_clear;
    for (const auto& u : params.urls) {
        if (is_onion(u)) {
            if (use_onion) return u;
            continue;
        }
        if (use_onion) continue;
        if (u.starts_with("https://")) return u;
        // Remembered but not returned yet, since an https URL may follow. Only the first such URL
        // is kept.
        if (!first_clear) first_clear = u;
    }
    return first_clear;
}

std::string Response::debug() const {
    return fmt::format("{}({})", kResponseNames[kind.index()], payload_debug(kind));
}

std::string debug_text(const VersionInfo& value) {
    return cbor::debug_text(value);
}
std::string debug_text(const Commitments& value) {
    return cbor::debug_text(value);
}
std::string debug_text(const RegisteredMultisig& value) {
    return cbor::debug_text(value);
}
std::string debug_text(const RegisteredMultisigDetails& value) {
    return cbor::debug_text(value);
}
// AuthUserResult derives from std::variant, and the cast hands std::visit that base. A finished
// login reads Done(true) or Done(false); a relay request shows its record inside Http(...).
std::string debug_text(const AuthUserResult& value) {
    return std::visit(
        base::Overloaded{
            [](const auth_user_result::Done& d) { return fmt::format("Done({})", d.unlocked); },
            [](const auth_user_result::Http& h) {
                return "Http(" + cbor::debug_text(h.request) + ")";
            },
        },
        static_cast<const AuthUserResult::variant&>(value));
}

}  // namespace velmarin_wallet::jade::protocol
