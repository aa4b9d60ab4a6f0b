// The method and notification catalogue: its names, its empty results, and the stand-ins of
// payloads whose records are not defined yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codec/json/codec.h"
#include "velmarin_api/message.h"
#include "velmarin_api/pending.h"

namespace velmarin_api {
namespace {

constexpr std::string_view kMethods[] = {"Ping",
                                         "ServerStatus",
                                         "Assets",
                                         "AmpAssets",
                                         "PegFee",
                                         "Peg",
                                         "PegStatus",
                                         "PegReturnAddress",
                                         "PegEdit",
                                         "PriceUpdateBroadcast",
                                         "PriceUpdateSubscribe",
                                         "LoginClient",
                                         "LoginDealer",
                                         "VerifyDevice",
                                         "RegisterDevice",
                                         "RegisterAddresses",
                                         "UpdatePushToken",
                                         "LoadPrices",
                                         "CancelPrices",
                                         "PortfolioPrices",
                                         "ConversionRates",
                                         "Submit",
                                         "Edit",
                                         "Cancel",
                                         "Login",
                                         "Subscribe",
                                         "Unsubscribe",
                                         "Link",
                                         "PsetMaker",
                                         "PsetTaker",
                                         "Sign",
                                         "GetSign",
                                         "ResolveGaid",
                                         "GaidStatus",
                                         "AssetDetails",
                                         "BroadcastPriceStream",
                                         "SubscribePriceStream",
                                         "UnsubscribePriceStream",
                                         "StartSwapWeb",
                                         "StartSwapClient",
                                         "StartSwapDealer",
                                         "SignedSwapClient",
                                         "SignedSwapDealer",
                                         "MarketDataSubscribe",
                                         "MarketDataUnsubscribe",
                                         "SwapPrices",
                                         "Market",
                                         "SubscribeValue",
                                         "UnsubscribeValue"};

constexpr std::string_view kEmptyResults[] = {"Ping",
                                              "PegReturnAddress",
                                              "PegEdit",
                                              "PriceUpdateBroadcast",
                                              "PriceUpdateSubscribe",
                                              "LoginDealer",
                                              "RegisterAddresses",
                                              "UpdatePushToken",
                                              "CancelPrices",
                                              "Edit",
                                              "Cancel",
                                              "PsetMaker",
                                              "PsetTaker",
                                              "Sign",
                                              "BroadcastPriceStream",
                                              "UnsubscribePriceStream",
                                              "StartSwapDealer",
                                              "SignedSwapClient",
                                              "SignedSwapDealer",
                                              "MarketDataUnsubscribe"};

constexpr std::string_view kNotifications[] = {"ServerStatus",      "PegStatus",
                                               "PriceUpdate",       "LocalMessage",
                                               "UpdatePrices",      "OrderCreated",
                                               "OrderRemoved",      "Sign",
                                               "Complete",          "UpdatePriceStream",
                                               "StartSwapDealer",   "BlindedSwapClient",
                                               "BlindedSwapDealer", "SwapDone",
                                               "NewAsset",          "MarketDataUpdate",
                                               "NewSwapPrice",      "Market",
                                               "SubscribedValue"};

// "`A`, `B`, ..." as the unknown-variant error lists names.
std::string listed(std::span<const std::string_view> names) {
    std::string out;
    for (auto name : names) {
        if (!out.empty()) out += ", ";
        out += "`" + std::string(name) + "`";
    }
    return out;
}

std::string error_text(std::string_view text) {
    auto message = read_message(text);
    return message ? "read: " + debug_text(*message) : message.error().what();
}

TEST(Catalogue, NamesEveryMethodAndNotificationInTheUnknownVariantError) {
    std::string result = R"({"Response":[{"Int":1},{"Ok":{"NoSuchMethod":null}}]})";
    EXPECT_EQ(error_text(result), "unknown variant `NoSuchMethod`, expected one of " +
                                      listed(kMethods) + " at line 1 column 44");
    // Names are compared exactly.
    EXPECT_TRUE(error_text(R"({"Response":[{"Int":1},{"Ok":{"ping":null}}]})")
                    .starts_with("unknown variant `ping`, expected one of `Ping`, "));
    std::string notification = R"({"Notification":{"NoSuchKind":{}}})";
    EXPECT_EQ(error_text(notification), "unknown variant `NoSuchKind`, expected one of " +
                                            listed(kNotifications) + " at line 1 column 29");
}

TEST(Catalogue, ReadsNullAsTheResultOfExactlyTheMethodsWithTheEmptyResult) {
    ASSERT_EQ(std::size(kMethods), kMethodCount);
    for (std::size_t k = 0; k < std::size(kMethods); ++k) {
        std::string name(kMethods[k]);
        EXPECT_EQ(to_string(static_cast<Method>(k)), name);
        auto message = read_message(R"({"Response":[{"Int":1},{"Ok":{")" + name + R"(":null}}]})");
        bool empty = std::ranges::find(kEmptyResults, kMethods[k]) != std::end(kEmptyResults);
        ASSERT_EQ(message.has_value(), empty) << name;
        if (!empty) continue;
        const auto& result = std::get<Response>(std::get<ResponseBody>(*message).result);
        EXPECT_EQ(result.method(), static_cast<Method>(k));
        EXPECT_EQ(debug_text(*message), "Response(Some(Int(1)), Ok(" + name + "(None)))");
    }
}

// A payload whose record is not defined, as the catalogue holds one.
using Sample = PendingResult<"Sample">;
struct Holder {
    int before = 0;
    std::optional<Sample> sample;
};
constexpr auto json_record(const Holder*) {
    using codec::json::field;
    return codec::json::record<Holder>("Holder", field("before", &Holder::before),
                                       field("sample", &Holder::sample));
}

TEST(Catalogue, RefusesToReadAPendingPayloadAndSaysWhichOne) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        {R"({"before":1,"sample":{"x":[1,2]}})",
         "reading `Sample` is not supported at line 1 column 32"},
        {R"({"sample":[],"before":1})", "reading `Sample` is not supported at line 1 column 12"},
        {R"({"before":1,"sample":7})", "reading `Sample` is not supported at line 1 column 22"},
        // Absent is fine: nothing is read.
        {R"({"before":1,"sample":null})", "Holder { before: 1, sample: None }"},
        {R"({"before":1})", "Holder { before: 1, sample: None }"},
        // A broken payload still fails as broken JSON.
        {R"({"before":1,"sample":{"x":}})", "expected value at line 1 column 27"},
    };
    for (const auto& c : cases) {
        auto value = codec::json::read<Holder>(c.text);
        EXPECT_EQ(value ? codec::json::debug_text(*value) : value.error().what(), c.expected)
            << c.text;
    }
    auto refused = codec::json::read<Sample>("{}");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, codec::json::Error::Kind::Value);
    // A request stand-in cannot be made, so no request with it can be written.
    static_assert(!std::is_default_constructible_v<PendingRequest<"Sample">>);
}

}  // namespace
}  // namespace velmarin_api
