// The records of the AMP0 service's answers and notifications, read from MessagePack in either
// form the service may send: a map by field name or position, or an array in field order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/codec/src/msgpack/record.h"

namespace velmarin_wallet::amp0::models {

// A witness script given as hex text (a str only): even length, digits of either case.
std::expected<bitcoin::Script, codec::msgpack::Error> read_script(codec::msgpack::Reader& r,
                                                                  std::size_t depth);

// A transaction id given as text of exactly 64 hex digits in display order; held in internal
// order (the last two digits give byte 0).
std::expected<bitcoin::Txid, codec::msgpack::Error> deserialize_txid(codec::msgpack::Reader& r,
                                                                     std::size_t depth);

// One subaccount of the wallet on the service.
struct Subaccount {
    std::uint32_t pointer = 0;
    std::string receiving_id;  // the AMP ID of an AMP subaccount
    std::string type;          // "2of2_no_recovery" for AMP subaccounts
    // Confidential addresses the service still wants from the client; absent counts as none.
    std::optional<std::uint32_t> required_ca;
    friend bool operator==(const Subaccount&, const Subaccount&) = default;
};
constexpr auto msgpack_record(const Subaccount*) {
    using codec::msgpack::field;
    return codec::msgpack::record<Subaccount>(
        "velmarin_wallet::amp0::models::Subaccount", field("pointer", &Subaccount::pointer),
        field("receiving_id", &Subaccount::receiving_id), field("type", &Subaccount::type),
        field("required_ca", &Subaccount::required_ca));
}

// The answer of the login calls.
struct AuthenticateResult {
    std::string gait_path;     // hex of the wallet's service path
    std::string receiving_id;  // names the wallet's transaction topic
    std::vector<Subaccount> subaccounts;
    friend bool operator==(const AuthenticateResult&, const AuthenticateResult&) = default;
};
constexpr auto msgpack_record(const AuthenticateResult*) {
    using codec::msgpack::field;
    return codec::msgpack::record<AuthenticateResult>(
        "velmarin_wallet::amp0::models::AuthenticateResult",
        field("gait_path", &AuthenticateResult::gait_path),
        field("receiving_id", &AuthenticateResult::receiving_id),
        field("subaccounts", &AuthenticateResult::subaccounts));
}

// A new address issued by the service: its subaccount, index and witness script.
struct ReceiveAddress {
    std::uint32_t subaccount = 0;
    std::uint32_t pointer = 0;
    bitcoin::Script script;
    friend bool operator==(const ReceiveAddress&, const ReceiveAddress&) = default;
};
constexpr auto msgpack_record(const ReceiveAddress*) {
    using codec::msgpack::field;
    return codec::msgpack::record<ReceiveAddress>(
        "velmarin_wallet::amp0::models::ReceiveAddress",
        field("subaccount", &ReceiveAddress::subaccount),
        field("pointer", &ReceiveAddress::pointer),
        field("script", &ReceiveAddress::script, &read_script));
}

// An address the service issued earlier.
struct PreviousAddress {
    std::uint32_t pointer = 0;
    bitcoin::Script script;
    friend bool operator==(const PreviousAddress&, const PreviousAddress&) = default;
};
constexpr auto msgpack_record(const PreviousAddress*) {
    using codec::msgpack::field;
    return codec::msgpack::record<PreviousAddress>(
        "velmarin_wallet::amp0::models::PreviousAddress",
        field("pointer", &PreviousAddress::pointer),
        field("script", &PreviousAddress::script, &read_script));
}

// A transaction that touches some of the wallet's subaccounts.
struct TransactionEvent {
    std::vector<std::uint32_t> subaccounts;
    bitcoin::Txid txhash;
    friend bool operator==(const TransactionEvent&, const TransactionEvent&) = default;
};
constexpr auto msgpack_record(const TransactionEvent*) {
    using codec::msgpack::field;
    return codec::msgpack::record<TransactionEvent>(
        "velmarin_wallet::amp0::models::TransactionEvent",
        field("subaccounts", &TransactionEvent::subaccounts),
        field("txhash", &TransactionEvent::txhash, &deserialize_txid));
}

}  // namespace velmarin_wallet::amp0::models
