// 32-byte identifiers and tickers: text form, JSON form and debug text.
#include "velmarin_api/src/hash_n.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/codec/src/json/codec.h"
#include "velmarin_api/src/ticker.h"

namespace velmarin_api {
namespace {

using Hash = HashN<32>;

// Checks the text form of 32-byte hashes, first directly through from_hex and to_string, then as
// fields of a small JSON record next to a ticker. The text runs opposite to storage: its last two
// digits are bytes[0]. This constant, 63 zeros and a 1, therefore stands for a first stored byte
// of 1 with zeros after it, and both the direct tests and the JSON tests build on that.
const std::string kOne = std::string(63, '0') + "1";

TEST(HashN, ParsesTheReversedTextAndShowsItInLowerCase) {
    auto one = Hash::from_hex(kOne);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->bytes[0], 1);
    // Together with the check of bytes[0] this covers the whole array, so a digit that landed in a
    // second place would be noticed.
    EXPECT_TRUE(
        std::all_of(one->bytes.begin() + 1, one->bytes.end(), [](auto b) { return b == 0; }));
    EXPECT_EQ(one->to_string(), kOne);

    // Digits in both cases, 64 in total. The first pair "00" belongs in bytes[31], the next pair
    // "11" in bytes[30] and the last pair "0b" in bytes[0], so a reader that kept the text's order
    // would fail.
    std::string mixed = "00112233445566778899AABBCCDDEEFFaAbBcCdDeEfF0123456789abcdef0A0b";
    auto parsed = Hash::from_hex(mixed);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->bytes[31], 0x00);
    EXPECT_EQ(parsed->bytes[30], 0x11);
    EXPECT_EQ(parsed->bytes[0], 0x0b);
    std::string lower = mixed;
    // Changes letters and leaves digits alone, giving the form that to_string must produce for
    // mixed-case input.
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    EXPECT_EQ(parsed->to_string(), lower);
    EXPECT_EQ(Hash::from_hex(lower), parsed);
}

// The order of the checks decides which error a text with several problems gets. 63 times 'z' is
// reported as odd and 66 times 'z' as a wrong length, although neither holds a hex digit.
TEST(HashN, ChecksOddLengthThenLengthThenEachCharacter) {
    struct Case {
        std::string text;
        std::string_view expected;
    };
    // 10 + 1 + 53 = 64 characters, so the text passes both length checks and reaches the check of
    // its characters.
    std::string g_at_10 = std::string(10, '0') + "g" + std::string(53, '0');
    // Length is counted in bytes and positions from 0. An empty text is even, so it fails on
    // length, and so does a "0x" prefix, which makes 66. With 'g' at both ends the first one,
    // position 0, is named. The two-byte character stands between 2 and 60 zeros to reach 64
    // bytes, and the error shows it whole.
    const Case cases[] = {
        {std::string(63, 'z'), "Odd number of digits"},
        {std::string(1, '0'), "Odd number of digits"},
        {std::string(62, '0'), "Invalid string length"},
        {"0x" + std::string(64, '0'), "Invalid string length"},
        {"", "Invalid string length"},
        {std::string(66, 'z'), "Invalid string length"},
        {g_at_10, "Invalid character 'g' at position 10"},
        {"g" + std::string(62, '0') + "g", "Invalid character 'g' at position 0"},
        {std::string(63, '0') + "G", "Invalid character 'G' at position 63"},
        {std::string(31, '0') + " " + std::string(32, '0'), "Invalid character ' ' at position 31"},
        // Outside text stays readable in the error, whatever bytes it holds.
        {std::string(2, '0') + "\xc3\xa9" + std::string(60, '0'),
         "Invalid character '\xc3\xa9' at position 2"},
        {std::string(4, '0') + "\n" + std::string(59, '0'),
         "Invalid character '\\n' at position 4"},
        {std::string(4, '0') + "\xff" + std::string(59, '0'),
         "Invalid character '\\xff' at position 4"},
    };
    for (const auto& c : cases) {
        auto parsed = Hash::from_hex(c.text);
        // Ends the whole test if a text is accepted, since error() on the next line needs a failed
        // result.
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed.error().what(), c.expected) << c.text;
    }
}

// Holds a hash as a required key, a hash as an optional key and a ticker, so one record covers the
// three uses.
struct Order {
    Hash order_id;
    std::optional<Hash> session_id;
    Ticker ticker;
};
// The parameter has no name and is not read; its type alone says which record is described.
constexpr auto json_record(const Order*) {
    using codec::json::field;
    // The order of the fields here is the order in which keys are written and shown in debug text,
    // so moving one changes the expected texts below.
    return codec::json::record<Order>("Order", field("order_id", &Order::order_id),
                                      field("session_id", &Order::session_id),
                                      field("ticker", &Order::ticker));
}

TEST(HashN, ReadsAndWritesItsJsonForm) {
    // Folds value and error into one string, so that the table can hold both kinds of row.
    auto read = [](std::string_view text) {
        auto value = codec::json::read<Order>(text);
        return value ? codec::json::debug_text(*value) : value.error().what();
    };
    std::string bytes = "1" + std::string(31 * 3, ' ');
    // Debug text shows the bytes as decimal numbers in stored order, not as hex. For kOne this
    // gives a 1 followed by 31 times ", 0".
    std::string shown_one = "HashN([1" + [] {
        std::string rest;
        for (int k = 0; k < 31; ++k) rest += ", 0";
        return rest;
    }() + "])";
    struct Case {
        std::string text;
        std::string expected;
    };
    // A missing session_id reads like null. Errors from the hash text get the position of the
    // string's closing quote: the opening part {"order_id":" takes 13 characters, so 63 digits end
    // at column 76 and the error says 77, while 64 digits give 78.
    const Case cases[] = {
        {R"({"order_id":")" + kOne + R"(","session_id":null,"ticker":"USDt"})",
         "Order { order_id: " + shown_one + R"(, session_id: None, ticker: Ticker("USDt") })"},
        {R"({"order_id":")" + kOne + R"(","ticker":"L-BTC"})",
         "Order { order_id: " + shown_one + R"(, session_id: None, ticker: Ticker("L-BTC") })"},
        {R"({"order_id":5,"ticker":"x"})",
         "invalid type: integer `5`, expected string at line 1 column 13"},
        {R"({"order_id":")" + std::string(63, '0') + R"(","ticker":"x"})",
         "Odd number of digits at line 1 column 77"},
        {R"({"order_id":")" + std::string(64, 'g') + R"(","ticker":"x"})",
         "Invalid character 'g' at position 0 at line 1 column 78"},
        {R"({"order_id":")" + kOne + R"(","ticker":{"value":"x"}})",
         "invalid type: map, expected a string at line 1 column 89"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.text), c.expected) << c.text;
    }

    Order order{*Hash::from_hex(kOne), std::nullopt, Ticker{"EURx"}};
    // An empty optional is written as null and not left out, although the reader accepts both.
    EXPECT_EQ(codec::json::write(order),
              R"({"order_id":")" + kOne + R"(","session_id":null,"ticker":"EURx"})");
}

}  // namespace
}  // namespace velmarin_api
