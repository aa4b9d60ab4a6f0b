// One open peg dialog, owned by the application model from the moment the peg form opens until
// it is closed: the form as the user filled it, the stage of the order, and what the form's
// calculation keeps between renders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/model/peg/calc.h"
#include "velmarin_desktop/model/peg/selection.h"
#include "velmarin_desktop/model/peg/state.h"
#include "velmarin_desktop/ui/msg.h"
#include "velmarin_desktop/ui/page.h"
#include "velmarin_desktop/ui/peg.h"

namespace velmarin_desktop::model::peg {

struct Model {
    // The chosen fee-rate row; none until the user picks one, and one field for both
    // directions, read by the direction of the moment.
    std::optional<std::size_t> fee_rate_index;
    State state = state::Edit{};
    std::string address;          // the receiving address as typed, trimmed only where it is used
    std::string amount;           // the one typed amount, on the side `amount_is_recv` says
    std::string custom_fee_rate;  // in sat/vB, as typed
    // The sides as chosen; every use resolves them against the current lists first.
    std::optional<ui::PegChoiceId> from;
    std::optional<ui::PegChoiceId> to;
    std::map<WalletId, Estimates> estimates;
    // Filled by the calculation, which the view runs on a const dialog.
    mutable SelectionMemo selections;
    // Raised whenever the model itself rewrites or clears `amount`, so that the page then takes
    // the text over (and never overwrites what the user types).
    std::uint32_t amount_rev = 0;
    bool amount_is_recv = false;
    Selectors selectors;

    // Stand-in until the form model is built: a dialog with nothing chosen.
    static std::pair<Model, Outcome> open(std::optional<WalletId> wallet, const Wallets& wallets);
    // Stand-in until the form model is built: changes nothing.
    Outcome update(const Wallets& wallets, const ui::UiPeg& message);
    // Stand-in until the form view is built: an empty form.
    ui::Pages view(const Wallets& wallets) const;

    // The order's wallet while a created order's funding transaction may be sent.
    std::optional<WalletId> ready_order_wallet() const;

    // The sides in effect: the chosen ones while the lists offer them, else the fallbacks of
    // `effective_sender` and `effective_receiver`.
    ui::PegChoiceId effective_from(const Wallets& wallets) const;
    std::optional<ui::PegChoiceId> effective_to(const Wallets& wallets,
                                                const ui::PegChoiceId& sender) const;

    // The peg-in fee rate of `wallet`'s funding transaction in satoshi per 1000 weight units:
    // the chosen estimate (row 1 by default), or the custom rate as a row or once the estimates
    // failed. Fails with "peg.status.waiting_btc_fee_rates" until the estimates arrive, or with
    // the custom rate's error.
    std::expected<std::uint64_t, std::string> btc_fee_rate(const wallet::Wallet& wallet) const;
    // `FetchEstimates` when the sender is a wallet's Bitcoin side with a Bitcoin Electrum
    // connection that was never asked before (it is marked as asked), else `None`.
    Outcome fetch_estimates(const Wallets& wallets);

    // The calculation for the sending `wallet`, a peg-in when `peg_in`; or the one text that
    // stands in for the amounts: "peg.status.not_connected", the amount parser's error,
    // "peg.status.waiting_server_fees", a fee rate's failure or
    // "common.bitcoin_accounts_not_ready", checked in this order.
    std::expected<Calculation, std::string> calc(const wallet::Wallet& wallet, bool peg_in) const;
    // The amount rules of one direction around its selections: the target, the selection (again
    // with the probe coin when the wallet falls short) and the amounts that follow.
    Derived derive_amounts(Direction& direction, const std::optional<Typed>& typed) const;
    // Types the whole balance of the sending side as the send amount; fails with
    // "peg.error.pick_sending_wallet_first" or "peg.error.sending_wallet_closed", changing
    // nothing.
    std::expected<void, std::string> max(const Wallets& wallets);

private:
    // The memoised selection for `args`.
    SelectResult select(const SelectArgs& args, std::uint64_t available,
                        std::string_view ticker) const;
};

}  // namespace velmarin_desktop::model::peg
