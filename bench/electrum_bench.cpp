// Transactions fetched per second from the fake Electrum server on loopback: 10,000 of them in
// one batch, in batches of 100 one after another, and in batches of 100 from several threads at
// once, which the client pipelines on its one connection. The fake's own work (reading hex,
// writing JSON) is part of every figure, as a server's is.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <span>
#include <thread>
#include <vector>

#include "bench/support.h"
#include "platform/base/src/assert.h"
#include "platform/electrum/src/client.h"
#include "testing/fakes/fake_electrum/src/bitcoin_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kTransactions = 10'000;
constexpr std::size_t kBatch = 100;
constexpr int kRounds = 3;

struct Fixture {
    Fixture() {
        bitcoin::Script script;
        script.push_opcode(0x00).push_data(base::Bytes(20, 0x11));
        for (std::size_t k = 0; k < kTransactions; ++k) {
            txids.push_back(builder.pay({{script, 1000 + k}, {script, 2000 + k}}));
        }
        builder.mine();
    }
    fake_electrum::BitcoinBuilder builder;
    std::vector<bitcoin::Txid> txids;
};

void fetch(electrum::Client& client, std::span<const bitcoin::Txid> txids) {
    auto raw = client.transactions(txids);
    VM_ASSERT(raw && raw->size() == txids.size(), "the fake must answer every transaction");
}

// The best of a few rounds, in transactions per second.
template <class Run>
double measure(Run run) {
    return kTransactions / bench::best_seconds(kRounds, run);
}

}  // namespace

int main() {
    Fixture fixture;
    fake_electrum::Server server(fixture.builder.chain());
    auto connected = electrum::Client::connect(server.url());
    VM_ASSERT(connected.has_value(), "the fake must accept the client");
    electrum::Client& client = *connected;
    const std::span<const bitcoin::Txid> all(fixture.txids);

    const double one_batch = measure([&] { fetch(client, all); });
    const double sequential = measure([&] {
        for (std::size_t k = 0; k < all.size(); k += kBatch) fetch(client, all.subspan(k, kBatch));
    });
    const unsigned threads = 8;
    const double pipelined = measure([&] {
        std::vector<std::jthread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (std::size_t k = t * kBatch; k < all.size(); k += threads * kBatch) {
                    fetch(client, all.subspan(k, kBatch));
                }
            });
        }
    });

    std::printf("electrum: %zu transactions of %zu bytes from the fake on loopback\n",
                kTransactions, fixture.builder.chain().transaction(fixture.txids[0])->size());
    std::printf("  one batch of %zu:               %10.0f tx/s\n", kTransactions, one_batch);
    std::printf("  batches of %zu, one at a time:  %10.0f tx/s\n", kBatch, sequential);
    std::printf("  batches of %zu, %u in flight:    %10.0f tx/s\n", kBatch, threads, pipelined);
    return 0;
}
