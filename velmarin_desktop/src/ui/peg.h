// The peg dialog's sides as the pages offer them and send them back, and its label/value rows.
#pragma once

#include <string>
#include <variant>

#include "velmarin_desktop/ui/values.h"
#include "velmarin_wallet/kv_man.h"

namespace velmarin_desktop::ui {

namespace peg_choice {
// That open wallet's side on that chain.
struct Wallet {
    velmarin_wallet::kv_man::DbId wallet;
    Chain chain = Chain::Liquid;
    friend bool operator==(const Wallet&, const Wallet&) = default;
};
// Someone else pays the deposit: only a sending side.
struct External {
    friend bool operator==(const External&, const External&) = default;
};
// The payout goes to an address the user types: only a receiving side.
struct Address {
    friend bool operator==(const Address&, const Address&) = default;
};
}  // namespace peg_choice

// One side of a peg. Equal ids are the same variant and, for a wallet, the same wallet and chain.
using PegChoiceId = std::variant<peg_choice::Wallet, peg_choice::External, peg_choice::Address>;

// One entry of a side select.
struct PegChoice {
    std::string label;
    PegChoiceId id;
    friend bool operator==(const PegChoice&, const PegChoice&) = default;
};

// One label/value line under the peg amounts.
struct PegFeeRow {
    std::string label;
    std::string value;
    friend bool operator==(const PegFeeRow&, const PegFeeRow&) = default;
};

}  // namespace velmarin_desktop::ui
