// A Bitcoin wallet of many confirmed transactions served by the fake Electrum server on
// loopback: its first full scan (beside the raw client fetching the same histories,
// transactions and headers), applying and saving it, reopening the store, a sync with nothing
// new, and the listings the account manager answers. Run at 5,000 and at 500 transactions, so
// that the listings' growth with the history shows.
//
// Usage: btc_wallet_bench
#include <fmt/format.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/src/assert.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/mnemonic.h"
#include "platform/btc_wallet/src/electrum_sync.h"
#include "platform/btc_wallet/src/store.h"
#include "platform/btc_wallet/src/wallet.h"
#include "platform/electrum/src/script_hash.h"
#include "testing/fakes/fake_electrum/src/bitcoin_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using btc_wallet::Keychain;
using btc_wallet::Wallet;

constexpr std::size_t kPerBlock = 100;
const std::string kMagic = "velmarin_btc_1";

std::string descriptor_text() {
    const auto mnemonic = bitcoin::Mnemonic::parse(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "about");
    const auto master =
        *bitcoin::Xpriv::from_seed(mnemonic->to_seed().expose(), bitcoin::NetworkKind::Test);
    const auto path = *bitcoin::DerivationPath::parse("84'/1'/0'");
    return "wpkh([" + master.fingerprint().to_string() + "/" + path.to_string() + "]" +
           master.derive(path)->to_xpub().to_string() + "/<0;1>/*)";
}

double since(Clock::time_point start) {
    return Seconds(Clock::now() - start).count();
}

// The calling thread's CPU time: what the work costs, apart from other processes' load.
double thread_cpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::size_t lines(const fake_electrum::Server& server) {
    return server.received().size();
}

std::size_t requests_of(const fake_electrum::Server& server, std::string_view method,
                        std::size_t from_line) {
    const auto received = server.received();
    std::size_t n = 0;
    for (std::size_t k = from_line; k < received.size(); ++k) {
        for (const auto& m : received[k].methods) n += m == method ? 1 : 0;
    }
    return n;
}

// The best of a few runs, in seconds of the thread's CPU time.
template <class F>
double best_of(int runs, F work) {
    double best = 1e9;
    for (int k = 0; k < runs; ++k) {
        const double start = thread_cpu();
        work();
        best = std::min(best, thread_cpu() - start);
    }
    return best;
}

struct Figures {
    double first_list = 0;
    double list_txs = 0;
    double list_unspent = 0;
};

Figures run(std::size_t transactions, std::uint32_t receive, std::uint32_t change) {
    std::printf("\n%zu confirmed transactions over %u receive and %u change addresses\n",
                transactions, receive, change);
    const std::string text = descriptor_text();
    fake_electrum::BitcoinBuilder builder;
    const bitcoin::BlockHash genesis(builder.block_hash(0).bytes);
    auto templ = *Wallet::create(text, bitcoin::Network::Regtest, genesis);
    // Four of every five payments go to the receive chain, one to the change chain, each
    // address paid twice.
    for (std::size_t k = 0; k < transactions; ++k) {
        const bool to_change = k % 5 == 4;
        const auto index =
            static_cast<std::uint32_t>(to_change ? (k / 5) % change : (k - k / 5) % receive);
        builder.pay(
            {{*templ.keychain(to_change ? Keychain::Internal : Keychain::External).script_at(index),
              10'000 + k}});
        if ((k + 1) % kPerBlock == 0) builder.mine();
    }
    fake_electrum::Server server(builder.chain());
    auto connect = [&] {
        auto client = electrum::Client::connect(server.url());
        VM_ASSERT(client.has_value(), "the fake must accept the client");
        return std::make_shared<electrum::Client>(std::move(*client));
    };

    // The raw client: the same histories in batches of 10, the transactions each batch lists,
    // the tip and the headers of the confirming blocks.
    auto raw_fetch = [&] {
        std::vector<bitcoin::Script> scripts;
        for (std::uint32_t k = 0; k < receive + btc_wallet::kStopGap; ++k)
            scripts.push_back(*templ.keychain(Keychain::External).script_at(k));
        for (std::uint32_t k = 0; k < change + btc_wallet::kStopGap; ++k)
            scripts.push_back(*templ.keychain(Keychain::Internal).script_at(k));
        auto client = connect();
        const auto start = Clock::now();
        (void)client->subscribe_headers();
        std::vector<std::uint32_t> heights;
        for (std::size_t from = 0; from < scripts.size(); from += btc_wallet::kBatchSize) {
            std::vector<electrum::ScriptHash> hashes;
            for (std::size_t k = from; k < std::min(scripts.size(), from + btc_wallet::kBatchSize);
                 ++k)
                hashes.push_back(electrum::script_hash(scripts[k].span()));
            const auto histories = client->histories(hashes).value();
            std::vector<bitcoin::Txid> txids;
            for (const auto& history : histories) {
                for (const auto& entry : history) {
                    txids.push_back(entry.txid);
                    heights.push_back(static_cast<std::uint32_t>(entry.height));
                }
            }
            const auto fetched = client->transactions(txids);
            VM_ASSERT(fetched.has_value(), "the fake must serve the transactions");
            for (const auto& raw_tx : *fetched)
                VM_ASSERT(bitcoin::parse_transaction(raw_tx).has_value(), "a transaction");
        }
        std::sort(heights.begin(), heights.end());
        heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
        (void)client->block_headers(heights);
        return since(start);
    };
    // The scripts the scan looks at, derived on one thread: what the scan does beside the raw
    // client's work, and spreads over other threads while its round trips travel.
    {
        Wallet fresh = *Wallet::create(text, bitcoin::Network::Regtest, genesis);
        const auto derive_start = Clock::now();
        for (std::uint32_t k = 0; k < receive + btc_wallet::kStopGap; ++k)
            (void)fresh.keychain(Keychain::External).script_at(k);
        for (std::uint32_t k = 0; k < change + btc_wallet::kStopGap; ++k)
            (void)fresh.keychain(Keychain::Internal).script_at(k);
        std::printf("  deriving the scanned scripts on one thread: %.3f s\n", since(derive_start));
    }

    // Seven runs of each, taken in turns with a new wallet and adapter each time, so that the
    // server's first indexing weighs on neither side; the best and the median show how much the
    // machine's other load moved them.
    std::vector<double> raw;
    std::vector<double> scan;
    std::optional<Wallet> scanned;
    std::optional<btc_wallet::Update> update;
    for (int round = 0; round < 7; ++round) {
        raw.push_back(raw_fetch());
        Wallet wallet = *Wallet::create(text, bitcoin::Network::Regtest, genesis);
        const btc_wallet::ElectrumSync scanner(connect());
        const auto start = Clock::now();
        auto found = scanner.full_scan(wallet.start_full_scan());
        scan.push_back(since(start));
        VM_ASSERT(found.has_value(), "the scan must succeed");
        scanned.emplace(std::move(wallet));
        update.emplace(std::move(*found));
    }
    std::sort(raw.begin(), raw.end());
    std::sort(scan.begin(), scan.end());
    std::printf(
        "  full scan: best %.3f s, median %.3f s (raw client: best %.3f s, median %.3f s; "
        "%.2fx and %.2fx)\n",
        scan.front(), scan[3], raw.front(), raw[3], scan.front() / raw.front(), scan[3] / raw[3]);
    Wallet& wallet = *scanned;
    const btc_wallet::ElectrumSync sync(connect());

    const auto dir =
        std::filesystem::temp_directory_path() / fmt::format("btc-bench-{}", transactions);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto path = dir / "wallet.bdk";
    const base::ByteSpan magic(reinterpret_cast<const std::uint8_t*>(kMagic.data()), kMagic.size());
    auto start = Clock::now();
    VM_ASSERT(wallet.apply_update(*update, 1'700'000'000).has_value(), "the update must apply");
    auto store = btc_wallet::Store::open_or_create(path, magic);
    VM_ASSERT(store.has_value(), "the store must open");
    VM_ASSERT(store->append(wallet.take_staged()).has_value(), "the store must save");
    std::printf("  apply and save: %.3f s, store %zu bytes\n", since(start),
                static_cast<std::size_t>(std::filesystem::file_size(path)));
    VM_ASSERT(wallet.transactions().size() == transactions, "every transaction found");

    start = Clock::now();
    const double cpu_start = thread_cpu();
    auto reopened_store = btc_wallet::Store::open_or_create(path, magic);
    auto loaded = reopened_store->load();
    auto reopened = Wallet::load(**loaded, text, bitcoin::Network::Regtest, genesis);
    VM_ASSERT(reopened.has_value(), "the wallet must reopen");
    std::printf("  reopen: %.3f s (%.3f s of CPU time)\n", since(start), thread_cpu() - cpu_start);

    // The first sync fetches what the full scan left out: the transactions the history
    // spends, for the fees. Then a sync with nothing new.
    start = Clock::now();
    auto first = sync.sync(reopened->start_sync_with_revealed_spks());
    VM_ASSERT(first && reopened->apply_update(*first, 1'700'000'100), "the sync must apply");
    std::printf("  first sync (fetching the spent transactions): %.3f s\n", since(start));
    (void)reopened->take_staged();
    const std::size_t before = lines(server);
    start = Clock::now();
    auto nothing = sync.sync(reopened->start_sync_with_revealed_spks());
    VM_ASSERT(nothing && reopened->apply_update(*nothing, 1'700'000'200), "the sync must apply");
    const double idle = since(start);
    const std::size_t revealed = *reopened->last_revealed_index(Keychain::External) + 1 +
                                 *reopened->last_revealed_index(Keychain::Internal) + 1;
    std::printf(
        "  sync with nothing new: %.3f s, %zu round trips for %zu revealed scripts, %zu "
        "transactions fetched, %s staged\n",
        idle, lines(server) - before, revealed,
        requests_of(server, "blockchain.transaction.get", before),
        reopened->staged().has_transaction_changes() ? "transactions" : "no transaction");

    Figures figures;
    std::uint64_t checksum = 0;
    // The first listing after a change works the view out; later ones read it. Revealing an
    // address is such a change, made before each timed run.
    figures.first_list = 1e9;
    for (int k = 0; k < 20; ++k) {
        const std::uint32_t last = *reopened->last_revealed_index(Keychain::External);
        VM_ASSERT(reopened->reveal_addresses_to(Keychain::External, last + 1).has_value(),
                  "an address must be revealed");
        const double first_cpu = thread_cpu();
        for (const auto& c : reopened->transactions()) checksum += c.amounts.received;
        figures.first_list = std::min(figures.first_list, thread_cpu() - first_cpu);
    }
    figures.list_txs = best_of(20, [&] {
        for (const auto& c : reopened->transactions()) {
            checksum += c.amounts.received + c.amounts.sent + c.fee.value_or(0);
        }
    });
    figures.list_unspent = best_of(20, [&] { checksum += reopened->list_unspent().size(); });
    std::printf("  first listing after a change (working out the view): %.2f ms of CPU time\n",
                figures.first_list * 1e3);
    std::printf("  list transactions with sent, received and fee: %.2f ms of CPU time\n",
                figures.list_txs * 1e3);
    std::printf("  list unspent outputs: %.2f ms of CPU time\n", figures.list_unspent * 1e3);
    VM_ASSERT(checksum > 0, "the listings must see the history");
    std::filesystem::remove_all(dir);
    return figures;
}

}  // namespace

int main() {
    const Figures large = run(5'000, 2'000, 500);
    const Figures small = run(500, 200, 50);
    std::printf(
        "\nten times the history: the view worked out %.1fx, transactions listed %.1fx, "
        "unspent outputs listed %.1fx the cost\n",
        large.first_list / small.first_list, large.list_txs / small.list_txs,
        large.list_unspent / small.list_unspent);
    return 0;
}
