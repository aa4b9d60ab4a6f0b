// The client's unspent outputs registered with the market server: adding and withdrawing them, and
// the server's notices of changes to the set it keeps.
#pragma once

#include <concepts>
#include <vector>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/record.h"
#include "velmarin_api/src/mkt/outpoint.h"
#include "velmarin_api/src/utxo.h"

namespace velmarin_api::mkt {

// "add_utxos".
struct AddUtxosRequest {
    // Adding takes the whole Utxo record; the response, the removal request and both notices name
    // an output by its OutPoint alone.
    std::vector<Utxo> utxos;
};
template <std::same_as<AddUtxosRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    // The quoted key is what goes on the wire, so the C++ member can be renamed freely while the
    // string must stay.
    return codec::json::record<AddUtxosRequest>("AddUtxosRequest",
                                                field("utxos", &AddUtxosRequest::utxos));
}

// The outputs the server took.
struct AddUtxosResponse {
    std::vector<OutPoint> utxos;
    // Vectors compare element by element, so the same outputs in a different order are unequal.
    friend bool operator==(const AddUtxosResponse&, const AddUtxosResponse&) = default;
};
template <std::same_as<AddUtxosResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<AddUtxosResponse>("AddUtxosResponse",
                                                 field("utxos", &AddUtxosResponse::utxos));
}

// "remove_utxos".
struct RemoveUtxosRequest {
    // Outputs are named in the same form as AddUtxosResponse returns them, so entries from that
    // response can be copied here.
    std::vector<OutPoint> utxos;
};
template <std::same_as<RemoveUtxosRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<RemoveUtxosRequest>("RemoveUtxosRequest",
                                                   field("utxos", &RemoveUtxosRequest::utxos));
}

struct RemoveUtxosResponse {
    // With no members to compare, two responses are always equal.
    friend bool operator==(const RemoveUtxosResponse&, const RemoveUtxosResponse&) = default;
};
template <std::same_as<RemoveUtxosResponse> Self>
constexpr auto json_record(const Self*) {
    // A record without fields: the answer carries no list of what was removed, unlike the one to
    // "add_utxos".
    return codec::json::record<RemoveUtxosResponse>("RemoveUtxosResponse");
}

// "utxo_added".
struct UtxoAddedNotif {
    // One output per notice, under the singular key "utxo", where the requests carry lists under
    // "utxos".
    OutPoint utxo;
    friend bool operator==(const UtxoAddedNotif&, const UtxoAddedNotif&) = default;
};
template <std::same_as<UtxoAddedNotif> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<UtxoAddedNotif>("UtxoAddedNotif",
                                               field("utxo", &UtxoAddedNotif::utxo));
}

// "utxo_removed".
struct UtxoRemovedNotif {
    // Same shape as UtxoAddedNotif, so the payload alone cannot tell an addition from a removal;
    // the kind around it in Notification does.
    OutPoint utxo;
    friend bool operator==(const UtxoRemovedNotif&, const UtxoRemovedNotif&) = default;
};
template <std::same_as<UtxoRemovedNotif> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<UtxoRemovedNotif>("UtxoRemovedNotif",
                                                 field("utxo", &UtxoRemovedNotif::utxo));
}

}  // namespace velmarin_api::mkt
