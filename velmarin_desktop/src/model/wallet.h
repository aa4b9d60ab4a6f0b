// The open wallets of the model: one record per open wallet file with the state of each of its
// accounts, how a record is built from the file's rows (`open`) and put into the model and started
// (`add_wallet`), and the questions the pages and flows ask of a wallet.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/bitcoin/src/mnemonic.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/btc_wallet/src/wallet.h"
#include "platform/elements/src/address.h"
#include "platform/elements/src/unblind.h"
#include "velmarin_api/src/mkt/market.h"
#include "velmarin_api/src/peg.h"
#include "velmarin_api/src/server_status.h"
#include "velmarin_api/src/subscribed_value.h"
#include "velmarin_common/src/utxo_select.h"
#include "velmarin_desktop/src/model/country_restrictions.h"
#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/model/instant_swap/amp0_scripts.h"
#include "velmarin_desktop/src/model/markets/price.h"
#include "velmarin_desktop/src/model/tx_notify.h"
#include "velmarin_desktop/src/ui/effect.h"
#include "velmarin_desktop/src/ui/page.h"
#include "velmarin_types/src/proxy_address.h"
#include "velmarin_wallet/src/account.h"
#include "velmarin_wallet/src/amp0/session.h"
#include "velmarin_wallet/src/amp2.h"
#include "velmarin_wallet/src/bdk_mng/manager.h"
#include "velmarin_wallet/src/kv_man.h"
#include "velmarin_wallet/src/network.h"
#include "velmarin_wallet/src/ostrelle.h"
#include "velmarin_wallet/src/server.h"
#include "velmarin_wallet/src/server_urls.h"
#include "velmarin_wallet/src/timer_mng.h"
#include "velmarin_wallet/src/wallet_file.h"
#include "velmarin_wallet/src/ws_mng.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"
#include "zorv_purse/src/descriptor.h"
#include "zorv_purse/src/model.h"

namespace velmarin_desktop::model::wallet {

using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;
using velmarin_wallet::timer_mng::TimerId;

// An account of either chain.
using AnyAccount = std::variant<Account, BtcAccount>;

// One Liquid account of an open wallet. An account is started exactly when `account_id` is
// present; only started accounts count for balances, coins and transactions.
struct AccountData {
    explicit AccountData(zorv_purse::descriptor::PurseDescriptor descriptor_)
        : descriptor(std::move(descriptor_)) {}

    zorv_purse::descriptor::PurseDescriptor descriptor;
    std::optional<velmarin_wallet::zorv_mng::AccountId> account_id;
    std::optional<velmarin_wallet::zorv_mng::ElectrumId> electrum_id;  // the account's own client
    // Each names at most one live timer; whoever cancels or consumes it clears the field.
    std::optional<TimerId> electrum_retry_timer;
    std::optional<TimerId> update_timer;
    std::optional<TimerId> fast_sync_timer;              // the end of the fast-sync window
    std::vector<zorv_purse::model::WalletTxOut> utxos;   // from the last listing
    std::vector<velmarin_wallet::zorv_mng::TxInfo> txs;  // recent ones, from the last listing
    std::optional<std::string> error;                    // of the last Electrum or update failure
    std::optional<std::uint32_t> tip_height;
    std::optional<std::uint32_t> scan_to_index;  // the next scan must reach it (AMP0)
    std::optional<std::uint32_t> receive_index;  // stored in the wallet file
    std::uint32_t pending_lists = 0;             // coin and transaction listings in flight
    bool scanned = false;                        // an update succeeded at least once
    // Scanned with no listing in flight at least once: from then on new transactions are noticed.
    bool synced = false;
    std::uint32_t electrum_attempts = 0;  // consecutive failures, saturating
    std::uint32_t update_attempts = 0;
    bool connecting = false;    // an Electrum start is in flight
    bool reload_needed = true;  // coins and transactions must be listed again
    bool updating = false;      // a scan is in flight
};

// One Bitcoin account of an open wallet: the Liquid fields in their Bitcoin types.
struct BtcAccountData {
    std::string descriptor;  // the text stored in the file, the account's identity
    std::optional<velmarin_wallet::bdk_mng::AccountId> account_id;
    std::optional<velmarin_wallet::bdk_mng::ElectrumId> electrum_id;
    std::optional<TimerId> electrum_retry_timer;
    std::optional<TimerId> update_timer;
    std::optional<TimerId> fast_sync_timer;
    std::vector<btc_wallet::LocalOutput> utxos;
    std::vector<velmarin_wallet::bdk_mng::TxInfo> txs;
    std::optional<std::string> error;
    std::optional<std::uint32_t> tip_height;
    std::optional<std::uint32_t> receive_index;
    std::uint32_t pending_lists = 0;
    bool scanned = false;
    bool synced = false;
    std::uint32_t electrum_attempts = 0;
    std::uint32_t update_attempts = 0;
    bool connecting = false;
    bool reload_needed = true;
    bool updating = false;
    std::optional<std::uint32_t> synced_height;  // reported by the last successful update
};

// The wallet's AMP0 session; `connected` once its login has finished with the AMP ID the wallet
// was set up with (`amp_id`, from the wallet file).
struct Amp0State {
    velmarin_wallet::amp0::Amp0 client;
    bool connected = false;
    std::string amp_id = {};
};

// What the pages show of an asset.
struct KnownAsset {
    std::string name;
    std::string ticker;
    std::uint8_t precision = 0;

    // For an asset nobody describes: "Unknown asset" in the current language, the short id,
    // no decimals.
    static KnownAsset unknown(const elements::AssetId& asset_id);
    friend bool operator==(const KnownAsset&, const KnownAsset&) = default;
};

// One entry of the wallet's Liquid balance list.
struct AssetBalance {
    std::string name;
    std::string ticker;
    elements::AssetId asset_id;
    std::uint64_t amount = 0;
    ui::ImageId image;
    std::uint8_t precision = 0;
    friend bool operator==(const AssetBalance&, const AssetBalance&) = default;
};

// One asset of the wallet's markets.
struct AssetInfo {
    elements::AssetId asset_id;
    std::string name;
    std::string ticker;
    std::uint8_t precision = 0;
    ui::ImageId image;
    friend bool operator==(const AssetInfo&, const AssetInfo&) = default;
};

// The Liquid coins a send may use, the accounts they come from, and why other accounts were left
// out (translated texts, one per account).
struct SpendableUtxos {
    std::vector<velmarin_common::utxo_select::Utxo> utxos;
    std::map<Account, velmarin_wallet::zorv_mng::AccountId> account_ids;
    std::vector<std::string> errors;
};

struct Wallet {
    WalletId id;       // of its open file; ids never repeat within a run
    std::string path;  // as the open-wallets setting stores it
    Network network = Network::Mainnet;
    velmarin_wallet::wallet_file::Signer signer = velmarin_wallet::wallet_file::WatchOnly{};
    // The phrase of a PIN-locked seed, held only while an action that needs the keys runs.
    std::optional<bitcoin::Mnemonic> unlocked;
    std::map<Account, AccountData> accounts;
    std::map<BtcAccount, BtcAccountData> btc_accounts;

    velmarin_wallet::server::Server server{velmarin_wallet::server::Config{}};
    std::string payjoin_url;
    std::vector<elements::AssetId> payjoin_assets;  // accepted as fee payment
    bool server_connected = false;
    std::optional<velmarin_api::ServerStatus> server_status;
    std::map<velmarin_api::SubscribedValueType, velmarin_api::SubscribedValue> subscribed_values;
    std::map<velmarin_api::HashN<32>, velmarin_api::PegStatus> peg_statuses;
    std::optional<std::vector<velmarin_api::mkt::MarketInfo>> markets;
    std::vector<AssetInfo> market_assets;
    // The pushed prices of the markets, until the link drops.
    std::map<velmarin_api::mkt::AssetPair, markets::Price> market_prices;
    std::map<elements::AssetId, elements::Address> asset_swap_addresses;
    // The server's asset list, of the assets with a registrar; absent until it first arrived.
    std::optional<std::map<elements::AssetId, country_restrictions::ServerAsset>> server_assets;

    std::optional<Amp0State> amp0;
    // The AMP0 watch-only login of the wallet file, which an export may carry.
    std::optional<velmarin_wallet::wallet_file::Amp0Account> amp0_login;
    std::optional<velmarin_wallet::amp2::Server> amp2_server;
    // Absent: no AMP2 account; present without an id: not registered yet.
    std::optional<velmarin_wallet::wallet_file::Amp2Value> amp2_wallet_id;
    bool amp2_registering = false;
    std::optional<std::string> amp2_error;

    std::vector<AssetBalance> balances;
    std::vector<velmarin_wallet::wallet_file::Peg> pegs;
    std::vector<velmarin_wallet::ostrelle::Pipe> pipes;
    std::map<bitcoin::Txid, std::vector<elements::TxOutSecrets>> tx_secrets;
    std::map<std::string, std::string> tx_memos;  // by the transaction id's usual text
    std::map<std::pair<Account, bool>, std::uint32_t> swap_addresses;  // (account, is_change)
    // The AMP0 account's scripts that the checks of server-held swap addresses derived.
    instant_swap::Amp0Scripts amp0_scripts;
    std::optional<velmarin_wallet::ostrelle::Info> ostrelle_info;
    std::uint64_t liquid_batch = 0;  // of the new-transaction notices
    std::uint64_t bitcoin_batch = 0;
    // The notices waiting and given, by txid; every transaction reload lists their txids again.
    std::map<bitcoin::Txid, tx_notify::Pending<Account>> liquid_pending;
    std::map<bitcoin::Txid, tx_notify::Pending<BtcAccount>> bitcoin_pending;
    std::map<bitcoin::Txid, tx_notify::Notice> liquid_notices;
    std::map<bitcoin::Txid, tx_notify::Notice> bitcoin_notices;

    // The connections of the trading-server and AMP0 sessions, while they have one: the core
    // routes websocket events by them.
    std::optional<velmarin_wallet::ws_mng::WsId> server_ws;
    std::optional<velmarin_wallet::ws_mng::WsId> amp0_ws;

    // The last normal component of `path` with invalid UTF-8 replaced by U+FFFD, or the whole
    // path when there is none.
    std::string name() const;
    // The file's name without its last extension, invalid UTF-8 replaced by U+FFFD; "wallet"
    // when the path names no file. Export files are named after it.
    std::string file_stem() const;
    bool is_watch_only() const {
        return std::holds_alternative<velmarin_wallet::wallet_file::WatchOnly>(signer);
    }
    // The phrase of a wallet that keeps it in the clear, or of a locked seed while an action that
    // needs the keys runs; else the translated reason.
    std::expected<std::reference_wrapper<const bitcoin::Mnemonic>, std::string> mnemonic() const;
    // Whether the phrase rebuilds the descriptors of every single-signature account of the
    // wallet; the signer's or descriptor builder's error, or "no account to check".
    std::expected<bool, std::string> is_from_mnemonic(const bitcoin::Mnemonic& phrase) const;
    // The same for a phrase typed as text; a text that is no valid phrase gives its reading error.
    std::expected<bool, std::string> is_from_mnemonic(std::string_view phrase) const;
    SpendableUtxos spendable_utxos() const;
    std::optional<ui::page::BtcStatus> btc_status() const;
    std::optional<std::string> liquid_error() const;
    std::optional<velmarin_wallet::bdk_mng::ElectrumId> btc_electrum_id() const;
    // The started Bitcoin accounts, P2wpkh first and the rest in key order.
    std::vector<std::pair<BtcAccount, const BtcAccountData*>> started_btc_accounts() const;

    // The listed Liquid coins of the asset over every Liquid account, summed; the sum stops at
    // the largest value instead of wrapping.
    std::uint64_t balance_of(const elements::AssetId& asset_id) const;
    // The sum of the unspent outputs of `asset` in the Liquid accounts that `filter` takes,
    // started or not; it stops at the largest 64-bit value instead of wrapping.
    std::uint64_t balance_in(const elements::AssetId& asset, bool (*filter)(Account)) const;
    // The listed Bitcoin coins over every Bitcoin account in satoshi, summed the same way.
    std::uint64_t btc_balance() const;
    // The account that receives payouts and change on the chain: on Liquid the first held of
    // P2wpkh, P2shWpkh, Amp2, Amp0; on Bitcoin of P2tr, P2wpkh, P2shWpkh. None without an
    // account on that chain.
    std::optional<AnyAccount> payout_account(ui::Chain chain) const;

    std::optional<velmarin_wallet::ws_mng::WsId> server_connection() const { return server_ws; }
    std::optional<velmarin_wallet::ws_mng::WsId> amp0_connection() const { return amp0_ws; }
};

// The user agent and version with which every wallet logs in to the trading server.
inline constexpr std::string_view kClientName = "VelmarinDesktop";
inline constexpr std::string_view kClientVersion = "0.1.0";

// The record that the rows of an opened wallet file describe, nothing started. Fails with the
// file's decoding error, "the AMP0 account descriptor is missing", the AMP0 session's creation
// error or "there is no AMP2 server for {network}", checked in that order.
std::expected<Wallet, std::string> open(
    std::string path, WalletId id, const velmarin_wallet::kv_man::Rows& rows,
    const velmarin_wallet::server_urls::ServerUrls& urls,
    const std::optional<velmarin_types::proxy_address::ProxyAddress>& proxy);

// Puts an opened record into the model and starts it: accounts, AMP0 session, server session,
// AMP2 registration; then rewrites the open-wallets setting and picks the active wallet.
void add_wallet(Model& model, Wallet wallet, bool make_active, Effects& effects);

// The display data of an asset: built in for the network's L-BTC, else from the network's
// registry when it holds an unflagged record.
std::optional<KnownAsset> known_asset(const Model& model, Network network,
                                      const elements::AssetId& asset_id);
// The first 8 characters of the asset id's text.
std::string short_asset_id(const elements::AssetId& asset_id);

// Recomputes the wallet's balance list from the coins of all its Liquid accounts: L-BTC first,
// then USDt once the registry knows it, then every other asset by its id's stored bytes. Asks
// the registry for the assets it does not know yet, then rebuilds the addresses and history
// pages of the wallet. A wallet that is not open changes nothing.
void update_balances(Model& model, WalletId id, Effects& effects);

// ---- Server events --------------------------------------------------------------------------

// An event of the wallet's trading-server session: the connection's requests when it comes up,
// the resets when it drops, and the pushed notifications. Responses reach their continuations
// before this; an event of a wallet that is not open is dropped.
void on_server_event(Model& model, WalletId id, velmarin_wallet::server::Event event,
                     Effects& effects);
// The wallet's market assets, in order of first appearance in its market list, known ones only;
// then the instant swap and the market rows follow. Nothing before the first market list.
void rebuild_market_assets(Model& model, WalletId id, Effects& effects);
// Asks the server for the status of one of the wallet's peg orders.
void request_peg_status(Model& model, WalletId id, const velmarin_api::HashN<32>& order_id,
                        Effects& effects);

// ---- Account sync ---------------------------------------------------------------------------
// Each operation finds the wallet and the account again and does nothing when either is gone.
// Every answer does the same before it changes anything.

// The delay before a retry after `attempts` consecutive failures: min(cap, base * 2^(attempts -
// 1)), the doubling stopping after 16, times a factor drawn uniformly from [0.5, 1.0].
velmarin_wallet::timer_mng::Duration backoff(std::uint32_t attempts, std::uint32_t base_seconds,
                                             std::uint32_t cap_seconds, std::mt19937_64& rng);

// Liquid: starts the account in the manager and connects its own Electrum client.
void start_zorv_account(Model& model, WalletId id, Account account, Effects& effects);
void connect_liquid_electrum(Model& model, WalletId id, Account account, Effects& effects);
// One scan, unless the account is not started, not connected or scanning already.
void call_wallet_update(Model& model, WalletId id, Account account, Effects& effects);
// Lists the coins (then the recent transactions) when a scan said they changed.
void reload_wallet_utxos(Model& model, WalletId id, Account account,
                         std::vector<bitcoin::Txid> new_txids, Effects& effects);
// Lists the recent transactions: unsettled ones and those the notices wait for.
void reload_wallet_txs(Model& model, WalletId id, Account account,
                       std::vector<bitcoin::Txid> new_txids, Effects& effects);
// Scans every second for 30 s, or until a scan brings new transactions.
void start_fast_sync(Model& model, WalletId id, Effects& effects);
void start_fast_sync_of(Model& model, WalletId id, const std::vector<Account>& accounts,
                        Effects& effects);
// One scan of every account of both chains, Liquid first.
void update_all_accounts(Model& model, WalletId id, Effects& effects);
// The trading server's copy of a swap transaction of the wallet: broadcast once more through the
// wallet's own Electrum client, then fast-synced; text that is no transaction only fast-syncs.
void on_tx_broadcast(Model& model, WalletId id, std::string_view tx_hex, Effects& effects);

// Bitcoin: the same chain on the Bitcoin account manager.
void start_btc_account(Model& model, WalletId id, BtcAccount account, Effects& effects);
void connect_btc_electrum(Model& model, WalletId id, BtcAccount account, Effects& effects);
void call_btc_update(Model& model, WalletId id, BtcAccount account, Effects& effects);
void reload_btc_utxos(Model& model, WalletId id, BtcAccount account,
                      std::vector<bitcoin::Txid> new_txids, Effects& effects);
void reload_btc_txs(Model& model, WalletId id, BtcAccount account,
                    std::vector<bitcoin::Txid> new_txids, Effects& effects);
void start_btc_fast_sync(Model& model, WalletId id, Effects& effects);
void start_btc_fast_sync_of(Model& model, WalletId id, const std::vector<BtcAccount>& accounts,
                            Effects& effects);

// ---- AMP0 events and AMP2 registration ------------------------------------------------------

// Login (checked against the wallet's AMP ID and AMP0 descriptor), loss of connection, new
// transactions and address answers of the wallet's AMP0 session.
void on_amp0_event(Model& model, WalletId id, velmarin_wallet::amp0::Event event, Effects& effects);
// Registers the AMP2 account with its co-signer once, retrying every 600 s after a failure, and
// writes the id it gets to the wallet file.
void register_amp2(Model& model, WalletId id, Effects& effects);

}  // namespace velmarin_desktop::model::wallet
