// Quotes and the taker's side of an instant swap: a scripted conversation read and written
// exactly, the ephemeral secret keys (checked, and never shown), quote statuses in every form, and
// the other records of the family.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codec/src/json/codec.h"
#include "platform/elements/src/transaction.h"
#include "testing/support/vector_loader/src/vector_loader.h"
#include "velmarin_api/src/message.h"
#include "velmarin_api/src/mkt/quote.h"
#include "velmarin_api/tests/mkt_fixture.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api::mkt {
namespace {

using namespace velmarin_api::testing;

// Two valid secret keys, and the group order, which is not one.
constexpr std::string_view kReceiveKey =
    "e8f32e723decf4051aefac8e2c93c9c5b214313817cdb01a1494b917c8436b35";
constexpr std::string_view kChangeKey =
    "5c9a2f0b7e31d8a4c6f1e2b3a4958677d8e9fab0c1d2e3f405162738495a6b7c";
// Valid keys run from 1 to this value minus 1, so it is the lowest number refused for being too
// large. The validity table below also reads its neighbour ending in 40, which must pass.
constexpr std::string_view kOrder =
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
// Gives the text a key should have in debug output. It takes the hash from the key class itself,
// so it cannot tell whether that hash is a good one; the test of the debug and error texts checks
// this apart.
std::string shown(std::string_view key) {
    auto parsed = SecretKey::from_hex(key);
    EXPECT_TRUE(parsed.has_value());
    return "SecretKey(hash: " + parsed->fingerprint() + ")";
}

// The messages of one instant swap, in the order the flow exchanges them: each written request
// with its exact bytes, each received text with what it reads as.
struct Step {
    std::string actual;  // the written request, or what the received text read as
    std::string expected;
};

// Two tests walk these steps: one compares the texts, the other searches them for key digits. The
// requests are written and the replies read while the list is being built, so a step holds
// finished strings. The ids 20 to 24 tie each written request to the result read after it.
std::vector<Step> instant_swap() {
    StartQuotesRequest start;
    start.asset_pair = pair();
    start.asset_type = AssetType::Base;
    start.amount = 100000;
    start.trade_dir = TradeDir::Sell;
    start.utxos = {coin()};
    start.receive_address = address(kReceiveAddress);
    start.change_address = address(kChangeAddress);
    start.instant_swap = true;

    // The text stops right before the status. A row adds the status and then two braces, one for
    // the notification record and one for the object around it.
    const std::string quote_head =
        R"({"quote":{"quote_sub_id":5,"asset_pair":)" + pair_json() +
        R"(,"asset_type":"Base","amount":100000,"trade_dir":"Sell","status":)";
    // This also stops at the status, and a row closes it with ` })))`: the brace of QuoteNotif and
    // the brackets of Quote, Market and Notification.
    const std::string quote_debug =
        "Notification(Market(Quote(QuoteNotif { quote_sub_id: "
        "QuoteSubId(5), asset_pair: " +
        pair_debug() + ", asset_type: Base, amount: 100000, trade_dir: Sell, status: ";
    // The object and the array form must both read as this. In the array the values stand in the
    // same order: 9, 100000, 2500000, 125, 40, 30000.
    const std::string success_debug =
        "Success { quote_id: QuoteId(9), base_amount: 100000, quote_amount: 2500000, "
        "server_fee: 125, fixed_fee: 40, ttl: DurationMs(30000) }";
    // The PSET is carried as plain text and is not taken apart on reading: a table further down
    // reads "p" in its place. Here it has to come back unchanged.
    const std::string pset = "cHNldP8BAgQCAAAAAQQBAAEFAQABBgEDAfsEAgAAAAA=";
    // The text ends just after the opening quote of the key, so a row goes on with the digits and
    // can put good or bad ones there.
    const std::string get_quote_head =
        R"({"get_quote":{"pset":")" + pset + R"(","ttl":60000,"receive_ephemeral_sk":")";
    const std::string get_quote_debug =
        R"(Response(Some(Int(21)), Ok(Market(GetQuote(GetQuoteResponse { pset: ")" + pset +
        R"(", ttl: DurationMs(60000), receive_ephemeral_sk: )" + shown(kReceiveKey) +
        ", change_ephemeral_sk: ";
    // Lower-case digits are expected for both results that carry a txid, although the broadcast
    // result is given it in upper case.
    const std::string txid_debug = str(kTxid);

    // Both refused keys are reported at their closing quote. The bad change key fails at column
    // 298 and the bad receive key at 209, which is 89 characters apart: a comma, the quoted name
    // with 21, a colon and the quoted key with 66. Upper-case keys give the same hashes as
    // lower-case ones, and a missing change key reads as None. In the `tx_broadcast` row the
    // transaction is kept as text, so ten digits that form no complete transaction are accepted.
    return {
        {write_market(20, start),
         R"({"Request":[{"Int":20},{"Market":{"start_quotes":{"asset_pair":)" + pair_json() +
             R"(,"asset_type":"Base","amount":100000,"trade_dir":"Sell","utxos":[)" + str(kUtxo) +
             R"(],"receive_address":")" + str(kReceiveAddress) + R"(","change_address":")" +
             str(kChangeAddress) +
             R"(","order_id":null,"private_id":null,"instant_swap":true,"dealer_filter":null}}}]})"},
        {message_outcome(
             market_result(20, R"({"start_quotes":{"quote_sub_id":5,"fee_asset":"Quote"}})")),
         "Response(Some(Int(20)), Ok(Market(StartQuotes(StartQuotesResponse { quote_sub_id: "
         "QuoteSubId(5), fee_asset: Quote }))))"},

        // The quotes of the subscription, each status in its object and its array form.
        {message_outcome(market_notification(
             quote_head + R"({"Success":{"quote_id":9,"base_amount":100000,)"
                          R"("quote_amount":2500000,"server_fee":125,"fixed_fee":40,)"
                          R"("ttl":30000}}}})")),
         quote_debug + success_debug + " })))"},
        {message_outcome(
             market_notification(quote_head + R"({"Success":[9,100000,2500000,125,40,30000]}}})")),
         quote_debug + success_debug + " })))"},
        {message_outcome(market_notification(
             quote_head + R"({"LowBalance":{"base_amount":100000,"quote_amount":2500000,)"
                          R"("server_fee":125,"fixed_fee":40,"available":60000}}}})")),
         quote_debug + "LowBalance { base_amount: 100000, quote_amount: 2500000, server_fee: 125, "
                       "fixed_fee: 40, available: 60000 } })))"},
        {message_outcome(
             market_notification(quote_head + R"({"LowBalance":[100000,2500000,125,40,60000]}}})")),
         quote_debug + "LowBalance { base_amount: 100000, quote_amount: 2500000, server_fee: 125, "
                       "fixed_fee: 40, available: 60000 } })))"},
        {message_outcome(
             market_notification(quote_head + R"({"Error":{"error_msg":"no \"dealer\""}}}})")),
         quote_debug + R"(Error { error_msg: "no \"dealer\"" } }))))"},
        {message_outcome(market_notification(quote_head + R"({"Error":["no dealer"]}}})")),
         quote_debug + R"(Error { error_msg: "no dealer" } }))))"},
        // The whole notification as an array of its six values.
        {message_outcome(
             market_notification(R"({"quote":[5,)" + pair_json() +
                                 R"(,"Base",100000,"Sell",{"Success":[9,100000,2500000,125,40,)"
                                 R"(30000]}]})")),
         quote_debug + success_debug + " })))"},

        // Accepting the quote: its PSET and the keys of the client's outputs.
        {write_market(21, GetQuoteRequest{QuoteId{9}}),
         R"({"Request":[{"Int":21},{"Market":{"get_quote":{"quote_id":9}}}]})"},
        {message_outcome(market_result(21, get_quote_head + str(kReceiveKey) +
                                               R"(","change_ephemeral_sk":")" + str(kChangeKey) +
                                               R"("}})")),
         get_quote_debug + "Some(" + shown(kChangeKey) + ") }))))"},
        {message_outcome(market_result(21, get_quote_head + upper(kReceiveKey) +
                                               R"(","change_ephemeral_sk":")" + upper(kChangeKey) +
                                               R"("}})")),
         get_quote_debug + "Some(" + shown(kChangeKey) + ") }))))"},
        {message_outcome(market_result(21, get_quote_head + str(kReceiveKey) + R"("}})")),
         get_quote_debug + "None }))))"},
        {message_outcome(market_result(21, get_quote_head + str(kReceiveKey) +
                                               R"(","change_ephemeral_sk":")" + str(kOrder) +
                                               R"("}})")),
         "malformed or out-of-range secret key at line 1 column 298"},
        {message_outcome(market_result(21, get_quote_head + std::string(64, '0') + R"("}})")),
         "malformed or out-of-range secret key at line 1 column 209"},

        // Signing and broadcasting.
        {write_market(22, TakerSignRequest{QuoteId{9}, pset}),
         R"({"Request":[{"Int":22},{"Market":{"taker_sign":{"quote_id":9,"pset":")" + pset +
             R"("}}}]})"},
        {message_outcome(market_result(22, R"({"taker_sign":{"txid":")" + str(kTxid) + R"("}})")),
         "Response(Some(Int(22)), Ok(Market(TakerSign(TakerSignResponse { txid: " + txid_debug +
             " }))))"},
        // Version 2, no witness flag, no inputs, no outputs, lock time 0.
        {write_market(23, BroadcastTxRequest{{elements::Transaction{}}}),
         R"({"Request":[{"Int":23},{"Market":{"broadcast_tx":{"tx":"0200000000000000000000"}}}]})"},
        {message_outcome(
             market_result(23, R"({"broadcast_tx":{"txid":")" + upper(kTxid) + R"("}})")),
         "Response(Some(Int(23)), Ok(Market(BroadcastTx(BroadcastTxResponse { txid: " + txid_debug +
             " }))))"},
        {message_outcome(market_notification(R"({"tx_broadcast":{"tx":"0200000001"}})")),
         R"(Notification(Market(TxBroadcast(TxBroadcastNotif { tx: "0200000001" }))))"},

        {write_market(24, StopQuotesRequest{}),
         R"({"Request":[{"Int":24},{"Market":{"stop_quotes":{}}}]})"},
        {message_outcome(market_result(24, R"({"stop_quotes":{}})")),
         "Response(Some(Int(24)), Ok(Market(StopQuotes(StopQuotesResponse))))"},
    };
}

TEST(MktQuote, ReadsAndWritesAnInstantSwapExactly) {
    // Written and received steps need no telling apart here, since both were reduced to a pair of
    // strings.
    for (const auto& step : instant_swap()) {
        EXPECT_EQ(step.actual, step.expected);
    }
}

// Any run of 8 digits of a key, in either case, would let a log reader start on the key.
bool shows_part_of(std::string_view text, std::string_view key) {
    // A key of 64 digits has 57 such windows, from k = 0 to 56. Adding 8 on the left side matters:
    // `key.size() - 8` would wrap round for a shorter key, while this form just skips the loop and
    // returns false.
    for (std::size_t k = 0; k + 8 <= key.size(); ++k) {
        std::string window(key.substr(k, 8));
        if (text.find(window) != std::string_view::npos) return true;
        // The keys of this file are in lower case, so the upper-case copy catches a text that
        // repeats a key as it was received in the upper-case row.
        if (text.find(upper(window)) != std::string_view::npos) return true;
    }
    return false;
}

TEST(MktQuote, NeverShowsTheEphemeralKeysInDebugOrErrorTexts) {
    for (const auto& step : instant_swap()) {
        if (step.actual.starts_with(R"({"Request")")) continue;  // what is sent carries them
        // Both keys are looked for in every received text, also in the error texts of the rows
        // where one of the two was refused.
        EXPECT_FALSE(shows_part_of(step.actual, kReceiveKey)) << step.actual;
        EXPECT_FALSE(shows_part_of(step.actual, kChangeKey)) << step.actual;
    }
    // A key shows as a hash of itself: the same for the same key in either case, another for
    // another key.
    auto lower = SecretKey::from_hex(kReceiveKey);
    auto upper_case = SecretKey::from_hex(upper(kReceiveKey));
    auto other = SecretKey::from_hex(kChangeKey);
    // The three keys must have parsed before they are used below; a refused one would leave
    // nothing to take a hash from.
    ASSERT_TRUE(lower && upper_case && other);
    EXPECT_EQ(lower->fingerprint(), upper_case->fingerprint());
    EXPECT_NE(lower->fingerprint(), other->fingerprint());
    // The hash is 16 characters long, a quarter of the 64 digits of a key, so it cannot be the
    // whole key under another name.
    EXPECT_EQ(lower->fingerprint().size(), 16u);
    EXPECT_EQ(*lower, *upper_case);
    // A key that fails names no digit of itself.
    std::string almost(kReceiveKey.substr(0, 63));
    // The text lacks just its last digit, so an error that quoted its input would show nearly the
    // whole key: 63 digits hold 56 of the windows searched for.
    auto refused = codec::json::read<SecretKey>("\"" + almost + "\"");
    ASSERT_FALSE(refused.has_value());
    EXPECT_FALSE(shows_part_of(refused.error().what(), kReceiveKey));
}

// Whatever is wrong with a key text, be it length, digit or range, the message is the same, so the
// error does not tell which check failed.
TEST(MktQuote, ReadsOnlyValidSecretKeysOfExactly64Digits) {
    const std::string refused = "malformed or out-of-range secret key";
    struct Case {
        std::string key;
        bool valid;
    };
    // The lowest and the highest valid key stand next to the values just outside the range, 0 and
    // the order. The rows starting with `g`, a space or `0x` are cut so that they still have 64
    // characters; they must fail for their characters and not for their length. The other short
    // and long rows have 62, 63 and 65 digits, besides the empty text.
    const Case cases[] = {
        {str(kReceiveKey), true},
        {upper(kReceiveKey), true},
        {"0000000000000000000000000000000000000000000000000000000000000001", true},
        {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140", true},  // order - 1
        {str(kOrder), false},
        {upper(kOrder), false},
        {std::string(64, 'f'), false},
        {std::string(64, '0'), false},
        {str(kReceiveKey.substr(0, 63)), false},
        {str(kReceiveKey) + "0", false},
        {str(kReceiveKey.substr(0, 62)), false},
        {"", false},
        {"g" + str(kReceiveKey.substr(1)), false},
        {" " + str(kReceiveKey.substr(1)), false},
        {"0x" + str(kReceiveKey.substr(2)), false},
    };
    for (const auto& c : cases) {
        auto key = codec::json::read<SecretKey>("\"" + c.key + "\"");
        EXPECT_EQ(key.has_value(), c.valid) << c.key;
        if (key) {
            // Written back as 64 lower-case digits, the bytes in order.
            std::string lower = c.key;
            // The upper-case row is written back in lower case, so the expected text is folded
            // first. tolower is defined for values of unsigned char, hence the inner cast.
            for (char& ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // The digits come back in the order they were read, with no reversal as for the
            // blinding factors of an offline order.
            EXPECT_EQ(codec::json::write(*key), "\"" + lower + "\"");
            // The key can be reached through two accessors, and both must give the same bytes.
            EXPECT_EQ(key->key().expose(), key->bytes().expose());
        } else {
            // `message` is the bare reason; what() would add the line and column, which differ
            // with the length of each text.
            EXPECT_EQ(key.error().message, refused) << c.key;
        }
    }
    // A value that is no string fails earlier, by its type, and here the error may name the value
    // it met.
    auto number = codec::json::read<SecretKey>("1");
    ASSERT_FALSE(number.has_value());
    EXPECT_EQ(number.error().what(),
              "invalid type: integer `1`, expected a hex string at line 1 column 1");
}

// `change_ephemeral_sk` is the one key that may be absent or null; each of the other three is left
// out in turn and must be named in the error.
TEST(MktQuote, ReadsTheQuoteResultOnlyWithItsRequiredKeys) {
    // The piece is 89 characters long: the quoted name with 22, a colon and the quoted key with
    // 66. The columns below build on that number.
    const std::string receive_key = R"("receive_ephemeral_sk":")" + str(kReceiveKey) + R"(")";
    struct Case {
        std::string text;
        std::string expected;
    };
    // Missing keys are noticed at the closing brace: `{"ttl":1,` has 9 characters, so the brace
    // after the receive key is at 9 + 89 + 1 = 99. The repeated key fails at the end of its second
    // name, 20 + 89 + 1 + 22 = 132, before its value is read. An array cannot leave out the change
    // key as an object can, so three values are too few.
    const Case cases[] = {
        {R"({"pset":"p","ttl":1,)" + receive_key + R"(,"change_ephemeral_sk":null})",
         R"(GetQuoteResponse { pset: "p", ttl: DurationMs(1), receive_ephemeral_sk: )" +
             shown(kReceiveKey) + ", change_ephemeral_sk: None }"},
        {R"(["p",1,")" + str(kReceiveKey) + R"(",")" + str(kChangeKey) + R"("])",
         R"(GetQuoteResponse { pset: "p", ttl: DurationMs(1), receive_ephemeral_sk: )" +
             shown(kReceiveKey) + ", change_ephemeral_sk: Some(" + shown(kChangeKey) + ") }"},
        {R"(["p",1,")" + str(kReceiveKey) + R"("])",
         "invalid length 3, expected struct GetQuoteResponse with 4 elements at line 1 column 74"},
        {R"({"pset":"p","ttl":1,"change_ephemeral_sk":")" + str(kChangeKey) + R"("})",
         "missing field `receive_ephemeral_sk` at line 1 column 109"},
        {R"({"ttl":1,)" + receive_key + "}", "missing field `pset` at line 1 column 99"},
        {R"({"pset":"p",)" + receive_key + "}", "missing field `ttl` at line 1 column 102"},
        {R"({"pset":"p","ttl":-1,)" + receive_key + "}",
         "invalid value: integer `-1`, expected u64 at line 1 column 20"},
        {R"({"pset":7,"ttl":1,)" + receive_key + "}",
         "invalid type: integer `7`, expected a string at line 1 column 9"},
        {R"({"pset":"p","ttl":1,)" + receive_key + "," + receive_key + "}",
         "duplicate field `receive_ephemeral_sk` at line 1 column 132"},
        {"null", "invalid type: null, expected struct GetQuoteResponse at line 1 column 4"},
    };
    for (const auto& c : cases) {
        auto value = codec::json::read<GetQuoteResponse>(c.text);
        // Accepted rows are compared by debug text, in which the keys appear as hashes, so a
        // failing comparison prints no key from the record.
        EXPECT_EQ(value ? codec::json::debug_text(*value) : value.error().what(), c.expected)
            << c.text;
    }
}

// A status is an object with exactly one variant name as its key, and the value of that key is an
// object or an array of the variant's fields.
TEST(MktQuote, ReadsQuoteStatusesAsStructVariantsOnly) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // The number of values depends on the variant: five are right for LowBalance but one too few
    // for Success, which has six. Names are matched with their case, and an unknown name is
    // reported before the shape is judged, so the bare text "Pending" fails for its name while
    // "Success" fails for having no fields. In an object the order of the fields is free and `foo`
    // is skipped. A second variant in the same status is refused at the comma in column 27, right
    // after the first one ends.
    const Case cases[] = {
        {R"({"LowBalance":[1,2,3,4,5]})",
         "LowBalance { base_amount: 1, quote_amount: 2, server_fee: 3, fixed_fee: 4, available: 5 "
         "}"},
        {R"({"LowBalance":{"available":5,"fixed_fee":4,"server_fee":3,"quote_amount":2,)"
         R"("base_amount":1,"foo":[]}})",
         "LowBalance { base_amount: 1, quote_amount: 2, server_fee: 3, fixed_fee: 4, available: 5 "
         "}"},
        {R"({"Pending":{}})",
         "unknown variant `Pending`, expected one of `Success`, `LowBalance`, `Error` at line 1 "
         "column 10"},
        {R"({"success":{}})",
         "unknown variant `success`, expected one of `Success`, `LowBalance`, `Error` at line 1 "
         "column 10"},
        {R"("Success")", "invalid type: unit variant, expected struct variant at line 1 column 9"},
        {R"("Pending")",
         "unknown variant `Pending`, expected one of `Success`, `LowBalance`, `Error` at line 1 "
         "column 9"},
        {R"({"Success":[1,2,3,4,5]})",
         "invalid length 5, expected struct variant QuoteStatus::Success with 6 elements at line 1 "
         "column 22"},
        {R"({"LowBalance":[1,2,3,4]})",
         "invalid length 4, expected struct variant QuoteStatus::LowBalance with 5 elements at "
         "line 1 column 23"},
        {R"({"Error":[]})",
         "invalid length 0, expected struct variant QuoteStatus::Error with 1 element at line 1 "
         "column 11"},
        {R"({"Error":["a","b"]})", "trailing characters at line 1 column 15"},
        {R"({"Error":"down"})",
         R"(invalid type: string "down", expected struct variant QuoteStatus::Error at line 1 column 15)"},
        {R"({"Success":null})",
         "invalid type: null, expected struct variant QuoteStatus::Success at line 1 column 15"},
        {R"({"Error":{}})", "missing field `error_msg` at line 1 column 11"},
        {R"({"Success":{"quote_id":9,"base_amount":1,"quote_amount":2,"server_fee":3,)"
         R"("fixed_fee":4}})",
         "missing field `ttl` at line 1 column 87"},
        {R"({"Success":[9,1,2,3,4,1.5]})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 25"},
        {R"({"Error":{"error_msg":"x"},"Success":{}})", "expected value at line 1 column 27"},
    };
    for (const auto& c : cases) {
        auto value = codec::json::read<QuoteStatus>(c.text);
        EXPECT_EQ(value ? codec::json::debug_text(*value) : value.error().what(), c.expected)
            << c.text;
    }
}

TEST(MktQuote, ReadsTheOtherResultsAndNotifications) {
    // The shortest complete status; it lets the rows below test the record around it.
    const std::string status = R"({"Error":{"error_msg":"x"}})";
    struct Case {
        std::string text;
        std::string expected;
    };
    // A bare txid fails with the hex reader's own words, without the `invalid outpoint txid` in
    // front that an outpoint adds. With two digits too many the closing quote is at 9 + 66 + 1 =
    // 76, which is the column reported. The notification of a broadcast takes `anything` as its
    // transaction, while the address of a resolved GAID has to parse. Records with a single field
    // still need that one value in their array form.
    const Case cases[] = {
        {read_outcome<StartQuotesResponse>(R"([5,"Base"])"),
         "StartQuotesResponse { quote_sub_id: QuoteSubId(5), fee_asset: Base }"},
        {read_outcome<StartQuotesResponse>(R"([5])"),
         "invalid length 1, expected struct StartQuotesResponse with 2 elements at line 1 column "
         "3"},
        {read_outcome<StartQuotesResponse>(R"({"quote_sub_id":5})"),
         "missing field `fee_asset` at line 1 column 18"},

        {read_outcome<QuoteNotif>(R"({"quote_sub_id":5,"asset_pair":)" + pair_json() +
                                  R"(,"asset_type":"Quote","amount":1,"trade_dir":"Buy","foo":{},)"
                                  R"("status":)" +
                                  status + "}"),
         "QuoteNotif { quote_sub_id: QuoteSubId(5), asset_pair: " + pair_debug() +
             R"(, asset_type: Quote, amount: 1, trade_dir: Buy, status: Error { error_msg: "x" } })"},
        {read_outcome<QuoteNotif>(R"({"quote_sub_id":5,"asset_pair":)" + pair_json() +
                                  R"(,"asset_type":"Quote","amount":1,"trade_dir":"Buy"})"),
         "missing field `status` at line 1 column 232"},
        {read_outcome<QuoteNotif>("[5," + pair_json() + R"(,"Quote",1,"Buy"])"),
         "invalid length 5, expected struct QuoteNotif with 6 elements at line 1 column 170"},
        {read_outcome<QuoteNotif>("[5," + pair_json() + R"(,"Quote",1,"Hold",)" + status + "]"),
         "unknown variant `Hold`, expected `Sell` or `Buy` at line 1 column 170"},

        {read_outcome<TakerSignResponse>(R"({"txid":")" + upper(kTxid) + R"("})"),
         "TakerSignResponse { txid: " + str(kTxid) + " }"},
        {read_outcome<TakerSignResponse>(R"({"txid":")" + str(kTxid) + R"(00"})"),
         "Invalid string length at line 1 column 76"},
        {read_outcome<TakerSignResponse>(R"({"txid":"x)" + str(kTxid.substr(1)) + R"("})"),
         "Invalid character 'x' at position 0 at line 1 column 74"},
        {read_outcome<TakerSignResponse>("[]"),
         "invalid length 0, expected struct TakerSignResponse with 1 element at line 1 column 2"},
        {read_outcome<BroadcastTxResponse>("[]"),
         "invalid length 0, expected struct BroadcastTxResponse with 1 element at line 1 column 2"},
        {read_outcome<BroadcastTxResponse>(R"({"tx":"00"})"),
         "missing field `txid` at line 1 column 11"},

        {read_outcome<ResolveGaidResponse>(R"({"address":")" + str(kReceiveAddress) + R"("})"),
         R"(ResolveGaidResponse { address: ")" + str(kReceiveAddress) + R"(" })"},
        {read_outcome<ResolveGaidResponse>("[]"),
         "invalid length 0, expected struct ResolveGaidResponse with 1 element at line 1 column 2"},

        {read_outcome<TxBroadcastNotif>(R"(["anything"])"),
         R"(TxBroadcastNotif { tx: "anything" })"},
        {read_outcome<TxBroadcastNotif>("[]"),
         "invalid length 0, expected struct TxBroadcastNotif with 1 element at line 1 column 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, c.expected);
    }
    // An address that does not parse fails with the address parser's own error.
    auto bad = codec::json::read<ResolveGaidResponse>(R"({"address":"not an address"})");
    ASSERT_FALSE(bad.has_value());
    // The kind tells a well-formed text with an unacceptable value from broken JSON.
    EXPECT_EQ(bad.error().kind, codec::json::Error::Kind::Value);
    // The expected words are taken from the address parser, so a new wording there does not break
    // this test; what counts is that they are passed on unchanged.
    EXPECT_EQ(bad.error().message, elements::Address::parse("not an address").error().what());
}

// The first request sets just the pair and the addresses, so its text also pins the defaults:
// Base, 0, Sell, no coins and no instant swap.
TEST(MktQuote, WritesEveryRequestKeyInOrderWithNullForAbsentValues) {
    StartQuotesRequest start;
    start.asset_pair = pair();
    start.receive_address = address(kReceiveAddress);
    start.change_address = address(kChangeAddress);
    // The part up to the addresses is kept apart because the second request reuses it with three
    // values changed.
    const std::string head = R"({"asset_pair":)" + pair_json() +
                             R"(,"asset_type":"Base","amount":0,"trade_dir":"Sell","utxos":[],)"
                             R"("receive_address":")" +
                             str(kReceiveAddress) + R"(","change_address":")" +
                             str(kChangeAddress) + R"(",)";
    EXPECT_EQ(
        codec::json::write(start),
        head + R"("order_id":null,"private_id":null,"instant_swap":false,"dealer_filter":null})");
    start.asset_type = AssetType::Quote;
    // The largest 64-bit amount must be written digit for digit; passing it through a double would
    // change its last digits.
    start.amount = 18446744073709551615u;
    start.trade_dir = TradeDir::Buy;
    start.order_id = OrdId{42};
    // The quote inside the text has to leave with a backslash in front, or it would end the JSON
    // string early.
    start.private_id = "p\"1";
    // An empty filter is a value and is written as `""`, where an unset one is written as null.
    start.dealer_filter = "";
    std::string buy_head = head;
    // The 36 is the length of the piece searched for: 17 characters up to the 0, a comma, 11 for
    // the quoted `trade_dir`, a colon and 6 for "Sell". It must change along with that piece, or
    // the replacement leaves a rest behind or cuts into the next key.
    buy_head.replace(buy_head.find(R"("Base","amount":0,"trade_dir":"Sell")"), 36,
                     R"("Quote","amount":18446744073709551615,"trade_dir":"Buy")");
    EXPECT_EQ(
        codec::json::write(start),
        buy_head + R"("order_id":42,"private_id":"p\"1","instant_swap":false,"dealer_filter":""})");

    auto outpoint = OutPoint::parse(std::string(kTxid) + ":3");
    ASSERT_TRUE(outpoint.has_value());
    // The same outpoint is asked for twice and is written twice; the prefix appears although the
    // text it was parsed from had none.
    EXPECT_EQ(codec::json::write(CheckOutpointsRequest{{*outpoint, *outpoint}}),
              R"({"outpoints":["[elements])" + str(kTxid) + R"(:3","[elements])" + str(kTxid) +
                  R"(:3"]})");
    ResolveGaidRequest resolve;
    resolve.asset_id = pair().quote;
    resolve.gaid = "GA2zxWdhAYtREeYCVFTGRhHQmYMPAP";
    EXPECT_EQ(codec::json::write(resolve),
              R"({"asset_id":")" + str(kQuote) + R"(","gaid":"GA2zxWdhAYtREeYCVFTGRhHQmYMPAP"})");

    // A published transaction goes out as exactly the digits it was read from.
    const auto vectors = vector_loader::load("elips/elip-0200/test-vectors.json");
    // Each case is parsed and written again, so a part of the transaction that the record dropped
    // or reordered would change the digits.
    for (const auto& c : vectors["cases"]) {
        std::string digits = c["tx"].get<std::string>();
        // The writer gives lower-case digits, so the digits of the vector are folded before the
        // comparison.
        for (char& ch : digits)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        auto tx = elements::parse_transaction(vector_loader::hex(c["tx"]));
        // The loop stops at the first vector that does not parse, since there would be no
        // transaction to write.
        ASSERT_TRUE(tx.has_value()) << tx.error().what();
        EXPECT_EQ(codec::json::write(BroadcastTxRequest{{std::move(*tx)}}),
                  R"({"tx":")" + digits + R"("})");
    }
}

}  // namespace
}  // namespace velmarin_api::mkt
