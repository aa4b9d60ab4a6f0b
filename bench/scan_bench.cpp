// A wallet's first full scan from the fake Electrum server on loopback: 5,000 confidential
// transactions, each paying the wallet one blinded output and someone else another, spread over
// both chains and 50 blocks. Opening the wallet's outputs (one range-proof rewind each) is most
// of the work; the scan hands them to a blocking pool. Prints the total time, the time spent
// fetching and unblinding, the number of rewinds, the threads used and the CPU they took, and
// checks the result against a scan on the calling thread alone.
//
// Usage: scan_bench [threads]   (threads doing rewinds, the caller included; default 3)
#include <fmt/format.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/base/assert.h"
#include "platform/elements/network.h"
#include "platform/net/runtime.h"
#include "testing/electrum_fake/liquid_builder.h"
#include "testing/electrum_fake/server.h"
#include "zorv_common/network.h"
#include "zorv_purse/electrum_client.h"
#include "zorv_purse/full_scan.h"
#include "zorv_purse/purse_builder.h"
#include "zorv_purse/try_unblind.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using zorv_purse::clients::History;
using zorv_purse::clients::blocking::BlockchainBackend;
using zorv_purse::clients::blocking::RewindPool;
using zorv_purse::descriptor::Chain;
using zorv_purse::error::Error;

constexpr std::size_t kTransactions = 5'000;
constexpr std::size_t kPerBlock = 100;
// Of every five payments four go to the external chain, cycling over this many indexes, and one
// to the internal chain.
constexpr std::uint32_t kExternalIndexes = 2'000;

const std::string kDescriptor =
    "ct(slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04),elwpkh([73c5da0a/"
    "84h/1776h/0h]xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvR"
    "gbubRhqSKXnGGb1aoaqLrpMBDrVxga8/<0;1>/*))";

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Times every call into the server. What download_txs does after its one fetch, until the next
// call, is the unblinding (with the txids it computes, which cost little beside it).
class TimedBackend final : public BlockchainBackend {
public:
    explicit TimedBackend(BlockchainBackend& inner) : inner_(inner) {}

    std::expected<std::vector<elements::BlockHeader>, Error> get_headers(
        std::span<const std::uint32_t> heights,
        const std::map<std::uint32_t, elements::BlockHash>& hashes) override {
        end_unblinding();
        return timed([&] { return inner_.get_headers(heights, hashes); });
    }
    std::expected<std::vector<elements::Transaction>, Error> get_transactions(
        std::span<const elements::Txid> txids) override {
        auto txs = timed([&] { return inner_.get_transactions(txids); });
        unblinding_start_ = Clock::now();
        unblinding_cpu_start_ = cpu_seconds();
        return txs;
    }
    std::expected<std::vector<std::vector<History>>, Error> get_scripts_history(
        std::span<const bitcoin::Script> scripts) override {
        return timed([&] { return inner_.get_scripts_history(scripts); });
    }
    std::expected<elements::BlockHeader, Error> tip() override {
        return timed([&] { return inner_.tip(); });
    }
    std::expected<elements::Txid, Error> broadcast(const elements::Transaction& tx) override {
        return inner_.broadcast(tx);
    }
    bool utxo_only() const override { return inner_.utxo_only(); }
    std::set<zorv_purse::clients::Capability> capabilities() const override {
        return inner_.capabilities();
    }

    // Ends the unblinding window when the scan asked for no header after it.
    void end_unblinding() {
        if (!unblinding_start_) return;
        unblinding_ += Clock::now() - *unblinding_start_;
        unblinding_cpu_ += cpu_seconds() - unblinding_cpu_start_;
        unblinding_start_.reset();
    }

    Seconds fetch{};
    Seconds unblinding() const { return unblinding_; }
    double unblinding_cpu() const { return unblinding_cpu_; }

private:
    template <class F>
    std::invoke_result_t<F> timed(F call) {
        const auto start = Clock::now();
        auto result = call();
        fetch += Clock::now() - start;
        return result;
    }

    BlockchainBackend& inner_;
    std::optional<Clock::time_point> unblinding_start_;
    double unblinding_cpu_start_ = 0;
    Seconds unblinding_{};
    double unblinding_cpu_ = 0;
};

struct Fixture {
    Fixture() {
        const auto wallet = *zorv_purse::descriptor::PurseDescriptor::from_str(kDescriptor);
        const auto stranger = *secp::SecretKey::parse(base::Bytes(32, 0x42));
        for (std::size_t k = 0; k < kTransactions; ++k) {
            const bool change = k % 5 == 4;
            const auto index =
                static_cast<std::uint32_t>(change ? k / 5 : (k - k / 5) % kExternalIndexes);
            const auto [script, blinding] = *wallet.derive_script_and_blinding_key(
                change ? Chain::Internal : Chain::External, *bitcoin::ChildNumber::normal(index));
            bitcoin::Script theirs;
            theirs.push_opcode(0x00).push_data(base::Bytes(20, static_cast<std::uint8_t>(k)));
            const std::uint64_t value = 1'000 + k;
            builder.pay({{script, policy, value, blinding},
                         {std::move(theirs), policy, 50'000, stranger.public_key()}});
            paid += value;
            if ((k + 1) % kPerBlock == 0) builder.mine();
        }
    }
    elements::AssetId policy =
        elements::network_params(elements::Network::ElementsRegtest).policy_asset;
    electrum_fake::LiquidBuilder builder{policy, 11};
    std::uint64_t paid = 0;
};

// The time of one rewind on one core: opening `sample` of the wallet's outputs in turn.
double single_rewind_seconds(const Fixture& fixture,
                             const zorv_purse::descriptor::PurseDescriptor& wallet) {
    std::vector<const elements::TxOut*> outputs;
    for (const auto& block : fixture.builder.chain().blocks()) {
        for (const auto& txid : block.txids) {
            const auto& tx = fixture.builder.transaction(txid);
            if (tx.outputs.size() == 3) outputs.push_back(&tx.outputs[0]);
            if (outputs.size() == 300) break;
        }
        if (outputs.size() == 300) break;
    }
    const auto start = Clock::now();
    for (const auto* output : outputs) {
        VM_ASSERT(zorv_purse::clients::try_unblind(*output, wallet).has_value(),
                  "the wallet's outputs must open");
    }
    return Seconds(Clock::now() - start).count() / static_cast<double>(outputs.size());
}

struct Run {
    zorv_purse::update::Update update;
    Seconds total{};
    Seconds fetch{};
    Seconds unblinding{};
    double unblinding_cpu = 0;
};

Run scan(const std::string& url, const zorv_purse::purse::Purse& purse, const RewindPool& pool) {
    auto client =
        zorv_purse::clients::blocking::electrum_client::ElectrumClientBuilder(url).build();
    VM_ASSERT(client.has_value(), "the fake must accept the client");
    TimedBackend backend(*client);
    const auto start = Clock::now();
    auto update =
        zorv_purse::clients::blocking::full_scan_to_index_default(backend, purse, 0, pool);
    Run run;
    run.total = Clock::now() - start;
    backend.end_unblinding();
    VM_ASSERT(update.has_value() && update->has_value(), "the scan must find the wallet's coins");
    run.update = std::move(**update);
    run.fetch = backend.fetch;
    run.unblinding = backend.unblinding();
    run.unblinding_cpu = backend.unblinding_cpu();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 3;
    VM_ASSERT(threads >= 1, "at least the calling thread");

    std::printf("building the fixture chain of %zu confidential transactions...\n", kTransactions);
    const auto built = Clock::now();
    Fixture fixture;
    std::printf("  built in %.1f s\n", Seconds(Clock::now() - built).count());

    electrum_fake::Server server(fixture.builder.chain());
    const auto wallet = *zorv_purse::descriptor::PurseDescriptor::from_str(kDescriptor);
    zorv_purse::purse::PurseBuilder purse_builder(zorv_common::network::Network::default_regtest(),
                                                  wallet);
    auto purse = purse_builder.build();
    VM_ASSERT(purse.has_value(), "the wallet must build");

    const double single = single_rewind_seconds(fixture, wallet);

    net::Runtime runtime({.threads = 1, .blocking_threads = threads - 1});
    const RewindPool pool{
        [&](std::move_only_function<void()> job) { runtime.spawn_blocking(std::move(job)); },
        threads - 1};
    const Run parallel = scan(server.url(), *purse, pool);
    const Run sequential = scan(server.url(), *purse, {});
    VM_ASSERT(parallel.update == sequential.update, "the pool must give the update of one thread");

    const std::size_t rewinds = parallel.update.downloaded.unblinded.size();
    std::uint64_t found = 0;
    for (const auto& [outpoint, secrets] : parallel.update.downloaded.unblinded)
        found += secrets.value;
    VM_ASSERT(found == fixture.paid && rewinds == kTransactions,
              "every payment to the wallet must open, and only those");

    const double bound =
        1.3 * (static_cast<double>(rewinds) * single / threads) + parallel.fetch.count();
    std::printf("scan of %zu transactions (%zu confidential outputs, %zu of them the wallet's)\n",
                parallel.update.downloaded.txs.size(), 2 * kTransactions, rewinds);
    std::printf("  one rewind on one core:           %8.2f ms\n", single * 1e3);
    std::printf("  rewinds:                          %8zu\n", rewinds);
    std::printf("  threads (caller + pool):          %8u\n", threads);
    std::printf("  total:                            %8.2f s\n", parallel.total.count());
    std::printf("    fetching (all server calls):    %8.2f s\n", parallel.fetch.count());
    std::printf("    unblinding:                     %8.2f s (CPU %.2f s, %.2f cores busy)\n",
                parallel.unblinding.count(), parallel.unblinding_cpu,
                parallel.unblinding_cpu / parallel.unblinding.count());
    std::printf("  same scan on the calling thread:  %8.2f s (unblinding %.2f s)\n",
                sequential.total.count(), sequential.unblinding.count());
    std::printf("  target 1.3 x rewinds x one rewind / threads + fetching: %.2f s: %s\n", bound,
                parallel.total.count() <= bound ? "met" : "MISSED");
    return 0;
}
