// The Bitcoin account manager: the one owner of every open Bitcoin account (a descriptor wallet
// with its change-set file) and of every Electrum client of a Bitcoin server. Requests go in
// through BdkMng::send; every answer comes back through the callback given at creation, matched
// to its request by the caller's ReqId. The loop only keeps the ids; wallet, store, server and
// signing work runs on the runtime's blocking pool, so answers arrive as that work finishes.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "platform/base/src/secret.h"
#include "platform/bitcoin/src/address.h"
#include "platform/bitcoin/src/block_header.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/network.h"
#include "platform/bitcoin/src/psbt.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/btc_wallet/src/wallet.h"
#include "platform/electrum/src/error.h"
#include "velmarin_common/src/btc_select.h"
#include "velmarin_types/src/proxy_address.h"

namespace net {
class Runtime;
template <class T>
class Sender;
}  // namespace net

namespace velmarin_wallet::bdk_mng {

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

// The manager's failures.
struct Error {
    // A text the manager or a layer below composed.
    struct Other {
        std::string text;
        friend bool operator==(const Other&, const Other&) = default;
    };
    struct InsufficientFunds {
        std::uint64_t needed = 0;
        std::uint64_t available = 0;
        friend bool operator==(const InsufficientFunds&, const InsufficientFunds&) = default;
    };
    struct Electrum {
        electrum::Error error;
        friend bool operator==(const Electrum&, const Electrum&) = default;
    };
    struct Io {
        std::error_code error;
        friend bool operator==(const Io&, const Io&) = default;
    };
    std::variant<Other, InsufficientFunds, Electrum, Io> kind;

    static Error other(std::string text) { return Error{Other{std::move(text)}}; }

    // "{}" (the text), "insufficient funds: {} sats needed, {} sats available", "electrum error:
    // {}", "IO error: {}".
    std::string what() const;
    friend bool operator==(const Error&, const Error&) = default;
};

// --- Records of the answers --------------------------------------------------------------------

// One transaction of an account as ListTxs gives it.
struct TxInfo {
    bitcoin::Txid txid;
    // The confirming block's; absent while unconfirmed.
    std::optional<std::uint32_t> height;
    // Seconds since 1970: the block's time, else when the transaction was first (or last) seen.
    std::optional<std::uint64_t> timestamp;
    // The account's outputs that the transaction spends, and its outputs to the account.
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    // Absent when a spent output's value is unknown.
    std::optional<std::uint64_t> fee;
    friend bool operator==(const TxInfo&, const TxInfo&) = default;
};

struct AddressInfo {
    bitcoin::Address address;
    std::uint32_t index = 0;
    bool internal = false;  // on the change chain
    // How many outputs of the account's history pay the address.
    std::uint32_t outputs = 0;
    friend bool operator==(const AddressInfo&, const AddressInfo&) = default;
};

// What an update brought.
struct Update {
    std::vector<bitcoin::Txid> new_txids;
    // Anything of the transaction history changed (a new tip alone does not count).
    bool txs_changed = false;
    bitcoin::BlockHash tip_hash;
    std::uint32_t height = 0;
    friend bool operator==(const Update&, const Update&) = default;
};

// Fee rates in satoshi per 1000 weight units (250 = 1 sat/vB); fast ≥ normal ≥ slow ≥ 250.
struct FeeEstimates {
    std::uint64_t fast = 0;
    std::uint64_t normal = 0;
    std::uint64_t slow = 0;
    friend bool operator==(const FeeEstimates&, const FeeEstimates&) = default;
};

// A created transaction that an outside signer must sign; it comes back with FinishTx.
struct UnsignedTx {
    bitcoin::Psbt psbt;
    // The accounts that own its inputs, ascending, each once.
    std::vector<AccountId> account_ids;
    friend bool operator==(const UnsignedTx&, const UnsignedTx&) = default;
};

namespace created_tx {
// Signed and finalised, ready to broadcast.
struct Final {
    bitcoin::Transaction tx;
};
struct Unsigned {
    Box<UnsignedTx> tx;
};
}  // namespace created_tx
using CreatedTx = std::variant<created_tx::Final, created_tx::Unsigned>;

// --- Records of the requests -------------------------------------------------------------------

struct StartAccountRequest {
    // The account's change-set file.
    std::filesystem::path path;
    // The account's two-path descriptor (receive and change chain).
    std::string descriptor;
    // The receive index last handed out, as the wallet file keeps it.
    std::optional<std::uint32_t> last_receive_index;
    bitcoin::Network network = bitcoin::Network::Bitcoin;
};

struct ElectrumParams {
    // "tcp://host:port" or "ssl://host:port".
    std::string url;
    std::optional<std::chrono::milliseconds> timeout;
    // A SOCKS5 proxy, which resolves the server's name.
    std::optional<ProxyAddress> proxy;
};

struct ListTxsFilter {
    // Listed whatever their confirmations.
    std::vector<bitcoin::Txid> txids;
    // Transactions with fewer confirmations than this are listed.
    std::uint32_t confirmations = 0;
};

// One coin to spend.
struct TxInput {
    AccountId account_id;
    bitcoin::OutPoint outpoint;
};
// The change output, to a fresh change address of the account.
struct TxChange {
    AccountId account_id;
    std::uint64_t amount = 0;
};

struct CreateTxRequest {
    std::optional<TxChange> change;
    // Coins in the caller's order.
    std::vector<TxInput> inputs;
    std::vector<velmarin_common::btc_select::Recipient> recipients;
    // The wallet's master key when its phrase is held in software; wiped when the request is
    // dropped, never shown.
    std::optional<base::Secret<bitcoin::Xpriv>> master_key;
    // The absolute fee the transaction must pay, in satoshi.
    std::uint64_t network_fee = 0;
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
    AccountId account_id;
    ElectrumId electrum_id;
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
    AccountId account_id;
    std::optional<ListTxsFilter> filter;
};
struct TxAccounts {
    // The account that holds the transaction.
    AccountId account_id;
    bitcoin::Txid txid;
    // The accounts to test, in the order of the answer.
    std::vector<AccountId> accounts;
};
struct ListAddresses {
    AccountId account_id;
};
struct FeeEstimates {
    ElectrumId electrum_id;
};
struct CreateTx {
    Box<CreateTxRequest> request;
};
struct FinishTx {
    Box<UnsignedTx> tx;
};
struct Broadcast {
    ElectrumId electrum_id;
    bitcoin::Transaction tx;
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
                 request::UpdateAccount, request::Address, request::ChangeAddress,
                 request::ListUtxos, request::ListTxs, request::TxAccounts, request::ListAddresses,
                 request::FeeEstimates, request::CreateTx, request::FinishTx, request::Broadcast,
                 request::StopElectrum, request::StopAccount>;

namespace response {
struct StartAccount {
    AccountId account_id;
};
struct StartElectrum {
    ElectrumId electrum_id;
};
struct CheckElectrum {
    // The hash of the server's block 0.
    bitcoin::BlockHash genesis;
    std::uint32_t height = 0;
};
struct UpdateAccount {
    std::optional<Update> update_opt;
};
struct Address {
    bitcoin::Address address;
    std::uint32_t index = 0;
};
struct ChangeAddress {
    bitcoin::Address address;
};
struct ListUtxos {
    std::vector<btc_wallet::LocalOutput> utxos;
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
struct FeeEstimates {
    bdk_mng::FeeEstimates estimates;
};
struct CreateTx {
    CreatedTx tx;
};
struct Broadcast {
    bitcoin::Txid txid;
};
struct StopElectrum {};
struct StopAccount {};
}  // namespace response

using Response =
    std::variant<response::StartAccount, response::StartElectrum, response::CheckElectrum,
                 response::UpdateAccount, response::Address, response::ChangeAddress,
                 response::ListUtxos, response::ListTxs, response::TxAccounts,
                 response::ListAddresses, response::FeeEstimates, response::CreateTx,
                 response::Broadcast, response::StopElectrum, response::StopAccount>;

using Result = std::expected<Response, Error>;
// Called once per request, from the loop task or from a blocking-pool thread.
using Callback = std::function<void(ReqId, Result)>;

// How StartAccount waits for a store file that another account still holds.
struct Options {
    std::chrono::milliseconds path_wait{300'000};
    std::chrono::milliseconds path_poll{200};
};

struct Message;

// The handle of the manager's loop task. It holds the loop's only strong sender: dropping it
// lets the loop handle what is queued and end.
class BdkMng {
public:
    // Starts the loop task on `runtime`; its jobs run on the runtime's blocking pool.
    BdkMng(net::Runtime& runtime, std::shared_ptr<Callback> callback, Options options = {});
    BdkMng(BdkMng&&) noexcept;
    BdkMng& operator=(BdkMng&&) noexcept;
    ~BdkMng();

    // Queues the request and returns at once. Safe from any thread.
    void send(ReqId id, Request request) const;

private:
    std::unique_ptr<net::Sender<Message>> sender_;
};

}  // namespace velmarin_wallet::bdk_mng
