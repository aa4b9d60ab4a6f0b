// The methods of the server API, in declaration order: the positions of both the request and the
// result catalogue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/codec/src/json/enumeration.h"

namespace velmarin_api {

// Numbers the API's methods from 0 and gives each its wire name, so that one position serves both
// as the enumerator's value and as the index of its name. to_string casts the enumerator to that
// position and reads the table there: PegFee is 4, and kMethodVariants[4] is "PegFee". The
// enumerators therefore carry no explicit values, and a new method goes in at the same place in
// both lists, with kMethodCount raised by one. Inserting one in the middle shifts the positions of
// those after it.
enum class Method : std::uint8_t {
    Ping,
    ServerStatus,
    Assets,
    AmpAssets,
    PegFee,
    Peg,
    PegStatus,
    PegReturnAddress,
    PegEdit,
    PriceUpdateBroadcast,
    PriceUpdateSubscribe,
    LoginClient,
    LoginDealer,
    VerifyDevice,
    RegisterDevice,
    RegisterAddresses,
    UpdatePushToken,
    LoadPrices,
    CancelPrices,
    PortfolioPrices,
    ConversionRates,
    Submit,
    Edit,
    Cancel,
    Login,
    Subscribe,
    Unsubscribe,
    Link,
    PsetMaker,
    PsetTaker,
    Sign,
    GetSign,
    ResolveGaid,
    GaidStatus,
    AssetDetails,
    BroadcastPriceStream,
    SubscribePriceStream,
    UnsubscribePriceStream,
    StartSwapWeb,
    StartSwapClient,
    StartSwapDealer,
    SignedSwapClient,
    SignedSwapDealer,
    MarketDataSubscribe,
    MarketDataUnsubscribe,
    SwapPrices,
    Market,
    SubscribeValue,
    UnsubscribeValue,
};

// Sizes the name table, so a list with more names than this does not compile.
inline constexpr std::size_t kMethodCount = 49;

// The wire names, each the single key of the request's or result's object.
inline constexpr codec::json::Variant kMethodVariants[kMethodCount] = {
    codec::json::newtype("Ping"),
    codec::json::newtype("ServerStatus"),
    codec::json::newtype("Assets"),
    codec::json::newtype("AmpAssets"),
    codec::json::newtype("PegFee"),
    codec::json::newtype("Peg"),
    codec::json::newtype("PegStatus"),
    codec::json::newtype("PegReturnAddress"),
    codec::json::newtype("PegEdit"),
    codec::json::newtype("PriceUpdateBroadcast"),
    codec::json::newtype("PriceUpdateSubscribe"),
    codec::json::newtype("LoginClient"),
    codec::json::newtype("LoginDealer"),
    codec::json::newtype("VerifyDevice"),
    codec::json::newtype("RegisterDevice"),
    codec::json::newtype("RegisterAddresses"),
    codec::json::newtype("UpdatePushToken"),
    codec::json::newtype("LoadPrices"),
    codec::json::newtype("CancelPrices"),
    codec::json::newtype("PortfolioPrices"),
    codec::json::newtype("ConversionRates"),
    codec::json::newtype("Submit"),
    codec::json::newtype("Edit"),
    codec::json::newtype("Cancel"),
    codec::json::newtype("Login"),
    codec::json::newtype("Subscribe"),
    codec::json::newtype("Unsubscribe"),
    codec::json::newtype("Link"),
    codec::json::newtype("PsetMaker"),
    codec::json::newtype("PsetTaker"),
    codec::json::newtype("Sign"),
    codec::json::newtype("GetSign"),
    codec::json::newtype("ResolveGaid"),
    codec::json::newtype("GaidStatus"),
    codec::json::newtype("AssetDetails"),
    codec::json::newtype("BroadcastPriceStream"),
    codec::json::newtype("SubscribePriceStream"),
    codec::json::newtype("UnsubscribePriceStream"),
    codec::json::newtype("StartSwapWeb"),
    codec::json::newtype("StartSwapClient"),
    codec::json::newtype("StartSwapDealer"),
    codec::json::newtype("SignedSwapClient"),
    codec::json::newtype("SignedSwapDealer"),
    codec::json::newtype("MarketDataSubscribe"),
    codec::json::newtype("MarketDataUnsubscribe"),
    codec::json::newtype("SwapPrices"),
    codec::json::newtype("Market"),
    codec::json::newtype("SubscribeValue"),
    codec::json::newtype("UnsubscribeValue"),
};
// Positions start at 0, so the last enumerator is 48 and 48 + 1 gives 49. A method added after
// UnsubscribeValue must take its place here. Only the count is compared: keeping the names in the
// enum's order is left to whoever edits the lists.
static_assert(static_cast<std::size_t>(Method::UnsubscribeValue) + 1 == kMethodCount);

// The method's wire name: "PegFee".
constexpr std::string_view to_string(Method method) {
    // Indexes without a range check, so the argument must be a declared method, 0 to 48.
    return kMethodVariants[static_cast<std::size_t>(method)].name;
}

}  // namespace velmarin_api
