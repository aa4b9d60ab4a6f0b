/*
 * Gives a subscribed value's type and that type's wire name.
 */
#include "velmarin_api/src/subscribed_value.h"

#include <cstddef>

#include "platform/base/src/assert.h"
#include "velmarin_api/src/variant_name.h"

namespace velmarin_api {

std::string_view to_string(SubscribedValueType type) {
    return variant_name(type);
}

SubscribedValueType type_of(const SubscribedValue& value) {
    // By position in SubscribedValue; only the last two are swapped.
    constexpr SubscribedValueType kTypes[] = {
        SubscribedValueType::PegInMinAmount,         SubscribedValueType::PegInWalletBalance,
        SubscribedValueType::PegInFixedFee,          SubscribedValueType::PegInFeeRate,
        SubscribedValueType::PegOutMinAmount,        SubscribedValueType::PegOutWalletBalance,
        SubscribedValueType::PegOutNextBlockFeeRate, SubscribedValueType::PegOutFixedFeeVsize,
        SubscribedValueType::PegOutFeeRate,
    };
    std::size_t index = value.index();
    // A variant left valueless by an exception has index variant_npos, the largest size_t, so it
    // fails this check.
    VM_ASSERT(index < std::size(kTypes), "must hold a value");
    // Index 7 gives PegOutFixedFeeVsize, whose enum value is 8; casting the index would give
    // PegOutFeeRate.
    return kTypes[index];
}

}  // namespace velmarin_api
