// The send page of one wallet: the outputs the user adds, the chain, the fee choice and fee
// asset, the memo, and the state machine that runs from editing through review, signing and
// broadcast to "sent". The page sends no request itself: every entry point returns one Outcome,
// which the core turns into manager, HTTP or key-value requests whose answers come back through
// the reply entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/bitcoin/src/address.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/elements/src/address.h"
#include "platform/elements/src/transaction.h"
#include "velmarin_desktop/src/model/build_tx.h"
#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/src/ui/page.h"
#include "velmarin_wallet/src/bdk_mng/manager.h"
#include "velmarin_wallet/src/network.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"

namespace velmarin_wallet::payjoin {
struct Order;
}

namespace velmarin_desktop::model::wallet {
struct AssetBalance;
}

namespace velmarin_desktop::model::send_tx {

// One output added on the page: a confidential Liquid address of the wallet's network with an
// asset and an amount in its base units, or a network-checked Bitcoin address with satoshi.
struct Output {
    struct Liquid {
        elements::Address address;
        elements::AssetId asset_id;
        std::uint64_t amount = 0;
        friend bool operator==(const Liquid&, const Liquid&) = default;
    };
    struct Bitcoin {
        bitcoin::Address address;
        std::uint64_t amount = 0;
        friend bool operator==(const Bitcoin&, const Bitcoin&) = default;
    };
    std::variant<Liquid, Bitcoin> kind;

    // A copy with the amount replaced.
    Output with_amount(std::uint64_t amount) const;
    std::uint64_t amount() const;
    // The Liquid output's asset; none for a Bitcoin output.
    const elements::AssetId* liquid_asset() const;
    bool is_bitcoin() const { return std::holds_alternative<Bitcoin>(kind); }
    friend bool operator==(const Output&, const Output&) = default;
};

using Selection = std::variant<build_tx::LiquidSelection, build_tx::BitcoinSelection>;

// A coin selection shown for confirmation: the page's outputs with the amounts the selection
// settled (deducting the fee lowers one of them).
struct Review {
    std::vector<Output> outputs;
    Selection selection;
    // The payjoin offer of the selection ran out while the review was signed or broadcast.
    bool fee_offer_expired = false;
    friend bool operator==(const Review&, const Review&) = default;
};

namespace state {
struct Editing {
    friend bool operator==(const Editing&, const Editing&) = default;
};
// A payjoin fee offer was asked for (a fee asset other than L-BTC).
struct AwaitingFeeOffer {
    friend bool operator==(const AwaitingFeeOffer&, const AwaitingFeeOffer&) = default;
};
struct Reviewing {
    Review review;
    friend bool operator==(const Reviewing&, const Reviewing&) = default;
};
// The create-and-sign request runs.
struct Signing {
    Review review;
    friend bool operator==(const Signing&, const Signing&) = default;
};
struct Broadcasting {
    Review review;
    friend bool operator==(const Broadcasting&, const Broadcasting&) = default;
};
struct Sent {
    std::string txid;
    friend bool operator==(const Sent&, const Sent&) = default;
};
}  // namespace state

// The six states, tags 0 to 5 in this order.
using State = std::variant<state::Editing, state::AwaitingFeeOffer, state::Reviewing,
                           state::Signing, state::Broadcasting, state::Sent>;

namespace outcome {
struct Nothing {};
struct Close {};
// Shown to the user as an error message.
struct Error {
    std::string text;
};
struct CreateLiquidTx {
    velmarin_wallet::zorv_mng::CreateTxRequest request;
};
struct BroadcastLiquidTx {
    velmarin_wallet::zorv_mng::ElectrumId electrum_id;
    elements::Transaction tx;
};
// Ask the payjoin service for an offer to pay the fee in this asset.
struct StartPayjoin {
    elements::AssetId fee_asset;
};
struct CreateBitcoinTx {
    velmarin_wallet::bdk_mng::CreateTxRequest request;
};
struct BroadcastBitcoinTx {
    velmarin_wallet::bdk_mng::ElectrumId electrum_id;
    bitcoin::Transaction tx;
};
// Ask the Bitcoin manager for fee estimates through the wallet's Bitcoin Electrum client.
struct FetchFeeEstimates {
    velmarin_wallet::bdk_mng::ElectrumId electrum_id;
};
}  // namespace outcome

// The nine results of the page's entry points, tags 0 to 8 in this order.
using Outcome =
    std::variant<outcome::Nothing, outcome::Close, outcome::Error, outcome::CreateLiquidTx,
                 outcome::BroadcastLiquidTx, outcome::StartPayjoin, outcome::CreateBitcoinTx,
                 outcome::BroadcastBitcoinTx, outcome::FetchFeeEstimates>;

// How a Bitcoin fee rate is chosen: one of the server's suggestions, or a rate the user typed in
// sat/vB. Rates are satoshi per 1000 weight units (250 = 1 sat/vB).
struct FeeChoice {
    struct Preset {
        std::uint32_t index = 1;  // 0 fast, 1 normal, 2 slow
        friend bool operator==(const Preset&, const Preset&) = default;
    };
    struct Custom {
        friend bool operator==(const Custom&, const Custom&) = default;
    };

    // Absent until the estimates arrive, and again after a failed request.
    std::optional<velmarin_wallet::bdk_mng::FeeEstimates> suggested;
    std::variant<Preset, Custom> selected = Preset{1};
    // Kept while a preset is selected.
    std::string custom_rate;

    // Fast, normal and slow with their labels and rate texts; none while nothing is suggested.
    std::vector<ui::FeePreset> presets() const;
    // The rate to review with: the custom text read as sat/vB with up to 3 decimals (1 to 5000
    // inclusive), or the selected suggestion.
    std::expected<std::uint64_t, std::string> rate() const;
    friend bool operator==(const FeeChoice&, const FeeChoice&) = default;
};

// A suggested rate in sat/vB with one decimal, a trailing ".0" dropped: 1250 gives "5", 1375
// "5.5", 251 "1".
std::string rate_text(std::uint64_t rate);

// Largest custom rate, in sat/vB.
inline constexpr std::uint64_t kMaxFeeRate = 5000;

struct Model {
    // The output the network fee is taken from; absent: the fee is added on top.
    std::optional<std::size_t> deduct_fee;
    FeeChoice fee_choice;
    State state;
    std::vector<Output> outputs;
    std::string memo;
    // The memo the last payment URI put into `memo`.
    std::optional<std::string> uri_memo;
    std::optional<ui::page::SendPrefill> prefill;
    std::optional<std::string> address_error;  // translated
    WalletId wallet_id{};
    std::uint32_t prefill_id = 0;  // the last prefill's id; each new one takes the next
    ui::Chain chain = ui::Chain::Liquid;
    std::optional<elements::AssetId> fee_asset_choice;  // Liquid only

    // A new page for the wallet, on Liquid when it has Liquid accounts, else on Bitcoin when it
    // has Bitcoin ones; opened on Bitcoin it asks for fee estimates.
    static std::pair<Model, Outcome> open(WalletId wallet_id, const Wallets& wallets);
    // One message of the page. An error outcome leaves the page as it was, in one of its states.
    Outcome update(const Wallets& wallets, const ui::UiSendTx& message);
    ui::Pages view(const Wallets& wallets) const;

    // Replies. The manager created and signed the transaction: dropped outside Signing, else
    // handed on for broadcast through the chain's Electrum client.
    Outcome liquid_created(const Wallets& wallets, elements::Transaction tx);
    Outcome btc_created(const Wallets& wallets, bitcoin::Transaction tx);
    // The broadcast outcome for a signed transaction, or why it cannot be broadcast: Signing
    // becomes Broadcasting, or on an error Reviewing again (Editing when the fee offer expired).
    Outcome signed_tx(std::expected<Outcome, std::string> result);
    // The create-and-sign request (in Signing) or the broadcast (in Broadcasting) failed: back to
    // Reviewing with the same review, or to Editing when its fee offer expired meanwhile. Other
    // states are kept. The error to show.
    Outcome create_failed(std::string error);
    Outcome broadcast_failed(std::string error);
    // The payjoin service's fee offer, or why there is none: only while the page waits for it,
    // which ends the wait; an offer then becomes the review, or the error of its selection.
    Outcome payjoin_started(const Wallets& wallets,
                            std::expected<velmarin_wallet::payjoin::Order, std::string> offer);
    // The offer `order_id` ran out: a review that still uses it is marked expired, and dropped
    // while it waits for confirmation ("send.error.fee_offer_expired"). A request already running
    // goes on.
    Outcome payjoin_expired(const std::string& order_id);
    // Shows `selection` for confirmation; `amounts` has one entry per output, in order.
    void reviewed(Selection selection, const std::vector<std::uint64_t>& amounts);

    // The page's wallet, or "common.wallet_closed".
    std::expected<const wallet::Wallet*, std::string> wallet(const Wallets& wallets) const;
    // The Electrum client of the first Liquid account that has one, in account order, or
    // "common.electrum_not_connected".
    static std::expected<velmarin_wallet::zorv_mng::ElectrumId, std::string> liquid_electrum_id(
        const wallet::Wallet& wallet);
    // The Electrum client of the wallet's Bitcoin accounts, or "common.electrum_not_connected".
    static std::expected<velmarin_wallet::bdk_mng::ElectrumId, std::string> btc_electrum_id(
        const wallet::Wallet& wallet);

    // The asset that pays a Liquid fee: the user's choice while the wallet can still pay with
    // it, else L-BTC while the wallet holds some, else a payjoin asset that an output sends, else
    // the first payjoin asset, else L-BTC.
    elements::AssetId fee_asset(const wallet::Wallet& wallet) const;
    // The ticker of the fee: bitcoin's on Bitcoin, the fee asset's on Liquid.
    std::string fee_ticker(const wallet::Wallet& wallet) const;

    // The Liquid coin selection of the outputs, with the payjoin offer when there is one, and
    // the amount settled for each output.
    std::expected<std::pair<build_tx::LiquidSelection, std::vector<std::uint64_t>>, std::string>
    select_liquid(const wallet::Wallet& wallet, const velmarin_wallet::payjoin::Order* offer) const;
    // The Bitcoin coin selection of the outputs at `fee_rate` over the started accounts' coins.
    std::expected<std::pair<build_tx::BitcoinSelection, std::vector<std::uint64_t>>, std::string>
    select_bitcoin(const wallet::Wallet& wallet, std::uint64_t fee_rate) const;

    friend bool operator==(const Model&, const Model&) = default;

private:
    using Result = std::expected<Outcome, std::string>;

    Result address_changed(const Wallets& wallets, const std::string& text);
    Result add_output(const Wallets& wallets, const ui::send_tx_msg::AddOutput& message);
    Result remove_output(std::uint32_t index);
    Result set_deduct_fee(const Wallets& wallets, bool enabled);
    Result select_deduct_fee_output(const Wallets& wallets, std::uint32_t index);
    Result set_fee_asset(const Wallets& wallets, const elements::AssetId& asset_id);
    Result set_chain(const wallet::Wallet& wallet, ui::Chain to);
    Result select_fee_preset(std::uint32_t index);
    Result review(const Wallets& wallets);
    Result back();
    Result broadcast(const Wallets& wallets);
    template <class Busy>
    Outcome failed(std::string error);
    ui::page::SendTx form_page(const wallet::Wallet& wallet) const;
    ui::page::SendTxConfirm confirm_page(const wallet::Wallet& wallet, const Review& review,
                                         bool can_broadcast) const;
    // Whether the output can pay the fee: a Bitcoin output, or one of the fee asset.
    bool pays_fee(const Output& output, const elements::AssetId& fee_asset) const;
};

// The amounts a selection settled for the page's first `outputs` recipients: a payjoin
// selection adds the service's outputs after them.
std::vector<std::uint64_t> settled_amounts(
    const std::vector<velmarin_common::utxo_select::Recipient>& updated, std::size_t outputs);

// The amount in base units as text with `precision` decimals (at most 8).
std::string amount_text(std::uint64_t amount, std::uint8_t precision);

// The assets a Liquid fee can be paid in: L-BTC first, then in balance order every other held
// asset that the payjoin service accepts.
std::vector<elements::AssetId> fee_assets(const wallet::Wallet& wallet);
// "BTC", "tBTC", "rBTC" on Bitcoin, "LBTC", "tLBTC", "rLBTC" on Liquid, by network.
std::string_view network_fee_ticker(const wallet::Wallet& wallet, ui::Chain chain);

// Whether the wallet has accounts on the chain.
bool has_accounts(const wallet::Wallet& wallet, ui::Chain chain);
// The wallet's balance entry of the asset, if it has one.
const wallet::AssetBalance* balance_entry(const wallet::Wallet& wallet,
                                          const elements::AssetId& asset_id);
// The ticker that messages name an asset by: its balance entry's, else the network's L-BTC
// ticker for L-BTC, else the first 8 characters of its id followed by "…".
std::string asset_ticker(const wallet::Wallet& wallet, const elements::AssetId& asset_id);

// The address text as a confidential Liquid address of the wallet's network, or the translated
// reason it is none.
std::expected<elements::Address, std::string> liquid_address(const wallet::Wallet& wallet,
                                                             std::string_view text);
// The address text as a Bitcoin address valid on the wallet's Bitcoin network, or the reason.
std::expected<bitcoin::Address, std::string> bitcoin_address(const wallet::Wallet& wallet,
                                                             std::string_view text);

}  // namespace velmarin_desktop::model::send_tx
