// The client's login, its devices, GAIDs and the server's local messages.
#include "velmarin_api/src/client_login.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velmarin_api/src/message.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api {
namespace {

using namespace velmarin_api::testing;

// Covers the messages around a client's login. Requests are built as typed records and compared
// with their exact JSON, keys in order; results and notifications go the other way, from JSON to
// debug text or to an error at a given place. Two helpers wrap a payload in its message, so the
// tables show the payload alone. Credentials run through it all: they are written in full to the
// server, hidden in debug text, and handed out by expose().
constexpr std::string_view kAddress =
    "lq1qq0jz963k7c5qvunrhu8qeyazulfwlysr7jaa9egzm0jyxlf83vpsxlzulgmtmpjsdudxw96l3nkdkqs4djw26hy7t0"
    "f7l4yf0";
// Two digits, sixty zeros and two digits make the 64 that an id needs.
const std::string kTxid = "1f" + std::string(60, '0') + "e2";

// Puts the payload under the method name as it stands, without checking or escaping, so rows can
// pass values of the wrong type. The request id 2 appears in the debug text as Some(Int(2)).
std::string result(std::string_view method, std::string_view payload) {
    return R"({"Response":[{"Int":2},{"Ok":{")" + std::string(method) +
           "\":" + std::string(payload) + "}}]}";
}

// Title and body are fixed and the details come last, followed by the closing braces of the
// record, the name and the message.
std::string local_message(std::string_view details) {
    return R"({"Notification":{"LocalMessage":{"title":"T","body":"B","details":)" +
           std::string(details) + "}}}";
}

SecretText secret(std::string_view text) {
    return SecretText(std::string(text));
}

TEST(ClientLogin, WritesEveryRequestWithAllItsKeysInOrder) {
    // Sixty-two zeros and "0a" make 64 hex digits, the 32 bytes of the hash. The same digits
    // appear in the ResolveGaid row below.
    auto order_id = HashN<32>::from_hex(std::string(62, '0') + "0a");
    ASSERT_TRUE(order_id);
    auto asset = codec::json::read<AssetId>("\"" + std::string(kLbtc) + "\"");
    ASSERT_TRUE(asset);
    struct Case {
        Request request;
        std::string_view payload;
    };
    // Not const, because the requests are moved out later. An unset optional is written as null
    // and keeps its key, a quote inside a secret is escaped, and a list keeps its order ("b"
    // before "a") or is written as [] when empty.
    Case cases[] = {
        {Request::make<Method::LoginClient>(
             LoginClientRequest{std::nullopt, std::nullopt, "velmarin/0.1", "0.1.0"}),
         R"({"LoginClient":{"api_key":null,"cookie":null,"user_agent":"velmarin/0.1","version":"0.1.0"}})"},
        {Request::make<Method::LoginClient>(
             LoginClientRequest{secret("k-1"), secret("c\"2"), "u", "v"}),
         R"({"LoginClient":{"api_key":"k-1","cookie":"c\"2","user_agent":"u","version":"v"}})"},
        {Request::make<Method::LoginDealer>(LoginDealerRequest{secret("dealer")}),
         R"({"LoginDealer":{"api_key":"dealer"}})"},
        {Request::make<Method::VerifyDevice>(VerifyDeviceRequest{secret("dk")}),
         R"({"VerifyDevice":{"device_key":"dk"}})"},
        {Request::make<Method::RegisterDevice>(RegisterDeviceRequest{-2}),
         R"({"RegisterDevice":{"os_type":-2}})"},
        {Request::make<Method::RegisterAddresses>(RegisterAddressesRequest{secret("dk"), {}}),
         R"({"RegisterAddresses":{"device_key":"dk","addresses":[]}})"},
        {Request::make<Method::RegisterAddresses>(
             RegisterAddressesRequest{secret("dk"), {"b", "a"}}),
         R"({"RegisterAddresses":{"device_key":"dk","addresses":["b","a"]}})"},
        {Request::make<Method::UpdatePushToken>(UpdatePushTokenRequest{secret("dk"), secret("pt")}),
         R"({"UpdatePushToken":{"device_key":"dk","push_token":"pt"}})"},
        {Request::make<Method::ResolveGaid>(ResolveGaidRequest{*order_id, "GA2x"}),
         R"({"ResolveGaid":{"order_id":"000000000000000000000000000000000000000000000000000000000000000a","gaid":"GA2x"}})"},
        {Request::make<Method::GaidStatus>(GaidStatusRequest{"GA2x", *asset}),
         R"({"GaidStatus":{"gaid":"GA2x","asset_id":"6f0279e9ed041c3d710a9f57d0c02928416460c4b722ae3457a11eec381c526d"}})"},
    };
    // Taken by mutable reference so that the request can be moved into write_request; a row is
    // therefore spent after its turn.
    for (auto& c : cases) {
        EXPECT_EQ(write_request(RequestId{std::int64_t{9}}, std::move(c.request)),
                  R"({"Request":[{"Int":9},)" + std::string(c.payload) + "]}");
    }
}

TEST(ClientLogin, ReadsResultsWithoutShowingCredentials) {
    const std::string id = std::string(kLbtc);
    // The address ends in '0', so putting 'q' there changes it but keeps the length. That leads to
    // the checksum error, while the eight characters of "lq1qq0jz" in the rows below fail on their
    // length.
    const std::string damaged = std::string(kAddress.substr(0, kAddress.size() - 1)) + "q";
    // A row with two texts expects a successful read, and a third text marks the place of an
    // error. The login rows carry a recognisable secret and expect <hidden> in its place, in the
    // object form and the array form alike. Unknown keys such as "os" are skipped. In GaidStatus a
    // missing error and a null one both read as None, yet the array form counts the error too and
    // asks for 3 elements.
    const Row cases[] = {
        {result("LoginClient", R"({"cookie":"c00kie-secret"})"),
         "Response(Some(Int(2)), Ok(LoginClient(LoginClientResponse { cookie: <hidden> })))"},
        {result("LoginClient", R"(["c00kie-secret"])"),
         "Response(Some(Int(2)), Ok(LoginClient(LoginClientResponse { cookie: <hidden> })))"},
        {result("LoginClient", "{}"), "missing field `cookie`", "{}"},
        {result("LoginClient", "[]"),
         "invalid length 0, expected struct LoginClientResponse with 1 element", "[]"},
        {result("RegisterDevice", R"({"device_key":"dev1ce-secret","os":1})"),
         "Response(Some(Int(2)), Ok(RegisterDevice(RegisterDeviceResponse { device_key: <hidden> "
         "})))"},
        {result("RegisterDevice", "{}"), "missing field `device_key`", "{}"},
        {result("RegisterDevice", "5"),
         "invalid type: integer `5`, expected struct RegisterDeviceResponse", ":5"},
        // The empty results are null, and nothing else.
        {result("LoginDealer", "null"), "Response(Some(Int(2)), Ok(LoginDealer(None)))"},
        {result("RegisterAddresses", "null"),
         "Response(Some(Int(2)), Ok(RegisterAddresses(None)))"},
        {result("UpdatePushToken", "null"), "Response(Some(Int(2)), Ok(UpdatePushToken(None)))"},
        {result("LoginDealer", "{}"), "expected value", "{}"},
        {result("UpdatePushToken", "[]"), "expected value", "n\":["},
        // The device state: bare name or object form, exact names only.
        {result("VerifyDevice", R"({"device_state":"Registered"})"),
         "Response(Some(Int(2)), Ok(VerifyDevice(VerifyDeviceResponse { device_state: Registered "
         "})))"},
        {result("VerifyDevice", R"({"device_state":{"Registered":null}})"),
         "Response(Some(Int(2)), Ok(VerifyDevice(VerifyDeviceResponse { device_state: Registered "
         "})))"},
        {result("VerifyDevice", R"([{"Unregistered":null}])"),
         "Response(Some(Int(2)), Ok(VerifyDevice(VerifyDeviceResponse { device_state: "
         "Unregistered })))"},
        {result("VerifyDevice", R"({"device_state":"registered"})"),
         "unknown variant `registered`, expected `Unregistered` or `Registered`",
         R"("registered")"},
        {result("VerifyDevice", "{}"), "missing field `device_state`", "{}"},
        // The resolved address must be a Liquid address.
        {result("ResolveGaid", R"({"address":")" + std::string(kAddress) + "\"}"),
         R"(Response(Some(Int(2)), Ok(ResolveGaid(ResolveGaidResponse { address: ")" +
             std::string(kAddress) + R"(" }))))"},
        {result("ResolveGaid", R"({"address":"lq1qq0jz"})"), "invalid address: invalid length 8",
         R"("lq1qq0jz")"},
        {result("ResolveGaid", R"({"address":")" + damaged + "\"}"),
         "invalid address: invalid checksum", damaged + "\""},
        {result("ResolveGaid", R"({"address":7})"), "invalid type: integer `7`, expected a string",
         ":7"},
        // The GAID status and its optional error.
        {result("GaidStatus", R"({"gaid":"GA1","asset_id":")" + id + "\"}"),
         R"(Response(Some(Int(2)), Ok(GaidStatus(GaidStatusResponse { gaid: "GA1", asset_id: )" +
             id + ", error: None })))"},
        {result("GaidStatus", R"({"gaid":"GA1","asset_id":")" + id + R"(","error":null})"),
         R"(Response(Some(Int(2)), Ok(GaidStatus(GaidStatusResponse { gaid: "GA1", asset_id: )" +
             id + ", error: None })))"},
        {result("GaidStatus", R"({"gaid":"GA1","asset_id":")" + id + R"(","error":"no"})"),
         R"(Response(Some(Int(2)), Ok(GaidStatus(GaidStatusResponse { gaid: "GA1", asset_id: )" +
             id + R"(, error: Some("no") }))))"},
        {result("GaidStatus", R"({"error":"e"})"), "missing field `gaid`", "\"e\"}"},
        {result("GaidStatus", R"({"gaid":"GA1"})"), "missing field `asset_id`", "\"GA1\"}"},
        {result("GaidStatus", R"(["GA1"])"),
         "invalid length 1, expected struct GaidStatusResponse with 3 elements", "[\"GA1\"]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_outcome(c.text), c.wanted()) << c.text;
    }
}

// The counterpart to the hidden debug text: the stored values must arrive unchanged, and expose()
// is the way to get them. The cookie is taken out of a whole message, through the body and the
// result to the record, while the device key is read from its record directly.
TEST(ClientLogin, HandsTheCookieAndDeviceKeyToTheirUsers) {
    auto login = read_message(result("LoginClient", R"({"cookie":"c00kie-secret"})"));
    ASSERT_TRUE(login) << login.error().what();
    const auto& response = std::get<Response>(std::get<ResponseBody>(*login).result);
    EXPECT_EQ(std::get<LoginClientResponse>(response).cookie.expose(), "c00kie-secret");
    auto device = codec::json::read<RegisterDeviceResponse>(R"({"device_key":"dk-77"})");
    ASSERT_TRUE(device) << device.error().what();
    EXPECT_EQ(device->device_key.expose(), "dk-77");
}

TEST(ClientLogin, ReadsWhatALocalMessageIsAbout) {
    struct Case {
        std::string details;
        std::string expected;  // the debug text of the details, or the error
    };
    // The debug text up to the details. A result that starts with it was read successfully, which
    // is how the loop tells the two outcomes apart.
    const std::string wrapped =
        R"(Notification(LocalMessage(LocalMessageNotification { title: "T", body: "B", details: )";
    // An unknown name falls back to Other, but its value must still be null, so {"Anything":1} is
    // refused. Wallet and Peg carry contents and cannot stand as bare names; Peg has no fields,
    // yet it still wants an object or an array. The txid "zz" fails on its length before its
    // characters are looked at. Two names in one object are refused, even when the first is fine
    // by itself.
    const Case cases[] = {
        {R"("Other")", "Other"},
        {R"("Anything")", "Other"},
        {R"({"Other":null})", "Other"},
        {R"({"Anything":null})", "Other"},
        {R"({"Wallet":{"txid":")" + kTxid + R"(","extra":[1]}})", "Wallet { txid: " + kTxid + " }"},
        {R"({"Wallet":[")" + kTxid + R"("]})", "Wallet { txid: " + kTxid + " }"},
        {R"({"Peg":{"x":1}})", "Peg"},
        {R"({"Peg":[]})", "Peg"},
        {R"({"Anything":1})", "invalid type: integer `1`, expected unit"},
        {R"("Wallet")", "invalid type: unit variant, expected struct variant"},
        {R"("Peg")", "invalid type: unit variant, expected struct variant"},
        {R"({"Wallet":{}})", "missing field `txid`"},
        {R"({"Wallet":[]})",
         "invalid length 0, expected struct variant LocalMessageDetails::Wallet with 1 element"},
        {R"({"Wallet":"x"})",
         R"(invalid type: string "x", expected struct variant LocalMessageDetails::Wallet)"},
        {R"({"Peg":null})", "invalid type: null, expected struct variant LocalMessageDetails::Peg"},
        {R"({"Peg":[1]})", "trailing characters"},
        {R"({"Wallet":{"txid":"zz"}})", "Invalid string length"},
        {"5", "expected value"},
        {R"({"Peg":{},"Wallet":{}})", "expected value"},
    };
    for (const auto& c : cases) {
        std::string text = local_message(c.details);
        std::string got = message_outcome(text);
        // If a row that expects an error is read after all, it lands in this branch and fails,
        // because the error text is then compared with the details that were read.
        if (got.starts_with(wrapped)) {
            EXPECT_EQ(got, wrapped + c.expected + " }))") << c.details;
        } else {
            // The error, whatever its column: the details are the last value of the text.
            EXPECT_EQ(got.substr(0, got.find(" at line 1 column ")), c.expected) << c.details;
        }
    }
}

// A missing key is reported at the closing brace of the payload, once the object has been read to
// its end. With both title and body absent, title is named, as it comes first in the record. The
// array form has to supply the three values in that same order.
TEST(ClientLogin, RequiresTheLocalMessageKeysInTheirOrder) {
    struct Case {
        std::string_view payload;
        std::string_view expected;  // the debug text; with a needle, the error found at its end
        std::string_view needle = {};
    };
    const Case cases[] = {
        {R"({"details":"Other"})", "missing field `title`", "\"Other\"}"},
        {R"({"title":"T","details":"Other"})", "missing field `body`", "\"Other\"}"},
        {R"({"title":"T","body":"B"})", "missing field `details`", "\"B\"}"},
        {R"(["T","B"])",
         "invalid length 2, expected struct LocalMessageNotification with 3 elements", "\"B\"]"},
        {R"(["T","B","Other"])",
         R"(Notification(LocalMessage(LocalMessageNotification { title: "T", body: "B", details: Other })))"},
    };
    for (const auto& c : cases) {
        std::string text = R"({"Notification":{"LocalMessage":)" + std::string(c.payload) + "}}";
        // An empty needle means the row expects a successful read, so its text is used as it
        // stands; otherwise error_at adds the position found from the needle in the complete
        // message.
        std::string expected =
            c.needle.empty() ? std::string(c.expected) : error_at(c.expected, text, c.needle);
        EXPECT_EQ(message_outcome(text), expected) << c.payload;
    }
    EXPECT_EQ(to_string(DeviceState::Registered), "Registered");
}

}  // namespace
}  // namespace velmarin_api
