// What the send page shows: the form while the user edits, the confirmation while a selection is
// reviewed, signed or broadcast, and the sent page. A pure function of the page and its wallet,
// run on every render: the wallet's coins are walked once for all the balances it needs.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/overloaded.h"
#include "platform/base/src/saturating.h"
#include "velmarin_desktop/src/model/send_tx.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_desktop/src/text.h"
#include "velmarin_wallet/src/amount.h"

namespace velmarin_desktop::model::send_tx {

namespace {

namespace utxo_select = velmarin_common::utxo_select;
namespace btc_select = velmarin_common::btc_select;
using velmarin_types::asset_precision::AssetPrecision;
using velmarin_wallet::network::Network;

// Serves also as the number of decimals for Liquid assets that have no balance row.
constexpr std::uint8_t kBitcoinDecimals = 8;
// At this rate a Bitcoin fee is high whatever the amount.
constexpr double kHighFeeRate = 300.0;

// Every Liquid coin of the wallet's accounts summed per asset, saturating as balance_of does.
std::map<elements::AssetId, std::uint64_t> liquid_sums(const wallet::Wallet& wallet) {
    // Indexing creates a zero sum at the first coin of an asset. An asset without coins has no
    // entry at all, so readers must use find().
    std::map<elements::AssetId, std::uint64_t> sums;
    for (const auto& [kind, account] : wallet.accounts) {
        for (const auto& coin : account.utxos) {
            base::add_saturating(sums[coin.unblinded.asset], coin.unblinded.value);
        }
    }
    return sums;
}

// The rows of the page's outputs, or the review's.
std::vector<ui::TxOutput> output_rows(const wallet::Wallet& wallet,
                                      const std::vector<Output>& outputs,
                                      const elements::AssetId& fee_asset) {
    std::vector<ui::TxOutput> rows;
    rows.reserve(outputs.size());
    for (const auto& output : outputs) {
        std::visit(
            base::Overloaded{
                [&](const Output::Bitcoin& o) {
                    // The asset id stays empty for Bitcoin, and the last field is true because a
                    // Bitcoin output is always in the asset that pays the fee.
                    rows.push_back(ui::TxOutput{
                        o.address.to_string(),
                        std::string(network_fee_ticker(wallet, ui::Chain::Bitcoin)),
                        amount_text(o.amount, kBitcoinDecimals),
                        icons::bitcoin_image(wallet.network), ui::SendAssetId{}, true});
                },
                [&](const Output::Liquid& o) {
                    // An asset can lack a balance row. The row then shows the full asset id
                    // instead of a ticker, the amount with 8 decimals and the placeholder image.
                    const auto* entry = balance_entry(wallet, o.asset_id);
                    rows.push_back(ui::TxOutput{
                        o.address.to_string(), entry ? entry->ticker : o.asset_id.to_string(),
                        amount_text(o.amount, entry ? entry->precision : kBitcoinDecimals),
                        entry ? entry->image : icons::kPlaceholderImage,
                        ui::SendAssetId{o.asset_id}, o.asset_id == fee_asset});
                },
            },
            output.kind);
    }
    return rows;
}

// The size in virtual bytes and the counts shown on the confirm page. The outputs include change
// and, on Liquid, the fee output.
struct Size {
    std::uint64_t vsize = 0;
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
};

// Rounds up: a weight of 560 gives 140 and 561 gives 141. Adding the remainder separately cannot
// overflow, as adding 3 before the division could.
std::uint64_t vsize_of(std::uint64_t weight) {
    return weight / 4 + (weight % 4 != 0 ? 1 : 0);
}

// Clamps to the largest 32-bit value instead of wrapping. The confirm page uses it for the virtual
// size too.
std::uint32_t count(std::size_t n) {
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

Size size_of(const build_tx::BitcoinSelection& s) {
    // An empty type tells tx_weight that there is no change output. The output count below adds
    // one under the same condition, so both describe the same transaction.
    const auto change =
        s.selection.change ? std::optional<btc_select::ScriptType>(s.change_type) : std::nullopt;
    const auto weight = btc_select::tx_weight(s.selection.inputs, s.addresses, change);
    return {vsize_of(weight), count(s.selection.inputs.size()),
            count(s.selection.updated_recipients.size() + (s.selection.change ? 1 : 0))};
}

// The service's coins of a fee offer are native single-signature inputs; its fee and change
// outputs are among the updated recipients already.
Size size_of(const build_tx::LiquidSelection& s) {
    const std::size_t server = s.payjoin ? s.payjoin->server_utxos.size() : 0;
    std::vector<utxo_select::WalletType> inputs;
    inputs.reserve(s.selection.inputs.size() + server);
    for (const auto& coin : s.selection.inputs) inputs.push_back(coin.wallet);
    // One entry for each service coin, so that the weight and the input count cover the whole
    // transaction and not just the wallet's part.
    inputs.insert(inputs.end(), server, utxo_select::WalletType::Native);
    std::vector<utxo_select::RecipientAddress> outputs;
    outputs.reserve(s.selection.updated_recipients.size());
    for (const auto& recipient : s.selection.updated_recipients) {
        outputs.push_back(recipient.address);
    }
    std::vector<utxo_select::WalletType> change;
    change.reserve(s.selection.change.size());
    for (const auto& c : s.selection.change) change.push_back(c.wallet);
    const auto weight = utxo_select::tx_weight(inputs, outputs, change);
    // Two recipients and one change output are counted as four outputs, because a Liquid
    // transaction states its fee in an output of its own.
    return {vsize_of(weight), count(inputs.size()),
            count(outputs.size() + change.size() + 1)};  // and the fee output
}

// Ten times the fee above everything the transaction pays, or a rate of 300 sat/vB or more.
bool high_fee(const btc_select::Res& selection, double rate) {
    // Adds up the final amounts, after a deducted fee has been taken off. The sum saturates, so
    // huge amounts cannot wrap to a small total and raise a false warning.
    std::uint64_t paid = 0;
    for (const auto& recipient : selection.updated_recipients) {
        base::add_saturating(paid, recipient.amount);
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t fee = selection.network_fee;
    // Multiplies only when the product fits and takes the maximum otherwise; a wrapped product
    // could hide a very high fee.
    const std::uint64_t ten_fees = fee > kMax / 10 ? kMax : fee * 10;
    // The comparison with the amount is strict: a fee of 1000 warns when 9999 is paid but not when
    // 10000 is. The rate limit itself already warns.
    return ten_fees > paid || rate >= kHighFeeRate;
}

}  // namespace

// A precision that AssetPrecision refuses falls back to its default, so formatting for the page
// cannot fail here.
std::string amount_text(std::uint64_t amount, std::uint8_t precision) {
    return velmarin_wallet::amount::format_amount(
        amount, AssetPrecision::try_from(precision).value_or(AssetPrecision{}));
}

// Builds the form from the live fields of the model. The fee asset is worked out once and then
// marks the asset rows, the output rows, the selected fee asset and the deducted output, so these
// agree.
ui::page::SendTx Model::form_page(const wallet::Wallet& wallet) const {
    ui::page::SendTx page;
    const bool liquid = chain == ui::Chain::Liquid;
    const elements::AssetId fee = fee_asset(wallet);
    if (liquid) {
        // The sums are only looked up; the rows keep the order of wallet.balances, not the map's
        // order by asset id.
        const auto sums = liquid_sums(wallet);
        for (const auto& entry : wallet.balances) {
            const auto sum = sums.find(entry.asset_id);
            // Only assets with something to spend are offered. Both a missing sum and a zero sum
            // are left out.
            if (sum == sums.end() || sum->second == 0) continue;
            page.assets.push_back(ui::SendAsset{
                entry.name, entry.ticker, amount_text(sum->second, entry.precision), entry.image,
                ui::SendAssetId{entry.asset_id}, entry.asset_id == fee, entry.precision});
        }
    } else if (const std::uint64_t sum = wallet.btc_balance(); sum != 0) {
        page.assets.push_back(
            ui::SendAsset{std::string(tx_list::bitcoin_name(wallet.network)),
                          std::string(network_fee_ticker(wallet, ui::Chain::Bitcoin)),
                          amount_text(sum, kBitcoinDecimals), icons::bitcoin_image(wallet.network),
                          ui::SendAssetId{}, true, kBitcoinDecimals});
    }
    page.outputs = output_rows(wallet, outputs, fee);
    // This order decides how the chains are listed on the page. A chain without accounts is left
    // out.
    for (const ui::Chain c : {ui::Chain::Liquid, ui::Chain::Bitcoin}) {
        if (has_accounts(wallet, c)) page.chains.push_back(c);
    }
    page.chain = chain;
    page.fee_presets = fee_choice.presets();
    // With a custom rate selected no preset is marked. The typed text is passed on below in either
    // case, so it survives a switch to a preset.
    if (const auto* preset = std::get_if<FeeChoice::Preset>(&fee_choice.selected)) {
        page.selected_fee_preset = preset->index;
    }
    page.custom_fee_rate = fee_choice.custom_rate;
    page.fee_ticker = fee_ticker(wallet);
    if (liquid) {
        const auto assets = fee_assets(wallet);
        for (std::size_t i = 0; i < assets.size(); ++i) {
            // The policy asset is listed even when the wallet has no row for it, and then takes
            // its ticker from the network.
            const auto* entry = balance_entry(wallet, assets[i]);
            page.fee_assets.push_back(ui::FeeAsset{
                entry ? entry->ticker : std::string(network_fee_ticker(wallet, ui::Chain::Liquid)),
                assets[i]});
            // fee_asset() returns an entry of this same list, so a position is found. The page
            // gets the index and not the asset id.
            if (assets[i] == fee) page.selected_fee_asset = static_cast<std::uint32_t>(i);
        }
    }
    page.prefill = prefill;
    page.address_error = address_error;
    // The stored index may outlive its output or a change of the fee asset, so it is tested again
    // on every render before the output is marked. select_liquid() makes a like test before it
    // deducts.
    if (deduct_fee && *deduct_fee < outputs.size() && pays_fee(outputs[*deduct_fee], fee)) {
        page.deduct_fee_output = static_cast<std::uint32_t>(*deduct_fee);
    }
    // While a fee offer is awaited the same form is shown, but it cannot be edited.
    page.editable = std::holds_alternative<state::Editing>(state);
    return page;
}

// Takes the outputs from the review and the chain from the kind of selection it holds, not from
// the form's own outputs and chain. The memo is still the model's.
ui::page::SendTxConfirm Model::confirm_page(const wallet::Wallet& wallet, const Review& review,
                                            bool can_broadcast) const {
    ui::page::SendTxConfirm page;
    const bool liquid = std::holds_alternative<build_tx::LiquidSelection>(review.selection);
    const ui::Chain on = liquid ? ui::Chain::Liquid : ui::Chain::Bitcoin;
    page.outputs = output_rows(wallet, review.outputs, fee_asset(wallet));
    // The type of the selection picks the size_of() overload. Both lambdas must return the same
    // pair type, as std::visit requires.
    const auto [size, fee] =
        std::visit(base::Overloaded{
                       [&](const build_tx::BitcoinSelection& s) {
                           return std::pair{size_of(s), s.selection.network_fee};
                       },
                       [&](const build_tx::LiquidSelection& s) {
                           return std::pair{size_of(s), s.selection.network_fee};
                       },
                   },
                   review.selection);
    // A fee of 282 sat over 141 virtual bytes gives 2 and is shown as "2.000". A size of zero
    // gives a rate of zero instead of a division by zero.
    const double rate =
        size.vsize == 0 ? 0.0 : static_cast<double>(fee) / static_cast<double>(size.vsize);
    page.fee_rate = fmt::format("{:.3f}", rate);
    // Bitcoin and the Liquid policy asset both have 8 decimals. This holds with a fee offer too,
    // as the service's own charge is shown separately in payjoin_fee.
    page.network_fee = amount_text(fee, kBitcoinDecimals);
    page.fee_ticker = std::string(network_fee_ticker(wallet, on));
    if (const auto* s = std::get_if<build_tx::LiquidSelection>(&review.selection);
        s && s->payjoin) {
        // The service's fee is in the asset of the offer, so that asset's row gives the decimals
        // and the ticker. Without a row the full asset id stands in for the ticker.
        const auto* entry = balance_entry(wallet, s->payjoin->fee_asset);
        page.payjoin_fee = ui::page::PayjoinFee{
            amount_text(s->payjoin->server_fee, entry ? entry->precision : kBitcoinDecimals),
            entry ? entry->ticker : s->payjoin->fee_asset.to_string()};
    }
    // Only a Bitcoin selection can raise the warning; for a Liquid one get_if returns null and the
    // test ends there.
    if (const auto* s = std::get_if<build_tx::BitcoinSelection>(&review.selection);
        s && high_fee(s->selection, rate)) {
        page.warning = texts::common::high_network_fee();
    }
    // Trimming only decides whether there is a memo to show. The text itself is shown with its
    // spaces as typed.
    if (!text::trim(memo).empty()) page.memo = memo;
    page.size = count(size.vsize);
    page.input_count = size.inputs;
    page.output_count = size.outputs;
    page.discount_vsize = liquid;
    page.can_broadcast = can_broadcast;
    return page;
}

// Every state yields one page, and a new state does not compile until it is handled here.
// Broadcasting is offered only while reviewing, so the page does not offer it again during signing
// or broadcasting.
ui::Pages Model::view(const Wallets& wallets) const {
    const auto found = wallets.find(wallet_id);
    // The wallet may be gone while the page still exists; no pages are returned then.
    if (found == wallets.end()) return {};
    const wallet::Wallet& w = found->second;
    ui::Pages pages;
    std::visit(
        base::Overloaded{
            [&](const state::Editing&) { pages.push_back(form_page(w)); },
            [&](const state::AwaitingFeeOffer&) { pages.push_back(form_page(w)); },
            [&](const state::Reviewing& s) { pages.push_back(confirm_page(w, s.review, true)); },
            [&](const state::Signing& s) { pages.push_back(confirm_page(w, s.review, false)); },
            [&](const state::Broadcasting& s) {
                pages.push_back(confirm_page(w, s.review, false));
            },
            [&](const state::Sent& s) { pages.push_back(ui::page::SendTxSent{s.txid}); },
        },
        state);
    return pages;
}

}  // namespace velmarin_desktop::model::send_tx
