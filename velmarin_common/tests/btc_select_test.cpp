/*
 * Tests the Bitcoin coin selection: script weights and dust limits, complete selections with
 * worked amounts, the order of the argument checks, matching of coins by effective value, and the
 * log lines. Small builders make coins, recipients and arguments, and table-driven cases pass them
 * to select and compare the entire result. Most amounts use 1000 sat/kwu, where one weight unit
 * costs one satoshi, so a transaction's weight can be read directly as its fee in satoshi.
 */
#include "velmarin_common/src/btc_select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/src/log.h"
#include "platform/bitcoin/src/address.h"

namespace {

using namespace velmarin_common::btc_select;
using bitcoin::Network;

// The number n fills the transaction id and is also the output index, so coins with different n
// have different outpoints.
Utxo coin(ScriptType kind, std::uint64_t value, std::uint8_t n) {
    bitcoin::Txid txid;
    txid.bytes.fill(n);
    return {kind, value, {txid, n}};
}
Utxo wpkh(std::uint64_t value, std::uint8_t n) {
    return coin(ScriptType::P2wpkh, value, n);
}

// A P2WPKH recipient: its output weighs 124.
Recipient pay(std::uint64_t amount, ScriptType kind = ScriptType::P2wpkh) {
    return {placeholder_address(kind, Network::Bitcoin), amount};
}

// The default rate is in sat per 1000 weight units and so equals 1 sat/WU. Change is P2WPKH, which
// adds 124 to the weight when present.
Args args(std::vector<Utxo> utxos, std::vector<Recipient> recipients,
          std::uint64_t fee_rate = 1000) {
    Args a;
    a.utxos = std::move(utxos);
    a.recipients = std::move(recipients);
    a.change = ScriptType::P2wpkh;
    a.fee_rate = fee_rate;
    return a;
}
Args deducting(Args a, std::size_t index) {
    a.deduct_fee = index;
    return a;
}

std::expected<Res, Error> invalid(std::string_view message) {
    return std::unexpected(Error{Error::InvalidArgs{message}});
}
const std::expected<Res, Error> kInsufficient = std::unexpected(Error{Error::InsufficientFunds{}});

// Used to check that inputs equal everything paid out.
std::uint64_t sum(const std::vector<Utxo>& utxos) {
    std::uint64_t total = 0;
    for (const auto& u : utxos) total += u.value;
    return total;
}

TEST(BtcSelect, KindsWeightsAndDustLimits) {
    struct Case {
        ScriptType kind;
        std::uint64_t input, change, dust;
        std::string_view main_prefix, regtest_prefix;
    };
    // The numbers follow from serialized sizes. A P2WPKH output has 31 bytes, times 4 is 124; its
    // input has 41 bytes times 4 plus 108 of witness, which is 272. Its dust limit is (31 + 67) ×
    // 3 = 294, and that of P2SH (32 + 148) × 3 = 540.
    const Case cases[] = {
        {ScriptType::P2tr, 230, 172, 330, "bc1p", "bcrt1p"},
        {ScriptType::P2wpkh, 272, 124, 294, "bc1q", "bcrt1q"},
        {ScriptType::P2shWpkh, 364, 128, 540, "3", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(to_string(c.kind)));
        EXPECT_EQ(input_weight(c.kind), c.input);
        EXPECT_EQ(change_weight(c.kind), c.change);
        EXPECT_EQ(dust_limit(sample_script(c.kind)), c.dust);
        for (const auto& [network, prefix] : {std::pair{Network::Bitcoin, c.main_prefix},
                                              std::pair{Network::Regtest, c.regtest_prefix}}) {
            const std::string text = placeholder_address(c.kind, network).to_string();
            EXPECT_TRUE(text.starts_with(prefix)) << text;
            // Parsing the printed address must lead back to the sample script, so that text,
            // network and script agree.
            const auto parsed = bitcoin::Address::parse(text, network);
            ASSERT_TRUE(parsed) << text;
            EXPECT_EQ(parsed->script_pubkey(), sample_script(c.kind));
        }
    }
    // The scripts of no kind here: P2WSH spends as a witness program, P2PKH does not.
    const auto p2wsh =
        bitcoin::Address::parse("bc1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3qccfmv3");
    const auto p2pkh = bitcoin::Address::parse("1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2");
    ASSERT_TRUE(p2wsh && p2pkh);
    // A 43-byte output gives (43 + 67) × 3 = 330, while the 34-byte P2PKH output gives (34 + 148)
    // × 3 = 546 because its input has no witness discount.
    EXPECT_EQ(dust_limit(p2wsh->script_pubkey()), 330u);
    EXPECT_EQ(dust_limit(p2pkh->script_pubkey()), 546u);
}

TEST(BtcSelect, TxWeightCountsInputsRecipientsAndChange) {
    const std::vector<Utxo> coins = {wpkh(1, 1), coin(ScriptType::P2tr, 1, 2)};
    const std::vector<bitcoin::Address> to = {
        placeholder_address(ScriptType::P2shWpkh, Network::Regtest)};
    EXPECT_EQ(inputs_weight(coins), 272u + 230u);
    // The 42 covers the fixed part: 10 bytes at weight 4 plus 2 for the segwit marker and flag.
    // The total is 844.
    EXPECT_EQ(tx_weight(coins, to, ScriptType::P2tr), 42u + 502u + 128u + 172u);
    // With neither inputs nor change the fixed part and the recipient remain, 170 in all.
    EXPECT_EQ(tx_weight({}, to, std::nullopt), 42u + 128u);
}

// The worked numbers at 1 sat/WU with one P2WPKH recipient of 10,000 and P2WPKH change.
TEST(BtcSelect, SelectsAsTheWorkedExamplesSay) {
    struct Case {
        std::string_view name;
        Args args;
        std::expected<Res, Error> expected;
    };
    // At 100 sat/WU: x costs 36,400 to spend and is worth 36,300; y is worth 13,000 net.
    const Utxo z = coin(ScriptType::P2tr, 1'000'000, 3);
    // The input weighs 364, so at 100 sat/WU it costs 100 more than the coin holds.
    const Utxo x = coin(ScriptType::P2shWpkh, 36'300, 4);
    const Utxo y = coin(ScriptType::P2tr, 36'000, 5);
    // Two coins whose effective values are equal: 10,458,000 − 230,000 = 10,500,000 − 272,000.
    const Utxo tr_twin = coin(ScriptType::P2tr, 10'458, 9);
    // At 1 sat/WU both coins are worth 10,228 after paying for their inputs, so only the coin
    // order can decide between them.
    const Utxo wpkh_twin = wpkh(10'500, 1);
    // One P2WPKH input and recipient weigh 42 + 272 + 124 = 438, and 562 with change, which
    // explains most fees here. In the uneconomic case z alone leaves 39,500 for a fee of 39,600,
    // and z with x leaves 75,800 for 76,000, so y is needed too. All three with change weigh
    // 1,114, cost 111,400 and leave 400.
    const Case cases[] = {
        // The search finds nothing (49,728,000 lies above 10,166,000 + 418,000): largest first.
        {"change", args({wpkh(50'000, 1)}, {pay(10'000)}),
         Res{{wpkh(50'000, 1)}, {pay(10'000)}, 39'438, 562}},
        // The search takes the coin; the surplus beyond the 438 its weight needs is fee.
        {"change-free", args({wpkh(10'500, 1)}, {pay(10'000)}),
         Res{{wpkh(10'500, 1)}, {pay(10'000)}, std::nullopt, 500}},
        {"fee deducted", deducting(args({wpkh(10'000, 1)}, {pay(10'000)}), 0),
         Res{{wpkh(10'000, 1)}, {pay(9'562)}, std::nullopt, 438}},
        {"exact amount without deduction", args({wpkh(10'000, 1)}, {pay(10'000)}), kInsufficient},
        {"no coins", args({}, {pay(10'000)}), kInsufficient},
        // Equal effective values: the first coin in coin order (P2tr before P2wpkh) is taken,
        // whatever order the coins came in.
        {"equal effective values", args({wpkh_twin, tr_twin}, {pay(10'000)}),
         Res{{tr_twin}, {pay(10'000)}, std::nullopt, 458}},
        // The search over the coins worth spending (z, y) falls between their sums (977,000,000
        // and 990,000,000 around the window from 977,100,000); largest first takes the coin that
        // does not pay for itself on its way to y.
        {"uneconomic coin in the largest-first pass", args({y, x, z}, {pay(960'500)}, 100'000),
         Res{{z, x, y}, {pay(960'500)}, 400, 111'400}},
        {"spend everything",
         [&] {
             // The 50,000 coin alone would be enough, so the second input shows the flag at work.
             // The weight is 42 + 2 × 272 + 2 × 124 = 834, and 70,000 − 10,000 − 834 leaves
             // 59,166.
             Args a = args({wpkh(20'000, 2), wpkh(50'000, 1)}, {pay(10'000)});
             a.use_all_utxos = true;
             return a;
         }(),
         Res{{wpkh(20'000, 2), wpkh(50'000, 1)}, {pay(10'000)}, 59'166, 834}},
        {"spend everything, short of the fee",
         [&] {
             // The surplus is 300, but even without change the transaction needs 438.
             Args a = args({wpkh(10'300, 1)}, {pay(10'000)});
             a.use_all_utxos = true;
             return a;
         }(),
         kInsufficient},
        // A change of the excess, and the recipient pays the whole fee.
        {"fee deducted with change", deducting(args({wpkh(50'000, 1)}, {pay(10'000)}), 0),
         Res{{wpkh(50'000, 1)}, {pay(9'438)}, 40'000, 562}},
        {"deduction leaves dust", deducting(args({wpkh(600, 1)}, {pay(600)}), 0),
         invalid("can't deduct fee because the recipient amount is too small")},
        {"fee rate at its limit", args({wpkh(1'000'000'000, 1)}, {pay(10'000)}, 1'000'000'000),
         Res{{wpkh(1'000'000'000, 1)}, {pay(10'000)}, 437'990'000, 562'000'000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const auto result = select(c.args);
        EXPECT_EQ(result, c.expected) << (result ? "" : result.error().what());
        // An expected error has no amounts to add up.
        if (!result) continue;
        std::uint64_t paid = result->network_fee + result->change.value_or(0);
        for (const auto& r : result->updated_recipients) paid += r.amount;
        // No satoshi may vanish: inputs equal recipients plus change plus fee. For the first case
        // that is 50,000 = 10,000 + 39,438 + 562.
        EXPECT_EQ(sum(result->inputs), paid);
    }
}

TEST(BtcSelect, ChecksTheArgumentsInOrder) {
    const auto p2tr = pay(330, ScriptType::P2tr);
    // The weight comes to 4,000,034; one recipient fewer would give 3,999,910 and stay below the
    // limit.
    const auto heavy = std::vector<Recipient>(32'258, pay(1'000));  // 42 + 32,258 × 124 > 4e6
    struct Case {
        std::string_view name;
        Args args;
        std::string_view message;
    };
    // The bad values sit just past their limits: 293 under a dust limit of 294, 539 under 540,
    // index 2 for two recipients, a rate of 1,000,000,001, and one satoshi above 21 million BTC.
    // The overflow cases use the largest 64-bit value, so that a plain sum would wrap.
    const Case cases[] = {
        // Each failure also breaks every later rule, so that the order shows.
        {"zero coin", deducting(args({wpkh(0, 1)}, {}, 1'000'000'001), 3), "utxo value is 0"},
        {"no recipients", deducting(args({}, {}, 1'000'000'001), 3), "no recipients"},
        {"dust", deducting(args({}, {pay(293)}, 1'000'000'001), 3),
         "recipient amount is below the dust limit"},
        {"dust of p2sh", args({}, {pay(539, ScriptType::P2shWpkh)}),
         "recipient amount is below the dust limit"},
        {"index", deducting(args({}, {pay(1'000), p2tr}, 1'000'000'001), 2),
         "can't deduct network fee from the output, no such index"},
        {"recipients overflow", args({}, {pay(0xffff'ffff'ffff'ffff), pay(1'000)}, 1'000'000'001),
         "amount overflow"},
        {"fee rate", args({}, {pay(2'100'000'000'000'001)}, 1'000'000'001), "fee rate is too high"},
        {"above 21 million", args({}, {pay(2'100'000'000'000'001)}), "amount overflow"},
        {"too heavy", args({}, heavy), "amount overflow"},
        {"coins overflow", args({wpkh(0xffff'ffff'ffff'ffff, 1), wpkh(1, 2)}, {pay(1'000)}),
         "amount overflow"},
        {"coins above 21 million", args({wpkh(2'100'000'000'000'001, 1)}, {pay(1'000)}),
         "amount overflow"},
    };
    for (const Case& c : cases) {
        // Several cases expect the same "amount overflow" text, so a failure can be placed only by
        // the case name.
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(select(c.args), invalid(c.message));
    }
    // The limits themselves pass: a P2TR recipient at its dust limit, 21 million BTC of coins.
    EXPECT_TRUE(select(args({wpkh(2'100'000'000'000'000, 1)}, {p2tr})));
    // A recipient of exactly 294 passes the P2WPKH dust check and keeps its amount, since no fee
    // is deducted from it.
    EXPECT_EQ(select(args({wpkh(2'000, 1)}, {pay(294)})).value().updated_recipients,
              std::vector<Recipient>{pay(294)});
}

TEST(BtcSelect, MatchesEffectiveValuesInCoinOrder) {
    // At 1 sat/WU the effective values are 10,228,000 for the first three coins, 28,000 for the
    // fourth and 0 for the last, in thousandths of a satoshi.
    const std::vector<Utxo> coins = {coin(ScriptType::P2tr, 10'458, 9), wpkh(10'500, 1),
                                     wpkh(10'500, 2), wpkh(300, 3), wpkh(200, 4)};
    // Three coins have this value but two are asked for. The first two in the list are expected,
    // each used once, and the third is left over.
    const std::vector<std::uint64_t> values = {10'228'000, 10'228'000};
    EXPECT_EQ(select_utxos(values, coins, 1000),
              (std::vector<Utxo>{coin(ScriptType::P2tr, 10'458, 9), wpkh(10'500, 1)}));
    // 300 × 1000 − 272 × 1000 = 28,000 picks the fourth coin alone.
    EXPECT_EQ(select_utxos(std::vector<std::uint64_t>{28'000}, coins, 1000),
              (std::vector<Utxo>{wpkh(300, 3)}));
    // A coin worth less than its input counts as 0.
    EXPECT_EQ(select_utxos(std::vector<std::uint64_t>{0}, coins, 1000),
              (std::vector<Utxo>{wpkh(200, 4)}));
}

TEST(BtcSelect, LogsASummaryAtDebugLevel) {
    // The capture has to exist before the calls whose log lines are examined.
    base::log::ScopedCapture capture;
    ASSERT_TRUE(select(args({wpkh(50'000, 1), coin(ScriptType::P2tr, 700, 2)}, {pay(10'000)})));
    // Coins and recipients are both missing; the recipients check reports first, which the second
    // summary below relies on.
    EXPECT_FALSE(select(args({}, {})));

    std::vector<std::string> debug;
    std::vector<std::string> trace;
    for (const auto& r : capture.sink().records()) {
        // Both levels must use the same target, so one filter covers them.
        EXPECT_EQ(r.target, "velmarin_common::btc_select");
        (r.level == base::log::Level::Debug ? debug : trace).push_back(r.message);
    }
    // The amount plays no part in the address, so pay(1) yields the text that the recipient of
    // 10,000 shows.
    const std::string to = pay(1).address.to_string();
    // One summary for each call, the failed one included.
    ASSERT_EQ(debug.size(), 2u);
    // The coins are listed with P2TR first although the P2WPKH coin was passed first, so the
    // summary shows them in coin order. The change is 50,000 − 10,000 − 562 = 39,438.
    EXPECT_EQ(debug[0],
              "btc select: utxos [P2tr 700 in 1, P2wpkh 50000 in 1], recipients [10000 to " + to +
                  "], deduct fee None, change P2wpkh, fee rate 1000 sat/kwu, use all false -> "
                  "inputs [P2wpkh 50000 in 1], recipients [10000 to " +
                  to + "], change Some(39438), fee 562");
    EXPECT_EQ(debug[1],
              "btc select: utxos [], recipients [], deduct fee None, change P2wpkh, fee rate 1000 "
              "sat/kwu, use all false -> error: invalid args: no recipients");
    // Each call writes its arguments and then its result, so entries 0 and 1 belong to the
    // successful call and entry 3 is the error of the second.
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_TRUE(trace[0].starts_with("btc select: Args {\n    utxos: [\n        Utxo {\n"))
        << trace[0];
    EXPECT_TRUE(trace[1].starts_with("btc res: Ok(\n    Res {\n        inputs: [\n")) << trace[1];
    EXPECT_EQ(trace[3], "btc res: Err(\n    InvalidArgs(\"no recipients\"),\n)");
}

}  // namespace
