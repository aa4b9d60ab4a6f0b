// The application model's side of the peg status popup: which wallet's order it opens on, and
// the requests its outcomes ask for with the answers fed back into it. An answer that finds no
// popup is dropped; the popup itself drops answers for requests it no longer waits for.
#include <algorithm>
#include <utility>

#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/model.h"

namespace velmarin_desktop::model {

namespace {

namespace server = velmarin_wallet::server;
namespace api = velmarin_api;

bool holds_order(const wallet::Wallet& wallet, const api::HashN<32>& order_id) {
    return std::ranges::any_of(wallet.pegs, [&](const velmarin_wallet::wallet_file::Peg& peg) {
        return peg.order_id == order_id;
    });
}

// The server's answer to an edit: the expected empty result, or why the edit failed.
template <api::Method M>
peg_status::EditResult edit_answer(const server::Result& result) {
    if (const auto* error = std::get_if<server::Error>(&result)) {
        return std::unexpected(error->what());
    }
    if (std::get<api::Response>(result).method() != M) {
        return std::unexpected(std::string("unexpected server response"));
    }
    return {};
}

template <api::Method M>
void edit_answered(Model& model, Effects& effects, WalletId wallet, const api::HashN<32>& order_id,
                   peg_status::RequestId id, const server::Result& result) {
    auto answer = edit_answer<M>(result);
    // The server's view of the order changed: asked again even when the popup is gone.
    if (answer) wallet::request_peg_status(model, wallet, order_id, effects);
    if (!model.peg_status) return;
    model.process_peg_status(model.peg_status->edit_done(id, std::move(answer)), effects);
}

}  // namespace

void Model::open_peg_status(std::string order_id, Effects&) {
    const auto id = api::HashN<32>::from_hex(order_id);
    if (!id) return;
    std::optional<WalletId> holder;
    if (const auto active = active_wallet_id(); active && holds_order(wallets.at(*active), *id)) {
        holder = active;
    } else {
        for (const auto& [wallet_id, wallet] : wallets) {
            if (holds_order(wallet, *id)) {
                holder = wallet_id;
                break;
            }
        }
    }
    if (!holder) return;
    peg_status.emplace();
    peg_status->wallet = *holder;
    peg_status->order_id = *id;
}

void Model::process_peg_status(peg_status::Outcome outcome, Effects& effects) {
    namespace out = peg_status::outcome;
    std::visit(
        base::Overloaded{
            [](out::None&) {},
            [&](out::Close&) { peg_status.reset(); },
            [&](out::Error& error) { show_error(std::move(error.text)); },
            [&](out::RequestAddress& request) {
                request_payout_address(
                    request.wallet, ui::Chain::Liquid,
                    [id = request.request](Model& m, Effects& e,
                                           std::expected<std::string, std::string> address) {
                        if (!m.peg_status) return;
                        m.process_peg_status(m.peg_status->address_ready(id, std::move(address)),
                                             e);
                    },
                    effects);
            },
            [&](out::PegReturnAddress& edit) {
                send_server_request(
                    edit.wallet,
                    api::Request::make<api::Method::PegReturnAddress>(
                        api::PegReturnAddressRequest{edit.order_id, std::move(edit.address)}),
                    [wallet = edit.wallet, order_id = edit.order_id, id = edit.request](
                        Model& m, Effects& e, server::Result result) {
                        edit_answered<api::Method::PegReturnAddress>(m, e, wallet, order_id, id,
                                                                     result);
                    },
                    effects);
            },
            [&](out::PegEdit& edit) {
                send_server_request(
                    edit.wallet,
                    api::Request::make<api::Method::PegEdit>(api::PegEditRequest{
                        edit.order_id, velmarin_types::fee_rate::FeeRateSats{edit.fee_rate}}),
                    [wallet = edit.wallet, order_id = edit.order_id, id = edit.request](
                        Model& m, Effects& e, server::Result result) {
                        edit_answered<api::Method::PegEdit>(m, e, wallet, order_id, id, result);
                    },
                    effects);
            },
        },
        outcome);
}

}  // namespace velmarin_desktop::model
