// The transfer dialog's state machine: its messages, and the answers of the requests it asks
// the application model for.
#include "velmarin_desktop/src/model/ostrelle_dialog/model.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/overloaded.h"
#include "platform/elements/src/address.h"
#include "velmarin_desktop/src/model/address_network.h"
#include "velmarin_desktop/src/model/build_tx.h"
#include "velmarin_desktop/src/model/ostrelle_dialog/usdt.h"
#include "velmarin_desktop/src/model/send_tx.h"
#include "velmarin_desktop/src/model/wallet.h"

namespace velmarin_desktop::model::ostrelle_dialog {

namespace {

namespace ostrelle = velmarin_wallet::ostrelle;
namespace zorv = velmarin_wallet::zorv_mng;
using velmarin_wallet::account::Account;

outcome::ShowError error(std::string text) {
    return outcome::ShowError{std::move(text)};
}
outcome::ShowError unexpected_state() {
    return error("unexpected state");
}

// The service's Liquid deposit address of a send pipe, if it can receive the wallet's USDt.
std::expected<elements::Address, std::string> deposit_address(const std::string& text,
                                                              const wallet::Wallet& wallet) {
    auto address = elements::Address::parse(text);
    if (!address) {
        return std::unexpected(
            fmt::format("Ostrelle sent an invalid deposit address: {}", address.error().what()));
    }
    // A plain Liquid address carries no blinding key, so an output paid to it would show its asset
    // and amount openly on the chain.
    if (!address->is_confidential()) {
        return std::unexpected(std::string("Ostrelle sent an unconfidential deposit address"));
    }
    // Parsing accepts an address by its form alone; this compares it with the wallet's own
    // network, so a well-formed address of a test network is refused too.
    if (!is_on_network(*address, wallet.network)) {
        return std::unexpected(std::string("Ostrelle sent a deposit address of another network"));
    }
    return std::move(*address);
}

}  // namespace

// The asset comes from the wallet's network parameters, not from the service. That makes it the
// independent side of the comparison in check_usdt, and the asset that balances and sends use
// here.
const elements::AssetId& network_usdt(const wallet::Wallet& wallet) {
    return velmarin_wallet::network::parameters(wallet.network).usdt_asset;
}

// Guards against paying an asset the service does not mean by USDt, or the reverse. It fails when
// the rates name no Liquid USDt at all, and when they name another asset than the network's.
std::expected<void, std::string> check_usdt(const ostrelle::Info& rates,
                                            const wallet::Wallet& wallet) {
    const auto named = rates.liquid_usdt();
    if (!named) return std::unexpected(named.error().what());
    const auto& usdt = network_usdt(wallet);
    if (*named != usdt) {
        return std::unexpected(fmt::format("Ostrelle names {} as Liquid USDt, not {}",
                                           named->to_string(), usdt.to_string()));
    }
    return {};
}

// The preconditions of the dialog: an open mainnet wallet with at least one of the two regular
// accounts. The account's id is not asked for here; regular_account_id reports a still loading one
// when a request needs it.
std::expected<Model, std::string> Model::open(WalletId wallet_id, const Wallets& wallets) {
    const auto found = wallets.find(wallet_id);
    if (found == wallets.end()) return std::unexpected(texts::common::wallet_closed());
    const wallet::Wallet& wallet = found->second;
    if (wallet.network != velmarin_wallet::network::Network::Mainnet) {
        return std::unexpected(texts::ostrelle::unavailable::mainnet_only());
    }
    if (!wallet.accounts.contains(Account::P2wpkh) &&
        !wallet.accounts.contains(Account::P2shWpkh)) {
        return std::unexpected(texts::ostrelle::unavailable::no_regular_account());
    }
    return Model{.wallet_id = wallet_id};
}

// Looked up anew for each message and answer, because the wallet can be closed while the dialog
// stays open. The reference points into `wallets`, so use it within the call and keep the id, not
// the reference, in the state.
std::expected<std::reference_wrapper<const wallet::Wallet>, std::string> Model::wallet(
    const Wallets& wallets) const {
    const auto found = wallets.find(wallet_id);
    if (found == wallets.end()) return std::unexpected(texts::common::wallet_closed());
    return std::cref(found->second);
}

std::expected<zorv::ElectrumId, std::string> Model::electrum_id(const wallet::Wallet& wallet) {
    return send_tx::Model::liquid_electrum_id(wallet);
}

// Native segwit goes first and the nested account is the fallback. An account can be listed before
// its id is known, in which case the caller gets the loading text instead of an id.
std::expected<zorv::AccountId, std::string> regular_account_id(const wallet::Wallet& wallet) {
    auto account = wallet.accounts.find(Account::P2wpkh);
    if (account == wallet.accounts.end()) account = wallet.accounts.find(Account::P2shWpkh);
    if (account == wallet.accounts.end()) {
        return std::unexpected(std::string("the wallet has no regular Liquid account"));
    }
    if (!account->second.account_id)
        return std::unexpected(texts::ostrelle::error::wallet_loading());
    return *account->second.account_id;
}

// Moves the state and returns what the application model has to do next; no request is sent from
// here. An outcome that asks for a request is paired with the state that waits for its answer, so
// set both together. Error returns in these handlers leave the state as it was.
Outcome Model::update(const Wallets& wallets, const ui::UiOstrelle& message) {
    namespace msg = ui::ostrelle_msg;
    const bool in_form = std::holds_alternative<state::Form>(state);
    return std::visit(
        base::Overloaded{
            [&](const msg::Close&) -> Outcome {
                // The transaction is being made or sent: the dialog stays until it is done.
                if (std::holds_alternative<state::Creating>(state) ||
                    std::holds_alternative<state::Broadcasting>(state)) {
                    // Both states hold the reviewed send, and sent() needs the dialog to hand over
                    // the pipe to store, so closing is ignored here. While a pipe is merely
                    // requested, closing is allowed.
                    return outcome::Nothing{};
                }
                return outcome::Close{};
            },
            [&](const msg::SetDirection& set) -> Outcome {
                if (set.direction == ui::TetherDirection::Send) {
                    const auto w = wallet(wallets);
                    // A closed wallet is not reported at this point: the direction still changes,
                    // and the steps that need the wallet report it.
                    if (w && w->get().is_watch_only()) {
                        return error(texts::wallet::error::watch_only());
                    }
                }
                // Outside the form the direction stays, since the shown deposit or send belongs to
                // the one chosen before.
                if (in_form) direction = set.direction;
                return outcome::Nothing{};
            },
            [&](const msg::RetryRates&) -> Outcome { return outcome::Nothing{}; },
            [&](const msg::SetAddress& set) -> Outcome {
                // Taken in whatever state the dialog is in. A send under way is not affected,
                // because it works on the SendTarget copied when Continue was pressed.
                address = set.address;
                return outcome::Nothing{};
            },
            [&](const msg::SetAmount& set) -> Outcome {
                amount = set.amount;
                return outcome::Nothing{};
            },
            [&](const msg::Max&) -> Outcome {
                if (!in_form) return unexpected_state();
                const auto w = wallet(wallets);
                if (!w) return error(w.error());
                // The whole USDt balance can be offered because the Liquid fee is paid on top and
                // takes nothing from it.
                amount =
                    ostrelle::format_units(w->get().balance_of(network_usdt(*w)), kUsdtDecimals);
                // Marks an amount written by the dialog itself; typed text arriving through
                // SetAmount leaves the counter alone.
                ++amount_rev;
                return outcome::Nothing{};
            },
            [&](const msg::SelectChain& select) -> Outcome {
                if (!in_form) return unexpected_state();
                const auto w = wallet(wallets);
                if (!w) return error(w.error());
                const wallet::Wallet& found = *w;
                const Chain chain = chain_of(select.chain);
                // A deposit address once made stays the chain's: it is shown again, no request.
                for (const auto& pipe : found.pipes) {
                    // Both ends have to match, since the list also holds send pipes. A pipe from
                    // Liquid to this chain names the chain as its destination and must not be
                    // shown as a deposit address.
                    if (pipe.deposit_chain == chain && pipe.destination_chain == Chain::Liquid) {
                        state = state::Deposit{chain, pipe.deposit_address};
                        return outcome::Nothing{};
                    }
                }
                // Missing rates do not stop a deposit, unlike a send in continue_; rates that are
                // there must name the right asset.
                if (found.ostrelle_info) {
                    if (auto checked = check_usdt(*found.ostrelle_info, found); !checked) {
                        return error(std::move(checked.error()));
                    }
                }
                const auto account = regular_account_id(found);
                if (!account) return error(account.error());
                // The new id comes after the last check that can fail, and makes answers to
                // earlier requests stale.
                request_id = RequestId::next();
                state = state::DepositRequested{chain};
                return outcome::RequestDeposit{request_id, *account, chain};
            },
            [&](const msg::Continue&) -> Outcome { return continue_(wallets); },
            [&](const msg::Back&) -> Outcome {
                // Going back drops the prepared send but not last_pipe, so Continue to the same
                // destination reuses that pipe. States that wait for an answer ignore Back, and a
                // finished send has no form to return to, so it closes.
                if (std::holds_alternative<state::Deposit>(state) ||
                    std::holds_alternative<state::Review>(state)) {
                    state = state::Form{};
                } else if (std::holds_alternative<state::Sent>(state)) {
                    return outcome::Close{};
                }
                return outcome::Nothing{};
            },
            [&](const msg::Send&) -> Outcome {
                const auto w = wallet(wallets);
                if (!w) return error(w.error());
                auto* review = std::get_if<state::Review>(&state);
                if (review == nullptr) return unexpected_state();
                // Checked before the transaction is made, so that a missing server leaves the user
                // in the review. The id is not kept; tx_created looks it up again when the
                // transaction is there.
                if (const auto electrum = electrum_id(*w); !electrum) {
                    return error(electrum.error());
                }
                // The reviewed coins, never a new selection: a retry after a failed creation or
                // broadcast spends the same inputs, so that the USDt cannot go out twice.
                auto request = build_tx::liquid(*w, review->send.selection.selection,
                                                review->send.selection.addresses);
                if (!request) return error(std::move(request.error()));
                // The send moves along with the state, so a failed creation can put the same one
                // back into the review. The request id stays that of the pipe request; the state
                // tells the pipe, creation and broadcast answers apart.
                state = state::Creating{std::move(review->send)};
                return outcome::CreateTx{
                    std::make_unique<zorv::CreateTxRequest>(std::move(*request)), request_id};
            },
        },
        message);
}

// Checks everything that can be known without the service before leaving the form, so that a
// refusal keeps what the user typed. Of two wrong fields the address is reported first.
Outcome Model::continue_(const Wallets& wallets) {
    if (!std::holds_alternative<state::Form>(state)) return unexpected_state();
    const auto w = wallet(wallets);
    if (!w) return error(w.error());
    if (!w->get().ostrelle_info) return error(texts::ostrelle::error::rates_loading());
    auto check = form(*w);
    if (!check.ready) {
        if (check.address_error) return error(std::move(*check.address_error));
        if (check.amount_error) return error(std::move(*check.amount_error));
        return error(texts::ostrelle::error::form_incomplete());
    }
    const auto account = regular_account_id(*w);
    if (!account) return error(account.error());
    SendTarget target = std::move(*check.ready);
    request_id = RequestId::next();
    // A copy, because the target is still compared and its address handed out below. The state has
    // to be set before the shortcut, as pipe_created accepts a pipe in this state only.
    state = state::PipeRequested{target};
    // Address and chain decide, not the amount: after a change from 10 to 20 USDt the same pipe
    // serves again and just the quote and the coins are worked out anew. The pipe is passed by
    // value, since pipe_created overwrites last_pipe.
    if (last_pipe && last_pipe->chain == target.chain && last_pipe->address == target.address) {
        return pipe_created(wallets, request_id, last_pipe->pipe);
    }
    return outcome::RequestPipe{std::move(target.address), request_id, *account, target.chain};
}

// Turns a pipe, fresh from the service or kept from before, into a send to review. Stale answers
// change nothing. After that the state is the form until all checks pass, so each error below
// leaves the user there.
Outcome Model::pipe_created(const Wallets& wallets, RequestId id, ostrelle::PipeCreated pipe) {
    auto* requested = std::get_if<state::PipeRequested>(&state);
    if (id != request_id || requested == nullptr) return outcome::Nothing{};
    // Moved out first: the next assignment destroys the state that `requested` points into.
    const SendTarget target = std::move(requested->target);
    state = state::Form{};

    const auto w = wallet(wallets);
    if (!w) return error(w.error());
    const wallet::Wallet& found = *w;
    if (!found.ostrelle_info) return error(texts::ostrelle::error::rates_gone());
    const ostrelle::Info& rates = *found.ostrelle_info;
    // Checked before the pipe is kept, so an unusable address is not remembered and the next
    // Continue asks the service again.
    auto address = deposit_address(pipe.deposit_address, found);
    if (!address) return error(std::move(address.error()));
    // Kept from here on, whatever fails below: Continue with the same destination then asks
    // the service for no second pipe.
    last_pipe = LastPipe{target.address, target.chain, pipe};

    if (auto checked = check_usdt(rates, found); !checked) return error(std::move(checked.error()));
    const auto& usdt = network_usdt(found);
    // Amounts are whole units counted with kUsdtDecimals, so both sides must agree on the scale.
    // For instance, 150000000 units are 1.5 at 8 decimals but 150 at 6. An asset without a balance
    // entry passes.
    if (const auto* entry = send_tx::balance_entry(found, usdt);
        entry != nullptr && entry->precision != kUsdtDecimals) {
        return error("the registry's USDt precision does not match Ostrelle's rates");
    }
    // The network fee and the minimum are those of this pipe, while the rest of the quote comes
    // from the wallet's current rates, which may have been refreshed since the form was checked.
    const auto payout =
        ostrelle::send_quote(rates, target.chain, target.amount, pipe.network_fee, pipe.min_payout);
    if (!payout) return error(payout.error().what());
    // A pipe without a minimum quotes 0 for an amount that does not cover the fee: the USDt
    // would be paid for nothing.
    if (*payout == 0) return error(std::string(kNothingPaidOut));

    // The Liquid fee is paid on top, never out of the USDt.
    auto selection = build_tx::liquid_select(
        found, {zorv::TxRecipient{*address, usdt, target.amount}}, std::nullopt);
    if (!selection) return error(std::move(selection.error()));

    // Holds all that the later steps need: Send rebuilds the transaction from the selection, and
    // sent() takes the pipe for storing. Moving the address out of `pipe` is fine because
    // last_pipe has its own copy.
    state = state::Review{PreparedSend{
        .selection = std::move(*selection),
        .quote = PayoutQuote{pipe.network_fee, pipe.expected_seconds, *payout},
        .pipe = ostrelle::Pipe{Chain::Liquid, std::move(pipe.deposit_address), target.chain,
                               target.address},
        .amount = target.amount,
        .asset = usdt,
    }};
    return outcome::Nothing{};
}

// Accepts the transaction while the dialog waits for it and passes it on for broadcasting.
Outcome Model::tx_created(const Wallets& wallets, RequestId id, elements::Transaction tx) {
    auto* creating = std::get_if<state::Creating>(&state);
    if (id != request_id || creating == nullptr) return outcome::Nothing{};
    const auto w = wallet(wallets);
    // Joins a closed wallet and a missing server into one error, so that both take the same way
    // back to the review.
    auto electrum = w ? electrum_id(*w)
                      : std::expected<zorv::ElectrumId, std::string>(std::unexpect, w.error());
    if (!electrum) {
        // The made transaction is dropped, but the selection survives, so another Send builds from
        // the same coins.
        state = state::Review{std::move(creating->send)};
        return error(std::move(electrum.error()));
    }
    state = state::Broadcasting{std::move(creating->send)};
    return outcome::Broadcast{std::move(tx), request_id, *electrum};
}

// Ends the send and returns its pipe, which the application model stores in the wallet. An empty
// result means a stale answer, and there is nothing to store.
std::optional<ostrelle::Pipe> Model::sent(RequestId id, std::string txid) {
    if (id != request_id) return std::nullopt;
    auto* broadcasting = std::get_if<state::Broadcasting>(&state);
    if (broadcasting == nullptr) return std::nullopt;
    // The pipe and the expected time are taken out before the state changes, as `broadcasting`
    // points into the state being replaced.
    auto pipe = std::move(broadcasting->send.pipe);
    const auto expected = broadcasting->send.quote.expected_seconds;
    state = state::Sent{pipe.destination_chain, std::move(txid), expected};
    return pipe;
}

}  // namespace velmarin_desktop::model::ostrelle_dialog
