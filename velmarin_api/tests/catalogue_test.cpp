// The method and notification catalogue: its names, its empty results, and the record that each
// name hands its payload to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codec/src/json/codec.h"
#include "velmarin_api/src/message.h"

namespace velmarin_api {
namespace {

// Checks the catalogue from two sides: what the library reads and writes as text, and the Method
// enum and Request type behind it. The tables work by position, so entry k of kMethods stands for
// static_cast<Method>(k), and an entry moved out of place fails the tests. The unknown-variant
// error, which lists the names the library knows, ties kMethods and kNotifications to the library.
// The remaining tests put null and then an empty object under the names and compare the debug text
// or the error, and build a request per index to see which payload it writes.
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

// Methods whose result reads from null. Entries are looked up by value, so their order is free,
// but the set must be exact: a name left out makes the null test expect a refusal, and one too
// many makes it expect a successful read.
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

// Kept in the order in which the library lists its notifications, since the error text is compared
// as one string and the payload rows are matched by index. A name may also be a method and still
// lead elsewhere: the method Sign has a null result, while the notification Sign needs an
// `order_id`.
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
    // Two names "Ping" and "Peg" give "`Ping`, `Peg`". The backticks make the text non-empty after
    // the first name, so the separator goes in front of the second and later ones.
    std::string out;
    for (auto name : names) {
        if (!out.empty()) out += ", ";
        out += "`" + std::string(name) + "`";
    }
    return out;
}

// Returns the full error, position included, for a text that should be refused. A text that reads
// after all comes back with the prefix "read: ", so it cannot be mistaken for the expected error
// and the failure shows what was read.
std::string error_text(std::string_view text) {
    auto message = read_message(text);
    return message ? "read: " + debug_text(*message) : message.error().what();
}

TEST(Catalogue, NamesEveryMethodAndNotificationInTheUnknownVariantError) {
    // The error stands at the closing quote of the unknown name. The text up to the brace after
    // "Ok": takes 30 characters and the quoted name 14, which gives column 44; the null after it
    // is not reached.
    std::string result = R"({"Response":[{"Int":1},{"Ok":{"NoSuchMethod":null}}]})";
    EXPECT_EQ(error_text(result), "unknown variant `NoSuchMethod`, expected one of " +
                                      listed(kMethods) + " at line 1 column 44");
    // Names are compared exactly.
    EXPECT_TRUE(error_text(R"({"Response":[{"Int":1},{"Ok":{"ping":null}}]})")
                    .starts_with("unknown variant `ping`, expected one of `Ping`, "));
    // The same count for a notification: 17 characters up to the inner brace and 12 for the quoted
    // name give column 29.
    std::string notification = R"({"Notification":{"NoSuchKind":{}}})";
    EXPECT_EQ(error_text(notification), "unknown variant `NoSuchKind`, expected one of " +
                                            listed(kNotifications) + " at line 1 column 29");
}

TEST(Catalogue, ReadsNullAsTheResultOfExactlyTheMethodsWithTheEmptyResult) {
    // Stops the test before the loop if the table and the library disagree on the number of
    // methods, because each index below is cast to a Method.
    ASSERT_EQ(std::size(kMethods), kMethodCount);
    for (std::size_t k = 0; k < std::size(kMethods); ++k) {
        std::string name(kMethods[k]);
        EXPECT_EQ(to_string(static_cast<Method>(k)), name);
        auto message = read_message(R"({"Response":[{"Int":1},{"Ok":{")" + name + R"(":null}}]})");
        bool empty = std::ranges::find(kEmptyResults, kMethods[k]) != std::end(kEmptyResults);
        // An assertion rather than an expectation, because the lines after it dereference the
        // message. Once it holds, a method in kEmptyResults has a message to look into, and the
        // others are done, since their refusal of null was the whole check.
        ASSERT_EQ(message.has_value(), empty) << name;
        if (!empty) continue;
        const auto& result = std::get<Response>(std::get<ResponseBody>(*message).result);
        // The name has to select the right enum value as well as print correctly, so the method is
        // compared by index and the debug text by name.
        EXPECT_EQ(result.method(), static_cast<Method>(k));
        EXPECT_EQ(debug_text(*message), "Response(Some(Int(1)), Ok(" + name + "(None)))");
    }
}

// Every method writes its own payload under its own name: null for the four without payload and
// for "Assets" and "AmpAssets" without a parameter, a record object for every other one.
TEST(Catalogue, WritesEachMethodWithItsOwnPayload) {
    constexpr std::string_view kWithoutPayload[] = {
        "Ping", "ServerStatus", "Assets", "AmpAssets", "PortfolioPrices", "ConversionRates"};
    // The index must be a compile-time constant for std::in_place_index, so a plain loop will not
    // do. The index sequence supplies 0 to kMethodCount - 1, and the comma fold runs the inner
    // lambda once per index, in ascending order.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                std::string name(kMethods[I]);
                std::string text =
                    write_request(RequestId{std::int64_t{1}}, Request(std::in_place_index<I>));
                bool null =
                    std::ranges::find(kWithoutPayload, kMethods[I]) != std::end(kWithoutPayload);
                std::string head = R"({"Request":[{"Int":1},{")" + name + R"(":)";
                // For a null payload the comparison covers the complete text, such as
                // {"Request":[{"Int":1},{"Ping":null}]}. For a record it covers the opening brace
                // alone, and the check of the ending then shows that the payload, the pair and the
                // request are closed.
                EXPECT_TRUE(text.starts_with(head + (null ? "null}]}" : "{"))) << text;
                EXPECT_TRUE(text.ends_with("}]}")) << text;
            }(),
            ...);
    }(std::make_index_sequence<kMethodCount>{});
}

// Each name reaches its own payload: an empty object names the first required key of the name's
// record, or reads when the record has none; the empty result takes nothing but null, and the
// market's payload needs a method name.
TEST(Catalogue, HandsEachNameToItsOwnPayload) {
    struct Case {
        std::string_view name;
        std::string_view expected;  // for the payload {}
    };
    // Rows follow the order of kMethods. Where several keys are required, the error names the
    // first one the record asks for, which is what tells the records apart here. Unsubscribe reads
    // from {} because its asset is optional and becomes None, and the two value methods read
    // because their records demand no key.
    const Case results[] = {
        {"Ping", "expected value"},
        {"ServerStatus", "missing field `min_peg_in_amount`"},
        {"Assets", "missing field `assets`"},
        {"AmpAssets", "missing field `assets`"},
        {"PegFee", "missing field `recv_amount`"},
        {"Peg", "missing field `order_id`"},
        {"PegStatus", "missing field `order_id`"},
        {"PegReturnAddress", "expected value"},
        {"PegEdit", "expected value"},
        {"PriceUpdateBroadcast", "expected value"},
        {"PriceUpdateSubscribe", "expected value"},
        {"LoginClient", "missing field `cookie`"},
        {"LoginDealer", "expected value"},
        {"VerifyDevice", "missing field `device_state`"},
        {"RegisterDevice", "missing field `device_key`"},
        {"RegisterAddresses", "expected value"},
        {"UpdatePushToken", "expected value"},
        {"LoadPrices", "missing field `asset`"},
        {"CancelPrices", "expected value"},
        {"PortfolioPrices", "missing field `prices_usd`"},
        {"ConversionRates", "missing field `usd_conversion_rates`"},
        {"Submit", "missing field `order_id`"},
        {"Edit", "expected value"},
        {"Cancel", "expected value"},
        {"Login", "missing field `session_id`"},
        {"Subscribe", "missing field `orders`"},
        {"Unsubscribe",
         "Response(Some(Int(1)), Ok(Unsubscribe(UnsubscribeResponse { asset: None })))"},
        {"Link", "missing field `order_id`"},
        {"PsetMaker", "expected value"},
        {"PsetTaker", "expected value"},
        {"Sign", "expected value"},
        {"GetSign", "missing field `data`"},
        {"ResolveGaid", "missing field `address`"},
        {"GaidStatus", "missing field `gaid`"},
        {"AssetDetails", "missing field `asset_id`"},
        {"BroadcastPriceStream", "expected value"},
        {"SubscribePriceStream", "missing field `asset`"},
        {"UnsubscribePriceStream", "expected value"},
        {"StartSwapWeb", "missing field `order_id`"},
        {"StartSwapClient", "missing field `order_id`"},
        {"StartSwapDealer", "expected value"},
        {"SignedSwapClient", "expected value"},
        {"SignedSwapDealer", "expected value"},
        {"MarketDataSubscribe", "missing field `asset`"},
        {"MarketDataUnsubscribe", "expected value"},
        {"SwapPrices", "missing field `swap_prices`"},
        {"Market", "expected value"},
        {"SubscribeValue", "Response(Some(Int(1)), Ok(SubscribeValue(SubscribeValueResponse)))"},
        {"UnsubscribeValue",
         "Response(Some(Int(1)), Ok(UnsubscribeValue(UnsubscribeValueResponse)))"},
    };
    // Makes a new method fail to compile until it has a row here, and keeps kMethods[k] within
    // bounds in the loop.
    static_assert(std::size(results) == kMethodCount);
    for (std::size_t k = 0; k < std::size(results); ++k) {
        const auto& c = results[k];
        EXPECT_EQ(c.name, kMethods[k]);
        std::string text =
            R"({"Response":[{"Int":1},{"Ok":{")" + std::string(c.name) + R"(":{}}}]})";
        auto message = read_message(text);
        // Compares the bare message without line and column, because the column shifts with the
        // length of the method name. The input text is printed on failure instead.
        EXPECT_EQ(message ? debug_text(*message) : message.error().message, c.expected) << text;
    }

    // The notification side needs its own rows even for names it shares with the methods.
    // StartSwapDealer, for example, refuses {} as a result with "expected value", but as a
    // notification it asks for `order_id`.
    const Case notifications[] = {
        {"ServerStatus", "missing field `min_peg_in_amount`"},
        {"PegStatus", "missing field `order_id`"},
        {"PriceUpdate", "missing field `asset`"},
        {"LocalMessage", "missing field `title`"},
        {"UpdatePrices", "missing field `asset`"},
        {"OrderCreated", "missing field `order_id`"},
        {"OrderRemoved", "missing field `asset_id`"},
        {"Sign", "missing field `order_id`"},
        {"Complete", "missing field `order_id`"},
        {"UpdatePriceStream", "missing field `asset`"},
        {"StartSwapDealer", "missing field `order_id`"},
        {"BlindedSwapClient", "missing field `order_id`"},
        {"BlindedSwapDealer", "missing field `order_id`"},
        {"SwapDone", "missing field `order_id`"},
        {"NewAsset", "missing field `asset`"},
        {"MarketDataUpdate", "missing field `asset`"},
        {"NewSwapPrice", "missing field `swap_price`"},
        {"Market", "expected value"},
        {"SubscribedValue", "missing field `value`"},
    };
    // Compares with the local table, as no library count is used here; kNotifications itself is
    // held to the library's list by the unknown-variant test.
    static_assert(std::size(notifications) == std::size(kNotifications));
    for (std::size_t k = 0; k < std::size(notifications); ++k) {
        const auto& c = notifications[k];
        EXPECT_EQ(c.name, kNotifications[k]);
        std::string text = R"({"Notification":{")" + std::string(c.name) + R"(":{}}})";
        auto message = read_message(text);
        EXPECT_EQ(message ? debug_text(*message) : message.error().message, c.expected) << text;
    }
}

}  // namespace
}  // namespace velmarin_api
