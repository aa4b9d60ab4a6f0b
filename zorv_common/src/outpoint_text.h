// How the kit's texts show a Liquid outpoint: "[elements]", the txid in its display form, a colon
// and the output index.
#pragma once

#include <string>

#include "platform/elements/src/transaction.h"

namespace zorv_common {

std::string outpoint_text(const elements::OutPoint& outpoint);

}  // namespace zorv_common
