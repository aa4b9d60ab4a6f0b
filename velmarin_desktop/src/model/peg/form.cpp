// The peg form's state machine: opening, the page's messages, the sides, Continue, which turns
// the form into the order's request, and Send, which asks for the funding transaction.
#include <algorithm>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/build_tx.h"
#include "velmarin_desktop/src/model/peg/fee_rates.h"
#include "velmarin_desktop/src/model/peg/model.h"
#include "velmarin_desktop/src/model/peg/sides.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_desktop/src/text.h"

namespace velmarin_desktop::model::peg {

namespace {

namespace error = texts::peg::error;
using ui::peg_choice::Wallet;

// The unexpected value converts to any std::expected with a string error, so functions with
// different success types share this helper.
std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

// Folds a refusal into `Outcome::Error`. The success value is moved out because outcomes can own
// their request through a unique_ptr and so cannot be copied.
Outcome outcome_of(std::expected<Outcome, std::string> result) {
    if (!result) return Outcome::Error{std::move(result.error())};
    return std::move(*result);
}

// An id that the list does not hold gives an empty label, not a failure.
std::string label_of(const std::vector<Entry>& entries, const ui::PegChoiceId& id) {
    const auto found = std::ranges::find(entries, id, &Entry::id);
    return found == entries.end() ? std::string() : found->label;
}

}  // namespace

// Takes the first sending entry that belongs to `wallet`. Without a wallet or a match `from` stays
// unset, and `effective_from` supplies the fallback.
std::pair<Model, Outcome> Model::open(std::optional<WalletId> wallet, const Wallets& wallets) {
    Model dialog;
    if (wallet) {
        for (const auto& entry : from_entries(wallets)) {
            const auto* side = std::get_if<Wallet>(&entry.id);
            if (side != nullptr && side->wallet == *wallet) {
                dialog.from = entry.id;
                break;
            }
        }
    }
    // Runs after `from` is set, since the request depends on the sender in effect, and before the
    // move, since it marks the wallet as asked in `dialog` itself.
    Outcome outcome = dialog.fetch_estimates(wallets);
    return {std::move(dialog), std::move(outcome)};
}

Outcome Model::update(const Wallets& wallets, const ui::UiPeg& message) {
    namespace msg = ui::peg_msg;
    if (std::holds_alternative<ui::page_msg::Close>(message)) return Outcome::Close{};
    // Comes before the Edit check because `send` works on a created order, a stage in which the
    // form's own messages are ignored.
    if (std::holds_alternative<ui::page_msg::Send>(message)) return outcome_of(send(wallets));
    // The form is read only once Continue was accepted.
    if (!std::holds_alternative<state::Edit>(state)) return Outcome::None{};
    // A refusal ends here as an error; only an accepted change goes on to ask for estimates.
    const auto then_estimates = [&](std::expected<void, std::string> done) -> Outcome {
        if (!done) return Outcome::Error{std::move(done.error())};
        return fetch_estimates(wallets);
    };
    return std::visit(
        base::Overloaded{
            [&](const msg::SetFrom& m) { return then_estimates(set_from(wallets, m.id)); },
            [&](const msg::SetTo& m) { return then_estimates(set_to(wallets, m.id)); },
            [&](const msg::SetAddress& m) {
                // Even edits that leave the sender alone end in `fetch_estimates`: the sender is
                // resolved against the current wallets, so its Bitcoin connection may be new since
                // the last message.
                address = m.address;
                return fetch_estimates(wallets);
            },
            [&](const msg::SetSendAmount& m) {
                // Text and flag change together, as one field serves both sides. `amount_rev`
                // stays as it is because the page already shows this text.
                amount = m.amount;
                amount_is_recv = false;
                return fetch_estimates(wallets);
            },
            [&](const msg::SetRecvAmount& m) {
                amount = m.amount;
                amount_is_recv = true;
                return fetch_estimates(wallets);
            },
            [&](const msg::SelectFeeRate& m) {
                fee_rate_index = m.index;
                return fetch_estimates(wallets);
            },
            [&](const msg::SetCustomFeeRate& m) {
                custom_fee_rate = m.sat_per_vb;
                return fetch_estimates(wallets);
            },
            [&](const msg::Max&) { return then_estimates(max(wallets)); },
            [&](const msg::Continue&) { return outcome_of(continue_(wallets)); },
            [](const auto&) -> Outcome { return Outcome::None{}; },
        },
        message);
}

std::expected<void, std::string> Model::set_from(const Wallets& wallets,
                                                 const ui::PegChoiceId& id) {
    // The check comes first, so a refused side leaves the amount, the fee row and `from`
    // untouched.
    if (auto offered = check_sender(wallets, id); !offered) return offered;
    // Amounts and fee rows of another side mean nothing here: the page starts that side afresh.
    if (id != effective_from(wallets)) {
        amount.clear();
        // Without the new revision the page would keep showing the old text over an empty
        // `amount`.
        ++amount_rev;
        fee_rate_index.reset();
    }
    // Assigned after the comparison above, which needs the previous side. Picking explicitly the
    // side that was already the fallback therefore keeps the amount.
    from = id;
    return {};
}

std::expected<void, std::string> Model::set_to(const Wallets& wallets, const ui::PegChoiceId& id) {
    // Offered is judged against the sender in effect now. A later change of sender does not touch
    // `to`; `effective_to` resolves it again on use.
    if (auto offered = check_receiver(wallets, effective_from(wallets), id); !offered) {
        return offered;
    }
    to = id;
    return {};
}

std::expected<Outcome, std::string> Model::continue_(const Wallets& wallets) {
    const ui::PegChoiceId sender = effective_from(wallets);
    const auto receiver = effective_to(wallets, sender);
    if (!receiver) return fail(error::pick_receiver());

    // Everything is gathered in this local and moved into `state` only on success, so each refusal
    // below leaves the form editable.
    Pending pending;
    if (const auto* side = std::get_if<Wallet>(&sender)) {
        const auto found = wallets.find(side->wallet);
        if (found == wallets.end()) return fail(error::sending_wallet_closed());
        const wallet::Wallet& wallet = found->second;
        // The sending chain decides the direction: Bitcoin is a peg-in, Liquid a peg-out.
        pending.peg_in = side->chain == ui::Chain::Bitcoin;
        auto calculation = calc(wallet, pending.peg_in);
        if (!calculation) return fail(std::move(calculation.error()));
        // `calc` fails outright when no amounts can be worked out; a calculation that succeeds can
        // still carry an error of its own. Both stop the order.
        if (calculation->error) return fail(std::move(*calculation->error));
        if (!calculation->amounts || !calculation->selection) return fail(error::amount_empty());
        if (!pending.peg_in) {
            const auto rate = payout_fee_rate(wallet, fee_rate_index, custom_fee_rate);
            if (!rate) return fail(rate.error());
            pending.payout_fee_rate = *rate;
        }
        // The order is funded with the very coins that priced what the user saw.
        pending.selection = std::move(calculation->selection);
        pending.total = calculation->amounts->total;
        pending.network_fee = calculation->amounts->network_fee;
        pending.peg_amount = calculation->amounts->peg_amount;
        pending.recv_amount = calculation->amounts->recv_amount;
        pending.wallet = side->wallet;
    } else if (std::holds_alternative<ui::peg_choice::External>(sender)) {
        // With an outside payer the order belongs to the receiving wallet, so a typed address is
        // refused. Here the receiving chain gives the direction: Liquid is a peg-in. `selection`
        // stays empty, by which `peg_created` knows that no wallet funds the order.
        const auto* paid = std::get_if<Wallet>(&*receiver);
        if (paid == nullptr) return fail(error::pick_both_sides());
        pending.peg_in = paid->chain == ui::Chain::Liquid;
        pending.wallet = paid->wallet;
    } else {
        return fail(error::pick_both_sides());
    }
    const auto order_wallet = wallets.find(pending.wallet);
    if (order_wallet == wallets.end()) return fail(texts::common::wallet_closed());
    pending.network = order_wallet->second.network;

    // The labels are stored as text because the lists they come from are rebuilt from the wallets
    // and may change while the order lives.
    pending.from_label = label_of(from_entries(wallets), sender);
    const std::string typed(text::trim(address));
    const bool to_address = std::holds_alternative<ui::peg_choice::Address>(*receiver);
    pending.to_label = to_address ? typed : label_of(to_entries(wallets, sender), *receiver);

    // Taken before the receiving side is checked: a refused Continue uses its id up too.
    const RequestId id = RequestId::next();
    if (const auto* paid = std::get_if<Wallet>(&*receiver)) {
        // The receiver may be another wallet than the one the order belongs to, so it needs its
        // own check.
        if (!wallets.contains(paid->wallet)) return fail(error::receiving_wallet_closed());
        pending.recv_wallet = paid->wallet;
        const ui::Chain chain = paid->chain;
        const WalletId recv_wallet = paid->wallet;
        // No order request yet: `recv_addr` is still missing, and `address_ready` fills it in and
        // builds the request when the answer carries this id.
        state = state::Requesting{std::move(pending), id};
        return Outcome::RequestAddress{id, recv_wallet, chain};
    }
    if (!to_address) return fail(error::pick_receiver());
    if (typed.empty()) return fail(error::receive_address_empty());
    if (auto checked = check_address(wallets, sender, typed); !checked) {
        return fail(std::move(checked.error()));
    }
    pending.recv_addr = typed;
    // The body and the wallet id are taken before `pending` moves into the state, and the body
    // after `recv_addr` is set.
    auto body = std::make_unique<velmarin_api::PegRequest>(pending.peg_request());
    const WalletId wallet = pending.wallet;
    state = state::Requesting{std::move(pending), id};
    return Outcome::Peg{std::move(body), id, wallet};
}

std::expected<Outcome, std::string> Model::send(const Wallets& wallets) {
    auto* created = std::get_if<state::Created>(&state);
    if (created == nullptr) return fail("unexpected state");
    // A reference into `state`, so the stage changes below take effect in the dialog.
    Order& order = created->order;
    // Ready only ever follows a wallet sender's order, which has its selection.
    if (order.tx_stage != TxStage::Ready || !order.pending.selection) {
        return fail(error::tx_not_ready());
    }
    const auto found = wallets.find(order.pending.wallet);
    if (found == wallets.end()) return fail(error::sending_wallet_closed());
    const wallet::Wallet& wallet = found->second;
    const Selection& selection = *order.pending.selection;
    // Parsed again although `peg_created` checked it: the order keeps only the text, and the
    // wallets may have changed since.
    auto address = peg_address(wallets, wallet.id, selection.chain(), order.peg_addr);
    if (!address) return fail(std::move(address.error()));

    if (const auto* liquid = std::get_if<Selection::Liquid>(&selection.kind)) {
        // The id itself is not used here. `tx_built` needs a connection to broadcast, so without
        // one nothing is signed.
        if (auto electrum = liquid_electrum_id(wallet); !electrum) {
            return fail(std::move(electrum.error()));
        }
        auto request = build_tx::liquid(wallet, liquid->res,
                                        {std::get<elements::Address>(std::move(*address))});
        if (!request) return fail(std::move(request.error()));
        // Set only once the request exists: a failure above stays at Ready and Send can be
        // repeated. From here a second Send is refused, and `tx_built` accepts the signed
        // transaction.
        order.tx_stage = TxStage::Signing;
        return Outcome::CreateLiquidTx{
            std::make_unique<velmarin_wallet::zorv_mng::CreateTxRequest>(std::move(*request)),
            wallet.id};
    }
    if (auto electrum = btc_electrum_id(wallet); !electrum) {
        return fail(std::move(electrum.error()));
    }
    // Both `std::get` calls rely on the selection being Bitcoin here and on `peg_address` having
    // parsed for that same chain.
    auto request = build_tx::bitcoin(wallet, std::get<Selection::Bitcoin>(selection.kind).res,
                                     {std::get<bitcoin::Address>(std::move(*address))});
    if (!request) return fail(std::move(request.error()));
    order.tx_stage = TxStage::Signing;
    return Outcome::CreateBitcoinTx{
        std::make_unique<velmarin_wallet::bdk_mng::CreateTxRequest>(std::move(*request)),
        wallet.id};
}

std::expected<velmarin_wallet::bdk_mng::ElectrumId, std::string> Model::btc_electrum_id(
    const wallet::Wallet& wallet) {
    if (auto id = wallet.btc_electrum_id()) return *id;
    return fail(texts::common::electrum_not_connected());
}

std::expected<velmarin_wallet::zorv_mng::ElectrumId, std::string> Model::liquid_electrum_id(
    const wallet::Wallet& wallet) {
    // Takes the first account that has a connection, skipping those without one.
    for (const auto& [kind, account] : wallet.accounts) {
        if (account.electrum_id) return *account.electrum_id;
    }
    return fail(texts::common::electrum_not_connected());
}

}  // namespace velmarin_desktop::model::peg
