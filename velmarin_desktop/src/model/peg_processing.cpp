// The application model's side of the peg dialog: the requests its outcomes ask for, the
// answers fed back into it, the order records kept in the wallet files, and the funding
// transaction's broadcast. Every answer finds the dialog again and is dropped once it is gone;
// the dialog itself drops answers for requests it no longer waits for.
#include <algorithm>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace velmarin_desktop::model {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model";
namespace bdk = velmarin_wallet::bdk_mng;
namespace zorv = velmarin_wallet::zorv_mng;
namespace amp0 = velmarin_wallet::amp0;
namespace kv = velmarin_wallet::kv_man;
namespace server = velmarin_wallet::server;
using velmarin_wallet::account::Account;
using AddressResult = std::expected<std::string, std::string>;

// Wraps the text so that it converts to any `std::expected` with a string error. The same helper
// therefore serves `PegResult`, `AddressResult` and `BuiltTx` below.
std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

// The server's answer to a Peg request, as the dialog takes it.
peg::PegResult peg_answer(server::Result result) {
    // The error must be ruled out first: the `std::get<Response>` on the next line throws if the
    // variant holds an error.
    if (auto* error = std::get_if<server::Error>(&result)) return fail(error->what());
    auto* order = std::get_if<velmarin_api::PegResponse>(&std::get<velmarin_api::Response>(result));
    // A response to some other method becomes an ordinary error for the dialog, where the wallet
    // managers' answers further down are asserted instead.
    if (order == nullptr) return fail("unexpected server response");
    return std::move(*order);
}

// No request id is involved here: the answer is filed under its wallet in whichever dialog is open
// when it arrives, replacing that wallet's earlier entry. The other answers go through a dialog
// method and `process_peg`; this one only changes the map.
void fee_estimates_answered(Model& model, WalletId wallet, bdk::Result result) {
    if (!model.peg) return;
    if (!result) {
        VM_LOG_TO(kTarget, base::log::Level::Warn, "fee estimates failed: {}",
                  result.error().what());
        // The failure is kept as a state of this wallet's estimates and goes to the log, not to
        // `show_error`, so the user gets no error message from here.
        model.peg->estimates.insert_or_assign(wallet, peg::estimates::Failed{});
        return;
    }
    const auto* answer = std::get_if<bdk::response::FeeEstimates>(&*result);
    VM_ASSERT(answer != nullptr, "unexpected response");
    const auto& rates = answer->estimates;
    model.peg->estimates.insert_or_assign(
        wallet, peg::estimates::Ready{rates.fast, rates.normal, rates.slow});
}

// One turn of the dialog's loop: `process_peg` sends a request, its continuation lands here, the
// dialog turns the answer into a new outcome, and that goes back into `process_peg`. The id lets
// the dialog recognise an answer to an older request.
void address_answered(Model& model, Effects& effects, peg::RequestId id, AddressResult address) {
    if (!model.peg) return;
    auto next = address ? model.peg->address_ready(id, std::move(*address))
                        : model.peg->address_failed(id, std::move(address.error()));
    model.process_peg(std::move(next), effects);
}

void order_answered(Model& model, Effects& effects, peg::RequestId id, server::Result result) {
    if (!model.peg) return;
    // The outcome is complete before `process_peg` runs. That order matters because a `Close` in
    // it resets `model.peg`, the very object that produced it.
    auto next =
        model.peg->peg_created(model.wallets, id, peg_answer(std::move(result)), model.wall_clock);
    model.process_peg(std::move(next), effects);
}

// The signed funding transaction of either chain, or why there is none.
template <class Tx>
void tx_answered(Model& model, Effects& effects, std::expected<Tx, std::string> result) {
    if (!model.peg) return;
    // Only a placeholder, since a `BuiltTx` needs some initial value; both branches below
    // overwrite it. Assigning in the success branch lets the one type hold either chain's
    // transaction.
    peg::BuiltTx built = fail(std::string());
    if (result) {
        built = std::move(*result);
    } else {
        built = fail(std::move(result.error()));
    }
    model.process_peg(model.peg->tx_built(model.wallets, std::move(built)), effects);
}

// Has the shape of a broadcast continuation, so both chains pass it by name. The effects stay
// unused because `peg_broadcast` starts no further request.
void broadcast_answered(Model& model, Effects&, BroadcastResult result) {
    model.peg_broadcast(std::move(result));
}

// Shared by the bdk and zorv managers, whose results differ in type but are read the same way;
// `Answer` names the response expected. Runs `then` once on either path, with the error's text or
// with the address as a string.
template <class Answer>
void manager_address_answered(Model& model, Effects& effects, Continuation<AddressResult> then,
                              const auto& result) {
    if (!result) return then(model, effects, fail(result.error().what()));
    const auto* answer = std::get_if<Answer>(&*result);
    VM_ASSERT(answer != nullptr, "unexpected response");
    then(model, effects, answer->address.to_string());
}

}  // namespace

// Carries out an outcome item by item. Requests get a continuation that captures only ids, never a
// pointer to the dialog, because the dialog may be closed or replaced before the answer comes. A
// request refused at once can run its continuation inside this call, so `process_peg` may be
// re-entered while the walk is still going on.
void Model::process_peg(peg::Outcome outcome, Effects& effects) {
    using Out = peg::Outcome;
    peg::walk(std::move(outcome), [&](Out item) {
        // The handlers take `item`'s alternatives by non-const reference: the item is this
        // lambda's own copy, so they can move the payload out of it.
        std::visit(base::Overloaded{
                       [&](Out::None&) {},
                       [&](Out::Many&) {},  // walked through already
                       [&](Out::Close&) { peg.reset(); },
                       [&](Out::StoreOrder& store) {
                           store_peg(std::move(*store.record), store.wallet, effects);
                       },
                       [&](Out::Error& error) { show_error(std::move(error.text)); },
                       [&](Out::FetchEstimates& fetch) {
                           send_bdk_request(
                               bdk::request::FeeEstimates{fetch.electrum},
                               [wallet = fetch.wallet](Model& m, Effects&, bdk::Result r) {
                                   fee_estimates_answered(m, wallet, std::move(r));
                               },
                               effects);
                       },
                       [&](Out::RequestAddress& request) {
                           request_payout_address(
                               request.wallet, request.chain,
                               [id = request.id](Model& m, Effects& e, AddressResult address) {
                                   address_answered(m, e, id, std::move(address));
                               },
                               effects);
                       },
                       [&](Out::Peg& order) {
                           // Moved, never copied: the request type may carry a key.
                           auto request = velmarin_api::Request::make<velmarin_api::Method::Peg>(
                               std::move(*order.body));
                           // Only the body has been moved out by now; `order.wallet` and
                           // `order.id` are still intact and are read here.
                           send_server_request(
                               order.wallet, std::move(request),
                               [id = order.id](Model& m, Effects& e, server::Result result) {
                                   order_answered(m, e, id, std::move(result));
                               },
                               effects);
                       },
                       [&](Out::CreateLiquidTx& create) {
                           // Counted in a statement of its own, before the request is moved. As an
                           // argument of the call below it could be evaluated after the move,
                           // argument order being unspecified, and would then count from an
                           // emptied request.
                           const std::uint32_t count = build_tx::amp0_changes(*create.request);
                           amp0_change_addresses(
                               create.wallet, std::move(*create.request), count,
                               [](Model& m, Effects& e, LiquidTxResult result) {
                                   tx_answered(m, e, std::move(result));
                               },
                               effects);
                       },
                       [&](Out::CreateBitcoinTx& create) {
                           // Two steps lie between this request and the dialog: bdk's answer goes
                           // to `btc_tx_created` with the wallet it belongs to, and only the
                           // `BtcTxResult` that comes out of that reaches `tx_answered`. The inner
                           // continuation uses its own model and effects, as it may run after the
                           // outer one has returned.
                           send_bdk_request(
                               bdk::request::CreateTx{std::move(create.request)},
                               [wallet = create.wallet](Model& m, Effects& e, bdk::Result created) {
                                   m.btc_tx_created(
                                       wallet, std::move(created),
                                       [](Model& m2, Effects& e2, BtcTxResult result) {
                                           tx_answered(m2, e2, std::move(result));
                                       },
                                       e);
                               },
                               effects);
                       },
                       [&](Out::BroadcastLiquid& broadcast) {
                           broadcast_liquid_tx(broadcast.wallet, std::move(*broadcast.tx),
                                               broadcast_answered, effects);
                       },
                       [&](Out::BroadcastBitcoin& broadcast) {
                           broadcast_btc_tx(broadcast.wallet, std::move(*broadcast.tx),
                                            broadcast_answered, effects);
                       },
                   },
                   item.kind);
    });
}

void Model::store_peg(velmarin_wallet::wallet_file::Peg record, WalletId wallet_id,
                      Effects& effects) {
    // The row must be built while `record` is whole, because the record is moved into the wallet's
    // list below.
    auto row = velmarin_wallet::wallet_file::peg_entry(record);
    // The write is requested before the wallet is looked up, so it goes out even if the wallet is
    // no longer open. A failed write is reported, but the copy in memory stays.
    send_kv_request(
        kv::Update{wallet_id, std::move(row.key), std::move(row.value)},
        [](Model& m, Effects&, kv::Result result) {
            if (!result) {
                m.show_error(texts::model::error::save_peg_order({.err = result.error().what()}));
            }
        },
        effects);
    const auto found = wallets.find(wallet_id);
    if (found == wallets.end()) return;
    wallet::Wallet& wallet = found->second;
    // Orders are unique by `order_id`: storing the same order again, for instance with more filled
    // in, replaces its entry and leaves the list at the same length.
    const auto kept = std::ranges::find(wallet.pegs, record.order_id,
                                        &velmarin_wallet::wallet_file::Peg::order_id);
    if (kept != wallet.pegs.end()) {
        *kept = std::move(record);
    } else {
        // Copied first, since `record` is moved from on the next line and the status request still
        // needs the id.
        const auto order_id = record.order_id;
        wallet.pegs.push_back(std::move(record));
        // Only a new order asks for its status here; replacing a known one does not.
        if (wallet.server_connected) {
            wallet::request_peg_status(*this, wallet_id, order_id, effects);
        }
    }
    // Has to follow the change to `wallet.pegs`, in both branches, or the list would be rebuilt
    // from the old records.
    transactions::rebuild(*this, wallet_id);
}

// Finds the account that receives payouts on `chain` and asks its backend for an address. Each
// refusal runs `then` before this function returns, so callers must have recorded what they wait
// for before asking. Both the peg dialog and the status popup come through here.
void Model::request_payout_address(WalletId wallet_id, ui::Chain chain,
                                   Continuation<AddressResult> then, Effects& effects) {
    const auto found = wallets.find(wallet_id);
    if (found == wallets.end()) return then(*this, effects, fail(texts::common::wallet_closed()));
    const wallet::Wallet& wallet = found->second;
    const auto account = wallet.payout_account(chain);
    if (!account) return then(*this, effects, fail(texts::model::error::no_account_on_chain()));

    if (const auto* btc = std::get_if<velmarin_wallet::account::BtcAccount>(&*account)) {
        const auto& data = wallet.btc_accounts.at(*btc);
        if (!data.account_id) {
            return then(*this, effects, fail(texts::common::bitcoin_account_not_ready()));
        }
        // The lambda is `mutable` because it gives `then` away when it runs; it can therefore
        // deliver one answer only.
        return send_bdk_request(
            bdk::request::Address{*data.account_id},
            [then = std::move(then)](Model& m, Effects& e, bdk::Result result) mutable {
                manager_address_answered<bdk::response::Address>(m, e, std::move(then), result);
            },
            effects);
    }

    // The Bitcoin case has returned on every path above, so the variant must hold an `Account`
    // here.
    const Account kind = std::get<Account>(*account);
    if (kind == Account::Amp0) {
        if (!wallet.amp0 || !wallet.amp0->connected) {
            return then(*this, effects, fail(texts::common::amp_backend_not_connected()));
        }
        // One of the two branches below runs the continuation, never both.
        auto shared = std::make_shared<Continuation<AddressResult>>(std::move(then));
        // Returns a text if the request was refused at once. The continuation is needed both in
        // the callback and for that refusal, hence the shared pointer instead of a move.
        auto refused = send_amp0_address_request(
            wallet_id,
            [shared](Model& m, Effects& e, amp0::Event event) {
                const auto* answer = std::get_if<amp0::event::Address>(&event);
                VM_ASSERT(answer != nullptr, "unexpected response");
                if (!answer->result) return (*shared)(m, e, fail(answer->result.error().what()));
                (*shared)(m, e, answer->result->address.to_string());
            },
            effects);
        if (refused) (*shared)(*this, effects, fail(std::move(*refused)));
        return;
    }
    // Both levels are checked: the outer value may be present while the `wallet_id` inside it is
    // still empty, and either gap means there is no registration to use.
    if (kind == Account::Amp2 && !(wallet.amp2_wallet_id && wallet.amp2_wallet_id->wallet_id)) {
        return then(*this, effects, fail(texts::model::error::amp2_unregistered()));
    }
    const auto& data = wallet.accounts.at(kind);
    if (!data.account_id) return then(*this, effects, fail(texts::common::account_not_ready()));
    send_zorv_request(
        zorv::request::Address{*data.account_id},
        [then = std::move(then)](Model& m, Effects& e, zorv::Result result) mutable {
            manager_address_answered<zorv::response::Address>(m, e, std::move(then), result);
        },
        effects);
}

// Ends the sending stage for either chain. Success moves the dialog on to `Sent`; failure puts the
// order back to `Ready` so that it can be sent again.
void Model::peg_broadcast(BroadcastResult result) {
    if (!peg) return;
    auto* created = std::get_if<peg::state::Created>(&peg->state);
    const bool sending = created != nullptr && created->order.tx_stage == peg::TxStage::Sending;
    // The error is shown whenever a dialog is open, even one that is not sending; only the stage
    // change depends on `sending`.
    if (!result) {
        // The records stay kept with the txid; Send builds and signs a new transaction.
        if (sending) created->order.tx_stage = peg::TxStage::Ready;
        show_error(std::move(result.error()));
        return;
    }
    // A success that arrives when the dialog is not sending must not overwrite the state it is in
    // now.
    if (!sending) return;
    // Read before the assignment below: that replaces the `Created` state which `created` points
    // into, and the pointer dangles afterwards.
    const bool peg_in = created->order.pending.peg_in;
    peg->state = peg::state::Sent{std::move(*result), peg_in};
}

}  // namespace velmarin_desktop::model
