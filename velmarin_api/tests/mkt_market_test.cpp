// Market identifiers, asset pairs, trade directions and sides, and the market list.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "platform/codec/src/json/codec.h"
#include "velmarin_api/src/mkt/market.h"
#include "velmarin_api/tests/mkt_fixture.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api::mkt {
namespace {

using namespace velmarin_api::testing;

// Nothing is escaped, which is enough for the hexadecimal texts passed in here.
std::string quoted(std::string_view hex) {
    return "\"" + std::string(hex) + "\"";
}

TEST(MktMarket, ReadsAndWritesIdentifiersAsBareUnsignedNumbers) {
    EXPECT_EQ(codec::json::write(OrdId{42}), "42");
    EXPECT_EQ(codec::json::write(HistId{18446744073709551615u}), "18446744073709551615");
    // In this test the text is already the outcome of a read, since the rows read different types
    // and could not share one call in the loop.
    struct Case {
        std::string text;
        std::string expected;
    };
    // The boundary is the 64-bit unsigned range: 18446744073709551615 reads, one more is refused.
    // A number in quotes, a negative one and 42.0 are refused as well, the last although its value
    // is whole. A scalar is reported at its last character, so "42" with its quotes gives column
    // 4, while an object is reported at its opening brace, column 1.
    const Case cases[] = {
        {read_outcome<OrdId>("42"), "OrdId(42)"},
        {read_outcome<QuoteSubId>("7"), "QuoteSubId(7)"},
        {read_outcome<QuoteId>("9"), "QuoteId(9)"},
        {read_outcome<HistId>("18446744073709551615"), "HistId(18446744073709551615)"},
        {read_outcome<OrdId>(R"("42")"),
         R"(invalid type: string "42", expected u64 at line 1 column 4)"},
        {read_outcome<OrdId>("-1"), "invalid value: integer `-1`, expected u64 at line 1 column 2"},
        {read_outcome<OrdId>("42.0"),
         "invalid type: floating point `42.0`, expected u64 at line 1 column 4"},
        {read_outcome<QuoteId>("18446744073709551616"),
         "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 20"},
        {read_outcome<QuoteSubId>(R"({"value":7})"),
         "invalid type: map, expected u64 at line 1 column 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(MktMarket, ReadsAnAssetPairFromEitherFormAndWritesItsObject) {
    // Here the text is the input itself, and the loop reads it as an AssetPair.
    struct Case {
        std::string text;
        std::string expected;
    };
    // Keys may come in either order and the unknown "x" is skipped, but a repeated key is an
    // error. The columns follow from the lengths: {"base": takes 8 characters and a quoted id 66,
    // so a missing quote is noticed at the closing brace, column 75. The repeated key fails at its
    // own closing quote, 74 + 7 = 81, before its value is read. Position 1 of the character 'g'
    // counts from zero within the id, while the column, 74, is the end of the whole string.
    const Case cases[] = {
        {pair_json(), pair_debug()},
        {"[" + quoted(kBase) + "," + quoted(kQuote) + "]", pair_debug()},
        {R"({"quote":)" + quoted(kQuote) + R"(,"base":)" + quoted(kBase) + R"(,"x":0})",
         pair_debug()},
        {R"({"base":)" + quoted(kBase) + "}", "missing field `quote` at line 1 column 75"},
        {R"({"quote":)" + quoted(kQuote) + "}", "missing field `base` at line 1 column 76"},
        {"[" + quoted(kBase) + "]",
         "invalid length 1, expected struct AssetPair with 2 elements at line 1 column 68"},
        {R"({"base":)" + quoted(kBase) + R"(,"base":)" + quoted(kBase) + "}",
         "duplicate field `base` at line 1 column 81"},
        {"null", "invalid type: null, expected struct AssetPair at line 1 column 4"},
        // Asset ids are strings of exactly 64 hexadecimal digits.
        {R"({"base":1,"quote":)" + quoted(kQuote) + "}",
         "invalid type: integer `1`, expected an ASCII hex string at line 1 column 9"},
        {R"({"base":"11","quote":)" + quoted(kQuote) + "}",
         "Invalid string length at line 1 column 12"},
        {R"({"base":"1","quote":)" + quoted(kQuote) + "}",
         "Odd number of digits at line 1 column 11"},
        {R"({"base":"1g)" + std::string(kBase.substr(2)) + R"(","quote":)" + quoted(kQuote) + "}",
         "Invalid character 'g' at position 1 at line 1 column 74"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_outcome<AssetPair>(c.text), c.expected) << c.text;
    }

    // Upper-case digits read; ids are written back in lower case, in the order they were read.
    const std::string mixed = "00FF" + std::string(60, 'a');
    auto pair = codec::json::read<AssetPair>(R"({"base":")" + mixed + R"(","quote":)" +
                                             quoted(kQuote) + "}");
    ASSERT_TRUE(pair.has_value());
    // An id is stored in the reverse order of its text: the leading "00" lands in the last byte,
    // 31, and the "FF" after it in byte 30.
    EXPECT_EQ(pair->base.bytes[31], 0x00);
    EXPECT_EQ(pair->base.bytes[30], 0xff);
    EXPECT_EQ(codec::json::write(*pair),
              R"({"base":"00ff)" + std::string(60, 'a') + R"(","quote":)" + quoted(kQuote) + "}");
}

TEST(MktMarket, OrdersPairsByTheStoredBytesOfTheirAssetIds) {
    // By their texts "01..ff" comes before "ff..01"; stored reversed, the order is the other way.
    const std::string low_text = "01" + std::string(60, '0') + "ff";
    const std::string high_text = "ff" + std::string(60, '0') + "01";
    // The check inside is an EXPECT because gtest's ASSERT macros return without a value and
    // cannot be used in a function that returns one.
    auto read_pair = [](std::string_view base, std::string_view quote) {
        auto pair = codec::json::read<AssetPair>("[" + quoted(base) + "," + quoted(quote) + "]");
        EXPECT_TRUE(pair.has_value());
        return *pair;
    };
    // Both pairs have the same base, so only the quote can decide between them.
    AssetPair quote_low_text = read_pair(kBase, low_text);
    AssetPair quote_high_text = read_pair(kBase, high_text);
    // The last two digits of a text are its byte 0: 01 for high_text and ff for low_text.
    // Comparing from byte 0 therefore puts high_text first.
    EXPECT_LT(quote_high_text, quote_low_text);
    // The base decides before the quote.
    AssetPair base_high_text = read_pair(high_text, low_text);
    // The quotes are crossed so that they pull the other way: by quote alone base_low_text would
    // come first. The expected order holds only if the base is compared before the quote.
    AssetPair base_low_text = read_pair(low_text, high_text);
    EXPECT_LT(base_high_text, base_low_text);

    std::map<AssetPair, int> markets;
    markets[quote_low_text] = 1;
    markets[quote_high_text] = 2;
    // This pair is read afresh from text, so it finds the existing entry by value and replaces its
    // 1 with 3; the map keeps two entries.
    markets[read_pair(kBase, low_text)] = 3;  // the same pair again
    ASSERT_EQ(markets.size(), 2u);
    // Iteration follows the stored order, so the pair with high_text as its quote comes first
    // although it was inserted second.
    EXPECT_EQ(markets.begin()->second, 2);
    EXPECT_EQ(markets.rbegin()->second, 3);
}

TEST(MktMarket, ReadsTradeDirectionsAndSidesByTheirExactNames) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // A name without data may be written as a string or as an object with null as the value; an
    // empty object instead of null fails at its opening brace, column 9. Letter case matters, and
    // the message repeats the name as it was given. A number is neither of the two forms, so it
    // fails as "expected value" before any name is looked at.
    const Case cases[] = {
        {read_outcome<TradeDir>(R"("Sell")"), "Sell"},
        {read_outcome<TradeDir>(R"({"Sell":null})"), "Sell"},
        {read_outcome<TradeDir>(R"("Buy")"), "Buy"},
        {read_outcome<TradeDir>(R"("SELL")"),
         "unknown variant `SELL`, expected `Sell` or `Buy` at line 1 column 6"},
        {read_outcome<TradeDir>(R"("sell")"),
         "unknown variant `sell`, expected `Sell` or `Buy` at line 1 column 6"},
        {read_outcome<TradeDir>(R"({"Sell":{}})"),
         "invalid type: map, expected unit at line 1 column 9"},
        {read_outcome<AssetType>(R"("Quote")"), "Quote"},
        {read_outcome<AssetType>(R"({"Base":null})"), "Base"},
        {read_outcome<AssetType>(R"("base")"),
         "unknown variant `base`, expected `Base` or `Quote` at line 1 column 6"},
        {read_outcome<AssetType>("0"), "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, c.expected);
    }
    // Of the two forms that can be read, writing uses the bare string.
    EXPECT_EQ(codec::json::write(TradeDir::Buy), R"("Buy")");
    EXPECT_EQ(codec::json::write(AssetType::Quote), R"("Quote")");
}

TEST(MktMarket, ReadsTheMarketListAndItsNotifications) {
    // This one market serves as the input by itself, as an element of the list and as the payload
    // of the added-market notification, with one debug text to match.
    const std::string info =
        R"({"asset_pair":)" + pair_json() + R"(,"fee_asset":"Quote","type":"Amp"})";
    const std::string info_debug =
        "MarketInfo { asset_pair: " + pair_debug() + ", fee_asset: Quote, type_: Amp }";
    struct Case {
        std::string text;
        std::string expected;
    };
    // With "type_" as the key, the text is read to its closing brace at column 199: the unknown
    // key is skipped and "type" is then found missing. Both lists of ListMarketsResponse are
    // required, even if empty. The two prices are optional in an object, by absence or null, but
    // an array needs all three elements. The integers 2 and 0 read as 2.0 and 0.0, while 1e-310 is
    // below the smallest normal double and is refused, printed as "0.", 309 zeros and "1".
    const Case cases[] = {
        {read_outcome<MarketInfo>(info), info_debug},
        {read_outcome<MarketInfo>("[" + pair_json() + R"(,"Base","Stablecoin"])"),
         "MarketInfo { asset_pair: " + pair_debug() + ", fee_asset: Base, type_: Stablecoin }"},
        // The field is named type_, the key is "type".
        {read_outcome<MarketInfo>(R"({"asset_pair":)" + pair_json() +
                                  R"(,"fee_asset":"Quote","type_":"Amp"})"),
         "missing field `type` at line 1 column 199"},
        {read_outcome<MarketInfo>(R"({"asset_pair":)" + pair_json() + R"(,"type":"Token"})"),
         "missing field `fee_asset` at line 1 column 180"},

        {read_outcome<ListMarketsResponse>(R"({"markets":[],"token_quotes":[]})"),
         "ListMarketsResponse { markets: [], token_quotes: [] }"},
        {read_outcome<ListMarketsResponse>(R"({"markets":[)" + info + R"(],"token_quotes":[)" +
                                           quoted(kQuote) + "]}"),
         "ListMarketsResponse { markets: [" + info_debug + "], token_quotes: [" +
             std::string(kQuote) + "] }"},
        {read_outcome<ListMarketsResponse>(R"({"markets":[]})"),
         "missing field `token_quotes` at line 1 column 14"},
        {read_outcome<ListMarketsResponse>(R"({"token_quotes":[]})"),
         "missing field `markets` at line 1 column 19"},
        {read_outcome<ListMarketsResponse>("7"),
         "invalid type: integer `7`, expected struct ListMarketsResponse at line 1 column 1"},

        {read_outcome<MarketAddedNotif>(R"({"market":)" + info + "}"),
         "MarketAddedNotif { market: " + info_debug + " }"},
        {read_outcome<MarketAddedNotif>("[]"),
         "invalid length 0, expected struct MarketAddedNotif with 1 element at line 1 column 2"},
        {read_outcome<MarketRemovedNotif>("[" + pair_json() + "]"),
         "MarketRemovedNotif { asset_pair: " + pair_debug() + " }"},

        {read_outcome<MarketPriceNotif>(R"({"asset_pair":)" + pair_json() + "}"),
         "MarketPriceNotif { asset_pair: " + pair_debug() +
             ", ind_price: None, last_price: None }"},
        {read_outcome<MarketPriceNotif>(R"({"asset_pair":)" + pair_json() +
                                        R"(,"ind_price":null,"last_price":1.5})"),
         "MarketPriceNotif { asset_pair: " + pair_debug() +
             ", ind_price: None, last_price: Some(NormalFloat(1.5)) }"},
        {read_outcome<MarketPriceNotif>("[" + pair_json() + ",2,0]"),
         "MarketPriceNotif { asset_pair: " + pair_debug() +
             ", ind_price: Some(NormalFloat(2.0)), last_price: Some(NormalFloat(0.0)) }"},
        {read_outcome<MarketPriceNotif>("[" + pair_json() + ",2]"),
         "invalid length 2, expected struct MarketPriceNotif with 3 elements at line 1 column 154"},
        {read_outcome<MarketPriceNotif>(R"({"asset_pair":)" + pair_json() +
                                        R"(,"last_price":1e-310})"),
         "invalid float value: 0." + std::string(309, '0') + "1 at line 1 column 184"},
    };
    for (const auto& c : cases) {
        // The rows were read while the table was built, so a mismatch shows the outcome and the
        // expected text but not the input.
        EXPECT_EQ(c.text, c.expected);
    }
}

}  // namespace
}  // namespace velmarin_api::mkt
