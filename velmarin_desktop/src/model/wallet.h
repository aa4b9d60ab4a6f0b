// Stand-in until the wallets and accounts model is built: an open wallet with the members that the
// application core reads, and the wallet operations it calls. Opening builds the wallet from its
// file's records without starting anything; adding one only puts it into the model.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitcoin/transaction.h"
#include "platform/elements/unblind.h"
#include "velmarin_desktop/model/fwd.h"
#include "velmarin_wallet/amp0/session.h"
#include "velmarin_wallet/bdk_mng/manager.h"
#include "velmarin_wallet/zorv_mng/manager.h"
#include "velmarin_desktop/ui/page.h"
#include "velmarin_types/proxy_address.h"
#include "velmarin_wallet/account.h"
#include "velmarin_wallet/kv_man.h"
#include "velmarin_wallet/network.h"
#include "velmarin_wallet/server.h"
#include "velmarin_wallet/server_urls.h"
#include "velmarin_wallet/timer_mng.h"
#include "velmarin_wallet/ws_mng.h"

namespace velmarin_desktop::model::wallet {

// Where the wallet's keys are; watch-only wallets have none.
enum class SignerKind : std::uint8_t { Mnemonic, Locked, Jade, WatchOnly };

struct AccountData {
    std::optional<velmarin_wallet::zorv_mng::AccountId> account_id;  // once started
    std::optional<velmarin_wallet::zorv_mng::ElectrumId> electrum;
    std::optional<velmarin_wallet::timer_mng::TimerId> sync_timer;
    std::optional<velmarin_wallet::timer_mng::TimerId> retry_timer;
    // The index of the receive address last handed out.
    std::optional<std::uint32_t> receive_index;
};

struct BtcAccountData {
    std::optional<velmarin_wallet::bdk_mng::AccountId> account_id;
    std::optional<velmarin_wallet::bdk_mng::ElectrumId> electrum;
    std::optional<velmarin_wallet::timer_mng::TimerId> sync_timer;
    std::optional<velmarin_wallet::timer_mng::TimerId> retry_timer;
    std::optional<std::uint32_t> receive_index;
};

struct Wallet {
    WalletId id;  // of its open file
    std::string file_path;
    velmarin_wallet::network::Network network = velmarin_wallet::network::Network::Mainnet;
    SignerKind signer = SignerKind::Mnemonic;
    std::map<velmarin_wallet::account::Account, AccountData> accounts;
    std::map<velmarin_wallet::account::BtcAccount, BtcAccountData> btc_accounts;
    std::optional<velmarin_wallet::amp0::Amp0> amp0;
    velmarin_wallet::server::Server server{velmarin_wallet::server::Config{}};
    // The connections of the wallet's trading-server and AMP0 sessions, while they have one.
    std::optional<velmarin_wallet::ws_mng::WsId> server_ws;
    std::optional<velmarin_wallet::ws_mng::WsId> amp0_ws;
    std::map<bitcoin::Txid, std::vector<elements::TxOutSecrets>> tx_secrets;
    std::map<std::string, std::string> memos;  // transaction id text to memo

    // The last component of the file path, extension included; the whole path without one.
    std::string name() const;
    std::optional<std::string> liquid_error() const { return std::nullopt; }
    std::optional<ui::page::BtcStatus> btc_status() const { return std::nullopt; }
    std::optional<velmarin_wallet::ws_mng::WsId> server_connection() const { return server_ws; }
    std::optional<velmarin_wallet::ws_mng::WsId> amp0_connection() const { return amp0_ws; }
};

// The wallet that the records of its file describe.
std::expected<Wallet, std::string> open(const std::filesystem::path& path, WalletId id,
                                        const velmarin_wallet::kv_man::Rows& rows,
                                        const velmarin_wallet::server_urls::ServerUrls& urls,
                                        const std::optional<velmarin_types::proxy_address::ProxyAddress>& proxy);

// Puts the wallet into the open wallets under its id and rewrites the open-wallets setting.
void add_wallet(Model& model, Wallet wallet, bool select, Effects& effects);
void update_balances(Model& model, WalletId id, Effects& effects);
void rebuild_market_assets(Model& model, WalletId id, Effects& effects);
void update_all_accounts(Model& model, WalletId id, Effects& effects);
void on_server_event(Model& model, WalletId id, velmarin_wallet::server::Event event,
                     Effects& effects);
// Hands Address answers to the model's waiting address requests.
void on_amp0_event(Model& model, WalletId id, velmarin_wallet::amp0::Event event,
                   Effects& effects);
void start_fast_sync(Model& model, WalletId id, Effects& effects);
void start_btc_fast_sync(Model& model, WalletId id, Effects& effects);

// The refreshes that the stand-ins received, in order ("update_balances", "rebuild_market_assets",
// "settle" with the wallet), so that the tests can see what the model asked of them.
struct StandinCall {
    std::string_view name;
    WalletId wallet;
    friend bool operator==(const StandinCall&, const StandinCall&) = default;
};
std::vector<StandinCall>& standin_calls();

}  // namespace velmarin_desktop::model::wallet

// Stand-in until the transaction notifications are built.
namespace velmarin_desktop::model::tx_notify {
void settle(Model& model, WalletId id, Effects& effects);
}  // namespace velmarin_desktop::model::tx_notify
