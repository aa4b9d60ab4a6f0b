// The Liquid account manager over an account of 10,000 transactions in its encrypted file store:
// how long StartAccount, the first ListTxs and a filtered ListTxs from the cache take, against
// the wallet operations they stand on (PurseBuilder::build and Purse::transactions) measured
// alone in the same run. The manager should add little to either, and answer from its cache
// at once.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/purse_history.h"
#include "bench/support.h"
#include "platform/net/src/runtime.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"

namespace {

using namespace purse_history;
namespace zm = velmarin_wallet::zorv_mng;
using Answers = bench::Answers<zm::ReqId, zm::Result>;
using bench::Best;

constexpr std::uint32_t kTransactions = 10'000;
constexpr int kRounds = 5;

}  // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("velmarin-zorv-mng-bench-" + std::to_string(::getpid()));
    if (!fill_account_store(dir, kTransactions)) {
        std::fprintf(stderr, "could not make the account's store\n");
        return 1;
    }

    // Each anchor alone on the calling thread, and on a thread of a blocking pool as the
    // manager's jobs run: a pool thread allocates from an arena of its own, whose first use
    // costs page faults that the calling thread's warm arena does not.
    Best build, transactions, pool_build, pool_transactions;
    std::size_t listed = 0;
    const auto anchors = [&](Best& b, Best& t) {
        auto start = Clock::now();
        auto built = account_builder(dir).build();
        b.add(ms_since(start));
        if (!built) return false;
        start = Clock::now();
        auto txs = built->transactions();
        t.add(ms_since(start));
        if (!txs) return false;
        listed = txs->size();
        return true;
    };
    {
        net::Runtime pool;
        for (int round = 0; round < kRounds; ++round) {
            if (!anchors(build, transactions)) return 1;
            std::promise<bool> done;
            pool.spawn_blocking([&] { done.set_value(anchors(pool_build, pool_transactions)); });
            if (!done.get_future().get()) return 1;
        }
    }

    net::Runtime runtime;
    Answers answers;
    zm::ReqId next = 1;
    Best start_account, first_list, filtered;
    std::size_t filtered_count = 0;
    {
        zm::ZorvMng mng(runtime, std::make_shared<zm::Callback>(answers.callback()),
                        [] { return std::optional<zm::ProxyAddress>(); });
        const auto call = [&](zm::Request request) {
            const zm::ReqId id = next++;
            mng.send(id, std::move(request));
            return answers.wait(id);
        };
        for (int round = 0; round < kRounds; ++round) {
            auto start = Clock::now();
            auto started = call(zm::request::StartAccount{
                std::make_unique<zm::StartAccountRequest>(zm::StartAccountRequest{
                    *zorv_purse::descriptor::PurseDescriptor::from_str(kDescriptor),
                    zorv_common::network::Network::default_regtest(), dir, std::nullopt})});
            start_account.add(ms_since(start));
            if (!started) {
                std::fprintf(stderr, "%s\n", started.error().what().c_str());
                return 1;
            }
            const auto account = std::get<zm::response::StartAccount>(*started).account_id;

            start = Clock::now();
            auto all = call(zm::request::ListTxs{std::nullopt, account});
            first_list.add(ms_since(start));
            if (!all) return 1;
            const auto& txs = std::get<zm::response::ListTxs>(*all).txs;

            // The filter the history model sends: recent transactions and a few named ones.
            zm::ListTxsFilter filter{{txs.at(txs.size() / 2).txid, txs.back().txid}, 2};
            start = Clock::now();
            auto some = call(zm::request::ListTxs{filter, account});
            filtered.add(ms_since(start));
            if (!some) return 1;
            filtered_count = std::get<zm::response::ListTxs>(*some).txs.size();
            call(zm::request::StopAccount{account});
            // The last job lets go of the wallet just after it answers; a start that comes
            // before that waits for the directory, which is not what is measured here.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    runtime.shutdown();
    std::filesystem::remove_all(dir);

    std::printf("account of %u transactions (%zu listed), best of %d:\n", kTransactions, listed,
                kRounds);
    std::printf("  PurseBuilder::build alone              %9.1f ms, on a pool thread %9.1f ms\n",
                build.ms, pool_build.ms);
    std::printf("  StartAccount                           %9.1f ms  (%+.1f%%, %+.1f%%)\n",
                start_account.ms, 100.0 * (start_account.ms / build.ms - 1),
                100.0 * (start_account.ms / pool_build.ms - 1));
    std::printf("  Purse::transactions alone              %9.1f ms, on a pool thread %9.1f ms\n",
                transactions.ms, pool_transactions.ms);
    std::printf("  first ListTxs                          %9.1f ms  (%+.1f%%, %+.1f%%)\n",
                first_list.ms, 100.0 * (first_list.ms / transactions.ms - 1),
                100.0 * (first_list.ms / pool_transactions.ms - 1));
    std::printf("  filtered ListTxs from the cache (%zu)  %9.3f ms\n", filtered_count, filtered.ms);
    return 0;
}
