// A wallet's first full scan from the fake Electrum server on loopback: 5,000 confidential
// transactions, each paying the wallet one blinded output and someone else another, spread over
// both chains and 50 blocks. Opening the wallet's outputs (one range-proof rewind each) is most
// of the work; the scan does it while the transactions are still coming in.
//
// Prints, in one run: the threads; the fetching alone (every request of the scan, with the
// answers read, and where that time goes, the fake server's own share measured apart); the
// unblinding alone; the overlapped total of the scan; and the limit max(fetch, rewinds x one
// rewind / threads) it is held to (within 1.25 x). Checks the update against the scan on the
// calling thread alone, byte for byte.
//
// Usage: scan_bench [threads] [transactions]
//   threads: doing rewinds, the caller included; default the machine's cores
//   transactions: of the fixture chain; default 5000
#include <fmt/format.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/base/src/assert.h"
#include "platform/base/src/hex.h"
#include "platform/electrum/src/jsonrpc.h"
#include "platform/electrum/src/wire.h"
#include "platform/elements/src/network.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "zorv_common/src/network.h"
#include "zorv_purse/src/electrum_client.h"
#include "zorv_purse/src/full_scan.h"
#include "zorv_purse/src/purse_builder.h"
#include "zorv_purse/src/try_unblind.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using zorv_purse::clients::History;
using zorv_purse::clients::blocking::ArrivedTransaction;
using zorv_purse::clients::blocking::BlockchainBackend;
using zorv_purse::clients::blocking::RewindPool;
using zorv_purse::clients::blocking::TransactionArrived;
using zorv_purse::descriptor::Chain;
using zorv_purse::error::Error;
namespace blocking = zorv_purse::clients::blocking;

std::size_t kTransactions = 5'000;
constexpr std::size_t kPerBlock = 100;
// Of every five payments four go to the external chain, cycling over this many indexes, and one
// to the internal chain.
constexpr std::uint32_t kExternalIndexes = 2'000;

const std::string kDescriptor =
    "ct(slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04),elwpkh([73c5da0a/"
    "84h/1776h/0h]xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvR"
    "gbubRhqSKXnGGb1aoaqLrpMBDrVxga8/<0;1>/*))";

std::string load_average() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return fmt::format("{} {} {}", one, five, fifteen);
}

// The CPU time of the whole process so far: with the wall time it tells how many cores a phase
// really had, which a loaded machine cuts.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The time of each kind of server call: one line each, in the scan's order.
struct Calls {
    struct Kind {
        std::size_t calls = 0;
        std::size_t items = 0;
        Seconds time{};
    };
    Kind histories, tip, transactions, headers;
};

// Times every call into the server.
class TimedBackend final : public BlockchainBackend {
public:
    explicit TimedBackend(BlockchainBackend& inner) : inner_(inner) {}

    std::expected<std::vector<elements::BlockHeader>, Error> get_headers(
        std::span<const std::uint32_t> heights,
        const std::map<std::uint32_t, elements::BlockHash>& hashes) override {
        return timed(calls.headers, heights.size(),
                     [&] { return inner_.get_headers(heights, hashes); });
    }
    std::expected<std::vector<elements::Transaction>, Error> get_transactions(
        std::span<const elements::Txid> txids) override {
        return timed(calls.transactions, txids.size(),
                     [&] { return inner_.get_transactions(txids); });
    }
    std::expected<void, Error> get_transactions_as_they_come(
        std::span<const elements::Txid> txids, const TransactionArrived& arrived) override {
        return timed(calls.transactions, txids.size(),
                     [&] { return inner_.get_transactions_as_they_come(txids, arrived); });
    }
    std::expected<std::vector<std::vector<History>>, Error> get_scripts_history(
        std::span<const bitcoin::Script> scripts) override {
        return timed(calls.histories, scripts.size(),
                     [&] { return inner_.get_scripts_history(scripts); });
    }
    std::expected<elements::BlockHeader, Error> tip() override {
        return timed(calls.tip, 1, [&] { return inner_.tip(); });
    }
    std::expected<elements::Txid, Error> broadcast(const elements::Transaction& tx) override {
        return inner_.broadcast(tx);
    }
    bool utxo_only() const override { return inner_.utxo_only(); }
    std::set<zorv_purse::clients::Capability> capabilities() const override {
        return inner_.capabilities();
    }

    Calls calls;

private:
    template <class F>
    std::invoke_result_t<F> timed(Calls::Kind& kind, std::size_t items, F call) {
        const auto start = Clock::now();
        auto result = call();
        kind.time += Clock::now() - start;
        ++kind.calls;
        kind.items += items;
        return result;
    }

    BlockchainBackend& inner_;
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
    fake_electrum::LiquidBuilder builder{policy, 11};
    std::uint64_t paid = 0;
};

blocking::electrum_client::ElectrumClient connect(const fake_electrum::Server& server) {
    auto client = blocking::electrum_client::ElectrumClientBuilder(server.url()).build();
    VM_ASSERT(client.has_value(), "the fake must accept the client");
    return std::move(*client);
}

// The wallet's outputs of `txs`: those paying a script of the wallet.
std::vector<const elements::TxOut*> wallet_outputs(const std::vector<elements::Transaction>& txs,
                                                   const blocking::ScanData::Scripts& scripts) {
    std::vector<const elements::TxOut*> out;
    for (const auto& tx : txs) {
        for (const auto& output : tx.outputs) {
            if (scripts.contains(output.script_pubkey)) out.push_back(&output);
        }
    }
    return out;
}

// The time of one rewind on one core: opening `sample` of the wallet's outputs in turn.
double single_rewind_seconds(const std::vector<const elements::TxOut*>& outputs,
                             const zorv_purse::descriptor::PurseDescriptor& wallet) {
    const std::size_t sample = std::min<std::size_t>(outputs.size(), 300);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < sample; ++i) {
        VM_ASSERT(zorv_purse::clients::try_unblind(*outputs[i], wallet).has_value(),
                  "the wallet's outputs must open");
    }
    return Seconds(Clock::now() - start).count() / static_cast<double>(sample);
}

// Every request of the scan, in its order, with nothing opened: the histories of every batch,
// the tip, the new transactions (each decoded as it comes in, on the protocol client's thread)
// and the headers.
struct Fetched {
    Calls calls;
    Seconds total{};
    Seconds fake{};  // the fake server's own part of it
    blocking::ScanData data;
    std::vector<elements::Transaction> txs;
};

Fetched fetch_alone(const fake_electrum::Server& server, const zorv_purse::purse::Purse& purse) {
    auto client = connect(server);
    TimedBackend backend(client);
    Fetched out;
    const auto fake_before = server.busy();
    const auto start = Clock::now();
    const auto descriptor = purse.descriptor();
    out.data = *blocking::get_history(backend, purse, descriptor, 0, purse.last_unused());
    const auto tip = *backend.tip();
    std::vector<elements::Txid> wanted;
    for (const auto& [txid, height] : out.data.txid_height) wanted.push_back(txid);
    out.txs.resize(wanted.size());
    const auto fetched = backend.get_transactions_as_they_come(
        wanted, [&](std::size_t place, ArrivedTransaction tx) { out.txs[place] = *tx(); });
    VM_ASSERT(fetched.has_value(), "the transactions must come");
    std::set<std::uint32_t> heights{tip.height};
    for (const auto& [txid, height] : out.data.txid_height) {
        if (height) heights.insert(*height);
    }
    VM_ASSERT(blocking::download_headers(backend, heights, {}, purse).has_value(),
              "the headers must come");
    out.total = Clock::now() - start;
    out.fake = server.busy() - fake_before;
    out.calls = backend.calls;
    return out;
}

// What reading the batch of transactions costs this client, measured apart on the same data:
// the answer's line as the server writes it, split and read, its hex decoded, and the
// transactions decoded and their txids checked.
struct Decoding {
    std::size_t line_bytes = 0;
    Seconds copy{};  // one copy of the line's bytes, for scale
    Seconds split{};
    Seconds json{};
    Seconds hex{};
    Seconds transactions{};
};

Decoding decoding_costs(const std::vector<elements::Transaction>& txs) {
    std::string line = "[";
    for (std::size_t k = 0; k < txs.size(); ++k) {
        if (k > 0) line += ',';
        line += fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":"{}"}})", k,
                            base::to_hex(elements::consensus_encode(txs[k])));
    }
    line += "]";
    Decoding out;
    out.line_bytes = line.size();
    auto start = Clock::now();
    std::string copy = line;
    out.copy = Clock::now() - start;
    VM_ASSERT(copy.size() == line.size(), "copied");

    start = Clock::now();
    electrum::jsonrpc::ArraySplitter splitter;
    const auto spans = splitter.feed(line);
    out.split = Clock::now() - start;
    VM_ASSERT(splitter.whole() && spans.size() == txs.size(), "the line splits into its answers");

    start = Clock::now();
    std::vector<std::string> bodies;
    bodies.reserve(spans.size());
    for (const auto& span : spans) {
        auto message = electrum::jsonrpc::parse_element(
            std::string_view(line).substr(span.begin, span.end - span.begin));
        bodies.push_back(std::move(std::get<electrum::jsonrpc::Response>(*message).body));
    }
    out.json = Clock::now() - start;

    start = Clock::now();
    std::vector<base::Bytes> raw;
    raw.reserve(bodies.size());
    for (const auto& body : bodies) raw.push_back(*electrum::wire::hex_bytes(body));
    out.hex = Clock::now() - start;

    start = Clock::now();
    for (std::size_t k = 0; k < raw.size(); ++k) {
        auto tx = elements::parse_transaction(raw[k]);
        VM_ASSERT(tx.has_value() && elements::txid(*tx) == elements::txid(txs[k]), "decodes");
    }
    out.transactions = Clock::now() - start;
    return out;
}

struct Run {
    zorv_purse::update::Update update;
    Calls calls;
    Seconds total{};
    double cpu = 0;
};

Run scan(const fake_electrum::Server& server, const zorv_purse::purse::Purse& purse,
         const RewindPool& pool) {
    auto client = connect(server);
    TimedBackend backend(client);
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    auto update = blocking::full_scan_to_index_default(backend, purse, 0, pool);
    Run run;
    run.total = Clock::now() - start;
    run.cpu = cpu_seconds() - cpu_start;
    VM_ASSERT(update.has_value() && update->has_value(), "the scan must find the wallet's coins");
    run.update = std::move(**update);
    run.calls = backend.calls;
    return run;
}

void print_calls(const char* name, const Calls::Kind& kind) {
    std::printf("      %-26s %5zu calls, %6zu items: %7.3f s (%.2f ms per call)\n", name,
                kind.calls, kind.items, kind.time.count(),
                kind.calls ? kind.time.count() * 1e3 / static_cast<double>(kind.calls) : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    const unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : cores;
    if (argc > 2) kTransactions = static_cast<std::size_t>(std::atoll(argv[2]));
    VM_ASSERT(threads >= 1, "at least the calling thread");

    std::printf("load average at the start: %s (%u cores)\n", load_average().c_str(),
                std::thread::hardware_concurrency());
    std::printf("building the fixture chain of %zu confidential transactions...\n", kTransactions);
    const auto built = Clock::now();
    Fixture fixture;
    std::printf("  built in %.1f s\n", Seconds(Clock::now() - built).count());

    fake_electrum::Server server(fixture.builder.chain());
    const auto wallet = *zorv_purse::descriptor::PurseDescriptor::from_str(kDescriptor);
    zorv_purse::purse::PurseBuilder purse_builder(zorv_common::network::Network::default_regtest(),
                                                  wallet);
    auto purse = purse_builder.build();
    VM_ASSERT(purse.has_value(), "the wallet must build");

    // The fake indexes its chain on the first history asked; that is no part of a scan.
    {
        auto warm = connect(server);
        VM_ASSERT(warm.get_scripts_history({}).has_value(), "the fake must answer");
        bitcoin::Script any;
        any.push_opcode(0x51);
        VM_ASSERT(warm.get_scripts_history(std::span(&any, 1)).has_value(), "the fake must answer");
    }

    std::optional<blocking::RewindThreads> own_threads;
    if (threads > 1) own_threads.emplace(threads);
    const RewindPool none;
    const RewindPool& pool = own_threads ? own_threads->pool() : none;

    // Fetching alone, then unblinding alone on what it fetched.
    const Fetched fetched = fetch_alone(server, *purse);
    const auto outputs = wallet_outputs(fetched.txs, fetched.data.scripts);
    const double single = single_rewind_seconds(outputs, wallet);
    const double unblind_cpu_start = cpu_seconds();
    const auto unblind_start = Clock::now();
    blocking::for_each_index(
        outputs.size(),
        [&](std::size_t i) {
            VM_ASSERT(zorv_purse::clients::try_unblind(*outputs[i], wallet).has_value(), "opens");
        },
        pool);
    const Seconds unblinding = Clock::now() - unblind_start;
    const double unblinding_cpu = cpu_seconds() - unblind_cpu_start;
    const Decoding decoding = decoding_costs(fetched.txs);

    // The scan itself, overlapped, and on the calling thread alone.
    const Run overlapped = scan(server, *purse, pool);
    const Run sequential = scan(server, *purse, none);
    VM_ASSERT(*overlapped.update.serialize() == *sequential.update.serialize(),
              "the pool must give the update of one thread, byte for byte");

    const std::size_t rewinds = overlapped.update.downloaded.unblinded.size();
    std::uint64_t found = 0;
    for (const auto& [outpoint, secrets] : overlapped.update.downloaded.unblinded)
        found += secrets.value;
    VM_ASSERT(found == fixture.paid && rewinds == kTransactions && outputs.size() == rewinds,
              "every payment to the wallet must open, and only those");

    const double rewinding = static_cast<double>(rewinds) * single / threads;
    const double limit = std::max(fetched.total.count(), rewinding);
    const double ratio = overlapped.total.count() / limit;

    std::printf("scan of %zu transactions (%zu confidential outputs, %zu of them the wallet's)\n",
                overlapped.update.downloaded.txs.size(), 2 * kTransactions, rewinds);
    std::printf("  threads (caller + pool):               %8u\n", threads);
    std::printf("  one rewind on one core:                %8.2f ms\n", single * 1e3);
    std::printf("  fetch alone:                           %8.3f s\n", fetched.total.count());
    print_calls("histories (round trips)", fetched.calls.histories);
    print_calls("tip", fetched.calls.tip);
    print_calls("transactions (one batch)", fetched.calls.transactions);
    print_calls("headers", fetched.calls.headers);
    std::printf("      the fake server's own part:   %7.3f s (making answers; not the product's)\n",
                fetched.fake.count());
    std::printf("      the transactions' answer:     %7.1f MB; reading it apart on one core:\n",
                static_cast<double>(decoding.line_bytes) / 1e6);
    std::printf(
        "        one copy of it %.3f s, splitting %.3f s, JSON %.3f s, hex %.3f s, "
        "transactions %.3f s\n",
        decoding.copy.count(), decoding.split.count(), decoding.json.count(), decoding.hex.count(),
        decoding.transactions.count());
    std::printf("  unblinding alone:                      %8.3f s (%zu rewinds; %.1f cores busy)\n",
                unblinding.count(), outputs.size(), unblinding_cpu / unblinding.count());
    std::printf(
        "  overlapped total (the scan):           %8.3f s (%.1f cores busy, the fake's "
        "included)\n",
        overlapped.total.count(), overlapped.cpu / overlapped.total.count());
    print_calls("histories", overlapped.calls.histories);
    print_calls("transactions, while opened", overlapped.calls.transactions);
    print_calls("headers", overlapped.calls.headers);
    std::printf("  the scan on the calling thread alone:  %8.3f s\n", sequential.total.count());
    std::printf("  limit max(fetch, rewinds x one rewind / threads) = max(%.3f, %.3f) = %.3f s\n",
                fetched.total.count(), rewinding, limit);
    std::printf("  overlapped total / limit:              %8.2f: %s (at most 1.25)\n", ratio,
                ratio <= 1.25 ? "met" : "MISSED");
    // On a loaded machine the threads do not get their cores: the phases measured alone, in the
    // same conditions, say how well the two overlap whatever the load.
    const double measured = std::max(fetched.total.count(), unblinding.count());
    std::printf("  overlapped total / max(fetch alone, unblinding alone) = %.3f / %.3f = %.2f\n",
                overlapped.total.count(), measured, overlapped.total.count() / measured);
    std::printf("load average at the end: %s\n", load_average().c_str());
    return 0;
}
