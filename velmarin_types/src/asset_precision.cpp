/*
 * Keeps an asset precision within 0 to kMax: try_from holds the range check, and the JSON reader
 * goes through it instead of storing the integer directly.
 */
#include "velmarin_types/src/asset_precision.h"

#include <fmt/format.h>

namespace velmarin_types::asset_precision {

std::string OutOfRangeError::what() const {
    return fmt::format("asset precision value is out of range: {}, can't be more than {}", value,
                       AssetPrecision::kMax);
}

std::expected<AssetPrecision, OutOfRangeError> AssetPrecision::try_from(std::uint8_t value) {
    if (value > kMax) return std::unexpected(OutOfRangeError{value});
    AssetPrecision precision;
    precision.value_ = value;
    return precision;
}

bool read_json(codec::json::Reader& r, AssetPrecision& precision) {
    std::uint8_t value = 0;
    if (!codec::json::read_value(r, value)) return false;
    auto checked = AssetPrecision::try_from(value);
    if (!checked) return r.fail_value(checked.error().what());
    // Assigned only after the check, so a refused 9 leaves `precision` as it was.
    precision = *checked;
    return true;
}

}  // namespace velmarin_types::asset_precision
