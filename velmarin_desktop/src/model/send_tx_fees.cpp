// What pays the send page's network fee and at which rate: the Bitcoin rate (a server suggestion
// or a rate the user typed), the asset that pays a Liquid fee, and the tickers beside fees.
#include <fmt/format.h>

#include <algorithm>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/send_tx.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_wallet/src/amount.h"

namespace velmarin_desktop::model::send_tx {

namespace {

using velmarin_types::asset_precision::AssetPrecision;

// A typed rate is read in thousandths of a sat/vB; one vbyte is four weight units, so 1 sat/vB
// is 250 sat per 1000 weight units.
constexpr std::uint8_t kRateDecimals = 3;
// A typed "2.5" is parsed as 2500, so the limits below are compared in thousandths and need no
// floating point.
constexpr std::uint64_t kMilliRatePerRate = 1000;
constexpr double kRatePerSatPerVbyte = 250.0;

// The index is a position in the list that presets() builds. Any index past 1 gives the slow rate,
// so rate() refuses indexes above 2 before it calls this.
std::uint64_t suggestion(const velmarin_wallet::bdk_mng::FeeEstimates& rates, std::uint32_t index) {
    return index == 0 ? rates.fast : index == 1 ? rates.normal : rates.slow;
}

}  // namespace

// Turns sat per 1000 weight units into sat/vB with one decimal and drops a zero decimal: 375 gives
// "1.5", 250 gives "1", and 260 (1.04) is rounded to "1" as well.
std::string rate_text(std::uint64_t rate) {
    std::string text = fmt::format("{:.1f}", static_cast<double>(rate) / kRatePerSatPerVbyte);
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    return text;
}

// The order must stay fast, normal, slow: the page sends back a position in this list and
// suggestion() maps it to a rate. Without server rates the list is empty.
std::vector<ui::FeePreset> FeeChoice::presets() const {
    if (!suggested) return {};
    namespace t = texts::common::fee_preset;
    return {
        ui::FeePreset{t::fast(), rate_text(suggested->fast)},
        ui::FeePreset{t::normal(), rate_text(suggested->normal)},
        ui::FeePreset{t::slow(), rate_text(suggested->slow)},
    };
}

// Both branches end in sat per 1000 weight units, the unit of the suggested rates.
std::expected<std::uint64_t, std::string> FeeChoice::rate() const {
    using Result = std::expected<std::uint64_t, std::string>;
    return std::visit(
        base::Overloaded{
            [&](const Custom&) -> Result {
                const auto milli = velmarin_wallet::amount::parse_amount(
                    custom_rate, *AssetPrecision::try_from(kRateDecimals));
                if (!milli) {
                    return std::unexpected(
                        texts::common::invalid_fee_rate({.err = milli.error().what()}));
                }
                // Checked before the division by four, so "0.999" (999) is refused while "1"
                // (1000) passes and becomes 250.
                if (*milli < kMilliRatePerRate) {
                    return std::unexpected(texts::common::fee_rate_too_low());
                }
                if (*milli > kMaxFeeRate * kMilliRatePerRate) {
                    return std::unexpected(texts::common::fee_rate_too_high({.max = kMaxFeeRate}));
                }
                // Thousandths of a sat/vB times 250 over 1000 is a division by four: "1.5" is 1500
                // and gives 375. The remainder is dropped, so "1.001" gives 250 like "1".
                return *milli / 4;
            },
            [&](const Preset& preset) -> Result {
                if (!suggested || preset.index > 2) {
                    return std::unexpected(texts::send::error::no_suggested_fee_rates());
                }
                return suggestion(*suggested, preset.index);
            },
        },
        selected);
}

// The policy asset comes first whatever its balance, so the list is never empty and fee_asset()
// may take its front. Other assets follow in the order of the wallet's balances, if payjoin
// accepts them and the wallet holds some.
std::vector<elements::AssetId> fee_assets(const wallet::Wallet& wallet) {
    const auto& lbtc = velmarin_wallet::network::parameters(wallet.network).policy_asset;
    std::vector<elements::AssetId> assets{lbtc};
    for (const auto& entry : wallet.balances) {
        if (entry.asset_id == lbtc) continue;
        if (std::ranges::find(wallet.payjoin_assets, entry.asset_id) ==
            wallet.payjoin_assets.end()) {
            continue;
        }
        if (wallet.balance_of(entry.asset_id) != 0) assets.push_back(entry.asset_id);
    }
    return assets;
}

// Picks in this order: the user's choice, the policy asset if held, a payjoin asset that an output
// already sends, the first payjoin asset, and at last the policy asset even without a balance.
elements::AssetId Model::fee_asset(const wallet::Wallet& wallet) const {
    const auto assets = fee_assets(wallet);
    // A choice that has left the list is passed over but not cleared, so it counts again once the
    // wallet holds that asset again.
    if (fee_asset_choice && std::ranges::find(assets, *fee_asset_choice) != assets.end()) {
        return *fee_asset_choice;
    }
    const elements::AssetId& lbtc = assets.front();
    if (wallet.balance_of(lbtc) != 0) return lbtc;
    // Starts at the second entry because the policy asset in front was ruled out just above. With
    // several sent assets the list order decides, not the order of the outputs.
    for (auto asset = assets.begin() + 1; asset != assets.end(); ++asset) {
        const bool sent = std::ranges::any_of(outputs, [&](const Output& output) {
            const auto* sends = output.liquid_asset();
            return sends && *sends == *asset;
        });
        if (sent) return *asset;
    }
    return assets.size() > 1 ? assets[1] : lbtc;
}

std::string Model::fee_ticker(const wallet::Wallet& wallet) const {
    if (chain == ui::Chain::Bitcoin) return std::string(network_fee_ticker(wallet, chain));
    // Only the policy asset can lack a balance row here, since the other fee assets are taken from
    // those rows. The fallback below is therefore the right ticker for it.
    if (const auto* entry = balance_entry(wallet, fee_asset(wallet))) return entry->ticker;
    return std::string(network_fee_ticker(wallet, ui::Chain::Liquid));
}

std::string_view network_fee_ticker(const wallet::Wallet& wallet, ui::Chain chain) {
    using velmarin_wallet::network::Network;
    const bool liquid = chain == ui::Chain::Liquid;
    switch (wallet.network) {
        case Network::Mainnet:
            return liquid ? "LBTC" : "BTC";
        case Network::Testnet:
            return liquid ? "tLBTC" : "tBTC";
        case Network::Regtest:
            return liquid ? "rLBTC" : "rBTC";
    }
    return liquid ? "LBTC" : "BTC";
}

}  // namespace velmarin_desktop::model::send_tx
