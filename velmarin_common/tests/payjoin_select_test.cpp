/*
 * Checks payjoin::select in four ways: against hand-worked results, for the order in which bad
 * arguments are refused, against a slow search that weighs each candidate from scratch, and for
 * the text it logs. The user pays in gold, while a service coin of L-BTC bears the network fee and
 * the service is repaid in gold. A case starts from args(), usually altered through with(), and
 * its expected value comes from res(), fails() or kInsufficient. Results are compared whole, so
 * the order of coins, recipients and changes counts as much as the amounts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/base/src/log.h"
#include "platform/elements/src/network.h"
#include "velmarin_common/src/utxo_select/payjoin.h"

namespace {

using namespace velmarin_common::utxo_select;
using payjoin::Args;
using payjoin::Res;

const AssetId kLbtc = elements::network_params(elements::Network::Liquid).policy_asset;

AssetId asset(std::uint8_t n) {
    AssetId id;
    id.bytes.fill(n);
    return id;
}
// The fee asset, and another one.
const AssetId kGold = asset(0x0a);
const AssetId kSilver = asset(0xb0);

// `n` is both the txid's byte and the output index, so coins of equal value are still told apart
// when results are compared. Service coins 0x51 and 0x53, both of 10,000 sat, depend on this.
Utxo coin(const AssetId& id, std::uint64_t value, std::uint8_t n,
          WalletType wallet = WalletType::Native) {
    Txid txid;
    txid.bytes.fill(n);
    return {wallet, id, value, txid, n};
}
Utxo gold(std::uint64_t value, std::uint8_t n) {
    return coin(kGold, value, n);
}
Utxo server(std::uint64_t value, std::uint8_t n, WalletType wallet = WalletType::Native) {
    return coin(kLbtc, value, n, wallet);
}
Recipient pay(const AssetId& id, std::uint64_t amount) {
    return {RecipientAddress::unknown(WalletType::Native), id, amount};
}
Change change(const AssetId& id, std::uint64_t value, WalletType wallet = WalletType::Native) {
    return {wallet, id, value};
}

// A send of 1,000 gold with the service's coin of 10,000 sat, at a price of 2 and a fixed fee of
// 10. Its fixed weight is 1,295 WU: 222, the service coin's input 275, the recipient 266, the
// service's change 266 and its fee output 266. Each Native gold coin adds 275 WU, a gold change
// 266 WU: one coin weighs 1,570 WU (fee 40) without change and 1,836 WU (fee 46) with it, two
// coins 1,845 (47) and 2,111 (53).
Args args(std::vector<Utxo> coins, std::uint64_t amount = 1'000) {
    // Deduction, use-all and forced change accounts keep their defaults (none, false, empty); a
    // case that needs one sets it through with().
    Args a;
    a.policy_asset = kLbtc;
    a.fee_asset = kGold;
    a.utxos = std::move(coins);
    a.recipients = {pay(kGold, amount)};
    a.server_utxos = {server(10'000, 0x51)};
    a.price = 2;
    a.fixed_fee = 10;
    return a;
}

// Takes the arguments by value, so `change` edits a copy and a whole case fits in one table
// expression. `change` must itself take a reference, or its edits are lost.
template <class F>
Args with(Args a, F change) {
    change(a);
    return a;
}

struct Outcome {
    std::vector<Utxo> inputs;
    std::vector<Recipient> recipients;
    std::vector<Change> change;
    Utxo server_coin;
    std::uint64_t network_fee;
    std::uint64_t server_fee;
};

// The service's change is its coin less the network fee, in the coin's own account: 10,000 with a
// fee of 46 leaves 9,954. The server fee is not subtracted there because it is paid in gold. A
// coin worth less than the network fee would make the unsigned difference wrap.
std::expected<Res, Error> res(const Outcome& o) {
    return Res{o.inputs,
               o.recipients,
               o.change,
               {o.server_coin},
               Change{o.server_coin.wallet, kLbtc, o.server_coin.value - o.network_fee},
               o.network_fee,
               o.server_fee};
}
std::expected<Res, Error> fails(std::string_view message) {
    return std::unexpected(Error{Error::InvalidArgs{message}});
}
const std::expected<Res, Error> kInsufficient = std::unexpected(Error{Error::InsufficientFunds{}});

TEST(PayjoinSelect, EdgeCases) {
    struct Case {
        const char* name;
        Args args;
        std::expected<Res, Error> expected;
    };
    const Utxo s = server(10'000, 0x51);
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    // In these cases the network fee is the weight divided by 40, rounded up: 1,570 / 40 = 39.25
    // gives 40 and 1,836 / 40 = 45.9 gives 46. The server fee is that fee times the price,
    // truncated, plus the fixed fee, unless a candidate without change hands over a larger
    // surplus.
    const std::vector<Case> cases = {
        // Without change the whole surplus of 500 would be the fee; with a change the computed
        // fee of 46 × 2 + 10 = 102 is smaller and wins.
        {"a change wins over a larger surplus", args({gold(1'500, 1)}),
         res({{gold(1'500, 1)}, {pay(kGold, 1'000)}, {change(kGold, 398)}, s, 46, 102})},
        // A surplus of 95 pays the fee of 90 without change, and a change would need 102.
        {"the surplus is the fee", args({gold(1'095, 1)}),
         res({{gold(1'095, 1)}, {pay(kGold, 1'000)}, {}, s, 40, 95})},
        // The caller's order is kept: the coin of 100 is tried first, the coin of 5 never alone.
        {"coins in the caller's order",
         with(args({gold(100, 1), gold(5, 2)}, 50),
              [](Args& a) {
                  // With nothing to charge, one coin (change 50) and two coins (change 55) both
                  // cost a server fee of 0. A later candidate must be strictly cheaper to win, so
                  // the single coin stays. Without change it would cost its surplus of 50.
                  a.price = 0;
                  a.fixed_fee = 0;
              }),
         res({{gold(100, 1)}, {pay(kGold, 50)}, {change(kGold, 50)}, s, 46, 0})},
        // The coin of 5 alone would pay exactly; it is never a candidate.
        {"an exact later coin is never alone",
         with(args({gold(100, 1), gold(5, 2)}, 5),
              [](Args& a) {
                  // The coins must cover the full 5, and the fee of 1 then comes off the
                  // recipient: 5 - 1 = 4. The change keeps the whole surplus, 100 - 5 = 95, and 4
                  // + 95 + 1 = 100 accounts for the coin.
                  a.deduct_fee = 0;
                  a.price = 0;
                  a.fixed_fee = 1;
              }),
         res({{gold(100, 1)}, {pay(kGold, 4)}, {change(kGold, 95)}, s, 46, 1})},
        // With deduct_fee and no exact sum only the pass with change accepts: 2,111 WU pay 53,
        // the service fee of 116 comes out of the recipient.
        {"deduct without an exact sum",
         with(args({gold(700, 1), gold(500, 2)}), [](Args& a) { a.deduct_fee = 0; }),
         res({{gold(700, 1), gold(500, 2)}, {pay(kGold, 884)}, {change(kGold, 200)}, s, 53, 116})},
        {"deduct from an exact sum",
         with(args({gold(400, 1), gold(600, 2)}), [](Args& a) { a.deduct_fee = 0; }),
         res({{gold(400, 1), gold(600, 2)}, {pay(kGold, 896)}, {}, s, 47, 104})},
        // Use-all considers two coins only, although one would do (fee 102, as above).
        {"use all",
         with(args({gold(1'500, 1), gold(200, 2)}), [](Args& a) { a.use_all_utxos = true; }),
         res({{gold(1'500, 1), gold(200, 2)},
              {pay(kGold, 1'000)},
              {change(kGold, 584)},
              s,
              53,
              116})},
        {"the last of equal largest service coins",
         with(args({gold(1'500, 1)}),
              [](Args& a) {
                  // Value decides first, so the coin of 9,999 loses although it stands last;
                  // position matters just between 0x51 and 0x53, where the later one wins.
                  a.server_utxos = {server(10'000, 0x51), server(5'000, 0x52), server(10'000, 0x53),
                                    server(9'999, 0x54)};
              }),
         res({{gold(1'500, 1)},
              {pay(kGold, 1'000)},
              {change(kGold, 398)},
              server(10'000, 0x53),
              46,
              102})},
        // A Nested service coin: 367 WU in, 270 WU for each of its two outputs; 1,670 WU pay 42
        // and 1,936 WU pay 49.
        {"the service coin's kind",
         with(args({gold(1'500, 1)}),
              [](Args& a) { a.server_utxos = {server(10'000, 0x51, WalletType::Nested)}; }),
         res({{gold(1'500, 1)},
              {pay(kGold, 1'000)},
              {change(kGold, 392)},
              server(10'000, 0x51, WalletType::Nested),
              49,
              108})},
        // An AMP2 change of 314 WU: 1,884 WU pay 48.
        {"a forced change account",
         with(args({gold(1'500, 1)}),
              [](Args& a) { a.force_change_wallets[kGold] = WalletType::AMP2; }),
         res({{gold(1'500, 1)},
              {pay(kGold, 1'000)},
              {change(kGold, 394, WalletType::AMP2)},
              s,
              48,
              106})},
        // Silver is chosen as in the Liquid selection (250 with a change of 50); the gold that it
        // would choose for the recipient is left to this selection. 2,377 WU pay 60 (a fee of
        // 130), 2,643 WU pay 67 (144).
        {"other assets",
         with(args({coin(kSilver, 250, 3), gold(1'500, 1), gold(900, 2)}),
              [](Args& a) { a.recipients.push_back(pay(kSilver, 200)); }),
         res({{coin(kSilver, 250, 3), gold(1'500, 1)},
              {pay(kGold, 1'000), pay(kSilver, 200)},
              {change(kSilver, 50), change(kGold, 356)},
              s,
              67,
              144})},
        // The user's L-BTC is never spent.
        {"no user L-BTC", args({coin(kLbtc, 50'000, 9), gold(1'500, 1)}),
         res({{gold(1'500, 1)}, {pay(kGold, 1'000)}, {change(kGold, 398)}, s, 46, 102})},
        {"a price of 0",
         with(args({gold(1'500, 1)}),
              [](Args& a) {
                  a.price = 0;
                  a.fixed_fee = 7;
              }),
         res({{gold(1'500, 1)}, {pay(kGold, 1'000)}, {change(kGold, 493)}, s, 46, 7})},
        {"a negative price counts as 0",
         with(args({gold(1'500, 1)}),
              [](Args& a) {
                  // Taken literally, 46 × -5 is -230, which an unsigned fee cannot hold. The
                  // result must be that of a price of 0: a fee of 3 and a change of 497.
                  a.price = -5;
                  a.fixed_fee = 3;
              }),
         res({{gold(1'500, 1)}, {pay(kGold, 1'000)}, {change(kGold, 497)}, s, 46, 3})},
        {"an undefined price counts as 0",
         with(args({gold(1'500, 1)}),
              [](Args& a) {
                  // Casting a NaN product to an integer is undefined in C++, so it has to be
                  // caught before the cast. Comparisons with NaN are false, so a test such as
                  // `price < 0` alone would let it through.
                  a.price = std::nan("");
                  a.fixed_fee = 3;
              }),
         res({{gold(1'500, 1)}, {pay(kGold, 1'000)}, {change(kGold, 497)}, s, 46, 3})},
        // 40 × 0.99 = 39.6 is truncated.
        {"the priced part is truncated",
         with(args({gold(1'049, 1)}),
              [](Args& a) {
                  // The fee is 39 + 10 = 49, exactly the surplus. Rounding up to 40 would ask for
                  // 50 and leave no acceptable candidate, since a change does not fit either: 46 ×
                  // 0.99 truncates to 45, a fee of 55.
                  a.price = 0.99;
                  a.fixed_fee = 10;
              }),
         res({{gold(1'049, 1)}, {pay(kGold, 1'000)}, {}, s, 40, 49})},

        {"a service coin equal to the fee",
         with(args({gold(1'500, 1)}), [](Args& a) { a.server_utxos = {server(40, 0x51)}; }),
         fails("server UTXO is too small")},
        // One coin (fee 40) would do, but two (fee 47) are tried before the second pass.
        {"too small for a later candidate",
         with(args({gold(1'500, 1), gold(1, 2)}),
              [](Args& a) { a.server_utxos = {server(45, 0x51)}; }),
         fails("server UTXO is too small")},
        {"a fixed fee past 64 bits",
         with(args({gold(1'500, 1)}), [kMax](Args& a) { a.fixed_fee = kMax; }),
         fails("server fee overflow")},
        {"a priced part past 64 bits",
         with(args({gold(1'500, 1)}),
              [](Args& a) {
                  // The product is far beyond 64 bits and is held at the largest value, so even a
                  // fixed fee of 1 overflows the sum.
                  a.price = 1e30;
                  a.fixed_fee = 1;
              }),
         fails("server fee overflow")},
        {"the largest fee is unpayable",
         with(args({gold(1'500, 1)}),
              [](Args& a) {
                  // With nothing to add, the capped fee is still a valid number and there is no
                  // overflow to report; no surplus reaches it, so the search ends without a
                  // candidate.
                  a.price = 1e30;
                  a.fixed_fee = 0;
              }),
         kInsufficient},
        {"no acceptable candidate", args({gold(600, 1), gold(399, 2)}), kInsufficient},
        {"the surplus falls short of the fee", args({gold(1'080, 1)}), kInsufficient},
        {"no fee-asset coin", args({coin(kSilver, 5'000, 1)}), kInsufficient},
        {"the deducted recipient cannot pay the fee",
         with(args({gold(700, 1)}, 100), [](Args& a) { a.deduct_fee = 0; }),
         fails("can't deduct fee because the recipient amount is too small")},
    };
    for (const auto& c : cases) {
        const auto result = payjoin::select(c.args);
        EXPECT_EQ(result, c.expected) << c.name << "\n"
                                      << payjoin::debug_text(result) << "\n"
                                      << payjoin::debug_text(c.expected);
    }
}

// The checks of the Liquid selection come first, on the coins as given, then the refusal of
// L-BTC recipients, then the other assets, then the service coins.
TEST(PayjoinSelect, RefusesArgumentsInOrder) {
    struct Case {
        const char* name;
        Args args;
        std::expected<Res, Error> expected;
    };
    // Two of these make exactly 2^62, which still fits in 64 bits: the limit itself is refused,
    // long before a sum could wrap.
    constexpr std::uint64_t kHalf = std::uint64_t{1} << 61;
    // Several cases break more than one rule, and the expected error tells which check comes
    // first. Reordering the checks in select() would therefore fail here even if the same
    // arguments were still refused.
    const std::vector<Case> cases = {
        {"a coin of 0 before a recipient of 0",
         with(args({gold(1'500, 1), gold(0, 2)}, 0), [](Args&) {}), fails("utxo value is 0")},
        {"coin totals reach 2^62", args({gold(kHalf, 1), gold(kHalf, 2)}),
         fails("amount overflow")},
        {"a recipient of 0", args({gold(1'500, 1)}, 0), fails("recipient amount is 0")},
        {"no such index", with(args({gold(1'500, 1)}), [](Args& a) { a.deduct_fee = 1; }),
         fails("can't deduct network fee from the output, no such index")},
        // The deducted recipient must be in the fee asset, not in L-BTC.
        {"a deducted recipient in another asset",
         with(args({gold(1'500, 1), coin(kSilver, 300, 2)}),
              [](Args& a) {
                  // Index 0 names the silver recipient. The gold one at index 1 does not help,
                  // because the check looks at the recipient that pays the fee.
                  a.recipients = {pay(kSilver, 300), pay(kGold, 1'000)};
                  a.deduct_fee = 0;
              }),
         fails("can't deduct network fee from the output, different asset")},
        {"a deducted recipient in L-BTC",
         with(args({gold(1'500, 1)}),
              [](Args& a) {
                  a.recipients = {pay(kLbtc, 300)};
                  a.deduct_fee = 0;
              }),
         fails("can't deduct network fee from the output, different asset")},
        {"recipient totals reach 2^62",
         with(args({gold(1'500, 1)}, kHalf),
              [](Args& a) { a.recipients.push_back(pay(kGold, kHalf)); }),
         fails("amount overflow")},
        {"an L-BTC recipient",
         with(args({gold(1'500, 1), coin(kLbtc, 90'000, 2)}),
              [](Args& a) { a.recipients.push_back(pay(kLbtc, 1'000)); }),
         fails("L-BTC recipients are not allowed")},
        {"an L-BTC recipient before the service coins",
         with(args({gold(1'500, 1)}),
              [](Args& a) {
                  a.recipients.push_back(pay(kLbtc, 1'000));
                  a.server_utxos.clear();
              }),
         fails("L-BTC recipients are not allowed")},
        {"other assets before the service coins",
         with(args({gold(1'500, 1)}),
              [](Args& a) {
                  // There is no silver coin, so choosing the other assets runs out of funds before
                  // the empty list of service coins is noticed.
                  a.recipients.push_back(pay(kSilver, 1));
                  a.server_utxos.clear();
              }),
         kInsufficient},
        {"no service coins", with(args({gold(1'500, 1)}), [](Args& a) { a.server_utxos.clear(); }),
         fails("server_utxos is empty")},
        {"no service coins before no fee-asset coins",
         with(args({coin(kSilver, 1, 1)}),
              [](Args& a) {
                  // The silver coin of 1 pays its recipient exactly, so the other assets succeed.
                  // Service coins and gold are then both lacking, and the service coins are
                  // reported.
                  a.recipients = {pay(kSilver, 1)};
                  a.server_utxos.clear();
              }),
         fails("server_utxos is empty")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(payjoin::select(c.args), c.expected) << c.name;
    }
}

// The same search written the slow way, from the weights of the whole transaction of each
// candidate: it must agree with the walk that carries its totals from one prefix to the next.
std::expected<Res, Error> reference(const Args& a) {
    // Checks no arguments: the caller must give at least one service coin, recipients in the fee
    // asset alone and no deduction, since `deduct_fee` is not read. The `>=` below lets a later
    // coin replace an earlier one of equal value, which makes the last of the largest win.
    const Utxo* s = &a.server_utxos.front();
    for (const auto& u : a.server_utxos) {
        if (u.value >= s->value) s = &u;
    }
    std::vector<Utxo> fee_coins;
    for (const auto& u : a.utxos) {
        if (u.asset_id == a.fee_asset) fee_coins.push_back(u);
    }
    std::uint64_t target = 0;
    for (const auto& r : a.recipients) target += r.amount;
    const WalletType f = change_wallets(a.utxos, a.force_change_wallets).at(a.fee_asset);
    std::optional<Res> best;
    // The pass without change runs to its end before the pass with change. That order decides
    // ties, and which candidate first meets a service coin that is too small.
    for (const bool with_change : {false, true}) {
        // A candidate is the first `n` coins in the caller's order. Use-all starts at the full
        // count, which leaves one candidate in each pass.
        for (std::size_t n = a.use_all_utxos ? fee_coins.size() : 1; n <= fee_coins.size(); ++n) {
            std::uint64_t sum = 0;
            std::vector<WalletType> inputs{s->wallet};
            for (std::size_t k = 0; k < n; ++k) {
                sum += fee_coins[k].value;
                inputs.push_back(fee_coins[k].wallet);
            }
            // Stands before the fee is worked out, so that coins which cannot pay the recipients
            // do not report a service coin that is too small.
            if (sum < target) continue;
            std::vector<RecipientAddress> outputs;
            for (const auto& r : a.recipients) outputs.push_back(r.address);
            outputs.push_back(RecipientAddress::unknown(s->wallet));
            std::vector<WalletType> change_kinds{s->wallet};
            if (with_change) change_kinds.push_back(f);
            const std::uint64_t fee = weight_to_fee(tx_weight(inputs, outputs, change_kinds));
            // Ends the whole search even if a good candidate was already found. With a service
            // coin of 45, one Native coin (fee 40) passes but two (fee 47) end here. Equality is
            // refused too, as it would leave a service change of 0.
            if (s->value <= fee) return fails("server UTXO is too small");
            // The plain cast relies on the range of the random rounds, whose prices run from 0 to
            // 3.99. Negative, undefined and huge prices belong to the table of edge cases.
            std::uint64_t server_fee =
                static_cast<std::uint64_t>(static_cast<double>(fee) * a.price) + a.fixed_fee;
            const std::uint64_t excess = sum - target;
            std::vector<Change> change;
            if (!with_change) {
                // Without change the surplus has nowhere else to go, so all of it becomes the
                // server fee: 95 against a computed 90 is recorded as 95, and that number competes
                // with the other candidates.
                if (excess < server_fee) continue;
                server_fee = excess;
            } else {
                // A surplus equal to the fee is refused here, since it would make a change output
                // of 0.
                if (excess <= server_fee) continue;
                change.push_back({f, a.fee_asset, excess - server_fee});
            }
            // A tie keeps the candidate found earlier: no change before change, and fewer coins
            // before more.
            if (best && best->server_fee <= server_fee) continue;
            best = Res{std::vector<Utxo>(fee_coins.begin(), fee_coins.begin() + n),
                       a.recipients,
                       change,
                       {*s},
                       Change{s->wallet, kLbtc, s->value - fee},
                       fee,
                       server_fee};
        }
    }
    if (!best) return kInsufficient;
    return *best;
}

TEST(PayjoinSelect, AgreesWithTheWholeTransactionWeights) {
    std::mt19937 random(37);
    const WalletType kinds[] = {WalletType::Native, WalletType::Nested, WalletType::AMP2,
                                WalletType::AMP};
    for (int round = 0; round < 300; ++round) {
        Args a = args({});
        const int count = 1 + static_cast<int>(random() % 12);
        for (int k = 0; k < count; ++k) {
            // Values up to 600 against a payment of up to 1,500 call for prefixes of several coins
            // and can leave a round short of funds.
            a.utxos.push_back(
                coin(kGold, 1 + random() % 600, static_cast<std::uint8_t>(k), kinds[random() % 4]));
        }
        a.recipients = {pay(kGold, 1 + random() % 1'500)};
        // The two coins may differ in kind, so choosing the wrong one can change the weights and
        // with them the fee, even where the values are close.
        a.server_utxos = {server(200 + random() % 200, 0x51, kinds[random() % 4]),
                          server(100 + random() % 300, 0x52, kinds[random() % 4])};
        a.price = static_cast<double>(random() % 400) / 100;
        a.fixed_fee = random() % 30;
        a.use_all_utxos = random() % 5 == 0;
        if (random() % 3 == 0) a.force_change_wallets[kGold] = kinds[random() % 4];
        const auto expected = reference(a);
        const auto result = payjoin::select(a);
        ASSERT_EQ(result, expected) << "round " << round << "\n" << payjoin::debug_text(a);
        if (!result) continue;
        // The service's L-BTC and the user's gold balance.
        std::uint64_t in = 0;
        for (const auto& u : result->inputs) in += u.value;
        // The server fee is paid in gold, so it belongs on the user's side. Gold is the sole user
        // asset in these rounds, which lets plain sums stand for the balance.
        std::uint64_t out = result->server_fee;
        for (const auto& r : result->updated_recipients) out += r.amount;
        for (const auto& c : result->change) out += c.value;
        EXPECT_EQ(in, out) << "round " << round;
        EXPECT_EQ(result->server_change->value + result->network_fee,
                  result->server_inputs[0].value);
    }
}

TEST(PayjoinSelect, LogsASummaryAtDebugLevel) {
    const std::string gold_id = kGold.to_string();
    const std::string btc = kLbtc.to_string();
    // Must exist before the calls below, whose records it collects. One call succeeds and one
    // fails, so both forms of the result are seen.
    base::log::ScopedCapture capture;
    ASSERT_TRUE(payjoin::select(with(args({gold(1'500, 1)}), [](Args& a) { a.price = 2.5; })));
    EXPECT_FALSE(
        payjoin::select(with(args({gold(1'500, 1)}), [](Args& a) { a.server_utxos.clear(); })));

    std::vector<std::string> debug;
    std::vector<std::string> trace;
    // Whatever is not Debug goes to `trace`, so the size checks below also notice a record at an
    // unexpected level.
    for (const auto& r : capture.sink().records()) {
        EXPECT_EQ(r.target, "velmarin_common::utxo_select::payjoin");
        (r.level == base::log::Level::Debug ? debug : trace).push_back(r.message);
    }
    ASSERT_EQ(debug.size(), 2u);
    // 46 × 2.5 + 10 = 125.
    EXPECT_EQ(debug[0],
              "payjoin select: utxos [" + gold_id + " 1500 in 1], recipients [" + gold_id +
                  " 1000 to Native], server utxos [" + btc + " 10000 in 1], fee asset " + gold_id +
                  ", price 2.5, fixed fee 10, deduct fee None, use all false -> inputs [" +
                  gold_id + " 1500 in 1], recipients [" + gold_id + " 1000 to Native], change [" +
                  gold_id + " 375 to Native], server inputs [" + btc +
                  " 10000 in 1], server change [" + btc +
                  " 9954 to Native], fee 46, server fee 125");
    EXPECT_TRUE(debug[1].ends_with("-> error: invalid args: server_utxos is empty")) << debug[1];
    // Two records for each call, the arguments and then the result, so index 1 holds the first
    // result and index 3 the second.
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_TRUE(trace[0].starts_with("payjoin select: Args {\n    policy_asset: " + btc +
                                     ",\n    fee_asset: " + gold_id + ",\n"))
        << trace[0];
    EXPECT_NE(trace[0].find("\n    price: 2.5,\n"), std::string::npos) << trace[0];
    EXPECT_NE(trace[1].find("\n        server_change: Some(\n            Change {\n"),
              std::string::npos)
        << trace[1];
    EXPECT_EQ(trace[3], "payjoin res: Err(\n    InvalidArgs(\"server_utxos is empty\"),\n)");
}

}  // namespace
