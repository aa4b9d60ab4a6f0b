// The Instant Swap popup as the page draws it. It runs at every render, so the coins are summed
// once per view, not once per listed asset.
#include <algorithm>

#include "platform/base/src/saturating.h"
#include "velmarin_desktop/src/model/instant_swap/assets.h"
#include "velmarin_desktop/src/model/instant_swap/model.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_desktop/src/text.h"

namespace velmarin_desktop::model::instant_swap {

namespace {

// Gives the amounts of a quote that carries them, a live one or one above the balance, and null
// for the other states. The pointer looks into `quote`, so it holds no longer than that state
// does.
const QuoteAmounts* amounts_of(const QuoteState& quote) {
    if (const auto* live = std::get_if<quote_state::Quoted>(&quote)) return &live->amounts;
    if (const auto* low = std::get_if<quote_state::LowBalance>(&quote)) return &low->amounts;
    return nullptr;
}

}  // namespace

// An unknown wallet gives no page at all. Once the swap is sent, the page with its transaction id
// takes the place of the form, whatever the other fields still hold.
ui::Pages Model::view(const Wallets& wallets) const {
    const auto found = wallets.find(wallet_id);
    if (found == wallets.end()) return {};
    if (const auto* sent = std::get_if<accept_state::Sent>(&accept)) {
        return {ui::page::InstantSwapSent{base::ByteArray<32>(sent->txid.bytes)}};
    }
    const wallet::Wallet& w = found->second;
    const KnownAssets known(w);
    const auto balances = swap_balances(w);
    // Keeps the order of `list`; an asset that has no entry among the summed coins shows a balance
    // of 0 rather than being left out.
    const auto rows = [&](const std::vector<const wallet::AssetInfo*>& list) {
        std::vector<ui::SwapAsset> out;
        out.reserve(list.size());
        for (const auto* asset : list) {
            const auto sum = balances.find(asset->asset_id);
            out.push_back(ui::SwapAsset{
                .name = asset->name,
                .ticker = asset->ticker,
                .balance = amount_text(sum == balances.end() ? 0 : sum->second, asset->precision),
                .asset_id = asset->asset_id,
                .icon = asset->image,
                .precision = asset->precision,
            });
        }
        return out;
    };

    ui::page::InstantSwap page;
    page.deliver_assets = rows(deliver_list(w, known));
    // What can be received depends on what is delivered, so without a chosen deliver asset the
    // receive list is not filled.
    if (deliver_asset) page.receive_assets = rows(receive_list(w, known, *deliver_asset));

    const bool present = !text::trim(amount).empty();
    const QuoteAmounts* amounts = amounts_of(quote);
    // The counterpart of the typed amount. It stays empty while the field is blank, even if a
    // quote for the earlier text is still held.
    std::string other;
    if (present && amounts) {
        other = receive_typed
                    ? amount_text(amounts->deliver_amount, known.precision(deliver_asset))
                    : amount_text(amounts->receive_amount, known.precision(receive_asset));
    }
    // The typed side goes back exactly as entered, so a render does not reformat it under the
    // user's cursor. Just one of these two lines moves `other`.
    page.deliver_amount = receive_typed ? std::move(other) : amount;
    page.receive_amount = receive_typed ? amount : std::move(other);

    // The order matters: a failure shows even with a blank field, and a blank field hides the
    // state of an old quote.
    if (const auto* failed = std::get_if<quote_state::Failed>(&quote)) {
        page.status = ui::swap_status::Error{failed->text};
    } else if (!present) {
        page.status = ui::swap_status::Empty{};
    } else if (std::holds_alternative<quote_state::NoQuote>(quote)) {
        page.status = ui::swap_status::Waiting{};
    } else if (std::holds_alternative<quote_state::Quoted>(quote)) {
        page.status = ui::swap_status::Ready{};
    } else {
        // LowBalance is the one state left here; a new kind of quote state needs its own branch
        // above, or this `get` throws.
        const auto& low = std::get<quote_state::LowBalance>(quote);
        page.status =
            ui::swap_status::LowBalance{amount_text(low.available, known.precision(deliver_asset))};
    }

    const auto* market =
        deliver_asset && receive_asset ? find_market(w, *deliver_asset, *receive_asset) : nullptr;
    if (market != nullptr) {
        const auto* base = known.find(market->asset_pair.base);
        const auto* quote_asset = known.find(market->asset_pair.quote);
        // Without a quote the last known price keeps the line filled.
        const std::optional<double> price = amounts ? std::optional(amounts->price) : last_price;
        if (base && quote_asset && price) {
            // A quote asset of precision 0 still gets 2 decimals, and one of 8 gets 8.
            const int decimals = std::clamp<int>(quote_asset->precision, 2, 8);
            page.price = "1 " + base->ticker + " = " + fixed_text(*price, decimals) + " " +
                         quote_asset->ticker;
        }
        if (present && amounts && started && started->subscription) {
            const auto* fee_asset =
                started->subscription->fee_asset == AssetType::Base ? base : quote_asset;
            if (fee_asset != nullptr) {
                // A copy, so the quote stays as it was; fees of 100 and 50 units show as 150, and
                // a sum too large stops at the type's maximum.
                auto fee = amounts->server_fee;
                base::add_saturating(fee, amounts->fixed_fee);
                page.server_fee = amount_text(fee, fee_asset->precision) + " " + fee_asset->ticker;
            }
        }
    }

    page.revision = revision;
    page.connected = w.server_connected;
    page.markets_loaded = w.markets.has_value();
    page.deliver_asset = deliver_asset;
    page.receive_asset = receive_asset;
    page.receive_typed = receive_typed;
    page.busy = std::holds_alternative<accept_state::Accepting>(accept);
    return {std::move(page)};
}

}  // namespace velmarin_desktop::model::instant_swap
