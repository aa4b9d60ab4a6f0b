// The kit's blocking client of one Liquid Electrum server: the back end that scans, tip checks
// and broadcasts go through.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/electrum/src/client.h"
#include "platform/elements/src/block_header.h"
#include "platform/net/src/socks5.h"
#include "zorv_purse/src/blockchain_backend.h"
#include "zorv_purse/src/error.h"

namespace zorv_purse::clients::blocking::electrum_client {

// The client keeps the connection and the last chain tip it saw. Its owner calls one operation
// at a time.
class ElectrumClient final : public BlockchainBackend {
public:
    // One batch of "blockchain.block.header"; each header must decode to its last byte
    // (ElementsEncode). The block hashes are not needed.
    std::expected<std::vector<elements::BlockHeader>, Error> get_headers(
        std::span<const std::uint32_t> heights,
        const std::map<std::uint32_t, elements::BlockHash>& block_hashes) override;
    // One batch of "blockchain.transaction.get"; each must decode to its last byte
    // (ElementsEncode) and have the txid asked at its place (TxidMismatch). None asked, none sent.
    std::expected<std::vector<elements::Transaction>, Error> get_transactions(
        std::span<const elements::Txid> txids) override;
    // The same batch, each raw transaction handed over as soon as its answer is read, to be
    // decoded and checked as get_transactions does by whoever takes it.
    std::expected<void, Error> get_transactions_as_they_come(
        std::span<const elements::Txid> txids, const TransactionArrived& arrived) override;
    // One batch of "blockchain.scripthash.get_history"; the entries carry no block hash.
    std::expected<std::vector<std::vector<History>>, Error> get_scripts_history(
        std::span<const bitcoin::Script> scripts) override;
    // The newest header the server pushed since the last call, without a request; when none
    // came, the answer of a new header subscription; when that fails too, the stored tip. A
    // header that does not decode is ElementsEncode, and the stored tip stays.
    std::expected<elements::BlockHeader, Error> tip() override;
    // "blockchain.transaction.broadcast" of `tx` in consensus encoding. The server's answer
    // must be `tx`'s own txid: any other is Generic, since a server that names another
    // transaction cannot be trusted to have relayed this one (nor to have dropped it).
    std::expected<elements::Txid, Error> broadcast(const elements::Transaction& tx) override;

    bool utxo_only() const override { return false; }
    std::set<Capability> capabilities() const override { return {}; }

    // The tip as last seen, without asking.
    const elements::BlockHeader& stored_tip() const { return tip_; }

private:
    friend class ElectrumClientBuilder;
    ElectrumClient(electrum::Client client, elements::BlockHeader tip)
        : client_(std::move(client)), tip_(std::move(tip)) {}

    electrum::Client client_;
    elements::BlockHeader tip_;
};

// The settings of a client before it connects.
class ElectrumClientBuilder {
public:
    // `url` is the endpoint text, "ssl://host:port" or "tcp://host:port". No proxy, no time-out.
    explicit ElectrumClientBuilder(std::string url) : url_(std::move(url)) {}

    // Replaces the SOCKS5 proxy setting; none connects directly.
    ElectrumClientBuilder& proxy(std::optional<net::socks5::Proxy> proxy) {
        proxy_ = std::move(proxy);
        return *this;
    }
    // How long a silent server is waited for; unset, the protocol client's default.
    ElectrumClientBuilder& timeout(std::chrono::nanoseconds timeout) {
        timeout_ = timeout;
        return *this;
    }

    // Reads the endpoint text (Url, wrapping its UrlError), connects, and subscribes to block
    // headers for the first tip, which must decode to its last byte (ElementsEncode). A failure
    // to connect or subscribe is the server's denial or ClientError.
    std::expected<ElectrumClient, Error> build() const;

private:
    std::string url_;
    std::optional<net::socks5::Proxy> proxy_;
    std::optional<std::chrono::nanoseconds> timeout_;
};

}  // namespace zorv_purse::clients::blocking::electrum_client
