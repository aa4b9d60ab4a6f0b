// A wallet's transactions as the pages show them: the per-account records of one transaction
// folded into one (`Merged`) and classified (`Kind`), the history rows with their status texts,
// the details popup and the main page's pending rows. Everything here is a pure function of the
// wallet's current account data (and of the open history page's lists); nothing is cached between
// calls.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/bitcoin/src/transaction.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/unblind.h"
#include "velmarin_api/src/hash_n.h"
#include "velmarin_api/src/peg.h"
#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/ui/page.h"
#include "velmarin_desktop/src/ui/values.h"
#include "velmarin_wallet/src/bdk_mng/manager.h"
#include "velmarin_wallet/src/network.h"
#include "velmarin_wallet/src/wallet_file.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"

namespace velmarin_desktop::model::tx_list {

using velmarin_wallet::network::Network;

// The value is the position.
enum class Kind : std::uint8_t { Received, Sent, Swap, Transfer, Other, PegIn, PegOut };

// The one asset of the Bitcoin chain.
struct NoAsset {
    friend constexpr auto operator<=>(NoAsset, NoAsset) = default;
};

// One transaction over all accounts of a wallet. Keys compare as their stored bytes, never as
// their (reversed) text.
template <class A>
struct Merged {
    std::optional<std::uint64_t> fee;        // in base units of the chain's fee asset
    std::optional<std::uint64_t> timestamp;  // seconds since 1970
    std::optional<std::uint32_t> height;     // absent while no account saw it confirmed
    std::map<A, std::int64_t> balance;       // the wallet's net change per asset
    std::map<A, std::uint64_t> incoming;     // the sum of the accounts' gains
    std::map<A, std::uint64_t> outgoing;     // the sum of the accounts' zero and negative changes

    // The amounts moved between the wallet's own accounts, when the wallet lost at most the fee
    // (paid in `policy` for Liquid).
    std::optional<std::vector<std::pair<A, std::uint64_t>>> transfer(const A& policy = A{}) const;
    // Never PegIn or PegOut.
    Kind kind(const A& policy = A{}) const;

    friend bool operator==(const Merged&, const Merged&) = default;
};

extern template struct Merged<elements::AssetId>;
extern template struct Merged<NoAsset>;

using LiquidTx = Merged<elements::AssetId>;
using BitcoinTx = Merged<NoAsset>;
using LiquidList = std::map<bitcoin::Txid, LiquidTx>;
using BitcoinList = std::map<bitcoin::Txid, BitcoinTx>;

// Folds one record into the entry of its txid, creating it when absent. The first record decides
// the Liquid fee; the first known Bitcoin fee wins; the first confirmed view decides height and
// time. Sums that pass the 64-bit limits saturate there, with a warning naming the txid: the
// amounts come from transactions that anyone can send the wallet.
void add_liquid(std::optional<LiquidTx>& entry, const velmarin_wallet::zorv_mng::TxInfo& record);
void add_bitcoin(std::optional<BitcoinTx>& entry, const velmarin_wallet::bdk_mng::TxInfo& record);

namespace detail {
template <class T, class E>
const T& record_of(const E& element) {
    if constexpr (std::is_pointer_v<E>) {
        return *element;
    } else {
        return element;
    }
}
void fold_liquid(LiquidList& list, const velmarin_wallet::zorv_mng::TxInfo& record);
void fold_bitcoin(BitcoinList& list, const velmarin_wallet::bdk_mng::TxInfo& record);
}  // namespace detail

// Folds records (values or pointers) in sequence order: callers pass the accounts in the order of
// the wallet's account map and each account's records in list order.
template <std::ranges::input_range R>
LiquidList merge_liquid(const R& records) {
    LiquidList list;
    for (const auto& element : records) {
        detail::fold_liquid(list, detail::record_of<velmarin_wallet::zorv_mng::TxInfo>(element));
    }
    return list;
}
template <std::ranges::input_range R>
BitcoinList merge_bitcoin(const R& records) {
    BitcoinList list;
    for (const auto& element : records) {
        detail::fold_bitcoin(list, detail::record_of<velmarin_wallet::bdk_mng::TxInfo>(element));
    }
    return list;
}

// Every record of the txid in the wallet's own account lists.
std::optional<LiquidTx> merged_liquid(const wallet::Wallet& wallet, const bitcoin::Txid& txid);
std::optional<BitcoinTx> merged_bitcoin(const wallet::Wallet& wallet, const bitcoin::Txid& txid);

// At most one record per account, in account order: the first of the account's own list, else
// the first of the history page's list of that account when the page shows this wallet.
std::vector<const velmarin_wallet::zorv_mng::TxInfo*> liquid_parts(const Model& model,
                                                                   const wallet::Wallet& wallet,
                                                                   const bitcoin::Txid& txid);
std::vector<const velmarin_wallet::bdk_mng::TxInfo*> bitcoin_parts(const Model& model,
                                                                   const wallet::Wallet& wallet,
                                                                   const bitcoin::Txid& txid);

// The greatest tip heights that the wallet's accounts of each chain reported.
struct Tips {
    std::optional<std::uint32_t> liquid;
    std::optional<std::uint32_t> bitcoin;
    static Tips of(const wallet::Wallet& wallet);
    friend bool operator==(const Tips&, const Tips&) = default;
};

// ---- Rows and texts ---------------------------------------------------------------------------

inline constexpr std::uint32_t kLiquidSettled = 2;
inline constexpr std::uint32_t kBitcoinSettled = 6;

// "LBTC", "tLBTC", "rLBTC" and "BTC", "tBTC", "rBTC".
std::string_view liquid_ticker(Network network);
std::string_view bitcoin_ticker(Network network);
// "Bitcoin", "Testnet Bitcoin", "Regtest Bitcoin".
std::string_view bitcoin_name(Network network);

// In the current language.
std::string title(Kind kind);
// "%Y-%m-%d %H:%M" in the local zone; the pending text for an absent time or one that the
// calendar cannot hold.
std::string format_time(std::optional<std::uint64_t> seconds);
std::string status_text(std::optional<std::uint32_t> height, std::optional<std::uint32_t> tip,
                        std::uint32_t needed);

// Asset display data asked of the registry once per asset for as long as it lives.
class AssetTexts {
public:
    AssetTexts(const Model& model, Network network) : model_(model), network_(network) {}
    const std::pair<std::string, std::uint8_t>& ticker_precision(const elements::AssetId& asset);

private:
    const Model& model_;
    Network network_;
    std::map<elements::AssetId, std::pair<std::string, std::uint8_t>> known_;
};

// The transfer lines, then a signed line per non-zero net change, in asset order.
std::vector<ui::TxAmount> liquid_amounts(const LiquidTx& tx, const elements::AssetId& policy,
                                         AssetTexts& assets);
// The kind, the transfer line if any, then always the signed net change (+0 for none).
std::pair<Kind, std::vector<ui::TxAmount>> bitcoin_kind_amounts(std::string_view ticker,
                                                                const BitcoinTx& tx);

// Whether a row waits for confirmations, with the count and the number needed.
struct Progress {
    bool present = false;
    std::uint32_t confirmations = 0;
    std::uint32_t needed = 0;
};
std::pair<Kind, ui::TxRow> tx_row(const wallet::Wallet& wallet, std::string id, Kind kind,
                                  std::string subtitle, std::optional<std::uint64_t> time,
                                  std::vector<ui::TxAmount> amounts, Progress progress);

std::pair<Kind, ui::TxRow> peg_row(const wallet::Wallet& wallet,
                                   const velmarin_wallet::wallet_file::Peg& peg);
std::string peg_state_text(const wallet::Wallet& wallet, const velmarin_api::PegStatus* status,
                           const velmarin_wallet::wallet_file::Peg& peg);
std::string tx_state_text(const velmarin_api::TxStatus& entry, bool fee_rate_wait);

// Liquid rows by txid, Bitcoin rows by txid, then the peg orders in sequence order, sorted
// stably: unconfirmed first, each group newest first.
std::vector<std::pair<Kind, ui::TxRow>> rows(
    const Model& model, const wallet::Wallet& wallet, const LiquidList& liquid,
    const BitcoinList& bitcoin, std::span<const velmarin_wallet::wallet_file::Peg* const> pegs);
std::vector<std::pair<Kind, ui::TxRow>> rows(
    const Model& model, const wallet::Wallet& wallet, const LiquidList& liquid,
    const BitcoinList& bitcoin, std::span<const velmarin_wallet::wallet_file::Peg> pegs);

// ---- Details popup ----------------------------------------------------------------------------

// The transaction whose details are open: the txid text as the row gave it.
struct Details {
    std::string txid;
    WalletId wallet;
    ui::Chain chain = ui::Chain::Liquid;
    friend bool operator==(const Details&, const Details&) = default;
};

// A txid listed on both chains resolves to Liquid; a text that is no txid, or one that no
// account lists, gives nothing.
std::optional<Details> find_tx(const Model& model, const wallet::Wallet& wallet,
                               std::string_view txid);
// Nothing when the accounts no longer list the transaction.
std::optional<ui::page::TxDetails> details_page(const Model& model, const wallet::Wallet& wallet,
                                                const Details& details);
// "value,asset,vbf,abf" per distinct secret, joined by ","; the 32-byte values in their usual
// (reversed) text.
std::string blinded_fragment(std::span<const elements::TxOutSecrets> secrets);

// ---- Pending rows -----------------------------------------------------------------------------

// What is still in flight: transactions below the settled count and unfinished peg orders.
std::vector<ui::TxRow> pending_rows(const Model& model, const wallet::Wallet& wallet);
// The peg-out orders whose payout waits for the next-block fee rate, by order id.
std::vector<velmarin_api::HashN<32>> waiting_pegs(const wallet::Wallet& wallet);

}  // namespace velmarin_desktop::model::tx_list
