/*
 * Asks a back end what happened to the wallet's scripts and condenses the answers into an update,
 * without touching the wallet itself. full_scan_to_index_default drives the steps in a fixed
 * order: get_history collects txids, heights and new scripts into a ScanData, then the tip is
 * asked, download_txs fetches the transactions the wallet lacks, and download_headers the missing
 * block times. Each step feeds the next, so download_txs needs the scripts that get_history found
 * to recognise outputs the wallet has not cached. The wallet's cache is read to skip what is known
 * and, at the end, to work out the differences.
 */
#include "zorv_purse/src/full_scan.h"

#include <fmt/format.h>

#include <atomic>
#include <string_view>
#include <thread>

#include "platform/base/src/expected.h"
#include "platform/base/src/log.h"
#include "zorv_common/src/outpoint_text.h"
#include "zorv_purse/src/try_unblind.h"

namespace zorv_purse::clients::blocking {
namespace {

constexpr std::string_view kLogTarget = "zorv_purse::clients::blocking";

using Cache = cache::Cache;

// Gives a reference so that the same choice of slot serves both reading the wallet's counter and
// writing the scan's. Internal is first in the pair; swapping the two would mix up the chains.
std::uint32_t& last_unused_of(std::pair<std::uint32_t, std::uint32_t>& last_unused, Chain chain) {
    return chain == Chain::Internal ? last_unused.first : last_unused.second;
}

// A downloaded transaction, and what opening its outputs that pay the wallet's scripts gave.
struct Opened {
    // Three states: empty when the back end never handed this place over, an error when decoding
    // it failed, otherwise the transaction.
    std::optional<std::expected<elements::Transaction, error::Error>> tx;
    // Set only when the outputs were examined; it keeps its default once a failure has made the
    // scan skip that work.
    elements::Txid txid;
    std::vector<std::pair<std::uint32_t, std::expected<elements::TxOutSecrets, error::Error>>>
        outputs;
};

}  // namespace

std::expected<ScanData, error::Error> get_history(
    BlockchainBackend& backend, const purse::Purse& purse,
    const descriptor::PurseDescriptor& descriptor, std::uint32_t index,
    std::pair<std::uint32_t, std::uint32_t> last_unused) {
    ScanData data;
    const auto singles = VM_TRY(descriptor.as_single_descriptors());
    for (const descriptor::PurseDescriptor& single : singles) {
        // A descriptor that names no chain is counted as external.
        const Chain chain = single.chain().value_or(Chain::External);
        // With a bound of 45 and no history at all, batches starting at 0, 20 and 40 give 1, 21
        // and 41, all below 45, so the batch starting at 60 is asked too and ends the loop.
        const std::uint64_t bound = std::max(index, last_unused_of(last_unused, chain));
        for (std::uint32_t batch = 0;; ++batch) {
            const Cache::Batch scripts = VM_TRY(purse.get_script_batch(batch, chain));
            // Histories are matched to scripts by position alone, so this list keeps the batch's
            // order.
            std::vector<bitcoin::Script> batch_scripts;
            batch_scripts.reserve(scripts.scripts.size());
            for (const auto& derived : scripts.scripts)
                batch_scripts.push_back(derived.script_pubkey);
            const auto histories = VM_TRY(backend.get_scripts_history(batch_scripts));

            // Done before the loop can stop, so the scripts of the last, empty batch also reach
            // the update and the wallet can cache them.
            if (!scripts.cached) {
                for (const auto& derived : scripts.scripts) {
                    data.scripts.insert_or_assign(
                        derived.script_pubkey,
                        std::tuple{derived.chain, derived.child, derived.blinding_pubkey});
                }
            }
            // Widened to 64 bits before multiplying, so a high batch number cannot wrap.
            const std::uint64_t first_index = std::uint64_t{Cache::kBatchSize} * batch;
            // Searching from the back finds the highest used position first. A history at position
            // 4 of batch 1 gives 20 + 4 + 1 = 25. A later batch with a history overwrites this
            // with a higher value, while an empty one leaves it alone.
            for (std::size_t position = histories.size(); position-- > 0;) {
                if (!histories[position].empty()) {
                    last_unused_of(data.last_unused, chain) =
                        static_cast<std::uint32_t>(first_index + position + 1);
                    break;
                }
            }
            bool any_history = false;
            for (const auto& history : histories) any_history = any_history || !history.empty();
            if (!any_history && first_index + 1 >= bound) break;

            for (const auto& history : histories) {
                for (const History& entry : history) {
                    // Zero and negative heights both mean unconfirmed. A transaction that shows up
                    // under several scripts lands on the same map key, so it is counted once.
                    if (entry.height >= 1) {
                        const auto height = static_cast<std::uint32_t>(entry.height);
                        data.txid_height[entry.txid] = height;
                        if (entry.block_hash) data.height_blockhash[height] = *entry.block_hash;
                    } else {
                        data.txid_height[entry.txid] = std::nullopt;
                    }
                }
            }
            // Returns from inside both loops, after this batch's histories are recorded, since
            // further batches would only derive the same script again.
            if (!single.has_wildcard()) return data;
        }
    }
    return data;
}

std::expected<update::DownloadTxResult, error::Error> download_txs(
    BlockchainBackend& backend, const std::set<elements::Txid>& txids,
    const ScanData::Scripts& scripts, const purse::Purse& purse,
    const descriptor::PurseDescriptor& descriptor, const RewindPool& pool) {
    const std::set<elements::Txid> held = purse.txs();
    // Taken from a sorted set, so the order is by txid. An index into this list is the "place"
    // that ties together arrived, opened and given.
    std::vector<elements::Txid> wanted;
    for (const elements::Txid& txid : txids) {
        if (!held.contains(txid)) wanted.push_back(txid);
    }

    // Opening the wallet's outputs is most of a scan's work, and each is independent: every
    // transaction is decoded and its outputs opened as soon as it is in, while later ones are
    // still coming, on this thread and the pool's. The results are then taken in the order
    // asked, so the result, its errors and the log are those of doing it all in turn once
    // every transaction was in.
    const auto& own = purse.cache().paths_by_script;
    std::vector<ArrivedTransaction> arrived(wanted.size());
    // Sized in full beforehand, so no slot moves while threads work, and each place writes only to
    // its own slot.
    std::vector<Opened> opened(wanted.size());
    // Once some transaction fails, so does the scan: what is left is only decoded.
    std::atomic<bool> failing = false;
    WorkQueue queue(
        [&](std::size_t place) {
            Opened& o = opened[place];
            // Calling the arrived item decodes it. Swapping in nullptr frees what it held right
            // after the call instead of at the end of the scan.
            auto tx = std::exchange(arrived[place], nullptr)();
            if (!tx) {
                failing = true;
            } else if (!failing) {
                o.txid = elements::txid(*tx);
                const auto& outputs = tx->outputs;
                for (std::uint32_t vout = 0; vout < outputs.size(); ++vout) {
                    const bitcoin::Script& script = outputs[vout].script_pubkey;
                    if (own.contains(script) || scripts.contains(script)) {
                        o.outputs.emplace_back(vout, try_unblind(outputs[vout], descriptor));
                    }
                }
            }
            // Stored last because the outputs above are read through tx. It is stored on failure
            // too, so that the check by place can find the error.
            o.tx = std::move(tx);
        },
        pool);
    std::vector<bool> given(wanted.size());
    const TransactionArrived take = [&](std::size_t place, ArrivedTransaction tx) {
        // A back end hands each place over once; one that does not gets no second look.
        if (place >= given.size() || given[place]) return;
        given[place] = true;
        // Must come before the push, as a worker may pick up the place at once.
        arrived[place] = std::move(tx);
        queue.push(place);
    };
    std::expected<void, Error> fetched;
    // With nothing wanted, take turns down every place, so no work can be queued and no thread is
    // needed; the request is still sent.
    if (wanted.empty()) {
        fetched = backend.get_transactions_as_they_come(wanted, take);
        queue.close();
    } else {
        // The request runs on its own thread so that the calling thread can open outputs
        // meanwhile. The jthread joins at the end of this block, which makes fetched and the slots
        // complete before they are read below.
        std::jthread fetch([&] {
            fetched = backend.get_transactions_as_they_come(wanted, take);
            if (!fetched) failing = true;
            // Closed after a failed request as well, since no more places will come either way.
            queue.close();
        });
        queue.run();
    }
    // A failed request is reported ahead of any single transaction's error.
    if (!fetched) return std::unexpected(std::move(fetched.error()));

    // Walks the places in order, so when several transactions fail the error is that of the first
    // one asked, whichever thread met its failure first.
    for (std::size_t place = 0; place < wanted.size(); ++place) {
        if (!opened[place].tx) {
            return std::unexpected(error::Generic{fmt::format(
                "the server's answer lacks transaction {}", wanted[place].to_string())});
        }
        if (!*opened[place].tx) return std::unexpected(std::move(opened[place].tx->error()));
    }
    update::DownloadTxResult result;
    result.txs.reserve(wanted.size());
    for (Opened& o : opened) {
        for (auto& [vout, secrets] : o.outputs) {
            const elements::OutPoint outpoint{o.txid, vout};
            if (secrets) {
                result.unblinded.emplace_back(outpoint, std::move(*secrets));
            } else {
                VM_INFO(
                    "{} cannot unblind, ignoring (could be sender messed up with the blinding "
                    "process)",
                    zorv_common::outpoint_text(outpoint));
            }
        }
        // Moved out only after its outputs' secrets are taken; the outpoints need just the txid,
        // not the transaction.
        result.txs.emplace_back(o.txid, std::move(**o.tx));
    }
    return result;
}

std::expected<std::vector<std::pair<std::uint32_t, std::uint32_t>>, error::Error> download_headers(
    BlockchainBackend& backend, const std::set<std::uint32_t>& heights,
    const std::map<std::uint32_t, elements::BlockHash>& height_blockhash,
    const purse::Purse& purse) {
    std::set<std::uint32_t> confirmed;
    // Only heights of confirmed transactions count as known; unconfirmed ones have no height to
    // skip.
    for (const auto& [txid, height] : purse.cache().heights) {
        if (height) confirmed.insert(*height);
    }
    std::vector<std::uint32_t> wanted;
    for (std::uint32_t height : heights) {
        if (!confirmed.contains(height)) wanted.push_back(height);
    }
    if (wanted.empty()) return std::vector<std::pair<std::uint32_t, std::uint32_t>>{};
    const auto headers = VM_TRY(backend.get_headers(wanted, height_blockhash));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> timestamps;
    timestamps.reserve(headers.size());
    for (const elements::BlockHeader& header : headers) {
        // Paired with the header's own height, so the result does not depend on the order of the
        // answer.
        timestamps.emplace_back(header.height, header.time);
    }
    VM_DEBUG("{} headers_downloaded", wanted.size());
    return timestamps;
}

std::expected<std::optional<update::Update>, error::Error> full_scan_to_index_default(
    BlockchainBackend& backend, const purse::Purse& purse, std::uint32_t index,
    const RewindPool& pool) {
    // Both refusals come before the first request is sent.
    if (purse.utxo_only() != backend.utxo_only()) {
        return std::unexpected(error::UtxoOnlyIncompatible{});
    }
    const descriptor::PurseDescriptor descriptor = purse.descriptor();
    if (backend.capabilities().contains(Capability::Waterfalls)) {
        return std::unexpected(error::WaterfallsUnimplemented{});
    }

    // Where one phase waits on another: each batch of histories decides whether the next is
    // asked, and the new transactions are asked in one request once every history is in, so
    // no output can be opened before the last batch of histories is answered. The outputs are
    // opened while that request's answer arrives (download_txs). The headers are asked only
    // once every output is opened, which keeps the calls and the log in their order; their
    // one round trip is all that this costs.
    const ScanData data =
        VM_TRY(get_history(backend, purse, descriptor, index, purse.last_unused()));
    const elements::BlockHeader tip = VM_TRY(backend.tip());

    std::set<elements::Txid> txids;
    for (const auto& [txid, height] : data.txid_height) txids.insert(txid);
    update::DownloadTxResult downloaded =
        VM_TRY(download_txs(backend, txids, data.scripts, purse, descriptor, pool));

    std::set<std::uint32_t> heights;
    for (const auto& [txid, height] : data.txid_height) {
        if (height) heights.insert(*height);
    }
    // The tip's time is wanted even when no transaction of the wallet is in that block.
    heights.insert(tip.height);
    auto timestamps = VM_TRY(download_headers(backend, heights, data.height_blockhash, purse));

    const Cache& cache = purse.cache();
    const bool new_txs = !downloaded.txs.empty();
    const bool last_unused_changed = purse.last_unused() != data.last_unused;
    const bool new_scripts = !data.scripts.empty();
    const bool new_timestamps = !timestamps.empty();
    // The tip's hash is compared as well as its height, so a block replaced at the same height
    // still counts as a change.
    const bool changed = new_txs || last_unused_changed || new_scripts || new_timestamps ||
                         cache.tip.first != tip.height ||
                         cache.tip.second != elements::block_hash(tip);
    if (!changed) return std::nullopt;
    VM_DEBUG(
        "something changed: !new_txs.txs.is_empty():{} last_unused_changed:{} "
        "!scripts.is_empty():{} !timestamps.is_empty():{}",
        new_txs, last_unused_changed, new_scripts, new_timestamps);

    update::Update update;
    update.version = update::kScanVersion;
    // Ties the update to the wallet as it was scanned: Purse::checked refuses a nonzero status
    // that differs from the wallet's own.
    update.purse_status = purse.purse_status();
    update.downloaded = std::move(downloaded);
    for (const auto& [txid, height] : data.txid_height) {
        const auto known = cache.heights.find(txid);
        // Compares optionals, so a transaction going from unconfirmed to height 100, or back, is
        // listed, while an unchanged one is not.
        if (known == cache.heights.end() || known->second != height) {
            update.new_heights.emplace_back(txid, height);
        }
    }
    for (const auto& [txid, height] : cache.heights) {
        // Known to the wallet but in no history any more, such as a transaction that was replaced.
        if (!data.txid_height.contains(txid)) update.deleted_txids.push_back(txid);
    }
    update.timestamps = std::move(timestamps);
    for (const auto& [script, where] : data.scripts) {
        const auto& [chain, child, blinding_pubkey] = where;
        update.derived_scripts.push_back({chain, child, script, blinding_pubkey});
    }
    update.tip = tip;
    update.unspent = data.outpoints;
    update.last_unused_internal = data.last_unused.first;
    update.last_unused_external = data.last_unused.second;
    return update;
}

}  // namespace zorv_purse::clients::blocking
