/*
 * Writes an outpoint as its txid, a colon and the output index.
 */
#include "platform/btc_wallet/src/error.h"

#include <fmt/format.h>

namespace btc_wallet {

std::string to_string(const bitcoin::OutPoint& outpoint) {
    return fmt::format("{}:{}", outpoint.txid.to_string(), outpoint.vout);
}

}  // namespace btc_wallet
