// One open peg dialog, owned by the application model from the moment the peg form opens until
// it is closed: the form as the user filled it, the stage of the order, and what the form's
// calculation keeps between renders.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/bitcoin/src/transaction.h"
#include "platform/elements/src/transaction.h"
#include "velmarin_api/src/peg.h"
#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/model/peg/address.h"
#include "velmarin_desktop/src/model/peg/calc.h"
#include "velmarin_desktop/src/model/peg/selection.h"
#include "velmarin_desktop/src/model/peg/state.h"
#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/src/ui/page.h"
#include "velmarin_desktop/src/ui/peg.h"

namespace velmarin_desktop::model::peg {

// The server's answer to the order request: the order, or the text of why there is none.
using PegResult = std::expected<velmarin_api::PegResponse, std::string>;
// A funding transaction signed by the common send path, or the text of why there is none.
using BuiltTx =
    std::expected<std::variant<elements::Transaction, bitcoin::Transaction>, std::string>;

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

    // A new dialog, the shown wallet's first sending side chosen when it has one, and the
    // estimates request that side may need.
    static std::pair<Model, Outcome> open(std::optional<WalletId> wallet, const Wallets& wallets);
    // One message of the page. Close and Send are handled in every stage, the others only while
    // the form is edited (ignored otherwise). A refusal is an `Error` and changes nothing.
    Outcome update(const Wallets& wallets, const ui::UiPeg& message);
    // Turns the form into the order's request: the receiving wallet's address first, or the
    // server's order at once for a typed address. A refusal changes nothing but the request
    // counter: an id is taken before the receiving side is checked.
    std::expected<Outcome, std::string> continue_(const Wallets& wallets);
    // Chooses the sending side, which must be offered; a side other than the one in effect
    // clears the amount and the fee-rate choice.
    std::expected<void, std::string> set_from(const Wallets& wallets, const ui::PegChoiceId& id);
    // Chooses the receiving side, which must be offered for the sending side in effect.
    std::expected<void, std::string> set_to(const Wallets& wallets, const ui::PegChoiceId& id);
    // The server's peg address of an order funded from `wallet` on `chain`, parsed and checked
    // before any funds move to it: of the wallet's network, and confidential on Liquid. The
    // texts are fixed English.
    static std::expected<PegAddress, std::string> peg_address(const Wallets& wallets,
                                                              WalletId wallet, ui::Chain chain,
                                                              std::string_view text);
    // The wallet's Electrum connection of either chain, or "common.electrum_not_connected".
    static std::expected<velmarin_wallet::bdk_mng::ElectrumId, std::string> btc_electrum_id(
        const wallet::Wallet& wallet);
    static std::expected<velmarin_wallet::zorv_mng::ElectrumId, std::string> liquid_electrum_id(
        const wallet::Wallet& wallet);

    // The answers of the order's flow. Each applies only in the stage that waits for it (for
    // the request id it carries) and is dropped with `None` otherwise.
    Outcome address_ready(RequestId id, std::string address);
    Outcome address_failed(RequestId id, std::string error);
    Outcome peg_created(const Wallets& wallets, RequestId id, PegResult result,
                        std::chrono::system_clock::time_point now);
    Outcome tx_built(const Wallets& wallets, BuiltTx tx);

    // The one page of the dialog's stage: the form, the created order or the sent notice.
    ui::Pages view(const Wallets& wallets) const;
    // The peg-in rate labels: fast, normal and slow, each with its rate once the estimates are
    // ready.
    static std::vector<std::string> fee_rates(const Estimates* estimates);
    // The fee rows shown while the amounts cannot be worked out, each valued "-".
    static std::vector<ui::PegFeeRow> placeholder_rows(std::array<std::string, 3> labels,
                                                       std::optional<std::string> fourth);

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
    // Send: the funding transaction's create request for a created order that may be sent.
    std::expected<Outcome, std::string> send(const Wallets& wallets);
    ui::page::Peg form_view(const Wallets& wallets) const;
    std::optional<ui::PegAmounts> amounts_view(const Wallets& wallets,
                                               const ui::PegChoiceId& sender) const;

    // The memoised selection for `args`.
    SelectResult select(const SelectArgs& args, std::uint64_t available,
                        std::string_view ticker) const;
};

}  // namespace velmarin_desktop::model::peg
