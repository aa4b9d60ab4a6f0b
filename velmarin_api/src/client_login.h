// The client's login, its devices, GAIDs and the server's local messages.
//
// The cookie, the API keys, the device keys and the push token are credentials: they are held as
// secrets, so that no debug text (these go to log lines) and no accidental copy shows them.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/src/secret.h"
#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/enumeration.h"
#include "platform/codec/src/json/record.h"
#include "velmarin_api/src/chain_values.h"
#include "velmarin_api/src/hash_n.h"

namespace velmarin_api {

using SecretText = base::Secret<std::string>;

// ---- requests (written only)

// Sent first on every connection. A client without a cookie yet sends null for it.
struct LoginClientRequest {
    // Optional separately from the cookie, so the type allows both, either or neither. The two
    // have the same type, so swapping them in a positional initializer still compiles.
    std::optional<SecretText> api_key;
    // Unset on a first login, afterwards the value of LoginClientResponse::cookie.
    std::optional<SecretText> cookie;
    // This and the version are plain strings, not secrets, so debug texts may show them; put no
    // credential in either.
    std::string user_agent;
    std::string version;
    friend bool operator==(const LoginClientRequest&, const LoginClientRequest&) = default;
};

// The argument serves only to pick the overload by its type and is never read, so a null pointer
// does. The other json_record and json_enum templates here work the same way.
template <std::same_as<LoginClientRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = LoginClientRequest;
    // The quoted names are the message's keys. Renaming a member leaves the message as it was,
    // while editing a string changes what the server receives.
    return codec::json::record<R>("LoginClientRequest", field("api_key", &R::api_key),
                                  field("cookie", &R::cookie), field("user_agent", &R::user_agent),
                                  field("version", &R::version));
}

// Unlike a client's login, the key is not optional here, and there is no cookie to carry from one
// connection to the next.
struct LoginDealerRequest {
    SecretText api_key;
    friend bool operator==(const LoginDealerRequest&, const LoginDealerRequest&) = default;
};

template <std::same_as<LoginDealerRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<LoginDealerRequest>(
        "LoginDealerRequest", codec::json::field("api_key", &LoginDealerRequest::api_key));
}

struct VerifyDeviceRequest {
    // The key that an earlier RegisterDeviceResponse delivered, so registration has to come first.
    SecretText device_key;
    friend bool operator==(const VerifyDeviceRequest&, const VerifyDeviceRequest&) = default;
};

template <std::same_as<VerifyDeviceRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<VerifyDeviceRequest>(
        "VerifyDeviceRequest", codec::json::field("device_key", &VerifyDeviceRequest::device_key));
}

// Carries no device key, because its answer is what supplies one.
struct RegisterDeviceRequest {
    // A plain integer, so any code passes through unchecked; the 0 is just a defined starting
    // value, and the caller is expected to set it.
    std::int32_t os_type = 0;  // the server's code of the device's operating system
    friend bool operator==(const RegisterDeviceRequest&, const RegisterDeviceRequest&) = default;
};

template <std::same_as<RegisterDeviceRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<RegisterDeviceRequest>(
        "RegisterDeviceRequest", codec::json::field("os_type", &RegisterDeviceRequest::os_type));
}

struct RegisterAddressesRequest {
    SecretText device_key;
    // Plain text rather than LiquidAddress, so nothing is parsed on the way out and a mistyped
    // address is not caught by this type.
    std::vector<std::string> addresses;  // in the caller's order; may be empty
    friend bool operator==(const RegisterAddressesRequest&,
                           const RegisterAddressesRequest&) = default;
};

template <std::same_as<RegisterAddressesRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = RegisterAddressesRequest;
    return codec::json::record<R>("RegisterAddressesRequest", field("device_key", &R::device_key),
                                  field("addresses", &R::addresses));
}

// Both members are SecretText, so the compiler cannot notice them exchanged in a positional
// initializer: the device key comes first, then the push token.
struct UpdatePushTokenRequest {
    SecretText device_key;
    SecretText push_token;
    friend bool operator==(const UpdatePushTokenRequest&, const UpdatePushTokenRequest&) = default;
};

template <std::same_as<UpdatePushTokenRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = UpdatePushTokenRequest;
    return codec::json::record<R>("UpdatePushTokenRequest", field("device_key", &R::device_key),
                                  field("push_token", &R::push_token));
}

struct ResolveGaidRequest {
    // The answer holds an address alone, without this id or the GAID, so the caller has to
    // remember which request it belongs to.
    HashN<32> order_id;
    std::string gaid;
    friend bool operator==(const ResolveGaidRequest&, const ResolveGaidRequest&) = default;
};

template <std::same_as<ResolveGaidRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<ResolveGaidRequest>("ResolveGaidRequest",
                                                   field("order_id", &ResolveGaidRequest::order_id),
                                                   field("gaid", &ResolveGaidRequest::gaid));
}

struct GaidStatusRequest {
    std::string gaid;
    // Written as 64 hexadecimal digits with the last byte first: an id whose bytes begin 01 02 has
    // a text that ends in "0201".
    AssetId asset_id;
    friend bool operator==(const GaidStatusRequest&, const GaidStatusRequest&) = default;
};

template <std::same_as<GaidStatusRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<GaidStatusRequest>("GaidStatusRequest",
                                                  field("gaid", &GaidStatusRequest::gaid),
                                                  field("asset_id", &GaidStatusRequest::asset_id));
}

// ---- results (read only)

struct LoginClientResponse {
    // Required, so a login result without a cookie does not read. Keep it beyond the connection,
    // as the next LoginClientRequest needs it.
    SecretText cookie;  // sent back with the next login
    friend bool operator==(const LoginClientResponse&, const LoginClientResponse&) = default;
};

template <std::same_as<LoginClientResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<LoginClientResponse>(
        "LoginClientResponse", codec::json::field("cookie", &LoginClientResponse::cookie));
}

enum class DeviceState { Unregistered, Registered };

template <std::same_as<DeviceState> Self>
constexpr auto json_enum(const Self*) {
    // The names are matched to the enumerators by position: Unregistered is 0 and takes the first.
    // Reordering one list without the other would swap the meanings without a compile error.
    return codec::json::enumeration<DeviceState>("DeviceState", {"Unregistered", "Registered"});
}

// "Unregistered", "Registered".
std::string_view to_string(DeviceState state);

struct VerifyDeviceResponse {
    // Starts as Unregistered, so a response that was never filled does not pass for a registered
    // device.
    DeviceState device_state = DeviceState::Unregistered;
    friend bool operator==(const VerifyDeviceResponse&, const VerifyDeviceResponse&) = default;
};

template <std::same_as<VerifyDeviceResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<VerifyDeviceResponse>(
        "VerifyDeviceResponse",
        codec::json::field("device_state", &VerifyDeviceResponse::device_state));
}

struct RegisterDeviceResponse {
    // No other result here repeats the key, and the requests that verify the device, register
    // addresses or update the push token all need it, so store it on receipt.
    SecretText device_key;  // the key of the new device, for the other device methods
    friend bool operator==(const RegisterDeviceResponse&, const RegisterDeviceResponse&) = default;
};

template <std::same_as<RegisterDeviceResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<RegisterDeviceResponse>(
        "RegisterDeviceResponse",
        codec::json::field("device_key", &RegisterDeviceResponse::device_key));
}

struct ResolveGaidResponse {
    // Reading fails unless the text parses as an address, so after a successful read address()
    // meets its assertion; on a default-constructed response it would not. The reader accepts any
    // Liquid network, so a caller bound to one must compare it.
    LiquidAddress address;
    friend bool operator==(const ResolveGaidResponse&, const ResolveGaidResponse&) = default;
};

template <std::same_as<ResolveGaidResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<ResolveGaidResponse>(
        "ResolveGaidResponse", codec::json::field("address", &ResolveGaidResponse::address));
}

struct GaidStatusResponse {
    // The GAID and the asset id come back with the answer, so it can be matched to its question
    // without other bookkeeping.
    std::string gaid;
    AssetId asset_id;
    // A refusal arrives inside an ordinary result, so a successful read is not yet a yes: check
    // that this is unset.
    std::optional<std::string> error;  // the server's text, when the GAID cannot hold the asset
    friend bool operator==(const GaidStatusResponse&, const GaidStatusResponse&) = default;
};

template <std::same_as<GaidStatusResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = GaidStatusResponse;
    return codec::json::record<R>("GaidStatusResponse", field("gaid", &R::gaid),
                                  field("asset_id", &R::asset_id), field("error", &R::error));
}

// ---- the local message notification (read only)

// About a transaction of the user's wallet.
struct LocalMessageWallet {
    Txid txid;
    friend bool operator==(const LocalMessageWallet&, const LocalMessageWallet&) = default;
};

template <std::same_as<LocalMessageWallet> Self>
constexpr auto json_record(const Self*) {
    // Named "Wallet" like the variant's entry in LocalMessageDetails, not like the C++ struct.
    return codec::json::record<LocalMessageWallet>(
        "Wallet", codec::json::field("txid", &LocalMessageWallet::txid));
}

// About a peg; whatever the server puts inside is skipped.
struct LocalMessagePeg {
    // With no members, any two values are equal, so equality does not show that two messages
    // concern the same peg.
    friend bool operator==(const LocalMessagePeg&, const LocalMessagePeg&) = default;
};

template <std::same_as<LocalMessagePeg> Self>
constexpr auto json_record(const Self*) {
    // An empty field list means that no key inside the object can be required.
    return codec::json::record<LocalMessagePeg>("Peg");
}

// About anything else.
struct LocalMessageOther {
    // The name that the server sent is not kept, so two different unknown kinds also compare
    // equal.
    friend bool operator==(const LocalMessageOther&, const LocalMessageOther&) = default;
};

// What a local message is about. Any name but "Wallet" and "Peg" reads as Other, so that a kind
// added by a newer server still shows its message.
struct LocalMessageDetails : std::variant<LocalMessageWallet, LocalMessagePeg, LocalMessageOther> {
    using variant::variant;
};

template <std::same_as<LocalMessageDetails> Self>
constexpr auto json_enum(const Self*) {
    using namespace codec::json;
    // The entries follow the variant's alternatives by position: Wallet 0, Peg 1, Other 2. The
    // catch-all takes the same index, so a name such as "Swap" becomes LocalMessageOther. An
    // alternative inserted before Other needs its entry at the same place here and the catch-all
    // raised to 3.
    return enumeration<LocalMessageDetails>(
               "LocalMessageDetails",
               {struct_variant("Wallet"), struct_variant("Peg"), unit("Other")})
        .with_catch_all(2);
}

struct LocalMessageNotification {
    // Title and body stand outside the details, so a message of an unknown kind can still be shown
    // in full. Both are plain strings, so a swap of the two compiles.
    std::string title;
    std::string body;
    // A default-constructed variant holds its first alternative, so before reading this looks like
    // a wallet message with a default txid. Use it only after a successful read.
    LocalMessageDetails details;
    friend bool operator==(const LocalMessageNotification&,
                           const LocalMessageNotification&) = default;
};

template <std::same_as<LocalMessageNotification> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using N = LocalMessageNotification;
    return codec::json::record<N>("LocalMessageNotification", field("title", &N::title),
                                  field("body", &N::body), field("details", &N::details));
}

}  // namespace velmarin_api
