// Writing requests and reading responses and notifications through the envelope.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmarin_api/src/message.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api {
namespace {

using namespace velmarin_api::testing;

// Runs requests, responses and notifications through the envelope and compares each outcome with a
// complete expected text. Writing is checked as the exact JSON of write_request. Reading goes
// through message_outcome, which turns a message into its debug text and a refusal into its error
// text with line and column, so good and bad input can share one table. The later tests call
// read_message directly where they need the typed value or a part of the error. No state passes
// between the tests, so they can run in any order.
TEST(Envelope, WritesEachRequestAsOneCompactText) {
    struct Case {
        // Owned, because this text is made while the table is built; the expected side can be a
        // view since it points at a literal.
        std::string written;
        std::string_view expected;
    };
    // The ids cover both ends of the 64-bit range, zero, a negative number and a string. The
    // explicit std::int64_t selects the integer form of RequestId, which is written under "Int",
    // while a std::string goes under "String". A request without data has null as its payload, and
    // so does an optional argument given as std::nullopt. In the last row the id holds a real
    // quote and a real newline, and the raw literal expects each as two characters, a backslash
    // and a letter or quote.
    const Case cases[] = {
        {write_request(RequestId{std::int64_t{7}}, Request::make<Method::Ping>()),
         R"({"Request":[{"Int":7},{"Ping":null}]})"},
        {write_request(RequestId{std::int64_t{-3}}, Request::make<Method::Ping>()),
         R"({"Request":[{"Int":-3},{"Ping":null}]})"},
        {write_request(RequestId{INT64_MIN}, Request::make<Method::ServerStatus>()),
         R"({"Request":[{"Int":-9223372036854775808},{"ServerStatus":null}]})"},
        {write_request(RequestId{std::int64_t{0}}, Request::make<Method::PortfolioPrices>()),
         R"({"Request":[{"Int":0},{"PortfolioPrices":null}]})"},
        {write_request(RequestId{INT64_MAX}, Request::make<Method::ConversionRates>()),
         R"({"Request":[{"Int":9223372036854775807},{"ConversionRates":null}]})"},
        {write_request(RequestId{std::int64_t{2}}, Request::make<Method::Assets>(std::nullopt)),
         R"({"Request":[{"Int":2},{"Assets":null}]})"},
        {write_request(RequestId{std::int64_t{3}}, Request::make<Method::AmpAssets>(std::nullopt)),
         R"({"Request":[{"Int":3},{"AmpAssets":null}]})"},
        {write_request(RequestId{std::string("r\"1\n")}, Request::make<Method::Ping>()),
         R"({"Request":[{"String":"r\"1\n"},{"Ping":null}]})"},
    };
    for (const auto& c : cases) {
        // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
        EXPECT_EQ(c.written, c.expected);
    }
}

// Wording and position are both part of what is checked here. Changing a reader's message, or the
// point at which it notices a problem, breaks rows even if the same texts are still accepted and
// refused.
TEST(Envelope, ReadsResponsesErrorsAndNotificationsExactly) {
    struct Case {
        std::string_view text;
        // Either the debug text of the message or the error text ending in its line and column.
        std::string_view expected;
    };
    const Case cases[] = {
        // Results and ids.
        {R"({"Response":[{"Int":7},{"Ok":{"Ping":null}}]})",
         "Response(Some(Int(7)), Ok(Ping(None)))"},
        {R"({"Response":[null,{"Ok":{"Ping":null}}]})", "Response(None, Ok(Ping(None)))"},
        {R"({"Response":[{"String":"a-1"},{"Ok":{"PegEdit":null}}]})",
         R"(Response(Some(String("a-1")), Ok(PegEdit(None))))"},
        {R"({"Response":[{"Int":-9223372036854775808},{"Ok":{"Ping":null}}]})",
         "Response(Some(Int(-9223372036854775808)), Ok(Ping(None)))"},
        {" \t\r\n{ \"Response\" : [ { \"Int\" : 7 } , { \"Ok\" : { \"Ping\" : null } } ] } \n\n",
         "Response(Some(Int(7)), Ok(Ping(None)))"},
        {R"(["Response"])", "expected value at line 1 column 1"},

        // Errors: both forms, the catch-all code, keys in any order, unknown keys skipped.
        {R"({"Response":[{"Int":7},{"Err":{"code":"ServerError","message":"busy"}}]})",
         R"(Response(Some(Int(7)), Err(Error { code: ServerError, message: "busy" })))"},
        {R"({"Response":[{"Int":7},{"Err":["ServerError","busy"]}]})",
         R"(Response(Some(Int(7)), Err(Error { code: ServerError, message: "busy" })))"},
        {R"({"Response":[null,{"Err":{"code":"ParseError","message":"bad json"}}]})",
         R"(Response(None, Err(Error { code: ParseError, message: "bad json" })))"},
        {R"({"Response":[{"Int":7},{"Err":{"code":"Whatever","message":"m"}}]})",
         R"(Response(Some(Int(7)), Err(Error { code: Unknown, message: "m" })))"},
        {R"({"Response":[{"Int":7},{"Err":{"code":"Unknown","message":"m"}}]})",
         R"(Response(Some(Int(7)), Err(Error { code: Unknown, message: "m" })))"},
        {R"({"Response":[{"Int":7},{"Err":{"code":"","message":"m"}}]})",
         R"(Response(Some(Int(7)), Err(Error { code: Unknown, message: "m" })))"},
        {R"({"Response":[{"Int":7},{"Err":{"code":"servererror","message":"m"}}]})",
         R"(Response(Some(Int(7)), Err(Error { code: Unknown, message: "m" })))"},
        {R"({"Response":[{"Int":7},{"Err":{"code":{"UnknownToken":null},"message":"m"}}]})",
         R"(Response(Some(Int(7)), Err(Error { code: UnknownToken, message: "m" })))"},
        {R"({"Response":[{"Int":7},{"Err":{"message":"m","data":{"a":[1,{"b":null}]},"code":"UnknownUtxo"}}]})",
         R"(Response(Some(Int(7)), Err(Error { code: UnknownUtxo, message: "m" })))"},
        {R"({"Response":[{"Int":7},{"Err":{"message":"m"}}]})",
         "missing field `code` at line 1 column 45"},
        {R"({"Response":[{"Int":7},{"Err":{"code":"ParseError"}}]})",
         "missing field `message` at line 1 column 51"},
        {R"({"Response":[{"Int":7},{"Err":{}}]})", "missing field `code` at line 1 column 32"},
        {R"({"Response":[{"Int":7},{"Err":["ServerError"]}]})",
         "invalid length 1, expected struct Error with 2 elements at line 1 column 45"},
        {R"({"Response":[{"Int":7},{"Err":{"code":"ParseError","code":"ParseError","message":"m"}}]})",
         "duplicate field `code` at line 1 column 57"},
        {R"({"Response":[{"Int":7},{"Err":{"code":1,"message":"m"}}]})",
         "expected value at line 1 column 39"},
        {R"({"Response":[{"Int":7},{"Err":"busy"}]})",
         R"(invalid type: string "busy", expected struct Error at line 1 column 36)"},

        // The empty result is null and nothing else; a result is never a bare name.
        {R"({"Response":[{"Int":7},{"Ok":"Ping"}]})",
         "invalid type: unit variant, expected newtype variant at line 1 column 35"},
        {R"({"Response":[{"Int":7},{"Ok":{"Ping":{}}}]})", "expected value at line 1 column 39"},
        {R"({"Response":[{"Int":7},{"Ok":{"Ping":0}}]})", "expected value at line 1 column 38"},
        {R"({"Response":[{"Int":7},{"Ok":{"Ping":"x"}}]})",
         "unknown variant `x`, there are no variants at line 1 column 40"},
        {R"({"Response":[{"Int":7},{"Ok":{"Ping":null,"Peg":null}}]})",
         "expected value at line 1 column 42"},

        // The pair: exactly two elements.
        {R"({"Response":[{"Int":7}]})",
         "invalid length 1, expected tuple variant ResponseMessage::Response with 2 elements at "
         "line 1 column 23"},
        {R"({"Response":[]})",
         "invalid length 0, expected tuple variant ResponseMessage::Response with 2 elements at "
         "line 1 column 14"},
        {R"({"Response":[{"Int":7},{"Ok":{"Ping":null}},1]})",
         "trailing characters at line 1 column 45"},
        {R"({"Response":{"id":null}})",
         "invalid type: map, expected tuple variant ResponseMessage::Response at line 1 column 13"},
        {R"({"Response":[{"Int":7},{"Maybe":null}]})",
         "unknown variant `Maybe`, expected `Ok` or `Err` at line 1 column 31"},

        // Request ids.
        {R"({"Response":[{"Int":1.5},{"Ok":{"Ping":null}}]})",
         "invalid type: floating point `1.5`, expected i64 at line 1 column 23"},
        {R"({"Response":[{"Int":"7"},{"Ok":{"Ping":null}}]})",
         R"(invalid type: string "7", expected i64 at line 1 column 23)"},
        {R"({"Response":[{"Int":9223372036854775808},{"Ok":{"Ping":null}}]})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 39"},
        {R"({"Response":[{"Id":7},{"Ok":{"Ping":null}}]})",
         "unknown variant `Id`, expected `String` or `Int` at line 1 column 18"},
        {R"({"Response":[7,{"Ok":{"Ping":null}}]})", "expected value at line 1 column 14"},

        // Notifications hand their payload to its record's reader.
        {R"({"Notification":{"ServerStatus":{"a":1}}})",
         "missing field `min_peg_in_amount` at line 1 column 39"},
        {R"({"Notification":{"Market":{"market_added":{}}}})",
         "missing field `market` at line 1 column 44"},
        {R"({"Notification":"PegStatus"})",
         "invalid type: unit variant, expected newtype variant at line 1 column 27"},
        {R"({"Notification":{}})", "expected value at line 1 column 18"},

        // The top level.
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"null", "expected value at line 1 column 1"},
        {R"("Response")", "invalid type: unit variant, expected tuple variant at line 1 column 10"},
        {R"("Notification")",
         "invalid type: unit variant, expected newtype variant at line 1 column 14"},
        {R"("Hello")",
         "unknown variant `Hello`, expected `Response` or `Notification` at line 1 column 7"},
        {R"({"Request":[{"Int":7},{"Ping":null}]})",
         "unknown variant `Request`, expected `Response` or `Notification` at line 1 column 10"},
        {R"({"Response":[null,{"Ok":{"Ping":null}}],"Notification":{}})",
         "expected value at line 1 column 40"},
        {R"({"Response":[null,{"Ok":{"Ping":null}}])",
         "EOF while parsing an object at line 1 column 39"},
        {"{\"Response\":[null,{\"Ok\":{\"Ping\":null}}]}\n \r\n\t",
         "Response(None, Ok(Ping(None)))"},
        {R"({"Response":[null,{"Ok":{"Ping":null}}]}{"Response":[null,{"Ok":{"Ping":null}}]})",
         "trailing characters at line 1 column 41"},
        {"{\"Response\":[null,\n{\"Ok\":{\"Ping\":null}}]} x",
         "trailing characters at line 2 column 24"},
    };
    for (const auto& c : cases) {
        // The input is added to the failure output because the expected text alone does not tell
        // which row failed.
        EXPECT_EQ(message_outcome(c.text), c.expected) << c.text;
    }
}

// Finds the exact edge of the nesting limit. With 123 arrays the text is 4 + 123 = 127 levels deep
// and reads; with 124 it is 128 levels deep and is refused. The id object {"Int":7} adds nothing,
// as it is closed before the data begins. Adding a level to the envelope would shift both numbers.
TEST(Envelope, RejectsNestingBeyondTheLimit) {
    // Error data is skipped but still checked, so a deep value there fails the text.
    auto nested = [](int depth) {
        // Opens `depth` arrays and closes the same number, so the text is well formed at every
        // depth and the limit is the one thing that can refuse it. The parentheses in
        // std::string(depth, '[') matter: braces would make a string of two characters.
        return R"({"Response":[{"Int":7},{"Err":{"code":"ParseError","message":"m","data":)" +
               std::string(depth, '[') + std::string(depth, ']') + "}}]}";
    };
    // Four levels stand around the data: the message, the pair, the result and the error.
    EXPECT_EQ(message_outcome(nested(123)),
              R"(Response(Some(Int(7)), Err(Error { code: ParseError, message: "m" })))");
    // Read directly instead of through message_outcome, since just the start of the error text is
    // compared.
    auto refused = read_message(nested(124));
    // Must stop the test here on success, because error() may not be called on a result that holds
    // a value.
    ASSERT_FALSE(refused.has_value());
    // The check ends before the column number, so it fixes the reason and the line but not the
    // exact bracket at which the reader stops.
    EXPECT_TRUE(refused.error().what().starts_with("recursion limit exceeded at line 1 column"))
        << refused.error().what();
}

TEST(Envelope, ShowsAnErrorAsItsCodeAndMessage) {
    // The text is the code's name, a colon, a space and the message. The separator stays when the
    // message is empty, which is why the next check expects a space at the end.
    EXPECT_EQ(to_string(Error{ErrorCode::ServerError, "busy"}), "ServerError: busy");
    EXPECT_EQ(to_string(Error{ErrorCode::Unknown, ""}), "Unknown: ");
    // Uses the array form of an error, where the code comes first and the message second, to show
    // that an error read from JSON prints like one built in code.
    auto message =
        read_message(R"({"Response":[{"Int":7},{"Err":["UnregisteredGaid","no gaid"]}]})");
    ASSERT_TRUE(message.has_value());
    // std::get throws if the message is a notification, which gtest reports as a failure of this
    // test.
    const auto& body = std::get<ResponseBody>(*message);
    // The id is optional, as a response may carry null in its place. An empty optional compares
    // unequal to a RequestId, so this line also checks that an id was read.
    EXPECT_EQ(body.id, RequestId{std::int64_t{7}});
    EXPECT_EQ(to_string(std::get<Error>(body.result)), "UnregisteredGaid: no gaid");
}

// Many results carry nothing but null, so their payloads are alike and the method is what
// separates them. It has to survive reading, or a caller could not tell a finished
// MarketDataUnsubscribe from a Ping.
TEST(Envelope, TellsEmptyResultsApartByTheirMethod) {
    auto message =
        read_message(R"({"Response":[{"Int":4},{"Ok":{"MarketDataUnsubscribe":null}}]})");
    // Prints the reader's error on failure and stops before the value is used.
    ASSERT_TRUE(message.has_value()) << message.error().what();
    // Two choices are unpacked: the message must be a response rather than a notification, and its
    // result must be the "Ok" side rather than an Error. Either std::get throws on the wrong one.
    const auto& result = std::get<Response>(std::get<ResponseBody>(*message).result);
    EXPECT_EQ(result.method(), Method::MarketDataUnsubscribe);
    // The same holds for requests: Assets and AmpAssets both accept std::nullopt and both write
    // null, so the method given as template argument has to be kept.
    EXPECT_EQ(Request::make<Method::AmpAssets>(std::nullopt).method(), Method::AmpAssets);
}

}  // namespace
}  // namespace velmarin_api
