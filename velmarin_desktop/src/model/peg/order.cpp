// The answers of a peg order's flow as the dialog takes them: the receiving wallet's address,
// the server's order, and the signed funding transaction.
#include <type_traits>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "velmarin_desktop/src/model/peg/model.h"
#include "velmarin_desktop/src/model/wallet.h"

namespace velmarin_desktop::model::peg {

namespace {

// The request the dialog waits for with `id`, if it waits for that one.
state::Requesting* waiting(State& state, RequestId id) {
    auto* requesting = std::get_if<state::Requesting>(&state);
    return requesting != nullptr && requesting->id == id ? requesting : nullptr;
}

// Milliseconds since the Unix epoch, 0 for a clock set before it.
std::uint64_t epoch_ms(std::chrono::system_clock::time_point now) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

Outcome Model::address_ready(RequestId id, std::string address) {
    auto* requesting = waiting(state, id);
    if (requesting == nullptr) return Outcome::None{};
    requesting->pending.recv_addr = std::move(address);
    return Outcome::Peg{
        std::make_unique<velmarin_api::PegRequest>(requesting->pending.peg_request()), id,
        requesting->pending.wallet};
}

Outcome Model::address_failed(RequestId id, std::string error) {
    if (waiting(state, id) == nullptr) return Outcome::None{};
    state = state::Edit{};
    return Outcome::Error{texts::common::address_loading_failed({.err = error})};
}

Outcome Model::peg_created(const Wallets& wallets, RequestId id, PegResult result,
                           std::chrono::system_clock::time_point now) {
    auto* requesting = waiting(state, id);
    if (requesting == nullptr) return Outcome::None{};
    if (!result) {
        state = state::Edit{};
        return Outcome::Error{texts::peg::error::order_failed({.error = result.error()})};
    }
    Order order{std::move(requesting->pending), std::move(result->peg_addr), result->order_id,
                epoch_ms(now), TxStage::External};
    if (!order.pending.selection) {
        // Someone else pays to the shown address: the order is kept at once.
        Outcome records = order.store(std::nullopt);
        state = state::Created{std::move(order)};
        return records;
    }
    // Nothing is kept before the funding transaction exists, and nothing is funded unless the
    // server's address is one the wallet may pay to.
    const auto address = peg_address(wallets, order.pending.wallet,
                                     order.pending.selection->chain(), order.peg_addr);
    if (!address) {
        state = state::Edit{};
        return Outcome::Error{texts::peg::error::build_tx({.err = address.error()})};
    }
    order.tx_stage = TxStage::Ready;
    state = state::Created{std::move(order)};
    return Outcome::None{};
}

Outcome Model::tx_built(const Wallets& wallets, BuiltTx tx) {
    auto* created = std::get_if<state::Created>(&state);
    if (created == nullptr || created->order.tx_stage != TxStage::Signing) return Outcome::None{};
    Order& order = created->order;
    const auto back_to_ready = [&](std::string text) -> Outcome {
        order.tx_stage = TxStage::Ready;
        return Outcome::Error{std::move(text)};
    };
    if (!tx) return back_to_ready(std::move(tx.error()));
    const auto found = wallets.find(order.pending.wallet);
    if (found == wallets.end()) return back_to_ready(texts::peg::error::sending_wallet_closed());
    const wallet::Wallet& wallet = found->second;
    return std::visit(
        [&]<class Tx>(Tx& signed_tx) -> Outcome {
            constexpr bool liquid = std::is_same_v<Tx, elements::Transaction>;
            using Broadcast =
                std::conditional_t<liquid, Outcome::BroadcastLiquid, Outcome::BroadcastBitcoin>;
            auto electrum = [&] {
                if constexpr (liquid) {
                    return liquid_electrum_id(wallet);
                } else {
                    return btc_electrum_id(wallet);
                }
            }();
            if (!electrum) return back_to_ready(std::move(electrum.error()));
            std::string txid;
            if constexpr (liquid) {
                txid = elements::txid(signed_tx).to_string();
            } else {
                txid = bitcoin::txid(signed_tx).to_string();
            }
            order.tx_stage = TxStage::Sending;
            // The records go out before the broadcast: a failed broadcast leaves them kept.
            Outcome::Many both;
            both.list.push_back(order.store(std::move(txid)));
            both.list.push_back(
                Broadcast{std::make_unique<Tx>(std::move(signed_tx)), wallet.id, *electrum});
            return both;
        },
        *tx);
}

}  // namespace velmarin_desktop::model::peg
