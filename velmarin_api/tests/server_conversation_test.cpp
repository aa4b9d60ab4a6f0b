// A conversation with the server as the session has it after connecting: login, status, the asset
// list, the subscribed values and a peg's progress, with the texts shaped as the server sends them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "velmarin_api/src/message.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api {
namespace {

// Feeds the texts of one session through read_message in order, adding the debug text of each to
// one log while keeping the latest value per subscribed type and the size of the asset list. The
// texts come from received_texts, which takes its long asset list from asset_list and
// listed_asset. Once all are read, the log is searched for credentials and for the text that
// replaces them. The second test covers the opposite direction: write_request must put the same
// kinds of credential into the request in full.
constexpr std::string_view kCookie = "ck-3f9a1c77e2b04d5f";
constexpr std::string_view kNewCookie = "ck-90be44d1aa7c2e13";
constexpr std::string_view kDeviceKey = "dev-5b2e8f01c3d94a76";
constexpr std::string_view kApiKey = "api-77c1d0e9b4a3f256";

// One asset as the server lists it; the records vary the way a real list does.
std::string listed_asset(int k) {
    // The hexadecimal number is padded with zeros to 64 digits, so k = 3 gives sixty zeros and
    // then 1003, and no two assets of a list share an id.
    std::string id = fmt::format("{:064x}", 0x1000 + k);
    std::string text =
        fmt::format(R"({{"asset_id":"{}","name":"Asset {}","ticker":"A{}",)", id, k, k);
    text += fmt::format(R"("precision":{},)", k % 9);
    if (k % 2 == 0) text += fmt::format(R"("icon_url":"https://icons.example/{}.png",)", k);
    if (k % 3 == 0) {
        text += fmt::format(
            R"("contract":{{"entity":{{"domain":"issuer{}.example"}},"issuer_pubkey":"02{}",)"
            R"("name":"Asset {}","precision":{},"ticker":"A{}","version":0}},)",
            k, std::string(64, 'c'), k, k % 9, k);
    }
    if (k % 5 == 0) {
        text += fmt::format(R"("issuance_prevout":{{"txid":"{}","vout":{}}},)",
                            std::string(64, 'e'), k);
    }
    // The test for 7 comes first, so a multiple of both 7 and 11, such as 0 or 77, gets the plain
    // string form of market_type and not the object form. Two market_type members in one record
    // would be a duplicate key.
    if (k % 7 == 0) {
        text +=
            R"("market_type":"Amp","amp_asset_restrictions":{"allowed_countries":["DE","CH"]},)";
    } else if (k % 11 == 0) {
        text += R"("market_type":{"Stablecoin":null},"server_fee":0.002,)";
    }
    if (k % 13 == 0) text += R"("future_field":{"nested":[1,2,{"x":null}]},)";
    // The optional members above each end in a comma, so this unconditional tail must come last to
    // keep the JSON valid whichever of them were added. Asset 0 passes the divisibility tests for
    // all the optional parts except the Stablecoin one, and so is the fullest record.
    text += fmt::format(R"("domain":"issuer{}.example","instant_swaps":{},"payjoin":{}}})", k,
                        k % 4 == 0 ? "true" : "false", k % 6 == 0 ? "true" : "null");
    return text;
}

std::string asset_list(int count) {
    std::string text = R"({"Response":[{"Int":3},{"Ok":{"Assets":{"assets":[)";
    for (int k = 0; k < count; ++k) {
        if (k > 0) text += ",";
        text += listed_asset(k);
    }
    return text + "]}}}]}";
}

const std::string kTxHash = std::string(62, '0') + "7a";

// Gives 25 texts: four results with ids 1 to 4, nine subscription results, nine pushed values and
// three further notifications. The test relies on there being 500 assets and nine different value
// types.
std::vector<std::string> received_texts() {
    std::vector<std::string> texts = {
        fmt::format(R"({{"Response":[{{"Int":1}},{{"Ok":{{"LoginClient":{{"cookie":"{}"}}}}}}]}})",
                    kNewCookie),
        R"({"Response":[{"Int":2},{"Ok":{"ServerStatus":{"min_peg_in_amount":1000,)"
        R"("min_peg_out_amount":100000,"server_fee_percent_peg_in":0.1,)"
        R"("server_fee_percent_peg_out":0.1,"min_submit_amount":1000,"price_band":5,)"
        R"("elements_fee_rate":0.1,"bitcoin_fee_rates":[{"blocks":2,"value":8.5},)"
        R"({"blocks":6,"value":4},{"blocks":144,"value":1.01}],"upload_url":"https://u.example",)"
        R"("policy_asset":"6f0279e9ed041c3d710a9f57d0c02928416460c4b722ae3457a11eec381c526d",)"
        R"("peg_out_bitcoin_tx_vsize":210}}}]})",
        asset_list(500),
        fmt::format(
            R"({{"Response":[{{"Int":4}},{{"Ok":{{"RegisterDevice":{{"device_key":"{}"}}}}}}]}})",
            kDeviceKey),
    };
    // The subscriptions and the first value of each, pushed in the order the server chooses.
    const char* values[] = {
        R"({"PegInMinAmount":{"min_amount":10000}})",
        R"({"PegInWalletBalance":{"available":250000000}})",
        R"({"PegInFixedFee":{"fixed_fee":0}})",
        R"({"PegInFeeRate":{"fee_rate":0.001}})",
        R"({"PegOutMinAmount":{"min_amount":100000}})",
        R"({"PegOutWalletBalance":{"available":120000000}})",
        R"({"PegOutNextBlockFeeRate":{"fee_rate":12.25}})",
        R"({"PegOutFixedFeeVsize":{"vsize":210}})",
        R"({"PegOutFeeRate":{"fee_rate":0.0015}})",
    };
    // The count must match the entries of values. The ids run from 10 to 18, and all the empty
    // results arrive before the first value does.
    for (int k = 0; k < 9; ++k) {
        texts.push_back(fmt::format(
            R"({{"Response":[{{"Int":{}}},{{"Ok":{{"SubscribeValue":{{}}}}}}]}})", 10 + k));
    }
    for (const char* value : values) {
        texts.push_back(
            fmt::format(R"({{"Notification":{{"SubscribedValue":{{"value":{}}}}}}})", value));
    }
    texts.push_back(
        R"({"Notification":{"PegStatus":{"order_id":")" + std::string(63, '0') +
        R"(9","peg_in":true,"addr":"bc1qdeposit","addr_recv":"lq1qpayout","list":[{"tx_hash":")" +
        kTxHash +
        R"(","vout":0,"status":"Detected","amount":150000,"payout":null,"tx_state":"Detected",)"
        R"("tx_state_code":1,"detected_confs":1,"total_confs":2,"created_at":1700000100,)"
        R"("payout_txid":null}],"created_at":1700000000,"expires_at":1700086400,)"
        R"("return_address":null,"fee_rate":null}}})");
    texts.push_back(R"({"Notification":{"LocalMessage":{"title":"Peg-in detected",)"
                    R"("body":"Your deposit was seen","details":{"Peg":{}}}}})");
    // The same status record as in the result above, but as an array: eleven elements in
    // declaration order, with an empty list of fee rates in eighth place.
    texts.push_back(R"({"Notification":{"ServerStatus":[1000,100000,0.1,0.1,1000,5,0.1,[],"u",)"
                    R"("6f0279e9ed041c3d710a9f57d0c02928416460c4b722ae3457a11eec381c526d",210]}})");
    return texts;
}

TEST(ServerConversation, ReadsEveryTextAndLogsNoCredential) {
    std::string log;
    std::map<SubscribedValueType, SubscribedValue> last_values;
    std::size_t assets = 0;
    for (const auto& text : received_texts()) {
        auto message = read_message(text);
        // Stops at the first text that cannot be read, because the lines below dereference the
        // message. The text is cut to 200 bytes so that a failure in the asset list stays
        // readable.
        ASSERT_TRUE(message) << message.error().what() << "\n" << text.substr(0, 200);
        log += debug_text(*message) + "\n";
        if (auto* pushed = std::get_if<Notification>(&*message)) {
            if (auto* value = std::get_if<SubscribedValueNotification>(pushed)) {
                last_values.insert_or_assign(type_of(value->value), value->value);
            }
        } else {
            // std::get throws when the variant holds another alternative, so a result that is not
            // a Response ends the test here instead of being passed over.
            const auto& result = std::get<Response>(std::get<ResponseBody>(*message).result);
            if (auto* list = std::get_if<AssetsResponse>(&result)) assets = list->assets.size();
        }
    }
    EXPECT_EQ(assets, 500u);
    ASSERT_EQ(last_values.size(), 9u);
    // These two types stand at swapped positions in the value variant and the type enumeration. A
    // type_of that merely converted the index would file the rate 0.0015 under PegOutFixedFeeVsize
    // and the size 210 under PegOutFeeRate.
    EXPECT_EQ(last_values.at(SubscribedValueType::PegOutFeeRate),
              SubscribedValue{subscribed_value::PegOutFeeRate{0.0015}});
    EXPECT_EQ(last_values.at(SubscribedValueType::PegOutFixedFeeVsize),
              SubscribedValue{subscribed_value::PegOutFixedFeeVsize{210}});

    for (auto credential : {kCookie, kNewCookie, kDeviceKey, kApiKey}) {
        EXPECT_EQ(log.find(credential), std::string::npos) << credential;
    }
    // The two messages that carry a credential must still be in the log with their field names.
    // Without these checks the search above would also pass if the messages had not been logged at
    // all.
    EXPECT_NE(log.find("LoginClientResponse { cookie: <hidden> }"), std::string::npos);
    EXPECT_NE(log.find("RegisterDeviceResponse { device_key: <hidden> }"), std::string::npos);
    EXPECT_NE(log.find("tx_state: Detected"), std::string::npos);
    // The contract is logged as JSON text, not as a record with named fields. Asset 3 is the first
    // after asset 0 to have one, since contracts go to multiples of 3.
    EXPECT_NE(log.find(R"(contract: Some({"entity":{"domain":"issuer3.example"})"),
              std::string::npos);
}

TEST(ServerConversation, SendsTheCredentialsThemselvesToTheServer) {
    LoginClientRequest login{SecretText(std::string(kApiKey)), SecretText(std::string(kCookie)),
                             "velmarin/0.1", "0.1.0"};
    // The expected text holds the bare strings, so wrapping them in SecretText must not change
    // what is sent.
    EXPECT_EQ(write_request(RequestId{std::int64_t{1}},
                            Request::make<Method::LoginClient>(std::move(login))),
              fmt::format(R"({{"Request":[{{"Int":1}},{{"LoginClient":{{"api_key":"{}",)"
                          R"("cookie":"{}","user_agent":"velmarin/0.1","version":"0.1.0"}}}}]}})",
                          kApiKey, kCookie));
    EXPECT_EQ(write_request(RequestId{std::int64_t{5}},
                            Request::make<Method::VerifyDevice>(
                                VerifyDeviceRequest{SecretText(std::string(kDeviceKey))})),
              fmt::format(R"({{"Request":[{{"Int":5}},{{"VerifyDevice":{{"device_key":"{}"}}}}]}})",
                          kDeviceKey));
}

}  // namespace
}  // namespace velmarin_api
