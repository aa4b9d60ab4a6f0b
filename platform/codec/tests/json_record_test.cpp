// Records and enumerations over a small message family shaped like the trading server's envelope.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/src/secret.h"
#include "platform/codec/src/json/any_value.h"
#include "platform/codec/src/json/codec.h"
#include "platform/codec/src/json/enumeration.h"
#include "platform/codec/src/json/record.h"
#include "platform/codec/tests/fuzz_input.h"

namespace codec::json {
namespace {
namespace fixture {

enum class ErrorCode { ParseError, InvalidRequest, ServerError, UnknownToken, Unknown };
// The pointer parameter has no name and its value is not used; its type alone picks the overload.
// These functions stand in the namespace of their types, where argument-dependent lookup can find
// them. The names carry no enumerator values, so their order must follow the enum's declaration.
// Unknown is both an ordinary name and the catch-all: "Unknown" and "Whatever" read as the same
// value.
constexpr auto json_enum(const ErrorCode*) {
    return enumeration<ErrorCode>("ErrorCode", {"ParseError", "InvalidRequest", "ServerError",
                                                "UnknownToken", "Unknown"})
        .with_catch_all(ErrorCode::Unknown);
}

enum class MarketType { Stablecoin, Amp, Token };
constexpr auto json_enum(const MarketType*) {
    // With no catch-all a foreign name is an error, and case counts: "amp" is refused although
    // "Amp" is listed.
    return enumeration<MarketType>("MarketType", {"Stablecoin", "Amp", "Token"});
}

// No value of it exists: an optional Void can only be absent.
enum class Void {};
constexpr auto json_enum(const Void*) {
    // With an empty name list no string can match. Inside an optional, null still reads as absent,
    // while "x" fails with a text saying that there are no variants.
    return enumeration<Void>("Void");
}

struct Error {
    ErrorCode code;
    std::string message;
};
constexpr auto json_record(const Error*) {
    // The order of the fields matters in three ways: members are written in it, the array form
    // ["ServerError","busy"] is matched by it, and when several required fields are missing the
    // first one here is reported. For {} that is code.
    return record<Error>("Error", field("code", &Error::code), field("message", &Error::message));
}

// Deriving makes this a type of its own in this namespace. A plain alias of std::variant over
// std::string and std::int64_t would have only std as its associated namespace, and
// argument-dependent lookup would not reach the json_enum below.
struct RequestId : std::variant<std::string, std::int64_t> {
    using variant::variant;
};
constexpr auto json_enum(const RequestId*) {
    // Names pair with the variant's alternatives by position, so the first is the string and the
    // second the integer. The value 7 is written as {"Int":7}, and the tag tells the reader which
    // alternative to build.
    return enumeration<RequestId>("RequestId", {newtype("String"), newtype("Int")});
}

// The optional fields may be null or left out of the object form. The array form has no names to
// go by, so all three elements must be there: [] fails with length 0, expected 3.
struct Price {
    std::string asset;
    std::optional<double> ind;
    std::optional<double> last;
};
constexpr auto json_record(const Price*) {
    return record<Price>("Price", field("asset", &Price::asset), field("ind", &Price::ind),
                         field("last", &Price::last));
}

// One field for each integer width under test, so that a number can be valid JSON and still not
// fit: 300 is refused for u8, 2147483648 for i32 and -1 for u64.
struct Widths {
    std::uint8_t u8 = 0;
    std::int32_t i32 = 0;
    std::uint64_t u64 = 0;
    std::int64_t i64 = 0;
    bool flag = false;
};
constexpr auto json_record(const Widths*) {
    return record<Widths>("Widths", field("u8", &Widths::u8), field("i32", &Widths::i32),
                          field("u64", &Widths::u64), field("i64", &Widths::i64),
                          field("flag", &Widths::flag));
}

// A wrapped value with its own check.
struct Precision {
    std::uint8_t value = 0;
};
constexpr auto json_wrapper(const Precision*) {
    // On the wire a wrapped value is its bare member, here a plain number; the type's name shows
    // only in debug texts, as Precision(8).
    return wrapper<Precision>("Precision", &Precision::value);
}
// Adds a range check to the plain number reader, which runs first. So 256 fails there as not being
// a u8, with the codec's own text, while 9 fits a u8 and gets the message below. The limit is
// inclusive: 8 is accepted.
bool read_json(Reader& r, Precision& precision) {
    if (!read_value(r, precision.value)) return false;
    if (precision.value <= 8) return true;
    // fail_value records the message with the current position and returns false, so the result
    // can be passed straight on to the caller.
    return r.fail_value(fmt::format(
        "asset precision value is out of range: {}, can't be more than 8", precision.value));
}

// Mixes the ways a field can be absent. asset_id and precision are required, the optional members
// become None, and the defaulted ones keep their default value: an empty map, vector or string.
struct Asset {
    std::string asset_id;
    Precision precision;
    std::optional<MarketType> market_type;
    std::optional<nlohmann::json> contract;
    std::map<std::string, double> prices;
    std::vector<Price> history;
    // Debug texts show <hidden> in place of the content, but writing puts the real string on the
    // wire, as the receiver needs it.
    std::optional<base::Secret<std::string>> cookie;
    std::string kind;
};
constexpr auto json_record(const Asset*) {
    // The last field has three names: kind in C++, "type" on the wire and type_ in debug texts.
    return record<Asset>(
        "Asset", field("asset_id", &Asset::asset_id), field("precision", &Asset::precision),
        field("market_type", &Asset::market_type), field("contract", &Asset::contract),
        field("prices", &Asset::prices).defaulted(), field("history", &Asset::history).defaulted(),
        field("cookie", &Asset::cookie), field("type", &Asset::kind).defaulted().debug_as("type_"));
}

// Result of a method: "Ping" has the empty result, "Price" a record.
using Response = std::variant<std::optional<Void>, Price>;
constexpr auto json_enum(const Response*) {
    // The first alternative is an optional without possible values, so {"Ping":null} is its one
    // valid form; {}, 5 and "x" are all refused.
    return enumeration<Response>("Response", {newtype("Ping"), newtype("Price")});
}

using Result = std::variant<Response, Error>;
constexpr auto json_enum(const Result*) {
    // Ok wraps a Response, itself an enumeration, so the tags nest: {"Ok":{"Ping":null}}. Err
    // wraps a record and takes either of its forms.
    return enumeration<Result>("Result", {newtype("Ok"), newtype("Err")});
}

using Notification = std::variant<Price>;
constexpr auto json_enum(const Notification*) {
    // A variant with one alternative still reads and writes its tag, so another kind of
    // notification could be added without changing the form of this one.
    return enumeration<Notification>("Notification", {newtype("PriceUpdate")});
}

struct ResponseBody {
    std::optional<RequestId> id;
    Result result;
};
constexpr auto json_record(const ResponseBody*) {
    // The record's name on the wire side is "Response", which differs from the C++ type name and
    // matches the variant that holds it in ResponseMessage.
    return record<ResponseBody>("Response", field("id", &ResponseBody::id),
                                field("result", &ResponseBody::result));
}

using ResponseMessage = std::variant<ResponseBody, Notification>;
constexpr auto json_enum(const ResponseMessage*) {
    // A tuple variant holds its record as an array, here [id, result]; an object in that place is
    // refused with "expected tuple variant". Both elements are needed, so a missing id has to be
    // sent as null. The newtype variant instead leaves the form to the type it wraps.
    return enumeration<ResponseMessage>("ResponseMessage",
                                        {tuple_variant("Response"), newtype("Notification")});
}

struct Wallet {
    std::string txid;
};
constexpr auto json_record(const Wallet*) {
    return record<Wallet>("Wallet", field("txid", &Wallet::txid));
}
struct Peg {};
constexpr auto json_record(const Peg*) {
    // A record without fields takes {} and [], and skips unknown keys: {"Peg":{"any":[1]}} still
    // reads as Peg. An array with an element is too long and fails.
    return record<Peg>("Peg");
}
// Needs no json_record because LocalDetails lists it as a unit variant, which has a name and no
// content.
struct Other {};

using LocalDetails = std::variant<Wallet, Peg, Other>;
// The catch-all is given as an index into the list, so 2 means Other; inserting a variant before
// it requires a new number. Both "Anything" and {"Anything":null} then read as Other. The known
// names keep their own rules: "Wallet" without content is an error and does not fall back.
constexpr auto json_enum(const LocalDetails*) {
    return enumeration<LocalDetails>(
               "LocalDetails", {struct_variant("Wallet"), struct_variant("Peg"), unit("Other")})
        .with_catch_all(2);
}

struct Success {
    std::uint64_t quote_id = 0;
    std::uint64_t ttl = 0;
};
constexpr auto json_record(const Success*) {
    return record<Success>("Success", field("quote_id", &Success::quote_id),
                           field("ttl", &Success::ttl));
}
struct LowBalance {
    std::uint64_t available = 0;
};
constexpr auto json_record(const LowBalance*) {
    return record<LowBalance>("LowBalance", field("available", &LowBalance::available));
}

using QuoteStatus = std::variant<Success, LowBalance>;
// Struct variants put the record's fields right under the tag, as in
// {"Success":{"ttl":2,"quote_id":1}}, or in an array. Errors and debug texts go by the variant: a
// bad value is reported against QuoteStatus::Success.
constexpr auto json_enum(const QuoteStatus*) {
    return enumeration<QuoteStatus>("QuoteStatus",
                                    {struct_variant("Success"), struct_variant("LowBalance")});
}

// Results of the market part: snake_case on the wire, PascalCase in debug texts.
struct UnsubscribeResponse {};
constexpr auto json_record(const UnsubscribeResponse*) {
    return record<UnsubscribeResponse>("UnsubscribeResponse");
}
struct ListMarketsResponse {
    std::vector<std::string> markets;
};
constexpr auto json_record(const ListMarketsResponse*) {
    return record<ListMarketsResponse>("ListMarketsResponse",
                                       field("markets", &ListMarketsResponse::markets));
}

using MarketResponse = std::variant<UnsubscribeResponse, ListMarketsResponse>;
// Each variant has two names, the first for the wire and the second for debug texts. Only the
// first is accepted on reading, so {"Unsubscribe":{}} is an unknown variant, and the error lists
// the wire names.
constexpr auto json_enum(const MarketResponse*) {
    return enumeration<MarketResponse>("MarketResponse", {newtype("unsubscribe", "Unsubscribe"),
                                                          newtype("list_markets", "ListMarkets")});
}

// The request side, written only.
struct PriceRequest {
    std::string asset;
    std::optional<bool> all;
    // Bytes get no special text form here: {1, 255} is written as the number array [1,255], and an
    // empty vector as [].
    std::vector<std::uint8_t> witness;
};
constexpr auto json_record(const PriceRequest*) {
    return record<PriceRequest>("PriceRequest", field("asset", &PriceRequest::asset),
                                field("all", &PriceRequest::all),
                                field("witness", &PriceRequest::witness));
}

using Request = std::variant<std::monostate, PriceRequest, std::optional<PriceRequest>,
                             MarketResponse, QuoteStatus, LocalDetails, std::vector<ErrorCode>>;
// Covers what a newtype can wrap: nothing at all (written as null), a record, an optional record,
// nested enumerations and a list. The seven names must stay in step with the seven alternatives of
// the variant, since position alone ties them together.
constexpr auto json_enum(const Request*) {
    return enumeration<Request>(
        "Request", {newtype("Ping"), newtype("LoadPrices"), newtype("Assets"), newtype("Market"),
                    newtype("Quote"), newtype("Details"), newtype("Codes")});
}

// Unlike in ResponseBody, the id is not optional, so a request always carries one.
struct RequestBody {
    RequestId id;
    Request request;
};
constexpr auto json_record(const RequestBody*) {
    return record<RequestBody>("Request", field("id", &RequestBody::id),
                               field("request", &RequestBody::request));
}

using RequestMessage = std::variant<RequestBody>;
constexpr auto json_enum(const RequestMessage*) {
    return enumeration<RequestMessage>("RequestMessage", {tuple_variant("Request")});
}

}  // namespace fixture

// The debug text of what `text` reads as, or the error text.
template <class T>
std::string outcome(std::string_view text) {
    auto value = read<T>(text);
    return value ? debug_text(*value) : value.error().what();
}

// The function pointer lets one table hold cases for different types: outcome<Error> and
// outcome<Price> have the same signature. The texts are owned strings because some cases are put
// together at run time.
struct ReadCase {
    std::string (*read)(std::string_view);
    std::string text;
    std::string expected;
};

// The asset's own braces are one level, so depth 126 makes 127 in all, the most that is allowed.
// At depth 127 the last opening bracket follows 41 bytes of prefix and 126 brackets, which gives
// the column 168 expected below.
std::string nested_contract(int depth) {
    return R"({"asset_id":"a","precision":1,"contract":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}";
}

TEST(JsonRecords, ReadEveryFormAndFailWithTheExactTextAndPosition) {
    using namespace fixture;
    // Positions follow where the problem becomes known. A wrong scalar is reported at its last
    // byte, so "oops" with its quotes gives column 6, but a wrong container at its opening
    // bracket. Missing fields and short arrays show at the closing bracket, and a duplicate or
    // unknown name at the closing quote of the key. A whole-valued float is shown as a float, 1e3
    // as `1000.0`, while an integer too large for 64 bits keeps its digits.
    const ReadCase cases[] = {
        // Records: object form in any key order, unknown keys skipped, array form.
        {outcome<Error>, R"({"code":"ServerError","message":"busy"})",
         R"(Error { code: ServerError, message: "busy" })"},
        {outcome<Error>, R"({"message":"busy","data":{"x":[1,{"y":null}]},"code":"ServerError"})",
         R"(Error { code: ServerError, message: "busy" })"},
        {outcome<Error>, R"(["ServerError","busy"])",
         R"(Error { code: ServerError, message: "busy" })"},
        {outcome<Error>, " \n{ \"code\" : \"ParseError\" ,\n \"message\" : \"\\u00e9\\n\" }\n",
         "Error { code: ParseError, message: \"\xc3\xa9\\n\" }"},
        {outcome<Price>, R"({"asset":"L-BTC"})",
         R"(Price { asset: "L-BTC", ind: None, last: None })"},
        {outcome<Price>, R"({"asset":"L-BTC","ind":null,"last":2})",
         R"(Price { asset: "L-BTC", ind: None, last: Some(2.0) })"},
        {outcome<Price>, R"(["L-BTC",null,1e-7])",
         R"(Price { asset: "L-BTC", ind: None, last: Some(1e-7) })"},
        {outcome<Widths>, "[0,-0,18446744073709551615,-9223372036854775808,false]",
         "Widths { u8: 0, i32: 0, u64: 18446744073709551615, i64: -9223372036854775808, flag: "
         "false }"},
        // Mixed forms, maps (the later duplicate wins), any-value fields, secrets never shown.
        {outcome<Asset>,
         R"({"asset_id":"a","precision":8,"market_type":{"Amp":null},"contract":{"z":[1,-2,0.5],"a":{}},)"
         R"("prices":{"x":1,"y":2,"x":3},"history":[["p",1,null],{"last":4,"asset":"q"}],)"
         R"("cookie":"s3cret","type":"t"})",
         R"(Asset { asset_id: "a", precision: Precision(8), market_type: Some(Amp), )"
         R"(contract: Some({"a":{},"z":[1,-2,0.5]}), prices: {"x": 3.0, "y": 2.0}, )"
         R"(history: [Price { asset: "p", ind: Some(1.0), last: None }, )"
         R"(Price { asset: "q", ind: None, last: Some(4.0) }], cookie: Some(<hidden>), type_: "t" })"},
        {outcome<Asset>, R"({"precision":0,"asset_id":"a","contract":null,"market_type":"Token"})",
         R"(Asset { asset_id: "a", precision: Precision(0), market_type: Some(Token), )"
         R"(contract: None, prices: {}, history: [], cookie: None, type_: "" })"},

        // Enumerations: unit variants as strings or one-key objects with null, catch-alls.
        {outcome<Error>, R"({"code":"Whatever","message":"m"})",
         R"(Error { code: Unknown, message: "m" })"},
        {outcome<Error>, R"({"code":"Unknown","message":"m"})",
         R"(Error { code: Unknown, message: "m" })"},
        {outcome<Error>, R"({"code":{"UnknownToken":null},"message":"m"})",
         R"(Error { code: UnknownToken, message: "m" })"},
        {outcome<LocalDetails>, R"({"Wallet":{"txid":"t"}})", R"(Wallet { txid: "t" })"},
        {outcome<LocalDetails>, R"({"Wallet":["t"]})", R"(Wallet { txid: "t" })"},
        {outcome<LocalDetails>, R"({"Peg":{"any":[1]}})", "Peg"},
        {outcome<LocalDetails>, R"({"Peg":[]})", "Peg"},
        {outcome<LocalDetails>, R"("Other")", "Other"},
        {outcome<LocalDetails>, R"("Anything")", "Other"},
        {outcome<LocalDetails>, R"({"Anything":null})", "Other"},
        {outcome<QuoteStatus>, R"({"LowBalance":[5]})", "LowBalance { available: 5 }"},
        {outcome<QuoteStatus>, R"({"Success":{"ttl":2,"quote_id":1}})",
         "Success { quote_id: 1, ttl: 2 }"},
        // Newtype and tuple variants, the envelope's shapes.
        {outcome<ResponseMessage>, R"({"Response":[{"Int":7},{"Ok":{"Ping":null}}]})",
         "Response(Some(Int(7)), Ok(Ping(None)))"},
        {outcome<ResponseMessage>,
         R"({"Response":[null,{"Err":{"code":"ParseError","message":"bad"}}]})",
         R"(Response(None, Err(Error { code: ParseError, message: "bad" })))"},
        {outcome<ResponseMessage>,
         R"({"Response":[{"String":"r-1"},{"Err":["ServerError","busy"]}]})",
         R"(Response(Some(String("r-1")), Err(Error { code: ServerError, message: "busy" })))"},
        {outcome<ResponseMessage>, R"({"Notification":{"PriceUpdate":["L-BTC",1,null]}})",
         R"(Notification(PriceUpdate(Price { asset: "L-BTC", ind: Some(1.0), last: None })))"},
        {outcome<MarketResponse>, R"({"unsubscribe":{"x":1}})", "Unsubscribe(UnsubscribeResponse)"},
        {outcome<MarketResponse>, R"({"unsubscribe":[]})", "Unsubscribe(UnsubscribeResponse)"},
        {outcome<MarketResponse>, R"({"list_markets":{"markets":["a"]}})",
         R"(ListMarkets(ListMarketsResponse { markets: ["a"] }))"},

        // Syntax errors.
        {outcome<ResponseMessage>, "", "EOF while parsing a value at line 1 column 0"},
        {outcome<ResponseMessage>, R"({"Response":[null,{"Ok":{"Ping":null}}],"Notification":{}})",
         "expected value at line 1 column 40"},
        {outcome<ResponseMessage>, R"({"Response":[null,{"Ok":{"Ping":null}}])",
         "EOF while parsing an object at line 1 column 39"},
        {outcome<ResponseMessage>, R"({})", "expected value at line 1 column 2"},
        {outcome<ResponseMessage>, R"({1:null})", "key must be a string at line 1 column 2"},
        {outcome<ResponseMessage>, "[]", "expected value at line 1 column 1"},
        {outcome<ErrorCode>, "7", "expected value at line 1 column 1"},
        {outcome<Price>, R"(["x" 1])", "expected `,` or `]` at line 1 column 6"},
        {outcome<Error>, R"({"code":"ParseError","message":"m"} x)",
         "trailing characters at line 1 column 37"},
        {outcome<ResponseMessage>, R"({"Response":[{"Int":7},{"Ok":{"Ping":null}},1]})",
         "trailing characters at line 1 column 45"},
        {outcome<MarketResponse>, R"({"unsubscribe":[1]})",
         "trailing characters at line 1 column 17"},
        {outcome<Asset>, nested_contract(126),
         R"(Asset { asset_id: "a", precision: Precision(1), market_type: None, contract: Some()" +
             std::string(126, '[') + std::string(126, ']') +
             R"(), prices: {}, history: [], cookie: None, type_: "" })"},
        {outcome<Asset>, nested_contract(127), "recursion limit exceeded at line 1 column 168"},

        // Invalid type: what was found, and what was expected.
        {outcome<Error>, R"("oops")",
         R"(invalid type: string "oops", expected struct Error at line 1 column 6)"},
        {outcome<Error>, "7",
         "invalid type: integer `7`, expected struct Error at line 1 column 1"},
        {outcome<Error>, "null", "invalid type: null, expected struct Error at line 1 column 4"},
        {outcome<Error>, R"({"code":7,"message":"m"})", "expected value at line 1 column 9"},
        {outcome<Price>, R"({"asset":"a","ind":"1.5"})",
         R"(invalid type: string "1.5", expected f64 at line 1 column 24)"},
        {outcome<Price>, R"({"asset":["a"]})",
         "invalid type: sequence, expected a string at line 1 column 10"},
        {outcome<std::vector<Price>>, "{}",
         "invalid type: map, expected a sequence at line 1 column 1"},
        {outcome<Widths>, "[0,0,1.5,0,true]",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 8"},
        {outcome<Widths>, "[0,0,1e3,0,true]",
         "invalid type: floating point `1000.0`, expected u64 at line 1 column 8"},
        {outcome<Widths>, "[0,true,0,0,true]",
         "invalid type: boolean `true`, expected i32 at line 1 column 7"},
        {outcome<Widths>, "[0,0,0,0,null]",
         "invalid type: null, expected a boolean at line 1 column 13"},
        {outcome<Result>, R"({"Ok":"Ping"})",
         "invalid type: unit variant, expected newtype variant at line 1 column 12"},
        {outcome<ResponseMessage>, R"("Response")",
         "invalid type: unit variant, expected tuple variant at line 1 column 10"},
        {outcome<QuoteStatus>, R"("Success")",
         "invalid type: unit variant, expected struct variant at line 1 column 9"},
        {outcome<LocalDetails>, R"("Wallet")",
         "invalid type: unit variant, expected struct variant at line 1 column 8"},
        {outcome<ResponseMessage>, R"({"Response":{}})",
         "invalid type: map, expected tuple variant ResponseMessage::Response at line 1 column 13"},
        {outcome<QuoteStatus>, R"({"Success":5})",
         "invalid type: integer `5`, expected struct variant QuoteStatus::Success at line 1 column "
         "12"},
        {outcome<ErrorCode>, R"({"ParseError":1})",
         "invalid type: integer `1`, expected unit at line 1 column 15"},
        {outcome<MarketResponse>, R"({"unsubscribe":null})",
         "invalid type: null, expected struct UnsubscribeResponse at line 1 column 19"},
        // The empty result takes nothing but null.
        {outcome<Response>, R"({"Ping":{}})", "expected value at line 1 column 10"},
        {outcome<Response>, R"({"Ping":5})", "expected value at line 1 column 9"},
        {outcome<Response>, R"({"Ping":"x"})",
         "unknown variant `x`, there are no variants at line 1 column 11"},

        // Invalid value: a number outside its field's range.
        {outcome<Widths>, "[300,0,0,0,true]",
         "invalid value: integer `300`, expected u8 at line 1 column 4"},
        {outcome<Widths>, "[0,2147483648,0,0,true]",
         "invalid value: integer `2147483648`, expected i32 at line 1 column 13"},
        {outcome<Widths>, "[0,0,-1,0,true]",
         "invalid value: integer `-1`, expected u64 at line 1 column 7"},
        {outcome<Widths>, "[0,0,18446744073709551616,0,true]",
         "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 25"},
        {outcome<Widths>, "[0,0,0,9223372036854775808,true]",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},

        // Invalid length: too few elements; the closing bracket is where it shows.
        {outcome<Error>, R"(["ParseError"])",
         "invalid length 1, expected struct Error with 2 elements at line 1 column 14"},
        {outcome<Price>, "[]",
         "invalid length 0, expected struct Price with 3 elements at line 1 column 2"},
        {outcome<ResponseMessage>, R"({"Response":[{"Int":7}]})",
         "invalid length 1, expected tuple variant ResponseMessage::Response with 2 elements at "
         "line 1 "
         "column 23"},
        {outcome<LocalDetails>, R"({"Wallet":[]})",
         "invalid length 0, expected struct variant LocalDetails::Wallet with 1 element at line 1 "
         "column 12"},

        // Missing field: the first required one in declaration order.
        {outcome<Error>, R"({"message":"m"})", "missing field `code` at line 1 column 15"},
        {outcome<Error>, "{}", "missing field `code` at line 1 column 2"},
        {outcome<Error>, R"({"code":"ParseError"})", "missing field `message` at line 1 column 21"},
        {outcome<LocalDetails>, R"({"Wallet":{}})", "missing field `txid` at line 1 column 12"},

        // Duplicate field, at the repeated key; unknown keys may repeat.
        {outcome<Error>, R"({"code":"ParseError","code":"ServerError","message":"m"})",
         "duplicate field `code` at line 1 column 27"},
        {outcome<Error>, R"({"x":1,"x":2,"code":"ParseError","message":"m"})",
         R"(Error { code: ParseError, message: "m" })"},

        // Unknown variant: every accepted name in declaration order.
        {outcome<ResponseMessage>, R"({"Request":[]})",
         "unknown variant `Request`, expected `Response` or `Notification` at line 1 column 10"},
        {outcome<MarketType>, R"("amp")",
         "unknown variant `amp`, expected one of `Stablecoin`, `Amp`, `Token` at line 1 column 5"},
        {outcome<ResponseMessage>, R"({"Notification":{"NoSuchKind":{}}})",
         "unknown variant `NoSuchKind`, expected `PriceUpdate` at line 1 column 29"},
        {outcome<RequestId>, R"({"Float":1.5})",
         "unknown variant `Float`, expected `String` or `Int` at line 1 column 8"},
        {outcome<MarketResponse>, R"({"Unsubscribe":{}})",
         "unknown variant `Unsubscribe`, expected `unsubscribe` or `list_markets` at line 1 column "
         "14"},

        // Value error: the value type's own text.
        {outcome<Asset>, R"({"asset_id":"a","precision":9})",
         "asset precision value is out of range: 9, can't be more than 8 at line 1 column 29"},
        {outcome<Asset>, R"({"asset_id":"a","precision":256})",
         "invalid value: integer `256`, expected u8 at line 1 column 31"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.read(c.text), c.expected) << c.text;
    }
}

TEST(JsonRecords, ReportTheKindOfEachError) {
    using Kind = Error::Kind;
    // This test has no using-directive for fixture, so Error here is the codec's error type and
    // the record is spelled fixture::Error. In the tests that have one, the fixture's Error hides
    // the codec's.
    struct Case {
        std::string_view text;
        Kind kind;
    };
    // The last case is about content, not the name: "Nope" falls to the catch-all Unknown, and the
    // 1 is then refused because a unit variant takes only null.
    const Case cases[] = {
        {R"({"code":"ParseError","message":"m"} x)", Kind::Syntax},
        {R"("oops")", Kind::InvalidType},
        {R"(["ParseError"])", Kind::InvalidLength},
        {R"({"code":"ParseError"})", Kind::MissingField},
        {R"({"code":"ParseError","code":"ParseError","message":"m"})", Kind::DuplicateField},
        {R"({"code":{"Nope":1},"message":"m"})", Kind::InvalidType},
    };
    for (const auto& c : cases) {
        auto value = read<fixture::Error>(c.text);
        ASSERT_FALSE(value.has_value()) << c.text;
        EXPECT_EQ(value.error().kind, c.kind) << c.text;
    }
    // These kinds need other types: ErrorCode has a catch-all and so cannot give an unknown
    // variant, and the range errors come from numeric fields.
    EXPECT_EQ(read<fixture::MarketType>(R"("amp")").error().kind, Kind::UnknownVariant);
    EXPECT_EQ(read<fixture::Widths>("[256,0,0,0,true]").error().kind, Kind::InvalidValue);
    EXPECT_EQ(read<fixture::Asset>(R"({"asset_id":"a","precision":9})").error().kind, Kind::Value);
}

TEST(JsonRecords, WriteCompactlyInDeclarationOrderWithNullForAbsentValues) {
    using namespace fixture;
    // Wraps a request in the full envelope, so the expected texts all start with {"Request":[ and
    // the tagged id. The arguments are taken by value and moved on, as each case uses its own.
    auto message = [](RequestId id, Request request) {
        return write(RequestMessage{RequestBody{std::move(id), std::move(request)}});
    };
    auto base64ish = std::string("a\"b\\c\n\x01");
    struct Case {
        std::string written;
        std::string_view expected;
    };
    // The alternatives are chosen by index, which keeps apart PriceRequest and the optional around
    // it; index 2 without a value writes "Assets":null. A unit variant is written as a bare
    // string, "Other", but an empty record as {"Peg":{}}. Infinity has no JSON form and becomes
    // null, so it would read back as absent. The smallest int64 is written as a subtraction
    // because the literal 9223372036854775808 does not fit a signed 64-bit type.
    const Case cases[] = {
        {message(std::int64_t{7}, Request{std::in_place_index<0>}),
         R"({"Request":[{"Int":7},{"Ping":null}]})"},
        {message(std::int64_t{-3}, Request{std::in_place_index<0>}),
         R"({"Request":[{"Int":-3},{"Ping":null}]})"},
        {message(std::string("r"), Request{std::in_place_index<1>, PriceRequest{"L-BTC", {}, {}}}),
         R"({"Request":[{"String":"r"},{"LoadPrices":{"asset":"L-BTC","all":null,"witness":[]}}]})"},
        {message(std::int64_t{1},
                 Request{std::in_place_index<1>, PriceRequest{base64ish, true, {1, 255}}}),
         R"({"Request":[{"Int":1},{"LoadPrices":{"asset":"a\"b\\c\n\u0001","all":true,"witness":[1,255]}}]})"},
        {message(std::int64_t{2}, Request{std::in_place_index<2>}),
         R"({"Request":[{"Int":2},{"Assets":null}]})"},
        {message(std::int64_t{2}, Request{std::in_place_index<2>, PriceRequest{"x", false, {0}}}),
         R"({"Request":[{"Int":2},{"Assets":{"asset":"x","all":false,"witness":[0]}}]})"},
        {message(std::int64_t{12}, Request{std::in_place_index<3>, UnsubscribeResponse{}}),
         R"({"Request":[{"Int":12},{"Market":{"unsubscribe":{}}}]})"},
        {message(std::int64_t{3}, Request{std::in_place_index<4>, Success{1, 2}}),
         R"({"Request":[{"Int":3},{"Quote":{"Success":{"quote_id":1,"ttl":2}}}]})"},
        {message(std::int64_t{4}, Request{std::in_place_index<5>, Other{}}),
         R"({"Request":[{"Int":4},{"Details":"Other"}]})"},
        {message(std::int64_t{4}, Request{std::in_place_index<5>, Peg{}}),
         R"({"Request":[{"Int":4},{"Details":{"Peg":{}}}]})"},
        {message(std::int64_t{5}, Request{std::in_place_index<6>,
                                          std::vector{ErrorCode::ParseError, ErrorCode::Unknown}}),
         R"({"Request":[{"Int":5},{"Codes":["ParseError","Unknown"]}]})"},
        {write(Price{"p", 0.1, std::numeric_limits<double>::infinity()}),
         R"({"asset":"p","ind":0.1,"last":null})"},
        {write(Widths{255, -1, 18446744073709551615u, -9223372036854775807 - 1, true}),
         R"({"u8":255,"i32":-1,"u64":18446744073709551615,"i64":-9223372036854775808,"flag":true})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.written, c.expected);
    }

    // The fields not set below must still be written, as null, [] or "": being optional or
    // defaulted affects reading and does not leave a member out of the output.
    Asset asset;
    asset.asset_id = "a";
    asset.precision.value = 2;
    asset.contract = nlohmann::json::parse(R"({"z": [1, -2, 0.5, "t"], "a": {"e": null}})");
    // The map sorts its keys, so x comes before y whatever the order given here. The whole number
    // is written as 2.0, which keeps it a float for whoever reads the text. The keys of the
    // contract come out sorted as well, because nlohmann::json keeps its objects in a sorted map.
    asset.prices = {{"y", 2}, {"x", 1.5}};
    asset.cookie = base::Secret<std::string>("s");
    EXPECT_EQ(write(asset),
              R"({"asset_id":"a","precision":2,"market_type":null,)"
              R"("contract":{"a":{"e":null},"z":[1,-2,0.5,"t"]},"prices":{"x":1.5,"y":2.0},)"
              R"("history":[],"cookie":"s","type":""})");
}

TEST(JsonRecords, ReadBackWhatTheyWrite) {
    using namespace fixture;
    // Picks values that are easily lost on the way: a character of two bytes, a tab that needs an
    // escape, the sign of a negative zero and a large exponent.
    ResponseMessage message{
        ResponseBody{RequestId{std::int64_t{9}},
                     Result{std::in_place_index<0>,
                            Response{std::in_place_index<1>, Price{"\xc3\xa9\t", -0.0, 1e300}}}}};
    std::string text = write(message);
    EXPECT_EQ(
        text,
        R"({"Response":[{"Int":9},{"Ok":{"Price":{"asset":"é\t","ind":-0.0,"last":1e300}}}]})");
    auto back = read<ResponseMessage>(text);
    ASSERT_TRUE(back.has_value()) << back.error().what();
    // The message types define no comparison operator, so the two values are compared through
    // their debug texts.
    EXPECT_EQ(debug_text(*back), debug_text(message));
}

// A failed read names a place inside the text: a line it has, a column within that line.
void expect_position_inside(std::string_view text, const Error& error) {
    std::size_t line_start = 0;
    for (std::size_t line = 1; line < error.line; ++line) {
        auto line_break = text.find('\n', line_start);
        ASSERT_NE(line_break, std::string_view::npos) << error.what();
        line_start = line_break + 1;
    }
    // The last line has no break after it, so find gives npos and min puts the end at the size of
    // the text.
    auto line_end = std::min(text.find('\n', line_start), text.size());
    // Allows one column past the last byte of the line: for the text [1 the line has two bytes and
    // columns up to 3 pass. Column 0 is valid too, for an empty text or just after a line break.
    EXPECT_LE(error.column, line_end - line_start + 1) << error.what();
    EXPECT_TRUE(
        error.what().ends_with(fmt::format(" at line {} column {}", error.line, error.column)));
}

// A successful read is fine, since an edit can leave a valid text, for example by changing one
// digit. Only failures have a position to check.
template <class T>
void read_damaged(std::string_view text) {
    auto value = read<T>(text);
    if (!value) expect_position_inside(text, value.error());
}

TEST(JsonRecords, DamagedTextsFailWithAPositionInsideTheText) {
    using namespace fixture;
    const std::string seeds[] = {
        R"({"Response":[{"Int":7},{"Ok":{"Price":{"asset":"a","ind":1.5,"last":null}}}]})",
        "{\"Response\":[null,\n{\"Err\":[\"ServerError\",\"b\\u00e9\\ud83d\\ude00\"]}]}",
        R"({"Notification":{"PriceUpdate":["L-BTC",1e5,-0]}})",
        R"({"asset_id":"a","precision":8,"market_type":{"Amp":null},"contract":{"z":[1,{"y":[]}]},)"
        R"("prices":{"x":1},"history":[["p",1,null]],"cookie":"s"})",
    };
    // The fixed seed makes a failure repeatable with the same standard library. Other libraries
    // may draw different edits, because the standard fixes the output of mt19937 but not that of
    // uniform_int_distribution.
    std::mt19937 rng(11);
    for (const auto& seed : seeds) {
        base::Bytes seed_bytes = base::to_bytes(seed);
        // next_input changes the seed in even rounds and makes random bytes in odd ones, so each
        // seed gets 750 inputs of either sort.
        for (int round = 0; round < 1500; ++round) {
            base::Bytes input = codec_fuzz::next_input(round, seed_bytes, rng);
            // The view borrows the bytes of input and must not outlive this round. It may contain
            // NUL bytes, which is why the size is passed along.
            std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
            read_damaged<ResponseMessage>(text);
            read_damaged<Asset>(text);
        }
    }
    // Texts made of JSON's own bytes reach deeper than random bytes do.
    constexpr std::string_view kAlphabet = R"({}[]":,-.0123456789eEtrufalsn\u )";
    // Lengths run from 0 to 39, so the empty text occurs as well. The alphabet has the brackets,
    // the digits, the letters of true, false and null, and the backslash and u of an escape.
    for (int round = 0; round < 3000; ++round) {
        std::string text(rng() % 40, ' ');
        for (auto& c : text) c = kAlphabet[rng() % kAlphabet.size()];
        read_damaged<ResponseMessage>(text);
        // The document reader takes any kind of value at the top, so it gets further into these
        // texts than ResponseMessage, which needs a known variant name first.
        read_damaged<nlohmann::json>(text);
    }
}

}  // namespace
}  // namespace codec::json
