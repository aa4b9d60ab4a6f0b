// Opening the popup, the choice of its assets and the popup's own messages.
#include "velmarin_desktop/src/model/instant_swap/model.h"

#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/instant_swap/assets.h"
#include "velmarin_desktop/src/model/instant_swap/inputs.h"
#include "velmarin_desktop/src/model/wallet.h"

namespace velmarin_desktop::model::instant_swap {

namespace {

using Result = std::expected<Outcomes, std::string>;

// The bare std::unexpected converts to whichever std::expected the caller returns, so one helper
// serves the wallet lookup, set_asset and the message handlers.
std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

}  // namespace

// An unknown wallet still gives a popup, with no assets and no outcomes. Otherwise the assets are
// chosen before restart, so that the first start already has a pair to ask for.
std::pair<Model, Outcomes> Model::open(WalletId wallet, const Wallets& wallets) {
    Model popup{.wallet_id = wallet};
    const auto found = wallets.find(wallet);
    if (found == wallets.end()) return {std::move(popup), Outcomes{}};
    popup.ensure_assets(found->second);
    auto outcomes = popup.restart(wallets);
    return {std::move(popup), std::move(outcomes)};
}

// The pointer leads into `wallets` and is good only while that entry stays there, so callers look
// it up again for each message instead of keeping it. They dereference twice: the expected, then
// the pointer.
std::expected<const wallet::Wallet*, std::string> Model::wallet(const Wallets& wallets) const {
    const auto found = wallets.find(wallet_id);
    if (found == wallets.end()) return fail(texts::common::wallet_closed());
    return &found->second;
}

void Model::ensure_assets(const wallet::Wallet& wallet) {
    const KnownAssets known(wallet);
    // The deliver asset is settled first because the receive list is built from it.
    const auto deliver = deliver_list(wallet, known);
    // With nothing to deliver there is no pair at all, so a receive asset chosen earlier goes too.
    if (deliver.empty()) {
        deliver_asset.reset();
        receive_asset.reset();
        return;
    }
    const auto& network = velmarin_wallet::network::parameters(wallet.network);
    if (!deliver_asset || !contains(deliver, *deliver_asset)) {
        deliver_asset = contains(deliver, network.policy_asset) ? network.policy_asset
                                                                : deliver.front()->asset_id;
    }
    const auto receive = receive_list(wallet, known, *deliver_asset);
    // A choice that still fits the possibly new deliver asset is kept; the defaults below apply
    // only when it is absent or no longer listed.
    if (receive_asset && contains(receive, *receive_asset)) return;
    if (contains(receive, network.usdt_asset)) {
        receive_asset = network.usdt_asset;
    } else if (!receive.empty()) {
        receive_asset = receive.front()->asset_id;
    } else {
        receive_asset.reset();
    }
}

// The state, the wallet and the asset are checked before any field changes, so a refused choice
// leaves the model and its running subscription as they were.
std::expected<Outcomes, std::string> Model::set_asset(Side side, const AssetId& asset,
                                                      const Wallets& wallets) {
    if (!is_idle()) return fail("unexpected state");
    const auto found = wallet(wallets);
    if (!found) return fail(found.error());
    const wallet::Wallet& w = **found;
    const KnownAssets known(w);
    if (side == Side::Receive) {
        if (!deliver_asset) return fail("no deliver asset");
        // The list depends on the current deliver asset, so an asset may be refused here and
        // accepted after another deliver choice.
        if (!contains(receive_list(w, known, *deliver_asset), asset)) return fail("unknown asset");
        receive_asset = asset;
    } else {
        if (!contains(deliver_list(w, known), asset)) return fail("unknown asset");
        // The old deliver asset is kept aside because it may become the receive asset below.
        const auto previous = std::exchange(deliver_asset, asset);
        // Choosing the asset on the other side swaps the two places when the market allows it.
        const auto receive = receive_list(w, known, asset);
        // A receive asset that still pairs with the new deliver asset stays, hence the empty
        // branch. Otherwise the old deliver asset is tried: with L-BTC to USDt, choosing USDt to
        // deliver gives USDt to L-BTC, provided the receive list for USDt lacks USDt and has
        // L-BTC. The first listed asset is the last resort.
        if (receive_asset && contains(receive, *receive_asset)) {
        } else if (previous && contains(receive, *previous)) {
            receive_asset = previous;
        } else if (!receive.empty()) {
            receive_asset = receive.front()->asset_id;
        } else {
            receive_asset.reset();
        }
    }
    // After a deliver choice both assets already fit their lists. After a receive choice the
    // deliver asset may have left its list since it was picked, and then both are settled again.
    ensure_assets(w);
    // The price belonged to the former pair and would mislead beside the new one.
    last_price.reset();
    return restart(wallets);
}

// The handlers return a Result, and their errors meet at the end in one place. The time goes
// unused, as no message handled here depends on a quote's expiry.
Outcomes Model::update(const Wallets& wallets, const ui::UiInstantSwap& message, Instant) {
    if (is_order_form()) return {};
    namespace m = ui::swap_msg;
    // Typing during an accept is dropped without an error. The revision stays as it is, since the
    // text came from the user and the model rewrote nothing.
    const auto amount_typed = [&](bool receive, const std::string& text) -> Result {
        if (!is_idle()) return Outcomes{};
        receive_typed = receive;
        amount = text;
        return restart(wallets);
    };
    Result result =
        std::visit(base::Overloaded{
                       [&](const ui::page_msg::Close&) -> Result {
                           // The answer to a running accept must find this popup again, so closing
                           // waits until the accept has ended.
                           if (std::holds_alternative<accept_state::Accepting>(accept))
                               return Outcomes{};
                           Outcomes out;
                           const auto stopped = std::exchange(started, std::nullopt);
                           // A start that had not yet emitted start_quotes has nothing to stop at
                           // the server. StopQuotes goes ahead of Close, which drops the popup.
                           if (stopped && stopped->requested)
                               out.emplace_back(outcome::StopQuotes{});
                           out.emplace_back(outcome::Close{});
                           return out;
                       },
                       [&](const m::SetDeliverAsset& m) {
                           return set_asset(Side::Deliver, m.asset_id, wallets);
                       },
                       [&](const m::SetReceiveAsset& m) {
                           return set_asset(Side::Receive, m.asset_id, wallets);
                       },
                       [&](const m::SetDeliverAmount& m) { return amount_typed(false, m.amount); },
                       [&](const m::SetReceiveAmount& m) { return amount_typed(true, m.amount); },
                       [&](const m::Flip&) -> Result {
                           if (!is_idle()) return fail("unexpected state");
                           const auto found = wallet(wallets);
                           if (!found) return fail(found.error());
                           // The typed text stays with the asset it was typed for.
                           std::swap(deliver_asset, receive_asset);
                           // With "1" typed to deliver L-BTC, the flip puts L-BTC on the receive
                           // side, so the "1" must now count as the receive amount.
                           receive_typed = !receive_typed;
                           ++revision;
                           // The reversed pair may not be on offer, in which case one or both
                           // assets are replaced before the restart.
                           ensure_assets(**found);
                           return restart(wallets);
                       },
                       [&](const m::Max&) -> Result {
                           if (!is_idle()) return fail("unexpected state");
                           const auto found = wallet(wallets);
                           if (!found) return fail(found.error());
                           if (!deliver_asset) return fail("no deliver asset");
                           const auto* asset = KnownAssets(**found).find(*deliver_asset);
                           if (asset == nullptr) return fail("unknown asset");
                           // The swap_account filter leaves out AMP2, whose coins a swap can't
                           // offer, so the sum doesn't promise more than the swap accounts hold.
                           const auto balance = (*found)->balance_in(*deliver_asset, swap_account);
                           if (balance == 0) return fail(texts::swap::error::nothing_to_deliver());
                           // The balance is an amount of the deliver asset, even if the receive
                           // amount was the one typed before.
                           receive_typed = false;
                           amount = amount_text(balance, asset->precision);
                           ++revision;
                           return restart(wallets);
                       },
                       [&](const ui::page_msg::Swap&) -> Result { return Outcomes{}; },
                   },
                   message);
    // A refusal reaches the user as a message; the handlers' checks fail before they change the
    // assets or the amount.
    if (!result) return only(outcome::ShowError{std::move(result.error())});
    return std::move(*result);
}

}  // namespace velmarin_desktop::model::instant_swap
