// Choosing the coins of a Liquid send: which coins to spend, the change of each asset and the
// network fee, which is always paid in L-BTC at 0.1 sat/vB of an estimated weight. Pure and
// deterministic: the same arguments give the same result whatever order the coins come in.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/elements/src/address.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/transaction.h"

namespace velmarin_common::utxo_select {

using AssetId = elements::AssetId;
using Txid = elements::Txid;

// The kind of account that holds a coin or receives an output; compared in this order.
enum class WalletType { Native, Nested, AMP2, AMP };

// "Native", "Nested", "AMP2", "AMP".
std::string_view to_string(WalletType wallet);

// The weight units one input spending a coin of the kind adds to a transaction.
std::uint64_t input_weight(WalletType wallet);
// The weight units one confidential output paying the kind adds: 178 + 4 × the length of its
// locking script (22, 23, 34 and 23 bytes).
std::uint64_t output_weight(WalletType wallet);

// A spendable coin whose asset and amount are known in the clear. Coins are ordered field by
// field: kind, asset id, value, txid, output index (ids by their bytes as stored).
struct Utxo {
    WalletType wallet = WalletType::Native;
    AssetId asset_id;
    std::uint64_t value = 0;
    Txid txid;
    std::uint32_t vout = 0;
    friend auto operator<=>(const Utxo&, const Utxo&) = default;
    friend bool operator==(const Utxo&, const Utxo&) = default;
};

// Where a payment goes: a known address, or an account of a kind whose address is not known
// yet.
struct RecipientAddress {
    struct Known {
        elements::Address address;
        friend bool operator==(const Known&, const Known&) = default;
    };
    struct Unknown {
        WalletType wallet = WalletType::Native;
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };
    std::variant<Known, Unknown> kind;

    static RecipientAddress known(elements::Address address);
    static RecipientAddress unknown(WalletType wallet);
    // 178 + 4 × the length of the address's locking script, or the kind's output weight.
    std::uint64_t weight() const;
    friend bool operator==(const RecipientAddress&, const RecipientAddress&) = default;
};

struct Recipient {
    RecipientAddress address;
    AssetId asset_id;
    std::uint64_t amount = 0;
    friend bool operator==(const Recipient&, const Recipient&) = default;
};

// One change output, to an account of `wallet`'s kind.
struct Change {
    WalletType wallet = WalletType::Native;
    AssetId asset_id;
    std::uint64_t value = 0;
    friend bool operator==(const Change&, const Change&) = default;
};

struct Args {
    // The network's L-BTC, in which the fee is paid.
    AssetId policy_asset;
    // The coins that may be spent, in any order.
    std::vector<Utxo> utxos;
    // The payments, in the order they will appear.
    std::vector<Recipient> recipients;
    // When set, the fee is taken out of this recipient's amount (which must be in L-BTC)
    // instead of being added on top.
    std::optional<std::size_t> deduct_fee;
    // For the assets listed, the kind of account that receives their change.
    std::map<AssetId, WalletType> force_change_wallets;
    // Spend every given coin of every asset involved; an asset nobody asks for then goes whole
    // to its change account.
    bool use_all_utxos = false;
    friend bool operator==(const Args&, const Args&) = default;
};

struct Res {
    // The coins of the other assets first, then the L-BTC ones.
    std::vector<Utxo> inputs;
    // The recipients as given, the one of `deduct_fee` reduced by the fee.
    std::vector<Recipient> updated_recipients;
    // The other assets' change in ascending asset-id order, then the L-BTC change if any; at
    // most one per asset.
    std::vector<Change> change;
    // In L-BTC; the L-BTC inputs minus the L-BTC outputs equal it exactly.
    std::uint64_t network_fee = 0;
    friend bool operator==(const Res&, const Res&) = default;
};

struct Error {
    // A fixed text naming what is wrong with the arguments.
    struct InvalidArgs {
        std::string_view message;
        friend bool operator==(const InvalidArgs&, const InvalidArgs&) = default;
    };
    struct InsufficientFunds {
        friend bool operator==(const InsufficientFunds&, const InsufficientFunds&) = default;
    };
    struct NoUtxosForNetworkFee {
        friend bool operator==(const NoUtxosForNetworkFee&, const NoUtxosForNetworkFee&) = default;
    };
    std::variant<InvalidArgs, InsufficientFunds, NoUtxosForNetworkFee> kind;

    // "invalid args: {}", "insufficient funds", "no LBTC for the network fee".
    std::string what() const;
    friend bool operator==(const Error&, const Error&) = default;
};

// The coins to spend, the change and the fee for paying `args.recipients`, or why they cannot
// be paid. The checks run in this order, so the first failing one decides: a coin of value 0;
// a per-asset coin total reaching 2^62 (or an L-BTC total whose weight value, 40 × the total,
// would not fit 64 bits); a recipient amount of 0; the `deduct_fee` index and asset; a
// per-asset recipient total reaching 2^62; the other assets' funds; the L-BTC funds and fee.
// Logs the arguments and the result at trace level and a one-line summary at debug level.
std::expected<Res, Error> select(Args args);

// The checks of a selection's arguments that come before any choice, in this order, so that the
// first failing one decides: a coin of value 0 ("utxo value is 0"); a per-asset coin total that
// overflows or reaches 2^62, or a total of `weighed_asset` (whose values a search multiplies by
// 40) that would not fit 64 bits once multiplied ("amount overflow"); a recipient amount of 0
// ("recipient amount is 0"); a `deduct_fee` index past the recipients, or whose recipient is not
// paid in `deduct_asset`; a per-asset recipient total that overflows or reaches 2^62 ("amount
// overflow"). The recipients' total per asset, the targets of the selection.
std::expected<std::map<AssetId, std::uint64_t>, Error> checked_targets(
    std::span<const Utxo> utxos, std::span<const Recipient> recipients,
    std::optional<std::size_t> deduct_fee, const AssetId& deduct_asset,
    const std::optional<AssetId>& weighed_asset);

// The fee of `weight` weight units: the virtual size (weight / 4 rounded up) times 0.1 in double
// precision, rounded up; for every realistic weight that is weight / 40 rounded up.
std::uint64_t weight_to_fee(std::uint64_t weight);

// 222 weight units plus each input's, output's and change output's weight. An overflow is a bug.
std::uint64_t tx_weight(std::span<const WalletType> inputs,
                        std::span<const RecipientAddress> outputs,
                        std::span<const WalletType> change);

// For each asset of `utxos`, the smallest kind holding it, overwritten by `forced` (which may
// name assets without coins).
std::map<AssetId, WalletType> change_wallets(std::span<const Utxo> utxos,
                                             const std::map<AssetId, WalletType>& forced);

struct AssetSelection {
    std::vector<Utxo> inputs;
    std::vector<Change> change;
};

// Inputs and change of every asset but `policy_asset` that has a target (with `use_all`, of every
// asset of `utxos`), in ascending asset-id order: all coins of the asset with `use_all`, else an
// exact sum or a prefix of its coins in their given order. InsufficientFunds when an asset's
// coins cannot cover its target or its change has no account.
std::expected<AssetSelection, Error> select_asset_inputs(
    const AssetId& policy_asset, std::span<const Utxo> utxos,
    const std::map<AssetId, std::uint64_t>& targets,
    const std::map<AssetId, WalletType>& change_wallets, bool use_all);

// The coins of `candidates` that carry the amounts `values` (as often as each amount occurs), in
// candidate order; among equal amounts the earlier coins.
std::vector<Utxo> select_utxos(std::span<const std::uint64_t> values,
                               std::span<const Utxo> candidates);

// `recipients` with the one at `deduct_fee` reduced by `fee` (the index has been checked);
// InvalidArgs "can't deduct fee because the recipient amount is too small" when its amount is
// not above the fee.
std::expected<std::vector<Recipient>, Error> updated_recipients(
    std::vector<Recipient> recipients, std::uint64_t fee, std::optional<std::size_t> deduct_fee);

// Log summaries. Coins per asset in ascending asset-id order as "[{asset} {sum} in {count}, ...]";
// recipients in order as "[{asset} {amount} to {address or kind}, ...]"; change outputs in order
// as "[{asset} {value} to {kind}, ...]".
std::string utxos_summary(std::span<const Utxo> utxos);
std::string recipients_summary(std::span<const Recipient> recipients);
std::string change_summary(std::span<const Change> change);

// The multi-line debug texts of the trace log lines.
std::string debug_text(const Args& args);
std::string debug_text(const std::expected<Res, Error>& result);

// The parts of those texts, shared with the payjoin selection: a record of named fields, one per
// line and indented, a list of one item per line, a value wrapped as "Ok(...)" or "Some(...)",
// the values of this module, and an optional index as "None" or "Some(1)".
using DebugFields = std::vector<std::pair<std::string_view, std::string>>;
std::string debug_record(std::string_view name, const DebugFields& fields);
std::string debug_list(const std::vector<std::string>& items);
std::string debug_wrapped(std::string_view name, std::string_view text);
std::string debug_text(const Utxo& utxo);
std::string debug_text(const Recipient& recipient);
std::string debug_text(const Change& change);
std::string debug_text(const Error& error);
std::string debug_text(const std::map<AssetId, WalletType>& wallets);
std::string deduct_fee_text(const std::optional<std::size_t>& index);

template <class T>
std::string debug_list(const std::vector<T>& items) {
    std::vector<std::string> shown;
    shown.reserve(items.size());
    for (const auto& item : items) shown.push_back(debug_text(item));
    return debug_list(shown);
}

}  // namespace velmarin_common::utxo_select
