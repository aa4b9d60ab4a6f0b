// The full scan of a watch-only Liquid wallet: every script's history from a back end, the new
// transactions with the wallet's outputs opened, and the block times, condensed into one update
// of what differs from what the wallet knows. The scan changes neither the wallet nor any store.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/script.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/transaction.h"
#include "platform/secp/src/keys.h"
#include "zorv_purse/src/blockchain_backend.h"
#include "zorv_purse/src/descriptor.h"
#include "zorv_purse/src/error.h"
#include "zorv_purse/src/purse.h"
#include "zorv_purse/src/rewind_pool.h"
#include "zorv_purse/src/update.h"

namespace zorv_purse::clients::blocking {

using descriptor::Chain;

// What the script histories showed.
struct ScanData {
    using Scripts =
        std::map<bitcoin::Script,
                 std::tuple<Chain, bitcoin::ChildNumber, std::optional<secp::PublicKey>>>;

    // Every transaction of some history; no height: unconfirmed.
    std::map<elements::Txid, std::optional<std::uint32_t>> txid_height;
    // The scripts of every batch the wallet had not cached yet.
    Scripts scripts;
    // Per chain, one more than the highest index with a history: internal, then external.
    std::pair<std::uint32_t, std::uint32_t> last_unused{0, 0};
    // Block hashes of the heights whose history entries named one.
    std::map<std::uint32_t, elements::BlockHash> height_blockhash;
    // Unspent outputs that back ends without histories report; an Electrum scan has none.
    std::vector<std::pair<elements::OutPoint, bitcoin::Script>> outpoints;
};

// Scans `purse` through `backend`, looking at least up to `index` on each chain, and returns the
// update that brings the wallet to what the server shows, or nothing when nothing changed.
// Refused with UtxoOnlyIncompatible when the wallet and the back end differ in tracking only
// unspent outputs, and WaterfallsUnimplemented for a back end that serves that method. The
// first failure of a request or a derivation ends the scan with its error. Rewinds of the
// wallet's confidential outputs run on the calling thread and on `pool` (by default one thread
// per core); the update, and what is logged, is the same with any pool or none.
std::expected<std::optional<update::Update>, error::Error> full_scan_to_index_default(
    BlockchainBackend& backend, const purse::Purse& purse, std::uint32_t index,
    const RewindPool& pool = machine_rewind_pool());

// The histories of every script, batch by batch (twenty indexes each) on each chain, until a
// batch without any history whose first index plus one reaches the greater of `index` and the
// chain's entry of `last_unused` (internal, then external). A descriptor without wildcard is
// scanned in its first batch only, and ends the scan of histories there.
std::expected<ScanData, error::Error> get_history(
    BlockchainBackend& backend, const purse::Purse& purse,
    const descriptor::PurseDescriptor& descriptor, std::uint32_t index,
    std::pair<std::uint32_t, std::uint32_t> last_unused);

// The transactions of `txids` that the wallet does not hold, in one request (sent even for
// none), and the secrets of their outputs that pay the wallet's scripts (those it has cached,
// and `scripts`). An output that does not open is logged and left out. Outputs are opened as
// their transactions come in, while the rest of the request's answer is still on its way; the
// result is the same as opening them in turn once all are in.
std::expected<update::DownloadTxResult, error::Error> download_txs(
    BlockchainBackend& backend, const std::set<elements::Txid>& txids,
    const ScanData::Scripts& scripts, const purse::Purse& purse,
    const descriptor::PurseDescriptor& descriptor, const RewindPool& pool = machine_rewind_pool());

// The (height, block time) of each height in `heights` at which the wallet has no confirmed
// transaction, in one request; no request when there is none.
std::expected<std::vector<std::pair<std::uint32_t, std::uint32_t>>, error::Error> download_headers(
    BlockchainBackend& backend, const std::set<std::uint32_t>& heights,
    const std::map<std::uint32_t, elements::BlockHash>& height_blockhash,
    const purse::Purse& purse);

}  // namespace zorv_purse::clients::blocking
