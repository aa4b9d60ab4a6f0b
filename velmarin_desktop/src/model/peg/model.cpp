/*
 * Read-only queries on the dialog, resolved against the current wallets at each call, so a chosen
 * side that is no longer offered gives way to a fallback.
 */
#include "velmarin_desktop/src/model/peg/model.h"

#include "velmarin_desktop/src/model/peg/sides.h"
#include "velmarin_desktop/src/model/wallet.h"

namespace velmarin_desktop::model::peg {

std::optional<WalletId> Model::ready_order_wallet() const {
    const auto* created = std::get_if<state::Created>(&state);
    if (!created || created->order.tx_stage != TxStage::Ready) return std::nullopt;
    return created->order.pending.wallet;
}

ui::PegChoiceId Model::effective_from(const Wallets& wallets) const {
    return effective_sender(from, from_entries(wallets));
}

std::optional<ui::PegChoiceId> Model::effective_to(const Wallets& wallets,
                                                   const ui::PegChoiceId& sender) const {
    // The receiving list depends on `sender`, so callers pass the side in effect, not `from`.
    return effective_receiver(to, sender, to_entries(wallets, sender));
}

}  // namespace velmarin_desktop::model::peg
