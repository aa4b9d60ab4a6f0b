// The methods of the market API, in declaration order: the positions of both the market request
// and the market result catalogue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/codec/src/json/enumeration.h"

namespace velmarin_api::mkt {

// Numbers the market methods from 0 to 24 and ties each number to a pair of names. The enumerators
// have no explicit values, so a method's position here is also its index in kMethodVariants, and
// to_string finds the wire name by that index without a search. A new method must therefore go in
// at the same place in both lists, and kMethodCount must grow with them.
enum class Method : std::uint8_t {
    ListMarkets,
    Challenge,
    Register,
    Login,
    Subscribe,
    Unsubscribe,
    AddUtxos,
    RemoveUtxos,
    AddOrder,
    EditOrder,
    AddOffline,
    CancelOrder,
    ResolveGaid,
    StartQuotes,
    StopQuotes,
    MakerSign,
    GetQuote,
    TakerSign,
    GetOrder,
    ChartSub,
    ChartUnsub,
    LoadHistory,
    Ack,
    CheckOutpoints,
    BroadcastTx,
};

inline constexpr std::size_t kMethodCount = 25;

// On the wire a method is named in snake_case; debug texts show the variant's own name.
inline constexpr codec::json::Variant kMethodVariants[kMethodCount] = {
    codec::json::newtype("list_markets", "ListMarkets"),
    codec::json::newtype("challenge", "Challenge"),
    codec::json::newtype("register", "Register"),
    codec::json::newtype("login", "Login"),
    codec::json::newtype("subscribe", "Subscribe"),
    codec::json::newtype("unsubscribe", "Unsubscribe"),
    codec::json::newtype("add_utxos", "AddUtxos"),
    codec::json::newtype("remove_utxos", "RemoveUtxos"),
    codec::json::newtype("add_order", "AddOrder"),
    codec::json::newtype("edit_order", "EditOrder"),
    codec::json::newtype("add_offline", "AddOffline"),
    codec::json::newtype("cancel_order", "CancelOrder"),
    codec::json::newtype("resolve_gaid", "ResolveGaid"),
    codec::json::newtype("start_quotes", "StartQuotes"),
    codec::json::newtype("stop_quotes", "StopQuotes"),
    codec::json::newtype("maker_sign", "MakerSign"),
    codec::json::newtype("get_quote", "GetQuote"),
    codec::json::newtype("taker_sign", "TakerSign"),
    codec::json::newtype("get_order", "GetOrder"),
    codec::json::newtype("chart_sub", "ChartSub"),
    codec::json::newtype("chart_unsub", "ChartUnsub"),
    codec::json::newtype("load_history", "LoadHistory"),
    codec::json::newtype("ack", "Ack"),
    codec::json::newtype("check_outpoints", "CheckOutpoints"),
    codec::json::newtype("broadcast_tx", "BroadcastTx"),
};
// BroadcastTx is 24, and 24 + 1 gives 25. The check relies on BroadcastTx staying last, so a
// method declared after it must be named here instead. It does not compare the order of the two
// lists: swapped table entries still compile.
static_assert(static_cast<std::size_t>(Method::BroadcastTx) + 1 == kMethodCount);

// The method's wire name: "list_markets".
constexpr std::string_view to_string(Method method) {
    // MakerSign is 15 and entry 15 holds "maker_sign". The index is not range-checked, so the
    // argument must be a declared enumerator, not a number cast from outside 0 to 24.
    return kMethodVariants[static_cast<std::size_t>(method)].name;
}

}  // namespace velmarin_api::mkt
