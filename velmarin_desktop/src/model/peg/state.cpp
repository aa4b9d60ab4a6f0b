/*
 * Turns a settled peg into the server request and the wallet file records, and flattens nested
 * outcomes for the caller. The records come back inside one outcome, which walk can take apart
 * into single ones.
 */
#include "velmarin_desktop/src/model/peg/state.h"

namespace velmarin_desktop::model::peg {

velmarin_api::PegRequest Pending::peg_request() const {
    velmarin_api::PegRequest request;
    request.recv_addr = recv_addr;
    request.peg_in = peg_in;
    if (payout_fee_rate) request.fee_rate = velmarin_types::fee_rate::FeeRateSats{*payout_fee_rate};
    return request;
}

Outcome Order::store(std::optional<std::string> txid) const {
    std::vector<WalletId> wallets{pending.wallet};
    // A wallet that pays itself gets one record with both the sender and receiver flags set, not
    // two records.
    if (pending.recv_wallet && *pending.recv_wallet != pending.wallet) {
        wallets.push_back(*pending.recv_wallet);
    }
    Outcome::Many records;
    for (const WalletId wallet : wallets) {
        // Without a selection the deposit comes from outside, so no record is marked as sender and
        // a passed txid is dropped.
        const bool sender = pending.selection.has_value() && wallet == pending.wallet;
        auto record = std::make_unique<velmarin_wallet::wallet_file::Peg>();
        record->order_id = order_id;
        record->order = velmarin_wallet::wallet_file::PegValue{
            .peg_in = pending.peg_in,
            .sender = sender,
            .receiver = pending.recv_wallet == wallet,
            .peg_address = peg_addr,
            .receive_address = pending.recv_addr,
            .created_at = created_at,
            .funding_txid = sender ? txid : std::nullopt,
        };
        records.list.push_back(Outcome::StoreOrder{std::move(record), wallet});
    }
    return records;
}

void walk(Outcome outcome, const std::function<void(Outcome)>& apply) {
    if (auto* many = std::get_if<Outcome::Many>(&outcome.kind)) {
        // A list within a list is finished before its next sibling; an empty one applies nothing.
        for (Outcome& inner : many->list) walk(std::move(inner), apply);
        return;
    }
    apply(std::move(outcome));
}

}  // namespace velmarin_desktop::model::peg
