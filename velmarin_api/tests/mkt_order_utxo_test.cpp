// The outpoint text of the market API and the records that register, withdraw and report the
// client's unspent outputs.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/codec/src/json/codec.h"
#include "velmarin_api/src/mkt/order_utxo.h"
#include "velmarin_api/tests/mkt_fixture.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api::mkt {
namespace {

using namespace velmarin_api::testing;

// The same outpoint is parsed with and without the prefix and the two records are compared, so the
// prefix may leave no trace in what is kept. Writing puts it back in either case.
TEST(MktOrderUtxo, ParsesOutpointsWithOrWithoutThePrefixAndWritesThePrefix) {
    const std::string with_prefix = "[elements]" + std::string(kTxid) + ":7";
    auto prefixed = OutPoint::parse(with_prefix);
    auto bare = OutPoint::parse(std::string(kTxid) + ":7");
    ASSERT_TRUE(prefixed.has_value());
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(*prefixed, *bare);
    // The two ends of the array fix the byte order of the parse: filling it the other way round
    // would swap 0xab and 0x01.
    EXPECT_EQ(prefixed->txid.bytes[31], 0xab);
    EXPECT_EQ(prefixed->txid.bytes[0], 0x01);
    EXPECT_EQ(prefixed->vout, 7u);
    EXPECT_EQ(bare->to_string(), with_prefix);
    // The JSON form is the prefixed text in quotes, while the debug text spells out the fields and
    // leaves the prefix out.
    EXPECT_EQ(codec::json::write(*bare), "\"" + with_prefix + "\"");
    EXPECT_EQ(codec::json::debug_text(*bare),
              "OutPoint { txid: " + std::string(kTxid) + ", vout: 7 }");

    // Upper-case digits give the same txid, because equality goes by the parsed bytes and not by
    // the text.
    auto from_upper = OutPoint::parse(testing::upper(kTxid) + ":7");
    ASSERT_TRUE(from_upper.has_value());
    EXPECT_EQ(*from_upper, *bare);
}

TEST(MktOrderUtxo, RefusesOutpointTextsThatAreNotATxidAndA32BitIndex) {
    const std::string txid(kTxid);
    const std::string bad_index = "invalid outpoint: the output index is not a 32-bit number";
    struct Case {
        std::string text;
        std::string expected;  // the parsed outpoint's text, or the error
    };
    // The index runs to 2^32 - 1 = 4294967295, and one more is refused; leading zeros are dropped,
    // so `007` writes as 7. The text splits at the first colon, so `:1:2` leaves `1:2` as a bad
    // index. One prefix is cut off at most: a second `[elements]` stays with the txid and makes it
    // 74 characters long. The `[bitcoin]` row has 9 + 55 = 64 characters, so its length passes and
    // the bracket fails. A txid of 63 digits is reported as odd, not as too short.
    const Case cases[] = {
        {txid + ":0", "[elements]" + txid + ":0"},
        {txid + ":4294967295", "[elements]" + txid + ":4294967295"},
        {txid + ":007", "[elements]" + txid + ":7"},
        {txid + ":4294967296", bad_index},
        {txid + ":", bad_index},
        {txid + ":+1", bad_index},
        {txid + ":-1", bad_index},
        {txid + ": 1", bad_index},
        {txid + ":1 ", bad_index},
        {txid + ":1:2", bad_index},
        {txid + ":0x1", bad_index},
        {txid, "invalid outpoint: missing `:`"},
        {"", "invalid outpoint: missing `:`"},
        {"[elements]", "invalid outpoint: missing `:`"},
        {":1", "invalid outpoint txid: Invalid string length"},
        {txid.substr(1) + ":1", "invalid outpoint txid: Odd number of digits"},
        {txid + "00:1", "invalid outpoint txid: Invalid string length"},
        {"[bitcoin]" + txid.substr(0, 55) + ":1",
         "invalid outpoint txid: Invalid character '[' at position 0"},
        {"[elements][elements]" + txid + ":1", "invalid outpoint txid: Invalid string length"},
        {"zz" + txid.substr(2) + ":1",
         "invalid outpoint txid: Invalid character 'z' at position 0"},
    };
    for (const auto& c : cases) {
        auto parsed = OutPoint::parse(c.text);
        // Text and error share one comparison, so a row that parses when it should fail prints
        // what it was parsed as.
        EXPECT_EQ(parsed ? parsed->to_string() : parsed.error(), c.expected) << c.text;
    }
}

TEST(MktOrderUtxo, WritesTheRequestsInListOrder) {
    // An empty list still writes its key, with `[]` as the value.
    EXPECT_EQ(codec::json::write(AddUtxosRequest{}), R"({"utxos":[]})");
    EXPECT_EQ(codec::json::write(RemoveUtxosRequest{}), R"({"utxos":[]})");

    // A coin as the server API writes it; here it only has to come back unchanged.
    const std::string utxo(kUtxo);
    auto coin = codec::json::read<Utxo>(utxo);
    ASSERT_TRUE(coin.has_value()) << coin.error().what();
    AddUtxosRequest add;
    add.utxos.push_back(*coin);
    // The same coin goes in twice to show that duplicates are kept.
    add.utxos.push_back(*coin);
    EXPECT_EQ(codec::json::write(add), R"({"utxos":[)" + utxo + "," + utxo + "]}");

    auto second = OutPoint::parse(std::string(kTxid) + ":1");
    auto first = OutPoint::parse(std::string(kTxid) + ":0");
    // Index 1 stands before index 0, so a writer that sorted the outpoints would fail here.
    RemoveUtxosRequest remove{{*second, *first}};
    EXPECT_EQ(codec::json::write(remove), R"({"utxos":["[elements])" + std::string(kTxid) +
                                              R"(:1","[elements])" + std::string(kTxid) +
                                              R"(:0"]})");
}

TEST(MktOrderUtxo, ReadsTheResultsAndNotifications) {
    const std::string txid(kTxid);
    const std::string point = "OutPoint { txid: " + txid + ", vout: 2 }";
    struct Case {
        std::string text;
        std::string expected;
    };
    // The columns tell where a read gives up. A repeated key fails at the end of its name, column
    // 19, before its value is read; a missing key is noticed at the closing brace; a bad outpoint
    // fails at its closing quote. RemoveUtxosResponse has no fields, so even a `utxos` list
    // holding `junk` is skipped as an unknown key, yet null is still refused. For UtxoRemovedNotif
    // the key `utxos` is unknown too, which leaves `utxo` missing.
    const Case cases[] = {
        {read_outcome<AddUtxosResponse>(R"({"utxos":[")" + txid + R"(:2","[elements])" + txid +
                                        R"(:0"]})"),
         "AddUtxosResponse { utxos: [" + point + ", OutPoint { txid: " + txid + ", vout: 0 }] }"},
        {read_outcome<AddUtxosResponse>(R"({"utxos":[]})"), "AddUtxosResponse { utxos: [] }"},
        {read_outcome<AddUtxosResponse>(R"({})"), "missing field `utxos` at line 1 column 2"},
        {read_outcome<AddUtxosResponse>(R"({"utxos":[],"utxos":[]})"),
         "duplicate field `utxos` at line 1 column 19"},
        {read_outcome<AddUtxosResponse>(R"({"utxos":["x:1"]})"),
         "invalid outpoint txid: Odd number of digits at line 1 column 15"},
        {read_outcome<AddUtxosResponse>(R"("utxos")"),
         R"(invalid type: string "utxos", expected struct AddUtxosResponse at line 1 column 7)"},

        {read_outcome<RemoveUtxosResponse>("{}"), "RemoveUtxosResponse"},
        {read_outcome<RemoveUtxosResponse>(R"({"utxos":["junk"],"n":1})"), "RemoveUtxosResponse"},
        {read_outcome<RemoveUtxosResponse>("null"),
         "invalid type: null, expected struct RemoveUtxosResponse at line 1 column 4"},

        {read_outcome<UtxoAddedNotif>(R"({"utxo":"[elements])" + txid + R"(:2"})"),
         "UtxoAddedNotif { utxo: " + point + " }"},
        {read_outcome<UtxoAddedNotif>(R"([")" + txid + R"(:2"])"),
         "UtxoAddedNotif { utxo: " + point + " }"},
        {read_outcome<UtxoAddedNotif>(R"({"utxo":{"txid":")" + txid + R"(","vout":2}})"),
         "invalid type: map, expected a string at line 1 column 9"},
        {read_outcome<UtxoAddedNotif>("[]"),
         "invalid length 0, expected struct UtxoAddedNotif with 1 element at line 1 column 2"},
        {read_outcome<UtxoAddedNotif>(R"(["[elements])" + txid + R"(:2",1])"),
         "trailing characters at line 1 column 81"},
        {read_outcome<UtxoRemovedNotif>(R"({"utxo":"[elements])" + txid + R"(:2","extra":[1,2]})"),
         "UtxoRemovedNotif { utxo: " + point + " }"},
        {read_outcome<UtxoRemovedNotif>(R"({"utxos":"[elements])" + txid + R"(:2"})"),
         "missing field `utxo` at line 1 column 88"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, c.expected);
    }
}

}  // namespace
}  // namespace velmarin_api::mkt
