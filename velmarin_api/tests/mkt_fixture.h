// What the market tests share: two asset ids and a txid whose texts show which is which, the
// asset pair they make, two addresses and a coin, and the market's places in the envelope.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/codec/json/codec.h"
#include "platform/elements/address.h"
#include "velmarin_api/message.h"

namespace velmarin_api::testing {

inline constexpr std::string_view kBase =
    "1111111111111111111111111111111111111111111111111111111111111111";
inline constexpr std::string_view kQuote =
    "2222222222222222222222222222222222222222222222222222222222222222";
// The first digits are the last stored byte.
inline constexpr std::string_view kTxid =
    "ab00000000000000000000000000000000000000000000000000000000000001";

// `{"base":kBase,"quote":kQuote}` and its debug text.
inline std::string pair_json() {
    return R"({"base":")" + std::string(kBase) + R"(","quote":")" + std::string(kQuote) + R"("})";
}
inline std::string pair_debug() {
    return "AssetPair { base: " + std::string(kBase) + ", quote: " + std::string(kQuote) + " }";
}

// Liquid addresses: a confidential one to receive to and an unconfidential one for change.
inline constexpr std::string_view kReceiveAddress =
    "lq1qq0jz963k7c5qvunrhu8qeyazulfwlysr7jaa9egzm0jyxlf83vpsxlzulgmtmpjsdudxw96l3nkdkqs4djw26hy7"
    "t0f7l4yf0";
inline constexpr std::string_view kChangeAddress = "ex1q03w05d4asegx7xn8za0cemxmqg2ke89dzsus0d";
// A coin as the server API writes it.
inline constexpr std::string_view kUtxo =
    R"({"txid":"ab00000000000000000000000000000000000000000000000000000000000001","vout":1,)"
    R"("asset":"1111111111111111111111111111111111111111111111111111111111111111",)"
    R"("asset_bf":"2222222222222222222222222222222222222222222222222222222222222222",)"
    R"("value":100000,)"
    R"("value_bf":"3333333333333333333333333333333333333333333333333333333333333333",)"
    R"("redeem_script":"0014751e76e8199196d454941c45d1b3a323f1433bd6"})";

// The pair, addresses and coin above as values.
inline mkt::AssetPair pair() {
    auto value = codec::json::read<mkt::AssetPair>(pair_json());
    EXPECT_TRUE(value.has_value());
    return *value;
}
inline LiquidAddress address(std::string_view text) {
    auto parsed = elements::Address::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return LiquidAddress(*parsed);
}
inline Utxo coin() {
    auto value = codec::json::read<Utxo>(kUtxo);
    EXPECT_TRUE(value.has_value());
    return *value;
}

inline std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The request message of the market request `request` with id `id`.
inline std::string write_market(std::int64_t id, mkt::Request request) {
    return write_request(RequestId{id}, Request::make<Method::Market>(std::move(request)));
}

// A response to request `id` whose result is the market result `market`, and a notification
// whose payload is the market notification `market`.
inline std::string market_result(std::int64_t id, std::string_view market) {
    return R"({"Response":[{"Int":)" + std::to_string(id) + R"(},{"Ok":{"Market":)" +
           std::string(market) + "}}]}";
}
inline std::string market_notification(std::string_view market) {
    return R"({"Notification":{"Market":)" + std::string(market) + "}}";
}

}  // namespace velmarin_api::testing
