/*
 * Drives the transaction-history functions directly, with records made in the tests instead of
 * synced from servers. Records that several accounts hold of one txid are merged into one entry
 * with net balance, incoming and outgoing sums, fee, height and time; its kind and any transfer
 * between the wallet's own accounts are worked out from these. Merged entries and the wallet's
 * pegs then become sorted display rows. The merge is tested first, then the texts for times,
 * confirmations and peg states, and last the rows built from both, so a wrong row can be traced
 * back to its part.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/base/src/log.h"
#include "velmarin_desktop/tests/tx_list_fixture.h"

namespace velmarin_desktop::model::tx_list {
namespace {

using namespace testing;
using Amounts = std::vector<ui::TxAmount>;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// ---- Merging and kinds --------------------------------------------------------------------------

const elements::AssetId kUsdt = asset(0x01, 0xff);
// The two assets sort one way by stored bytes and the other way as displayed: kUsdt is stored from
// 01 on and shown from ff on, kOther stored from 02 on and shown from 00 on. The txids below
// follow the same pattern.
const elements::AssetId kOther = asset(0x02, 0x00);
const bitcoin::Txid kA = txid(0x01, 0xff);
const bitcoin::Txid kB = txid(0x02, 0x00);

TEST(MergedList, FoldsTheAccountsViewsAndClassifiesThem) {
    using Transfer = std::optional<std::vector<std::pair<elements::AssetId, std::uint64_t>>>;
    struct Case {
        const char* name;
        std::vector<zorv::TxInfo> records;
        // Net change over all accounts; an asset whose sum is zero keeps its entry.
        std::map<elements::AssetId, std::int64_t> balance;
        // Sums of the accounts' gains, kept apart from the losses so that a payment between two
        // accounts still shows both sides when its net is down to the fee.
        std::map<elements::AssetId, std::uint64_t> incoming;
        // Sums of the losses, as positive numbers. A change of exactly zero lands here, as 0, and
        // not in incoming.
        std::map<elements::AssetId, std::uint64_t> outgoing;
        // In these cases it is set where the wallet's net loss is just the fee, paid in the policy
        // asset, and some account gained.
        Transfer transfer;
        Kind kind;
    };
    // In the first case -100,250 + 100,000 leaves -250, the fee, so the 100,000 that came in is a
    // transfer. The same -250 within a single account has no incoming side and counts as sent. A
    // swap needs a gain in one asset and a loss in another; where the fee eats the gain, 150 - 250
    // = -100, only losses remain and it too counts as sent. A net loss of 250 in an asset other
    // than the policy asset isn't the fee, so that case is no transfer.
    const Case cases[] = {
        {"a payment between two accounts",
         {liquid(kA, {{lbtc(), -100'250}}, 250), liquid(kA, {{lbtc(), 100'000}}, 250)},
         {{lbtc(), -250}},
         {{lbtc(), 100'000}},
         {{lbtc(), 100'250}},
         Transfer{{{lbtc(), 100'000}}},
         Kind::Transfer},
        {"a payment within one account",
         {liquid(kA, {{lbtc(), -250}}, 250)},
         {{lbtc(), -250}},
         {},
         {{lbtc(), 250}},
         std::nullopt,
         Kind::Sent},
        {"a swap",
         {liquid(kA, {{kUsdt, -5'000}, {lbtc(), 100'000}}, 250)},
         {{kUsdt, -5'000}, {lbtc(), 100'000}},
         {{lbtc(), 100'000}},
         {{kUsdt, 5'000}},
         std::nullopt,
         Kind::Swap},
        {"a swap that gains less than the fee",
         {liquid(kA, {{kUsdt, -5'000}, {lbtc(), -100}}, 250)},
         {{kUsdt, -5'000}, {lbtc(), -100}},
         {},
         {{kUsdt, 5'000}, {lbtc(), 100}},
         std::nullopt,
         Kind::Sent},
        {"a record that changes nothing",
         {liquid(kA, {{kOther, 0}})},
         {{kOther, 0}},
         {},
         {{kOther, 0}},
         std::nullopt,
         Kind::Other},
        {"another asset down by exactly the fee",
         {liquid(kA, {{kOther, -1'250}}, 250), liquid(kA, {{kOther, 1'000}}, 250)},
         {{kOther, -250}},
         {{kOther, 1'000}},
         {{kOther, 1'250}},
         std::nullopt,
         Kind::Sent},
        {"a receive",
         {liquid(kA, {{kOther, 7}})},
         {{kOther, 7}},
         {{kOther, 7}},
         {},
         std::nullopt,
         Kind::Received},
        {"two assets moved, in stored-byte order",
         {liquid(kA, {{kOther, -2'000}, {kUsdt, -1'000}, {lbtc(), -250}}, 250),
          liquid(kA, {{kOther, 2'000}, {kUsdt, 1'000}}, 250)},
         {{kOther, 0}, {kUsdt, 0}, {lbtc(), -250}},
         {{kOther, 2'000}, {kUsdt, 1'000}},
         {{kOther, 2'000}, {kUsdt, 1'000}, {lbtc(), 250}},
         Transfer{{{kUsdt, 1'000}, {kOther, 2'000}}},
         Kind::Transfer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LiquidList list = merge_liquid(c.records);
        ASSERT_EQ(list.size(), 1u);
        const LiquidTx& tx = list.at(kA);
        EXPECT_EQ(tx.balance, c.balance);
        EXPECT_EQ(tx.incoming, c.incoming);
        EXPECT_EQ(tx.outgoing, c.outgoing);
        EXPECT_EQ(tx.transfer(lbtc()), c.transfer);
        EXPECT_EQ(tx.kind(lbtc()), c.kind);
        // The records of one transaction each carry the whole fee, so merging must not add it up:
        // two records of 250 give 250, not 500.
        EXPECT_EQ(tx.fee, c.records.front().fee);
    }
}

TEST(MergedList, BitcoinRecordsNetReceivedAgainstSentAndKeepTheFirstKnownFee) {
    struct Case {
        const char* name;
        std::vector<bdk::TxInfo> records;
        std::int64_t balance;
        std::optional<std::uint64_t> fee;
        std::optional<std::uint64_t> transfer;
        Kind kind;
    };
    // The net is received minus sent over the records: 50,000,000 - 50,001,500 = -1,500. With no
    // fee known this can't be told from a payment, so it stays Sent. Once the second record
    // reports a fee of 1,500, the loss equals it and 50,000,000 was moved; the 9 in the third
    // record comes too late to replace that fee.
    const Case cases[] = {
        {"a transfer whose fee no account reported",
         {bitcoin_record(kA, 50'001'500, 0), bitcoin_record(kA, 0, 50'000'000)},
         -1'500,
         std::nullopt,
         std::nullopt,
         Kind::Sent},
        {"the same transfer with the fee reported by the second account",
         {bitcoin_record(kA, 50'001'500, 0), bitcoin_record(kA, 0, 50'000'000, 1'500),
          bitcoin_record(kA, 0, 0, 9)},
         -1'500,
         1'500,
         50'000'000,
         Kind::Transfer},
        {"a receive",
         {bitcoin_record(kA, 0, 20'000, 300)},
         20'000,
         300,
         std::nullopt,
         Kind::Received},
        {"nothing changes", {bitcoin_record(kA, 0, 0, 300)}, 0, 300, std::nullopt, Kind::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BitcoinList list = merge_bitcoin(c.records);
        const BitcoinTx& tx = list.at(kA);
        // Bitcoin amounts sit under the single key NoAsset{}, where the Liquid maps have an asset
        // id.
        EXPECT_EQ(tx.balance, (std::map<NoAsset, std::int64_t>{{NoAsset{}, c.balance}}));
        EXPECT_EQ(tx.fee, c.fee);
        const auto moved = tx.transfer();
        EXPECT_EQ(moved ? std::optional(moved->at(0).second) : std::nullopt, c.transfer);
        EXPECT_EQ(tx.kind(), c.kind);
    }
}

TEST(MergedList, TheFirstConfirmedViewDecidesHeightAndTimeInEitherOrder) {
    // A confirmed view replaces the time of an unconfirmed one, and height and time come from the
    // same view: 100 goes with 2,000.
    const auto unconfirmed = liquid(kA, {{lbtc(), 5}}, 10, std::nullopt, 1'000);
    const auto confirmed = liquid(kA, {{lbtc(), 5}}, 10, 100, 2'000);
    const auto later = liquid(kA, {{lbtc(), 5}}, 10, 101, 3'000);
    // The view confirmed at 101 comes last in both orders and must not displace the 100 already
    // taken.
    for (const auto& records :
         {std::vector{unconfirmed, confirmed, later}, std::vector{confirmed, unconfirmed, later}}) {
        const LiquidTx tx = merge_liquid(records).at(kA);
        EXPECT_EQ(tx.height, 100u);
        EXPECT_EQ(tx.timestamp, 2'000u);
    }
    const auto btc_unconfirmed = bitcoin_record(kA, 0, 5, std::nullopt, std::nullopt, 1'000);
    const auto btc_confirmed = bitcoin_record(kA, 0, 5, std::nullopt, 100, 2'000);
    for (const auto& records : {std::vector{btc_unconfirmed, btc_confirmed},
                                std::vector{btc_confirmed, btc_unconfirmed}}) {
        const BitcoinTx tx = merge_bitcoin(records).at(kA);
        EXPECT_EQ(tx.height, 100u);
        EXPECT_EQ(tx.timestamp, 2'000u);
    }
}

TEST(MergedList, IteratesByTheStoredBytesOfTheTxid) {
    // Displayed, kB ("00...") sorts before kA ("ff...").
    ASSERT_LT(kB.to_string(), kA.to_string());
    // kB goes in first and twice, yet kA comes out first, and kB's two records add up to 1 + 3 = 4
    // in a single entry.
    const LiquidList list = merge_liquid(std::vector{
        liquid(kB, {{lbtc(), 1}}), liquid(kA, {{lbtc(), 2}}), liquid(kB, {{lbtc(), 3}})});
    std::vector<bitcoin::Txid> order;
    for (const auto& [id, tx] : list) order.push_back(id);
    EXPECT_EQ(order, (std::vector{kA, kB}));
    EXPECT_EQ(list.at(kB).balance.at(lbtc()), 4);
}

TEST(MergedList, OverflowingSumsSaturateWithOneWarningNamingTheTxid) {
    // Counts the captured warnings that name the txid. Each block below opens its own capture, so
    // one block's warnings don't count in the next.
    const auto warnings = [](base::log::ScopedCapture& capture, const bitcoin::Txid& id) {
        int count = 0;
        for (const auto& record : capture.sink().records()) {
            if (record.level == base::log::Level::Warn &&
                record.message.find(id.to_string()) != std::string::npos) {
                ++count;
            }
        }
        return count;
    };
    {
        base::log::ScopedCapture capture;
        // The signed balance would be kMax + 5 and stops at kMax. The incoming sum is unsigned and
        // has room for kMax + 5, so it keeps the true value.
        const LiquidTx up =
            merge_liquid(std::vector{liquid(kA, {{kOther, kMax - 5}}), liquid(kA, {{kOther, 10}})})
                .at(kA);
        EXPECT_EQ(up.balance.at(kOther), kMax);
        EXPECT_EQ(up.incoming.at(kOther), std::uint64_t{kMax} + 5);
        EXPECT_EQ(warnings(capture, kA), 1);
    }
    {
        base::log::ScopedCapture capture;
        // kMin + 5 - 10 would fall below kMin and stops there; the kind still follows from the
        // sign.
        const LiquidTx down =
            merge_liquid(std::vector{liquid(kB, {{kOther, kMin + 5}}), liquid(kB, {{kOther, -10}})})
                .at(kB);
        EXPECT_EQ(down.balance.at(kOther), kMin);
        EXPECT_EQ(down.kind(lbtc()), Kind::Sent);
        EXPECT_EQ(warnings(capture, kB), 1);
    }
    {
        base::log::ScopedCapture capture;
        std::optional<BitcoinTx> entry;
        // From an empty optional add_bitcoin() creates the entry. A single record can already
        // overflow: 2^64 - 1 received doesn't fit a signed balance. The incoming sum is expected
        // at kMax too, so it follows the limited net and not the raw amount.
        add_bitcoin(entry, bitcoin_record(kA, 0, std::numeric_limits<std::uint64_t>::max()));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->balance.at(NoAsset{}), kMax);
        EXPECT_EQ(entry->incoming.at(NoAsset{}), std::uint64_t{kMax});
        EXPECT_EQ(entry->kind(), Kind::Received);
        EXPECT_EQ(warnings(capture, kA), 1);
    }
    {
        base::log::ScopedCapture capture;
        std::optional<BitcoinTx> entry;
        add_bitcoin(entry, bitcoin_record(kA, std::numeric_limits<std::uint64_t>::max(), 0));
        EXPECT_EQ(entry->balance.at(NoAsset{}), kMin);
        // The size of kMin is 2^63, one more than kMax, so it exists only as an unsigned number;
        // negating kMin as a signed one would overflow.
        EXPECT_EQ(entry->outgoing.at(NoAsset{}), std::uint64_t{kMax} + 1);
        EXPECT_EQ(warnings(capture, kA), 1);
    }
}

TEST(MergedList, TipsAreTheGreatestReportedPerChain) {
    wallet::Wallet wallet = open_wallet();
    EXPECT_EQ(Tips::of(wallet), Tips{});
    // The greater of 102 and 100 wins, and the Bitcoin account that has reported no tip is passed
    // over.
    wallet.accounts.at(Account::P2wpkh).tip_height = 102;
    wallet.accounts.at(Account::P2shWpkh).tip_height = 100;
    wallet.btc_accounts.at(BtcAccount::P2shWpkh).tip_height = 800'000;
    EXPECT_EQ(Tips::of(wallet), (Tips{102, 800'000}));
}

TEST(MergedList, MergedOfOneTxidReadsEveryAccountInOrder) {
    wallet::Wallet wallet = open_wallet();
    // This account's view is unconfirmed and the other's is confirmed at 7, so the merged entry is
    // a transfer at height 7. kB, in the same list, must stay out of it.
    wallet.accounts.at(Account::P2wpkh).txs = {liquid(kA, {{lbtc(), -100'250}}, 250),
                                               liquid(kB, {{lbtc(), 9}})};
    wallet.accounts.at(Account::P2shWpkh).txs = {liquid(kA, {{lbtc(), 100'000}}, 250, 7, 70)};
    const auto tx = merged_liquid(wallet, kA);
    ASSERT_TRUE(tx);
    EXPECT_EQ(tx->kind(lbtc()), Kind::Transfer);
    EXPECT_EQ(tx->height, 7u);
    EXPECT_FALSE(merged_liquid(wallet, txid(9, 9)));
    // kB now exists on both chains with different amounts. merged_bitcoin() reads just the Bitcoin
    // accounts, so it gives 5 and not 9, and doesn't find kA, which only the Liquid accounts hold.
    wallet.btc_accounts.at(BtcAccount::P2shWpkh).txs = {bitcoin_record(kB, 0, 5)};
    EXPECT_EQ(merged_bitcoin(wallet, kB)->balance.at(NoAsset{}), 5);
    EXPECT_FALSE(merged_bitcoin(wallet, kA));
}

// ---- Texts ------------------------------------------------------------------------------------

TEST(HistoryTexts, TimesAreLocalAndAbsentOrUnrepresentableOnesPending) {
    struct Case {
        std::optional<std::uint64_t> time;
        const char* utc;
        const char* central;  // under a rule with daylight saving
    };
    // Zero is a real time, not a missing one. 2^62 seconds fit a signed 64-bit count but lie some
    // 146 billion years ahead, more than an int can hold as a year, so that case is about the
    // conversion to a date, not the cast.
    const Case cases[] = {
        {1'793'882'400, "2026-11-05 12:40", "2026-11-05 13:40"},
        // Spring forward at 01:00 UTC: 01:59 standard time, then 03:00 summer time.
        {1'774'745'940, "2026-03-29 00:59", "2026-03-29 01:59"},
        {1'774'746'000, "2026-03-29 01:00", "2026-03-29 03:00"},
        // Fall back at 01:00 UTC: 02:30 summer time, then 02:15 standard time.
        {1'792'888'200, "2026-10-25 00:30", "2026-10-25 02:30"},
        {1'792'890'900, "2026-10-25 01:15", "2026-10-25 02:15"},
        {0, "1970-01-01 00:00", "1970-01-01 01:00"},
        {std::nullopt, "Pending", "Pending"},
        {std::numeric_limits<std::uint64_t>::max(), "Pending", "Pending"},
        {std::uint64_t{1} << 62, "Pending", "Pending"},
    };
    // This loop expects the process to run in UTC; the zone is set only after it.
    for (const Case& c : cases) EXPECT_EQ(format_time(c.time), c.utc);
    // In a POSIX zone rule the sign is reversed, so CET-1 is an hour ahead of UTC. Summer time
    // runs from the last Sunday of March to the last Sunday of October and ends at 03:00 summer
    // time, which is 01:00 UTC.
    build::FixedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    for (const Case& c : cases) EXPECT_EQ(format_time(c.time), c.central);
}

TEST(HistoryTexts, StatusCountsConfirmationsAgainstTheTip) {
    struct Case {
        std::optional<std::uint32_t> height;
        std::optional<std::uint32_t> tip;
        std::uint32_t needed;
        const char* text;
    };
    // Confirmations are tip - height + 1, as the block itself counts: 104 - 100 + 1 = 5 of 6, and
    // at 105 the number needed is reached and the count drops out of the text. A tip behind the
    // block still gives 1, where an unsigned 99 - 100 would wrap. With no tip there is nothing to
    // count from, so just the block is named.
    const Case cases[] = {
        {std::nullopt, 100, 2, "Unconfirmed"},
        {100, 100, 2, "In block 100, 1 of 2 confirmations"},
        {100, 101, 2, "In block 100"},
        {100, 99, 2, "In block 100, 1 of 2 confirmations"},  // a tip behind the block
        {100, std::nullopt, 2, "In block 100"},
        {100, 104, 6, "In block 100, 5 of 6 confirmations"},
        {100, 105, 6, "In block 100"},
    };
    for (const Case& c : cases) EXPECT_EQ(status_text(c.height, c.tip, c.needed), c.text);
}

TEST(HistoryTexts, PegStatesFollowTheLatestEntryAndTheFeeRateWait) {
    using velmarin_api::PegTxState;
    wallet::Wallet wallet = open_wallet();
    const velmarin_wallet::wallet_file::Peg peg_out{build::order_id(7), {}};
    auto with_funding = peg_out;
    // With a funding txid the deposit is known to have been sent, so the text changes from waiting
    // for the deposit to waiting for its detection.
    with_funding.order.funding_txid = kA.to_string();
    auto peg_in = peg_out;
    peg_in.order.peg_in = true;

    auto status = build::peg_status(7, false);
    EXPECT_EQ(peg_state_text(wallet, nullptr, peg_out), "Not connected to the Velmarin server");
    wallet.server_connected = true;
    EXPECT_EQ(peg_state_text(wallet, nullptr, peg_out), "Waiting for the status…");
    EXPECT_EQ(peg_state_text(wallet, &status, peg_out), "Waiting for the deposit…");
    EXPECT_EQ(peg_state_text(wallet, &status, with_funding),
              "Waiting for the transaction to be detected…");

    // Equal times: the later entry in the list decides.
    status.list = {build::peg_tx(1, PegTxState::Done, 5), build::peg_tx(1, PegTxState::Detected, 9),
                   build::peg_tx(1, PegTxState::InsufficientAmount, 9),
                   build::peg_tx(1, PegTxState::Done, 3)};
    // The times are 5, 9, 9 and 3: the greatest is 9, and the second entry with it wins, not the
    // last of the list.
    EXPECT_EQ(peg_state_text(wallet, &status, peg_out), "The amount is below the minimum");

    status.list = {build::peg_tx(1, PegTxState::Processing, 9)};
    EXPECT_EQ(peg_state_text(wallet, &status, peg_out), "Processing the payout…");
    status.fee_rate = velmarin_types::fee_rate::FeeRateSats{2.0};
    EXPECT_EQ(peg_state_text(wallet, &status, peg_out),
              "Processing the payout…");  // nothing pushed
    wallet.subscribed_values[velmarin_api::SubscribedValueType::PegOutNextBlockFeeRate] =
        velmarin_api::subscribed_value::PegOutNextBlockFeeRate{{3.5}};
    // The order's 2.0 is below the 3.5 now needed, so the payout waits. The same numbers don't
    // touch a peg-in, and an equal rate, 2.0 against 2.0, is enough.
    EXPECT_EQ(peg_state_text(wallet, &status, peg_out), "Fee rate too low, the payout waits");
    EXPECT_EQ(peg_state_text(wallet, &status, peg_in), "Processing the payout…");
    wallet.subscribed_values[velmarin_api::SubscribedValueType::PegOutNextBlockFeeRate] =
        velmarin_api::subscribed_value::PegOutNextBlockFeeRate{{2.0}};
    EXPECT_EQ(peg_state_text(wallet, &status, peg_out), "Processing the payout…");

    auto detected = build::peg_tx(1, PegTxState::Detected, 0);
    EXPECT_EQ(tx_state_text(detected, false), "Detected, waiting for confirmations…");
    // A count without a total can't be shown as progress, so the text stays the same.
    detected.detected_confs = 1;
    EXPECT_EQ(tx_state_text(detected, false), "Detected, waiting for confirmations…");
    detected.total_confs = 2;
    EXPECT_EQ(tx_state_text(detected, true), "Detected, 1 of 2 confirmations");
    EXPECT_EQ(tx_state_text(build::peg_tx(1, PegTxState::Done, 0), true), "Paid out");
}

// ---- Rows -------------------------------------------------------------------------------------

// What a row shows, compared as one value.
struct Shown {
    Kind kind;
    std::string id;
    std::string title;
    std::string detail;
    std::string time;
    Amounts amounts;
    std::optional<std::string> confirmations;
    bool pending;
    bool peg;
    // Compares every field, so one added above also needs a value in shown() and in the expected
    // rows.
    friend bool operator==(const Shown&, const Shown&) = default;
    // GoogleTest finds this by argument-dependent lookup and uses it to print a row when a
    // comparison fails.
    friend void PrintTo(const Shown& s, std::ostream* os) {
        *os << s.id.substr(0, 6) << " " << s.title << " | " << s.detail << " | " << s.time << " |";
        for (const auto& a : s.amounts) *os << " " << a.text << (a.outgoing ? "(out)" : "");
        *os << " | " << s.confirmations.value_or("-") << (s.pending ? " pending" : "")
            << (s.peg ? " peg" : "");
    }
};

// Keeps the order of the rows, so comparing the result also checks the sorting.
std::vector<Shown> shown(const std::vector<std::pair<Kind, ui::TxRow>>& rows) {
    std::vector<Shown> out;
    for (const auto& [kind, row] : rows) {
        out.push_back({kind, row.id, row.title, row.detail, row.time, row.amounts,
                       row.confirmations, row.pending, row.peg});
    }
    return out;
}

struct Rows : ::testing::Test {
    Harness harness{accepted()};
    wallet::Wallet wallet = open_wallet();

    // Only kUsdt gets its entry here. An asset without one appears as bare units with the first
    // eight characters of its id.
    void SetUp() override {
        build::registry(harness.model(), Network::Mainnet,
                        {build::asset_meta(kUsdt, "Tether USD", "USDt", 2)});
    }
    // Merges afresh from the accounts on each call, so a test only has to change wallet and then
    // call this.
    std::vector<Shown> all() {
        return shown(rows(harness.model(), wallet, merge_liquid(liquid_records()),
                          merge_bitcoin(bitcoin_records()),
                          std::span<const velmarin_wallet::wallet_file::Peg>(wallet.pegs)));
    }
    // Goes through the accounts in the map's order, which matters to the merge because the first
    // confirmed view wins.
    std::vector<zorv::TxInfo> liquid_records() const {
        std::vector<zorv::TxInfo> records;
        for (const auto& [kind, account] : wallet.accounts) {
            records.insert(records.end(), account.txs.begin(), account.txs.end());
        }
        return records;
    }
    std::vector<bdk::TxInfo> bitcoin_records() const {
        std::vector<bdk::TxInfo> records;
        for (const auto& [kind, account] : wallet.btc_accounts) {
            records.insert(records.end(), account.txs.begin(), account.txs.end());
        }
        return records;
    }
};

TEST_F(Rows, ListTransactionsAndPegsSortedUnconfirmedFirstThenNewestFirst) {
    using velmarin_api::PegTxState;
    // The first byte rises with n and the last one falls, so these txids sort by n as stored and
    // the other way round as displayed.
    const auto id = [](std::uint8_t n) { return txid(n, 0xff - n); };
    // Against these tips id(3) at 100 has one confirmation, id(4) at 90 has 11, id(6) at 799,996
    // has 5 and id(5) at 799,990 has 11.
    wallet.accounts.at(Account::P2wpkh).tip_height = 100;
    wallet.btc_accounts.at(BtcAccount::P2wpkh).tip_height = 800'000;
    auto& p = wallet.accounts.at(Account::P2wpkh).txs;
    auto& q = wallet.accounts.at(Account::P2shWpkh).txs;
    // Unconfirmed without a time, and with one.
    p.push_back(liquid(id(1), {{lbtc(), 5'000}}, 26));
    p.push_back(liquid(id(2), {{kUsdt, -1'050}, {lbtc(), -26}}, 26, std::nullopt, 1'793'882'400));
    // One confirmation (tip = height) and settled, with the same time: txid order decides.
    p.push_back(liquid(id(3), {{lbtc(), -100'026}}, 26, 100, 1'793'800'000));
    // The second account's side of the same transaction: -100,026 + 100,000 = -26, the fee, which
    // makes it a transfer of 100,000.
    q.push_back(liquid(id(3), {{lbtc(), 100'000}}, 26, 100, 1'793'800'000));
    p.push_back(liquid(id(4), {{asset(0x09, 0x09), 3}}, 26, 90, 1'793'800'000));
    auto& b = wallet.btc_accounts.at(BtcAccount::P2wpkh).txs;
    auto& c = wallet.btc_accounts.at(BtcAccount::P2shWpkh).txs;
    // A zero change, and a 0.5 BTC transfer whose fee the records report; an unconfirmed one
    // whose reported time is not shown.
    b.push_back(bitcoin_record(id(5), 1'000, 1'000, 200, 799'990, 1'700'000'000));
    b.push_back(bitcoin_record(id(6), 50'001'500, 0, 1'500, 799'996, 1'700'000'100));
    c.push_back(bitcoin_record(id(6), 0, 50'000'000, 1'500, 799'996, 1'700'000'100));
    // Shown as Pending, yet its time, 50 seconds after that of the first peg, still puts it at the
    // top.
    c.push_back(bitcoin_record(id(7), 0, 70'000, std::nullopt, std::nullopt, 1'793'882'500));
    // A detected peg-in, a peg-out waiting for the fee rate, an order without a status.
    wallet.pegs = {
        {build::order_id(0x21), {true, true, true, "", "", 1'793'882'450'000, std::nullopt}},
        {build::order_id(0x22), {false, true, false, "", "", 1'600'000'000'000, std::nullopt}},
        {build::order_id(0x23), {false, true, true, "", "", 1'793'882'400'000, std::nullopt}},
    };
    auto detected = build::peg_tx(200'000, PegTxState::Detected, 1);
    detected.detected_confs = 1;
    detected.total_confs = 2;
    wallet.peg_statuses[build::order_id(0x21)] = build::peg_status(0x21, true, {detected});
    auto processing =
        build::peg_status(0x22, false, {build::peg_tx(300'000, PegTxState::Processing, 1)});
    processing.fee_rate = velmarin_types::fee_rate::FeeRateSats{2.0};
    wallet.peg_statuses[build::order_id(0x22)] = processing;
    wallet.subscribed_values[velmarin_api::SubscribedValueType::PegOutNextBlockFeeRate] =
        velmarin_api::subscribed_value::PegOutNextBlockFeeRate{{3.5}};
    wallet.tx_memos[id(3).to_string()] = "rent";

    // Unconfirmed transactions and the pegs come first, from new to old. Pegs carry milliseconds
    // and transactions seconds, so 1,793,882,450,000 falls between id(7) and id(2). Where id(2)
    // and peg 0x23 share a time the transaction leads, and id(1), which has none, closes the
    // group. Confirmed rows follow, even those still short of their confirmations, with id(3)
    // before id(4) by stored txid at equal times.
    const std::vector<Shown> expected = {
        {Kind::Received,
         id(7).to_string(),
         "Received",
         "Bitcoin",
         "Pending",
         {{"+0.00070000 BTC", false}},
         "0/6",
         true,
         false},
        {Kind::PegIn,
         build::order_id(0x21).to_string(),
         "Peg-in",
         "Detected, 1 of 2 confirmations",
         "2026-11-05 12:40",
         {{"-0.00200000 BTC", true}},
         std::nullopt,
         true,
         true},
        {Kind::Sent,
         id(2).to_string(),
         "Sent",
         "Liquid",
         "2026-11-05 12:40",
         {{"-10.50 USDt", true}, {"-0.00000026 LBTC", true}},
         "0/2",
         true,
         false},
        {Kind::PegOut,
         build::order_id(0x23).to_string(),
         "Peg-out",
         "Not connected to the Velmarin server",
         "2026-11-05 12:40",
         {},
         std::nullopt,
         true,
         true},
        {Kind::PegOut,
         build::order_id(0x22).to_string(),
         "Peg-out",
         "Fee rate too low, the payout waits",
         "2020-09-13 12:26",
         {{"-0.00300000 LBTC", true}},
         std::nullopt,
         true,
         true},
        {Kind::Received,
         id(1).to_string(),
         "Received",
         "Liquid",
         "Pending",
         {{"+0.00005000 LBTC", false}},
         "0/2",
         true,
         false},
        {Kind::Transfer,
         id(3).to_string(),
         "Transfer",
         "Liquid",
         "2026-11-04 13:46",
         {{"0.00100000 LBTC", true}, {"-0.00000026 LBTC", true}},
         "1/2",
         true,
         false},
        {Kind::Received,
         id(4).to_string(),
         "Received",
         "Liquid",
         "2026-11-04 13:46",
         {{"+3 " + asset(0x09, 0x09).to_string().substr(0, 8), false}},
         std::nullopt,
         false,
         false},
        {Kind::Transfer,
         id(6).to_string(),
         "Transfer",
         "Bitcoin",
         "2023-11-14 22:15",
         {{"0.50000000 BTC", true}, {"-0.00001500 BTC", true}},
         "5/6",
         true,
         false},
        {Kind::Other,
         id(5).to_string(),
         "Transaction",
         "Bitcoin",
         "2023-11-14 22:13",
         {{"+0.00000000 BTC", false}},
         std::nullopt,
         false,
         false},
    };
    EXPECT_EQ(all(), expected);
    // Shown has no memo, so the rows are built once more to look at it; 6 and 7 are the places of
    // id(3) and id(4) in the list above.
    const auto built = rows(harness.model(), wallet, merge_liquid(liquid_records()),
                            merge_bitcoin(bitcoin_records()),
                            std::span<const velmarin_wallet::wallet_file::Peg>(wallet.pegs));
    EXPECT_EQ(built.at(6).second.memo, "rent");
    EXPECT_FALSE(built.at(7).second.memo);
}

TEST_F(Rows, WithoutATipConfirmedRowsShowNoProgress) {
    wallet.accounts.at(Account::P2wpkh).txs = {liquid(kA, {{lbtc(), 1}}, 0, 100, 1)};
    wallet.btc_accounts.at(BtcAccount::P2wpkh).txs = {bitcoin_record(kB, 0, 1, 1, 100, 1)};
    // The height is known but no tip is, so confirmations can't be counted, and the rows pass as
    // settled, not as pending.
    for (const Shown& row : all()) {
        EXPECT_EQ(row.confirmations, std::nullopt) << row.id;
        EXPECT_FALSE(row.pending) << row.id;
    }
}

TEST_F(Rows, EqualKeysKeepTheStoredByteOrderOfTheTxids) {
    wallet.accounts.at(Account::P2wpkh).txs = {liquid(kB, {{lbtc(), 1}}, 0, std::nullopt, 5),
                                               liquid(kA, {{lbtc(), 1}}, 0, std::nullopt, 5)};
    // Confirmation state and time are equal, so the order rests on the txids. kB stands first in
    // the account and would also come first by displayed text; still kA leads.
    const auto listed = all();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, kA.to_string());
    EXPECT_EQ(listed[1].id, kB.to_string());
}

TEST_F(Rows, TheRowsOfADaylightSavingChangeSortByTimeNotByTheirText) {
    build::FixedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    wallet.accounts.at(Account::P2wpkh).txs = {
        liquid(kA, {{lbtc(), 1}}, 0, std::nullopt, 1'792'888'200),
        liquid(kB, {{lbtc(), 1}}, 0, std::nullopt, 1'792'890'900)};
    // kA at 00:30 UTC reads 02:30 in summer time; kB, 45 minutes later, reads 02:15 because the
    // clocks went back. Newest first puts kB on top. The zone must be in force during this call,
    // where the texts are made.
    const auto listed = all();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].time, "2026-10-25 02:15");
    EXPECT_EQ(listed[1].time, "2026-10-25 02:30");
}

}  // namespace
}  // namespace velmarin_desktop::model::tx_list
