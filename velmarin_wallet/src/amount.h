// Amounts as the user types them and as the views show them: exact decimal text of an asset's
// base units, with as many decimal places as the asset's precision. No floating point is
// involved anywhere, so every amount survives the round trip through its text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "velmarin_types/src/asset_precision.h"

namespace velmarin_wallet::amount {

using velmarin_types::asset_precision::AssetPrecision;

// Why a typed amount was refused: one of "amount is empty", "invalid amount", "too many decimal
// places, at most N allowed", "amount is too large" and "amount must be greater than zero". The
// forms show the message as it stands.
struct Error {
    std::string message;

    const std::string& what() const { return message; }
    friend bool operator==(const Error&, const Error&) = default;
};

// The amount in base units of `text` with `precision` decimal places. White space of any kind
// around the number is ignored and "," is a decimal point like "."; nothing else is allowed (no
// sign, no grouping, no exponent, only the ASCII digits). The text is read once whatever its
// length.
std::expected<std::uint64_t, Error> parse_amount(std::string_view text, AssetPrecision precision);

// `amount` base units as text: the whole units, then for a precision above 0 "." and exactly
// `precision` decimals ("0.05", "1.00", "42").
std::string format_amount(std::uint64_t amount, AssetPrecision precision);

}  // namespace velmarin_wallet::amount
