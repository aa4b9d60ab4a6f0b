// The peg calculation: amounts both ways around the coin selection, fee rows, errors and
// warnings, the probe coin, the selection memo and Max.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "generated/velmarin_desktop/model_texts.h"
#include "velmarin_desktop/src/model/peg/arithmetic.h"
#include "velmarin_desktop/src/model/peg/calc.h"
#include "velmarin_desktop/src/model/peg/fee_rates.h"
#include "velmarin_desktop/tests/peg_fixture.h"
#include "velmarin_wallet/src/amount.h"

namespace velmarin_desktop::model::testing {
namespace {

using namespace peg_test;
using peg::Amounts;
using peg::Calculation;
using ui::Chain;
using Rows = std::vector<ui::PegFeeRow>;

// A peg amount is a 64-bit count of sat, so kMax is where saturating results stop. NaN and
// infinity stand in for what a double from the server can hold.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Takes the expected error from the parser itself, at 8 decimals, so the tests check that the
// calculation passes the parser's text through unchanged and need no update when the wording
// changes. Text that does parse fails the test here and gives an empty string.
std::string parser_text(std::string_view text) {
    const auto parsed = velmarin_wallet::amount::parse_amount(
        text, velmarin_wallet::amount::AssetPrecision::try_from(8).value());
    EXPECT_FALSE(parsed.has_value()) << text;
    return parsed ? std::string() : parsed.error().what();
}

// The available amount is passed already formatted with 8 decimals and no ticker, for example
// "0.00001000" for a coin of 1,000 sat.
std::string shortage(const char* available, const char* ticker) {
    return texts::peg::error::insufficient_balance({.available = available, .ticker = ticker});
}

// Wallet 1: a started P2WPKH Bitcoin account holding one coin of `coin` sat, and the server's
// peg-in values F = 100 sat, p = 0.1 %.
WalletBuilder peg_in_wallet(std::uint64_t coin = 100'000'000, std::uint64_t min = 0) {
    // The id must stay 1, because peg_in_dialog files its fee estimates under DbId{1}; another id
    // would leave this wallet without estimates.
    WalletBuilder builder(1);
    builder.bitcoin(BtcAccount::P2wpkh).peg_in(100, 0.001, min);
    // A coin of 0 means no coin at all: the account is started but empty, which the shortage tests
    // rely on.
    if (coin) builder.btc_coin(coin);
    return builder;
}

// Wallet 2: a started P2WPKH Liquid account holding one L-BTC coin of `coin` sat, the server's
// peg-out values vsize 141, p = 0.1 %, and one payout rate of 2.5 sat/vB.
WalletBuilder peg_out_wallet(std::uint64_t coin = 100'000'000, std::uint64_t min = 0) {
    WalletBuilder builder(2);
    // With vsize 141 and 2.5 sat/vB the payout fee is 352.5 sat, rounded up to 353. The peg-out
    // expectations below are built on that number.
    builder.liquid(Account::P2wpkh).peg_out(141, 0.001, min).rates({{2, 2.5}});
    if (coin) builder.lbtc_coin(coin);
    return builder;
}

// A peg-in dialog over `selectors` whose estimates for wallet 1 are ready, normal at `normal`.
peg::Model peg_in_dialog(const FixedFeeSelectors& selectors, std::string amount,
                         bool is_recv = false, std::uint64_t normal = 1000) {
    auto model = dialog(selectors, std::move(amount), is_recv);
    // The estimates are per 1,000 weight units, and a virtual byte is 4 weight units, so a value
    // divided by 250 is the sat/vB shown: the default 1000 reads "4 sat/vB" and 75,000 reads 300.
    // The neighbours are double and half, so picking another row changes the rate.
    model.estimates.emplace(DbId{1}, peg::estimates::Ready{2 * normal, normal, normal / 2});
    return model;
}

// Returns a reference into its argument, which is often a temporary that dies at the end of the
// statement, so a caller that keeps the result must copy it with a plain auto. A failed
// calculation is recorded without stopping the test, and an empty Calculation is returned so that
// later lines still have something to read.
const Calculation& ok(const std::expected<Calculation, std::string>& result) {
    if (!result) ADD_FAILURE() << "the calculation failed: " << result.error();
    static const Calculation kNone;
    return result ? *result : kNone;
}

// These three helpers build row labels from the same generated texts as the model. The caller
// passes the number already formatted with its unit, so the expectations also pin the formatting,
// such as "2.5 sat/vB" or "0.1%".
std::string btc_network_fee(const char* rate) {
    return texts::peg::label::btc_network_fee_at({.rate = rate});
}
std::string fee_percent(const char* percent) {
    return texts::peg::label::velmarin_fee_percent({.percent = percent});
}
std::string payout_fee(const char* rate) {
    return texts::peg::label::btc_payout_fee_at({.rate = rate});
}

// ---- The conversion of doubles to amounts -------------------------------------------------

TEST(PegArithmetic, EveryDoubleBecomesAFiniteSaturatedAmount) {
    struct Case {
        double value;
        std::uint64_t rounded;  // halves away from zero
        std::uint64_t ceiled;
    };
    // 2.5 must give 3, which round-half-to-even would not. The value ending in 9568 is 2^64 -
    // 2048, the largest double below 2^64, so it still converts exactly; from 2^64 on a plain cast
    // would be undefined behaviour, hence kMax. Negative values and NaN become 0, and 658.341
    // tells the two functions apart.
    const Case cases[] = {
        {-1, 0, 0},
        {-0.0, 0, 0},
        {-0.4, 0, 0},
        {0.5, 1, 1},
        {2.5, 3, 3},
        {352.5, 353, 353},
        {658.341, 658, 659},
        {18446744073709549568.0, 18446744073709549568u, 18446744073709549568u},  // below 2^64
        {18446744073709551616.0, kMax, kMax},                                    // 2^64
        {1e300, kMax, kMax},
        {kNan, 0, 0},
        {kInf, kMax, kMax},
        {-kInf, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(peg::round_amount(c.value), c.rounded) << c.value;
        EXPECT_EQ(peg::ceil_amount(c.value), c.ceiled) << c.value;
    }
    // saturate drops the fraction, unlike the two functions above.
    EXPECT_EQ(peg::saturate(2.9), 2u);
    EXPECT_EQ(peg::sat_add(kMax - 1, 5), kMax);
    EXPECT_EQ(peg::sat_sub(3, 5), 0u);
    // kMax / 5 is exact, so the true product is twice kMax and must stop at kMax. The next line
    // shows that a product in range is left alone.
    EXPECT_EQ(peg::sat_mul(10, kMax / 5), kMax);
    EXPECT_EQ(peg::sat_mul(10, 141), 1410u);
}

// ---- Worked amounts --------------------------------------------------------------------------

TEST(PegCalc, WorksTheAmountsBothWaysAroundAFixedNetworkFee) {
    const FixedFeeSelectors selectors;  // 141 sat
    {
        SCOPED_TRACE("peg-in, 500 sat to receive");
        auto wallet = peg_in_wallet().take();
        const auto c = ok(peg_in_dialog(selectors, "0.00000500", true).calc(wallet, true));
        // 500 / 0.999 = 500.5005 rounds to 501, plus F = 100; the network fee comes on top.
        EXPECT_EQ(c.amounts, (Amounts{742, 141, 601, 500}));
        // The percentage row is the rounded difference, not a share computed on its own: 601 - 100
        // = 501 after the fixed fee, less the 500 received, leaves 1 sat. There is no fourth row
        // because the server's balance is unknown here.
        EXPECT_EQ(c.rows, (Rows{{btc_network_fee("4 sat/vB"), "0.00000141 tBTC"},
                                {texts::peg::label::velmarin_fixed_fee(), "0.00000100 tBTC"},
                                {fee_percent("0.1%"), "0.00000001 tBTC"}}));
        EXPECT_EQ(c.error, std::nullopt);
        EXPECT_TRUE(c.selection.has_value());
    }
    {
        SCOPED_TRACE("peg-in, 900 sat to send");
        auto wallet = peg_in_wallet().take();
        const auto c = ok(peg_in_dialog(selectors, "0.00000900").calc(wallet, true));
        // The fee comes off the 900: 759 reach the peg address; 0.999 x 659 = 658.341.
        EXPECT_EQ(c.amounts, (Amounts{900, 141, 759, 658}));
        // After the fixed fee 659 sat remain and 658 are received, so the share shown is again 1
        // sat.
        EXPECT_EQ(c.rows[2], (ui::PegFeeRow{fee_percent("0.1%"), "0.00000001 tBTC"}));
    }
    {
        SCOPED_TRACE("peg-out, 400 sat to receive");
        auto wallet = peg_out_wallet().take();
        const auto c = ok(dialog(selectors, "0.00000400", true).calc(wallet, false));
        // Payout fee 141 x 2.5 = 352.5 rounded up; (400 + 353) / 0.999 = 753.75 rounds to 754.
        EXPECT_EQ(c.amounts, (Amounts{895, 141, 754, 400}));
        // The rows are in the currency each fee is paid in: the network fee and the share on
        // Liquid, the payout fee on Bitcoin. The share is 754 - 400 - 353 = 1 sat.
        EXPECT_EQ(c.rows, (Rows{{texts::peg::label::liquid_network_fee(), "0.00000141 tLBTC"},
                                {fee_percent("0.1%"), "0.00000001 tLBTC"},
                                {payout_fee("2.5 sat/vB"), "0.00000353 tBTC"}}));
        EXPECT_EQ(c.error, std::nullopt);
        // Ten times the fee, 1,410 sat, is above the peg amount of 754, yet no warning is
        // expected. The high-fee warning of the peg-in cases does not apply to a peg-out.
        EXPECT_EQ(c.warning, std::nullopt);
        EXPECT_TRUE(c.selection.has_value());
    }
}

TEST(PegCalc, WithoutAnAmountShowsTheFeesKnownAlready) {
    FixedFeeSelectors selectors;
    // Setting the server's balance is what brings in the fourth row, the time of payment. Its
    // value is still a dash while there is no amount to compare with the balance.
    auto in = peg_in_wallet().value(sv::PegInWalletBalance{5}).take();
    // Blanks alone count as no amount, not as a parse error.
    const auto c = ok(peg_in_dialog(selectors, "  ").calc(in, true));
    EXPECT_EQ(c.amounts, std::nullopt);
    EXPECT_EQ(c.error, std::nullopt);
    // The fixed fee is known without a selection. The network fee needs one, and the share needs
    // an amount, so both stay a dash although their labels already carry the rates.
    EXPECT_EQ(c.rows, (Rows{{btc_network_fee("4 sat/vB"), "-"},
                            {texts::peg::label::velmarin_fixed_fee(), "0.00000100 tBTC"},
                            {fee_percent("0.1%"), "-"},
                            {texts::peg::label::paid_after(), "-"}}));

    auto out = peg_out_wallet().value(sv::PegOutWalletBalance{5}).take();
    const auto d = ok(dialog(selectors, "").calc(out, false));
    // The payout fee depends on the server's size and the chosen rate, 141 x 2.5 rounded up, and
    // not on the amount, so it can be shown at once.
    EXPECT_EQ(d.rows, (Rows{{texts::peg::label::liquid_network_fee(), "-"},
                            {fee_percent("0.1%"), "-"},
                            {payout_fee("2.5 sat/vB"), "0.00000353 tBTC"},
                            {texts::peg::label::paid_after(), "-"}}));
    // A held payout says so even before an amount is typed.
    out.subscribed_values.insert_or_assign(SubscribedValueType::PegOutNextBlockFeeRate,
                                           sv::PegOutNextBlockFeeRate{{3}});
    // The wallet changed but the inputs did not: the chosen 2.5 sat/vB is now below the next-block
    // rate of 3, which is enough for both the row and the warning.
    const auto held = ok(dialog(selectors, "").calc(out, false));
    EXPECT_EQ(held.rows[3].value, texts::peg::paid_after::next_block_rate_drop());
    EXPECT_EQ(held.warning, texts::peg::warning::below_next_block_rate({.next_block = "3 sat/vB"}));
    // None of the three calculations may reach the coin selection, since there is no recipient
    // amount to select for.
    EXPECT_EQ(*selectors.calls, 0);
}

// ---- Boundaries ------------------------------------------------------------------------------

TEST(PegCalc, PegInBoundaries) {
    // The defaults describe a quiet case: no minimum, balance unknown, 4 sat/vB, no error and no
    // warning. Each entry then names just what it changes, with the fields in declaration order as
    // designated initializers require.
    struct Case {
        const char* what;
        std::uint64_t send;  // sat, with the fee of 141 deducted
        std::uint64_t min = 0;
        std::optional<std::uint64_t> available = std::nullopt;
        std::uint64_t normal = 1000;
        std::optional<Amounts> amounts;
        std::optional<std::string> error = std::nullopt;
        std::optional<std::string> warning = std::nullopt;
        std::optional<std::string> paid_after = std::nullopt;
    };
    const auto high = texts::common::high_network_fee();
    // What is received is 0.999 x (peg amount - 100), rounded: 9,900 gives 9,890.1, so 9,890;
    // 1,310 gives 1,308.69, so 1,309. The warning appears when ten times the fee exceeds the peg
    // amount (1,410 against 1,409, not against 1,410) or when the rate reaches 300 sat/vB, which
    // is 75,000 / 250. A peg amount equal to F is accepted and pays out 0, while 240 - 141 = 99
    // gives no amounts. The minimum is compared with the peg amount and not with what is sent:
    // 10,140 is above 10,000, but 9,999 is not.
    const Case cases[] = {
        {.what = "peg amount equal to F",
         .send = 241,
         .amounts = Amounts{241, 141, 100, 0},
         .warning = high},
        {.what = "peg amount one below F",
         .send = 240,
         .amounts = std::nullopt,
         .error = texts::peg::error::fixed_fee_not_covered()},
        {.what = "peg amount at the minimum",
         .send = 10'141,
         .min = 10'000,
         .amounts = Amounts{10'141, 141, 10'000, 9'890}},
        {.what = "peg amount one below the minimum, the send amount above it",
         .send = 10'140,
         .min = 10'000,
         .amounts = Amounts{10'140, 141, 9'999, 9'889},
         .error = texts::peg::error::below_min({.amount = "0.00010000", .ticker = "tBTC"})},
        {.what = "paid at once up to the server's balance",
         .send = 10'141,
         .available = 10'000,
         .amounts = Amounts{10'141, 141, 10'000, 9'890},
         .paid_after = texts::peg::paid_after::two_confirmations()},
        {.what = "paid later above it",
         .send = 10'141,
         .available = 9'999,
         .amounts = Amounts{10'141, 141, 10'000, 9'890},
         .paid_after = texts::peg::paid_after::peg_in_delayed()},
        {.what = "ten times the fee equal to the peg amount",
         .send = 1'551,
         .amounts = Amounts{1'551, 141, 1'410, 1'309}},
        {.what = "ten times the fee one above the peg amount",
         .send = 1'550,
         .amounts = Amounts{1'550, 141, 1'409, 1'308},
         .warning = high},
        {.what = "300 sat/vB exactly",
         .send = 1'000'141,
         .normal = 75'000,
         .amounts = Amounts{1'000'141, 141, 1'000'000, 998'900},
         .warning = high},
        {.what = "just below 300 sat/vB",
         .send = 1'000'141,
         .normal = 74'999,
         .amounts = Amounts{1'000'141, 141, 1'000'000, 998'900}},
    };
    const FixedFeeSelectors selectors;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The coin of 1 BTC covers every amount in the table, so no case turns into a shortage.
        auto builder = peg_in_wallet(100'000'000, c.min);
        // The balance is set just for the cases that name one, because its presence alone adds a
        // row.
        if (c.available) builder.value(sv::PegInWalletBalance{*c.available});
        auto wallet = builder.take();
        // The dialog takes typed text, so the sat value is formatted first and the parser is part
        // of the path: 241 becomes "0.00000241".
        const std::string typed = velmarin_wallet::amount::format_amount(
            c.send, velmarin_wallet::amount::AssetPrecision::try_from(8).value());
        const auto calculation =
            ok(peg_in_dialog(selectors, typed, false, c.normal).calc(wallet, true));
        EXPECT_EQ(calculation.amounts, c.amounts);
        EXPECT_EQ(calculation.error, c.error);
        EXPECT_EQ(calculation.warning, c.warning);
        // This assertion must stop the test when it fails, because the next check indexes the
        // fourth row.
        ASSERT_EQ(calculation.rows.size(), c.available ? 4u : 3u);
        if (c.paid_after) {
            EXPECT_EQ(calculation.rows[3].value, *c.paid_after);
        }
        // The selection goes with the amounts and not with the error: the case below the minimum
        // has an error and still keeps its selection.
        EXPECT_EQ(calculation.selection.has_value(), c.amounts.has_value());
    }
}

TEST(PegCalc, PegOutBoundaries) {
    struct Case {
        const char* what;
        std::uint64_t send;
        std::optional<std::uint64_t> available = std::nullopt;
        std::optional<double> next_block = std::nullopt;
        std::optional<Amounts> amounts;
        std::optional<std::string> error = std::nullopt;
        std::optional<std::string> paid_after = std::nullopt;
        std::optional<std::string> warning = std::nullopt;
    };
    // What is received is 0.999 x the peg amount, rounded, less 353: 10,000 gives 9,990 and then
    // 9,637. One sat less than the first case leaves 352, and 0.999 x 352 = 351.648 rounds to 352,
    // short of the payout fee. A payout is held when its rate is strictly below the next-block
    // rate, so 2.5 against 2.5 is not held. In the last case the balance would allow payment at
    // once, but the held text takes its place.
    const Case cases[] = {
        // 0.999 x 353 = 352.647 rounds to 353, just the payout fee.
        {.what = "the payout fee just covered", .send = 494, .amounts = Amounts{494, 141, 353, 0}},
        {.what = "the payout fee not covered",
         .send = 493,
         .amounts = std::nullopt,
         .error = texts::peg::error::payout_fee_not_covered()},
        {.what = "paid at once",
         .send = 10'141,
         .available = 10'000,
         .amounts = Amounts{10'141, 141, 10'000, 9'637},
         .paid_after = texts::peg::paid_after::two_confirmations()},
        {.what = "paid later",
         .send = 10'141,
         .available = 9'999,
         .amounts = Amounts{10'141, 141, 10'000, 9'637},
         .paid_after = texts::peg::paid_after::peg_out_delayed()},
        {.what = "at the next-block rate: not held",
         .send = 10'141,
         .available = 10'000,
         .next_block = 2.5,
         .amounts = Amounts{10'141, 141, 10'000, 9'637},
         .paid_after = texts::peg::paid_after::two_confirmations()},
        {.what = "below it: held",
         .send = 10'141,
         .available = 10'000,
         .next_block = 2.501,
         .amounts = Amounts{10'141, 141, 10'000, 9'637},
         .paid_after = texts::peg::paid_after::next_block_rate_drop(),
         .warning = texts::peg::warning::below_next_block_rate({.next_block = "2.501 sat/vB"})},
    };
    const FixedFeeSelectors selectors;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto builder = peg_out_wallet();
        if (c.available) builder.value(sv::PegOutWalletBalance{*c.available});
        // The next-block rate is left unset unless a case names it, so the earlier cases show that
        // a missing rate neither holds the payout nor warns.
        if (c.next_block) builder.value(sv::PegOutNextBlockFeeRate{{*c.next_block}});
        auto wallet = builder.take();
        const std::string typed = velmarin_wallet::amount::format_amount(
            c.send, velmarin_wallet::amount::AssetPrecision::try_from(8).value());
        const auto calculation = ok(dialog(selectors, typed).calc(wallet, false));
        EXPECT_EQ(calculation.amounts, c.amounts);
        EXPECT_EQ(calculation.error, c.error);
        EXPECT_EQ(calculation.warning, c.warning);
        if (c.paid_after) {
            // The fourth row exists only when a balance is known, so it is read just for the cases
            // that set one. at() throws if it is missing instead of reading past the end.
            EXPECT_EQ(calculation.rows.at(3).value, *c.paid_after);
        }
    }
}

// ---- Shortage and the probe coin -------------------------------------------------------------

TEST(PegCalc, AWalletThatCannotPayIsPricedWithTheProbeCoin) {
    // The two rounds are a wallet with too little and a wallet with nothing. They must give the
    // same amounts, since the price comes from the added coin and not from what the wallet holds.
    for (const std::uint64_t coin : {std::uint64_t{1'000}, std::uint64_t{0}}) {
        SCOPED_TRACE(coin);
        const FixedFeeSelectors selectors;
        auto wallet = peg_in_wallet(coin).take();
        auto model = peg_in_dialog(selectors, "0.01");
        const auto c = ok(model.calc(wallet, true));
        // 1,000,000 - 141 reach the peg address; 0.999 x 999,759 = 998,759.241.
        EXPECT_EQ(c.amounts, (Amounts{1'000'000, 141, 999'859, 998'759}));
        // The sign in front is "approximately equal": this fee belongs to a transaction the wallet
        // cannot make, so it is shown as an estimate.
        EXPECT_EQ(c.rows[0].value, "\u2248 0.00000141 tBTC");
        // The balance in the message is the wallet's own. If the probe coin leaked into it, an
        // empty wallet would seem to hold funds.
        EXPECT_EQ(c.error, shortage(coin ? "0.00001000" : "0.00000000", "tBTC"));
        // Amounts are present but the selection is not, since it would spend a coin that does not
        // exist. Nothing priced this way can be carried on to a transaction.
        EXPECT_EQ(c.selection, std::nullopt);
        // The first call uses the wallet's coins and fails, the second adds the probe coin and
        // succeeds.
        EXPECT_EQ(*selectors.calls, 2);

        // Both selections are kept, the second with the probe coin after the wallet's own.
        const auto& entries = model.selections.entries();
        ASSERT_EQ(entries.size(), 2u);
        // The failure is stored with its message, and that message is the error shown, although
        // the later selection succeeded.
        EXPECT_EQ(entries[0].second.error().message, *c.error);
        const auto& args = std::get<peg::SelectArgs::Bitcoin>(entries[1].first.kind).args;
        // The probe coin is appended and the wallet's own coin stays, so an empty wallet asks with
        // the probe coin alone.
        ASSERT_EQ(args.utxos.size(), coin ? 2u : 1u);
        // The probe coin is worth far more than the 1,000,000 sat asked for, so the second
        // selection cannot fall short as well. Output index 0xFFFFFFFF with a default txid keeps
        // it from being equal to a real coin of the wallet.
        EXPECT_EQ(args.utxos.back(),
                  (btc_select::Utxo{
                      btc_select::ScriptType::P2wpkh, 101'000'000, {bitcoin::Txid{}, 0xFFFFFFFF}}));
        // The recipient gets the full typed amount and the fee is taken from recipient 0. This is
        // how a typed send amount is expressed; the selector and not the caller does the
        // subtraction.
        EXPECT_EQ(args.recipients.front().amount, 1'000'000u);
        EXPECT_EQ(args.deduct_fee, std::optional<std::size_t>(0));
    }
}

// The script type of an input affects its size and so the fee, which is why the probe coin copies
// the type of a coin the wallet really holds.
TEST(PegCalc, TheLiquidProbeCoinIsHeldLikeTheFirstLbtcCoin) {
    struct Case {
        const char* what;
        std::vector<Account> accounts;
        std::vector<std::pair<Account, bool>> coins;  // account, whether L-BTC
        utxo_select::WalletType probe;
    };
    // In the second case a probe that copied the first coin of any asset would be Native. The
    // expected Nested shows that the other asset is passed over. With no coin to copy, Native is
    // the fallback.
    const Case cases[] = {
        {"no coin at all", {Account::P2wpkh}, {}, utxo_select::WalletType::Native},
        {"an asset coin first, then L-BTC in the nested account",
         {Account::P2wpkh, Account::P2shWpkh},
         {{Account::P2wpkh, false}, {Account::P2shWpkh, true}},
         utxo_select::WalletType::Nested},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WalletBuilder builder(2);
        for (const Account kind : c.accounts) builder.liquid(kind);
        builder.peg_out(141, 0.001).rates({{2, 2.5}});
        for (const auto& [kind, is_lbtc] : c.coins) {
            // A missing asset id means L-BTC here, and asset 7 is some other asset. All coins are
            // worth 10, so an error that added both up would report 20 instead of the expected 10.
            builder.lbtc_coin(10, kind, is_lbtc ? std::nullopt : std::optional(build::asset(7)));
        }
        auto wallet = builder.take();
        const FixedFeeSelectors selectors;
        auto model = dialog(selectors, "0.01");
        const auto calculation = ok(model.calc(wallet, false));
        EXPECT_EQ(calculation.error,
                  shortage(c.coins.empty() ? "0.00000000" : "0.00000010", "tLBTC"));
        // The newest entry is last, so back() is the attempt with the probe coin and not the one
        // that fell short.
        const auto& args =
            std::get<peg::SelectArgs::Liquid>(model.selections.entries().back().first.kind).args;
        EXPECT_EQ(args.utxos.back(), (utxo_select::Utxo{c.probe, lbtc(), 101'000'000,
                                                        utxo_select::Txid{}, 0xFFFFFFFF}));
    }
}

TEST(PegCalc, ErrorsOfTheAmountComeInTheirOrder) {
    struct Case {
        const char* what;
        std::uint64_t coin;
        std::uint64_t min;
        const char* typed;
        std::string error;
        bool amounts;
        int calls;
    };
    // Each case breaks more than one rule, and the first in order must win. Typing 240 with a coin
    // of 10 is short and also leaves 99 after the fee, below F = 100: the shortage is shown, and
    // the probe attempt gives no amounts. With a coin large enough, the same 99 is below both F
    // and the minimum, and the fixed fee is reported.
    const Case cases[] = {
        // The selector refuses a recipient that cannot carry the fee: no probe, no amounts.
        {"a final selection error first", 100'000'000, 1'000'000, "0.00000100",
         "invalid args: can't deduct fee because the recipient amount is too small", false, 1},
        {"a shortage before the fixed fee", 10, 0, "0.00000240", shortage("0.00000010", "tBTC"),
         false, 2},
        {"a shortage before the minimum", 10, 1'000'000'000, "0.01", shortage("0.00000010", "tBTC"),
         true, 2},
        {"the fixed fee before the minimum", 100'000'000, 1'000'000, "0.00000240",
         texts::peg::error::fixed_fee_not_covered(), false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FixedFeeSelectors selectors;
        auto wallet = peg_in_wallet(c.coin, c.min).take();
        const auto calculation = ok(peg_in_dialog(selectors, c.typed).calc(wallet, true));
        EXPECT_EQ(calculation.error, c.error);
        EXPECT_EQ(calculation.amounts.has_value(), c.amounts);
        // No case may keep a selection, even the last one, where the selector itself succeeded but
        // the fixed fee is not covered.
        EXPECT_EQ(calculation.selection, std::nullopt);
        // One call means the answer was final, two mean the probe coin was tried. A refusal for a
        // reason other than missing funds must not lead to a second attempt.
        EXPECT_EQ(*selectors.calls, c.calls);
    }
}

TEST(PegCalc, WholeCalculationFailuresComeInTheirOrder) {
    using Edit = std::function<void(WalletBuilder&, peg::Model&)>;
    // The type is captured by value because the returned function is called long after drop has
    // returned.
    const auto drop = [](SubscribedValueType type) {
        return [type](WalletBuilder& w, peg::Model&) { w.wallet().subscribed_values.erase(type); };
    };
    struct Case {
        const char* what;
        bool peg_in;
        const char* typed;
        Edit edit;
        std::string error;
    };
    // These failures replace the whole calculation with an error text, so there are no rows or
    // amounts, unlike the errors above that come inside a result. Several entries set up a later
    // failure as well, which pins the order and not just the text.
    const Case cases[] = {
        {"not connected, before a bad amount and missing values", true, "abc",
         [](WalletBuilder& w, peg::Model&) {
             // Three things are wrong at once: no connection, no server values and the text "abc".
             // Without a connection the other two would be misleading, so it is reported first.
             w.disconnected();
             w.wallet().subscribed_values.clear();
         },
         texts::peg::status::not_connected()},
        {"a zero amount, before missing values", true, "0",
         [](WalletBuilder& w, peg::Model&) { w.wallet().subscribed_values.clear(); },
         parser_text("0")},
        {"nine decimals", false, "0.000000001", [](WalletBuilder&, peg::Model&) {},
         parser_text("0.000000001")},
        {"no fixed fee yet", true, "0.01", drop(SubscribedValueType::PegInFixedFee),
         texts::peg::status::waiting_server_fees()},
        {"no peg-in fee share yet", true, "0.01", drop(SubscribedValueType::PegInFeeRate),
         texts::peg::status::waiting_server_fees()},
        {"no peg-in minimum yet", true, "", drop(SubscribedValueType::PegInMinAmount),
         texts::peg::status::waiting_server_fees()},
        {"no payout size yet", false, "0.01", drop(SubscribedValueType::PegOutFixedFeeVsize),
         texts::peg::status::waiting_server_fees()},
        {"no peg-out fee share yet", false, "0.01", drop(SubscribedValueType::PegOutFeeRate),
         texts::peg::status::waiting_server_fees()},
        {"no peg-out minimum yet", false, "0.01", drop(SubscribedValueType::PegOutMinAmount),
         texts::peg::status::waiting_server_fees()},
        {"no estimates yet, before the missing account", true, "0.01",
         [](WalletBuilder& w, peg::Model& m) {
             // Both the estimates and the started account are removed, and the message about the
             // estimates must win. The next case removes the account alone.
             m.estimates.clear();
             w.wallet().btc_accounts.begin()->second.account_id.reset();
         },
         texts::peg::status::waiting_btc_fee_rates()},
        {"no started Bitcoin account", true, "0.01",
         [](WalletBuilder& w, peg::Model&) {
             w.wallet().btc_accounts.begin()->second.account_id.reset();
         },
         texts::common::bitcoin_accounts_not_ready()},
        {"a blank custom peg-in rate", true, "0.01",
         [](WalletBuilder&, peg::Model& m) { m.fee_rate_index = peg::kCustomBtcRow; },
         texts::peg::error::fee_rate_empty()},
        {"no server payout rates yet", false, "0.01",
         [](WalletBuilder& w, peg::Model&) { w.wallet().server_status.reset(); },
         texts::peg::status::waiting_server_fee_rates()},
        {"a custom payout rate too high", false, "0.01",
         [](WalletBuilder&, peg::Model& m) {
             // The wallet has one server payout rate, at index 0, so index 1 is the custom row.
             // 5001 is one above the highest rate allowed.
             m.fee_rate_index = 1;
             m.custom_fee_rate = "5001";
         },
         texts::common::fee_rate_too_high({.max = 5000})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FixedFeeSelectors selectors;
        auto builder = c.peg_in ? peg_in_wallet() : peg_out_wallet();
        auto model = c.peg_in ? peg_in_dialog(selectors, c.typed) : dialog(selectors, c.typed);
        // The edit must run before take(), while the builder can still be changed; it gets the
        // model too because some failures come from the dialog's own fields.
        c.edit(builder, model);
        auto wallet = builder.take();
        EXPECT_EQ(model.calc(wallet, c.peg_in), std::unexpected(c.error));
        // All of these are found before coins are selected. A call here would mean work done on
        // inputs already known to be unusable.
        EXPECT_EQ(*selectors.calls, 0);
    }
}

// Server values are outside input: no fee share, rate or size may crash the calculation or give
// an amount that is not the saturated result.
TEST(PegCalc, UnreasonableServerValuesGiveSaturatedAmountsAndReadableTexts) {
    struct Case {
        double share;
        double payout_rate;
        std::uint64_t vsize;
    };
    // The shares cover NaN, both infinities, 1 and above, and below 0; the payout rates cover NaN,
    // infinity and a negative one. The last entry multiplies 5000 by the largest size, which no
    // 64-bit amount can hold.
    const Case cases[] = {
        {kNan, 2.5, 141},   {kInf, 2.5, 141}, {-kInf, 2.5, 141},   {1, 2.5, 141},
        {2, 2.5, 141},      {-1, 2.5, 141},   {1e300, 2.5, 141},   {0.001, kNan, 141},
        {0.001, kInf, 141}, {0.001, -3, 141}, {0.001, 5000, kMax},
    };
    for (const auto& c : cases) {
        // Each entry runs in both directions and with the amount on either side, since one side
        // multiplies by what the share leaves and the other divides by it. With a share of 1 that
        // is a division by zero.
        for (const bool peg_in : {true, false}) {
            for (const bool is_recv : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << c.share << " " << c.payout_rate << " " << c.vsize
                             << (peg_in ? " in" : " out") << (is_recv ? " recv" : " send"));
                const FixedFeeSelectors selectors;
                auto builder = peg_in ? peg_in_wallet() : peg_out_wallet();
                // The values for both directions are set on either wallet, so the same setup
                // serves both and the entry's numbers replace the builder's defaults.
                builder.value(sv::PegInFeeRate{c.share}).value(sv::PegOutFeeRate{c.share});
                builder.value(sv::PegOutFixedFeeVsize{c.vsize}).rates({{2, c.payout_rate}});
                builder.value(sv::PegOutNextBlockFeeRate{{c.payout_rate}});
                auto wallet = builder.take();
                auto model = peg_in ? peg_in_dialog(selectors, "0.001", is_recv)
                                    : dialog(selectors, "0.001", is_recv);
                // Going through ok() is a check in itself: strange numbers may give an error
                // inside the result, but the calculation as a whole must not fail.
                const auto calculation = ok(model.calc(wallet, peg_in));
                for (const auto& row : calculation.rows) {
                    EXPECT_EQ(row.label.find("nan"), std::string::npos) << row.label;
                    EXPECT_EQ(row.label.find("inf"), std::string::npos) << row.label;
                }
                // Amounts may be missing when a fee is not covered. When they are there, the total
                // must be the saturating sum, since a plain addition would wrap to a small number
                // if the peg amount is at kMax.
                if (calculation.amounts) {
                    const auto& a = *calculation.amounts;
                    EXPECT_EQ(a.total, peg::sat_add(a.peg_amount, a.network_fee));
                }
            }
        }
    }
    // A share of 1 or more leaves nothing to pay out of what is sent.
    auto wallet = peg_out_wallet().value(sv::PegOutFeeRate{1}).take();
    const auto c = ok(dialog(FixedFeeSelectors{}, "0.001").calc(wallet, false));
    EXPECT_EQ(c.amounts, std::nullopt);
    // 100,000 - 141 = 99,859 reach the peg address, but a share of 1 leaves 0 of it, which is less
    // than the payout fee of 353.
    EXPECT_EQ(c.error, texts::peg::error::payout_fee_not_covered());
    EXPECT_EQ(c.rows[1].label, fee_percent("100%"));
    // A NaN share takes nothing and pays nothing out: the amount it saturates to.
    auto nan = peg_in_wallet().value(sv::PegInFeeRate{kNan}).take();
    const auto d = ok(peg_in_dialog(FixedFeeSelectors{}, "0.001").calc(nan, true));
    EXPECT_EQ(d.amounts, (Amounts{100'000, 141, 99'859, 0}));
    // The fee row is what remains after the fixed fee and the received amount: 99,859 - 100 - 0 =
    // 99,759. The label shows 0% because NaN has no readable number.
    EXPECT_EQ(d.rows[2], (ui::PegFeeRow{fee_percent("0%"), "0.00099759 tBTC"}));
}

// ---- The memo --------------------------------------------------------------------------------

TEST(PegSelectArgs, DifferInAnyFieldDownToOutpointsAndAddresses) {
    const auto& other_asset = build::asset(5);
    // The two coins differ in every field, so swapping them or changing one is a real difference
    // and the edits below cannot cancel out.
    const utxo_select::Args liquid{
        .policy_asset = lbtc(),
        .utxos = {{utxo_select::WalletType::Native, lbtc(), 1'000, build::txid(1), 0},
                  {utxo_select::WalletType::Nested, other_asset, 7, build::txid(2), 3}},
        .recipients = {{utxo_select::RecipientAddress::unknown(utxo_select::WalletType::Native),
                        lbtc(), 500}},
        .deduct_fee = 0,
        .force_change_wallets = {},
        .use_all_utxos = false,
    };
    using LiquidEdit = void (*)(utxo_select::Args&);
    // Each edit changes one thing, including the order and number of coins. A field added to the
    // arguments needs an entry here, or nothing shows that it takes part in the comparison.
    const LiquidEdit liquid_edits[] = {
        [](utxo_select::Args& a) { a.policy_asset = build::asset(6); },
        [](utxo_select::Args& a) { a.utxos[1].vout = 4; },
        [](utxo_select::Args& a) { a.utxos[1].txid = build::txid(3); },
        [](utxo_select::Args& a) { a.utxos[0].wallet = utxo_select::WalletType::AMP2; },
        [](utxo_select::Args& a) { a.utxos[1].asset_id = build::asset(6); },
        [](utxo_select::Args& a) { a.utxos[0].value = 1'001; },
        [](utxo_select::Args& a) { std::swap(a.utxos[0], a.utxos[1]); },
        [](utxo_select::Args& a) { a.utxos.pop_back(); },
        [](utxo_select::Args& a) {
            a.recipients[0].address =
                utxo_select::RecipientAddress::unknown(utxo_select::WalletType::Nested);
        },
        [](utxo_select::Args& a) { a.recipients[0].amount = 501; },
        [](utxo_select::Args& a) { a.deduct_fee.reset(); },
        [](utxo_select::Args& a) {
            a.force_change_wallets[lbtc()] = utxo_select::WalletType::Native;
        },
        [](utxo_select::Args& a) { a.use_all_utxos = true; },
    };
    const peg::SelectArgs base{peg::SelectArgs::Liquid{liquid}};
    // The two sides are built from separate copies, so equality has to come from the contents.
    EXPECT_EQ(base, (peg::SelectArgs{peg::SelectArgs::Liquid{liquid}}));
    for (std::size_t i = 0; i < std::size(liquid_edits); ++i) {
        // A fresh copy for every edit keeps the changes from adding up; otherwise one working
        // comparison would hide a missing one after it.
        auto changed = liquid;
        liquid_edits[i](changed);
        EXPECT_NE(base, (peg::SelectArgs{peg::SelectArgs::Liquid{changed}})) << "Liquid edit " << i;
    }

    const auto network = velmarin_wallet::network::btc_network(Network::Testnet);
    const btc_select::Args bitcoin{
        .utxos = {{btc_select::ScriptType::P2wpkh, 9'000, {build::txid(1), 0}}},
        .recipients = {{btc_select::placeholder_address(btc_select::ScriptType::P2tr, network),
                        5'000}},
        .deduct_fee = std::nullopt,
        .change = btc_select::ScriptType::P2wpkh,
        .fee_rate = 1'000,
        .use_all_utxos = false,
    };
    using BitcoinEdit = void (*)(btc_select::Args&);
    const BitcoinEdit bitcoin_edits[] = {
        [](btc_select::Args& a) { a.utxos[0].outpoint.vout = 1; },
        [](btc_select::Args& a) { a.utxos[0].outpoint.txid = build::txid(2); },
        [](btc_select::Args& a) { a.utxos[0].script_type = btc_select::ScriptType::P2tr; },
        [](btc_select::Args& a) {
            // The network is looked up again because a lambda with a capture cannot convert to the
            // plain function pointer this table holds.
            a.recipients[0].address = btc_select::placeholder_address(
                btc_select::ScriptType::P2wpkh,
                velmarin_wallet::network::btc_network(Network::Testnet));
        },
        [](btc_select::Args& a) { a.deduct_fee = 0; },
        [](btc_select::Args& a) { a.change = btc_select::ScriptType::P2shWpkh; },
        [](btc_select::Args& a) { a.fee_rate = 1'001; },
        [](btc_select::Args& a) { a.use_all_utxos = true; },
    };
    const peg::SelectArgs btc_base{peg::SelectArgs::Bitcoin{bitcoin}};
    // Arguments for different chains must never match, or a selection of one chain could be
    // returned for the other.
    EXPECT_NE(base, btc_base);
    for (std::size_t i = 0; i < std::size(bitcoin_edits); ++i) {
        auto changed = bitcoin;
        bitcoin_edits[i](changed);
        EXPECT_NE(btc_base, (peg::SelectArgs{peg::SelectArgs::Bitcoin{changed}}))
            << "Bitcoin edit " << i;
    }
}

TEST(PegCalcMemo, RepeatedCalculationsSelectOnce) {
    const FixedFeeSelectors selectors;
    auto wallet = peg_in_wallet().take();
    auto model = peg_in_dialog(selectors, "0.001");
    const auto first = ok(model.calc(wallet, true));
    // The repeated results must equal the first in full, so a remembered selection gives the same
    // rows, amounts and selection as a fresh one.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ok(model.calc(wallet, true)), first);
    EXPECT_EQ(*selectors.calls, 1);

    // Other coins, another rate or the other side are other arguments.
    wallet.btc_accounts.begin()->second.utxos.front().outpoint.vout = 7;
    // Just the output index of the coin changed, with value and script the same. A remembered
    // selection would spend a different output, so it must not be reused.
    ok(model.calc(wallet, true));
    EXPECT_EQ(*selectors.calls, 2);
    model.fee_rate_index = 0;
    ok(model.calc(wallet, true));
    EXPECT_EQ(*selectors.calls, 3);
    // With the amount on the receiving side the recipient gets the peg amount and the fee comes on
    // top, so the selector is asked a different question although the typed text is the same.
    model.amount_is_recv = true;
    ok(model.calc(wallet, true));
    EXPECT_EQ(*selectors.calls, 4);
}

TEST(PegCalcMemo, KeepsTheLastFourAndFailuresToo) {
    const FixedFeeSelectors selectors;
    auto wallet = peg_in_wallet().take();
    auto model = peg_in_dialog(selectors, "");
    // The same model is used throughout, since the memo lives in it. A new dialog for each amount
    // would start empty and never show a hit.
    const auto at = [&](const char* typed) {
        model.amount = typed;
        return ok(model.calc(wallet, true));
    };
    // Five amounts go into a memo of four, so 0.001 is pushed out and 0.002 to 0.005 remain.
    for (const char* typed : {"0.001", "0.002", "0.003", "0.004", "0.005"}) at(typed);
    EXPECT_EQ(*selectors.calls, 5);
    at("0.002");
    EXPECT_EQ(*selectors.calls, 5);
    at("0.001");  // the oldest was dropped
    EXPECT_EQ(*selectors.calls, 6);
    EXPECT_EQ(model.selections.entries().size(), peg::SelectionMemo::kCapacity);

    // A refused and a short selection are asked once as well.
    at("0.00000100");
    EXPECT_EQ(*selectors.calls, 7);
    // The refusal of 100 sat, too little to carry the fee of 141, is remembered like a success.
    at("0.00000100");
    EXPECT_EQ(*selectors.calls, 7);
    at("2");
    EXPECT_EQ(*selectors.calls, 9);  // without and with the probe coin
    // The wallet holds 1 BTC. Both attempts for 2 BTC, with and without the probe coin, are
    // answered from the memo, and the error text is still complete.
    EXPECT_EQ(at("2").error, shortage("1.00000000", "tBTC"));
    EXPECT_EQ(*selectors.calls, 9);
}

// With the real selectors: the calculation that Continue runs after the render with the same
// inputs gets the very selection that priced the render, without selecting again.
TEST(PegCalcMemo, TheRealSelectorsAreAskedOnceForARenderAndItsContinue) {
    // The wrappers below count through a reference to this variable, so copying them into a model
    // keeps the count in one place. It must outlive the models that use it.
    int calls = 0;
    peg::Selectors counting;
    counting.liquid = [&calls](utxo_select::Args args) {
        ++calls;
        return utxo_select::select(std::move(args));
    };
    counting.bitcoin = [&calls](btc_select::Args args) {
        ++calls;
        return btc_select::select(std::move(args));
    };
    {
        SCOPED_TRACE("peg-out");
        calls = 0;
        auto wallet = peg_out_wallet(50'000).lbtc_coin(70'000).lbtc_coin(200'000).take();
        peg::Model model;
        model.selectors = counting;
        model.amount = "0.001";
        // The first calculation stands for the one that draws the dialog and the second for the
        // one behind Continue. What the user saw and what is carried on must be the same
        // selection.
        const auto render = ok(model.calc(wallet, false));
        const auto continued = ok(model.calc(wallet, false));
        EXPECT_EQ(calls, 1);
        ASSERT_TRUE(continued.selection.has_value());
        EXPECT_EQ(continued.selection, render.selection);
        EXPECT_EQ(continued.selection->chain(), Chain::Liquid);
        const auto& amounts = *continued.amounts;
        // The selection carries its own peg amount and fee, and they must agree with the amounts
        // shown.
        EXPECT_EQ(continued.selection->peg_amount(), amounts.peg_amount);
        EXPECT_EQ(continued.selection->network_fee(), amounts.network_fee);
        EXPECT_EQ(amounts.total, 100'000u);
        // The real selector sets the fee from its inputs, so no exact number is pinned; the total
        // is exactly the 100,000 sat typed because the fee comes out of it.
        EXPECT_GT(amounts.network_fee, 0u);
        const auto& inputs = std::get<peg::Selection::Liquid>(continued.selection->kind).res.inputs;
        const auto coins = wallet.spendable_utxos().utxos;
        // Every input must be a coin the wallet holds. A probe coin would fail this.
        for (const auto& input : inputs) EXPECT_NE(std::ranges::find(coins, input), coins.end());
    }
    {
        SCOPED_TRACE("peg-in");
        calls = 0;
        auto wallet = peg_in_wallet(60'000).btc_coin(90'000).take();
        peg::Model model;
        model.selectors = counting;
        // The real selector uses the rate, so estimates must be there for wallet 1, or the
        // calculation would stop before selecting.
        model.estimates.emplace(DbId{1}, peg::estimates::Ready{2000, 1000, 500});
        model.amount = "0.0005";
        model.amount_is_recv = true;
        const auto render = ok(model.calc(wallet, true));
        const auto continued = ok(model.calc(wallet, true));
        EXPECT_EQ(calls, 1);
        ASSERT_TRUE(continued.selection.has_value());
        EXPECT_EQ(continued.selection, render.selection);
        const auto& amounts = *continued.amounts;
        // Receive typed: 50,000 / 0.999 rounds to 50,050, plus F; the fee comes on top.
        EXPECT_EQ(amounts.peg_amount, 50'150u);
        EXPECT_EQ(amounts.recv_amount, 50'000u);
        // The fee is added to the peg amount and not taken from it, the reverse of the peg-out
        // block, where the total was typed.
        EXPECT_EQ(amounts.total, amounts.peg_amount + amounts.network_fee);
        EXPECT_EQ(continued.selection->network_fee(), amounts.network_fee);
    }
}

// ---- Max -------------------------------------------------------------------------------------

TEST(PegMax, TypesTheWholeSpendableBalanceOfTheSendingSide) {
    // Each balance has something that must be left out: 12 units of another asset on the Liquid
    // side, and 5,000 sat in a Taproot account that is not started. Wallet 2 has a coin of 9 sat
    // but no started Bitcoin account.
    auto wallets =
        wallets_of(WalletBuilder(1)
                       .liquid(Account::P2wpkh)
                       .lbtc_coin(30'000)
                       .lbtc_coin(12, std::nullopt, build::asset(9))
                       .bitcoin(BtcAccount::P2wpkh)
                       .bitcoin(BtcAccount::P2tr, false)
                       .btc_coin(700, BtcAccount::P2wpkh)
                       .btc_coin(5'000, BtcAccount::P2tr)
                       .take(),
                   WalletBuilder(2).bitcoin(BtcAccount::P2wpkh, false).btc_coin(9).take());
    struct Case {
        const char* what;
        std::optional<ui::PegChoiceId> from;
        std::expected<std::string, std::string> amount;
    };
    const Case cases[] = {
        {"Liquid: L-BTC only", side(1, Chain::Liquid), "0.00030000"},
        {"Bitcoin: the started accounts only", side(1, Chain::Bitcoin), "0.00000700"},
        {"no started Bitcoin account: zero", side(2, Chain::Bitcoin), "0.00000000"},
        {"someone else", ui::peg_choice::External{},
         std::unexpected(texts::peg::error::pick_sending_wallet_first())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fields start away from their defaults, so a change by Max and the absence of one can
        // both be seen.
        peg::Model model;
        model.from = c.from;
        model.amount = "1";
        model.amount_is_recv = true;
        model.amount_rev = 4;
        const auto done = model.max(wallets);
        if (c.amount) {
            EXPECT_TRUE(done.has_value());
            EXPECT_EQ(model.amount, *c.amount);
            EXPECT_FALSE(model.amount_is_recv);
            // The revision goes up by one when Max writes the amount. It marks the text as
            // replaced by the model and not by typing.
            EXPECT_EQ(model.amount_rev, 5u);
        } else {
            // On failure nothing may be touched: the typed text, its side and the revision all
            // stay as they were.
            EXPECT_EQ(done, std::unexpected(c.amount.error()));
            EXPECT_EQ(model.amount, "1");
            EXPECT_TRUE(model.amount_is_recv);
            EXPECT_EQ(model.amount_rev, 4u);
        }
    }
    // A chosen side whose wallet closed falls back to the first sender; with no signing wallet
    // left that is someone else.
    peg::Model model;
    model.from = side(7, Chain::Liquid);
    // An empty set of wallets leaves no sender to fall back to, so the answer is the same as for
    // an outside sender.
    EXPECT_EQ(model.max({}), std::unexpected(texts::peg::error::pick_sending_wallet_first()));
    // Wallet 7 is not in the set either, so the first sender is used, which is the Liquid side of
    // wallet 1 with 30,000 sat.
    ASSERT_TRUE(model.max(wallets).has_value());
    EXPECT_EQ(model.amount, "0.00030000");
    // The formatted zero of an empty side is refused by the next calculation.
    model.from = side(2, Chain::Bitcoin);
    ASSERT_TRUE(model.max(wallets).has_value());
    EXPECT_EQ(model.amount, "0.00000000");
    // Max itself succeeds with zero; the refusal comes from the parser when the amount is next
    // read, before the wallet's missing account matters.
    EXPECT_EQ(model.calc(wallets.at(DbId{2}), true), std::unexpected(parser_text("0.00000000")));
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
