// A blocking Electrum client over TCP or TLS, directly or through a SOCKS5 proxy. TLS always
// checks the server's certificate against the system's roots and its name (or address) against
// the host asked for. Each call waits for the server's answer on the calling thread, and any
// number of threads may call at once on one client. A list of items is asked for in one
// JSON-RPC batch; answers are matched by id, so the server may answer in any order. Header and
// script-hash notifications that the server pushes are queued until taken.
//
// A call that fails because the connection failed (it broke, timed out, or could not be opened)
// is sent again on a new connection, up to `Options::retries` times; the server's own refusals
// and invalid answers are not. The last failure of a call that was tried more than once is
// AllAttemptsFailed, holding every attempt's failure.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/codec/src/json/raw_value.h"
#include "platform/electrum/src/endpoint.h"
#include "platform/electrum/src/error.h"
#include "platform/electrum/src/jsonrpc.h"
#include "platform/electrum/src/replies.h"
#include "platform/electrum/src/script_hash.h"
#include "platform/net/src/socks5.h"

namespace electrum {

// How long a connection may stay silent while a call waits, when the caller sets nothing.
inline constexpr std::chrono::milliseconds kDefaultTimeout{30'000};
// The protocol version asked for when connecting.
inline constexpr std::string_view kProtocolVersion = "1.4";

struct Options {
    // A SOCKS5 proxy to reach the server through; it is given the server's name to resolve.
    std::optional<net::socks5::Proxy> proxy{};
    // The time a server may stay silent while a call waits for it (and that opening a
    // connection may take); none is kDefaultTimeout.
    std::optional<std::chrono::milliseconds> timeout{};
    // How many times a call is sent again after its connection failed.
    unsigned retries = 1;
    // The name this client gives in server.version.
    std::string client_name = "velmarin";
};

class Client {
public:
    // Connects to `endpoint` at once (one attempt) and agrees on the protocol version.
    static std::expected<Client, Error> connect(const Endpoint& endpoint, Options options = {});
    // The same for an address text, "tcp://host:port" or "ssl://host:port".
    static std::expected<Client, Error> connect(std::string_view url, Options options = {});

    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;
    // Closes the connection. No call may still be running.
    ~Client();

    const Endpoint& endpoint() const;
    // What the server reported when the first connection was opened.
    const ServerVersion& server_version() const;

    // Any method, with its parameters as a JSON array; the result as the server wrote it.
    std::expected<codec::json::RawValue, Error> call(std::string_view method,
                                                     std::string_view params);
    // Any requests in one batch; the results in request order. The first request that the
    // server refused, in request order, is the error.
    std::expected<std::vector<codec::json::RawValue>, Error> batch(
        std::span<const jsonrpc::Request> requests);

    // blockchain.headers.subscribe: the current tip; later tips are queued as notifications.
    std::expected<HeaderNotification, Error> subscribe_headers();
    // blockchain.block.header for each height, in one batch; raw headers in the same order.
    std::expected<std::vector<base::Bytes>, Error> block_headers(
        std::span<const std::uint32_t> heights);
    // blockchain.transaction.get for each txid, in one batch; raw transactions in order.
    std::expected<std::vector<base::Bytes>, Error> transactions(
        std::span<const bitcoin::Txid> txids);
    // The same batch, with each raw transaction handed to `arrived` (with its place in `txids`)
    // as soon as its answer is read, while later answers are still coming in, so that a large
    // batch can be used as it arrives. `arrived` runs on the client's I/O thread, so it must not
    // wait for anything, and gets each place at most once, also when the batch is sent again on
    // a new connection. The outcome is that of the call above; after a failure, some
    // transactions may have been handed over already.
    std::expected<void, Error> transactions(std::span<const bitcoin::Txid> txids,
                                            std::function<void(std::size_t, base::Bytes)> arrived);
    // blockchain.scripthash.get_history for each script hash, in one batch.
    std::expected<std::vector<std::vector<HistoryEntry>>, Error> histories(
        std::span<const ScriptHash> script_hashes);
    // blockchain.scripthash.subscribe: the script's status now; changes are queued.
    std::expected<std::optional<ScriptStatus>, Error> subscribe_script_hash(
        const ScriptHash& script_hash);
    // blockchain.transaction.broadcast of a raw transaction; the txid that the server reports.
    std::expected<bitcoin::Txid, Error> broadcast(base::ByteSpan transaction);
    // blockchain.estimatefee for each target (in blocks), in one batch: BTC per kilobyte as
    // the server says, -1 where it has no estimate.
    std::expected<std::vector<double>, Error> estimate_fees(std::span<const std::uint32_t> targets);

    // The header notifications received since the last call, oldest first: at most the
    // newest 1000.
    std::vector<HeaderNotification> take_header_notifications();
    // The script-hash notifications received since the last call, oldest first: at most the
    // newest 1000.
    std::vector<ScriptHashNotification> take_script_hash_notifications();

private:
    struct Impl;
    explicit Client(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace electrum
