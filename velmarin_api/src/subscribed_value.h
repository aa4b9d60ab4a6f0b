// Values that the server pushes while they are subscribed to: the peg service's limits, fees,
// wallet balances and the next-block fee rate.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <string_view>
#include <variant>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/enumeration.h"
#include "platform/codec/src/json/record.h"
#include "velmarin_types/src/fee_rate.h"

namespace velmarin_api {

// Which value. The client subscribes to all of them, in this order, on every connection.
enum class SubscribedValueType {
    PegInMinAmount,
    PegInWalletBalance,
    PegInFixedFee,
    PegInFeeRate,
    PegOutMinAmount,
    PegOutWalletBalance,
    PegOutNextBlockFeeRate,
    PegOutFeeRate,
    PegOutFixedFeeVsize,
};

template <std::same_as<SubscribedValueType> Self>
constexpr auto json_enum(const Self*) {
    return codec::json::enumeration<SubscribedValueType>(
        "SubscribedValueType",
        {"PegInMinAmount", "PegInWalletBalance", "PegInFixedFee", "PegInFeeRate", "PegOutMinAmount",
         "PegOutWalletBalance", "PegOutNextBlockFeeRate", "PegOutFeeRate", "PegOutFixedFeeVsize"});
}

inline constexpr std::array<SubscribedValueType, 9> kSubscribedValueTypes = {
    SubscribedValueType::PegInMinAmount,         SubscribedValueType::PegInWalletBalance,
    SubscribedValueType::PegInFixedFee,          SubscribedValueType::PegInFeeRate,
    SubscribedValueType::PegOutMinAmount,        SubscribedValueType::PegOutWalletBalance,
    SubscribedValueType::PegOutNextBlockFeeRate, SubscribedValueType::PegOutFeeRate,
    SubscribedValueType::PegOutFixedFeeVsize,
};

// The variant name: "PegOutFeeRate".
std::string_view to_string(SubscribedValueType type);

// The bodies of the values, one field each. Amounts are satoshi; the two fee rates of the
// server's own fee are fractions of the amount; no range is checked here.
namespace subscribed_value {

struct PegInMinAmount {
    std::uint64_t min_amount = 0;
    friend bool operator==(const PegInMinAmount&, const PegInMinAmount&) = default;
};
struct PegInWalletBalance {
    std::uint64_t available = 0;  // a peg-in above it is paid out later
    friend bool operator==(const PegInWalletBalance&, const PegInWalletBalance&) = default;
};
struct PegInFixedFee {
    std::uint64_t fixed_fee = 0;
    friend bool operator==(const PegInFixedFee&, const PegInFixedFee&) = default;
};
struct PegInFeeRate {
    double fee_rate = 0;
    friend bool operator==(const PegInFeeRate&, const PegInFeeRate&) = default;
};
struct PegOutMinAmount {
    std::uint64_t min_amount = 0;
    friend bool operator==(const PegOutMinAmount&, const PegOutMinAmount&) = default;
};
struct PegOutWalletBalance {
    std::uint64_t available = 0;  // a peg-out above it is paid out later
    friend bool operator==(const PegOutWalletBalance&, const PegOutWalletBalance&) = default;
};
// The Bitcoin fee rate needed to be mined in the next block.
struct PegOutNextBlockFeeRate {
    velmarin_types::fee_rate::FeeRateSats fee_rate;
    friend bool operator==(const PegOutNextBlockFeeRate&, const PegOutNextBlockFeeRate&) = default;
};
// The virtual size of the payout transaction; the fixed peg-out fee is it times the payout fee
// rate, rounded up.
struct PegOutFixedFeeVsize {
    std::uint64_t vsize = 0;
    friend bool operator==(const PegOutFixedFeeVsize&, const PegOutFixedFeeVsize&) = default;
};
struct PegOutFeeRate {
    double fee_rate = 0;
    friend bool operator==(const PegOutFeeRate&, const PegOutFeeRate&) = default;
};

template <std::same_as<PegInMinAmount> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<PegInMinAmount>(
        "PegInMinAmount", codec::json::field("min_amount", &PegInMinAmount::min_amount));
}
template <std::same_as<PegInWalletBalance> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<PegInWalletBalance>(
        "PegInWalletBalance", codec::json::field("available", &PegInWalletBalance::available));
}
template <std::same_as<PegInFixedFee> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<PegInFixedFee>(
        "PegInFixedFee", codec::json::field("fixed_fee", &PegInFixedFee::fixed_fee));
}
template <std::same_as<PegInFeeRate> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<PegInFeeRate>(
        "PegInFeeRate", codec::json::field("fee_rate", &PegInFeeRate::fee_rate));
}
template <std::same_as<PegOutMinAmount> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<PegOutMinAmount>(
        "PegOutMinAmount", codec::json::field("min_amount", &PegOutMinAmount::min_amount));
}
template <std::same_as<PegOutWalletBalance> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<PegOutWalletBalance>(
        "PegOutWalletBalance", codec::json::field("available", &PegOutWalletBalance::available));
}
template <std::same_as<PegOutNextBlockFeeRate> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<PegOutNextBlockFeeRate>(
        "PegOutNextBlockFeeRate",
        codec::json::field("fee_rate", &PegOutNextBlockFeeRate::fee_rate));
}
template <std::same_as<PegOutFixedFeeVsize> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<PegOutFixedFeeVsize>(
        "PegOutFixedFeeVsize", codec::json::field("vsize", &PegOutFixedFeeVsize::vsize));
}
template <std::same_as<PegOutFeeRate> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<PegOutFeeRate>(
        "PegOutFeeRate", codec::json::field("fee_rate", &PegOutFeeRate::fee_rate));
}

}  // namespace subscribed_value

// A value with its current number. The last two variants stand in the other order than in
// SubscribedValueType; type_of maps between them.
struct SubscribedValue
    : std::variant<subscribed_value::PegInMinAmount, subscribed_value::PegInWalletBalance,
                   subscribed_value::PegInFixedFee, subscribed_value::PegInFeeRate,
                   subscribed_value::PegOutMinAmount, subscribed_value::PegOutWalletBalance,
                   subscribed_value::PegOutNextBlockFeeRate, subscribed_value::PegOutFixedFeeVsize,
                   subscribed_value::PegOutFeeRate> {
    using variant::variant;
};

// No fallback: a value the client does not know makes the notification unreadable.
template <std::same_as<SubscribedValue> Self>
constexpr auto json_enum(const Self*) {
    using codec::json::struct_variant;
    return codec::json::enumeration<SubscribedValue>(
        "SubscribedValue",
        {struct_variant("PegInMinAmount"), struct_variant("PegInWalletBalance"),
         struct_variant("PegInFixedFee"), struct_variant("PegInFeeRate"),
         struct_variant("PegOutMinAmount"), struct_variant("PegOutWalletBalance"),
         struct_variant("PegOutNextBlockFeeRate"), struct_variant("PegOutFixedFeeVsize"),
         struct_variant("PegOutFeeRate")});
}

// The type that `value` belongs to (the variant of the same name), as a table keyed by
// SubscribedValueType needs it.
SubscribedValueType type_of(const SubscribedValue& value);

// ---- requests (written only): the value to start or stop.

struct SubscribeValueRequest {
    SubscribedValueType value = SubscribedValueType::PegInMinAmount;
    friend bool operator==(const SubscribeValueRequest&, const SubscribeValueRequest&) = default;
};

template <std::same_as<SubscribeValueRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<SubscribeValueRequest>(
        "SubscribeValueRequest", codec::json::field("value", &SubscribeValueRequest::value));
}

struct UnsubscribeValueRequest {
    SubscribedValueType value = SubscribedValueType::PegInMinAmount;
    friend bool operator==(const UnsubscribeValueRequest&,
                           const UnsubscribeValueRequest&) = default;
};

template <std::same_as<UnsubscribeValueRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<UnsubscribeValueRequest>(
        "UnsubscribeValueRequest", codec::json::field("value", &UnsubscribeValueRequest::value));
}

// ---- results and the notification (read only)

// Confirms a subscription. Any object reads (its keys skipped), and an empty array.
struct SubscribeValueResponse {
    friend bool operator==(const SubscribeValueResponse&, const SubscribeValueResponse&) = default;
};

template <std::same_as<SubscribeValueResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<SubscribeValueResponse>("SubscribeValueResponse");
}

struct UnsubscribeValueResponse {
    friend bool operator==(const UnsubscribeValueResponse&,
                           const UnsubscribeValueResponse&) = default;
};

template <std::same_as<UnsubscribeValueResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<UnsubscribeValueResponse>("UnsubscribeValueResponse");
}

struct SubscribedValueNotification {
    SubscribedValue value;
    friend bool operator==(const SubscribedValueNotification&,
                           const SubscribedValueNotification&) = default;
};

template <std::same_as<SubscribedValueNotification> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<SubscribedValueNotification>(
        "SubscribedValueNotification",
        codec::json::field("value", &SubscribedValueNotification::value));
}

}  // namespace velmarin_api
