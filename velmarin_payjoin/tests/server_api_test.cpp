/*
 * Checks the JSON and debug forms of the payjoin messages against text put together by hand. Coin
 * makes one consistent coin with real curve points, and start() wraps it in a whole offer. Both
 * can swap the value of one member, which is how the table in DecodingRules turns a valid offer
 * into a broken one. The tests also take their expected values from these helpers, so the helpers
 * must give the same result on each call.
 */
#include "velmarin_payjoin/src/server_api.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"
#include "platform/codec/src/json/codec.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/keys.h"

namespace {

using namespace velmarin_payjoin::server_api;

// The first byte can differ from the rest so that a wrong byte order shows: asset(0x01, 0x22) is
// written as 62 digits "2" followed by "01".
AssetId asset(std::uint8_t first, std::uint8_t rest) {
    AssetId id;
    id.bytes.fill(rest);
    id.bytes[0] = first;
    return id;
}

// A coin of the service as the service writes it, with commitments that are points.
struct Coin {
    AssetId asset_id = asset(0x01, 0x22);
    // Equal bytes look the same in both directions, so this factor alone can't show a missing
    // reversal; value_bf can.
    secp::Scalar asset_bf = [] {
        secp::Scalar s;
        s.bytes.fill(0x11);
        return s;
    }();
    secp::Scalar value_bf = [] {
        secp::Scalar s;
        s.bytes.fill(0x33);
        // Breaks the symmetry: in display order this factor is "01" followed by 62 digits "3".
        s.bytes[31] = 0x01;
        return s;
    }();
    std::uint64_t value = 25'000;

    std::string generator() const {
        // The result is dereferenced without a check, so the id and factor above must be ones that
        // give a generator.
        return base::to_hex(secp::asset_generator(asset_id, asset_bf)->serialize().span());
    }
    std::string commitment() const {
        // The value is committed to on the same blinded generator that generator() writes, so the
        // two strings describe one coin.
        auto g = *secp::asset_generator(asset_id, asset_bf);
        return base::to_hex(secp::value_commitment(value, value_bf, g)->serialize().span());
    }
    // The JSON object, with `replace` put in place of one member's value.
    std::string json(const std::string& key = "", const std::string& replace = "") const {
        // `replace` goes in as raw JSON, so a string value must bring its own quotes. The default
        // empty key matches no member and leaves the coin valid.
        auto member = [&](const std::string& k, const std::string& v) {
            return "\"" + k + "\":" + (k == key ? replace : v);
        };
        return "{" + member("txid", "\"" + std::string(64, 'a') + "\"") + "," +
               member("vout", "3") + "," +
               member("script_pub_key", "\"0014" + std::string(40, 'b') + "\"") + "," +
               member("asset_id", "\"" + asset_id.to_string() + "\"") + "," +
               member("value", std::to_string(value)) + "," +
               member("asset_bf", "\"" + base::to_hex_reversed(asset_bf.span()) + "\"") + "," +
               member("value_bf", "\"" + base::to_hex_reversed(value_bf.span()) + "\"") + "," +
               member("asset_commitment", "\"" + generator() + "\"") + "," +
               member("value_commitment", "\"" + commitment() + "\"") + "}";
    }
};

// Built from a fixed key and a fixed hash, so the address in an offer can be compared with the
// result of a later call.
std::string address() {
    const auto key = *secp::SecretKey::parse(base::Bytes(32, 7));
    crypto::Hash20 hash;
    hash.bytes.fill(0x44);
    return elements::Address::from_script(bitcoin::p2wpkh_script(hash), key.public_key(),
                                          elements::Network::Liquid)
        ->to_string();
}

// Replaces raw JSON as Coin::json does. This also lets a case add members: giving order_id the
// value `"o-1","extra":{"a":[1]}` puts an unknown key right after it. A replacement for utxos must
// include the square brackets.
std::string start(const std::string& key = "", const std::string& replace = "") {
    auto member = [&](const std::string& k, const std::string& v) {
        return "\"" + k + "\":" + (k == key ? replace : v);
    };
    return R"({"start":{)" + member("order_id", "\"o-1\"") + "," + member("expires_at", "1700") +
           "," + member("price", "2.5") + "," + member("fixed_fee", "100") + "," +
           member("fee_address", "\"" + address() + "\"") + "," +
           member("change_address", "\"" + address() + "\"") + "," +
           member("utxos", "[" + Coin().json() + "]") + "}}";
}

TEST(ServerApi, WritesRequestsAsTheServiceReadsThem) {
    // Each message is wrapped in Request because the outer key comes from the variant; the record
    // of the inner type knows only its own members.
    EXPECT_EQ(codec::json::write(Request{AcceptedAssetsRequest{}}), R"({"accepted_assets":{}})");
    const AssetId id = asset(0x01, 0x22);
    EXPECT_EQ(codec::json::write(Request{StartRequest{id, "VelmarinDesktop", std::nullopt}}),
              R"({"start":{"asset_id":")" + std::string(62, '2') +
                  R"(01","user_agent":"VelmarinDesktop","api_key":null}})");
    EXPECT_EQ(codec::json::write(Request{SignRequest{"o-1", "cHNldP8BAA=="}}),
              R"({"sign":{"order_id":"o-1","pset":"cHNldP8BAA=="}})");
}

TEST(ServerApi, ReadsAnOffer) {
    auto read = codec::json::read<Response>(start());
    ASSERT_TRUE(read) << read.error().what();
    const auto& offer = std::get<StartResponse>(*read);
    EXPECT_EQ(offer.order_id, "o-1");
    EXPECT_EQ(offer.expires_at, 1700u);
    // 2.5 has an exact binary form, so plain equality is enough here.
    EXPECT_EQ(offer.price, 2.5);
    EXPECT_EQ(offer.fixed_fee, 100u);
    EXPECT_EQ(offer.fee_address.to_string(), address());
    ASSERT_EQ(offer.utxos.size(), 1u);
    const auto& coin = offer.utxos[0];
    const Coin expected;
    EXPECT_EQ(coin.txid.to_string(), std::string(64, 'a'));
    EXPECT_EQ(coin.vout, 3u);
    EXPECT_EQ(base::to_hex(coin.script_pub_key.bytes), "0014" + std::string(40, 'b'));
    EXPECT_EQ(coin.asset_id, expected.asset_id);
    EXPECT_EQ(coin.value, 25'000u);
    // Blinding factors travel reversed, commitments in order.
    EXPECT_EQ(static_cast<const secp::Scalar&>(coin.asset_bf), expected.asset_bf);
    // The casts compare both sides as plain scalars, the type that Coin holds.
    EXPECT_EQ(static_cast<const secp::Scalar&>(coin.value_bf), expected.value_bf);
    // The expected points are computed afresh, so equal hex shows that the reader kept the bytes
    // as they came.
    EXPECT_EQ(base::to_hex(coin.asset_commitment.span()), expected.generator());
    EXPECT_EQ(base::to_hex(coin.value_commitment.span()), expected.commitment());
    // Written back, the offer reads as the same value.
    EXPECT_EQ(codec::json::read<Response>(codec::json::write(*read)), read);

    auto accepted =
        codec::json::read<Response>(R"({"accepted_assets":{"accepted_asset":[{"asset_id":")" +
                                    expected.asset_id.to_string() + R"("}]}})");
    ASSERT_TRUE(accepted) << accepted.error().what();
    // From the outside in, the inner braces open the response, its vector and one AcceptedAsset.
    EXPECT_EQ(*accepted, Response{AcceptedAssetsResponse{{{expected.asset_id}}}});
}

TEST(ServerApi, DecodingRules) {
    const Coin coin;
    // The coin as an array: the nine values without keys, in the order in which json_record lists
    // the fields of Utxo. Reordering those fields means reordering these values too.
    auto utxo_values = [&] {
        return "[\"" + std::string(64, 'a') + "\",3,\"0014" + std::string(40, 'b') + "\",\"" +
               coin.asset_id.to_string() + "\",25000,\"" +
               base::to_hex_reversed(coin.asset_bf.span()) + "\",\"" +
               base::to_hex_reversed(coin.value_bf.span()) + "\",\"" + coin.generator() + "\",\"" +
               coin.commitment() + "\"]";
    };
    const std::string pset = R"({"sign":{"pset":"not base64 at all"}})";
    // A null `error` means the text must read. An empty one means it must fail with whatever
    // message, because find("") succeeds on every string; the empty object and the bad address use
    // this.
    struct Case {
        const char* name;
        std::string text;
        const char* error;  // a part of the reader's text; none when it reads
    };
    // The case with an extra key cuts off this text's closing brace, then appends the new member
    // and a brace of its own.
    const std::string ok_coin = Coin().json();
    // Some values lie just past a limit. 4294967296 is 2^32, one more than vout can hold; 64
    // digits "f" make 2^256 - 1, above the group order; 64 digits "8" are 32 bytes, one short of a
    // commitment. Others have the right length and fail only as points: "0a" and 64 zeros make 33
    // bytes, but the curve has no point with x = 0, and a generator's first byte is not one a
    // value commitment may have.
    const Case cases[] = {
        {"an offer", start(), nullptr},
        {"records as arrays", start("utxos", "[" + utxo_values() + "]"), nullptr},
        {"a whole offer as an array",
         R"({"start":["o-1",1700,2.5,100,")" + address() + R"(",")" + address() + R"(",[]]})",
         nullptr},
        {"an unknown key inside a record", start("order_id", R"("o-1","extra":{"a":[1]})"),
         nullptr},
        {"an unknown key inside a coin",
         start("utxos", "[" + ok_coin.substr(0, ok_coin.size() - 1) + R"(,"note":"x"}])"), nullptr},
        {"the sign answer's PSET is not looked into", pset, nullptr},
        {"two top-level keys", R"({"sign":{"pset":"x"},"accepted_assets":{"accepted_asset":[]}})",
         "expected value"},
        {"an unknown top-level key", R"({"stop":{}})",
         "unknown variant `stop`, expected one of `accepted_assets`, `start`, `sign`"},
        {"no top-level key", "{}", ""},
        {"a missing expires_at",
         R"({"start":{"order_id":"o","price":1,"fixed_fee":1,"fee_address":")" + address() +
             R"(","change_address":")" + address() + R"(","utxos":[]}})",
         "missing field `expires_at`"},
        {"a missing pset", R"({"sign":{}})", "missing field `pset`"},
        {"an offer of another type", R"({"start":"o-1"})",
         "invalid type: string \"o-1\", expected struct StartResponse"},
        {"a coin of another type", start("utxos", "[7]"),
         "invalid type: integer `7`, expected struct Utxo"},
        {"a short coin", start("utxos", "[[\"" + std::string(64, 'a') + "\",3]]"),
         "expected struct Utxo with 9 elements"},
        {"an accepted asset of another type", R"({"accepted_assets":{"accepted_asset":[null]}})",
         "expected struct AcceptedAsset"},
        {"the accepted assets of another type", R"({"accepted_assets":5})",
         "expected struct AcceptedAssetsResponse"},
        {"a sign answer of another type", R"({"sign":true})", "expected struct SignResponse"},
        {"a price as text", start("price", "\"2.5\""),
         "invalid type: string \"2.5\", expected f64"},
        {"a negative fixed fee", start("fixed_fee", "-1"), "expected u64"},
        {"an output index past 32 bits",
         start("utxos", "[" + coin.json("vout", "4294967296") + "]"), "expected u32"},
        {"a short txid", start("utxos", "[" + coin.json("txid", "\"abcd\"") + "]"),
         "Invalid string length"},
        {"an asset id that is not hex",
         start("utxos", "[" + coin.json("asset_id", "\"" + std::string(64, 'z') + "\"") + "]"),
         "Invalid character"},
        {"a script that is not hex",
         start("utxos", "[" + coin.json("script_pub_key", "\"0g\"") + "]"), "invalid character"},
        {"a blinding factor past the group order",
         start("utxos", "[" + coin.json("value_bf", "\"" + std::string(64, 'f') + "\"") + "]"),
         "malformed blinding factor"},
        {"a blinding factor of odd length",
         start("utxos", "[" + coin.json("asset_bf", "\"abc\"") + "]"), "Odd number of digits"},
        {"a generator that is no point",
         start("utxos",
               "[" + coin.json("asset_commitment", "\"0a" + std::string(64, '0') + "\"") + "]"),
         "malformed generator"},
        {"a commitment of 32 bytes",
         start("utxos",
               "[" + coin.json("value_commitment", "\"" + std::string(64, '8') + "\"") + "]"),
         "invalid length"},
        {"a commitment that is a generator",
         start("utxos", "[" + coin.json("value_commitment", "\"" + coin.generator() + "\"") + "]"),
         "malformed pedersen commitment"},
        {"an address that is not one", start("fee_address", "\"lq1nothing\""), ""},
    };
    for (const auto& c : cases) {
        auto read = codec::json::read<Response>(c.text);
        if (!c.error) {
            // The streamed part runs only when the expectation fails, so error() is not called on
            // a result that holds a value.
            EXPECT_TRUE(read) << c.name << ": " << read.error().what();
            continue;
        }
        // A text that reads against expectation ends the whole test here, as there is no error to
        // look into; the other checks let the remaining cases run.
        ASSERT_FALSE(read) << c.name;
        EXPECT_NE(read.error().message.find(c.error), std::string::npos)
            << c.name << ": " << read.error().message;
    }
}

TEST(ServerApi, DebugFormsNameVariantRecordAndKeys) {
    EXPECT_EQ(codec::json::debug_text(Response{SignResponse{"cHNldP8="}}),
              "Sign(SignResponse { pset: \"cHNldP8=\" })");
    EXPECT_EQ(codec::json::debug_text(Response{AcceptedAssetsResponse{}}),
              "AcceptedAssets(AcceptedAssetsResponse { accepted_asset: [] })");
    auto offer = codec::json::read<Response>(start());
    ASSERT_TRUE(offer);
    const std::string text = codec::json::debug_text(*offer);
    // Matches only up to the opening quote of the address, since the text after it is computed.
    EXPECT_TRUE(
        text.starts_with("Start(StartResponse { order_id: \"o-1\", expires_at: 1700, "
                         "price: 2.5, fixed_fee: 100, fee_address: \""))
        << text;
    // The txid appears as bare digits, unlike the quoted order_id above; the commitment below is
    // bare as well.
    EXPECT_NE(text.find("utxos: [Utxo { txid: " + std::string(64, 'a') + ", vout: 3, "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("asset_commitment: " + Coin().generator()), std::string::npos) << text;
    // A record without members prints as its name alone, with no braces.
    EXPECT_EQ(codec::json::debug_text(Request{AcceptedAssetsRequest{}}),
              "AcceptedAssets(AcceptedAssetsRequest)");
}

}  // namespace
