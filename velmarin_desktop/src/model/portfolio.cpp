/*
 * Turns balances into fiat amounts, using one record of prices and rates for each network. refresh
 * sends two independent requests through one connected wallet and sets a timer whose callback runs
 * refresh again, so the cycle feeds itself while such a wallet exists. The answers come later, in
 * either order, and each replaces one map of the record. view sends nothing: it reads a wallet and
 * a record, so it also works before the first answer, with rows that carry no value.
 */
#include "velmarin_desktop/src/model/portfolio.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "platform/base/src/log.h"
#include "velmarin_desktop/src/model/icons.h"
#include "velmarin_desktop/src/model/model.h"

namespace velmarin_desktop::model::portfolio {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model::portfolio";
using base::log::Level;
using velmarin_wallet::network::Network;
namespace server = velmarin_wallet::server;
namespace api = velmarin_api;

// Counted from the moment the requests are sent, not from their answers.
constexpr std::chrono::seconds kRefreshEvery{60};
constexpr std::uint8_t kBitcoinDecimals = 8;

// Prices and rates the values can be computed with: finite and above 0, each kept or dropped on
// its own.
template <class Key>
std::map<Key, double> usable(std::map<Key, double> values) {
    // A zero, negative, infinite or NaN figure would distort the sum built in view. A dropped key
    // looks the same as one the server never sent: {A: 1.5, B: 0, C: NaN} keeps only A, and value
    // then returns none for B and C.
    std::erase_if(values, [](const auto& entry) {
        return !std::isfinite(entry.second) || !(entry.second > 0);
    });
    return values;
}

// One of the two price requests of a network, named `name` in the log; its reply's map of
// `what` (counted in `unit`) replaces the record's `field`.
template <api::Method M, class Key>
void ask(Model& model, WalletId wallet, Network network, std::string_view name,
         std::string_view what, std::string_view unit, std::map<Key, double> Prices::*field,
         std::map<Key, double> (*values_of)(api::Response&), Effects& effects) {
    // The callback runs after this function has returned and holds name, what and unit as views,
    // so callers must pass text that outlives the request, as string literals do.
    model.send_server_request(
        wallet, api::Request::make<M>(),
        [network, name, what, unit, field, values_of](Model& m, Effects&, server::Result result) {
            // A failed request leaves the older map in place, so the last known figures stay in
            // use until a later turn succeeds.
            if (const auto* error = std::get_if<server::Error>(&result)) {
                VM_LOG_TO(kTarget, Level::Warn, "{} failed: {}", name, error->what());
                return;
            }
            auto& response = std::get<api::Response>(result);
            // values_of reads the response by the index of M and std::get throws on another
            // alternative, so the method is checked first.
            if (response.method() != M) {
                VM_LOG_TO(kTarget, Level::Error, "unexpected {} response", name);
                return;
            }
            auto values = values_of(response);
            VM_LOG_TO(kTarget, Level::Debug, "{}: {} {} on {}", what, values.size(), unit,
                      velmarin_wallet::network::to_string(network));
            // The map is replaced, not merged: an asset absent from the new reply loses its price.
            // The count logged above is taken before unusable entries are dropped.
            m.prices[network].*field = usable(std::move(values));
        },
        effects);
}

std::string money(double value, std::string_view currency) {
    return fmt::format("{:.2f} {}", value, currency);
}

}  // namespace

// Example: 150'000'000 base units at precision 8 are 1.5 units; with a price of 60000 USD and a
// rate of 0.5 the result is 1.5 * 30000 = 45000.
std::optional<double> Prices::value(std::string_view currency, const elements::AssetId& asset,
                                    std::uint64_t amount, std::uint8_t precision) const {
    const auto price = prices_usd.find(asset);
    if (price == prices_usd.end()) return std::nullopt;
    double rate = 1;
    if (currency != "USD") {
        const auto found = conversion_rates.find(std::string(currency));
        if (found == conversion_rates.end()) return std::nullopt;
        rate = found->second;
    }
    // The amount becomes a double before the division, so fractions of a unit are kept.
    return static_cast<double>(amount) / std::pow(10.0, precision) * (rate * price->second);
}

// Start a cycle only while refresh_timer is empty. The reset forgets the timer's id but does not
// cancel the timer, so a call during a pending one would leave two cycles running.
void refresh(Model& model, Network network, Effects& effects) {
    model.prices[network].refresh_timer.reset();
    std::optional<WalletId> connected;
    for (const auto& [id, wallet] : model.wallets) {
        if (wallet.network == network && wallet.server_connected) {
            connected = id;
            break;
        }
    }
    // The cycle stops here until a wallet of the network connects again.
    if (!connected) return;
    ask<api::Method::PortfolioPrices, elements::AssetId>(
        model, *connected, network, "PortfolioPrices", "portfolio prices", "assets",
        &Prices::prices_usd,
        [](api::Response& r) {
            return std::move(
                std::get<static_cast<std::size_t>(api::Method::PortfolioPrices)>(r).prices_usd);
        },
        effects);
    ask<api::Method::ConversionRates, std::string>(
        model, *connected, network, "ConversionRates", "conversion rates", "currencies",
        &Prices::conversion_rates,
        [](api::Response& r) {
            return std::move(std::get<static_cast<std::size_t>(api::Method::ConversionRates)>(r)
                                 .usd_conversion_rates);
        },
        effects);
    // The timer is set without waiting for the answers, so a failed request does not end the
    // cycle. Its callback captures the network and not the wallet, because the wallet used now may
    // be gone by then.
    const TimerId timer = model.send_timer(
        kRefreshEvery, [network](Model& m, Effects& e) { refresh(m, network, e); }, effects);
    model.prices[network].refresh_timer = timer;
}

View view(const wallet::Wallet& wallet, const Prices& prices, std::string_view currency) {
    View out;
    const Network network = wallet.network;
    const auto& policy = velmarin_wallet::network::parameters(network).policy_asset;
    double total = 0;
    // Formats a value and also adds it to total, so it must run exactly once for each row. A
    // balance without a value adds nothing to the total.
    const auto valued = [&](std::optional<double> value) -> std::optional<std::string> {
        if (!value) return std::nullopt;
        total += *value;
        return money(*value, currency);
    };
    // Bitcoin has no entry of its own in the prices and is valued at the price of the network's
    // policy asset.
    if (!wallet.btc_accounts.empty()) {
        const std::uint64_t btc = wallet.btc_balance();
        const std::string_view ticker = tx_list::bitcoin_ticker(network);
        out.balances.push_back(
            ui::Balance{std::string(tx_list::bitcoin_name(network)), std::string(ticker),
                        send_tx::amount_text(btc, kBitcoinDecimals),
                        valued(prices.value(currency, policy, btc, kBitcoinDecimals)),
                        icons::bitcoin_image(network), std::nullopt});
    }
    for (const auto& entry : wallet.balances) {
        out.balances.push_back(ui::Balance{
            entry.name, entry.ticker, send_tx::amount_text(entry.amount, entry.precision),
            valued(prices.value(currency, entry.asset_id, entry.amount, entry.precision)),
            entry.image, entry.asset_id});
    }
    ui::page::Portfolio portfolio;
    // Without prices the sum is 0 because nothing could be valued; the totals stay unset so that
    // it isn't shown as a real zero.
    if (!prices.prices_usd.empty()) {
        portfolio.total = money(total, currency);
        // The total in bitcoin: the value of one whole L-BTC is the unit.
        const auto unit = prices.value(currency, policy, 100'000'000, kBitcoinDecimals);
        // The unit is none when the policy asset has no price or the currency no rate, and the
        // check above 0 guards the division. Example: a total of 90000 with a unit of 60000 gives
        // 1.50000000.
        if (unit && *unit > 0) {
            const std::string_view ticker = wallet.accounts.empty()
                                                ? tx_list::bitcoin_ticker(network)
                                                : tx_list::liquid_ticker(network);
            portfolio.total_btc = fmt::format("{:.8f} {}", total / *unit, ticker);
        }
    }
    out.portfolio = std::move(portfolio);
    return out;
}

}  // namespace velmarin_desktop::model::portfolio
