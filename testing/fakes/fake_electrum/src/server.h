// A fake Electrum server on 127.0.0.1: newline-delimited JSON-RPC 2.0 over TCP or TLS, serving
// a fixture chain (headers, transactions, histories and statuses by script hash, fee estimates)
// as the protocol's methods answer it, batches answered in shuffled order, their line sent in
// parts as it is made. While clients are
// connected the chain may be replaced, and the server pushes the new tip to header subscribers
// and changed statuses to script-hash subscribers. Faults are injected on request.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "testing/fakes/fake_electrum/src/chain.h"
#include "testing/support/test_ca/src/test_ca.h"

namespace fake_electrum {

// Writes the first half of the answer, then closes the connection.
struct DropConnection {};
// Answers with this line instead.
struct AnswerGarbage {
    std::string line = "this is not JSON";
};
// Waits this long before answering.
struct AnswerSlowly {
    std::chrono::milliseconds delay{0};
};
// Answers every request of the line with this JSON-RPC error object (a JSON text).
struct AnswerError {
    std::string error_object;
};
// Pushes the current tip to the connection as a header notification before answering.
struct NotifyFirst {};
// Writes these bytes (lines of the test's own making) before answering.
struct SendFirst {
    std::string text;
};
// Writes the first half of the answer, and the rest once the test calls Server::release.
struct PauseHalfway {};
using Fault = std::variant<DropConnection, AnswerGarbage, AnswerSlowly, AnswerError, NotifyFirst,
                           SendFirst, PauseHalfway>;

struct FaultRule {
    Fault fault;
    // The rule takes only lines that hold a request of this method; any line when absent.
    std::optional<std::string> method{};
    // How many lines it takes before it is used up.
    unsigned times = 1;
};

struct ServerOptions {
    // Serves TLS with this certificate when present, plain TCP otherwise.
    std::optional<test_ca::Issued> certificate{};
    // Batches are answered in an order drawn from this seed, never the order asked; zero keeps
    // the order asked.
    std::uint64_t shuffle_seed = 1;
    // What server.version reports.
    std::string software = "fake_electrum 1.0";
};

// One line the server read: the methods it asked for, and whether it was a batch.
struct ReceivedLine {
    std::vector<std::string> methods;
    bool batch = false;
    friend bool operator==(const ReceivedLine&, const ReceivedLine&) = default;
};

class Server;

// The number of requests of `method` in each line the server read that asks it, in order.
std::vector<std::size_t> batch_sizes(const Server& server, std::string_view method);

// An answer that a lying server gives to a line asking `method`: the same result (a JSON text)
// for each of the first `ids` request ids, which must include the one asked (a client numbers
// its requests on a connection from 0). Answers to ids that were not asked are ignored by the
// client.
FaultRule lie(std::string method, std::string_view result_json, int ids = 16);

class Server {
public:
    explicit Server(Chain chain, ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const;
    // "tcp://<host>:<port>", or "ssl://..." with TLS, for this server known by `host`.
    std::string url(std::string_view host = "127.0.0.1") const;

    // Serves `chain` from now on, and tells the subscribers what changed.
    void set_chain(Chain chain);
    // A copy of the chain served, with what broadcasts added to it.
    Chain chain() const;
    // Queues a fault; rules are tried in the order given.
    void inject(FaultRule rule);
    // Closes every open connection at once.
    void drop_connections();
    // Lets the oldest answer that a PauseHalfway stopped go on; one that is still to pause will
    // not.
    void release();

    // Every line read so far, from every connection, in order.
    std::vector<ReceivedLine> received() const;
    // Every transaction broadcast, as sent; valid ones entered the mempool.
    std::vector<base::Bytes> broadcasts() const;
    // How many connections were accepted so far.
    std::size_t connections() const;
    // The time spent making answers so far (reading requests, looking things up, writing the
    // answers' text), without the time their bytes took to go out.
    std::chrono::nanoseconds busy() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fake_electrum
