// What the market tests share: two asset ids and a txid whose texts show which is which, the
// asset pair they make, and the market's places in the envelope.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/codec/src/json/codec.h"
#include "velmarin_api/src/message.h"
#include "velmarin_api/tests/read_outcome.h"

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

// The pair above as a value.
inline mkt::AssetPair pair() {
    auto value = codec::json::read<mkt::AssetPair>(pair_json());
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
