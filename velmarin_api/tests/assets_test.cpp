// The server's asset records and the request for them.
#include "velmarin_api/src/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmarin_api/src/message.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api {
namespace {

using namespace velmarin_api::testing;

// Left without its closing brace, so that asset() can append members before closing it. Precision
// stays last because with_precision() looks for it right before that brace.
const std::string kMinimal = R"({"asset_id":")" + std::string(kLbtc) +
                             R"(","name":"Liquid Bitcoin","ticker":"L-BTC","precision":8)";

// The minimal asset with `more` members added: `asset("")` is the minimal asset itself.
std::string asset(std::string_view more) {
    // `more` has no leading comma; one is added only when there are members to add, which keeps
    // asset("") valid.
    return kMinimal + (more.empty() ? "" : ",") + std::string(more) + "}";
}

// The 18 fields in declaration order, which is also the order of the array form: icon stands
// between ticker and precision, although the minimal JSON leaves it out.
const std::string kMinimalDebug =
    "Asset { asset_id: " + std::string(kLbtc) +
    R"(, name: "Liquid Bitcoin", ticker: Ticker("L-BTC"), icon: None, )"
    "precision: AssetPrecision(8), icon_url: None, instant_swaps: None, domain: None, "
    "domain_agent: None, domain_agent_link: None, always_show: None, issuance_prevout: None, "
    "issuer_pubkey: None, contract: None, market_type: None, server_fee: None, "
    "amp_asset_restrictions: None, payjoin: None }";

// The minimal asset with another precision.
std::string with_precision(std::string_view precision) {
    std::string text = asset("");
    // Replaces the three characters `:8}` at the end, so "9" gives `:9}`. If the minimal asset no
    // longer ended that way, find would return npos and replace would throw std::out_of_range.
    return text.replace(text.find(":8}"), 3, ":" + std::string(precision) + "}");
}

// The minimal asset's debug text with one part replaced.
std::string debug_with(std::string_view from, std::string_view to) {
    // Callers pass the whole `field: None` piece, so that the text names the one field that is
    // meant to change.
    return replaced(kMinimalDebug, from, to);
}

// Covers both outcomes of reading one asset: the debug text of the value, or the error message
// with its line and column.
TEST(Assets, ReadsAnAssetWithItsOptionalFieldsAndOddValues) {
    // `expected` is the complete outcome, position included, so a row for a failure needs either
    // error_at or a written-out column.
    struct Case {
        std::string text;
        std::string expected;
    };
    // Failing inputs get names because error_at needs the same text again to work out the column.
    // 9 fits in a u8 but is over the limit of 8, so it reaches the precision's own range check.
    const std::string precision_9 = with_precision("9");
    // 300 does not fit in a u8, so it fails as an integer, with a different message from 9.
    const std::string precision_300 = with_precision("300");
    const std::string lower_amp = asset(R"("market_type":"amp")");
    // A variant without data may be written as an object, but then its value must be null.
    const std::string amp_with_value = asset(R"("market_type":{"Amp":1})");
    const std::string numeric_market = asset(R"("market_type":5)");
    // 4294967296 is 2^32, one more than a u32 holds. The txid is a valid 64 digits, so the error
    // can only come from vout.
    const std::string long_vout =
        asset(R"("issuance_prevout":{"txid":")" + std::string(64, 'a') + R"(","vout":4294967296})");
    // The text is both too short and not hex; the expected error is the one about length.
    const std::string bad_txid = asset(R"("issuance_prevout":{"txid":"xy","vout":0})");
    // The array form of a two-field record with its second element left out.
    const std::string short_prevout =
        asset(R"("issuance_prevout":[")" + std::string(64, 'b') + R"("])");
    const std::string numeric_countries =
        asset(R"("amp_asset_restrictions":{"allowed_countries":[1]})");
    // Not the same as `{}`: the object may leave out the optional key, but the array form must
    // have its one element.
    const std::string short_restrictions = asset(R"("amp_asset_restrictions":[])");
    const std::string id = "\"" + std::string(kLbtc) + "\"";
    // Five elements reach just as far as precision, so all the required fields are there and the
    // length alone is wrong.
    const std::string short_array = "[" + id + ",\"n\",\"t\",null,8]";
    std::string full_array = "[" + id + ",\"n\",\"t\",null,8";
    // Five elements and 13 nulls make the 18 that the array form needs; a field added to Asset
    // changes this count.
    for (int k = 0; k < 13; ++k) full_array += ",null";
    full_array += "]";
    std::string upper_id = asset("");
    // The opening `{"asset_id":"` takes 13 characters and the id 64, so the range from 13 to 77 is
    // exactly the id. Upper-case digits must read as the same id, which the debug text shows in
    // lower case. The lambda takes unsigned char because std::toupper is undefined for negative
    // values other than EOF.
    std::transform(upper_id.begin() + 13, upper_id.begin() + 77, upper_id.begin() + 13,
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // A missing key is reported at the object's closing brace. With only asset_id present that is
    // column 79: 13 characters before the id, 64 for the id, then the quote and the brace.
    // Optional fields read the same whether they are absent or null, and unknown keys are skipped
    // with whatever they hold.
    const Case cases[] = {
        {asset(""), kMinimalDebug},
        {upper_id, kMinimalDebug},
        {asset(R"("unknown":{"x":[1,2]})"), kMinimalDebug},
        {with_precision("0"), debug_with("AssetPrecision(8)", "AssetPrecision(0)")},
        {precision_9, error_at("asset precision value is out of range: 9, can't be more than 8",
                               precision_9, ":9")},
        {precision_300,
         error_at("invalid value: integer `300`, expected u8", precision_300, "300")},
        // The contract is held as whatever value it is.
        {asset(R"("contract":{"entity":{"domain":"x"}})"),
         debug_with("contract: None", R"(contract: Some({"entity":{"domain":"x"}}))")},
        {asset(R"("contract":null)"), kMinimalDebug},
        {asset(R"("contract":5)"), debug_with("contract: None", "contract: Some(5)")},
        {asset(R"("contract":[true,"s",-1.5])"),
         debug_with("contract: None", R"(contract: Some([true,"s",-1.5]))")},
        // The market kind: bare name or its object form, exact names only.
        {asset(R"("market_type":"Amp")"),
         debug_with("market_type: None", "market_type: Some(Amp)")},
        {asset(R"("market_type":{"Token":null})"),
         debug_with("market_type: None", "market_type: Some(Token)")},
        {lower_amp, error_at("unknown variant `amp`, expected one of `Stablecoin`, `Amp`, `Token`",
                             lower_amp, R"("amp")")},
        {amp_with_value,
         error_at("invalid type: integer `1`, expected unit", amp_with_value, R"({"Amp":1)")},
        {numeric_market, error_at("expected value", numeric_market, R"("market_type":5)")},
        // The records inside.
        {asset(R"("issuance_prevout":{"txid":")" + std::string(64, 'A') +
               R"(","vout":4294967295})"),
         debug_with("issuance_prevout: None", "issuance_prevout: Some(IssuancePrevout { txid: " +
                                                  std::string(64, 'a') + ", vout: 4294967295 })")},
        {long_vout,
         error_at("invalid value: integer `4294967296`, expected u32", long_vout, "4294967296")},
        {bad_txid, error_at("Invalid string length", bad_txid, R"("xy")")},
        {short_prevout,
         error_at("invalid length 1, expected struct IssuancePrevout with 2 elements",
                  short_prevout, "\"]")},
        {asset(R"("amp_asset_restrictions":{})"),
         debug_with(
             "amp_asset_restrictions: None",
             "amp_asset_restrictions: Some(AmpAssetRestrictions { allowed_countries: None })")},
        {asset(R"("amp_asset_restrictions":{"allowed_countries":[]})"),
         debug_with("amp_asset_restrictions: None",
                    "amp_asset_restrictions: Some(AmpAssetRestrictions { allowed_countries: "
                    "Some([]) })")},
        {asset(R"("amp_asset_restrictions":{"allowed_countries":["DE","FR"]})"),
         debug_with("amp_asset_restrictions: None",
                    "amp_asset_restrictions: Some(AmpAssetRestrictions { allowed_countries: "
                    R"(Some(["DE", "FR"]) }))")},
        {numeric_countries,
         error_at("invalid type: integer `1`, expected a string", numeric_countries, "[1")},
        {short_restrictions,
         error_at("invalid length 0, expected struct AmpAssetRestrictions with 1 element",
                  short_restrictions, "[]")},
        // The required keys, named in declaration order.
        {R"({"name":"n","ticker":"t","precision":8})",
         "missing field `asset_id` at line 1 column 39"},
        {R"({"asset_id":")" + std::string(kLbtc) + R"("})",
         "missing field `name` at line 1 column 79"},
        {R"({"asset_id":")" + std::string(kLbtc) + R"(","name":"n","precision":8})",
         "missing field `ticker` at line 1 column 104"},
        {R"({"asset_id":")" + std::string(kLbtc) + R"(","name":"n","ticker":"t"})",
         "missing field `precision` at line 1 column 103"},
        {short_array,
         error_at("invalid length 5, expected struct Asset with 18 elements", short_array, "8]")},
        {full_array, debug_with(R"(name: "Liquid Bitcoin", ticker: Ticker("L-BTC"))",
                                R"(name: "n", ticker: Ticker("t"))")},
        {"true", "invalid type: boolean `true`, expected struct Asset at line 1 column 4"},
    };
    for (const auto& c : cases) {
        // Values and errors both come back as text, so one comparison serves every row; the input
        // is printed to tell which row failed.
        EXPECT_EQ(read_outcome<Asset>(c.text), c.expected) << c.text;
    }
}

// Guards the byte order, which the debug text cannot show because it prints ids in the order they
// are written.
TEST(Assets, KeepsIdsInTheirInternalByteOrder) {
    auto read = codec::json::read<Asset>(
        asset(R"("issuance_prevout":{"txid":")" + std::string(62, '0') + R"(01","vout":1})"));
    // Ends the test on a failed read, before the lines below dereference the result.
    ASSERT_TRUE(read) << read.error().what();
    // The text shows the bytes from the last to the first.
    EXPECT_EQ(read->asset_id.bytes[0], 0x6d);
    // The last byte comes from the first two digits of the text, 6f.
    EXPECT_EQ(read->asset_id.bytes[31], 0x6f);
    // The txid text ends in 01, so that pair lands in the first byte and the other 31 bytes are
    // zero.
    EXPECT_EQ(read->issuance_prevout->txid.bytes[0], 0x01);
    EXPECT_TRUE(std::all_of(read->issuance_prevout->txid.bytes.begin() + 1,
                            read->issuance_prevout->txid.bytes.end(),
                            [](std::uint8_t b) { return b == 0; }));
    // Writing reverses the bytes again, so the id returns to the text it was read from.
    EXPECT_EQ(codec::json::write(read->asset_id), "\"" + std::string(kLbtc) + "\"");
}

// Reads whole messages, so that the envelope, the method's name and the record inside are checked
// together.
TEST(Assets, ReadsListsAndTheNewAssetNotification) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The first asset is valid and the second has an id of two digits, so the error must point
    // into the second.
    const std::string bad_second = R"({"Response":[{"Int":3},{"Ok":{"Assets":{"assets":[)" +
                                   asset("") + R"(,{"asset_id":"00"}]}}}]})";
    // The first row also carries an unknown `next` key beside the list, which is ignored.
    // Written-out columns count from the start of the message, not of the record: the empty object
    // after "Assets" closes at column 41.
    const Case cases[] = {
        {R"({"Response":[{"Int":3},{"Ok":{"Assets":{"assets":[],"next":{"page":2}}}}]})",
         "Response(Some(Int(3)), Ok(Assets(AssetsResponse { assets: [] })))"},
        {R"({"Response":[{"Int":3},{"Ok":{"AmpAssets":{"assets":[)" + asset("") + "]}}}]}",
         "Response(Some(Int(3)), Ok(AmpAssets(AmpAssetsResponse { assets: [" + kMinimalDebug +
             "] })))"},
        {R"({"Notification":{"NewAsset":{"asset":)" + asset(R"("market_type":{"Amp":null})") +
             "}}}",
         "Notification(NewAsset(NewAssetNotification { asset: " +
             debug_with("market_type: None", "market_type: Some(Amp)") + " }))"},
        // One bad asset fails the whole list.
        {bad_second, error_at("Invalid string length", bad_second, R"("00")")},
        {R"({"Response":[{"Int":3},{"Ok":{"Assets":{}}}]})",
         "missing field `assets` at line 1 column 41"},
        {R"({"Response":[{"Int":3},{"Ok":{"Assets":[]}}]})",
         "invalid length 0, expected struct AssetsResponse with 1 element at line 1 column 41"},
        {R"({"Response":[{"Int":3},{"Ok":{"AmpAssets":"x"}}]})",
         R"(invalid type: string "x", expected struct AmpAssetsResponse at line 1 column 45)"},
        {R"({"Notification":{"NewAsset":{}}})", "missing field `asset` at line 1 column 30"},
        {R"({"Notification":{"NewAsset":[]}})",
         "invalid length 0, expected struct NewAssetNotification with 1 element at line 1 column "
         "30"},
    };
    for (const auto& c : cases) {
        auto message = read_message(c.text);
        // Either the message's debug text or the error's own text, so that rows for both kinds
        // compare alike.
        EXPECT_EQ(message ? debug_text(*message) : message.error().what(), c.expected) << c.text;
    }
}

// A parameter left out and a parameter with nothing set are different on the wire: the first is
// written as null, the second as an object whose three keys are null.
TEST(Assets, WritesTheRequestWithOrWithoutItsParameter) {
    struct Case {
        Request request;
        std::string_view expected;
    };
    // Not const, because the loop moves each request out. The braces fill embedded_icons,
    // all_assets and amp_asset_restrictions in that order, and a false is written as false, unlike
    // an unset field, which becomes null.
    Case cases[] = {
        {Request::make<Method::Assets>(std::nullopt), R"({"Request":[{"Int":5},{"Assets":null}]})"},
        {Request::make<Method::Assets>(AssetsRequestParam{}),
         R"({"Request":[{"Int":5},{"Assets":{"embedded_icons":null,"all_assets":null,)"
         R"("amp_asset_restrictions":null}}]})"},
        {Request::make<Method::Assets>(AssetsRequestParam{false, true, true}),
         R"({"Request":[{"Int":5},{"Assets":{"embedded_icons":false,"all_assets":true,)"
         R"("amp_asset_restrictions":true}}]})"},
        {Request::make<Method::AmpAssets>(AssetsRequestParam{true, std::nullopt, false}),
         R"({"Request":[{"Int":5},{"AmpAssets":{"embedded_icons":true,"all_assets":null,)"
         R"("amp_asset_restrictions":false}}]})"},
    };
    for (auto& c : cases) {
        // The request is moved from here, so nothing after this call may use c.request.
        EXPECT_EQ(write_request(RequestId{std::int64_t{5}}, std::move(c.request)), c.expected);
    }
    // The name must match the spelling that reading accepts, capital letter included.
    EXPECT_EQ(to_string(MarketType::Stablecoin), "Stablecoin");
}

}  // namespace
}  // namespace velmarin_api
