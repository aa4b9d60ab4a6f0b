// The asset records and icons built into the program, so that the common assets show their
// names, tickers and icons before (or without) any answer of the registry service.
#pragma once

#include <optional>
#include <vector>

#include "platform/base/src/bytes.h"
#include "velmarin_wallet/src/asset_registry/meta.h"
#include "velmarin_wallet/src/network.h"

namespace velmarin_wallet::embedded_assets {

// A fresh copy on each call; mainnet and testnet are read from their generated texts, regtest's
// four records are made here.
asset_registry::Snapshot snapshot(network::Network network);
// Every built-in icon's hash, in ascending byte order.
std::vector<asset_registry::IconHash> icon_hashes();
// The PNG bytes of a built-in icon; they live as long as the program.
std::optional<base::ByteSpan> icon(const asset_registry::IconHash& hash);

}  // namespace velmarin_wallet::embedded_assets
