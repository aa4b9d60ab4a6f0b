// The peg form's fee-rate choices, the estimates request, and the rate and percentage texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "generated/velmarin_desktop/model_texts.h"
#include "velmarin_desktop/src/model/peg/fee_rates.h"
#include "velmarin_desktop/tests/peg_fixture.h"
#include "velmarin_wallet/src/amount.h"

namespace velmarin_desktop::model::testing {
namespace {

using namespace peg_test;
using ui::Chain;
using Rate = std::expected<double, std::string>;
using BtcRate = std::expected<std::uint64_t, std::string>;

// Non-finite inputs for the text tests at the end, where a rate or share that is no ordinary
// number must still format as digits.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The amount parser's own text for `text` at three decimals, which must reach the user as it is.
std::string parser_text(std::string_view text) {
    // Three decimals is the limit here, so "1.0005" with its fourth decimal is refused by the
    // parser itself, before the bounds on the rate matter.
    const auto parsed = velmarin_wallet::amount::parse_amount(
        text, velmarin_wallet::amount::AssetPrecision::try_from(3).value());
    // If the parser ever accepts `text`, this records a failure and the helper returns an empty
    // string, since calling `error()` on a parsed value would be undefined.
    EXPECT_FALSE(parsed.has_value()) << text;
    return parsed ? std::string() : parsed.error().what();
}

// Wraps the text so that failing rows fit the same `Rate` column as plain numbers.
Rate fails(std::string text) {
    return std::unexpected(std::move(text));
}

// Both bounds are inclusive, outer blanks are ignored and a comma counts as the decimal point. The
// kind of failure matters too: blank input has its own text, "0" gets the parser's error rather
// than the too-low one, and "0.999" parses first and then fails the lower bound.
TEST(PegCustomFeeRate, AcceptsOneToFiveThousandSatPerVbyteWithThreeDecimals) {
    struct Case {
        const char* text;
        Rate rate;
    };
    const Case cases[] = {
        {"1", 1.0},
        {"5000", 5000.0},
        {" 2.5 ", 2.5},
        {"1,5", 1.5},
        {"1.001", 1.001},
        {"0.999", fails(texts::common::fee_rate_too_low())},
        {"5000.001", fails(texts::common::fee_rate_too_high({.max = 5000}))},
        {"1.0005", fails(texts::common::invalid_fee_rate({.err = parser_text("1.0005")}))},
        {"fast", fails(texts::common::invalid_fee_rate({.err = parser_text("fast")}))},
        {"0", fails(texts::common::invalid_fee_rate({.err = parser_text("0")}))},
        {"", fails(texts::peg::error::fee_rate_empty())},
        {" \t ", fails(texts::peg::error::fee_rate_empty())},
    };
    // The comparison is exact, with no tolerance, so "1.001" has to give the same double as the
    // literal 1.001.
    for (const auto& c : cases) EXPECT_EQ(peg::parse_custom_fee_rate(c.text), c.rate) << c.text;
}

// Results are whole units of which 250 make 1 sat/vB: a custom "2.5" gives 2.5 * 250 = 625, and
// "1.001" gives 250.25, which becomes 250. Rows 0 to 2 are the estimates and row 3 is custom; no
// row, or one past custom, falls back to row 1.
TEST(PegBtcFeeRate, ChoosesAnEstimateRowOrTheCustomRate) {
    const auto wallet = WalletBuilder(1).bitcoin(BtcAccount::P2wpkh).take();
    const peg::Estimates ready = peg::estimates::Ready{1000, 750, 500};
    struct Case {
        const char* what;
        // Empty means the model has no entry for the wallet, which is a different state from
        // `Requested`, though both must report the waiting text.
        std::optional<peg::Estimates> estimates;
        std::optional<std::size_t> index;
        const char* custom;
        BtcRate rate;
    };
    const auto waiting = std::unexpected(texts::peg::status::waiting_btc_fee_rates());
    const Case cases[] = {
        {"not asked yet", std::nullopt, 0, "2", waiting},
        {"asked, no answer", peg::estimates::Requested{}, 0, "2", waiting},
        {"no row chosen: normal", ready, std::nullopt, "", 750},
        {"fast", ready, 0, "", 1000},
        {"slow", ready, 2, "", 500},
        {"custom", ready, 3, "2.5", 625},
        {"custom 1.001 rounds to 250", ready, 3, "1.001", 250},
        {"a row past custom: normal", ready, 7, "2.5", 750},
        {"custom fails with its text", ready, 3, "",
         std::unexpected(texts::peg::error::fee_rate_empty())},
        {"failed estimates: custom even on row 0", peg::estimates::Failed{}, 0, "3", 750},
        {"failed estimates, no row", peg::estimates::Failed{}, std::nullopt, "0.999",
         std::unexpected(texts::common::fee_rate_too_low())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh model for each case keeps an estimate stored by one row from leaking into the
        // next.
        peg::Model model;
        if (c.estimates) model.estimates.emplace(wallet.id, *c.estimates);
        model.fee_rate_index = c.index;
        model.custom_fee_rate = c.custom;
        EXPECT_EQ(model.btc_fee_rate(wallet), c.rate);
    }
}

// The custom row comes right after the server's rates, so with three rates it is index 3. An index
// past it falls back to the first rate, as no choice does: index 4 gives 12.5 even with "7.25"
// typed.
TEST(PegPayoutFeeRate, ChoosesAServerRateOrTheCustomRowAfterThem) {
    auto three = WalletBuilder(1).rates({{1, 12.5}, {3, 4.0}, {6, 1.25}}).take();
    struct Case {
        std::optional<std::size_t> index;
        const char* custom;
        Rate rate;
    };
    const Case cases[] = {
        {std::nullopt, "", 12.5},
        {1, "", 4.0},
        {2, "", 1.25},
        {3, "7.25", 7.25},
        {3, "", fails(texts::peg::error::fee_rate_empty())},
        {4, "7.25", 12.5},
    };
    for (const auto& c : cases) {
        // The 99 only stands for "no index" in the failure message; it is never passed to the
        // function.
        EXPECT_EQ(peg::payout_fee_rate(three, c.index, c.custom), c.rate)
            << (c.index ? *c.index : 99);
    }
    // A wallet with no server status and one whose status lists no rates both wait. With an empty
    // list, index 0 would be the custom row by position, yet the typed "5" must not be used.
    const auto waiting = fails(texts::peg::status::waiting_server_fee_rates());
    auto none = WalletBuilder(2).take();
    EXPECT_EQ(peg::payout_fee_rate(none, 0, "5"), waiting);
    auto empty = WalletBuilder(3).rates({}).take();
    EXPECT_EQ(peg::payout_fee_rate(empty, 0, "5"), waiting);
    EXPECT_EQ(peg::payout_fee_labels(none, 0), std::nullopt);
    EXPECT_EQ(peg::payout_fee_labels(empty, 0), std::nullopt);
}

// The second field is the row shown as chosen. It falls back to 0 for no index or one past custom,
// matching the row whose rate `payout_fee_rate` uses, so the form shows the rate it applies.
TEST(PegPayoutFeeLabels, NameEachServerRateThenCustom) {
    auto wallet = WalletBuilder(1).rates({{1, 12.5}, {3, 4.0}, {6, 1.25}}).take();
    const std::vector<std::string> labels = {
        texts::peg::fee_rate::next_block({.rate = "12.5 sat/vB"}),
        texts::peg::fee_rate::blocks({.blocks = 3, .rate = "4 sat/vB"}),
        texts::peg::fee_rate::blocks({.blocks = 6, .rate = "1.25 sat/vB"}),
        texts::peg::fee_rate::custom(),
    };
    EXPECT_EQ(peg::payout_fee_labels(wallet, std::nullopt), (peg::PayoutFeeLabels{labels, 0}));
    EXPECT_EQ(peg::payout_fee_labels(wallet, 3), (peg::PayoutFeeLabels{labels, 3}));
    EXPECT_EQ(peg::payout_fee_labels(wallet, 4), (peg::PayoutFeeLabels{labels, 0}));

    // Block counts of 1 or less, negative ones included, read as the next block; 2 is the first
    // count that is spelled out.
    for (const std::int32_t blocks : {1, 0, -3}) {
        EXPECT_EQ(peg::fee_rate_label({blocks, {2}}),
                  texts::peg::fee_rate::next_block({.rate = "2 sat/vB"}))
            << blocks;
    }
    EXPECT_EQ(peg::fee_rate_label({2, {2}}),
              texts::peg::fee_rate::blocks({.blocks = 2, .rate = "2 sat/vB"}));
}

// The comparison is strict, so a rate equal to the next-block rate is not held while 4.999 against
// 5.0 is. The second field passes on the rate compared with; without a server value it is empty
// and even 0.1 is not held.
TEST(PegPayoutHeldBy, WaitsOnlyBelowTheNextBlockRate) {
    auto wallet = WalletBuilder(1).value(sv::PegOutNextBlockFeeRate{{5.0}}).take();
    EXPECT_EQ(peg::payout_held_by(wallet, 5.0), (peg::PayoutHold{false, 5.0}));
    EXPECT_EQ(peg::payout_held_by(wallet, 4.999), (peg::PayoutHold{true, 5.0}));
    EXPECT_EQ(peg::payout_held_by(wallet, 6), (peg::PayoutHold{false, 5.0}));
    EXPECT_EQ(peg::payout_held_by(WalletBuilder(2).take(), 0.1),
              (peg::PayoutHold{false, std::nullopt}));
}

TEST(PegFetchEstimates, AsksOncePerWalletForABitcoinSender) {
    auto wallets =
        wallets_of(WalletBuilder(1).liquid(Account::P2wpkh).bitcoin(BtcAccount::P2wpkh).take(),
                   WalletBuilder(2).bitcoin(BtcAccount::P2tr).take());
    // The builder gives every Bitcoin account an Electrum id, so it is removed here to get a
    // wallet without a connection.
    wallets.at(DbId{2}).btc_accounts.at(BtcAccount::P2tr).electrum_id.reset();
    const auto electrum = *wallets.at(DbId{1}).btc_electrum_id();

    peg::Model model;
    // The first sender is wallet 1's Liquid side: nothing to ask.
    EXPECT_TRUE(std::holds_alternative<peg::Outcome::None>(model.fetch_estimates(wallets).kind));
    model.from = side(1, Chain::Bitcoin);
    // The outcome needs a name because `fetch` points into it.
    auto asked = model.fetch_estimates(wallets);
    const auto* fetch = std::get_if<peg::Outcome::FetchEstimates>(&asked.kind);
    // A fatal check, as the next lines dereference the pointer.
    ASSERT_NE(fetch, nullptr);
    EXPECT_EQ(fetch->wallet, DbId{1});
    EXPECT_EQ(fetch->electrum, electrum);
    // The request is marked when it is handed out, not when its answer arrives, so a repeated call
    // in between asks nothing.
    EXPECT_EQ(model.estimates.at(DbId{1}), peg::Estimates(peg::estimates::Requested{}));
    // Never again, whatever the answer was.
    EXPECT_TRUE(std::holds_alternative<peg::Outcome::None>(model.fetch_estimates(wallets).kind));
    model.estimates.at(DbId{1}) = peg::estimates::Failed{};
    EXPECT_TRUE(std::holds_alternative<peg::Outcome::None>(model.fetch_estimates(wallets).kind));

    // Without a Bitcoin Electrum connection nothing is asked, nor marked as asked.
    model.from = side(2, Chain::Bitcoin);
    EXPECT_TRUE(std::holds_alternative<peg::Outcome::None>(model.fetch_estimates(wallets).kind));
    // The entry must stay absent because an existing one, even `Failed`, stops further requests,
    // as wallet 1 showed.
    EXPECT_FALSE(model.estimates.contains(DbId{2}));
    model.from = ui::peg_choice::External{};
    EXPECT_TRUE(std::holds_alternative<peg::Outcome::None>(model.fetch_estimates(wallets).kind));
}

// Texts keep at most three decimals and drop trailing zeros. NaN and negative infinity read as 0,
// and positive infinity as the largest 64-bit unsigned value.
TEST(PegRateTexts, KeepOnlyTheDecimalsThatCount) {
    struct Case {
        double value;
        const char* text;
    };
    const Case rates[] = {
        {2, "2 sat/vB"},
        {1.5, "1.5 sat/vB"},
        {0.1234, "0.123 sat/vB"},
        {10, "10 sat/vB"},
        {100, "100 sat/vB"},
        {0, "0 sat/vB"},
        {0.0625, "0.062 sat/vB"},  // an exact tie goes to the even digit
        // Server values that are no number read as the amounts they saturate to.
        {kNan, "0 sat/vB"},
        {-kInf, "0 sat/vB"},
        {kInf, "18446744073709551615 sat/vB"},
    };
    for (const auto& c : rates) EXPECT_EQ(peg::format_fee_rate(c.value), c.text) << c.value;

    // The reverse of the custom-rate conversion: 1100 / 250 = 4.4 and 251 / 250 = 1.004. One unit
    // is 0.004 sat/vB, so three decimals show every whole value exactly.
    const std::pair<std::uint64_t, const char*> btc_rates[] = {
        {1000, "4 sat/vB"},    {1100, "4.4 sat/vB"}, {250, "1 sat/vB"},
        {251, "1.004 sat/vB"}, {0, "0 sat/vB"},
    };
    for (const auto& [value, text] : btc_rates) EXPECT_EQ(peg::format_btc_fee_rate(value), text);

    // Inputs are shares of one, multiplied by 100 for display: 0.0025 reads as 0.25%, and 0.00001
    // as 0.001%, which uses all three decimals.
    const Case percents[] = {
        {0.001, "0.1%"},     {0.0025, "0.25%"}, {0.01, "1%"},
        {0.1, "10%"},        {1, "100%"},       {0, "0%"},
        {0.00001, "0.001%"}, {kNan, "0%"},      {kInf, "18446744073709551615%"},
    };
    for (const auto& c : percents) EXPECT_EQ(peg::format_percent(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
