// The send page's state machine: the message arms other than the recipients' (send_tx_recipients)
// and the replies of the requests it causes.
#include "velmarin_desktop/src/model/send_tx.h"

#include <fmt/format.h>

#include <algorithm>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_wallet/src/payjoin.h"

namespace velmarin_desktop::model {

namespace send_tx {

namespace {

// The refusal for a message that the current state does not take. It goes through the Result
// channel, so update turns it into an Error outcome and the state stays as it was.
std::unexpected<std::string> unexpected_state() {
    return std::unexpected(std::string("unexpected state"));
}

std::unexpected<std::string> no_output(std::uint32_t index) {
    return std::unexpected(fmt::format("no output with index {}", index));
}

}  // namespace

// Both alternatives have a field named `amount`, so one generic visitor serves Liquid and Bitcoin;
// a new alternative without that field would not compile. The address and asset are carried over
// unchanged.
Output Output::with_amount(std::uint64_t amount) const {
    Output copy = *this;
    std::visit([&](auto& kind) { kind.amount = amount; }, copy.kind);
    return copy;
}

std::uint64_t Output::amount() const {
    return std::visit([](const auto& kind) { return kind.amount; }, kind);
}

// The pointer refers into this output, so it must not be kept past a change to the output or to
// the vector that holds it. Callers also use null as the test for a Bitcoin output.
const elements::AssetId* Output::liquid_asset() const {
    const auto* liquid = std::get_if<Liquid>(&kind);
    return liquid ? &liquid->asset_id : nullptr;
}

// A page is returned even when the wallet id is unknown. It then stays on Liquid and asks for
// nothing, and later steps that need the wallet report it as closed through wallet().
std::pair<Model, Outcome> Model::open(WalletId wallet_id, const Wallets& wallets) {
    Model page;
    page.wallet_id = wallet_id;
    const auto found = wallets.find(wallet_id);
    if (found == wallets.end()) return {std::move(page), outcome::Nothing{}};
    const wallet::Wallet& wallet = found->second;
    // Bitcoin is chosen only when it is the sole chain with accounts. A wallet with both kinds, or
    // with none, keeps the default of Liquid.
    if (wallet.accounts.empty() && !wallet.btc_accounts.empty()) page.chain = ui::Chain::Bitcoin;
    if (page.chain == ui::Chain::Bitcoin) {
        // Without a Bitcoin Electrum client there is nobody to ask, so the page opens with no
        // suggestions. Presets are then refused by select_fee_preset, while a custom rate can
        // still be typed.
        if (const auto electrum = wallet.btc_electrum_id()) {
            return {std::move(page), outcome::FetchFeeEstimates{*electrum}};
        }
    }
    return {std::move(page), outcome::Nothing{}};
}

// Dispatches one message to its arm. The arms return a Result whose error is plain text, and the
// end of this function folds that text into outcome::Error, so callers handle a single Outcome
// type. Arms that change what a review is built from first require Editing, which keeps outputs,
// chain and fees fixed while a review or a request exists.
Outcome Model::update(const Wallets& wallets, const ui::UiSendTx& message) {
    namespace msg = ui::send_tx_msg;
    const auto editing = [this] { return std::holds_alternative<state::Editing>(state); };
    Result result =
        std::visit(base::Overloaded{
                       // Closing is refused while a request runs: its answer must find the page.
                       [&](const ui::page_msg::Close&) -> Result {
                           if (std::holds_alternative<state::AwaitingFeeOffer>(state) ||
                               std::holds_alternative<state::Signing>(state) ||
                               std::holds_alternative<state::Broadcasting>(state)) {
                               return outcome::Nothing{};
                           }
                           return outcome::Close{};
                       },
                       [&](const msg::AddressChanged& m) -> Result {
                           if (!editing()) return unexpected_state();
                           return address_changed(wallets, m.address);
                       },
                       [&](const msg::AddOutput& m) -> Result {
                           if (!editing()) return unexpected_state();
                           return add_output(wallets, m);
                       },
                       [&](const msg::RemoveOutput& m) -> Result {
                           if (!editing()) return unexpected_state();
                           return remove_output(m.index);
                       },
                       [&](const msg::SetDeductFee& m) -> Result {
                           if (!editing()) return unexpected_state();
                           return set_deduct_fee(wallets, m.enabled);
                       },
                       [&](const msg::SelectDeductFeeOutput& m) -> Result {
                           if (!editing()) return unexpected_state();
                           return select_deduct_fee_output(wallets, m.index);
                       },
                       [&](const msg::SetFeeAsset& m) -> Result {
                           if (!editing()) return unexpected_state();
                           return set_fee_asset(wallets, m.asset_id);
                       },
                       [&](const msg::SetChain& m) -> Result {
                           if (!editing()) return unexpected_state();
                           auto found = wallet(wallets);
                           if (!found) return std::unexpected(std::move(found.error()));
                           return set_chain(**found, m.chain);
                       },
                       [&](const msg::SelectFeePreset& m) -> Result {
                           if (!editing()) return unexpected_state();
                           return select_fee_preset(m.index);
                       },
                       [&](const msg::SetCustomFeeRate& m) -> Result {
                           if (!editing()) return unexpected_state();
                           // The text is stored as typed, without parsing. A bad rate therefore
                           // shows up as an error from rate() in review(), not while the user is
                           // still typing.
                           fee_choice.custom_rate = m.sat_per_vb;
                           fee_choice.selected = FeeChoice::Custom{};
                           return outcome::Nothing{};
                       },
                       [&](const msg::SetMemo& m) -> Result {
                           // The one edit without a state check: the memo may change in every
                           // state, because neither the coin selection nor the review holds it.
                           memo = m.memo;
                           return outcome::Nothing{};
                       },
                       [&](const msg::Review&) -> Result {
                           if (!editing()) return unexpected_state();
                           return review(wallets);
                       },
                       [&](const msg::Back&) -> Result { return back(); },
                       [&](const ui::page_msg::Broadcast&) -> Result { return broadcast(wallets); },
                   },
                   message);
    if (!result) return outcome::Error{std::move(result.error())};
    return std::move(*result);
}

// Removing an output shifts those behind it, so the stored deduction index has to follow. With
// deduct_fee at 2, removing output 0 makes it 1, removing output 2 switches the deduction off, and
// removing output 3 leaves it at 2.
Model::Result Model::remove_output(std::uint32_t index) {
    if (index >= outputs.size()) return no_output(index);
    outputs.erase(outputs.begin() + index);
    if (deduct_fee) {
        if (*deduct_fee == index) {
            deduct_fee.reset();
        } else if (*deduct_fee > index) {
            --*deduct_fee;
        }
    }
    return outcome::Nothing{};
}

// A null asset means a Bitcoin output, which can always carry the fee; `fee_asset` is then not
// looked at. This lets callers use the same test on both chains.
bool Model::pays_fee(const Output& output, const elements::AssetId& fee_asset) const {
    const auto* asset = output.liquid_asset();
    return !asset || *asset == fee_asset;
}

// Switching on picks the first output that can pay the fee, and the user can move it with
// select_deduct_fee_output. If no output qualifies, the call fails and deduct_fee keeps its
// earlier value.
Model::Result Model::set_deduct_fee(const Wallets& wallets, bool enabled) {
    if (!enabled) {
        deduct_fee.reset();
        return outcome::Nothing{};
    }
    auto found = wallet(wallets);
    if (!found) return std::unexpected(std::move(found.error()));
    const wallet::Wallet& w = **found;
    const auto asset = fee_asset(w);
    const auto first =
        std::ranges::find_if(outputs, [&](const Output& o) { return pays_fee(o, asset); });
    if (first == outputs.end()) {
        return std::unexpected(texts::send::error::deduct_fee_no_output({.ticker = fee_ticker(w)}));
    }
    deduct_fee = static_cast<std::size_t>(first - outputs.begin());
    return outcome::Nothing{};
}

// Also switches the deduction on if it was off, since a set index is what enables it. The range
// check must come before outputs[index] is read.
Model::Result Model::select_deduct_fee_output(const Wallets& wallets, std::uint32_t index) {
    auto found = wallet(wallets);
    if (!found) return std::unexpected(std::move(found.error()));
    const wallet::Wallet& w = **found;
    if (index >= outputs.size()) return no_output(index);
    if (!pays_fee(outputs[index], fee_asset(w))) {
        return std::unexpected(
            texts::send::error::deduct_fee_wrong_output({.ticker = fee_ticker(w)}));
    }
    deduct_fee = index;
    return outcome::Nothing{};
}

// Switches the fee asset and keeps the deduction in line with it. With outputs sending A and B,
// the deduction on output 0 and the fee moving from A to B, deduct_fee becomes 1. If nothing sends
// B, the deduction is switched off and the fee is added on top.
Model::Result Model::set_fee_asset(const Wallets& wallets, const elements::AssetId& asset_id) {
    if (chain == ui::Chain::Bitcoin) {
        return std::unexpected(std::string("the fee asset is chosen for Liquid transactions"));
    }
    auto found = wallet(wallets);
    if (!found) return std::unexpected(std::move(found.error()));
    const wallet::Wallet& w = **found;
    const auto accepted = fee_assets(w);
    if (std::ranges::find(accepted, asset_id) == accepted.end()) {
        return std::unexpected(std::string("the fee can't be paid in that asset"));
    }
    // fee_asset() resolves the choice against what the wallet can pay with, so it is read before
    // and after the assignment. Comparing the two results detects a real change, also when the
    // earlier asset was a default and not a choice.
    const auto previous = fee_asset(w);
    fee_asset_choice = asset_id;
    const auto now = fee_asset(w);
    // A deduction from the old fee asset follows the fee to the new one; one from another
    // asset's output stays as the user set it.
    if (now != previous && deduct_fee && *deduct_fee < outputs.size()) {
        const auto* sent = outputs[*deduct_fee].liquid_asset();
        if (sent && *sent == previous) {
            const auto first = std::ranges::find_if(outputs, [&](const Output& o) {
                const auto* a = o.liquid_asset();
                return a && *a == now;
            });
            deduct_fee = first == outputs.end()
                             ? std::nullopt
                             : std::optional<std::size_t>(first - outputs.begin());
        }
    }
    return outcome::Nothing{};
}

// Outputs belong to one chain, so a switch discards them along with the deduction index that
// pointed into them. Memo and fee choice survive.
Model::Result Model::set_chain(const wallet::Wallet& wallet, ui::Chain to) {
    if (!has_accounts(wallet, to)) {
        return std::unexpected(std::string("the wallet has no accounts on that chain"));
    }
    // Choosing the current chain again must return before the clearing below, or the user would
    // lose the outputs already entered.
    if (to == chain) return outcome::Nothing{};
    chain = to;
    outputs.clear();
    deduct_fee.reset();
    // Estimates are asked for only while there are none, so switching back and forth does not
    // repeat the request once they have arrived. A missing Electrum client does not stop the
    // switch.
    if (to == ui::Chain::Bitcoin && !fee_choice.suggested) {
        if (const auto electrum = wallet.btc_electrum_id()) {
            return outcome::FetchFeeEstimates{*electrum};
        }
    }
    return outcome::Nothing{};
}

// Valid indexes are 0 to 2, and only while suggestions exist. The custom text is left alone, so it
// is still there when the user returns to it.
Model::Result Model::select_fee_preset(std::uint32_t index) {
    if (index > 2 || !fee_choice.suggested) {
        return std::unexpected(std::string("no such fee rate suggestion"));
    }
    fee_choice.selected = FeeChoice::Preset{index};
    return outcome::Nothing{};
}

// Turns the entered outputs into a review by one of three routes. Bitcoin, and Liquid with an
// L-BTC fee, select coins at once and end in Reviewing. A Liquid fee in another asset first needs
// a payjoin offer, so the page waits and payjoin_started finishes the job. Failures on each route
// leave the page in Editing.
Model::Result Model::review(const Wallets& wallets) {
    if (outputs.empty()) return std::unexpected(texts::send::error::no_outputs());
    prefill.reset();
    auto found = wallet(wallets);
    if (!found) return std::unexpected(std::move(found.error()));
    const wallet::Wallet& w = **found;

    if (chain == ui::Chain::Bitcoin) {
        const auto rate = fee_choice.rate();
        if (!rate) return std::unexpected(rate.error());
        auto selected = select_bitcoin(w, *rate);
        if (!selected) return std::unexpected(std::move(selected.error()));
        reviewed(std::move(selected->first), selected->second);
        return outcome::Nothing{};
    }
    const auto asset = fee_asset(w);
    const auto& lbtc = velmarin_wallet::network::parameters(w.network).policy_asset;
    // The null offer makes this an ordinary selection without the payjoin service.
    if (asset == lbtc) {
        auto selected = select_liquid(w, nullptr);
        if (!selected) return std::unexpected(std::move(selected.error()));
        reviewed(std::move(selected->first), selected->second);
        return outcome::Nothing{};
    }
    // The payjoin service pays L-BTC on the user's behalf, so the send itself may not spend any.
    const bool sends_lbtc = std::ranges::any_of(outputs, [&](const Output& o) {
        const auto* a = o.liquid_asset();
        return !a || *a == lbtc;
    });
    if (sends_lbtc) {
        return std::unexpected(texts::send::error::fee_asset_must_be_sent_asset(
            {.ticker = network_fee_ticker(w, ui::Chain::Liquid)}));
    }
    if (!w.server_connected) {
        return std::unexpected(
            texts::send::error::fee_server_not_connected({.ticker = fee_ticker(w)}));
    }
    // Set after the last check that can fail, so a refused review never leaves the page waiting
    // for an offer that was not requested.
    state = state::AwaitingFeeOffer{};
    return outcome::StartPayjoin{asset};
}

// From Reviewing the user returns to the form, whose outputs are intact because the review holds
// its own copies. From Sent it closes the page. In Editing, and while a request runs, it does
// nothing.
Model::Result Model::back() {
    if (std::holds_alternative<state::Reviewing>(state)) {
        state = state::Editing{};
        return outcome::Nothing{};
    }
    if (std::holds_alternative<state::Sent>(state)) return outcome::Close{};
    return outcome::Nothing{};
}

// Despite its name, this starts only the create-and-sign step. The signed transaction comes back
// through liquid_created or btc_created, and those return the outcome that broadcasts it.
Model::Result Model::broadcast(const Wallets& wallets) {
    auto found = wallet(wallets);
    if (!found) return std::unexpected(std::move(found.error()));
    const wallet::Wallet& w = **found;
    auto* reviewing = std::get_if<state::Reviewing>(&state);
    if (!reviewing) return unexpected_state();
    Review& shown = reviewing->review;

    Result result = std::visit(
        base::Overloaded{
            [&](const build_tx::BitcoinSelection& selection) -> Result {
                // The client id is not used here. The check stops the page from signing a
                // transaction while there is no connection to broadcast it through; btc_created
                // looks the id up again once signing is done.
                if (auto electrum = btc_electrum_id(w); !electrum) {
                    return std::unexpected(std::move(electrum.error()));
                }
                auto request = build_tx::bitcoin(w, selection.selection, selection.addresses);
                if (!request) return std::unexpected(std::move(request.error()));
                return outcome::CreateBitcoinTx{std::move(*request)};
            },
            [&](const build_tx::LiquidSelection& selection) -> Result {
                if (auto electrum = liquid_electrum_id(w); !electrum) {
                    return std::unexpected(std::move(electrum.error()));
                }
                auto request = build_tx::liquid(w, selection.selection, selection.addresses);
                if (!request) return std::unexpected(std::move(request.error()));
                // The payjoin parameters are added only if the selection was made with an offer; a
                // plain L-BTC send leaves the field as build_tx::liquid set it.
                if (selection.payjoin) request->payjoin = selection.payjoin->params(w.payjoin_url);
                return outcome::CreateLiquidTx{std::move(*request)};
            },
        },
        shown.selection);
    // The state moves on only if a request was built, so after an error the review is still shown
    // and can be confirmed again. `shown` refers into `state`: the temporary takes the review over
    // before the assignment destroys the old alternative.
    if (result) state = state::Signing{std::move(shown)};
    return result;
}

// The Electrum client is looked up anew because the wallet may have closed or lost its connection
// during signing. Both errors go through signed_tx, which takes the page out of Signing; returning
// them directly would leave it stuck there, with Close refused.
Outcome Model::liquid_created(const Wallets& wallets, elements::Transaction tx) {
    if (!std::holds_alternative<state::Signing>(state)) return outcome::Nothing{};
    auto found = wallet(wallets);
    if (!found) return signed_tx(std::unexpected(std::move(found.error())));
    auto electrum = liquid_electrum_id(**found);
    if (!electrum) return signed_tx(std::unexpected(std::move(electrum.error())));
    return signed_tx(outcome::BroadcastLiquidTx{*electrum, std::move(tx)});
}

Outcome Model::btc_created(const Wallets& wallets, bitcoin::Transaction tx) {
    if (!std::holds_alternative<state::Signing>(state)) return outcome::Nothing{};
    auto found = wallet(wallets);
    if (!found) return signed_tx(std::unexpected(std::move(found.error())));
    auto electrum = btc_electrum_id(**found);
    if (!electrum) return signed_tx(std::unexpected(std::move(electrum.error())));
    return signed_tx(outcome::BroadcastBitcoinTx{*electrum, std::move(tx)});
}

Outcome Model::signed_tx(std::expected<Outcome, std::string> result) {
    if (!result) return create_failed(std::move(result.error()));
    // The review travels along into Broadcasting so that a failed broadcast can show it again.
    if (auto* signing = std::get_if<state::Signing>(&state)) {
        state = state::Broadcasting{std::move(signing->review)};
    }
    return std::move(*result);
}

// Shared by both failure replies, with Busy naming the state whose request failed. A reply that
// finds another state changes nothing on the page, but its error is still returned for display.
template <class Busy>
Outcome Model::failed(std::string error) {
    if (auto* busy = std::get_if<Busy>(&state)) {
        // An expired offer makes the selection unusable, so showing the review again would let the
        // user confirm it once more. Going to Editing forces a new review and with it a new offer.
        if (busy->review.fee_offer_expired) {
            state = state::Editing{};
        } else {
            state = state::Reviewing{std::move(busy->review)};
        }
    }
    return outcome::Error{std::move(error)};
}

Outcome Model::create_failed(std::string error) {
    return failed<state::Signing>(std::move(error));
}

Outcome Model::broadcast_failed(std::string error) {
    return failed<state::Broadcasting>(std::move(error));
}

Outcome Model::payjoin_started(const Wallets& wallets,
                               std::expected<velmarin_wallet::payjoin::Order, std::string> offer) {
    if (!std::holds_alternative<state::AwaitingFeeOffer>(state)) return outcome::Nothing{};
    // Leaving the waiting state first means that every error return below ends in a form the user
    // can edit; a successful selection then replaces it with Reviewing.
    state = state::Editing{};
    if (!offer) {
        return outcome::Error{texts::send::error::fee_offer_failed({.err = offer.error()})};
    }
    auto found = wallet(wallets);
    if (!found) return outcome::Error{std::move(found.error())};
    const wallet::Wallet& w = **found;
    // The user may have chosen another fee asset since, or the old one may no longer be held.
    if (offer->asset_id != fee_asset(w)) {
        return outcome::Error{texts::send::error::fee_asset_changed()};
    }
    auto selected = select_liquid(w, &*offer);
    if (!selected) return outcome::Error{std::move(selected.error())};
    reviewed(std::move(selected->first), selected->second);
    return outcome::Nothing{};
}

// Finds the review in whichever state holds one, and acts only if it was built on this very offer.
// The outcome depends on whether a request is already running.
Outcome Model::payjoin_expired(const std::string& order_id) {
    Review* review = std::visit(
        [](auto& s) -> Review* {
            using S = std::decay_t<decltype(s)>;
            // These three states have a `review` member; the compile-time branch keeps the access
            // from being compiled for the others.
            if constexpr (std::is_same_v<S, state::Reviewing> ||
                          std::is_same_v<S, state::Signing> ||
                          std::is_same_v<S, state::Broadcasting>) {
                return &s.review;
            } else {
                return nullptr;
            }
        },
        state);
    if (review == nullptr) return outcome::Nothing{};
    const auto* selection = std::get_if<build_tx::LiquidSelection>(&review->selection);
    // Comparing order ids keeps the expiry of an earlier offer from dropping a review made with a
    // newer one. Bitcoin selections and plain Liquid ones have no offer to expire.
    if (selection == nullptr || !selection->payjoin || selection->payjoin->order_id != order_id) {
        return outcome::Nothing{};
    }
    // In Signing and Broadcasting this mark is the whole effect: failed() reads it if the request
    // does not succeed. In Reviewing the page drops the review just below, so a review waiting for
    // confirmation never carries the mark.
    review->fee_offer_expired = true;
    if (!std::holds_alternative<state::Reviewing>(state)) return outcome::Nothing{};
    state = state::Editing{};
    return outcome::Error{texts::send::error::fee_offer_expired()};
}

// Builds the review from copies, leaving the page's own outputs as entered. With outputs of 1000
// and 2000 and settled amounts of 1000 and 1950, the review shows 1950 while the form still has
// 2000 if the user goes back.
void Model::reviewed(Selection selection, const std::vector<std::uint64_t>& amounts) {
    // The loop below indexes `amounts` by output position, so the two must match in length and
    // order.
    VM_ASSERT(amounts.size() == outputs.size(), "one amount per output");
    Review review{.outputs = {}, .selection = std::move(selection), .fee_offer_expired = false};
    review.outputs.reserve(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        review.outputs.push_back(outputs[i].with_amount(amounts[i]));
    }
    state = state::Reviewing{std::move(review)};
}

bool has_accounts(const wallet::Wallet& wallet, ui::Chain chain) {
    return chain == ui::Chain::Liquid ? !wallet.accounts.empty() : !wallet.btc_accounts.empty();
}

// The pointer refers to the entry inside `wallets`, so it is good for the current call and must
// not be stored on the page. The page keeps the id and looks the wallet up each time.
std::expected<const wallet::Wallet*, std::string> Model::wallet(const Wallets& wallets) const {
    const auto found = wallets.find(wallet_id);
    if (found == wallets.end()) return std::unexpected(texts::common::wallet_closed());
    return &found->second;
}

// Accounts without a client are skipped, so one connected account is enough for the whole wallet
// to broadcast.
std::expected<velmarin_wallet::zorv_mng::ElectrumId, std::string> Model::liquid_electrum_id(
    const wallet::Wallet& wallet) {
    for (const auto& [kind, account] : wallet.accounts) {
        if (account.electrum_id) return *account.electrum_id;
    }
    return std::unexpected(texts::common::electrum_not_connected());
}

std::expected<velmarin_wallet::bdk_mng::ElectrumId, std::string> Model::btc_electrum_id(
    const wallet::Wallet& wallet) {
    if (const auto electrum = wallet.btc_electrum_id()) return *electrum;
    return std::unexpected(texts::common::electrum_not_connected());
}

}  // namespace send_tx

}  // namespace velmarin_desktop::model
