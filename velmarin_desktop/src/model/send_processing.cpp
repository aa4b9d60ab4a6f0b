// The core's side of the send page: each outcome of the page becomes a request of a manager or of
// the payjoin service, and each answer goes back into the page, whose reply is the next outcome.
// One send runs as a chain: create and sign, broadcast, sent.
#include <algorithm>

#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/text.h"

namespace velmarin_desktop::model {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model";
namespace zorv = velmarin_wallet::zorv_mng;
namespace bdk = velmarin_wallet::bdk_mng;
namespace out = send_tx::outcome;

// The send page that a request of `wallet` was made for: an answer finds none once the page was
// closed, or replaced by one of another wallet.
send_tx::Model* page_of(Model& model, WalletId wallet) {
    if (!model.send_tx || model.send_tx->wallet_id != wallet) return nullptr;
    return &*model.send_tx;
}

void fee_estimates_answered(Model& model, WalletId wallet, bdk::Result result) {
    send_tx::Model* page = page_of(model, wallet);
    if (page == nullptr) return;
    auto& choice = page->fee_choice;
    if (!result) {
        VM_LOG_TO(kTarget, base::log::Level::Warn, "fee estimates failed: {}",
                  result.error().what());
        choice.suggested.reset();
        // Without suggestions only a typed rate can be used; the text typed earlier stays.
        if (std::holds_alternative<send_tx::FeeChoice::Preset>(choice.selected)) {
            choice.selected = send_tx::FeeChoice::Custom{};
        }
        return;
    }
    const auto* estimates = std::get_if<bdk::response::FeeEstimates>(&*result);
    VM_ASSERT(estimates != nullptr, "unexpected response");
    choice.suggested = estimates->estimates;
}

}  // namespace

void Model::process_send_tx(send_tx::Outcome outcome, Effects& effects) {
    if (!send_tx) return;
    const WalletId wallet = send_tx->wallet_id;
    const auto broadcast_answered = [wallet](Model& m, Effects& e, BroadcastResult result) {
        send_tx::Model* page = page_of(m, wallet);
        if (page == nullptr) return;
        if (!result) {
            m.process_send_tx(page->broadcast_failed(std::move(result.error())), e);
            return;
        }
        m.send_tx_sent(std::move(*result), e);
    };
    std::visit(
        base::Overloaded{
            [&](out::Nothing&) {},
            [&](out::Close&) { send_tx.reset(); },
            [&](out::Error& error) { show_error(std::move(error.text)); },
            [&](out::CreateLiquidTx& create) {
                const std::uint32_t count = build_tx::amp0_changes(create.request);
                amp0_change_addresses(
                    wallet, std::move(create.request), count,
                    [wallet](Model& m, Effects& e, LiquidTxResult result) {
                        send_tx::Model* page = page_of(m, wallet);
                        if (page == nullptr) return;
                        m.process_send_tx(result
                                              ? page->liquid_created(m.wallets, std::move(*result))
                                              : page->create_failed(std::move(result.error())),
                                          e);
                    },
                    effects);
            },
            [&](out::BroadcastLiquidTx& broadcast) {
                broadcast_liquid_tx(wallet, std::move(broadcast.tx), broadcast_answered, effects);
            },
            [&](out::StartPayjoin& start) {
                start_payjoin(wallet, std::move(start.fee_asset), effects);
            },
            [&](out::CreateBitcoinTx& create) {
                send_bdk_request(
                    bdk::request::CreateTx{
                        std::make_unique<bdk::CreateTxRequest>(std::move(create.request))},
                    [wallet](Model& m, Effects& e, bdk::Result created) {
                        m.btc_tx_created(
                            wallet, std::move(created),
                            [wallet](Model& m2, Effects& e2, BtcTxResult result) {
                                send_tx::Model* page = page_of(m2, wallet);
                                if (page == nullptr) return;
                                m2.process_send_tx(
                                    result ? page->btc_created(m2.wallets, std::move(*result))
                                           : page->create_failed(std::move(result.error())),
                                    e2);
                            },
                            e);
                    },
                    effects);
            },
            [&](out::BroadcastBitcoinTx& broadcast) {
                broadcast_btc_tx(wallet, std::move(broadcast.tx), broadcast_answered, effects);
            },
            [&](out::FetchFeeEstimates& fetch) {
                send_bdk_request(
                    bdk::request::FeeEstimates{fetch.electrum_id},
                    [wallet](Model& m, Effects&, bdk::Result result) {
                        fee_estimates_answered(m, wallet, std::move(result));
                    },
                    effects);
            },
        },
        outcome);
}

void Model::send_tx_sent(std::string txid, Effects& effects) {
    if (!send_tx || !std::holds_alternative<send_tx::state::Broadcasting>(send_tx->state)) return;
    const WalletId wallet = send_tx->wallet_id;
    send_tx->state = send_tx::state::Sent{txid};
    // The memo is stored as the user typed it, surrounding blanks included.
    if (!text::trim(send_tx->memo).empty()) {
        store_tx_memo(wallet, txid, send_tx->memo, effects);
    }
}

}  // namespace velmarin_desktop::model
