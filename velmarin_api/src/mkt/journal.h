// Authentication with the market server by a wallet key, and the journal of the client's order
// events that the server keeps: events of the client, each with the client's signature, and
// events of the server.
//
// The token that "register" returns and "login" presents is a credential: it is held as a secret,
// so that no debug text (these go to log lines) shows it.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/src/secret.h"
#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/enumeration.h"
#include "platform/codec/src/json/record.h"
#include "platform/secp/src/keys.h"
#include "velmarin_api/src/chain_values.h"
#include "velmarin_api/src/mkt/market.h"
#include "velmarin_api/src/mkt/orders.h"
#include "velmarin_api/src/mkt/outpoint.h"
#include "velmarin_types/src/normal_float.h"
#include "velmarin_types/src/timestamp_ms.h"

namespace velmarin_api::mkt {

// ---- requests (written only)

// "challenge": no fields, written `{}`.
struct ChallengeRequest {};
template <std::same_as<ChallengeRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<ChallengeRequest>("ChallengeRequest");
}

// The wallet's public key with the signature that goes with it.
struct WalletKey {
    secp::PublicKey public_key;  // written as its 66 digits, compressed
    std::string signature;
};
template <std::same_as<WalletKey> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<WalletKey>("WalletKey", field("public_key", &WalletKey::public_key),
                                          field("signature", &WalletKey::signature));
}

// "register": without a wallet key, "wallet_key" is null.
struct RegisterRequest {
    std::optional<WalletKey> wallet_key;
};
template <std::same_as<RegisterRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<RegisterRequest>("RegisterRequest",
                                                field("wallet_key", &RegisterRequest::wallet_key));
}

// "login": the token of "register", and how many journal events the client holds already.
struct LoginRequest {
    base::Secret<std::string> token;
    bool is_mobile = false;
    bool is_jade = false;
    std::uint64_t event_count = 0;
};
template <std::same_as<LoginRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = LoginRequest;
    return codec::json::record<R>("LoginRequest", field("token", &R::token),
                                  field("is_mobile", &R::is_mobile), field("is_jade", &R::is_jade),
                                  field("event_count", &R::event_count));
}

// "ack".
struct AckRequest {
    std::uint32_t nonce = 0;
    std::string signature;
};
template <std::same_as<AckRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<AckRequest>("AckRequest", field("nonce", &AckRequest::nonce),
                                           field("signature", &AckRequest::signature));
}

// ---- the journal's events (read only)

// The client acknowledged with `nonce`, as "ack" sends it.
struct AckEvent {
    std::uint32_t nonce = 0;
    friend bool operator==(const AckEvent&, const AckEvent&) = default;
};
template <std::same_as<AckEvent> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<AckEvent>("Ack", codec::json::field("nonce", &AckEvent::nonce));
}

// What the client did: the fields of its "add_order" or "edit_order" request without the
// signature, or an acknowledgement.
using ClientEvent = std::variant<AddOrderEvent, EditOrderEvent, AckEvent>;
template <std::same_as<ClientEvent> Self>
constexpr auto json_enum(const Self*) {
    using namespace codec::json;
    return enumeration<ClientEvent>(
        "ClientEvent",
        {struct_variant("AddOrder"), struct_variant("EditOrder"), struct_variant("Ack")});
}

struct OrderCreatedEvent {
    OrdId order_id;
    velmarin_types::timestamp_ms::TimestampMs created_at;
    friend bool operator==(const OrderCreatedEvent&, const OrderCreatedEvent&) = default;
};
template <std::same_as<OrderCreatedEvent> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<OrderCreatedEvent>(
        "OrderCreated", field("order_id", &OrderCreatedEvent::order_id),
        field("created_at", &OrderCreatedEvent::created_at));
}

struct OrderEditedEvent {
    OrdId order_id;
    velmarin_types::timestamp_ms::TimestampMs updated_at;
    friend bool operator==(const OrderEditedEvent&, const OrderEditedEvent&) = default;
};
template <std::same_as<OrderEditedEvent> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<OrderEditedEvent>(
        "OrderEdited", field("order_id", &OrderEditedEvent::order_id),
        field("updated_at", &OrderEditedEvent::updated_at));
}

struct OrderRemovedEvent {
    OrdId order_id;
    friend bool operator==(const OrderRemovedEvent&, const OrderRemovedEvent&) = default;
};
template <std::same_as<OrderRemovedEvent> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<OrderRemovedEvent>(
        "OrderRemoved", codec::json::field("order_id", &OrderRemovedEvent::order_id));
}

// A swap filled the order: the history entry it made, the amounts, the price and the swap's
// transaction.
struct NewSwapEvent {
    velmarin_types::timestamp_ms::TimestampMs created_at;
    OrdId order_id;
    HistId hist_id;
    std::uint64_t base_amount = 0;
    std::uint64_t quote_amount = 0;
    velmarin_types::normal_float::NormalFloat price;
    Txid txid;
    friend bool operator==(const NewSwapEvent&, const NewSwapEvent&) = default;
};
template <std::same_as<NewSwapEvent> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = NewSwapEvent;
    return codec::json::record<R>("NewSwap", field("created_at", &R::created_at),
                                  field("order_id", &R::order_id), field("hist_id", &R::hist_id),
                                  field("base_amount", &R::base_amount),
                                  field("quote_amount", &R::quote_amount),
                                  field("price", &R::price), field("txid", &R::txid));
}

// What the server did with the client's orders.
using ServerEvent =
    std::variant<OrderCreatedEvent, OrderEditedEvent, OrderRemovedEvent, NewSwapEvent>;
template <std::same_as<ServerEvent> Self>
constexpr auto json_enum(const Self*) {
    using namespace codec::json;
    return enumeration<ServerEvent>("ServerEvent",
                                    {struct_variant("OrderCreated"), struct_variant("OrderEdited"),
                                     struct_variant("OrderRemoved"), struct_variant("NewSwap")});
}

struct ClientEventEntry {
    ClientEvent event;
    std::string signature;  // the client's, of the event
    friend bool operator==(const ClientEventEntry&, const ClientEventEntry&) = default;
};
template <std::same_as<ClientEventEntry> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<ClientEventEntry>("Client", field("event", &ClientEventEntry::event),
                                                 field("signature", &ClientEventEntry::signature));
}

// The server's events carry no signature; a "signature" key in one is skipped.
struct ServerEventEntry {
    ServerEvent event;
    friend bool operator==(const ServerEventEntry&, const ServerEventEntry&) = default;
};
template <std::same_as<ServerEventEntry> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<ServerEventEntry>(
        "Server", codec::json::field("event", &ServerEventEntry::event));
}

// One event of the journal.
using EventWithSignature = std::variant<ClientEventEntry, ServerEventEntry>;
template <std::same_as<EventWithSignature> Self>
constexpr auto json_enum(const Self*) {
    using namespace codec::json;
    return enumeration<EventWithSignature>("EventWithSignature",
                                           {struct_variant("Client"), struct_variant("Server")});
}

// ---- results and the notification (read only)

struct ChallengeResponse {
    std::string challenge;
    friend bool operator==(const ChallengeResponse&, const ChallengeResponse&) = default;
};
template <std::same_as<ChallengeResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<ChallengeResponse>(
        "ChallengeResponse", codec::json::field("challenge", &ChallengeResponse::challenge));
}

struct RegisterResponse {
    base::Secret<std::string> token;  // for "login"; shown as <hidden>
    friend bool operator==(const RegisterResponse&, const RegisterResponse&) = default;
};
template <std::same_as<RegisterResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<RegisterResponse>(
        "RegisterResponse", codec::json::field("token", &RegisterResponse::token));
}

// The smallest amount of an order in each of the three assets, in base units.
struct MinOrderAmounts {
    std::uint64_t lbtc = 0;
    std::uint64_t usdt = 0;
    std::uint64_t eurx = 0;
    friend bool operator==(const MinOrderAmounts&, const MinOrderAmounts&) = default;
};
template <std::same_as<MinOrderAmounts> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<MinOrderAmounts>(
        "MinOrderAmounts", field("lbtc", &MinOrderAmounts::lbtc),
        field("usdt", &MinOrderAmounts::usdt), field("eurx", &MinOrderAmounts::eurx));
}

// The client's orders and registered outputs, and the journal's events after the first
// "event_count" of the request, in journal order. Not the server API's record of the same name.
struct LoginResponse {
    std::vector<OwnOrder> orders;
    std::vector<OutPoint> utxos;
    std::vector<EventWithSignature> new_events;
    std::optional<MinOrderAmounts> min_order_amounts;
    friend bool operator==(const LoginResponse&, const LoginResponse&) = default;
};
template <std::same_as<LoginResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = LoginResponse;
    return codec::json::record<R>("LoginResponse", field("orders", &R::orders),
                                  field("utxos", &R::utxos), field("new_events", &R::new_events),
                                  field("min_order_amounts", &R::min_order_amounts));
}

struct AckResponse {
    friend bool operator==(const AckResponse&, const AckResponse&) = default;
};
template <std::same_as<AckResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<AckResponse>("AckResponse");
}

// "new_event": the journal's next event.
struct NewEventNotif {
    EventWithSignature event;
    friend bool operator==(const NewEventNotif&, const NewEventNotif&) = default;
};
template <std::same_as<NewEventNotif> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<NewEventNotif>("NewEventNotif",
                                              codec::json::field("event", &NewEventNotif::event));
}

}  // namespace velmarin_api::mkt
