// The account sync on the harness, each behaviour once per chain: Electrum and update back-offs,
// the scan cadence and fast-sync windows, what the listings keep and when they run again, the
// notices' first scan, and a wallet closed while answers are on their way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "platform/elements/src/transaction.h"
#include "velmarin_desktop/tests/sync_fixture.h"
#include "velmarin_wallet/src/account.h"

namespace velmarin_desktop::model::testing {
namespace {

// The descriptors that the builders make of the test phrase on testnet, as the wallet file keeps
// them, and the store names of their accounts in a wallet at "/w/sync.vmk": the first 32 hex
// digits of `printf '/w/sync.vmk\0<descriptor>' | sha256sum`.
constexpr const char* kGoldenLiquidDescriptor =
    "ct(slip77(9c8e4f05c7711a98c838be228bcb84924d4570ca53f35fa1c793e58841d47023),elwpkh([73c5da0a/"
    "84h/1h/"
    "0h]tpubDC8msFGeGuwnKG9Upg7DM2b4DaRqg3CUZa5g8v2SRQ6K4NSkxUgd7HsL2XVWbVm39yBA4LAxysQAm397zwQ"
    "SQoQgewGiYZqrA9DsP4zbQ1M/<0;1>/*))#xte2lx9x";
// The key is the same as in the Liquid descriptor, but the text differs in form: hardened steps
// are written with ' instead of h, and no checksum follows. The store name hashes the text as it
// stands, so bringing the two forms into line would rename the stores.
constexpr const char* kGoldenBitcoinDescriptor =
    "wpkh([73c5da0a/84'/1'/"
    "0']tpubDC8msFGeGuwnKG9Upg7DM2b4DaRqg3CUZa5g8v2SRQ6K4NSkxUgd7HsL2XVWbVm39yB"
    "A4LAxysQAm397zwQSQoQgewGiYZqrA9DsP4zbQ1M/<0;1>/*)";
constexpr const char* kGoldenLiquidStore = "f7380cd5d729528fa45fa821a3cf4760";
constexpr const char* kGoldenBitcoinStore = "1fc32a5e8d33dde1a009d385879506a9";

// The fixture is empty and serves only to run each typed test once per side. The state of a test
// lives in its Driven<Side>, and whatever differs between the chains comes from Side: request
// types, answers and constants.
template <class Side>
class AccountSync : public ::testing::Test {};
using Sides = ::testing::Types<LiquidSide, BitcoinSide>;
// Gives the typed suites readable names, AccountSync/Liquid and AccountSync/Bitcoin, where
// GoogleTest would otherwise number them.
class SideNames {
public:
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, LiquidSide> ? "Liquid" : "Bitcoin";
    }
};
TYPED_TEST_SUITE(AccountSync, Sides, SideNames);

// Keeps only the messages logged under the wallet model's target, in order, so that exact
// comparisons are not upset by lines from other modules. The level is lost here; a test that cares
// about it reads the records itself.
std::vector<std::string> lines_of(const base::log::CaptureSink& sink) {
    std::vector<std::string> lines;
    for (const auto& record : sink.records()) {
        if (record.target == "velmarin_desktop::model::wallet") lines.push_back(record.message);
    }
    return lines;
}

// Marks the wallet's balance list with an entry no recomputation makes, so that a test sees
// whether the balances were recomputed since.
void mark_balances(Model& m) {
    wallet::AssetBalance marker;
    marker.name = "marker";
    m.wallets.at(kWallet).balances = {marker};
}
// An empty list counts as recomputed too, since the marker is gone from it.
bool balances_recomputed(const Model& m) {
    const auto& balances = m.wallets.at(kWallet).balances;
    return balances.empty() || balances.front().name != "marker";
}

// The whole delay is the base doubled for each attempt after the first, up to the cap, and the
// result is drawn between half of that and all of it.
TEST(Backoff, DrawsTheFactorFromHalfToWholeOfTheDoubledBase) {
    // A fixed seed makes the draws the same on every run.
    std::mt19937_64 rng(11);
    struct Case {
        std::uint32_t attempts, base, cap;
        double plain;
    };
    // Zero attempts and one both give the base. With base 5 and cap 60 the fourth attempt gives 5
    // * 8 = 40, and the fifth would give 80 but is capped at 60. The last row stays far below its
    // cap of 1,048,576: the doubling itself stops at 2^16 = 65,536, so a huge attempt count cannot
    // overflow the shift.
    const Case cases[] = {
        {0, 5, 60, 5},    {1, 5, 60, 5},     {2, 5, 60, 10},
        {3, 5, 60, 20},   {4, 5, 60, 40},    {5, 5, 60, 60},
        {6, 5, 60, 60},   {1, 10, 300, 10},  {30, 10, 300, 300},
        {1, 60, 300, 60}, {3, 60, 300, 240}, {4'000'000'000u, 1, 1u << 20, 65536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.attempts << " attempts, base " << c.base);
        // The extremes start at the wrong ends, low at the top of the range and high at zero, so
        // only real draws can move them to where the checks below want them.
        double low = c.plain;
        double high = 0;
        for (int draw = 0; draw < 2000; ++draw) {
            const auto delay = wallet::backoff(c.attempts, c.base, c.cap, rng);
            ASSERT_TRUE(within_backoff(delay, c.plain));
            const double seconds = std::chrono::duration<double>(delay).count();
            low = std::min(low, seconds);
            high = std::max(high, seconds);
        }
        // The draws spread over the range: not a fixed factor.
        EXPECT_LT(low, c.plain * 0.52);
        EXPECT_GT(high, c.plain * 0.98);
    }
}

// Each failure schedules one retry with a growing delay, and firing it sends one new connection
// request, which the next round then answers.
TYPED_TEST(AccountSync, ElectrumFailuresBackOffAndASuccessClearsTheErrorAndScans) {
    using Side = TypeParam;
    Driven<Side> d;
    // The account is started first because a scan needs both a started account and a connection;
    // the success at the end could not scan otherwise.
    d.template answer_last<typename Side::StartAccount>(Side::started());
    // Doubling from 5 reaches 40 at the fourth failure. The fifth would be 80 and is held at 60,
    // as is every later one.
    const double plain[] = {5, 10, 20, 40, 60, 60};
    for (std::size_t attempt = 0; attempt < std::size(plain); ++attempt) {
        SCOPED_TRACE(::testing::Message() << "failure " << attempt + 1);
        d.template answer_last<typename Side::StartElectrum>(Side::failure("refused"));
        EXPECT_EQ(d.account().error, "Electrum connection failed: refused");
        EXPECT_FALSE(d.account().connecting);
        EXPECT_TRUE(
            within_backoff(d.duration_of(d.account().electrum_retry_timer), plain[attempt]));
        // Counted just before firing, so that the check below proves exactly one new request.
        const auto sent = d.template requests<typename Side::StartElectrum>().size();
        d.h.fire_timer(*d.account().electrum_retry_timer);
        // The field is emptied when the timer fires, so a set retry timer means that a retry is
        // still to come.
        EXPECT_EQ(d.account().electrum_retry_timer, std::nullopt);
        EXPECT_EQ(d.template requests<typename Side::StartElectrum>().size(), sent + 1);
    }
    const auto scans = d.template requests<typename Side::UpdateAccount>().size();
    d.template answer_last<typename Side::StartElectrum>(Side::connected());
    EXPECT_EQ(d.account().error, std::nullopt);
    // With the count back at zero, a later failure starts again from the shortest delay.
    EXPECT_EQ(d.account().electrum_attempts, 0u);
    EXPECT_EQ(d.template requests<typename Side::UpdateAccount>().size(), scans + 1);
}

TYPED_TEST(AccountSync, UpdateFailuresBackOffFromTheChainsBaseAndASuccessResumesTheCadence) {
    using Side = TypeParam;
    Driven<Side> d;
    d.until_idle();
    const double base = Side::kUpdateBase;
    // A base of 10 gives 10, 20 and 40 seconds, one of 60 gives 60, 120 and 240; 300 is the cap in
    // both cases.
    for (const double plain : {base, std::min(2 * base, 300.0), std::min(4 * base, 300.0)}) {
        // One timer field holds both the regular next scan and the retry after a failure, so
        // firing it starts the next attempt either way.
        d.h.fire_timer(*d.account().update_timer);
        d.template answer_last<typename Side::UpdateAccount>(Side::failure("electrum error: gone"));
        EXPECT_EQ(d.account().error, "electrum error: gone");
        EXPECT_TRUE(within_backoff(d.duration_of(d.account().update_timer), plain));
    }
    d.h.fire_timer(*d.account().update_timer);
    d.template answer_last<typename Side::UpdateAccount>(Side::nothing_new());
    EXPECT_EQ(d.account().error, std::nullopt);
    EXPECT_EQ(d.account().update_attempts, 0u);
    // Compared exactly: the random factor applies to back-offs and not to the regular cadence.
    EXPECT_EQ(d.duration_of(d.account().update_timer), Side::kNextUpdate);
}

TYPED_TEST(AccountSync, AFastSyncWindowScansEverySecondUntilNewTransactionsEndIt) {
    using Side = TypeParam;
    Driven<Side> d;
    d.until_idle();
    // The id is copied because the account's field is about to change, while the test still wants
    // to fire the old timer.
    const auto idle_timer = *d.account().update_timer;
    EXPECT_EQ(d.duration_of(idle_timer), Side::kNextUpdate);

    const auto scans = d.template requests<typename Side::UpdateAccount>().size();
    Side::fast_sync(d.h);
    EXPECT_EQ(d.duration_of(d.account().fast_sync_timer), std::chrono::seconds(30));
    // Scanned at once; the scheduled scan was cancelled and does nothing when it fires.
    EXPECT_EQ(d.template requests<typename Side::UpdateAccount>().size(), scans + 1);
    EXPECT_TRUE(d.h.model().timers.find(idle_timer) == d.h.model().timers.end());
    // The harness can still deliver a timer that the model has cancelled. The model no longer
    // knows the id, so the late firing must not start a second scan.
    d.h.fire_timer(idle_timer);
    EXPECT_EQ(d.template requests<typename Side::UpdateAccount>().size(), scans + 1);

    // A scan that finds nothing keeps the window open, and the next one follows after a second.
    d.template answer_last<typename Side::UpdateAccount>(Side::scanned({}, false));
    EXPECT_EQ(d.duration_of(d.account().update_timer), std::chrono::seconds(1));
    d.h.fire_timer(*d.account().update_timer);
    const auto window = *d.account().fast_sync_timer;
    // The changed flag is false here, so the new txid alone is what ends the window and brings
    // back the regular cadence.
    d.template answer_last<typename Side::UpdateAccount>(Side::scanned({build::txid(7)}, false));
    EXPECT_EQ(d.account().fast_sync_timer, std::nullopt);
    EXPECT_EQ(d.duration_of(d.account().update_timer), Side::kNextUpdate);
    // The window's own timer was cancelled with it.
    EXPECT_TRUE(d.h.model().timers.find(window) == d.h.model().timers.end());
}

// Confirmations are tip - height + 1. If a chain settled at 6, height 96 under tip 100 would have
// 5 and be listed again, while height 95 would have 6 and be left alone. An unconfirmed
// transaction has no height and is never settled.
TYPED_TEST(AccountSync, ATransactionIsListedAgainAfterEachScanUntilItSettles) {
    using Side = TypeParam;
    struct Case {
        const char* what;
        std::optional<std::uint32_t> height;
        bool listed_again;
    };
    // Tip 100: a transaction at height h has 101 - h confirmations.
    const Case cases[] = {
        {"unconfirmed", std::nullopt, true},
        {"one confirmation short", 101 - (Side::kSettledAt - 1), true},
        {"settled", 101 - Side::kSettledAt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Driven<Side> d;
        // Answered one by one instead of through until_idle(), so that the first listing already
        // holds the transaction at the height under test.
        d.template answer_last<typename Side::StartAccount>(Side::started());
        d.template answer_last<typename Side::StartElectrum>(Side::connected());
        d.template answer_last<typename Side::ListUtxos>(Side::coins({}));
        d.template answer_last<typename Side::ListTxs>(
            Side::txs({{build::txid(3), c.height}}, 100));
        // The first round answers the scan that connecting began; the second fires the timer for
        // its own. Two rounds show that the listing repeats and is not a single follow-up.
        for (int scan = 0; scan < 2; ++scan) {
            const auto lists = d.template requests<typename Side::ListTxs>().size();
            if (scan > 0) d.h.fire_timer(*d.account().update_timer);
            d.template answer_last<typename Side::UpdateAccount>(Side::scanned({}, false));
            const auto now = d.template requests<typename Side::ListTxs>();
            ASSERT_EQ(now.size(), lists + (c.listed_again ? 1 : 0));
            if (c.listed_again) {
                // The repeated listing carries the chain's settling depth as its bound instead of
                // asking for the whole history.
                EXPECT_EQ(Side::filter_bound(*now.back().second), Side::kSettledAt);
                // The same height is given again, so the next round starts from the same state and
                // with no transaction listing in flight.
                d.template answer_last<typename Side::ListTxs>(
                    Side::txs({{build::txid(3), c.height}}, 100));
            }
            // Coins are listed only after a scan that changed transactions.
            EXPECT_EQ(d.template requests<typename Side::ListUtxos>().size(), 1u);
        }
    }
}

TYPED_TEST(AccountSync, KeepsCoinsUpToTwentyOneMillionCoinsAndDropsLargerOnes) {
    using Side = TypeParam;
    Driven<Side> d;
    // Starting the account is enough to send the first listings. No connection is made, so no scan
    // interferes here.
    d.template answer_last<typename Side::StartAccount>(Side::started());
    base::log::ScopedCapture capture;
    mark_balances(d.h.model());
    d.h.model().addresses = addresses::Page{.wallet_id = kWallet};
    // A planted notice lets the last check see that the answered listing also settles what was
    // waiting.
    plant_final_notice<Side>(d.h.model(), build::txid(0xee));
    // 21 million coins of 100,000,000 units are 2,100,000,000,000,000. That exact amount is kept
    // and one unit more is dropped. The small coin after it shows that the rest of the listing
    // still counts.
    d.template answer_last<typename Side::ListUtxos>(
        Side::coins({2'100'000'000'000'000, 2'100'000'000'000'001, 5}));
    ASSERT_EQ(d.account().utxos.size(), 2u);
    // The outputs are numbered by their place in the answer, so 0 and 2 remain while output 1 is
    // the one named in the log.
    EXPECT_EQ(d.account().utxos[0].outpoint.vout, 0u);
    EXPECT_EQ(d.account().utxos[1].outpoint.vout, 2u);
    EXPECT_EQ(lines_of(capture.sink()),
              std::vector<std::string>{"the coin " + build::txid(0x40).to_string() +
                                       ":1 has an impossible amount, ignored"});
    // lines_of() compares text alone, so the level is checked on the records themselves.
    for (const auto& record : capture.sink().records()) {
        if (record.message.find("impossible amount") != std::string::npos) {
            EXPECT_EQ(record.level, base::log::Level::Error);
        }
    }
    EXPECT_TRUE(balances_recomputed(d.h.model()));
    if constexpr (std::is_same_v<Side, LiquidSide>) {
        const auto& balances = d.h.model().wallets.at(kWallet).balances;
        ASSERT_FALSE(balances.empty());
        // The sum of the two kept coins, 2,100,000,000,000,000 + 5; the dropped one must not enter
        // the balance.
        EXPECT_EQ(balances.front().amount, 2'100'000'000'000'005u);
    }
    // The open addresses page lists the started account's addresses again, its coins shown.
    EXPECT_EQ(d.template requests<typename Side::ListAddresses>().size(), 1u);
    EXPECT_EQ(d.h.model().addresses->utxo_rows.size(), 2u);
    EXPECT_TRUE(Side::pending(d.h.model()).empty()) << "the notices settled";
}

TYPED_TEST(AccountSync, AFailedCoinListingKeepsTheCoins) {
    using Side = TypeParam;
    Driven<Side> d;
    d.until_idle();
    d.h.fire_timer(*d.account().update_timer);
    // The changed flag is enough to have the coins listed, even with no new txids. This first
    // round gives the account two coins to lose.
    d.template answer_last<typename Side::UpdateAccount>(Side::scanned({}, true));
    d.template answer_last<typename Side::ListUtxos>(Side::coins({7, 8}));
    d.h.fire_timer(*d.account().update_timer);
    d.template answer_last<typename Side::UpdateAccount>(Side::scanned({}, true));
    // Capturing starts just before the failing answer, so the lines belong to it alone.
    base::log::ScopedCapture capture;
    mark_balances(d.h.model());
    plant_final_notice<Side>(d.h.model(), build::txid(0xee));
    d.template answer_last<typename Side::ListUtxos>(Side::failure("store locked"));
    EXPECT_EQ(d.account().utxos.size(), 2u);
    // The marker is still there: a failure leaves the balances as they were, just like the coins.
    EXPECT_FALSE(balances_recomputed(d.h.model()));
    // A failed listing still counts as answered. Notices wait for the listings in flight, so one
    // that failed without settling them would hold them back.
    EXPECT_TRUE(Side::pending(d.h.model()).empty()) << "the notices settled";
    // The Bitcoin chain says so; the Liquid one stays silent.
    const auto expected =
        std::is_same_v<Side, BitcoinSide>
            ? std::vector<std::string>{"listing the bitcoin UTXOs failed: store locked"}
            : std::vector<std::string>{};
    EXPECT_EQ(lines_of(capture.sink()), expected);
}

TYPED_TEST(AccountSync, NewTransactionsReachTheNoticesOnlyAfterTheFirstScan) {
    using Side = TypeParam;
    Driven<Side> d;
    d.template answer_last<typename Side::StartAccount>(Side::started());
    d.template answer_last<typename Side::StartElectrum>(Side::connected());
    // The first scan finds the history while the first listings are still out.
    d.template answer_last<typename Side::UpdateAccount>(
        Side::scanned({build::txid(1), build::txid(2)}, true));
    // The two flags differ: scanned is set by the first answered scan, synced only once the
    // listings are in as well.
    EXPECT_TRUE(d.account().scanned);
    EXPECT_FALSE(d.account().synced);
    const auto first = d.template requests<typename Side::ListTxs>();
    // One listing was sent when the account started, the other by the scan.
    ASSERT_EQ(first.size(), 2u);
    // The scan reported two new txids, but the listing it caused names none, since they are the
    // wallet's history. That keeps them out of the notices when the answer arrives.
    EXPECT_EQ(Side::filter_txids(*first.back().second), std::vector<bitcoin::Txid>{});
    for (const auto& [id, request] : first) {
        Side::answer(d.h, id, Side::txs({{build::txid(1), 90}, {build::txid(2), 91}}, 100));
        EXPECT_EQ(Side::batch(d.h.model()), 0u);
    }
    // Both coin listings have to be answered as well, or synced would stay false.
    for (const auto& [id, request] : d.template requests<typename Side::ListUtxos>()) {
        Side::answer(d.h, id, Side::coins({}));
    }
    EXPECT_TRUE(d.account().synced);

    // From now on: the scan's new txids that the listing holds (a txid it lacks is dropped).
    // The open history page lists the account again, in full, after the driver's listing.
    d.h.model().transactions = with(&transactions::Page::wallet_id, kWallet);
    d.h.fire_timer(*d.account().update_timer);
    d.template answer_last<typename Side::UpdateAccount>(
        Side::scanned({build::txid(3), build::txid(4)}, true));
    const auto lists = d.template requests<typename Side::ListTxs>();
    ASSERT_GE(lists.size(), 2u);
    // The driver's listing is the last but one and the history page's the last; the two are told
    // apart by this order alone.
    const auto [listed_id, listed] = lists[lists.size() - 2];
    const auto [history_id, history] = lists.back();
    EXPECT_EQ(Side::filter_txids(*listed),
              (std::vector<bitcoin::Txid>{build::txid(3), build::txid(4)}));
    // No filter means the full history, which is what the page shows.
    EXPECT_FALSE(history->filter.has_value());
    EXPECT_EQ(d.h.model().transactions->pending, 1u);
    // The answer lacks the second of the two new txids, so just one notice results.
    Side::answer(d.h, listed_id, Side::txs({{build::txid(3), std::nullopt}}, 100));
    EXPECT_EQ(Side::batch(d.h.model()), 1u);
    EXPECT_EQ(noticed<Side>(d.h.model()), std::vector<bitcoin::Txid>{build::txid(3)});
    EXPECT_EQ(d.account().tip_height, 100u);
    Side::answer(d.h, history_id, Side::txs({{build::txid(3), std::nullopt}}, 100));
    EXPECT_EQ(d.h.model().transactions->listed.size(), 1u);
    // With the page closed, the next scan sends only the driver's listing, and answer_last below
    // reaches that one.
    d.h.model().transactions.reset();

    // A failed listing hands nothing on.
    d.h.fire_timer(*d.account().update_timer);
    d.template answer_last<typename Side::UpdateAccount>(Side::scanned({build::txid(5)}, true));
    d.template answer_last<typename Side::ListTxs>(Side::failure("no store"));
    EXPECT_EQ(Side::batch(d.h.model()), 1u);
    // The last answered listing replaced the earlier two transactions with its single one, and the
    // failure leaves that in place.
    EXPECT_EQ(d.account().txs.size(), 1u);
    EXPECT_EQ(d.account().pending_lists, 2u);  // the last two coin listings are still out
}

TYPED_TEST(AccountSync, AClosedWalletsAnswersStopWhatTheyStartedAndChangeNothing) {
    using Side = TypeParam;
    {
        SCOPED_TRACE("start and Electrum start in flight");
        Driven<Side> d;
        // The request ids are taken before the wallet closes, so that both answers can arrive
        // after it is gone.
        const auto start = d.template last<typename Side::StartAccount>();
        const auto electrum = d.template last<typename Side::StartElectrum>();
        d.h.run([](Model& m, Effects& e) { m.close_wallet(0, e); });
        // No account id is known yet when the wallet closes, so there is nothing to stop at that
        // moment.
        EXPECT_TRUE(d.template requests<typename Side::StopAccount>().empty());
        // The late answers bring ids 4 and 9 for a wallet that no longer exists. Each must be
        // stopped by the id it carries, since no wallet is left that would ever stop it.
        Side::answer(d.h, start, Side::started(4));
        Side::answer(d.h, electrum, Side::connected(9));
        const auto stopped = d.template requests<typename Side::StopAccount>();
        ASSERT_EQ(stopped.size(), 1u);
        EXPECT_EQ(stopped[0].second->account_id.value, 4u);
        const auto dropped = d.template requests<typename Side::StopElectrum>();
        ASSERT_EQ(dropped.size(), 1u);
        EXPECT_EQ(dropped[0].second->electrum_id.value, 9u);
    }
    {
        SCOPED_TRACE("update in flight, timers pending");
        Driven<Side> d;
        d.until_idle();
        d.h.fire_timer(*d.account().update_timer);
        const auto update = d.template last<typename Side::UpdateAccount>();
        // Opens a window while the scan is out, so that closing has both a request in flight and a
        // live timer to deal with.
        Side::fast_sync(d.h);
        // Copied while the account still exists; closing the wallet removes it.
        const TimerId window = *d.account().fast_sync_timer;
        d.h.run([](Model& m, Effects& e) { m.close_wallet(0, e); });
        EXPECT_FALSE(d.h.model().timers.contains(window));
        const auto requests = d.template requests<typename Side::UpdateAccount>().size();
        const auto live = d.h.live_timers().size();
        Side::answer(d.h, update, Side::scanned({build::txid(1)}, true));
        d.h.fire_timer(window);
        // Firing takes the window's timer off the live ones, so one fewer shows that neither the
        // late answer nor the firing scheduled another.
        EXPECT_EQ(d.h.live_timers().size(), live - 1);
        EXPECT_EQ(d.template requests<typename Side::UpdateAccount>().size(), requests);
        // The one coin listing is from until_idle(); the late scan reported changes but led to no
        // further listing.
        EXPECT_EQ(d.template requests<typename Side::ListUtxos>().size(), 1u);
        EXPECT_TRUE(d.h.model().wallets.empty());
    }
}

TYPED_TEST(AccountSync, StartsEachAccountOnItsNetworkWithItsStore) {
    using Side = TypeParam;
    for (const Network network : {Network::Mainnet, Network::Testnet, Network::Regtest}) {
        SCOPED_TRACE(velmarin_wallet::network::to_string(network));
        Driven<Side> d(network);
        const auto started = d.template requests<typename Side::StartAccount>();
        ASSERT_EQ(started.size(), 1u);
        const auto& request = *started[0].second->request;
        const std::string data = d.h.dirs().data_dir.string();
        // The two request types have different members. In a template, if constexpr leaves the
        // other side's branch uninstantiated, so each side compiles only its own checks.
        if constexpr (std::is_same_v<Side, LiquidSide>) {
            EXPECT_EQ(request.network.policy_asset(),
                      velmarin_wallet::network::zorv_network(network).policy_asset());
            EXPECT_EQ(request.path.string(),
                      data + "/liquid/" +
                          velmarin_wallet::account::cache_name("/w/sync.vmk",
                                                               d.account().descriptor.to_string()));
        } else {
            // Testnet maps to Signet here, not to Bitcoin's own test network; the other two map to
            // their namesakes.
            const bitcoin::Network expected =
                network == Network::Mainnet   ? bitcoin::Network::Bitcoin
                : network == Network::Testnet ? bitcoin::Network::Signet
                                              : bitcoin::Network::Regtest;
            EXPECT_EQ(request.network, expected);
            // Both names hash the wallet path with the descriptor's text, but the Bitcoin
            // descriptor is already a string and its file has an added ".bdk" ending.
            EXPECT_EQ(request.path.string(), data + "/bitcoin/" +
                                                 velmarin_wallet::account::cache_name(
                                                     "/w/sync.vmk", d.account().descriptor) +
                                                 ".bdk");
        }
        EXPECT_EQ(request.last_receive_index, std::nullopt);
        const auto electrum = d.template requests<typename Side::StartElectrum>();
        ASSERT_EQ(electrum.size(), 1u);
        EXPECT_EQ(electrum[0].second->params.timeout, std::chrono::seconds(30));
    }
}

TYPED_TEST(AccountSync, AFailedStartShowsItsErrorAndIsNotRetried) {
    using Side = TypeParam;
    Driven<Side> d;
    d.template answer_last<typename Side::StartAccount>(Side::failure("locked store"));
    // The connection succeeds although the start failed. Without a started account it must not
    // lead to a scan.
    d.template answer_last<typename Side::StartElectrum>(Side::connected());
    const std::string expected = std::is_same_v<Side, LiquidSide>
                                     ? "starting ZORV failed: locked store"
                                     : "starting the bitcoin account failed: locked store";
    // The message goes to the model's list of errors, with a different opening for each chain.
    EXPECT_EQ(d.h.model().errors, std::vector<std::string>{expected});
    EXPECT_EQ(d.account().account_id, std::nullopt);
    EXPECT_TRUE(d.template requests<typename Side::UpdateAccount>().empty());
    EXPECT_EQ(d.template requests<typename Side::StartAccount>().size(), 1u);
    // With neither timer set and only the one start request sent, nothing is left that would try
    // again.
    EXPECT_EQ(d.account().update_timer, std::nullopt);
    EXPECT_EQ(d.account().electrum_retry_timer, std::nullopt);
}

// The store names hash the wallet path and the descriptor's text: these pin both text forms, so
// that a change of either (which orphans every account cache) shows here.
TEST(AccountStores, NamesArePinnedForAKnownPathAndDescriptor) {
    const auto content =
        build::WalletContent(Network::Testnet).liquid(Account::P2wpkh).bitcoin(BtcAccount::P2wpkh);
    const auto& loaded = content.content();
    const std::string liquid = loaded.accounts.at(Account::P2wpkh).to_string();
    const std::string& bitcoin = loaded.btc_accounts.at(BtcAccount::P2wpkh);
    // The texts are compared before the names, so a failure shows whether a descriptor's form
    // changed or the hashing did.
    EXPECT_EQ(liquid, kGoldenLiquidDescriptor);
    EXPECT_EQ(bitcoin, kGoldenBitcoinDescriptor);
    EXPECT_EQ(velmarin_wallet::account::cache_name("/w/sync.vmk", liquid), kGoldenLiquidStore);
    EXPECT_EQ(velmarin_wallet::account::cache_name("/w/sync.vmk", bitcoin), kGoldenBitcoinStore);
}

// A plain TEST can share this suite name, because the typed suites are registered with the side's
// name attached.
TEST(AccountSync, AnAmp0CoinOnTheFirstAddressIsDroppedAndAP2wpkhOneKept) {
    Harness h(accepted());
    add(h, build::WalletContent(Network::Testnet).liquid(Account::P2wpkh).amp0());
    // Adding the wallet starts only the P2wpkh account, so Amp0 is started by hand. That also
    // fixes the order of the two start requests.
    h.run([](Model& m, Effects& e) { wallet::start_zorv_account(m, kWallet, Account::Amp0, e); });
    const auto lbtc = velmarin_wallet::network::parameters(Network::Testnet).policy_asset;
    // Both accounts get the same two coins, one on address 0 and one on address 1, so a difference
    // in what they keep can come only from the kind of account.
    const auto coins = [&] {
        return zorv::Result(
            zorv::response::ListUtxos{{build::liquid_coin(build::txid(9), 0, lbtc, 50, 0),
                                       build::liquid_coin(build::txid(9), 1, lbtc, 60, 1)}});
    };
    const auto starts = sent<effect::Liquid, zorv::request::StartAccount>(h);
    ASSERT_EQ(starts.size(), 2u);  // P2wpkh, then Amp0
    h.answer_liquid(starts[0].first, LiquidSide::started(1));
    h.answer_liquid(starts[1].first, LiquidSide::started(2));
    const auto listings = sent<effect::Liquid, zorv::request::ListUtxos>(h);
    ASSERT_EQ(listings.size(), 2u);
    base::log::ScopedCapture capture;
    h.answer_liquid(listings[0].first, coins());
    h.answer_liquid(listings[1].first, coins());
    const auto& accounts = h.model().wallets.at(kWallet).accounts;
    EXPECT_EQ(accounts.at(Account::P2wpkh).utxos.size(), 2u);
    ASSERT_EQ(accounts.at(Account::Amp0).utxos.size(), 1u);
    EXPECT_EQ(accounts.at(Account::Amp0).utxos[0].wildcard_index, 1u);
    // The single line is about Amp0; the P2wpkh account keeps its coin on address 0 without a
    // word.
    EXPECT_EQ(lines_of(capture.sink()),
              std::vector<std::string>{"AMP0 coin " + build::txid(9).to_string() +
                                       ":0 is on the address 0, ignored"});
}

// The accounts are added in another order than the one expected, so the result cannot simply echo
// the order of adding.
TEST(AccountSync, UpdatingAllAccountsScansLiquidFirstThenBitcoin) {
    Harness h(accepted());
    add(h, build::WalletContent(Network::Testnet)
               .bitcoin(BtcAccount::P2tr)
               .liquid(Account::P2shWpkh)
               .liquid(Account::P2wpkh));
    // One counter numbers all answers in turn: the Liquid accounts get 1 and 2, their connections
    // 3 and 4, the Bitcoin account 5 and its connection 6.
    std::uint64_t next = 1;
    for (const auto& [id, request] : sent<effect::Liquid, zorv::request::StartAccount>(h)) {
        h.answer_liquid(id, LiquidSide::started(next++));
    }
    for (const auto& [id, request] : sent<effect::Liquid, zorv::request::StartElectrum>(h)) {
        h.answer_liquid(id, LiquidSide::connected(next++));
    }
    for (const auto& [id, request] : sent<effect::Bitcoin, bdk::request::StartAccount>(h)) {
        h.answer_bitcoin(id, BitcoinSide::started(next++));
    }
    for (const auto& [id, request] : sent<effect::Bitcoin, bdk::request::StartElectrum>(h)) {
        h.answer_bitcoin(id, BitcoinSide::connected(next++));
    }
    // Connecting has already begun a scan for each account. These are answered first, so that
    // update_all_accounts() finds none in flight.
    for (const auto& [id, request] : sent<effect::Liquid, zorv::request::UpdateAccount>(h)) {
        h.answer_liquid(id, LiquidSide::nothing_new());
    }
    for (const auto& [id, request] : sent<effect::Bitcoin, bdk::request::UpdateAccount>(h)) {
        h.answer_bitcoin(id, BitcoinSide::nothing_new());
    }
    // run() hands back the effects of this one call, so the earlier scans are not among them.
    const auto& effects =
        h.run([](Model& m, Effects& e) { wallet::update_all_accounts(m, kWallet, e); });
    std::vector<std::string> scanned;
    for (const auto& effect : effects) {
        if (const auto* liquid = std::get_if<effect::Liquid>(&effect)) {
            // std::get throws if the Liquid request is anything but a scan, so an unexpected
            // request fails the test as well. Effects of other kinds, such as timers, are passed
            // over.
            const auto& update = std::get<zorv::request::UpdateAccount>(liquid->request);
            scanned.push_back("liquid " + std::to_string(update.account_id.value));
        } else if (const auto* btc = std::get_if<effect::Bitcoin>(&effect)) {
            const auto& update = std::get<bdk::request::UpdateAccount>(btc->request);
            scanned.push_back("bitcoin " + std::to_string(update.account_id.value));
        }
    }
    // P2wpkh (started first), P2shWpkh, then the Bitcoin account.
    EXPECT_EQ(scanned, (std::vector<std::string>{"liquid 1", "liquid 2", "bitcoin 5"}));
}

// ---- A swap transaction the trading server announces ------------------------------------------

std::string transaction_hex() {
    // One input and no outputs are enough for the parser, which the first broadcast test confirms
    // before it relies on this text.
    elements::Transaction tx;
    elements::TxIn input;
    input.prevout = {build::txid(1), 0};
    tx.inputs.push_back(input);
    return base::to_hex(elements::serialize(tx));
}

TEST(TxBroadcast, TextThatIsNoTransactionOrNoConnectedAccountOnlyFastSyncs) {
    // If this text did not parse, the last case below would pass through the wrong branch, so it
    // is checked up front.
    ASSERT_TRUE(elements::parse_transaction(*base::from_hex(transaction_hex())));
    struct Case {
        const char* what;
        std::string hex;
    };
    // The first three cases fail at different steps: an odd number of digits, a character outside
    // hex, and clean hex that is too short to be a transaction. The fourth parses but has no
    // connection to go out through.
    const Case cases[] = {
        {"odd length", transaction_hex() + "0"},
        {"a non-hex digit", "0g" + transaction_hex().substr(2)},
        {"hex that is no Liquid transaction", "00"},
        {"a transaction without a connected account", transaction_hex()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Driven<LiquidSide> d;
        // The account is started but its connection request stays unanswered, so it counts as not
        // connected.
        d.template answer_last<LiquidSide::StartAccount>(LiquidSide::started());
        base::log::ScopedCapture capture;
        const auto& effects =
            d.h.run([&](Model& m, Effects& e) { wallet::on_tx_broadcast(m, kWallet, c.hex, e); });
        // Only the window's timer: nothing to broadcast through, nothing to scan with.
        ASSERT_EQ(effects.size(), 1u);
        EXPECT_EQ(d.duration_of(d.account().fast_sync_timer), std::chrono::seconds(30));
        // Only the fourth case carries the valid text. It must stay silent in the log, since
        // lacking a connection is no error of the message.
        const bool invalid = c.hex != transaction_hex();
        EXPECT_EQ(
            lines_of(capture.sink()),
            invalid
                ? std::vector<std::string>{"invalid transaction in the TxBroadcast notification"}
                : std::vector<std::string>{});
    }
}

TEST(TxBroadcast, AValidTransactionGoesOutThroughTheFirstConnectedAccountThenFastSyncs) {
    // The server's verdict must make no difference: accepted or refused, the fast sync follows.
    for (const bool accepted_by_server : {true, false}) {
        SCOPED_TRACE(accepted_by_server ? "broadcast" : "refused");
        Harness h(accepted());
        add(h, build::WalletContent(Network::Testnet)
                   .liquid(Account::P2wpkh)
                   .liquid(Account::P2shWpkh));
        const auto electrum = sent<effect::Liquid, zorv::request::StartElectrum>(h);
        ASSERT_EQ(electrum.size(), 2u);
        // Only the second account (P2shWpkh) connects.
        h.answer_liquid(electrum[1].first, LiquidSide::connected(8));
        h.run([&](Model& m, Effects& e) {
            wallet::on_tx_broadcast(m, kWallet, transaction_hex(), e);
        });
        const auto broadcasts = sent<effect::Liquid, zorv::request::Broadcast>(h);
        ASSERT_EQ(broadcasts.size(), 1u);
        // Id 8 is the second account's connection, so the unconnected first account was skipped.
        EXPECT_EQ(broadcasts[0].second->electrum_id.value, 8u);
        // Before the answer there is no window yet: the fast sync waits until the server has
        // replied to the broadcast.
        EXPECT_TRUE(h.model().wallets.at(kWallet).accounts.at(Account::P2wpkh).fast_sync_timer ==
                    std::nullopt);
        h.answer_liquid(broadcasts[0].first,
                        accepted_by_server ? zorv::Result(zorv::response::Broadcast{build::txid(1)})
                                           : LiquidSide::failure("txn-mempool-conflict"));
        // Every Liquid account gets a window, including P2wpkh, which never connected.
        for (const auto& [kind, account] : h.model().wallets.at(kWallet).accounts) {
            EXPECT_TRUE(account.fast_sync_timer.has_value())
                << velmarin_wallet::account::to_string(kind);
        }
    }
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
