// What a swap transaction built by the trading server really does to the wallet: the asset and
// amount it sends and the asset and amount it receives, found by opening the wallet's outputs
// with the swap's ephemeral keys and checking every commitment. The transaction comes from the
// server, so every field of it is distrusted.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "platform/elements/src/address.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/transaction.h"
#include "platform/secp/src/keys.h"
#include "velmarin_api/src/utxo.h"

namespace velmarin_common::pset::swap_amount {

struct SwapAmount {
    // The one asset of the wallet's coins that the transaction spends, and what leaves the
    // wallet in it (those coins minus what comes back in the same asset).
    elements::AssetId send_asset;
    std::uint64_t send_amount = 0;
    // The one other asset paid to the wallet, and how much.
    elements::AssetId recv_asset;
    std::uint64_t recv_amount = 0;
    friend bool operator==(const SwapAmount&, const SwapAmount&) = default;
};

// "SwapAmount { send_asset: <id>, send_amount: 7500, recv_asset: <id>, recv_amount: 5000 }",
// the ids as explorers show them.
std::string debug_text(const SwapAmount& amount);

struct Error {
    std::string message;
    // "protocol error: " and the message.
    std::string what() const { return "protocol error: " + message; }
    friend bool operator==(const Error&, const Error&) = default;
};

// The amounts of `tx` (the swap PSET's unsigned transaction) for the wallet that offered `utxos`
// and is paid at `receive_address` and `change_address`. Inputs count by the first offered coin
// with their outpoint. An output counts as the wallet's by its script: to the receive address it
// is opened with `receive_ephemeral_sk`, to the change address with `change_ephemeral_sk`; an
// output to neither is skipped. Whether a wallet output is change or received follows from its
// asset, not its address. Each failing check gives its own message, the first failing one
// deciding; logs each opened output at debug level (never a blinder).
std::expected<SwapAmount, Error> get_swap_amount(
    const elements::Transaction& tx, std::span<const velmarin_api::Utxo> utxos,
    const elements::Address& receive_address, const elements::Address& change_address,
    const secp::SecretKey& receive_ephemeral_sk,
    const std::optional<secp::SecretKey>& change_ephemeral_sk);

}  // namespace velmarin_common::pset::swap_amount
