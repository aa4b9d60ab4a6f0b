// Peg orders: the requests that create and change them, and the statuses of their deposits.
#include "velmarin_api/src/peg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velmarin_api/src/message.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api {
namespace {

using namespace velmarin_api::testing;
using velmarin_types::fee_rate::FeeRateSats;

// A peg-in order without any optional value.
PegRequest bare_peg_request(std::string recv_addr) {
    // Checks the JSON text written for peg requests, and what peg results and notifications read
    // as, against tables of literal texts. The write test sends its requests through one helper
    // with a fixed request id and compares whole strings, so key order and explicit nulls count.
    // The read tests start from a valid base record, vary it by adding, dropping or replacing
    // text, and compare the outcome with a debug text or an error with its column. Base records
    // and debug constants must change together, and the status base embeds the deposit base, so an
    // edit to a deposit reaches both.
    PegRequest request;
    request.recv_addr = std::move(recv_addr);
    request.peg_in = true;
    return request;
}

// Uses the same request id, 4, for all requests, so the comparison loop can put one constant
// envelope around the expected payload.
std::string written(Request request) {
    return write_request(RequestId{std::int64_t{4}}, std::move(request));
}

// Compares complete texts rather than parsed values, so a reordered key, a dropped null or an
// added space makes a row fail.
TEST(Peg, WritesEveryRequestWithAllItsKeysInOrder) {
    // The quoted text form of id('1'), which the requests below carry as a value; both must use
    // the same digit.
    const std::string order = "\"" + id_text('1') + "\"";
    struct Case {
        std::string written;
        std::string payload;
    };
    // An absent optional is expected as an explicit null with its key kept, as in the bare peg-in
    // order. The full order sets fee_rate twice, once inside peg_out_amounts and once beside it,
    // and both must appear. The send_amount of -5 shows that writing does no range check, and a
    // fee rate is written as a bare number, 2.5 or 0.1, without a wrapper object.
    const Case cases[] = {
        {written(Request::make<Method::PegFee>(PegFeeRequest{150000, true})),
         R"({"PegFee":{"send_amount":150000,"peg_in":true}})"},
        {written(Request::make<Method::Peg>(bare_peg_request("ex1qaddr"))),
         R"({"Peg":{"recv_addr":"ex1qaddr","send_amount":null,"peg_in":true,"device_key":null,)"
         R"("peg_out_amounts":null,"fee_rate":null,"blocks":null}})"},
        {written(Request::make<Method::Peg>(PegRequest{
             "bc1qpayout", -5, false, base::Secret<std::string>(std::string("dk")),
             PegOutAmounts{100000, 98000, false, FeeRateSats{2.5}}, FeeRateSats{2.5}, 6})),
         R"({"Peg":{"recv_addr":"bc1qpayout","send_amount":-5,"peg_in":false,"device_key":"dk",)"
         R"("peg_out_amounts":{"send_amount":100000,"recv_amount":98000,"is_send_entered":false,)"
         R"("fee_rate":2.5},"fee_rate":2.5,"blocks":6}})"},
        {written(Request::make<Method::PegStatus>(PegStatusRequest{id('1')})),
         R"({"PegStatus":{"order_id":)" + order + "}}"},
        {written(Request::make<Method::PegReturnAddress>(PegReturnAddressRequest{id('1'), "bc1q"})),
         R"({"PegReturnAddress":{"order_id":)" + order + R"(,"address":"bc1q"}})"},
        {written(Request::make<Method::PegEdit>(PegEditRequest{id('1'), std::nullopt})),
         R"({"PegEdit":{"order_id":)" + order + R"(,"fee_rate":null}})"},
        {written(Request::make<Method::PegEdit>(PegEditRequest{id('1'), FeeRateSats{0.1}})),
         R"({"PegEdit":{"order_id":)" + order + R"(,"fee_rate":0.1}})"},
    };
    // The table holds only the method object; the envelope with the id is added here, so
    // {"PegFee":...} is compared as {"Request":[{"Int":4},{"PegFee":...}]}.
    for (const auto& c : cases) {
        EXPECT_EQ(c.written, R"({"Request":[{"Int":4},)" + c.payload + "]}");
    }
}

// A deposit with every required key; `more` is added inside the object.
std::string deposit(std::string_view more = {}) {
    // The comma is added only when there are extra members, since a trailing comma would make the
    // JSON invalid. Extra members come after created_at, so the bare record ends in 1700000000},
    // which the row with a missing key uses to locate its error. The optional keys are left out
    // here, and rows add them through `more`.
    return R"({"tx_hash":")" + id_text('2') +
           R"(","vout":1,"status":"seen","amount":25000,"tx_state":"Detected","tx_state_code":1,)"
           R"("created_at":1700000000)" +
           (more.empty() ? "" : ",") + std::string(more) + "}";
}

// What deposit() reads as without extra members: the four optional keys it leaves out show as
// None. The 2 given to id_debug matches the '2' given to id_text in the record, because that last
// hexadecimal digit becomes the first stored byte.
const std::string kDepositDebug =
    "TxStatus { tx_hash: " + id_debug(2) +
    R"(, vout: 1, status: "seen", amount: 25000, payout: None, tx_state: Detected, )"
    "tx_state_code: 1, detected_confs: None, total_confs: None, created_at: 1700000000, "
    "payout_txid: None }";

// Each row changes one aspect of the base deposit, so a failure points at one rule of the reader.
TEST(Peg, ReadsADepositWithItsStateAndOptionalCounts) {
    // Absent and null optionals must give the same debug text, and unknown keys are skipped even
    // when their values are nested. A state may be a string or an object with a null value, but
    // its case matters. For vout, 1.0 is refused although it is whole, and 2147483648 is one above
    // the largest i32, while a negative amount is accepted. The array form has 10 values where 11
    // are wanted, so trailing optionals cannot be left out there. A missing key is reported at the
    // closing brace.
    const Row cases[] = {
        {deposit(), kDepositDebug},
        {deposit(R"("payout":24000,"detected_confs":1,"total_confs":2,"payout_txid":")" +
                 id_text('3') + "\""),
         replaced(replaced(replaced(replaced(kDepositDebug, "payout: None", "payout: Some(24000)"),
                                    "detected_confs: None", "detected_confs: Some(1)"),
                           "total_confs: None", "total_confs: Some(2)"),
                  "payout_txid: None", "payout_txid: Some(" + id_debug(3) + ")")},
        {deposit(R"("payout":null,"payout_txid":null)"), kDepositDebug},
        {deposit(R"("later":{"a":[1,{"b":2}]},"list":[[],{}])"), kDepositDebug},
        {replaced(deposit(), "\"Detected\"", "\"Done\""),
         replaced(kDepositDebug, "tx_state: Detected", "tx_state: Done")},
        {replaced(deposit(), "\"Detected\"", R"({"InsufficientAmount":null})"),
         replaced(kDepositDebug, "tx_state: Detected", "tx_state: InsufficientAmount")},
        {replaced(deposit(), "\"Detected\"", "\"done\""),
         "unknown variant `done`, expected one of `InsufficientAmount`, `Detected`, "
         "`Processing`, `Done`",
         "\"done\""},
        {replaced(deposit(), R"("tx_state_code":1,)", ""), "missing field `tx_state_code`",
         "1700000000}"},
        {replaced(deposit(), R"("vout":1)", R"("vout":1.0)"),
         "invalid type: floating point `1.0`, expected i32", "1.0"},
        {replaced(deposit(), R"("vout":1)", R"("vout":2147483648)"),
         "invalid value: integer `2147483648`, expected i32", "2147483648"},
        {replaced(deposit(), R"("amount":25000)", R"("amount":-25000)"),
         replaced(kDepositDebug, "amount: 25000", "amount: -25000")},
        {"[\"" + id_text('2') + R"(",1,"seen",25000,null,"Detected",1,null,null,1700000000])",
         "invalid length 10, expected struct TxStatus with 11 elements", "1700000000]"},
        {"\"" + id_text('2') + "\"",
         "invalid type: string \"" + id_text('2') + "\", expected struct TxStatus",
         id_text('2') + "\""},
    };
    // The payload is streamed into the failure message because the rows have no names.
    for (const auto& c : cases) {
        EXPECT_EQ(read_outcome<TxStatus>(c.text), c.wanted()) << c.text;
    }
}

// An order status with every required key but those in `drop`, and `more` added.
std::string status(std::initializer_list<std::string_view> drop = {}, std::string_view more = {}) {
    // Dropping works on the outer keys only, so dropping created_at here would leave the one
    // inside the deposit. To change a value, a row drops the key and passes it again in `more`,
    // which moves it to the end of the object.
    return object({{"order_id", "\"" + id_text('1') + "\""},
                   {"peg_in", "true"},
                   {"addr", R"("bc1qdeposit")"},
                   {"addr_recv", R"("lq1qpayout")"},
                   {"list", "[" + deposit() + "]"},
                   {"created_at", "1700000000"},
                   {"expires_at", "1700086400"}},
                  drop, more);
}

// Built from kDepositDebug, which must stay defined above it: namespace-scope strings in one file
// are initialized from top to bottom, and the reverse order would read a string not yet
// constructed.
const std::string kStatusDebug = "PegStatus { order_id: " + id_debug(1) +
                                 R"(, peg_in: true, addr: "bc1qdeposit", addr_recv: "lq1qpayout", )"
                                 "list: [" +
                                 kDepositDebug +
                                 "], created_at: 1700000000, expires_at: 1700086400, "
                                 "return_address: None, fee_rate: None }";

// Covers two records: the order status, with its nested deposits, and the answer to a new order,
// which has its own table further down.
TEST(Peg, ReadsOrderStatusesAndTheNewOrder) {
    // The position is looked up in the plain status() but applied to the longer text. That holds
    // because `more` is appended at the end, so both texts are equal up to the state. The 10 is
    // the length of "Detected" with its two quotes.
    const std::string bad_state =
        status({}, R"("x":0)").replace(status().find("\"Detected\""), 10, "\"Paid\"");
    // The needle 1700086400} occurs only at the end of the outer object, as the nested deposit
    // ends in 1700000000}. The fee rate 3 is read from an integer and shown as 3.0. The array row
    // has 8 values of the 9 wanted, so it fails although the last field is optional.
    const Row cases[] = {
        {status(), kStatusDebug},
        {status({}, R"("return_address":null,"fee_rate":null)"), kStatusDebug},
        {status({}, R"("return_address":"bc1qback","fee_rate":3)"),
         replaced(
             replaced(kStatusDebug, "return_address: None", R"(return_address: Some("bc1qback"))"),
             "fee_rate: None", "fee_rate: Some(FeeRateSats(3.0))")},
        {status({"list"}, R"("list":[])"),
         replaced(kStatusDebug, "list: [" + kDepositDebug + "]", "list: []")},
        {status({"list"}), "missing field `list`", "1700086400}"},
        // The first missing key in declaration order is named.
        {status({"addr", "list"}), "missing field `addr`", "1700086400}"},
        // One deposit in an unknown state makes the whole status unreadable.
        {bad_state,
         "unknown variant `Paid`, expected one of `InsufficientAmount`, `Detected`, "
         "`Processing`, `Done`",
         "\"Paid\""},
        {"[\"" + id_text('1') + R"(",true,"a","b",[],1,2,null])",
         "invalid length 8, expected struct PegStatus with 9 elements", "null]"},
        {"null", "invalid type: null, expected struct PegStatus", "null"},
    };
    // Reads the bare struct without a message envelope, so the error columns count from the start
    // of the status text itself.
    for (const auto& c : cases) {
        EXPECT_EQ(read_outcome<PegStatus>(c.text), c.wanted()) << c.text;
    }

    const std::string order = "\"" + id_text('1') + "\"";
    // The base result for the response rows, with recv_amount absent; the row that supplies 99
    // replaces just that part.
    const std::string response_debug = "PegResponse { order_id: " + id_debug(1) +
                                       R"(, peg_addr: "bc1qdeposit", created_at: 5, )"
                                       "expires_at: 6, recv_amount: None }";
    // recv_amount may be missing from an object, but the array form with 4 values is refused
    // because it needs all 5. In the last row the wrong type of order_id is reported at the 7,
    // before the other keys are found missing.
    const Row responses[] = {
        {R"({"order_id":)" + order + R"(,"peg_addr":"bc1qdeposit","created_at":5,"expires_at":6})",
         response_debug},
        {R"({"order_id":)" + order +
             R"(,"peg_addr":"bc1qdeposit","created_at":5,"expires_at":6,"recv_amount":99,"q":[]})",
         replaced(response_debug, "recv_amount: None", "recv_amount: Some(99)")},
        {R"({"order_id":)" + order + R"(,"created_at":5,"expires_at":6})",
         "missing field `peg_addr`", "6}"},
        {"[" + order + R"(,"a",5,6])",
         "invalid length 4, expected struct PegResponse with 5 elements", "6]"},
        {R"({"order_id":7})", "invalid type: integer `7`, expected string", "7"},
    };
    for (const auto& c : responses) {
        EXPECT_EQ(read_outcome<PegResponse>(c.text), c.wanted()) << c.text;
    }
}

// Here the payloads sit inside complete messages, so the method name in the text must select the
// right result type.
TEST(Peg, ReadsTheResultsOfEachMethodAndThePushedStatus) {
    // PegReturnAddress and PegEdit have an empty result, written as null and shown as None; true
    // in its place fails at its first letter, which the needle ":t" marks. The same status text
    // serves as a response and as a notification and must give the same inner debug text.
    const Row cases[] = {
        {R"({"Response":[{"Int":4},{"Ok":{"PegFee":{"recv_amount":149000}}}]})",
         "Response(Some(Int(4)), Ok(PegFee(PegFeeResponse { recv_amount: 149000 })))"},
        {R"({"Response":[{"Int":4},{"Ok":{"PegFee":[]}}]})",
         "invalid length 0, expected struct PegFeeResponse with 1 element", "[]"},
        {R"({"Response":[{"Int":4},{"Ok":{"PegFee":{"recv_amount":1.5}}}]})",
         "invalid type: floating point `1.5`, expected i64", "1.5"},
        {R"({"Response":[{"Int":4},{"Ok":{"PegReturnAddress":null}}]})",
         "Response(Some(Int(4)), Ok(PegReturnAddress(None)))"},
        {R"({"Response":[{"Int":4},{"Ok":{"PegEdit":null}}]})",
         "Response(Some(Int(4)), Ok(PegEdit(None)))"},
        {R"({"Response":[{"Int":4},{"Ok":{"PegEdit":true}}]})", "expected value", ":t"},
        {R"({"Response":[{"Int":4},{"Ok":{"PegStatus":)" + status() + "}}]}",
         "Response(Some(Int(4)), Ok(PegStatus(" + kStatusDebug + ")))"},
        {R"({"Notification":{"PegStatus":)" + status() + "}}",
         "Notification(PegStatus(" + kStatusDebug + "))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_outcome(c.text), c.wanted()) << c.text;
    }
    // The name of a state as text must equal the variant name that the reader accepts.
    EXPECT_EQ(to_string(PegTxState::InsufficientAmount), "InsufficientAmount");
}

}  // namespace
}  // namespace velmarin_api
