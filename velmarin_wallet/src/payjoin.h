// The client of the payjoin service, which pays the L-BTC network fee of a Liquid send with a
// coin of its own while the user pays it a fee in another asset. Builds request bodies and checks
// answer bodies as JSON values; the callers carry them, each as an HTTP POST to url() with a
// time-out of kTimeout. Nothing here keeps state or does I/O.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codec/src/json/raw_value.h"
#include "platform/elements/src/address.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/pset.h"
#include "platform/elements/src/transaction.h"
#include "velmarin_common/src/send_tx/pset.h"
#include "velmarin_common/src/utxo_select.h"
#include "velmarin_payjoin/src/server_api.h"
#include "velmarin_wallet/src/network.h"

namespace velmarin_wallet::payjoin {

namespace server_api = velmarin_payjoin::server_api;
using JsonValue = codec::json::RawValue;

// The name this client gives the service.
inline constexpr std::string_view kClientName = "VelmarinDesktop";
inline constexpr std::chrono::seconds kTimeout{30};

// The largest price and fixed fee an offer may name.
inline constexpr double kMaxPrice = 1e12;
inline constexpr std::uint64_t kMaxFixedFee = 2'100'000'000'000'000;

// An answer of the service that this client does not take; shown as "unexpected answer of the
// server: " and the message.
struct Error {
    std::string message;
    std::string what() const;
    friend bool operator==(const Error&, const Error&) = default;
};

Error protocol(std::string message);

// An offer of the service that passed every check of start().
struct Order {
    std::string order_id;
    // The service's coins, in the order offered.
    std::vector<server_api::Utxo> utxos;
    // Confidential, of the client's network, and different from each other.
    elements::Address fee_address;
    elements::Address change_address;
    // The fee asset the client asked for.
    elements::AssetId asset_id;
    // Fee-asset base units per L-BTC base unit: finite, above 0, at most kMaxPrice.
    double price = 0;
    // At most kMaxFixedFee.
    std::uint64_t fixed_fee = 0;

    // The coins as the payjoin coin selection takes them, all of the Native kind, in order.
    std::vector<velmarin_common::utxo_select::Utxo> select_utxos() const;
    friend bool operator==(const Order&, const Order&) = default;
};

// The endpoint under the trading server's HTTP base URL: every trailing "/" removed, then
// "/payjoin".
std::string url(std::string_view base_url);

JsonValue request(const server_api::Request& request);
// The answer read as one response object, or the reader's error text.
std::expected<server_api::Response, std::string> response(const JsonValue& answer);

JsonValue accepted_assets_request();
// The accepted fee assets in the answer's order.
std::expected<std::vector<elements::AssetId>, Error> accepted_assets(const JsonValue& answer);

// The start request, with "api_key" null.
JsonValue start_request(const elements::AssetId& fee_asset, std::string_view client_name);
// The offer of the answer, checked in this order, the first failure deciding: its price ("invalid
// price {}"), its fixed fee ("invalid fixed fee {}"), the fee and then the change address ("the
// {} address is from a different network", "the {} address is not confidential"), that they
// differ ("one address for the fee and the change"), that it has coins ("no coins"), and each
// coin in order ("the coin {outpoint} {reason}": "is not L-BTC", "is empty", "is not a native
// SegWit one", "is not blinded", "does not hold what the server says").
std::expected<Order, Error> start(network::Network network, const elements::AssetId& fee_asset,
                                  const JsonValue& answer);

// The service's coin as an input of the client's PSET, opened with the secrets of the offer.
velmarin_common::send_tx::pset::PsetInput pset_input(const server_api::Utxo& utxo);

// The sign request for the client's blinded PSET, sent without the explicit values and assets of
// its inputs and their proofs; `pset` itself is left as it is.
JsonValue sign_request(std::string_view order_id, const elements::Pset& pset);

// Checks the signatures of the service's answer for every input of `pset` that spends one of
// `server_outpoints` and moves their witnesses into `pset`. Each must be a two-item witness of a
// compressed key whose native SegWit script is the spent one, with a strict-DER, low-S,
// SIGHASH_ALL signature over the client's own transaction; failures name the input ("input {}:
// {}"). Stops at the first failure, leaving the witnesses already moved (the caller drops the
// PSET). Named for what it returns, the PSET signed by the service.
std::expected<void, Error> signed_pset(elements::Pset& pset,
                                       const std::set<elements::OutPoint>& server_outpoints,
                                       const JsonValue& answer);

}  // namespace velmarin_wallet::payjoin
