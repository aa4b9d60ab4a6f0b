// The Bitcoin account manager over an account of 5,000 transactions served by the fake Electrum
// server: StartAccount from the account's store (target: under 1 s), ListTxs with the filter the
// history model sends (threshold 6 and a few ids), and an UpdateAccount when nothing is new,
// with the history batches and transaction downloads the server saw (target: one batch per 10
// revealed scripts, no transaction downloaded again). The sync's time is set against the
// scripts per second that its batches of 10 allow on this machine.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "bench/support.h"
#include "platform/bitcoin/src/block_header.h"
#include "platform/bitcoin/src/mnemonic.h"
#include "platform/btc_wallet/src/keychain.h"
#include "platform/net/src/runtime.h"
#include "testing/fakes/fake_electrum/src/bitcoin_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "velmarin_wallet/src/account.h"
#include "velmarin_wallet/src/bdk_mng/manager.h"

namespace {

namespace bm = velmarin_wallet::bdk_mng;
namespace network = velmarin_wallet::network;
using Answers = bench::Answers<bm::ReqId, bm::Result>;
using bench::Best;
using bench::Clock;
using bench::ms_since;

constexpr std::uint32_t kTransactions = 5'000;
// Five payments per receive address: 1,000 revealed scripts.
constexpr std::uint32_t kPerAddress = 5;
// Divides kTransactions evenly, giving 100 blocks; with a remainder the last payments would never
// be mined.
constexpr std::uint32_t kPerBlock = 50;
constexpr int kRounds = 5;

// Derives the account key from the master key and keeps only its public half, with the master's
// fingerprint and the path. main uses the one text both to pay the account and to open it, so the
// payments are the account's own.
std::string account_descriptor() {
    const auto mnemonic = bitcoin::Mnemonic::parse(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "about");
    const auto master =
        velmarin_wallet::account::btc_master_key(network::Network::Regtest, *mnemonic);
    const auto kind = velmarin_wallet::account::BtcAccount::P2wpkh;
    const auto path = velmarin_wallet::account::account_path(kind, network::Network::Regtest);
    return velmarin_wallet::account::descriptor(kind, master.expose().fingerprint(), path,
                                                master.expose().derive(path)->to_xpub());
}

// For a list of batch sizes this gives the items asked for, while the list's length gives the
// number of batches. The start value is a size_t so that the sum is not held in an int.
std::size_t total(const std::vector<std::size_t>& sizes) {
    return std::accumulate(sizes.begin(), sizes.end(), std::size_t{0});
}

}  // namespace

int main() {
    const std::string descriptor = account_descriptor();
    const auto chains = btc_wallet::parse_wallet_descriptor(descriptor, bitcoin::Network::Regtest);
    if (!chains) return 1;
    fake_electrum::BitcoinBuilder builder(bitcoin::genesis_block_header(bitcoin::Network::Regtest));
    for (std::uint32_t i = 0; i < kTransactions; ++i) {
        // Integer division gives each script five payments in a row: i = 0 to 4 pay index 0, and i
        // = 4,999 pays index 999. The amounts run from 10,000 to 14,999, so no two are equal.
        builder.pay({{*(*chains)[0].script_at(i / kPerAddress), 10'000 + i}});
        if ((i + 1) % kPerBlock == 0) builder.mine();
    }
    fake_electrum::Server server(builder.chain());
    // The process id keeps two runs at the same time from sharing a store. The store has a
    // directory to itself, so the cleanup at the end can remove the whole directory.
    const auto path = std::filesystem::temp_directory_path() /
                      ("velmarin-bdk-mng-bench-" + std::to_string(::getpid())) / "account.bdk";

    net::Runtime runtime;
    Answers answers;
    bm::ReqId next = 1;
    Best start_account, filtered_list, first_update, sync;
    std::size_t listed = 0;
    std::size_t history_batches = 0, history_scripts = 0, downloads = 0, revealed = 0;
    double scan_ms = 0;
    {
        // This scope ends the manager before the runtime it works on is shut down and before its
        // store is deleted.
        bm::BdkMng mng(runtime, std::make_shared<bm::Callback>(answers.callback()));
        // Turns the manager's callbacks into a blocking call: each request gets a new id and the
        // wait is for that id's answer, so a time taken around it runs from sending to answer. An
        // error ends the program, so callers can use the result unchecked.
        const auto call = [&](bm::Request request) {
            const bm::ReqId id = next++;
            mng.send(id, std::move(request));
            auto result = answers.wait(id);
            if (!result) {
                std::fprintf(stderr, "%s\n", result.error().what().c_str());
                std::exit(1);
            }
            return std::move(*result);
        };
        // Opens the same path each time: the first call finds an empty store, and the calls in the
        // rounds find what the first scan saved.
        const auto start = [&] {
            return std::get<bm::response::StartAccount>(
                       call(bm::request::StartAccount{
                           std::make_unique<bm::StartAccountRequest>(bm::StartAccountRequest{
                               path, descriptor, std::nullopt, bitcoin::Network::Regtest})}))
                .account_id;
        };
        // One client serves all the rounds, so the rounds do not pay for starting it.
        const auto client = std::get<bm::response::StartElectrum>(
                                call(bm::request::StartElectrum{{server.url(), {}, {}}}))
                                .electrum_id;

        // The first scan fills the store.
        auto account = start();
        auto began = Clock::now();
        call(bm::request::UpdateAccount{account, client});
        scan_ms = ms_since(began);
        // The first sync fetches the coins the transactions spend, for their fees.
        call(bm::request::UpdateAccount{account, client});
        // Stopped so that the first round has to load the account from its store.
        call(bm::request::StopAccount{account});

        for (int round = 0; round < kRounds; ++round) {
            // The last job lets go of the account just after it answers.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // The clock starts after the pause, which must not count as part of the opening.
            began = Clock::now();
            account = start();
            start_account.add(ms_since(began));

            // The full list is not timed; it supplies the number listed and real transaction ids
            // for the filter.
            const auto all =
                std::get<bm::response::ListTxs>(call(bm::request::ListTxs{account, std::nullopt}));
            listed = all.txs.size();
            // Takes one id near the start and one from the middle, at position 2,500 when all
            // 5,000 are listed. The at() calls throw if the list has 10 entries or fewer.
            bm::ListTxsFilter filter{{all.txs.at(10).txid, all.txs.at(listed / 2).txid}, 6};
            began = Clock::now();
            const auto some =
                std::get<bm::response::ListTxs>(call(bm::request::ListTxs{account, filter}));
            filtered_list.add(ms_since(began));

            // The first update of an opening scans fully; the next one syncs what is revealed.
            began = Clock::now();
            call(bm::request::UpdateAccount{account, client});
            first_update.add(ms_since(began));
            // The server's record also covers the scans before this point, so its state is noted
            // here and taken off afterwards to leave this sync's requests alone.
            const auto before_history =
                fake_electrum::batch_sizes(server, "blockchain.scripthash.get_history");
            const auto before_get =
                fake_electrum::batch_sizes(server, "blockchain.transaction.get");
            began = Clock::now();
            const auto updated = std::get<bm::response::UpdateAccount>(
                call(bm::request::UpdateAccount{account, client}));
            sync.add(ms_since(began));
            // An update here would mean that the sync had new things to store, and the time would
            // not be that of an idle sync.
            if (updated.update_opt) {
                std::fprintf(stderr, "the sync found something new\n");
                return 1;
            }
            const auto history =
                fake_electrum::batch_sizes(server, "blockchain.scripthash.get_history");
            const auto gets = fake_electrum::batch_sizes(server, "blockchain.transaction.get");
            // Skips the batches noted before the sync, which relies on the record only growing at
            // its end. If 300 batches were noted and there are now 400, the last 100 are the
            // sync's.
            const std::vector<std::size_t> new_history(history.begin() + before_history.size(),
                                                       history.end());
            // Overwritten in each round, so the counts printed are those of the last round, while
            // the times are the best of all rounds. At 10 scripts a batch, 1,000 scripts make 100
            // batches.
            history_batches = new_history.size();
            history_scripts = total(new_history);
            downloads = total(gets) - total(before_get);
            // Asked for after the sync's time is taken; the number is printed beside the scripts
            // queried, to show whether the sync covered the revealed addresses.
            const auto addresses =
                std::get<bm::response::ListAddresses>(call(bm::request::ListAddresses{account}));
            revealed = addresses.addresses.size();
            (void)some;
            // Without this stop the next round would not be opening the account from its store.
            call(bm::request::StopAccount{account});
        }
    }
    runtime.shutdown();
    std::filesystem::remove_all(path.parent_path());

    std::printf("Bitcoin account of %u transactions (%zu listed), best of %d:\n", kTransactions,
                listed, kRounds);
    std::printf("  first full scan into an empty store     %9.1f ms\n", scan_ms);
    std::printf("  StartAccount from the store             %9.1f ms  (target: under 1,000 ms)\n",
                start_account.ms);
    std::printf("  ListTxs, threshold 6 and 2 ids          %9.1f ms\n", filtered_list.ms);
    std::printf("  first UpdateAccount of an opening       %9.1f ms  (a full scan)\n",
                first_update.ms);
    std::printf("  UpdateAccount with nothing new          %9.1f ms  (a sync)\n", sync.ms);
    std::printf(
        "    history batches %zu for %zu scripts (%zu addresses listed), "
        "transactions downloaded %zu\n",
        history_batches, history_scripts, revealed, downloads);
    // The time is in milliseconds, so it is divided by 1,000 first: 1,000 scripts in 50 ms are
    // 20,000 scripts/s.
    std::printf("    %.0f scripts/s\n", history_scripts / (sync.ms / 1000.0));
    return 0;
}
