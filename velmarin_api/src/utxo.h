// One coin of the client's wallet with the data that unblinds it, as every request that hands
// coins to the server writes it.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/record.h"
#include "velmarin_api/src/chain_values.h"

namespace velmarin_api {

// Written only. Both blinding factors are always written (a zero one as 64 zeros), and the
// redeem script as null when the coin has none.
struct Utxo {
    Txid txid;
    std::uint32_t vout = 0;
    AssetId asset;
    AssetBlindingFactor asset_bf;
    std::uint64_t value = 0;  // in the asset's base units
    ValueBlindingFactor value_bf;
    std::optional<Script> redeem_script;
    friend bool operator==(const Utxo&, const Utxo&) = default;
};

template <std::same_as<Utxo> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<Utxo>(
        "Utxo", field("txid", &Utxo::txid), field("vout", &Utxo::vout),
        field("asset", &Utxo::asset), field("asset_bf", &Utxo::asset_bf),
        field("value", &Utxo::value), field("value_bf", &Utxo::value_bf),
        field("redeem_script", &Utxo::redeem_script));
}

}  // namespace velmarin_api
