/*
 * Formats an outpoint for display: output 1 of a transaction gives "[elements]<txid>:1".
 */
#include "zorv_common/src/outpoint_text.h"

#include <fmt/format.h>

namespace zorv_common {

std::string outpoint_text(const elements::OutPoint& outpoint) {
    return fmt::format("[elements]{}:{}", outpoint.txid.to_string(), outpoint.vout);
}

}  // namespace zorv_common
