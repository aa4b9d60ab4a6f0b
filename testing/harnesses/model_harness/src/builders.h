// What the wallet-model tests feed the model: decoded wallet-file content and its rows, the
// records the account managers answer with, trading-server and AMP0 events, and asset
// registries held in memory. A builder used wrongly (an account given twice, a text that is no
// descriptor, an AMP2 account where the network has no AMP2 server) fails the running test with
// a message that says what was asked.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitcoin/src/mnemonic.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/btc_wallet/src/wallet.h"
#include "platform/elements/src/chain_ids.h"
#include "velmarin_api/src/notification.h"
#include "velmarin_api/src/peg.h"
#include "velmarin_api/src/server_status.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_wallet/src/amp0/session.h"
#include "velmarin_wallet/src/asset_registry/meta.h"
#include "velmarin_wallet/src/bdk_mng/manager.h"
#include "velmarin_wallet/src/kv_man.h"
#include "velmarin_wallet/src/server.h"
#include "velmarin_wallet/src/wallet_file.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"
#include "zorv_purse/src/model.h"

namespace testing_model_harness::build {

using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;
namespace wallet_file = velmarin_wallet::wallet_file;

// The BIP-39 test phrase of the BIP-84, BIP-49 and BIP-86 vectors, and another valid one.
inline constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
inline constexpr std::string_view kOtherPhrase =
    "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong";
bitcoin::Mnemonic phrase(std::string_view words = kPhrase);

// A 32-byte id whose bytes are all `fill`: txids, asset ids and order ids that differ by one
// number.
bitcoin::Txid txid(std::uint8_t fill);
elements::AssetId asset(std::uint8_t fill);
velmarin_api::HashN<32> order_id(std::uint8_t fill);

// The AMP0 and AMP2 account descriptors of the content builder: a two-key multisig account, not
// AMP0-shaped, that derives addresses.
extern const std::string kMultisigDescriptor;

// A wallet file's content as the wallet-file load gives it, built one record at a time. Without
// a signer call the phrase kPhrase is stored in the clear.
class WalletContent {
public:
    explicit WalletContent(Network network = Network::Testnet);
    // Copies clone the phrase, the PIN lock and the AMP0 password.
    WalletContent(const WalletContent& other);
    WalletContent& operator=(const WalletContent& other);
    WalletContent(WalletContent&&) = default;
    WalletContent& operator=(WalletContent&&) = default;

    WalletContent& mnemonic(std::string_view words = kPhrase);
    WalletContent& locked(std::uint32_t wrong_pins = 0);
    WalletContent& jade(std::string device_id = "jade-0001");
    WalletContent& watch_only();

    // A P2wpkh or P2shWpkh account as the descriptor builders make it of the wallet's phrase (of
    // kPhrase when the wallet keeps none); an Amp0 or Amp2 account with kMultisigDescriptor.
    WalletContent& liquid(Account kind);
    WalletContent& liquid(Account kind, std::string_view descriptor);
    // A Bitcoin account as the builders make it, or with the given text.
    WalletContent& bitcoin(BtcAccount kind);
    WalletContent& bitcoin(BtcAccount kind, std::string descriptor);

    // The AMP0 login record (the Amp0 account is added too unless `with_account` is false).
    WalletContent& amp0(std::uint32_t subaccount = 1, bool with_account = true);
    // The AMP2 record, registered when `wallet_id` is given (the Amp2 account is added too
    // unless `with_account` is false).
    WalletContent& amp2(std::optional<std::string> wallet_id = std::nullopt,
                        bool with_account = true);

    WalletContent& peg(std::uint8_t order, bool peg_in, std::uint64_t created_at_ms,
                       std::optional<std::string> funding_txid = std::nullopt);
    WalletContent& pipe(velmarin_wallet::ostrelle::Chain chain, std::string deposit_address,
                        std::string destination_address);
    WalletContent& memo(const bitcoin::Txid& txid, std::string text);
    WalletContent& tx_secrets(const bitcoin::Txid& txid,
                              std::vector<elements::TxOutSecrets> outputs);
    WalletContent& receive_index(Account kind, std::uint32_t index);
    WalletContent& btc_receive_index(BtcAccount kind, std::uint32_t index);
    WalletContent& swap_address(Account kind, bool is_change, std::uint32_t index);

    const wallet_file::LoadedWallet& content() const { return content_; }
    // The rows of a file holding the content, each written by the wallet-file code.
    velmarin_wallet::kv_man::Rows rows() const;

private:
    const bitcoin::Mnemonic& key_phrase() const;

    wallet_file::LoadedWallet content_;
    bool accounts_from_phrase_ = false;
};

// A copy of decoded content, its secrets cloned.
wallet_file::LoadedWallet clone(const wallet_file::LoadedWallet& content);

// Whether two decoded contents hold the same records; the first difference is described.
std::optional<std::string> difference(const wallet_file::LoadedWallet& a,
                                      const wallet_file::LoadedWallet& b);

// The output secrets of one output: asset and value, with blinders made of `fill`.
elements::TxOutSecrets output_secrets(const elements::AssetId& asset, std::uint64_t value,
                                      std::uint8_t fill = 1);

// ---- Manager records ------------------------------------------------------------------------

// A Liquid coin of `asset` and `value` at address index `index` on `network`.
zorv_purse::model::WalletTxOut liquid_coin(const bitcoin::Txid& txid, std::uint32_t vout,
                                           const elements::AssetId& asset, std::uint64_t value,
                                           std::uint32_t index = 0,
                                           Network network = Network::Testnet);
// A Bitcoin coin; confirmed at `height` when given.
btc_wallet::LocalOutput btc_coin(const bitcoin::Txid& txid, std::uint32_t vout, std::uint64_t value,
                                 std::optional<std::uint32_t> height = std::nullopt,
                                 std::uint32_t index = 0);
velmarin_wallet::zorv_mng::TxInfo liquid_tx(const bitcoin::Txid& txid,
                                            std::map<elements::AssetId, std::int64_t> balance,
                                            std::optional<std::uint32_t> height = std::nullopt,
                                            std::uint64_t fee = 0);
velmarin_wallet::bdk_mng::TxInfo btc_tx(const bitcoin::Txid& txid, std::uint64_t sent,
                                        std::uint64_t received,
                                        std::optional<std::uint32_t> height = std::nullopt,
                                        std::optional<std::uint64_t> fee = std::nullopt);

// ---- Trading server -------------------------------------------------------------------------

velmarin_api::TxStatus peg_tx(std::int64_t amount, velmarin_api::PegTxState state,
                              std::int64_t created_at_ms);
velmarin_api::PegStatus peg_status(std::uint8_t order, bool peg_in,
                                   std::vector<velmarin_api::TxStatus> list = {});
velmarin_api::ServerStatus server_status(Network network = Network::Testnet);

velmarin_wallet::server::Event server_connected();
velmarin_wallet::server::Event server_disconnected(std::string reason);
velmarin_wallet::server::Event server_response(velmarin_wallet::server::ReqId id,
                                               velmarin_wallet::server::Result result);
velmarin_wallet::server::Event server_notification(velmarin_api::Notification notification);

// ---- AMP0 -----------------------------------------------------------------------------------

velmarin_wallet::amp0::Event amp0_logged_in(std::string amp_id = "GA3AmpId",
                                            std::uint32_t subaccount = 1,
                                            std::uint32_t last_index = 0);
velmarin_wallet::amp0::Event amp0_disconnected(std::string error);
velmarin_wallet::amp0::Event amp0_new_tx(const bitcoin::Txid& txid);
// The answer to an address request: an address at `pointer`, or the error.
velmarin_wallet::amp0::Event amp0_address(velmarin_wallet::amp0::ReqId id, std::uint32_t pointer,
                                          Network network = Network::Testnet);
velmarin_wallet::amp0::Event amp0_address_error(velmarin_wallet::amp0::ReqId id,
                                                velmarin_wallet::amp0::Error error);

// ---- Asset registry -------------------------------------------------------------------------

velmarin_wallet::asset_registry::AssetMeta asset_meta(const elements::AssetId& id, std::string name,
                                                      std::optional<std::string> ticker,
                                                      std::uint8_t precision);
// A record with an issuance contract and prevout, under the asset id they derive (so that it
// verifies).
velmarin_wallet::asset_registry::AssetMeta issued_asset_meta(std::string name, std::string ticker,
                                                             std::uint8_t precision,
                                                             const bitcoin::Txid& prevout_txid,
                                                             std::uint32_t prevout_vout);
// Gives the model a registry of `network` holding exactly `records` (flags as set in them), in
// place of one it may have: offline, or asking the service at `service_url` when one is given,
// so that a test sees which assets the model asks for as HTTP requests.
void registry(velmarin_desktop::model::Model& model, Network network,
              std::vector<velmarin_wallet::asset_registry::AssetMeta> records,
              std::string_view service_url = {});

// ---- Time zone ------------------------------------------------------------------------------

// While it lives, local times are those of a fixed zone 5 h 30 min east of UTC without daylight
// saving ("<+0530>-05:30"), or of the POSIX rule given (such as "CET-1CEST,M3.5.0,M10.5.0/3",
// which the C library reads without a zone database); UTC again afterwards, as the harness's
// test main sets it.
class FixedZone {
public:
    static constexpr std::string_view kZone = "<+0530>-05:30";
    FixedZone();
    explicit FixedZone(std::string_view zone);
    ~FixedZone();
    FixedZone(const FixedZone&) = delete;
    FixedZone& operator=(const FixedZone&) = delete;
};

}  // namespace testing_model_harness::build
