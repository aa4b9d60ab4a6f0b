// The row and value types that several pages render. Amounts, prices and times come as display
// texts made by the model; only ids, flags, counts and chart numbers travel as numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/elements/src/chain_ids.h"
#include "velmarin_desktop/src/ui/account.h"
#include "velmarin_wallet/src/electrum_server.h"
#include "velmarin_wallet/src/network.h"

namespace velmarin_desktop::ui {

using AssetId = elements::AssetId;

// The key under which pages find an image that the core sent.
struct ImageId {
    std::uint32_t value = 0;
    friend auto operator<=>(const ImageId&, const ImageId&) = default;
};

// Main page and addresses.
struct Balance {
    std::string name;
    std::string ticker;
    std::string amount;
    std::optional<std::string> value;  // in the display currency, with its code; none: no price
    ImageId icon;
    std::optional<AssetId> asset_id;  // none for bitcoin
    friend bool operator==(const Balance&, const Balance&) = default;
};

struct AddressRow {
    std::string account;  // "Liquid P2WPKH", "Bitcoin P2TR"
    std::string address;
    std::vector<std::string> holds;  // one amount and ticker per asset its outputs hold
    std::uint32_t index = 0;         // on its chain
    std::uint32_t outputs = 0;       // ever paid to it; 0: never used
    bool is_bitcoin = false;         // of a Bitcoin account
    bool is_change = false;          // of the internal chain
    friend bool operator==(const AddressRow&, const AddressRow&) = default;
};

struct UtxoRow {
    std::string account;
    std::string txid;
    std::uint32_t vout = 0;
    std::string amount;
    std::string address;  // empty for a Bitcoin script without an address form
    bool confirmed = false;
    std::uint32_t index = 0;  // the derivation index of its address
    bool is_bitcoin = false;
    bool is_change = false;
    friend bool operator==(const UtxoRow&, const UtxoRow&) = default;
};

// The chain of a transaction.
enum class Chain : std::uint8_t { Liquid, Bitcoin };

// The history's filter chips, in their order.
enum class TxFilter : std::uint8_t { All, Received, Sent, Swaps, Transfers, Pegs };

// The two layouts of the history's CSV export.
enum class CsvFormat : std::uint8_t { AssetLines, AssetColumns };

// History.
struct TxAmount {
    std::string text;  // signed, with the ticker
    bool outgoing = false;
    friend bool operator==(const TxAmount&, const TxAmount&) = default;
};

struct TxRow {
    std::string id;      // a transaction id, or a peg order id
    std::string title;   // "Sent", "Swap", "Peg-out"
    std::string detail;  // "Liquid", "Bitcoin" or a peg status
    std::string time;    // "%Y-%m-%d %H:%M", local time
    std::vector<TxAmount> amounts;
    std::optional<std::string> confirmations;  // "1/2"
    std::optional<std::string> memo;
    bool pending = false;
    bool peg = false;
    friend bool operator==(const TxRow&, const TxRow&) = default;
};

// Sending.
struct SendAssetId {
    std::optional<AssetId> asset;  // none: bitcoin
    friend bool operator==(const SendAssetId&, const SendAssetId&) = default;
};

struct SendAsset {
    std::string name;
    std::string ticker;
    std::string balance;  // spendable, formatted with the asset's precision
    ImageId icon;
    SendAssetId asset_id;
    bool policy_asset = false;  // the asset that pays the network fee
    std::uint8_t precision = 0;
    friend bool operator==(const SendAsset&, const SendAsset&) = default;
};

struct TxOutput {
    std::string address;
    std::string ticker;
    std::string amount;
    ImageId icon;
    SendAssetId asset_id;
    bool deductible = false;  // in the asset that pays the network fee
    friend bool operator==(const TxOutput&, const TxOutput&) = default;
};

struct FeePreset {
    std::string label;  // "Normal"
    std::string rate;
    friend bool operator==(const FeePreset&, const FeePreset&) = default;
};

struct FeeAsset {
    std::string ticker;
    AssetId asset_id;
    friend bool operator==(const FeeAsset&, const FeeAsset&) = default;
};

// Swaps and markets.
// An asset the Instant Swap popup offers; `balance` is what the wallet can swap of it, formatted.
struct SwapAsset {
    std::string name;
    std::string ticker;
    std::string balance;
    AssetId asset_id;
    ImageId icon;
    std::uint8_t precision = 0;
    friend bool operator==(const SwapAsset&, const SwapAsset&) = default;
};

// The Instant Swap popup's quote line: no amount, waiting for a quote, a live quote, a quote the
// offered coins can't pay (with the available amount, formatted), or an error shown as it is.
namespace swap_status {
struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
};
struct Waiting {
    friend bool operator==(const Waiting&, const Waiting&) = default;
};
struct Ready {
    friend bool operator==(const Ready&, const Ready&) = default;
};
struct LowBalance {
    std::string available;
    friend bool operator==(const LowBalance&, const LowBalance&) = default;
};
struct Error {
    std::string text;
    friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace swap_status
using SwapQuoteStatus = std::variant<swap_status::Empty, swap_status::Waiting, swap_status::Ready,
                                     swap_status::LowBalance, swap_status::Error>;

// A market: its base and quote asset.
struct MarketId {
    AssetId base;
    AssetId quote;
    friend bool operator==(const MarketId&, const MarketId&) = default;
};

// The market groups, in the order the page lists them; one to one with the server's kinds.
enum class MarketKind : std::uint8_t { Stablecoin, Amp, Token };

struct MarketRow {
    std::string base_ticker;
    std::string quote_ticker;
    MarketId id;
    ImageId base_icon;  // 0: no icon
    ImageId quote_icon;
    MarketKind kind = MarketKind::Stablecoin;
    friend bool operator==(const MarketRow&, const MarketRow&) = default;
};

// One order of the book: price, amount in the base asset and total in the quote asset, formatted.
struct OrderRow {
    std::string price;
    std::string amount;
    std::string total;
    bool online = false;
    friend bool operator==(const OrderRow&, const OrderRow&) = default;
};

// One period of the price chart; `time` is the server's text, shown as the label.
struct Candle {
    std::string time;
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    double volume = 0;
    friend bool operator==(const Candle&, const Candle&) = default;
};

// The price chart of the selected market. A loaded list is shared with the model's page: it is
// never changed once handed out, so a view already sent keeps the candles it was built with.
namespace market_chart {
struct Loading {
    friend bool operator==(const Loading&, const Loading&) = default;
};
struct Loaded {
    std::shared_ptr<const std::vector<Candle>> candles;  // oldest first; never null
    // The same list in constant time, else the same candles.
    friend bool operator==(const Loaded& a, const Loaded& b) {
        return a.candles == b.candles || (a.candles && b.candles && *a.candles == *b.candles);
    }
};
struct Failed {
    std::string error;
    friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace market_chart
using MarketChart = std::variant<market_chart::Loading, market_chart::Loaded, market_chart::Failed>;

// A quote of the order form as the panel shows it: three formatted numbers without tickers, and
// whether the delivered asset is the market's quote asset (else its base asset).
struct OrderAmounts {
    std::string deliver;
    std::string receive;
    std::string price;
    bool deliver_quote = false;
    friend bool operator==(const OrderAmounts&, const OrderAmounts&) = default;
};

enum class TradeSide : std::uint8_t { Buy, Sell };
// Which asset of a market an order's amount is typed in.
enum class MarketAsset : std::uint8_t { Base, Quote };

namespace order_quote {
struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
};
struct Waiting {
    friend bool operator==(const Waiting&, const Waiting&) = default;
};
// A live quote: the only state in which the order can be reviewed.
struct Quote {
    OrderAmounts amounts;
    friend bool operator==(const Quote&, const Quote&) = default;
};
// Quoted, but the wallet holds less than the amount to deliver: `available`, formatted.
struct LowBalance {
    OrderAmounts amounts;
    std::string available;
    friend bool operator==(const LowBalance&, const LowBalance&) = default;
};
struct Error {
    std::string text;
    friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace order_quote
using OrderQuote = std::variant<order_quote::Empty, order_quote::Waiting, order_quote::Quote,
                                order_quote::LowBalance, order_quote::Error>;

// The order panel of the Markets page.
struct MarketOrder {
    std::string amount;                // as the model holds it
    std::string balance;               // of the amount asset, formatted; empty when unknown
    std::optional<std::string> error;  // why the market can't be traded; replaces the quote
    OrderQuote quote;
    std::uint32_t form = 0;  // changes whenever the model itself replaces `amount`
    TradeSide side = TradeSide::Buy;
    MarketAsset amount_asset = MarketAsset::Base;
    friend bool operator==(const MarketOrder&, const MarketOrder&) = default;
};

// One deposit of a peg order as the server saw it, with its payout once there is one.
struct PegTx {
    std::string txid;
    std::string amount;  // with its ticker
    std::string state;
    std::optional<std::string> payout;  // with its ticker
    std::optional<std::string> payout_txid;
    friend bool operator==(const PegTx&, const PegTx&) = default;
};

// The terms of the service's direction from one deposit chain to Liquid. The spread, fee,
// minimum and time are there exactly when the rates hold that direction.
struct TetherTerms {
    std::string token{};                    // "USDT (TRC-20)"
    std::optional<std::string> contract{};  // the USDT token's id on that chain
    std::optional<std::string> spread{};    // "0.25%"
    std::optional<std::string> network_fee{};
    std::optional<std::string> min_payout{};
    std::optional<std::string> expected{};  // "about 4 minutes"
    friend bool operator==(const TetherTerms&, const TetherTerms&) = default;
};

// What the recipient of a send from Liquid gets on the target chain.
struct TetherSummary {
    std::string chain{};   // "Tron"
    std::string token{};   // "USDT (TRC-20)"
    std::string amount{};  // the payout, in the target chain's decimals
    std::string spread{};  // "-" when the rates hold no direction to the chain
    std::optional<std::string> network_fee{};
    std::optional<std::string> expected{};
    friend bool operator==(const TetherSummary&, const TetherSummary&) = default;
};

// The foreign chain of a transfer.
enum class TetherChain : std::uint8_t { Tron, Ethereum, Solana };
// The tab of the transfer page.
enum class TetherDirection : std::uint8_t { Receive, Send };

// One chain of the receive tab.
struct TetherDepositChain {
    bool has_address = false;  // the wallet keeps a deposit address from this chain
    TetherChain chain = TetherChain::Tron;
    TetherTerms terms{};
    friend bool operator==(const TetherDepositChain&, const TetherDepositChain&) = default;
};

// Where the service's rates stand on the transfer page.
namespace tether_rates {
struct Loading {
    friend bool operator==(const Loading&, const Loading&) = default;
};
struct Loaded {
    friend bool operator==(const Loaded&, const Loaded&) = default;
};
struct Failed {
    std::string text{};
    friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace tether_rates
using TetherRates = std::variant<tether_rates::Loading, tether_rates::Loaded, tether_rates::Failed>;

// The send tab: the form check's verdict on the texts the dialog holds.
struct TetherSendForm {
    std::string balance{};               // the wallet's Liquid USDt
    ImageId icon{};                      // of Liquid USDt; 0 when the wallet lists no such asset
    std::optional<TetherChain> chain{};  // the typed address's
    std::optional<std::string> address_error{};
    std::string amount{};
    // Moves when the model rewrote `amount` (Max): only then does the page take it over.
    std::uint32_t amount_rev = 0;
    std::optional<TetherSummary> summary{};
    std::optional<std::string> amount_error{};
    bool can_continue = false;
    friend bool operator==(const TetherSendForm&, const TetherSendForm&) = default;
};

// Settings.
struct DescriptorRow {
    std::string descriptor;
    AnyAccount account;
    friend bool operator==(const DescriptorRow&, const DescriptorRow&) = default;
};

struct ElectrumPreset {
    std::string name;
    std::string address;  // host, a colon, the port
    friend bool operator==(const ElectrumPreset&, const ElectrumPreset&) = default;
};

// The live check of one Electrum server: asked, answered with the tip height, or failed.
struct ElectrumChecking {
    friend bool operator==(const ElectrumChecking&, const ElectrumChecking&) = default;
};
struct ElectrumConnected {
    std::uint32_t height = 0;
    friend bool operator==(const ElectrumConnected&, const ElectrumConnected&) = default;
};
struct ElectrumFailed {
    std::string text;
    friend bool operator==(const ElectrumFailed&, const ElectrumFailed&) = default;
};
using ElectrumStatus = std::variant<ElectrumChecking, ElectrumConnected, ElectrumFailed>;

// One network and chain of the Electrum page: the chosen preset (an index into `presets`; none
// for a custom server), the custom server's fields as text, and the last check's status.
struct ElectrumServerRow {
    std::optional<std::uint32_t> selected;
    std::vector<ElectrumPreset> presets;
    std::string host;
    std::string port;
    bool tls = false;
    std::optional<ElectrumStatus> status;
    velmarin_wallet::electrum_server::Chain chain = velmarin_wallet::electrum_server::Chain::Liquid;
    velmarin_wallet::network::Network network = velmarin_wallet::network::Network::Mainnet;
    friend bool operator==(const ElectrumServerRow&, const ElectrumServerRow&) = default;
};

// A custom server as the form holds it, not checked yet.
struct ElectrumCustom {
    std::string host;
    std::string port;
    bool tls = false;
    friend bool operator==(const ElectrumCustom&, const ElectrumCustom&) = default;
};
// One row of the Electrum form as the page sends it: a preset index, or (none) the custom server.
struct ElectrumServerInput {
    velmarin_wallet::network::Network network = velmarin_wallet::network::Network::Mainnet;
    velmarin_wallet::electrum_server::Chain chain = velmarin_wallet::electrum_server::Chain::Liquid;
    std::optional<std::uint32_t> selected;
    ElectrumCustom custom;
    friend bool operator==(const ElectrumServerInput&, const ElectrumServerInput&) = default;
};

// The PIN entry of the settings menu.
enum class PinState : std::uint8_t { Off, On, Lost };

struct LanguageRow {
    std::string code;
    std::string name;  // in the language itself
    friend bool operator==(const LanguageRow&, const LanguageRow&) = default;
};

}  // namespace velmarin_desktop::ui
