// Stand-in until the send flow's transaction building is built: the record of a Liquid coin
// selection that callers keep until they build the transaction-creation request from it.
#pragma once

#include <vector>

#include "platform/elements/address.h"
#include "velmarin_common/utxo_select.h"

namespace velmarin_desktop::model::build_tx {

struct LiquidSelection {
    velmarin_common::utxo_select::Res selection;
    // The addresses of the selection's updated recipients, in the same order.
    std::vector<elements::Address> addresses;
    friend bool operator==(const LiquidSelection&, const LiquidSelection&) = default;
};

}  // namespace velmarin_desktop::model::build_tx
