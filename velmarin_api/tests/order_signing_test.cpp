// Signing an order of the older order book: the maker's and taker's requests with the maker's
// signed half byte for byte, the "Sign" method, and the "Sign" payload as notification and as the
// result of "GetSign".
#include "velmarin_api/src/order_signing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/src/hex.h"
#include "platform/secp/src/blind_proofs.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/generator.h"
#include "velmarin_api/src/message.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api {
namespace {

using namespace velmarin_api::testing;

const std::string kId(kLbtc);
// Id 5 must agree with the envelopes written out in the request tests of this file.
std::string written(Request request) {
    return write_request(RequestId{std::int64_t{5}}, std::move(request));
}

constexpr std::string_view kAddress = testing::kChangeAddress;

// The qualification is needed: an unqualified call would find this function first and hide the
// helper of the same name. Within velmarin_api, `testing` means velmarin_api::testing and not the
// namespace of GoogleTest.
LiquidAddress address() {
    return testing::address(kAddress);
}

// Changes only the output index of the shared sample coin, so that several inputs in one request
// can be told apart. coin_json() gives the matching text.
Utxo coin(std::uint32_t vout) {
    Utxo utxo = testing::coin();
    utxo.vout = vout;
    return utxo;
}

std::string coin_json(std::uint32_t vout) {
    std::string text(testing::kUtxo);
    // The 8 characters replaced are exactly `"vout":1`, so coin_json(2) has `"vout":2` in their
    // place. The sample text has to contain that piece: if find() returned npos, replace() would
    // throw.
    return text.replace(text.find(R"("vout":1)"), 8, R"("vout":)" + std::to_string(vout));
}

// A proof that a commitment to `value` hides exactly that value.
secp::RangeProof proof_of(std::uint64_t value) {
    secp::Scalar blinder;
    blinder.bytes[31] = 7;
    base::ByteArray<32> asset;
    asset.bytes[0] = 1;
    base::ByteArray<32> nonce;
    nonce.bytes[31] = 9;
    // Each step feeds the next: the blinded asset gives the generator, the generator and value
    // give the commitment, and the proof is made over both. Value, blinder and generator must be
    // the same in the last two calls, or the proof would not belong to the commitment. The asset
    // and blinder are fixed, whatever asset a proposal names, because the tests use the proof just
    // for its serialized form.
    auto generator = secp::asset_generator(asset, blinder).value();
    auto commitment = secp::value_commitment(value, blinder, generator).value();
    return secp::prove_blind_value(commitment, generator, value, blinder, nonce).value();
}

TEST(OrderSigning, WritesTheMakersRequestWithAndWithoutASignedHalf) {
    // Only the id, price and addresses are set. The rest shows the defaults: private is false,
    // inputs is an empty array, and ttl_seconds and signed_half are null.
    PsetMakerRequest maker;
    maker.order_id = id('1');
    maker.price = 26000.5;
    maker.recv_addr = address();
    maker.change_addr = address();
    const std::string head = R"({"PsetMaker":{"order_id":")" + id_text('1') +
                             R"(","price":26000.5,"private":false,"ttl_seconds":null,)";
    // Shared by both expected texts, in which the addresses stand between the inputs and the
    // signed half.
    const std::string addresses =
        R"("recv_addr":")" + str(kAddress) + R"(","change_addr":")" + str(kAddress) + R"(",)";
    EXPECT_EQ(written(Request::make<Method::PsetMaker>(std::move(maker))),
              R"({"Request":[{"Int":5},)" + head + R"("inputs":[],)" + addresses +
                  R"("signed_half":null}}]})");

    LiquidexProposal proposal{
        .input = {lbtc(), 100000, {}, proof_of(100000), std::nullopt},
        .output = {lbtc(), 99000, {}, proof_of(99000), "nonce-1"},
        .scalar = {},
        // Version 2, no witness flag, no inputs, no outputs, lock time 0.
        .transaction = {elements::Transaction{}},
        .version = 1,
    };
    // Distinct byte values make the byte order visible. The asset blinder holds 0 to 31 and is
    // expected reversed, from 1f down to 00; the scalar holds 1 to 32 and is expected in storage
    // order, from 01 up to 20.
    for (std::size_t k = 0; k < 32; ++k) {
        proposal.input.asset_blinder.bytes[k] = static_cast<std::uint8_t>(k);
        proposal.scalar.bytes[k] = static_cast<std::uint8_t>(k + 1);
    }
    proposal.input.script = Script{{0x00, 0x14}};
    // The proofs are serialized now because the proposal is moved into the request below and must
    // not be read after that.
    const std::string input_proof = base::to_hex(proposal.input.value_blind_proof.serialize());
    const std::string output_proof = base::to_hex(proposal.output.value_blind_proof.serialize());
    PsetMakerRequest signed_maker;
    signed_maker.order_id = id('1');
    signed_maker.price = 26000.5;
    signed_maker.private_ = true;
    signed_maker.ttl_seconds = 3600;
    // Listed with index 2 before index 0, so the expected text also pins that inputs keep the
    // order given and are not sorted.
    signed_maker.inputs = {coin(2), coin(0)};
    signed_maker.recv_addr = address();
    signed_maker.change_addr = address();
    signed_maker.signed_half = MakerSignedHalf{std::nullopt, std::move(proposal)};

    const std::string zeros(64, '0');
    // The proposal holds one input, one output and one scalar, yet the JSON has each in an array
    // of one element under a plural key. The transaction text is the version as 02000000, then one
    // zero byte each for the flag, input count and output count, then four bytes of lock time. The
    // `version` of 1 after it belongs to the proposal, not to the transaction.
    EXPECT_EQ(
        written(Request::make<Method::PsetMaker>(std::move(signed_maker))),
        R"({"Request":[{"Int":5},{"PsetMaker":{"order_id":")" + id_text('1') +
            R"(","price":26000.5,"private":true,"ttl_seconds":3600,"inputs":[)" + coin_json(2) +
            "," + coin_json(0) + "]," + addresses +
            R"("signed_half":{"chaining_tx":null,"proposal":{"inputs":[{"asset":")" + kId +
            R"(","satoshi":100000,)"
            R"("asset_blinder":"1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100",)"
            R"("value_blind_proof":")" +
            input_proof + R"(","script":"0014"}],"outputs":[{"asset":")" + kId +
            R"(","satoshi":99000,"asset_blinder":")" + zeros + R"(","value_blind_proof":")" +
            output_proof +
            R"(","blinding_nonce":"nonce-1"}],)"
            R"("scalars":["0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20"],)"
            R"("transaction":"0200000000000000000000","version":1}}}}]})");
    // Proofs are hexadecimal text, never arrays of bytes.
    EXPECT_EQ(input_proof.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The search for foreign characters also succeeds on an empty string, so the length is checked
    // as well.
    EXPECT_GT(input_proof.size(), 2u);
}

TEST(OrderSigning, WritesTheChainingTransactionAndTheOtherRequests) {
    // Integers in the transaction are little-endian: lock time 500000 is 0x0007a120 and appears as
    // 20a10700 at the end of the chaining transaction.
    MakerSignedHalf half{// Version 1, lock time 500000.
                         HexTransaction{elements::Transaction{
                             .version = 1, .inputs = {}, .outputs = {}, .lock_time = 500000}},
                         LiquidexProposal{{lbtc(), 1, {}, proof_of(1), std::nullopt},
                                          {lbtc(), 1, {}, proof_of(1), std::nullopt},
                                          {},
                                          {elements::Transaction{}},
                                          0}};
    // Comparing just the start is enough here, as the test above spells out a whole proposal. On
    // failure the full text is printed.
    EXPECT_TRUE(codec::json::write(half).starts_with(
        R"({"chaining_tx":"0100000000000020a10700","proposal":{"inputs":[{)"))
        << codec::json::write(half);

    const std::string order = "\"" + id_text('1') + "\"";
    // The taker's request has no private, ttl_seconds or signed_half key. The signed PSET is
    // passed through as text: "p" is not valid base64 and is still written unchanged. The side is
    // written as a plain string.
    const Row cases[] = {
        {written(Request::make<Method::PsetTaker>(
             PsetTakerRequest{id('1'), 0.5, {coin(1)}, address(), address()})),
         R"({"PsetTaker":{"order_id":)" + order + R"(,"price":0.5,"inputs":[)" + coin_json(1) +
             R"(],"recv_addr":")" + str(kAddress) + R"(","change_addr":")" + str(kAddress) +
             R"("}})"},
        {written(
             Request::make<Method::Sign>(SignOrderRequest{id('1'), "cHNldP8=", OrderSide::Taker})),
         R"({"Sign":{"order_id":)" + order + R"(,"signed_pset":"cHNldP8=","side":"Taker"}})"},
        {written(Request::make<Method::Sign>(SignOrderRequest{id('1'), "p", OrderSide::Maker})),
         R"({"Sign":{"order_id":)" + order + R"(,"signed_pset":"p","side":"Maker"}})"},
        {written(Request::make<Method::GetSign>(GetSignRequest{id('1')})),
         R"({"GetSign":{"order_id":)" + order + "}}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, R"({"Request":[{"Int":5},)" + c.expected + "]}");
    }
}

// A "Sign" payload with its required keys; `more` is added inside the object.
std::string sign_payload(std::string_view more = {}) {
    // The nested terms leave out the optional two_step. `more` lands after them at the top level
    // of the payload, where the nonces belong.
    return R"({"order_id":")" + id_text('1') + R"(","pset":"cHNldP8=","details":{"asset":")" + kId +
           R"(","bitcoin_amount":1,"asset_amount":2,"price":2,"server_fee":0,"side":"Taker",)"
           R"("send_bitcoins":false,"order_type":"Asset","market":"Stablecoin"})" +
           (more.empty() ? "" : ",") + str(more) + "}";
}

// The counterpart of sign_payload(). `nonces` is the printed optional, such as None or Some([]),
// and the whole-number price 2 comes back as 2.0.
std::string sign_debug(std::string_view nonces = "None") {
    return "SignNotification { order_id: " + id_debug(1) +
           R"(, pset: "cHNldP8=", details: Details { asset: )" + kId +
           ", bitcoin_amount: 1, asset_amount: 2, price: 2.0, server_fee: 0, side: Taker, "
           "send_bitcoins: false, order_type: Asset, market: Stablecoin, two_step: None }, "
           "nonces: " +
           str(nonces) + " }";
}

TEST(OrderSigning, ReadsTheSignPayloadAsNotificationAndAsTheGetSignResult) {
    auto notification = [](std::string payload) {
        return R"({"Notification":{"Sign":)" + payload + "}}";
    };
    // Inserts the payload as given, without adding the "data" key, so rows can try the object
    // form, the array form and wrong shapes.
    auto get_sign = [](std::string payload) {
        return R"({"Response":[{"Int":5},{"Ok":{"GetSign":)" + payload + "}}]}";
    };
    // Null nonces read like absent ones, but an empty list stays distinct as Some([]). With both
    // pset and details missing, pset is the one reported. GetSign needs its payload under "data"
    // or as the single element of an array; a bare payload fails at its last brace, where "data"
    // is still missing. Null is refused for GetSign but is the normal result of Sign and
    // PsetMaker, read as None.
    const Row cases[] = {
        {notification(sign_payload()), "Notification(Sign(" + sign_debug() + "))"},
        {notification(sign_payload(R"("nonces":null)")),
         "Notification(Sign(" + sign_debug() + "))"},
        {notification(sign_payload(R"("nonces":[])")),
         "Notification(Sign(" + sign_debug("Some([])") + "))"},
        {notification(sign_payload(R"("nonces":["a","b"])")),
         "Notification(Sign(" + sign_debug(R"(Some(["a", "b"]))") + "))"},
        // The method's key is not the notification's.
        {notification(R"({"order_id":")" + id_text('1') + R"(","signed_pset":"p"})"),
         "missing field `pset`", R"("p"})"},
        {notification(R"({"order_id":")" + id_text('1') + R"(","pset":"p"})"),
         "missing field `details`", R"("p"})"},
        {notification(R"({"order_id":")" + id_text('1') + R"(","pset":"p","details":{}})"),
         "missing field `asset`", "{}"},
        {get_sign(R"({"data":)" + sign_payload() + "}"),
         "Response(Some(Int(5)), Ok(GetSign(GetSignResponse { data: " + sign_debug() + " })))"},
        {get_sign("[" + sign_payload() + "]"),
         "Response(Some(Int(5)), Ok(GetSign(GetSignResponse { data: " + sign_debug() + " })))"},
        {get_sign(sign_payload()), "missing field `data`", R"("Stablecoin"}})"},
        {get_sign("null"), "invalid type: null, expected struct GetSignResponse", "null"},
        {R"({"Response":[{"Int":5},{"Ok":{"Sign":null}}]})",
         "Response(Some(Int(5)), Ok(Sign(None)))"},
        {R"({"Response":[{"Int":5},{"Ok":{"PsetMaker":null}}]})",
         "Response(Some(Int(5)), Ok(PsetMaker(None)))"},
    };
    for (const auto& c : cases) {
        // Both envelopes go through the same reader, so the expected text starts with Notification
        // or Response to show which one was recognised.
        EXPECT_EQ(message_outcome(c.text), c.wanted()) << c.text;
    }
}

}  // namespace
}  // namespace velmarin_api
