// Authentication with the market server and the journal of order events: the requests byte for
// byte, the token kept out of debug texts, the login result, and the journal's nested events in
// their object and array forms.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/base/src/hex.h"
#include "platform/codec/src/json/codec.h"
#include "velmarin_api/src/message.h"
#include "velmarin_api/src/mkt/journal.h"
#include "velmarin_api/tests/mkt_fixture.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api::mkt {
namespace {

using namespace velmarin_api::testing;

// The generator point, a public key whose text everyone knows.
constexpr std::string_view kPublicKey =
    "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
// The login request below must carry this text in full, while the debug text of a register result
// that holds it must not show it.
constexpr std::string_view kToken = "tok-8d1f0c2b9e7a4453";

TEST(MktJournal, WritesTheAuthenticationRequests) {
    // The hex decoding is unwrapped with value(), while the parsed key is checked by the assertion
    // after it, because the rows below dereference it while they are being built.
    auto key = secp::PublicKey::parse(base::from_hex(kPublicKey).value());
    ASSERT_TRUE(key.has_value());
    // Each row pairs a written request with its exact text, so key order and the absence of spaces
    // are part of the expectation. The quote inside the signature G"1 must come out escaped as \".
    // A RegisterRequest without a wallet key still writes the key, with null as its value. The
    // nonce 4294967295 is the largest 32-bit unsigned value and must be written as a plain
    // unsigned number.
    const Row cases[] = {
        {write_market(50, ChallengeRequest{}),
         R"({"Request":[{"Int":50},{"Market":{"challenge":{}}}]})"},
        {write_market(51, RegisterRequest{WalletKey{*key, "G\"1"}}),
         R"({"Request":[{"Int":51},{"Market":{"register":{"wallet_key":{"public_key":")" +
             str(kPublicKey) + R"(","signature":"G\"1"}}}}]})"},
        {write_market(51, RegisterRequest{}),
         R"({"Request":[{"Int":51},{"Market":{"register":{"wallet_key":null}}}]})"},
        {write_market(52, LoginRequest{base::Secret<std::string>(str(kToken)), false, true, 12}),
         R"({"Request":[{"Int":52},{"Market":{"login":{"token":")" + str(kToken) +
             R"(","is_mobile":false,"is_jade":true,"event_count":12}}}]})"},
        {write_market(53, AckRequest{4294967295u, "sig"}),
         R"({"Request":[{"Int":53},{"Market":{"ack":{"nonce":4294967295,"signature":"sig"}}}]})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, c.expected);
    }
}

// Hiding the token must affect the debug text alone: the first half reads a register result,
// compares its debug text, then takes the value out and compares that too. The rows after it cover
// the object and array forms of the challenge, register and ack results.
TEST(MktJournal, KeepsTheTokenOutOfDebugTexts) {
    const std::string text =
        market_result(51, R"({"register":{"token":")" + str(kToken) + R"("}})");
    auto message = read_message(text);
    // The message is dereferenced from here on, so a failed read has to end the test, and its
    // error text is printed.
    ASSERT_TRUE(message.has_value()) << message.error().what();
    EXPECT_EQ(
        debug_text(*message),
        "Response(Some(Int(51)), Ok(Market(Register(RegisterResponse { token: <hidden> }))))");
    // The result is unwrapped one variant at a time: message, response body, API response, market
    // response, register result. The outer Response needs its namespace because a bare Response in
    // this namespace is the market one. std::get throws if a layer holds another alternative,
    // which fails the test.
    const auto& result = std::get<velmarin_api::Response>(std::get<ResponseBody>(*message).result);
    const auto& registered = std::get<RegisterResponse>(std::get<mkt::Response>(result));
    EXPECT_EQ(registered.token.expose(), kToken);

    // A third string in a row is the piece of the input at which the error is expected. An array
    // must match the field count: one extra element gives "trailing characters" at ",1", and an
    // empty one gives "invalid length 0". The ack result has no fields, so an empty object and one
    // with unknown keys both read as AckResponse, but null does not.
    const Row cases[] = {
        {market_result(50, R"({"challenge":{"challenge":"c-17"}})"),
         R"(Response(Some(Int(50)), Ok(Market(Challenge(ChallengeResponse { challenge: "c-17" })))))"},
        {market_result(50, R"({"challenge":["c-17",1]})"), "trailing characters", ",1"},
        {market_result(51, R"({"register":{"token":7}})"),
         "invalid type: integer `7`, expected a string", "7"},
        {market_result(51, R"({"register":[]})"),
         "invalid length 0, expected struct RegisterResponse with 1 element", "[]"},
        {market_result(53, R"({"ack":{}})"),
         "Response(Some(Int(53)), Ok(Market(Ack(AckResponse))))"},
        {market_result(53, R"({"ack":{"nonce":1,"signature":"s"}})"),
         "Response(Some(Int(53)), Ok(Market(Ack(AckResponse))))"},
        {market_result(53, R"({"ack":null})"), "invalid type: null, expected struct AckResponse",
         "null"},
    };
    for (const auto& c : cases) {
        // The outcome is one string for success and failure alike, the debug text or the error
        // with its position, so a single comparison serves both kinds of row.
        EXPECT_EQ(message_outcome(c.text), c.wanted()) << c.text;
    }
}

// The same removed-order event is used in three places: as an element of the login result's new
// events, as an entry read by itself, and as the payload of a notification. It has no signature,
// which a server event does not need.
const std::string kRemoved = R"({"Server":{"event":{"OrderRemoved":{"order_id":7}}}})";
const std::string kRemovedDebug = "Server { event: OrderRemoved { order_id: OrdId(7) } }";

TEST(MktJournal, ReadsTheLoginResultWithItsOrdersOutputsAndNewEvents) {
    const std::string outpoint = "OutPoint { txid: " + str(kTxid) + ", vout: 1 }";
    // The object is left open after a comma, so each row that uses it has to add at least one more
    // key and then close both the login object and the one around it.
    const std::string head = R"({"login":{"orders":[],"utxos":[")" + str(kTxid) + R"(:1"],)";
    // This stops just before the event list. A row supplies the list, the minimum amounts and the
    // closing "}))))", which ends LoginResponse, Login, Market, Ok and Response in turn.
    const std::string debug =
        "Response(Some(Int(52)), Ok(Market(Login(LoginResponse { orders: [], utxos: [" + outpoint +
        "], new_events: ";
    // In the object form min_order_amounts may be missing or null, and both read as None, whereas
    // new_events is required even when it would be empty. The array form has no such leniency:
    // three elements are refused although the fourth is the optional one. Two equal events stay
    // two entries, in order. For the missing new_events the piece "3}}" reaches the brace that
    // closes the login object, where the absence is noticed.
    const Row cases[] = {
        {market_result(52, head + R"("new_events":[]}})"),
         debug + "[], min_order_amounts: None }))))"},
        {market_result(52, head + R"("new_events":[],"min_order_amounts":null}})"),
         debug + "[], min_order_amounts: None }))))"},
        {market_result(52,
                       head + R"("new_events":[)" + kRemoved + "," + kRemoved +
                           R"(],"min_order_amounts":{"lbtc":1000,"usdt":50000,"eurx":45000}}})"),
         debug + "[" + kRemovedDebug + ", " + kRemovedDebug +
             "], min_order_amounts: Some(MinOrderAmounts { lbtc: 1000, usdt: 50000, eurx: "
             "45000 }) }))))"},
        {market_result(52, R"({"login":[[],[],[],[1,2,3]]})"),
         "Response(Some(Int(52)), Ok(Market(Login(LoginResponse { orders: [], utxos: [], "
         "new_events: [], min_order_amounts: Some(MinOrderAmounts { lbtc: 1, usdt: 2, eurx: 3 "
         "}) }))))"},
        {market_result(52, R"({"login":[[],[],[]]})"),
         "invalid length 3, expected struct LoginResponse with 4 elements", "[]]"},
        {market_result(52, R"({"login":[[],[],[],[1,2]]})"),
         "invalid length 2, expected struct MinOrderAmounts with 3 elements", "2]"},
        {market_result(52, head + R"("min_order_amounts":{"lbtc":1,"usdt":2,"eurx":3}}})"),
         "missing field `new_events`", "3}}"},
        {market_result(52, head + R"("new_events":[],"min_order_amounts":{"lbtc":1,"usdt":2}}})"),
         "missing field `eurx`", R"("usdt":2})"},
        {market_result(52, R"({"login":{"orders":[],"utxos":["nope"],"new_events":[]}})"),
         "invalid outpoint: missing `:`", R"("nope")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_outcome(c.text), c.wanted()) << c.text;
    }
}

TEST(MktJournal, ReadsServerEventsInEveryForm) {
    // The texts "25.5" and the transaction id each occur once here, so the rows can swap one of
    // them for another value without touching the other fields; the quote amount 25500 does not
    // contain "25.5".
    const std::string swap = R"({"created_at":1700,"order_id":42,"hist_id":11,"base_amount":1000,)"
                             R"("quote_amount":25500,"price":25.5,"txid":")" +
                             str(kTxid) + R"("})";
    const std::string swap_debug =
        "Server { event: NewSwap { created_at: TimestampMs(1700), order_id: OrdId(42), "
        "hist_id: HistId(11), base_amount: 1000, quote_amount: 25500, price: NormalFloat(25.5), "
        "txid: " +
        str(kTxid) + " } }";
    // The payload is inserted as it is, so the same wrapper takes a swap written as an object or
    // as an array.
    auto with_swap = [&](std::string payload) {
        return R"({"Server":{"event":{"NewSwap":)" + payload + "}}}";
    };
    const std::string servers = "`OrderCreated`, `OrderEdited`, `OrderRemoved`, `NewSwap`";
    // Zero is a valid price, but 2.2e-308 lies just below the smallest normal double, about
    // 2.225e-308, and is refused; the message spells it out as "0.", 307 zeros and "22". For the
    // id "xyz" the odd length is reported, not the letters. Keys may come in another order than
    // the fields. An entry is an object with exactly one key, so a second one fails at the comma,
    // and a bare variant name is refused because these variants carry data.
    const Row cases[] = {
        {kRemoved, kRemovedDebug},
        // A signature beside a server event is not one of its keys.
        {R"({"Server":{"event":{"OrderRemoved":{"order_id":7}},"signature":"s"}})", kRemovedDebug},
        {R"({"Server":[{"OrderRemoved":[7]}]})", kRemovedDebug},
        {R"({"Server":{"event":{"OrderCreated":[7,1700]}}})",
         "Server { event: OrderCreated { order_id: OrdId(7), created_at: TimestampMs(1700) } }"},
        {R"({"Server":{"event":{"OrderEdited":{"updated_at":1800,"order_id":7}}}})",
         "Server { event: OrderEdited { order_id: OrdId(7), updated_at: TimestampMs(1800) } }"},
        {R"({"Server":{"event":{"OrderEdited":{"order_id":7}}}})", "missing field `updated_at`",
         "7}"},
        {with_swap(swap), swap_debug},
        {with_swap(replaced(swap, "25.5", "0")),
         replaced(swap_debug, "NormalFloat(25.5)", "NormalFloat(0.0)")},
        {with_swap(replaced(swap, "25.5", "2.2e-308")),
         "invalid float value: 0." + std::string(307, '0') + "22", "2.2e-308"},
        {with_swap(replaced(swap, str(kTxid), "xyz")), "Odd number of digits", R"("xyz")"},
        {with_swap("[1700,42,11,1000,25500,25.5]"),
         "invalid length 6, expected struct variant ServerEvent::NewSwap with 7 elements", "5]"},
        {R"({"Server":{"event":{"OrderRemoved":[]}}})",
         "invalid length 0, expected struct variant ServerEvent::OrderRemoved with 1 element",
         "[]"},
        {R"({"Server":{"event":{"OrderFilled":{}}}})",
         "unknown variant `OrderFilled`, expected one of " + servers, R"("OrderFilled")"},
        {R"({"Server":{"event":"OrderRemoved"}})",
         "invalid type: unit variant, expected struct variant", R"("OrderRemoved")"},
        {R"({"Server":{}})", "missing field `event`", "{}"},
        {R"({"Server":null})",
         "invalid type: null, expected struct variant EventWithSignature::Server", "null"},
        {R"("Server")", "invalid type: unit variant, expected struct variant", R"("Server")"},
        {R"({"Dealer":{}})", "unknown variant `Dealer`, expected `Client` or `Server`",
         R"("Dealer")"},
        {R"({"Server":{"event":{"OrderRemoved":{"order_id":7}}},"Client":{}})", "expected value",
         R"(,)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_outcome<EventWithSignature>(c.text), c.wanted()) << c.text;
    }
}

TEST(MktJournal, ReadsClientEventsWithTheirSignature) {
    // The "private" key is placed last on purpose: a row below cuts the text at that key and
    // closes the object again to get an order that lacks only this field.
    const std::string add_order = R"({"asset_pair":)" + pair_json() +
                                  R"(,"base_amount":1000,"trade_dir":"Sell","receive_address":")" +
                                  str(kReceiveAddress) + R"(","change_address":")" +
                                  str(kChangeAddress) + R"(","private":false})";
    const std::string add_debug =
        "Client { event: AddOrder { asset_pair: " + pair_debug() +
        ", base_amount: 1000, price: None, price_tracking: None, min_price: None, "
        "max_price: None, trade_dir: Sell, ttl: None, receive_address: \"" +
        str(kReceiveAddress) + "\", change_address: \"" + str(kChangeAddress) +
        "\", private: false, client_order_id: None }, signature: \"s1\" }";
    // The signature sits beside the event, not inside it, and each wrapped event gets the same
    // "s1".
    auto client = [](std::string event) {
        return R"({"Client":{"event":)" + event + R"(,"signature":"s1"}})";
    };
    // Optional order fields may be left out of an object, but an array must hold an element for
    // each, null if unset: the AddOrder array has 11 of 12 because the last, client_order_id, is
    // missing, and the EditOrder array has 7 of 8. The nonce must be an integer from 0 to
    // 4294967295, so 4294967296, -1 and 1.0 all fail. Unlike a server event, a client event
    // without a signature is refused; "}}}" ends at the brace closing the Client object.
    const Row cases[] = {
        {client(R"({"AddOrder":)" + add_order + "}"), add_debug},
        {client(R"({"AddOrder":)" + add_order.substr(0, add_order.find(R"(,"private")")) + "}}"),
         "missing field `private`", str(kChangeAddress) + "\"}"},
        {client(R"({"AddOrder":[)" + pair_json() + R"(,1000,null,null,null,null,"Sell",null,")" +
                str(kReceiveAddress) + R"(",")" + str(kChangeAddress) + R"(",false]})"),
         "invalid length 11, expected struct variant ClientEvent::AddOrder with 12 elements",
         "false]"},
        {client(R"({"EditOrder":{"order_id":42}})"),
         "Client { event: EditOrder { order_id: OrdId(42), base_amount: None, price: None, "
         "price_tracking: None, min_price: None, max_price: None, receive_address: None, "
         "change_address: None }, signature: \"s1\" }"},
        {client(R"({"EditOrder":[42,5,null,null,null,null,null]})"),
         "invalid length 7, expected struct variant ClientEvent::EditOrder with 8 elements",
         "null]"},
        {client(R"({"Ack":{"nonce":4294967295}})"),
         R"(Client { event: Ack { nonce: 4294967295 }, signature: "s1" })"},
        {client(R"({"Ack":{"nonce":4294967296}})"),
         "invalid value: integer `4294967296`, expected u32", "4294967296"},
        {client(R"({"Ack":{"nonce":-1}})"), "invalid value: integer `-1`, expected u32", "-1"},
        {client(R"({"Ack":{"nonce":1.0}})"), "invalid type: floating point `1.0`, expected u32",
         "1.0"},
        {client(R"({"Ack":[]})"),
         "invalid length 0, expected struct variant ClientEvent::Ack with 1 element", "[]"},
        {client(R"({"Cancel":{}})"),
         "unknown variant `Cancel`, expected one of `AddOrder`, `EditOrder`, `Ack`", R"("Cancel")"},
        {R"({"Client":{"event":{"Ack":{"nonce":1}}}})", "missing field `signature`", "}}}"},
        {R"({"Client":[{"Ack":{"nonce":1}}]})",
         "invalid length 1, expected struct variant EventWithSignature::Client with 2 elements",
         "}]"},
        {R"({"Client":[{"Ack":[1]},"s1"]})",
         R"(Client { event: Ack { nonce: 1 }, signature: "s1" })"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_outcome<EventWithSignature>(c.text), c.wanted()) << c.text;
    }

    // Inside a notification the entry is nested under its own "event" key, so the text holds two
    // levels of "event": the notification's and the server entry's.
    EXPECT_EQ(message_outcome(market_notification(R"({"new_event":{"event":)" + kRemoved + "}}")),
              "Notification(Market(NewEvent(NewEventNotif { event: " + kRemovedDebug + " })))");
    EXPECT_EQ(message_outcome(market_notification(R"({"new_event":{}})")),
              testing::error_at("missing field `event`", market_notification(R"({"new_event":{}})"),
                                "{}"));
}

// The journal's event of an added or edited order is what the request wrote, without its
// signature: the fields and their forms are the same.
TEST(MktJournal, ReadsBackTheEventThatAnOrderRequestWrote) {
    // Some optional fields, such as min_price and price_tracking, stay unset, so the comparison
    // below also shows that they come back unset.
    AddOrderRequest add;
    add.order.asset_pair = pair();
    add.order.base_amount = 1000;
    add.order.price = NormalFloat::try_from(25.5).value();
    add.order.max_price = NormalFloat::try_from(30).value();
    add.order.trade_dir = TradeDir::Buy;
    add.order.ttl = DurationMs{60000};
    add.order.receive_address = address(kReceiveAddress);
    add.order.change_address = address(kChangeAddress);
    add.order.private_ = true;
    add.order.client_order_id = "mine-1";
    add.signature = "s1";

    EditOrderRequest edit;
    edit.edit.order_id = OrdId{42};
    // A price of zero is a set value and must not come back as an unset one.
    edit.edit.min_price = NormalFloat::try_from(0).value();
    edit.edit.receive_address = address(kChangeAddress);
    edit.signature = "s2";

    // This turns a written request into a journal entry by moving its signature out of the order's
    // object. The request {"order_id":42,…,"signature":"s2"} becomes
    // {"Client":{"event":{"EditOrder":{"order_id":42,…}},"signature":"s2"}}. The signature has to
    // be the last key written: the head loses its closing brace, which "}}" restores along with
    // the variant's, and the request's own final brace then closes the Client object.
    auto as_entry = [](std::string_view variant, std::string written) {
        std::string_view tail = R"(,"signature":)";
        auto at = written.rfind(tail);
        return R"({"Client":{"event":{")" + str(variant) + R"(":)" + written.substr(0, at) +
               R"(}},"signature":)" + written.substr(at + tail.size()) + "}";
    };
    auto added =
        codec::json::read<EventWithSignature>(as_entry("AddOrder", codec::json::write(add)));
    ASSERT_TRUE(added.has_value()) << added.error().what();
    // Whole entries are compared, so a field that is written under one name and read under another
    // would show up here.
    EXPECT_EQ(*added, EventWithSignature(ClientEventEntry{add.order, "s1"}));

    auto edited =
        codec::json::read<EventWithSignature>(as_entry("EditOrder", codec::json::write(edit)));
    ASSERT_TRUE(edited.has_value()) << edited.error().what();
    EXPECT_EQ(*edited, EventWithSignature(ClientEventEntry{edit.edit, "s2"}));
}

}  // namespace
}  // namespace velmarin_api::mkt
