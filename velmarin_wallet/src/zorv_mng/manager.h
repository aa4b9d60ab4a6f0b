// The Liquid account manager: the one owner of every open Liquid account and of every Electrum
// client of a Liquid server. Requests go in through ZorvMng::send; every answer comes back
// through the callback given at creation, matched to its request by the caller's ReqId. The
// manager's loop only keeps the ids; wallet, store, server and signing work runs on the
// runtime's blocking pool, so answers arrive in the order in which that work finishes.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/bitcoin/src/extended_key.h"
#include "platform/elements/src/address.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/pset.h"
#include "platform/elements/src/transaction.h"
#include "platform/elements/src/unblind.h"
#include "platform/net/src/channel.h"
#include "velmarin_payjoin/src/server_api.h"
#include "velmarin_types/src/proxy_address.h"
#include "velmarin_wallet/src/amp2.h"
#include "zorv_common/src/network.h"
#include "zorv_purse/src/descriptor.h"
#include "zorv_purse/src/electrum_url.h"
#include "zorv_purse/src/error.h"
#include "zorv_purse/src/model.h"
#include "zorv_signer/src/software.h"

namespace net {
class Runtime;
}

namespace velmarin_wallet::zorv_mng {

using Error = zorv_purse::error::Error;
using elements::OutPoint;
using velmarin_types::proxy_address::ProxyAddress;

// Chosen by the caller for each request and given back with its answer.
using ReqId = std::uint64_t;

// An open account. Ids count from 1 and are never given out twice while the manager runs.
struct AccountId {
    std::uint64_t value = 0;
    friend auto operator<=>(const AccountId&, const AccountId&) = default;
};
// An open Electrum client; counted apart from the accounts.
struct ElectrumId {
    std::uint64_t value = 0;
    friend auto operator<=>(const ElectrumId&, const ElectrumId&) = default;
};

// "AccountId(3)", "ElectrumId(1)".
std::string debug_text(AccountId id);
std::string debug_text(ElectrumId id);

// A request record that travels in a heap allocation of its own.
template <class T>
using Box = std::unique_ptr<T>;

// The number of confirmations of a transaction at `height` (none: unconfirmed, 0) under a tip at
// `tip_height`: tip - height + 1, at least 1, at most the largest 32-bit value. The one count of
// the application, for Liquid and Bitcoin alike.
std::uint32_t confirmations(std::optional<std::uint32_t> height, std::uint32_t tip_height);

// --- Records of the answers --------------------------------------------------------------------

// One transaction of an account as ListTxs gives it.
struct TxInfo {
    elements::Txid txid;
    std::optional<std::uint32_t> height;
    std::optional<std::uint64_t> timestamp;
    // Net effect on the account per asset.
    std::map<elements::AssetId, std::int64_t> balance;
    std::uint64_t fee = 0;
    // The secrets of the account's outputs that the transaction spends, then of those it makes.
    std::vector<elements::TxOutSecrets> unblinded;
    friend bool operator==(const TxInfo&, const TxInfo&) = default;
};

struct AddressInfo {
    elements::Address address;
    std::uint32_t index = 0;
    bool internal = false;  // on the change chain
    // How many of the account's outputs pay the address.
    std::uint32_t outputs = 0;
    friend bool operator==(const AddressInfo&, const AddressInfo&) = default;
};

// What a scan brought.
struct Update {
    std::vector<elements::Txid> new_txids;
    // A transaction was downloaded or removed (a new height alone does not count).
    bool txs_changed = false;
    elements::BlockHash tip_hash;
    std::uint32_t height = 0;
    friend bool operator==(const Update&, const Update&) = default;
};

// The unblinded data of a PSET that an outside signer needs to show and check amounts: one entry
// per input and per output, in PSET order, absent where it is not known (the fee output).
struct PsetSecrets {
    std::vector<std::optional<elements::TxOutSecrets>> inputs;
    std::vector<std::optional<elements::TxOutSecrets>> outputs;
    friend bool operator==(const PsetSecrets&, const PsetSecrets&) = default;
};
// "PsetSecrets { inputs: [true, false], outputs: [...] }": whether each entry is there, never
// what it holds.
std::string debug_text(const PsetSecrets& secrets);

// A created transaction that still needs signatures.
struct UnsignedTx {
    elements::Pset pset;
    // The inputs that spend coins of the AMP0 account; the AMP0 service finishes them.
    std::set<OutPoint> amp0_inputs;
    // The AMP2 service, when an input spends a coin of the AMP2 account.
    std::optional<amp2::Server> amp2;
    // One per PSET output; they open the outputs as blinding factors do.
    std::vector<std::string> blinding_nonces;
    PsetSecrets secrets;
    friend bool operator==(const UnsignedTx&, const UnsignedTx&) = default;
};
// "UnsignedTx { pset: ..., amp0_inputs: ..., amp2: ..., blinding_nonces: <hidden>, secrets: ...}"
std::string debug_text(const UnsignedTx& tx);

namespace created_tx {
// Signed and finalised; `outputs` are the known output secrets in PSET order.
struct Final {
    elements::Transaction tx;
    std::vector<elements::TxOutSecrets> outputs;
};
// Done but for the AMP0 service's signatures, which the application asks for with this.
struct Amp0 {
    elements::Pset pset;
    std::vector<std::string> blinding_nonces;
    std::vector<elements::TxOutSecrets> outputs;
};
// Nothing signed: an outside signer signs `pset` and hands it back with FinishTx.
struct Unsigned {
    Box<UnsignedTx> tx;
};
}  // namespace created_tx
using CreatedTx = std::variant<created_tx::Final, created_tx::Amp0, created_tx::Unsigned>;
// The variant's name and fields, blinding nonces and secrets shown as in debug_text(UnsignedTx).
std::string debug_text(const CreatedTx& tx);

// --- Records of the requests -------------------------------------------------------------------

struct StartAccountRequest {
    zorv_purse::descriptor::PurseDescriptor descriptor;
    zorv_common::network::Network network;
    // The account's cache directory.
    std::filesystem::path path;
    // The receive index last handed out, as the wallet file keeps it.
    std::optional<std::uint32_t> last_receive_index;
};

struct ElectrumParams {
    zorv_purse::clients::electrum_url::ElectrumUrl url;
    std::optional<std::chrono::nanoseconds> timeout;
    // A SOCKS5 proxy.
    std::optional<ProxyAddress> proxy;
};

struct ListTxsFilter {
    // Listed whatever their confirmations.
    std::vector<elements::Txid> txids;
    // Transactions with fewer confirmations than this are listed.
    std::uint32_t confirmations = 0;
};

// One coin to spend.
struct TxInput {
    AccountId account_id;
    OutPoint outpoint;
};
// One payment; the address must be confidential.
struct TxRecipient {
    elements::Address address;
    elements::AssetId asset_id;
    std::uint64_t amount = 0;
};
// One change output to an account of the wallet.
struct TxChange {
    AccountId account_id;
    elements::AssetId asset_id;
    std::uint64_t amount = 0;
};
// The AMP0 account and the address pointers its service issued for change.
struct Amp0Params {
    AccountId account_id;
    std::vector<std::uint32_t> pointers;
};
struct Amp2Params {
    amp2::Server server;
    AccountId account_id;
};
// The payjoin service's accepted offer.
struct PayjoinParams {
    // The service's endpoint.
    std::string url;
    std::string order_id;
    // The service's coins that join the transaction.
    std::vector<velmarin_payjoin::server_api::Utxo> server_utxos;
    // The application's SOCKS5 proxy, for the signing call.
    std::optional<ProxyAddress> proxy;
};
// The wallet's software signer when it has one; its phrase is wiped when it is dropped.
using TxSigner = std::optional<zorv_signer::software::SwSigner>;
// "Some(<hidden>)" or "None".
std::string debug_text(const TxSigner& signer);

struct CreateTxRequest {
    // Coins in selection order; at least one.
    std::vector<TxInput> inputs;
    std::vector<TxRecipient> recipients;
    std::vector<TxChange> changes;
    std::optional<Amp0Params> amp0;
    std::optional<Amp2Params> amp2;
    // Present when the payjoin service pays the network fee.
    std::optional<PayjoinParams> payjoin;
    // In L-BTC base units.
    std::uint64_t fee = 0;
    TxSigner signer;
};

struct SignPsetRequest {
    // The wallet's AMP0 account; it must be among account_ids as well.
    std::optional<AccountId> amp0_account;
    // The wallet's accounts whose details and secrets are used, in this order.
    std::vector<AccountId> account_ids;
    elements::Pset pset;
    TxSigner signer;
    // The wallet's coins that the application put into the trade.
    std::set<OutPoint> offered;
    // The signer the PSET was checked for.
    bitcoin::Fingerprint fingerprint;
};

namespace request {
struct StartAccount {
    Box<StartAccountRequest> request;
};
struct StartElectrum {
    ElectrumParams params;
};
struct CheckElectrum {
    ElectrumParams params;
};
struct UpdateAccount {
    std::optional<std::uint32_t> scan_to_index;
    AccountId account_id;
    ElectrumId electrum_id;
};
struct AddDetails {
    elements::Pset pset;
    AccountId account_id;
};
struct Address {
    AccountId account_id;
};
struct ChangeAddress {
    AccountId account_id;
};
struct ListUtxos {
    AccountId account_id;
};
struct ListTxs {
    std::optional<ListTxsFilter> filter;
    AccountId account_id;
};
struct TxAccounts {
    std::vector<AccountId> accounts;
    AccountId account_id;
    elements::Txid txid;
};
struct ListAddresses {
    AccountId account_id;
};
struct CreateTx {
    Box<CreateTxRequest> request;
};
struct SignPset {
    Box<SignPsetRequest> request;
};
struct FinishTx {
    Box<UnsignedTx> tx;
};
struct FinishPset {
    elements::Pset pset;
    std::set<OutPoint> amp0_inputs;
};
struct Amp2Register {
    amp2::Server server;
    Box<zorv_purse::descriptor::PurseDescriptor> descriptor;
};
struct Broadcast {
    elements::Transaction tx;
    ElectrumId electrum_id;
};
struct StopElectrum {
    ElectrumId electrum_id;
};
struct StopAccount {
    AccountId account_id;
};
}  // namespace request

using Request =
    std::variant<request::StartAccount, request::StartElectrum, request::CheckElectrum,
                 request::UpdateAccount, request::AddDetails, request::Address,
                 request::ChangeAddress, request::ListUtxos, request::ListTxs, request::TxAccounts,
                 request::ListAddresses, request::CreateTx, request::SignPset, request::FinishTx,
                 request::FinishPset, request::Amp2Register, request::Broadcast,
                 request::StopElectrum, request::StopAccount>;

namespace response {
struct StartAccount {
    AccountId account_id;
};
struct StartElectrum {
    ElectrumId electrum_id;
};
struct CheckElectrum {
    elements::BlockHash genesis;
    std::uint32_t height = 0;
};
struct UpdateAccount {
    std::optional<Update> update_opt;
};
struct AddDetails {
    elements::Pset pset;
};
struct Address {
    elements::Address address;
    std::uint32_t index = 0;
};
struct ChangeAddress {
    elements::Address address;
};
struct ListUtxos {
    std::vector<zorv_purse::model::WalletTxOut> utxos;
};
struct ListTxs {
    std::vector<TxInfo> txs;
    std::uint32_t tip_height = 0;
};
struct TxAccounts {
    std::vector<AccountId> touched;
};
struct ListAddresses {
    std::vector<AddressInfo> addresses;
};
struct SignPset {
    elements::Pset pset;
};
struct UnsignedPset {
    elements::Pset pset;
    std::set<OutPoint> amp0_inputs;
    PsetSecrets secrets;
};
struct CreateTx {
    CreatedTx tx;
};
struct Amp2Register {
    std::string wid;
};
struct Broadcast {
    elements::Txid txid;
};
struct StopElectrum {};
struct StopAccount {};
}  // namespace response

using Response =
    std::variant<response::StartAccount, response::StartElectrum, response::CheckElectrum,
                 response::UpdateAccount, response::AddDetails, response::Address,
                 response::ChangeAddress, response::ListUtxos, response::ListTxs,
                 response::TxAccounts, response::ListAddresses, response::SignPset,
                 response::UnsignedPset, response::CreateTx, response::Amp2Register,
                 response::Broadcast, response::StopElectrum, response::StopAccount>;

using Result = std::expected<Response, Error>;
// Called once per request, from the loop task or from a blocking-pool thread.
using Callback = std::function<void(ReqId, Result)>;
// The application's SOCKS5 proxy in effect, read by each AMP2 call when it is made.
using ProxyGetter = std::function<std::optional<ProxyAddress>()>;

struct Options {
    // How long StartAccount waits for a cache directory that another wallet still holds.
    std::chrono::milliseconds path_wait{300'000};
    // How often it looks again meanwhile.
    std::chrono::milliseconds path_poll{200};
};

struct Message;

// The handle of the manager's loop task. It holds the loop's only strong sender: dropping it
// lets the loop handle what is queued and end.
class ZorvMng {
public:
    // Starts the loop task on `runtime`; its jobs run on the runtime's blocking pool.
    ZorvMng(net::Runtime& runtime, std::shared_ptr<Callback> callback, ProxyGetter proxy,
            Options options = {});
    ZorvMng(ZorvMng&&) noexcept;
    ZorvMng& operator=(ZorvMng&&) noexcept;
    ~ZorvMng();

    // Queues the request and returns at once. Safe from any thread.
    void send(ReqId id, Request request) const;

private:
    std::unique_ptr<net::Sender<Message>> sender_;
};

}  // namespace velmarin_wallet::zorv_mng
