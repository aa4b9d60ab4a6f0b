// The amounts of the peg status popup. Kept apart from the popup's other code, with nothing but
// the amount text beside it, so that a small test target can build it under the undefined
// behaviour sanitizer.
#include <cstdint>
#include <string>
#include <string_view>

#include "velmarin_desktop/src/model/peg_status.h"
#include "velmarin_wallet/src/amount.h"

namespace velmarin_desktop::model::peg_status {

std::string signed_amount_text(std::int64_t amount, std::string_view ticker) {
    // Negated in unsigned arithmetic, which wraps by definition: the magnitude of the smallest
    // value has no signed 64-bit form.
    const auto bits = static_cast<std::uint64_t>(amount);
    const std::uint64_t magnitude = amount < 0 ? ~bits + 1 : bits;
    const auto eight = velmarin_wallet::amount::AssetPrecision::try_from(8).value();
    std::string text = velmarin_wallet::amount::format_amount(magnitude, eight);
    text += ' ';
    text += ticker;
    return text;
}

}  // namespace velmarin_desktop::model::peg_status
