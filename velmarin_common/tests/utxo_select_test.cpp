/*
 * Checks how select() picks coins for a payment along with the network fee and the change, and
 * covers the weight arithmetic and the helpers as well. Cases are put together from small
 * builders: args() makes the request, deducting(), using_all() and forcing() wrap it to switch on
 * one option, and res() and fails() make the expected outcome. Results are compared whole, so
 * inputs and their order, recipients, change and fee must agree together. Expected fees follow
 * from the weight, at one satoshi per started 40 WU. Further tests cover independence from the
 * order of the coins, the log records and the text forms.
 */
#include "velmarin_common/src/utxo_select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/base/src/log.h"
#include "platform/bitcoin/src/script.h"
#include "platform/elements/src/network.h"

namespace {

using namespace velmarin_common::utxo_select;

// The asset the fee is paid in. select() learns it from Args::policy_asset, which args() sets to
// this id.
const AssetId kLbtc = elements::network_params(elements::Network::Liquid).policy_asset;

AssetId asset(std::uint8_t n) {
    AssetId id;
    id.bytes.fill(n);
    return id;
}
// Gold sorts before silver, 0x0a before 0xb0, and the expected order of inputs and change relies
// on it. Since the bytes of an id are all alike, the order is the same read from either end.
const AssetId kGold = asset(0x0a);
const AssetId kSilver = asset(0xb0);

// The number n fills the txid and is the vout too, so coins with different n are different coins.
// The expected results show the coin order: wallet kind before value, as Nested 700 comes before
// AMP 300, and value before txid, as 2,000 with n = 2 comes before 30,000 with n = 1.
Utxo coin(WalletType wallet, const AssetId& id, std::uint64_t value, std::uint8_t n) {
    Txid txid;
    txid.bytes.fill(n);
    return {wallet, id, value, txid, n};
}
Utxo lbtc(std::uint64_t value, std::uint8_t n, WalletType wallet = WalletType::Native) {
    return coin(wallet, kLbtc, value, n);
}

// Paid to an account whose address is not known yet: 266 WU for Native.
Recipient pay(const AssetId& id, std::uint64_t amount, WalletType wallet = WalletType::Native) {
    return {RecipientAddress::unknown(wallet), id, amount};
}

// Leaves the options at their defaults: no fee deduction, no forced change account, and not all
// coins spent.
Args args(std::vector<Utxo> utxos, std::vector<Recipient> recipients) {
    Args a;
    a.policy_asset = kLbtc;
    a.utxos = std::move(utxos);
    a.recipients = std::move(recipients);
    return a;
}
// The index counts the recipients in the order given. It is not checked here, so that a case can
// name a recipient that does not exist, such as index 1 with a single recipient.
Args deducting(Args a, std::size_t index) {
    a.deduct_fee = index;
    return a;
}
// Takes a copy and returns it changed, as the other wrappers do, so the calls can be nested and
// the original stays as it was.
Args using_all(Args a) {
    a.use_all_utxos = true;
    return a;
}
// Sets the change account for one asset; the others keep the account that select() chooses for
// them.
Args forcing(Args a, const AssetId& id, WalletType wallet) {
    a.force_change_wallets[id] = wallet;
    return a;
}

// The recipients are the updated ones: with a deducted fee the expected amount is the reduced one,
// for example 9,980 out of 10,000.
Res res(std::vector<Utxo> inputs, std::vector<Recipient> recipients, std::vector<Change> change,
        std::uint64_t fee) {
    return {std::move(inputs), std::move(recipients), std::move(change), fee};
}

std::expected<Res, Error> fails(std::string_view message) {
    return std::unexpected(Error{Error::InvalidArgs{message}});
}
const std::expected<Res, Error> kInsufficient = std::unexpected(Error{Error::InsufficientFunds{}});
const std::expected<Res, Error> kNoLbtc = std::unexpected(Error{Error::NoUtxosForNetworkFee{}});

TEST(Weights, FeesAndWeightsOfTheKinds) {
    // A vbyte is 4 WU and ten vbytes cost one satoshi. Both divisions round up, and together they
    // give the same as one rounded division by 40: 1001 WU make 251 vbytes, which cost 25.1 and so
    // 26.
    EXPECT_EQ(weight_to_fee(1000), 25u);  // vsize 250
    EXPECT_EQ(weight_to_fee(1001), 26u);  // vsize 251
    EXPECT_EQ(weight_to_fee(0), 0u);
    EXPECT_EQ(weight_to_fee(1), 1u);
    // One satoshi pays for 40 WU at every weight a transaction can have and then some.
    for (std::uint64_t w = 0; w <= 8'000'000; ++w) {
        // A plain comparison, with a test failure raised at the first mismatch, keeps eight
        // million rounds quick and the output short.
        if (weight_to_fee(w) != (w + 39) / 40) FAIL() << "weight " << w;
    }

    // The input and output weights are listed side by side since the fee figures of the later
    // tests are sums of these numbers.
    struct Kind {
        WalletType wallet;
        std::string_view name;
        std::uint64_t input;
        std::uint64_t output;
    };
    for (const auto& k :
         {Kind{WalletType::Native, "Native", 275, 266},
          Kind{WalletType::Nested, "Nested", 367, 270}, Kind{WalletType::AMP2, "AMP2", 387, 314},
          Kind{WalletType::AMP, "AMP", 526, 270}}) {
        EXPECT_EQ(to_string(k.wallet), k.name);
        EXPECT_EQ(input_weight(k.wallet), k.input);
        EXPECT_EQ(output_weight(k.wallet), k.output);
    }
    // The order has a use: when several kinds hold an asset, its change goes to the smallest of
    // them. Reordering the kinds would move change to other accounts.
    EXPECT_LT(WalletType::Native, WalletType::Nested);
    EXPECT_LT(WalletType::AMP2, WalletType::AMP);

    // A known address weighs 178 + 4 × its script: 34 bytes for P2WSH.
    crypto::Hash32 hash;
    // The content of the hash does not matter, as the weight depends on the length of the script
    // alone: 178 + 4 × 34 = 314.
    const auto p2wsh = *elements::Address::from_script(bitcoin::p2wsh_script(hash), std::nullopt,
                                                       elements::Network::Liquid);
    const std::vector<WalletType> inputs{WalletType::Native, WalletType::AMP};
    const std::vector<RecipientAddress> outputs{RecipientAddress::unknown(WalletType::Nested),
                                                RecipientAddress::known(p2wsh)};
    const std::vector<WalletType> change{WalletType::AMP2};
    // Base, Native and AMP inputs, the Nested recipient, the P2WSH address and the AMP2 change:
    // 1921 WU. The two 314s are different things, the known address and the change.
    EXPECT_EQ(tx_weight(inputs, outputs, change), 222u + 275 + 526 + 270 + 314 + 314);
    // The base is charged even for a transaction without inputs and outputs.
    EXPECT_EQ(tx_weight({}, {}, {}), 222u);
}

// The figures: 222 WU base; a Native recipient of unknown address 266 WU, so a transaction of
// only L-BTC and one such recipient has a fixed part of 488 WU; a Native input 275 WU, a Native
// change 266 WU. 763 WU pays 20, 1029 WU pays 26.
TEST(Select, EdgeCases) {
    // A case expects either a complete result or one particular error, so a failure for the wrong
    // reason does not pass.
    struct Case {
        const char* name;
        Args args;
        std::expected<Res, Error> expected;
    };
    // With change, the change is what remains after payment and fee: 50,000 − 10,000 − 26 =
    // 39,974. With the fee deducted, the coins need to cover just the amount: 30,000 gives 20,000
    // change, and the recipient gets 9,974. Spending all coins, a surplus of 19 fails, 20 to 26
    // becomes the fee, and 100 splits into 26 fee and 74 change. The largest L-BTC coin,
    // 461,168,601,842,738,790, times 40 is 18,446,744,073,709,551,600, just within 64 bits; one
    // satoshi more is not.
    const std::vector<Case> cases = {
        // 40 × 10,020 − 275 = 400,525 lies in [488 + 400,000, +266]: no change, the surplus
        // of 20 is the fee (at least the 20 of 763 WU, at most the 26 of 1029 WU).
        {"change-free", args({lbtc(50'000, 2), lbtc(10'020, 1)}, {pay(kLbtc, 10'000)}),
         res({lbtc(10'020, 1)}, {pay(kLbtc, 10'000)}, {}, 20)},
        {"change-free keeps the whole surplus", args({lbtc(10'025, 1)}, {pay(kLbtc, 10'000)}),
         res({lbtc(10'025, 1)}, {pay(kLbtc, 10'000)}, {}, 25)},
        {"fallback with change", args({lbtc(50'000, 1)}, {pay(kLbtc, 10'000)}),
         res({lbtc(50'000, 1)}, {pay(kLbtc, 10'000)}, {{WalletType::Native, kLbtc, 39'974}}, 26)},
        // 6 sat are worth 240 WU, less than their input: left out of the search...
        {"a coin worth less than its input is not searched",
         args({lbtc(6, 1), lbtc(10'020, 2)}, {pay(kLbtc, 10'000)}),
         res({lbtc(10'020, 2)}, {pay(kLbtc, 10'000)}, {}, 20)},
        // ...but the fallback takes coins in coin order: 1304 WU pay 33.
        {"the fallback may take it", args({lbtc(50'000, 2), lbtc(6, 1)}, {pay(kLbtc, 10'000)}),
         res({lbtc(6, 1), lbtc(50'000, 2)}, {pay(kLbtc, 10'000)},
             {{WalletType::Native, kLbtc, 39'973}}, 33)},
        // 10,026 = target + the fee with a change: the change of 0 is dropped, the fee stays 26.
        {"no change of zero", args({lbtc(10'026, 1)}, {pay(kLbtc, 10'000)}),
         res({lbtc(10'026, 1)}, {pay(kLbtc, 10'000)}, {}, 26)},
        {"fallback runs out", args({lbtc(10'025, 1), lbtc(6, 2)}, {pay(kLbtc, 10'030)}),
         kInsufficient},
        {"coins equal to the target", args({lbtc(10'000, 1)}, {pay(kLbtc, 10'000)}), kInsufficient},
        {"coins below the target", args({lbtc(9'999, 1)}, {pay(kLbtc, 10'000)}), kInsufficient},

        // The fee comes out of the recipient: exact coins, no change, 763 WU.
        {"deduct from exact coins", deducting(args({lbtc(10'000, 1)}, {pay(kLbtc, 10'000)}), 0),
         res({lbtc(10'000, 1)}, {pay(kLbtc, 9'980)}, {}, 20)},
        {"deduct with change",
         deducting(args({lbtc(50'000, 2), lbtc(30'000, 1)}, {pay(kLbtc, 10'000)}), 0),
         res({lbtc(30'000, 1)}, {pay(kLbtc, 9'974)}, {{WalletType::Native, kLbtc, 20'000}}, 26)},
        {"deduct from a recipient too small",
         deducting(args({lbtc(1'000, 1)}, {pay(kLbtc, 26)}), 0),
         fails("can't deduct fee because the recipient amount is too small")},
        {"deduct from a recipient equal to the fee",
         deducting(args({lbtc(20, 1)}, {pay(kLbtc, 20)}), 0),
         fails("can't deduct fee because the recipient amount is too small")},
        {"deduct using all",
         deducting(using_all(args({lbtc(30'000, 1), lbtc(2'000, 2)}, {pay(kLbtc, 10'000)})), 0),
         res({lbtc(2'000, 2), lbtc(30'000, 1)}, {pay(kLbtc, 9'967)},
             {{WalletType::Native, kLbtc, 22'000}}, 33)},

        // All coins spent: a surplus of 23 lies between 20 (no change) and 26 (with change).
        {"use all, surplus below the fee with change",
         using_all(args({lbtc(10'023, 1)}, {pay(kLbtc, 10'000)})),
         res({lbtc(10'023, 1)}, {pay(kLbtc, 10'000)}, {}, 23)},
        {"use all, surplus equal to the fee with change",
         using_all(args({lbtc(10'026, 1)}, {pay(kLbtc, 10'000)})),
         res({lbtc(10'026, 1)}, {pay(kLbtc, 10'000)}, {}, 26)},
        {"use all, surplus below the fee", using_all(args({lbtc(10'019, 1)}, {pay(kLbtc, 10'000)})),
         kInsufficient},
        {"use all with change", using_all(args({lbtc(10'100, 1)}, {pay(kLbtc, 10'000)})),
         res({lbtc(10'100, 1)}, {pay(kLbtc, 10'000)}, {{WalletType::Native, kLbtc, 74}}, 26)},
        // No recipients: the gold goes whole to the smallest kind holding it (Nested, not AMP),
        // the L-BTC less the fee to its own. 222 + 367 + 526 + 270 + 275 (+ 266) WU.
        {"use all without recipients",
         using_all(args({coin(WalletType::AMP, kGold, 300, 3), lbtc(5'000, 1),
                         coin(WalletType::Nested, kGold, 700, 2)},
                        {})),
         res({coin(WalletType::Nested, kGold, 700, 2), coin(WalletType::AMP, kGold, 300, 3),
              lbtc(5'000, 1)},
             {}, {{WalletType::Nested, kGold, 1'000}, {WalletType::Native, kLbtc, 4'951}}, 49)},
        {"forced change account",
         forcing(using_all(args({coin(WalletType::AMP, kGold, 300, 3), lbtc(5'000, 1),
                                 coin(WalletType::Nested, kGold, 700, 2)},
                                {})),
                 kGold, WalletType::AMP2),
         res({coin(WalletType::Nested, kGold, 700, 2), coin(WalletType::AMP, kGold, 300, 3),
              lbtc(5'000, 1)},
             {}, {{WalletType::AMP2, kGold, 1'000}, {WalletType::Native, kLbtc, 4'950}}, 50)},

        // Gold 500 from 300 + 200 exactly; the fee from the L-BTC coin: 1038 + 266 + 275 WU.
        {"asset by exact sum",
         args({coin(WalletType::Native, kGold, 700, 3), coin(WalletType::Native, kGold, 300, 2),
               coin(WalletType::Native, kGold, 200, 1), lbtc(10'000, 4)},
              {pay(kGold, 500)}),
         res({coin(WalletType::Native, kGold, 200, 1), coin(WalletType::Native, kGold, 300, 2),
              lbtc(10'000, 4)},
             {pay(kGold, 500)}, {{WalletType::Native, kLbtc, 9'960}}, 40)},
        // No subset makes 600: coins in coin order until it is reached, the rest as change.
        // Assets come in id order, change of the other assets first.
        {"assets by prefix with change",
         args({coin(WalletType::Native, kSilver, 50, 5), coin(WalletType::Native, kGold, 700, 3),
               coin(WalletType::Native, kGold, 300, 2), coin(WalletType::Native, kGold, 200, 1),
               lbtc(100'000, 4)},
              {pay(kSilver, 20), pay(kGold, 600)}),
         res({coin(WalletType::Native, kGold, 200, 1), coin(WalletType::Native, kGold, 300, 2),
              coin(WalletType::Native, kGold, 700, 3), coin(WalletType::Native, kSilver, 50, 5),
              lbtc(100'000, 4)},
             {pay(kSilver, 20), pay(kGold, 600)},
             {{WalletType::Native, kGold, 600},
              {WalletType::Native, kSilver, 30},
              {WalletType::Native, kLbtc, 99'926}},
             74)},
        {"asset the wallet does not hold", args({lbtc(10'000, 1)}, {pay(kGold, 1)}), kInsufficient},
        {"asset coins below the target",
         args({coin(WalletType::Native, kGold, 5, 1), lbtc(10'000, 2)}, {pay(kGold, 6)}),
         kInsufficient},
        {"no coins, no recipients", args({}, {}), kNoLbtc},
        {"no L-BTC for an asset payment",
         args({coin(WalletType::Native, kGold, 500, 1)}, {pay(kGold, 500)}), kNoLbtc},
        {"no L-BTC coin for an L-BTC payment", args({}, {pay(kLbtc, 1)}), kInsufficient},

        // The checks in order: the first failing one decides.
        {"a zero coin even if not needed",
         args({lbtc(50'000, 1), lbtc(0, 2)}, {pay(kLbtc, 0), pay(kGold, 1)}),
         fails("utxo value is 0")},
        {"coin total reaching 2^62",
         args({coin(WalletType::Native, kGold, std::uint64_t{1} << 61, 1),
               coin(WalletType::Native, kGold, std::uint64_t{1} << 61, 2)},
              {pay(kLbtc, 0)}),
         fails("amount overflow")},
        {"coin total overflowing",
         args({coin(WalletType::Native, kGold, ~std::uint64_t{0}, 1),
               coin(WalletType::Native, kGold, 2, 2)},
              {}),
         fails("amount overflow")},
        // 40 times this does not fit 64 bits, although it is far below 2^62.
        {"L-BTC coin too large to weigh",
         args({lbtc(461'168'601'842'738'791, 1)}, {pay(kLbtc, 1'000)}), fails("amount overflow")},
        {"the largest L-BTC coin that can be weighed",
         args({lbtc(461'168'601'842'738'790, 1)}, {pay(kLbtc, 1'000)}),
         res({lbtc(461'168'601'842'738'790, 1)}, {pay(kLbtc, 1'000)},
             {{WalletType::Native, kLbtc, 461'168'601'842'737'764}}, 26)},
        {"a zero recipient", args({lbtc(50'000, 1)}, {pay(kLbtc, 10), pay(kLbtc, 0)}),
         fails("recipient amount is 0")},
        {"deduct from no such recipient", deducting(args({lbtc(50'000, 1)}, {pay(kLbtc, 10)}), 1),
         fails("can't deduct network fee from the output, no such index")},
        {"deduct from another asset",
         deducting(args({lbtc(50'000, 1), coin(WalletType::Native, kGold, 50, 2)},
                        {pay(kLbtc, 10), pay(kGold, 20)}),
                   1),
         fails("can't deduct network fee from the output, different asset")},
        {"recipient total reaching 2^62",
         args({lbtc(50'000, 1)},
              {pay(kGold, std::uint64_t{1} << 61), pay(kGold, std::uint64_t{1} << 61)}),
         fails("amount overflow")},
        {"asset funds are checked before the L-BTC ones",
         args({coin(WalletType::Native, kGold, 5, 1)}, {pay(kGold, 6)}), kInsufficient},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = select(c.args);
        // On a mismatch the message shows the whole result, or the error text if the selection
        // failed.
        EXPECT_EQ(result, c.expected) << (result ? debug_text(result) : result.error().what());
        if (result) {
            // Every L-BTC satoshi spent is paid out or is the fee.
            std::uint64_t in = 0;
            std::uint64_t out = 0;
            // Other assets are left out of the sums because the fee is paid in L-BTC alone. The
            // sums fit 64 bits, since coin totals from 2^62 on are refused.
            for (const auto& u : result->inputs) in += u.asset_id == kLbtc ? u.value : 0;
            for (const auto& r : result->updated_recipients) {
                out += r.asset_id == kLbtc ? r.amount : 0;
            }
            for (const auto& ch : result->change) out += ch.asset_id == kLbtc ? ch.value : 0;
            // For the fallback with change this reads 50,000 = 10,000 + 39,974 + 26. It would
            // catch a surplus that is neither paid out nor counted as fee, even if the expected
            // figures had the same mistake.
            EXPECT_EQ(in, out + result->network_fee);
            // A change output of zero must be dropped, as with the coin of 10,026, where payment
            // and fee use up everything.
            for (const auto& ch : result->change) EXPECT_GT(ch.value, 0u);
        }
    }
}

// Invalid arguments carry the reason and show it after a prefix; the other two errors have a fixed
// text.
TEST(Select, ErrorTexts) {
    EXPECT_EQ(Error{Error::InvalidArgs{"utxo value is 0"}}.what(), "invalid args: utxo value is 0");
    EXPECT_EQ(Error{Error::InsufficientFunds{}}.what(), "insufficient funds");
    EXPECT_EQ(Error{Error::NoUtxosForNetworkFee{}}.what(), "no LBTC for the network fee");
}

// The same coins in any order give the same result: the coins are put in coin order first.
TEST(Select, ResultDoesNotDependOnTheOrderOfTheCoins) {
    // The sets contain ties, where the order of the coins could show through. In the last L-BTC
    // set 3,500 is met exactly by 1,500 and either of the two coins of 2,000, so the choice
    // between them has to come from the coin order.
    std::vector<Args> sets = {
        args({lbtc(10'020, 1), lbtc(50'000, 2), lbtc(10'020, 3, WalletType::Nested), lbtc(6, 4),
              lbtc(777, 5, WalletType::AMP)},
             {pay(kLbtc, 10'000)}),
        args({lbtc(4'000, 1), lbtc(4'000, 2), lbtc(4'000, 3), lbtc(3'000, 4, WalletType::AMP2),
              lbtc(9'000, 5, WalletType::Nested)},
             {pay(kLbtc, 12'000)}),
        args({coin(WalletType::Nested, kGold, 700, 2), coin(WalletType::AMP, kGold, 300, 3),
              coin(WalletType::Native, kGold, 300, 7), coin(WalletType::Native, kSilver, 90, 8),
              lbtc(5'000, 1), lbtc(5'000, 9, WalletType::AMP)},
             {pay(kGold, 600), pay(kLbtc, 2'000)}),
        deducting(args({lbtc(3'000, 1), lbtc(2'000, 2), lbtc(2'000, 3), lbtc(1'500, 4)},
                       {pay(kLbtc, 3'500)}),
                  0),
    };
    // The gold and silver set once more with all coins spent. using_all() works on a copy, so the
    // third set keeps its own setting.
    sets.push_back(using_all(sets[2]));
    // A fixed seed gives the same sequence of numbers in each run, so a failing order can be
    // produced again.
    std::mt19937 random(7);
    for (std::size_t s = 0; s < sets.size(); ++s) {
        SCOPED_TRACE(s);
        // The result for the order as written is the reference for the others. It must be a
        // success, or the comparisons could agree on an error and prove little.
        const auto expected = select(sets[s]);
        ASSERT_TRUE(expected) << expected.error().what();
        Args reordered = sets[s];
        std::ranges::reverse(reordered.utxos);
        EXPECT_EQ(select(reordered), expected);
        // Each round shuffles the order left by the one before, starting from the reversed one,
        // and the coins themselves stay the same.
        for (int round = 0; round < 5; ++round) {
            std::ranges::shuffle(reordered.utxos, random);
            EXPECT_EQ(select(reordered), expected);
        }
    }
}

TEST(Select, LogsASummaryAtDebugLevel) {
    // Recipients of other kinds than the coins, so that the log has to show the account paid and
    // the account holding the coin separately.
    const auto a = args({coin(WalletType::Nested, kGold, 700, 2), lbtc(50'000, 1)},
                        {pay(kGold, 500, WalletType::Nested), pay(kLbtc, 10'000, WalletType::AMP)});
    const std::string gold = kGold.to_string();
    const std::string btc = kLbtc.to_string();
    // Opened before the two calls to select(), one that succeeds and one that fails, so the
    // records of both land here in the order of the calls.
    base::log::ScopedCapture capture;
    const auto result = select(a);
    ASSERT_TRUE(result);
    const auto failed = select(args({}, {}));

    // Records are split in two by level: Debug into the first list, whatever else was logged into
    // the second. The counts checked below then fix the number of records of both sorts.
    std::vector<std::string> debug;
    std::vector<std::string> trace;
    for (const auto& r : capture.sink().records()) {
        EXPECT_EQ(r.target, "velmarin_common::utxo_select");
        (r.level == base::log::Level::Debug ? debug : trace).push_back(r.message);
    }
    // An assertion that ends the test, as the entries are read by index next. One summary per call
    // makes two.
    ASSERT_EQ(debug.size(), 2u);
    // 222 + 367 + 270 + 270 + 270 + 275 + 266 WU pay 49.
    EXPECT_EQ(debug[0], "utxo select: utxos [" + gold + " 700 in 1, " + btc +
                            " 50000 in 1], recipients [" + gold + " 500 to Nested, " + btc +
                            " 10000 to AMP], deduct fee None, use all false -> inputs [" + gold +
                            " 700 in 1, " + btc + " 50000 in 1], recipients [" + gold +
                            " 500 to Nested, " + btc + " 10000 to AMP], change [" + gold +
                            " 200 to Nested, " + btc + " 39951 to Native], fee 49");
    // A failed selection is logged as well, with its arguments and the error text in place of the
    // result.
    EXPECT_EQ(debug[1],
              "utxo select: utxos [], recipients [], deduct fee None, use all false -> error: no "
              "LBTC for the network fee");
    // Two per call: the arguments first, then the outcome. Entries 0 and 1 belong to the
    // successful call, 2 and 3 to the failed one.
    ASSERT_EQ(trace.size(), 4u);
    // Just the beginning is compared, enough to tell the arguments from the outcome without
    // repeating the full dump.
    EXPECT_TRUE(trace[0].starts_with("utxo select: Args {\n    policy_asset: " + btc + ",\n"))
        << trace[0];
    EXPECT_TRUE(trace[1].starts_with("utxo res: Ok(\n    Res {\n        inputs: [\n")) << trace[1];
    // The error is short and is compared whole. This form gives the name of the error, unlike the
    // Debug line, which gives its text.
    EXPECT_EQ(trace[3], "utxo res: Err(\n    NoUtxosForNetworkFee,\n)");
}

TEST(Select, SummariesOfTheShapesTheLogShows) {
    crypto::Hash20 hash;
    hash.bytes.fill(0x42);
    // An address built without a blinding key, which is enough here since the summary merely
    // prints it.
    const auto known = *elements::Address::from_script(bitcoin::p2wpkh_script(hash), std::nullopt,
                                                       elements::Network::Liquid);
    // A recipient with a known address is shown by that address, one without by the name of its
    // wallet kind.
    const std::vector<Recipient> recipients{{RecipientAddress::known(known), kGold, 5},
                                            pay(kLbtc, 7, WalletType::AMP2)};
    EXPECT_EQ(recipients_summary(recipients), "[" + kGold.to_string() + " 5 to " +
                                                  known.to_string() + ", " + kLbtc.to_string() +
                                                  " 7 to AMP2]");
    EXPECT_EQ(utxos_summary({}), "[]");
    // Arguments are summarised before they are checked; sums beyond 64 bits are shown whole.
    const std::vector<Utxo> huge{coin(WalletType::Native, kGold, ~std::uint64_t{0}, 1),
                                 coin(WalletType::Native, kGold, 1, 2)};
    // The sum is 2^64 − 1 plus 1, which would wrap to 0 in 64 bits. The "in 2" is the number of
    // coins, so coins of the same asset are put together in one entry.
    EXPECT_EQ(utxos_summary(huge), "[" + kGold.to_string() + " 18446744073709551616 in 2]");
    EXPECT_EQ(change_summary(std::vector<Change>{{WalletType::AMP, kGold, 3}}),
              "[" + kGold.to_string() + " 3 to AMP]");
    // The full text form with empty lists and unset options, where an empty list stays on one line
    // and a missing index reads None.
    EXPECT_EQ(debug_text(args({}, {})),
              "Args {\n    policy_asset: " + kLbtc.to_string() +
                  ",\n    utxos: [],\n    recipients: [],\n    deduct_fee: None,\n"
                  "    force_change_wallets: {},\n    use_all_utxos: false,\n}");
}

TEST(Helpers, SharedWithThePayjoinSelection) {
    // Gold is held by two kinds, with the larger one listed first, so taking the first coin's kind
    // would give the wrong change account.
    const std::vector<Utxo> coins{coin(WalletType::AMP, kGold, 5, 1),
                                  coin(WalletType::Nested, kGold, 5, 2),
                                  coin(WalletType::AMP2, kLbtc, 5, 3)};
    // Silver has no coin here, yet the forced account puts it into the map. Gold goes to Nested,
    // the smaller of its two kinds, and L-BTC to its one holder.
    const auto wallets = change_wallets(coins, {{kSilver, WalletType::AMP}});
    EXPECT_EQ(wallets, (std::map<AssetId, WalletType>{{kGold, WalletType::Nested},
                                                      {kLbtc, WalletType::AMP2},
                                                      {kSilver, WalletType::AMP}}));

    // Coins come out in candidate order; among equal amounts the earlier ones.
    const std::vector<Utxo> candidates{
        coin(WalletType::Native, kGold, 5, 1), coin(WalletType::Native, kGold, 3, 2),
        coin(WalletType::Native, kGold, 5, 3), coin(WalletType::Native, kGold, 5, 4)};
    // Each value uses up one coin at most: the two fives take the first and third candidates and
    // leave the fourth, the three takes the second, and the nine matches nothing and is passed
    // over.
    const std::vector<std::uint64_t> values{5, 3, 5, 9};
    EXPECT_EQ(select_utxos(values, candidates),
              (std::vector<Utxo>{candidates[0], candidates[1], candidates[2]}));

    const std::vector<Recipient> recipients{pay(kLbtc, 100), pay(kGold, 7)};
    // Without an index the fee of 30 changes nothing; it has to be covered by the coins instead.
    EXPECT_EQ(updated_recipients(recipients, 30, std::nullopt), recipients);
    // Just the recipient at the index pays: 100 − 30 = 70, and the gold recipient stays as it was.
    EXPECT_EQ(updated_recipients(recipients, 30, 0),
              (std::vector<Recipient>{pay(kLbtc, 70), pay(kGold, 7)}));
    // A fee equal to the amount would leave a payment of 0, so it is refused like a larger one.
    const auto too_small = updated_recipients(recipients, 100, 0);
    ASSERT_FALSE(too_small);
    EXPECT_EQ(
        too_small.error(),
        Error{Error::InvalidArgs{"can't deduct fee because the recipient amount is too small"}});

    // With use-all an asset nobody asks for goes whole to its change account.
    const auto all = select_asset_inputs(kLbtc, coins, {}, wallets, true);
    ASSERT_TRUE(all);
    // The L-BTC coin is missing because the fee asset is chosen in a separate step. The gold coins
    // keep the order they were passed in, AMP before Nested, so sorting them is up to the caller.
    EXPECT_EQ(all->inputs, (std::vector<Utxo>{coins[0], coins[1]}));
    // Both gold coins, 5 + 5, end up in one change output on the account from the map above.
    EXPECT_EQ(all->change, (std::vector<Change>{{WalletType::Nested, kGold, 10}}));
    const auto none = select_asset_inputs(kLbtc, coins, {}, wallets, false);
    ASSERT_TRUE(none);
    // Without use-all an asset that no recipient asks for is left alone. This is a success with
    // empty lists, not an error.
    EXPECT_TRUE(none->inputs.empty() && none->change.empty());
}

}  // namespace
