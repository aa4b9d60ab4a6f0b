// The market's orders: the add, edit and offline-add requests byte for byte, the own and public
// order records in their forms, and the results and notifications of the order methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/codec/src/json/codec.h"
#include "velmarin_api/src/message.h"
#include "velmarin_api/src/mkt/orders.h"
#include "velmarin_api/tests/mkt_fixture.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api::mkt {
namespace {

using namespace velmarin_api::testing;

// Callers pass values that the check accepts: zero and normal numbers such as 25.5 or 1e21 will
// do, while a subnormal such as 5e-324 is refused, as a row further down shows.
NormalFloat price(double value) {
    auto checked = NormalFloat::try_from(value);
    EXPECT_TRUE(checked.has_value());
    return *checked;
}

// An own order with every required key and no optional one, but for those in `drop` and `more`.
std::string own_order(std::initializer_list<std::string_view> drop = {},
                      std::string_view more = {}) {
    // Each value is raw JSON, so a string brings its own quotes. The keys come out in this order
    // with `more` after them, which the failing rows rely on: without `receive_address` the text
    // ends in `true}`, and a second `order_id` passed in `more` follows a comma.
    return object({{"order_id", "42"},
                   {"created_at", "1700000000000"},
                   {"asset_pair", pair_json()},
                   {"price", "25.5"},
                   {"orig_amount", "100000"},
                   {"active_amount", "40000"},
                   {"trade_dir", R"("Sell")"},
                   {"online", "true"},
                   {"receive_address", "\"" + str(kReceiveAddress) + "\""}},
                  drop, more);
}

// This is the debug text of what own_order() reads as. The six optional fields print as None, and
// a test below swaps each None for a value, so the labels here must match the ones it searches
// for.
const std::string kOwnOrderDebug =
    "OwnOrder { order_id: OrdId(42), created_at: TimestampMs(1700000000000), "
    "client_order_id: None, asset_pair: " +
    pair_debug() +
    ", price: NormalFloat(25.5), price_tracking: None, orig_amount: 100000, "
    "active_amount: 40000, trade_dir: Sell, ttl: None, private_id: None, online: true, "
    "receive_address: \"" +
    str(kReceiveAddress) + "\", change_address: None, offline_utxos: None }";

// The request is written twice: first with its optional values unset, to show that each still has
// its key with null, then with all of them set. The fields of `order` and the `signature` beside
// it land in one flat object, with the signature last.
TEST(MktOrders, WritesAddOrderWithEveryKeyInOrderAndNullForAbsentValues) {
    AddOrderRequest add;
    add.order.asset_pair = pair();
    add.order.base_amount = 100000;
    add.order.trade_dir = TradeDir::Sell;
    add.order.receive_address = address(kReceiveAddress);
    add.order.change_address = address(kChangeAddress);
    // Both addresses are set from the start, and both expected texts share this piece, which ends
    // in a comma so that `private` can follow.
    const std::string addresses = R"("receive_address":")" + str(kReceiveAddress) +
                                  R"(","change_address":")" + str(kChangeAddress) + R"(",)";
    // The first argument of write_market becomes the `Int` id of the envelope; the second half of
    // the test writes the bare record without it.
    EXPECT_EQ(write_market(30, add),
              R"({"Request":[{"Int":30},{"Market":{"add_order":{"asset_pair":)" + pair_json() +
                  R"(,"base_amount":100000,"price":null,"price_tracking":null,"min_price":null,)"
                  R"("max_price":null,"trade_dir":"Sell","ttl":null,)" +
                  addresses + R"("private":false,"client_order_id":null,"signature":null}}}]})");

    add.order.price = price(25.5);
    add.order.price_tracking = price(0.01);
    // A price of zero is a value, not an absence: it goes out as 0.0, where an unset price goes
    // out as null.
    add.order.min_price = price(0);
    // A large price is written with an exponent, as 1e21, and not as a row of 22 digits.
    add.order.max_price = price(1e21);
    add.order.trade_dir = TradeDir::Buy;
    add.order.ttl = DurationMs{3600000};
    add.order.private_ = true;
    add.order.client_order_id = "mine-1";
    // The line break has to leave as the two characters `\n`, since JSON allows no raw control
    // character inside a string.
    add.signature = "sig\n";
    EXPECT_EQ(codec::json::write(add),
              R"({"asset_pair":)" + pair_json() +
                  R"(,"base_amount":100000,"price":25.5,"price_tracking":0.01,"min_price":0.0,)"
                  R"("max_price":1e21,"trade_dir":"Buy","ttl":3600000,)" +
                  addresses + R"("private":true,"client_order_id":"mine-1","signature":"sig\n"})");
}

TEST(MktOrders, WritesEditOrderWithAllNineKeysWhateverItChanges) {
    EditOrderRequest edit;
    edit.edit.order_id = OrdId{42};
    // A whole number keeps a decimal part when written, so 26 goes out as 26.0.
    edit.edit.price = price(26);
    EXPECT_EQ(write_market(31, edit),
              R"({"Request":[{"Int":31},{"Market":{"edit_order":{"order_id":42,)"
              R"("base_amount":null,"price":26.0,"price_tracking":null,"min_price":null,)"
              R"("max_price":null,"receive_address":null,"change_address":null,)"
              R"("signature":null}}}]})");

    // Clearing the price turns it back to null and keeps its key, so the nine keys stay the same
    // whichever fields are set.
    edit.edit.price.reset();
    // An amount of 0 is written as 0 and stays distinct from null, which stands for an amount that
    // was not given.
    edit.edit.base_amount = 0;
    edit.edit.change_address = address(kChangeAddress);
    edit.signature = "s";
    EXPECT_EQ(codec::json::write(edit),
              R"({"order_id":42,"base_amount":0,"price":null,"price_tracking":null,)"
              R"("min_price":null,"max_price":null,"receive_address":null,"change_address":")" +
                  str(kChangeAddress) + R"(","signature":"s"})");
}

// Two records are written. The first leaves the optional values unset and fills the witness and
// the blinding factors; the second does the reverse, so each group of fields is seen both filled
// and at its default.
TEST(MktOrders, WritesAddOfflineWithWitnessArraysReversedFactorsAndTheKeyInOrder) {
    AddOfflineRequest offline;
    offline.asset_pair = pair();
    offline.input_utxo = coin();
    // Two items of different length show that the nesting is kept and that the bytes are written
    // as decimal numbers: 0x30, 0x44, 0xff become 48, 68, 255. The trailing zero byte of the
    // second item must survive as well.
    offline.input_witness = {{0x30, 0x44, 0xff}, {0x02, 0x00}};
    offline.output_address = address(kChangeAddress);
    offline.output_amount = 5000;
    // The two factors get different patterns so that a swap of the fields would show. Byte k of
    // the first is k, and the second counts from 0xa0 to 0xaf twice. Both are written from the
    // last byte to the first, so the first text starts with 1f and ends with 00.
    for (std::size_t k = 0; k < 32; ++k) {
        offline.output_asset_bf.bytes[k] = static_cast<std::uint8_t>(k);
        offline.output_value_bf.bytes[k] = static_cast<std::uint8_t>(0xa0 + k % 16);
    }
    // The bytes 01 to 20 rise steadily, so the text shows their order at once: unlike the factors,
    // the key is written from its first byte to its last.
    const std::string key = "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20";
    auto parsed_key = SecretKey::from_hex(key);
    ASSERT_TRUE(parsed_key.has_value());
    offline.output_ephemeral_sk = std::move(*parsed_key);

    const std::string tail =
        R"("input_utxo":)" + str(kUtxo) +
        R"(,"input_witness":[[48,68,255],[2,0]],"output_address":")" + str(kChangeAddress) +
        R"(","output_amount":5000,)"
        R"("output_asset_bf":"1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100",)"
        R"("output_value_bf":"afaeadacabaaa9a8a7a6a5a4a3a2a1a0afaeadacabaaa9a8a7a6a5a4a3a2a1a0",)"
        R"("output_ephemeral_sk":")" +
        key + R"("})";
    // The record is moved away here, so the second part of the test builds a fresh one and does
    // not go on with this one.
    EXPECT_EQ(write_market(32, std::move(offline)),
              R"({"Request":[{"Int":32},{"Market":{"add_offline":{"asset_pair":)" + pair_json() +
                  R"(,"funding_tx":null,"private":false,"client_order_id":null,"ttl":null,)" +
                  tail + "}}]}");

    // The amount, the witness and both factors are left alone here, so the expected text also pins
    // their defaults: 0, an empty array and 64 zero digits each.
    AddOfflineRequest funded;
    funded.asset_pair = pair();
    // Version 2, no witness flag, no inputs, no outputs, lock time 0.
    funded.funding_tx = velmarin_types::hex_encoded::HexEncoded<elements::Transaction>{{}};
    funded.private_ = true;
    funded.client_order_id = "off-1";
    funded.ttl = DurationMs{60000};
    funded.input_utxo = coin();
    funded.output_address = address(kChangeAddress);
    funded.output_ephemeral_sk = SecretKey::from_hex(key).value();
    const std::string zeros(64, '0');
    EXPECT_EQ(codec::json::write(funded),
              R"({"asset_pair":)" + pair_json() +
                  R"(,"funding_tx":"0200000000000000000000","private":true,)"
                  R"("client_order_id":"off-1","ttl":60000,"input_utxo":)" +
                  str(kUtxo) + R"(,"input_witness":[],"output_address":")" + str(kChangeAddress) +
                  R"(","output_amount":0,"output_asset_bf":")" + zeros +
                  R"(","output_value_bf":")" + zeros + R"(","output_ephemeral_sk":")" + key +
                  R"("})");
}

TEST(MktOrders, WritesTheShortRequests) {
    // The largest order id, 2^64 - 1 = 18446744073709551615, must come out digit for digit; a
    // detour through a double would round it to 2^64. An absent `private_id` is written as null
    // here too.
    const Row cases[] = {
        {write_market(33, CancelOrderRequest{OrdId{42}}),
         R"({"Request":[{"Int":33},{"Market":{"cancel_order":{"order_id":42}}}]})"},
        {write_market(34, GetOrderRequest{OrdId{42}, std::nullopt}),
         R"({"Request":[{"Int":34},{"Market":{"get_order":{"order_id":42,"private_id":null}}}]})"},
        {write_market(34, GetOrderRequest{OrdId{18446744073709551615u}, "p-7"}),
         R"({"Request":[{"Int":34},{"Market":{"get_order":{"order_id":18446744073709551615,)"
         R"("private_id":"p-7"}}}]})"},
        {write_market(35, SubscribeRequest{pair()}),
         R"({"Request":[{"Int":35},{"Market":{"subscribe":{"asset_pair":)" + pair_json() + "}}}]}"},
        {write_market(36, UnsubscribeRequest{pair()}),
         R"({"Request":[{"Int":36},{"Market":{"unsubscribe":{"asset_pair":)" + pair_json() +
             "}}}]}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, c.expected);
    }
}

// One order is read in many spellings, and the accepted ones must give the same debug text, so a
// missing key, a null and an unknown key all leave the record as it was.
TEST(MktOrders, ReadsOwnOrdersWithTheirOptionalKeysMissingOrNull) {
    const std::string outpoint = "OutPoint { txid: " + str(kTxid) + ", vout: 3 }";
    // The piece has no comma at either end, because own_order() joins it to the required keys.
    const std::string full_optionals =
        R"("client_order_id":"mine-1","price_tracking":0.5,"ttl":60000,"private_id":"p",)"
        R"("change_address":")" +
        str(kChangeAddress) + R"(","offline_utxos":["[elements])" + str(kTxid) + R"(:3"])";
    std::string full_debug = kOwnOrderDebug;
    // The expected text is made from the plain one by filling in one None after another, so both
    // stay in step when a field changes. The first entry spells out the pair type and the bare
    // braces after it take that type from it, so it must keep the type if the entries are
    // reordered.
    for (auto [from, to] : {
             std::pair<std::string, std::string>{"client_order_id: None",
                                                 R"(client_order_id: Some("mine-1"))"},
             {"price_tracking: None", "price_tracking: Some(NormalFloat(0.5))"},
             {"ttl: None", "ttl: Some(DurationMs(60000))"},
             {"private_id: None", R"(private_id: Some("p"))"},
             {"change_address: None", "change_address: Some(\"" + str(kChangeAddress) + "\")"},
             {"offline_utxos: None", "offline_utxos: Some([" + outpoint + "])"},
         }) {
        full_debug = replaced(full_debug, from, to);
    }
    // All fifteen values stand in the order of the fields in the debug text. Position is the one
    // thing that tells them apart here, so an absent optional value needs its null.
    const std::string array_form = "[42,1700000000000,null," + pair_json() +
                                   R"(,25.5,null,100000,40000,"Sell",null,null,)" + R"(true,")" +
                                   str(kReceiveAddress) + R"(",null,null])";

    // The third text of a failing row is the piece of input at whose end the read stops. Dropping
    // one null leaves 14 values, which is refused although the lost one was optional. With two
    // required keys gone, `order_id` is named, the earlier field. The smallest subnormal, 5e-324,
    // is refused and printed in full, with 323 zeros before the 5. Address positions count from 0:
    // in `lq1qnotanaddress` the `o` is at 5, and the bech32 alphabet has no such letter.
    const Row cases[] = {
        {own_order(), kOwnOrderDebug},
        {own_order({}, R"("client_order_id":null,"price_tracking":null,"ttl":null,)"
                       R"("private_id":null,"change_address":null,"offline_utxos":null)"),
         kOwnOrderDebug},
        {own_order({}, full_optionals), full_debug},
        // The outpoints read alike with or without their prefix.
        {own_order({}, replaced(full_optionals, "[elements]", "")), full_debug},
        {own_order({}, R"("later":{"x":[1,"y"]})"), kOwnOrderDebug},
        {array_form, kOwnOrderDebug},
        {replaced(array_form, R"(,null,null])", R"(,null])"),
         "invalid length 14, expected struct OwnOrder with 15 elements", "null]"},
        {replaced(own_order(), "25.5", "0"),
         replaced(kOwnOrderDebug, "NormalFloat(25.5)", "NormalFloat(0.0)")},
        {replaced(own_order(), "25.5", "5e-324"),
         "invalid float value: 0." + std::string(323, '0') + "5", "5e-324"},
        {replaced(own_order(), R"("online":true,)", ""), "missing field `online`",
         str(kReceiveAddress) + "\"}"},
        {own_order({"order_id", "receive_address"}), "missing field `order_id`", "true}"},
        {own_order({}, R"("order_id":43)"), "duplicate field `order_id`", R"(,"order_id")"},
        {replaced(own_order(), str(kReceiveAddress), "lq1qnotanaddress"),
         "invalid address: invalid character 'o' at position 5", "lq1qnotanaddress\""},
        {replaced(own_order(), R"("Sell")", R"("sell")"),
         "unknown variant `sell`, expected `Sell` or `Buy`", R"("sell")"},
        {"42", "invalid type: integer `42`, expected struct OwnOrder", "42"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_outcome<OwnOrder>(c.text), c.wanted()) << c.text;
    }
}

// Shared by the object and the array form below, and by the notification and subscription rows
// further down, so all of these must describe the same order.
const std::string kPublicOrderDebug =
    "PublicOrder { order_id: OrdId(7), asset_pair: " + pair_debug() +
    ", trade_dir: Buy, amount: 2500, price: NormalFloat(24.75), "
    "online: false }";

TEST(MktOrders, ReadsPublicOrdersFromObjectsAndFromArraysOfSixValues) {
    const std::string as_object = R"({"order_id":7,"asset_pair":)" + pair_json() +
                                  R"(,"trade_dir":"Buy","amount":2500,"price":24.75,)"
                                  R"("online":false})";
    const std::string as_array = "[7," + pair_json() + R"(,"Buy",2500,24.75,false])";
    // Five values are too few and are noticed at the closing bracket, while a seventh value is
    // reported as trailing characters as soon as it is met. A negative amount is a number out of
    // range and gives `invalid value`; 2500.0 has the wrong kind, even though it is whole, and
    // gives `invalid type`.
    const Row cases[] = {
        {as_object, kPublicOrderDebug},
        {as_array, kPublicOrderDebug},
        {"[7," + pair_json() + R"(,"Buy",2500,24.75])",
         "invalid length 5, expected struct PublicOrder with 6 elements", "24.75]"},
        {"[7," + pair_json() + R"(,"Buy",2500,24.75,false,1])", "trailing characters", ",1"},
        {replaced(as_object, R"(,"online":false)", ""), "missing field `online`", "24.75}"},
        {replaced(as_object, "2500", "-1"), "invalid value: integer `-1`, expected u64", "-1"},
        {replaced(as_object, "2500", "2500.0"),
         "invalid type: floating point `2500.0`, expected u64", "2500.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_outcome<PublicOrder>(c.text), c.wanted()) << c.text;
    }
}

// Whole messages are read here, so the rows cover the envelope and the choice of the record as
// well as the record itself.
TEST(MktOrders, ReadsTheResultsAndNotificationsOfTheOrderMethods) {
    const std::string public_order = "[7," + pair_json() + R"(,"Buy",2500,24.75,false])";
    // The key inside the result picks the record, not the id: the row with id 32 and `add_order`
    // fails as an AddOrderResponse. Records without fields take `{}` and `[]` but not null, and
    // they skip keys such as `order_id`. An array form may sit within an object and the other way
    // round, as the subscription with two orders shows. Ids must be numbers, so the text "42" is
    // refused. The empty order list is valid, but its timestamp is still required.
    const Row cases[] = {
        {market_result(30, R"({"add_order":{"order":)" + own_order() + "}}"),
         "Response(Some(Int(30)), Ok(Market(AddOrder(AddOrderResponse { order: " + kOwnOrderDebug +
             " }))))"},
        {market_result(31, R"({"edit_order":[)" + own_order() + "]}"),
         "Response(Some(Int(31)), Ok(Market(EditOrder(EditOrderResponse { order: " +
             kOwnOrderDebug + " }))))"},
        {market_result(32, R"({"add_offline":{"order":)" + own_order() + "}}"),
         "Response(Some(Int(32)), Ok(Market(AddOffline(AddOfflineResponse { order: " +
             kOwnOrderDebug + " }))))"},
        {market_result(32, R"({"add_offline":[]})"),
         "invalid length 0, expected struct AddOfflineResponse with 1 element", "[]"},
        {market_result(32, R"({"add_order":"order"})"),
         R"(invalid type: string "order", expected struct AddOrderResponse)", R"("order")"},
        {market_result(33, R"({"cancel_order":{"order_id":42}})"),
         "Response(Some(Int(33)), Ok(Market(CancelOrder(CancelOrderResponse))))"},
        {market_result(34, R"({"get_order":{"asset_pair":)" + pair_json() +
                               R"(,"trade_dir":"Sell","amount":9,"price":1,"fee_asset":"Quote",)"
                               R"("online":true}})"),
         "Response(Some(Int(34)), Ok(Market(GetOrder(GetOrderResponse { asset_pair: " +
             pair_debug() +
             ", trade_dir: Sell, amount: 9, price: NormalFloat(1.0), fee_asset: Quote, "
             "online: true }))))"},
        {market_result(34, R"({"get_order":[)" + pair_json() + R"(,"Sell",9,1,"Quote"]})"),
         "invalid length 5, expected struct GetOrderResponse with 6 elements", R"("Quote"])"},
        {market_result(35, R"({"subscribe":{"orders":[],"timestamp":1700000000000}})"),
         "Response(Some(Int(35)), Ok(Market(Subscribe(SubscribeResponse { orders: [], "
         "timestamp: TimestampMs(1700000000000) }))))"},
        {market_result(35, R"({"subscribe":{"orders":[)" + public_order + "," + public_order +
                               R"(],"timestamp":5}})"),
         "Response(Some(Int(35)), Ok(Market(Subscribe(SubscribeResponse { orders: [" +
             kPublicOrderDebug + ", " + kPublicOrderDebug + "], timestamp: TimestampMs(5) }))))"},
        {market_result(35, R"({"subscribe":{"orders":[]}})"), "missing field `timestamp`", "[]}"},
        {market_result(36, R"({"unsubscribe":{}})"),
         "Response(Some(Int(36)), Ok(Market(Unsubscribe(UnsubscribeResponse))))"},
        {market_result(36, R"({"unsubscribe":[]})"),
         "Response(Some(Int(36)), Ok(Market(Unsubscribe(UnsubscribeResponse))))"},
        {market_result(36, R"({"unsubscribe":null})"),
         "invalid type: null, expected struct UnsubscribeResponse", "null"},

        {market_notification(R"({"own_order_created":{"order":)" + own_order() + "}}"),
         "Notification(Market(OwnOrderCreated(OwnOrderCreatedNotif { order: " + kOwnOrderDebug +
             " })))"},
        {market_notification(R"({"own_order_removed":{"order_id":42,"reason":"filled"}})"),
         "Notification(Market(OwnOrderRemoved(OwnOrderRemovedNotif { order_id: OrdId(42) })))"},
        {market_notification(R"({"own_order_removed":{"order_id":"42"}})"),
         R"(invalid type: string "42", expected u64)", R"("42")"},
        {market_notification(R"({"public_order_created":{"order":)" + public_order + "}}"),
         "Notification(Market(PublicOrderCreated(PublicOrderCreatedNotif { order: " +
             kPublicOrderDebug + " })))"},
        {market_notification(R"({"public_order_removed":[)" + pair_json() + ",7]}"),
         "Notification(Market(PublicOrderRemoved(PublicOrderRemovedNotif { asset_pair: " +
             pair_debug() + ", order_id: OrdId(7) })))"},
        {market_notification(R"({"public_order_removed":{"order_id":7}})"),
         "missing field `asset_pair`", "7}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_outcome(c.text), c.wanted()) << c.text;
    }
}

}  // namespace
}  // namespace velmarin_api::mkt
