// The number of decimal places of an asset's amounts.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/wrapper.h"

namespace velmarin_types::asset_precision {

// A precision above 8 was given; holds it.
struct OutOfRangeError {
    std::uint8_t value = 0;

    // "asset precision value is out of range: 9, can't be more than 8"
    std::string what() const;
    friend bool operator==(const OutOfRangeError&, const OutOfRangeError&) = default;
};

// 0 to 8 inclusive: amounts are formatted with 10^precision, so no other value may exist.
class AssetPrecision {
public:
    static constexpr std::uint8_t kMax = 8;

    constexpr AssetPrecision() = default;
    // The precision `value`, or the error when it is above 8.
    static std::expected<AssetPrecision, OutOfRangeError> try_from(std::uint8_t value);

    constexpr std::uint8_t value() const { return value_; }
    friend constexpr auto operator<=>(const AssetPrecision&, const AssetPrecision&) = default;

private:
    friend constexpr auto json_wrapper(const AssetPrecision*);
    friend bool read_json(codec::json::Reader& r, AssetPrecision& precision);

    std::uint8_t value_ = 0;
};

constexpr auto json_wrapper(const AssetPrecision*) {
    return codec::json::wrapper<AssetPrecision>("AssetPrecision", &AssetPrecision::value_);
}

// An unsigned 8-bit integer (the integer reader's range error outside 0..255), then the check.
bool read_json(codec::json::Reader& r, AssetPrecision& precision);

}  // namespace velmarin_types::asset_precision
