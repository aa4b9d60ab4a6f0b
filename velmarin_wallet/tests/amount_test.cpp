/*
 * Checks both directions between the decimal text a user types and the integer count of an asset's
 * smallest units. One table pins which texts parse_amount accepts and which message each refusal
 * gives, another pins the exact text of format_amount. A randomised test then joins the two,
 * formatting an amount and parsing the text back at each precision, so a change to one side that
 * the other does not follow shows up there.
 */
#include "velmarin_wallet/src/amount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace velmarin_wallet::amount {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Dereferences the result of try_from unchecked, so the value must lie in the range AssetPrecision
// accepts.
AssetPrecision precision(std::uint8_t value) {
    return *AssetPrecision::try_from(value);
}

std::string too_many(int p) {
    return "too many decimal places, at most " + std::to_string(p) + " allowed";
}

// The type held by `result` decides which outcome a row expects. Amounts carry the u suffix
// because a signed int would be a narrowing conversion, which the variant refuses.
struct ParseCase {
    std::string text;
    std::uint8_t precision;
    std::variant<std::uint64_t, std::string> result;  // an amount, or the message
};

TEST(AmountTest, ParsesTypedTextOrSaysWhyNot) {
    // A single dot or comma is a decimal mark, not a thousands separator: "1,000" at precision 8
    // is one whole unit, 1 * 10^8 = 100000000. Trailing zeros count as decimals, so "1.10" is
    // refused at precision 1, yet "1." passes at 0 because no digit follows the mark. Some
    // no-break space literals are split, since the hex escape would otherwise swallow the digit
    // after it.
    const std::vector<ParseCase> cases = {
        {" 1.5 ", 8, 150000000u},
        {"1,5", 8, 150000000u},
        {"1,000", 8, 100000000u},
        {"1,000,000", 8, "invalid amount"},
        {"1.000.000", 8, "invalid amount"},
        {".5", 8, 50000000u},
        {",5", 8, 50000000u},
        {"5.", 8, 500000000u},
        {"0", 8, "amount must be greater than zero"},
        {"0.0", 8, "amount must be greater than zero"},
        {"0,00000000", 8, "amount must be greater than zero"},
        {"0.000000001", 8, too_many(8)},
        {"1.0", 0, too_many(0)},
        {"1.10", 1, too_many(1)},
        {"1.", 0, 1u},
        {"0.01", 2, 1u},
        {"007", 0, 7u},
        {"-1", 8, "invalid amount"},
        {"+1", 8, "invalid amount"},
        {"1e8", 8, "invalid amount"},
        {"1 000", 8, "invalid amount"},
        {"\xC2\xBD", 8, "invalid amount"},      // ½
        {"\xD9\xA1", 0, "invalid amount"},      // Arabic-Indic one
        {"\xEF\xBC\x91", 0, "invalid amount"},  // fullwidth one
        {".", 8, "invalid amount"},
        {",", 8, "invalid amount"},
        {"..", 8, "invalid amount"},
        {"1.x", 8, "invalid amount"},
        {"184467440737.09551615", 8, kMax},
        {"184467440737.09551616", 8, "amount is too large"},
        {"184467440738", 8, "amount is too large"},
        {"18446744073709551615", 0, kMax},
        {"18446744073709551616", 0, "amount is too large"},
        {"99999999999999999999", 0, "amount is too large"},
        // A bad character is found before the size matters, and the decimals before the size.
        {"99999999999999999999x", 0, "invalid amount"},
        {"99999999999999999999.123", 2, too_many(2)},
        {"   ", 3, "amount is empty"},
        {"", 0, "amount is empty"},
        // Non-breaking, ideographic and narrow no-break spaces, a tab and line breaks.
        {"\xC2\xA0"
         "2.5\xE3\x80\x80",
         1, 25u},
        {"\xE2\x80\xAF\t2\r\n", 0, 2u},
        {"\xC2\xA0\xE3\x80\x80", 8, "amount is empty"},
        {"2\xC2\xA0"
         "5",
         1, "invalid amount"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\" precision " + std::to_string(c.precision));
        const auto parsed = parse_amount(c.text, precision(c.precision));
        if (const auto* amount = std::get_if<std::uint64_t>(&c.result)) {
            // ASSERT rather than EXPECT, since the next line dereferences the value.
            ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
            EXPECT_EQ(*parsed, *amount);
        } else {
            ASSERT_FALSE(parsed.has_value()) << *parsed;
            EXPECT_EQ(parsed.error().message, std::get<std::string>(c.result));
        }
    }
}

TEST(AmountTest, RefusesAHugeTextAsTooLargeAtOnce) {
    const std::string digits(10'000, '9');
    EXPECT_EQ(parse_amount(digits, precision(8)).error().message, "amount is too large");
    // Leading zeros add no size: 10,001 characters still give 1, so the refusal above cannot rest
    // on length alone.
    EXPECT_EQ(parse_amount(std::string(10'000, '0') + "1", precision(0)).value(), 1u);
    EXPECT_EQ(parse_amount(digits + "-", precision(8)).error().message, "invalid amount");
}

TEST(AmountTest, FormatsWithExactlyThePrecisionsDecimals) {
    struct Case {
        std::uint64_t amount;
        std::uint8_t precision;
        std::string text;
    };
    const std::vector<Case> cases = {
        {5, 2, "0.05"},
        {100, 2, "1.00"},
        {0, 8, "0.00000000"},
        {kMax, 8, "184467440737.09551615"},
        {kMax, 0, "18446744073709551615"},
        {42, 0, "42"},
        {123456789, 3, "123456.789"},
        {1, 8, "0.00000001"},
    };
    for (const Case& c : cases) {
        // int{} makes the uint8_t print as a number, not as a character.
        EXPECT_EQ(format_amount(c.amount, precision(c.precision)), c.text)
            << c.amount << " at " << int{c.precision};
    }
}

TEST(AmountTest, ParsesBackEveryFormattedAmount) {
    std::mt19937_64 random(35);
    for (std::uint8_t p = 0; p <= AssetPrecision::kMax; ++p) {
        // Zero stays out because parse_amount refuses it, so it has no round trip.
        std::vector<std::uint64_t> amounts = {1, 9, 10, 11, 99, 100, 101, kMax, kMax - 1};
        std::uint64_t scale = 1;
        for (int i = 0; i < p; ++i) scale *= 10;
        // Values around one whole unit, plus the largest whole number of units that fits: at
        // precision 8 that is 18446744073700000000, or "184467440737.00000000". At precision 0,
        // scale - 1 is zero and is skipped.
        for (std::uint64_t a : {scale - 1, scale, scale + 1, kMax / scale * scale}) {
            if (a > 0) amounts.push_back(a);
        }
        for (int i = 0; i < 2000; ++i) {
            // Spread over every order of magnitude, not only the huge ones.
            const std::uint64_t a = random() >> (random() % 64);
            if (a > 0) amounts.push_back(a);
        }
        for (std::uint64_t a : amounts) {
            const std::string text = format_amount(a, precision(p));
            const auto back = parse_amount(text, precision(p));
            ASSERT_TRUE(back.has_value()) << text << ": " << back.error().message;
            ASSERT_EQ(*back, a) << text << " at " << int{p};
        }
    }
}

}  // namespace
}  // namespace velmarin_wallet::amount
