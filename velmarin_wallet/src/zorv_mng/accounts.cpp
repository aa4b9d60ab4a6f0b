/*
 * Opens wallets, keeps them in step with the chain and answers queries on them, with each wallet
 * shared between threads behind its own lock. start_account builds the wallet and enters it in the
 * path guard; update_account then scans through an Electrum client under a shared lock and applies
 * the result under an exclusive one. The queries lock the wallet shared. list_txs keeps its
 * converted records in the transaction cache, and update_account drops them when a scan makes them
 * stale, so any new way of changing a wallet's transactions has to do the same.
 */
#include "velmarin_wallet/src/zorv_mng/accounts.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/base/src/log.h"
#include "platform/codec/src/display.h"
#include "velmarin_wallet/src/http.h"
#include "zorv_common/src/file_store.h"
#include "zorv_purse/src/full_scan.h"
#include "zorv_purse/src/purse_builder.h"

namespace velmarin_wallet::zorv_mng {

namespace {

using zorv_purse::clients::blocking::electrum_client::ElectrumClientBuilder;
using zorv_purse::purse::PurseBuilder;
namespace kit_error = zorv_purse::error;

constexpr std::string_view kTarget = "velmarin_wallet::zorv_mng";
// How far beyond the first unused receive index Address hands out fresh addresses.
constexpr std::uint32_t kReceiveWindow = 20;
constexpr std::size_t kMergeThreshold = 20;
// Transactions converted at a time by the first ListTxs.
constexpr std::size_t kListPage = 256;

Error generic(std::string text) {
    return Error(kit_error::Generic{std::move(text)});
}

std::string path_debug(const std::filesystem::path& path) {
    return codec::quoted(path.string());
}

// Compares before adding, so the sum cannot wrap: with b = 20, any a above 4294967275 gives
// 4294967295.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    return a > std::numeric_limits<std::uint32_t>::max() - b
               ? std::numeric_limits<std::uint32_t>::max()
               : a + b;
}

// Holds the settings common to the real build and to the trial build without a store in
// build_wallet, so that both test the descriptor under the same options.
PurseBuilder account_builder(const StartAccountRequest& request) {
    PurseBuilder builder(request.network, request.descriptor);
    builder.merge_threshold = kMergeThreshold;
    builder.include_explicit_outputs = true;
    return builder;
}

// Removes the regular files directly in `dir`: the account's cache directory holds only its
// store, so nothing below it or behind a link is touched.
void clear_store_files(const std::filesystem::path& dir) {
    std::error_code ec;
    // With the error code passed in, a directory that cannot be opened yields an end iterator and
    // the loop body does not run.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::error_code status_ec;
        // is_regular_file follows links, so a link to a regular file passes the first test and
        // needs the second to be skipped. An entry whose status cannot be read counts as not
        // regular and is skipped too.
        if (!entry.is_regular_file(status_ec) || entry.is_symlink(status_ec)) continue;
        std::error_code remove_ec;
        std::filesystem::remove(entry.path(), remove_ec);
        // A file that cannot be removed is only logged and the loop goes on; the build that
        // follows decides whether what is left matters.
        if (remove_ec) {
            base::log::write(
                base::log::Level::Warn, kTarget,
                fmt::format("can't remove {}: {}", path_debug(entry.path()), remove_ec.message()));
        }
    }
}

// Builds the wallet on the store; a store whose updates do not replay is cleared and the wallet
// built again on it empty, so that the account is not dead at every start. The next scan
// fetches what was lost.
std::expected<Purse, Error> build_wallet(const StartAccountRequest& request,
                                         const zorv_common::store::SharedStore& store) {
    PurseBuilder builder = account_builder(request);
    builder.encrypt_updates_store = true;
    builder.with_updates_store(store);
    auto built = builder.build();
    if (built) return built;
    // The trial build without a store tells the two causes apart. If it fails as well, the cached
    // updates are not to blame, so the files stay and the first error is returned.
    if (!account_builder(request).build()) return built;
    base::log::write(base::log::Level::Warn, kTarget,
                     fmt::format("can't load the wallet cache {}, rebuilding it: {}",
                                 path_debug(request.path), built.error().what()));
    clear_store_files(request.path);
    // The same builder still holds the same store, now cleared. This result is final: a second
    // failure goes to the caller without another attempt.
    return builder.build();
}

std::expected<ElectrumClient, Error> connect(const ElectrumParams& params) {
    ElectrumClientBuilder builder(params.url.to_string());
    // Proxy and timeout are set only when given, which leaves the builder's own defaults in place
    // otherwise.
    if (params.proxy) builder.proxy(http::socks5_proxy(*params.proxy));
    if (params.timeout) builder.timeout(*params.timeout);
    return builder.build();
}

// Takes what it needs from the kit's record, which is dropped afterwards.
TxInfo tx_info(zorv_purse::model::WalletTx&& tx) {
    TxInfo info{
        .txid = tx.txid,
        .height = tx.height,
        .timestamp = tx.timestamp ? std::optional<std::uint64_t>(*tx.timestamp) : std::nullopt,
        .balance = std::move(tx.balance),
        .fee = tx.fee,
        .unblinded = {}};
    // Inputs come first, then outputs, in one flat list. Absent entries are skipped, so a position
    // in `unblinded` is not an input or output number: inputs [a, none] and outputs [none, b] give
    // [a, b].
    for (auto* side : {&tx.inputs, &tx.outputs}) {
        for (auto& out : *side) {
            if (out) info.unblinded.push_back(out->unblinded);
        }
    }
    return info;
}

}  // namespace

std::expected<PurseHandle, Error> start_account(const StartAccountRequest& request,
                                                PathGuard& guard, PathWait wait) {
    const auto lock = manager_jobs::lock_free_path(guard, request.path, wait, [&] {
        base::log::write(base::log::Level::Debug, kTarget,
                         fmt::format("the wallet cache {} is still in use, waiting for it",
                                     path_debug(request.path)));
    });
    // Not owning the lock means that the wait ended with the directory still held, so nothing has
    // been opened or changed yet.
    if (!lock.owns_lock()) {
        return std::unexpected(generic(fmt::format(
            "the wallet cache {} is in use by another account", path_debug(request.path))));
    }
    // From here to the end the guard stays locked, so no two starts build on one directory.
    auto store = zorv_common::store::FileStore::create(request.path);
    if (!store) return std::unexpected(Error(kit_error::StdIOError(store.error().what())));
    auto built = build_wallet(request, *store);
    // Returning here leaves guard.paths as it was: a path is entered only for a wallet that was
    // really built.
    if (!built) return std::unexpected(std::move(built.error()));
    auto wallet = std::make_shared<SharedPurse>(std::move(*built));
    // Replaces an entry already standing under this path; a plain insert would keep the old one
    // and leave the new wallet unrecorded.
    guard.paths.insert_or_assign(request.path, wallet);
    return wallet;
}

std::expected<ElectrumClient, Error> start_electrum(const ElectrumParams& params) {
    return connect(params);
}

std::expected<response::CheckElectrum, Error> check_electrum(const ElectrumParams& params) {
    // This client is local to the call and not shared, so no client lock is taken and the
    // connection does not outlive the check.
    auto client = VM_TRY(connect(params));
    const auto tip = VM_TRY(client.tip());
    // A named variable, because the span below needs the address of its single element, height 0.
    const std::uint32_t zero = 0;
    const auto headers = VM_TRY(client.get_headers(std::span(&zero, 1), {}));
    // front() on an empty list is undefined, so an answer without headers has to be turned into an
    // error first. The hash of block 0 tells the caller which chain the server follows.
    if (headers.empty()) return std::unexpected(generic("the server sent no block 0"));
    return response::CheckElectrum{.genesis = elements::block_hash(headers.front()),
                                   .height = tip.height};
}

std::expected<response::UpdateAccount, Error> update_account(
    std::optional<std::uint32_t> scan_to_index, SharedPurse& wallet, TxCache& cache,
    SharedElectrum& client, const zorv_purse::clients::blocking::RewindPool& pool) {
    std::optional<zorv_purse::update::Update> scanned;
    {
        // The client stays locked for the whole scan, so requests through it do not mix. The
        // wallet is locked only shared, so queries can go on while the network is slow.
        std::lock_guard client_lock(client.mutex);
        std::shared_lock read(wallet.lock);
        scanned = VM_TRY(zorv_purse::clients::blocking::full_scan_to_index_default(
            client.client, wallet.purse, scan_to_index.value_or(0), pool));
    }
    // No update from the scan means nothing to apply; the wallet and the cached list stay as they
    // are.
    if (!scanned) return response::UpdateAccount{};

    // Filled in before apply_update, which takes the scan result by move and leaves nothing to
    // read from it.
    Update update{
        .new_txids = {},
        .txs_changed = !scanned->downloaded.txs.empty() || !scanned->deleted_txids.empty(),
        .tip_hash = elements::block_hash(scanned->tip),
        .height = scanned->tip.height};
    for (const auto& [txid, tx] : scanned->downloaded.txs) update.new_txids.push_back(txid);

    // A std::shared_mutex cannot be upgraded from shared to exclusive, so the shared lock ended
    // with the block above and the exclusive one is taken afresh.
    std::unique_lock write(wallet.lock);
    const auto& heights = wallet.purse.cache().heights;
    // Has to be worked out before apply_update replaces the old heights. A transaction held at
    // height 100 and now reported at 101 makes it true; one the wallet has no height entry for is
    // not counted here.
    const bool redated =
        std::any_of(scanned->new_heights.begin(), scanned->new_heights.end(), [&](const auto& e) {
            const auto known = heights.find(e.first);
            return known != heights.end() && known->second != e.second;
        });
    VM_TRY_VOID(wallet.purse.apply_update(std::move(*scanned)));
    // Cleared only after a successful update and still under the exclusive wallet lock. list_txs
    // locks the wallet before the cache, so it cannot build a list from the old state between the
    // two steps.
    if (update.txs_changed || redated) {
        std::lock_guard cache_lock(cache.mutex);
        cache.list.reset();
    }
    return response::UpdateAccount{std::move(update)};
}

std::expected<response::AddDetails, Error> add_account_details(const SharedPurse& wallet,
                                                               elements::Pset pset) {
    std::shared_lock read(wallet.lock);
    VM_TRY_VOID(wallet.purse.add_details(pset));
    return response::AddDetails{std::move(pset)};
}

std::expected<response::Address, Error> address(SharedPurse& wallet, ReceiveIndex& index) {
    // Held for the whole call, so two requests at once cannot read the same last index and hand
    // out the same address twice.
    std::lock_guard index_lock(index.mutex);
    std::shared_lock read(wallet.lock);
    const auto first_unused = VM_TRY(wallet.purse.address(std::nullopt)).second;
    std::uint32_t chosen = first_unused;
    // With the first unused index at 5 and 7 handed out last, the next is 8. After 24 the next
    // would be 25, which is outside the window, so the choice falls back to 5. A last index below
    // 5 is outdated and gives 5 as well.
    if (index.last && *index.last >= first_unused) {
        const std::uint32_t next = saturating_add(*index.last, 1);
        if (next < saturating_add(first_unused, kReceiveWindow)) chosen = next;
    }
    auto [addr, at] = VM_TRY(wallet.purse.address(chosen));
    // Recorded only once the address was made, so a failure does not use up an index.
    index.last = at;
    return response::Address{.address = std::move(addr), .index = at};
}

std::expected<response::ChangeAddress, Error> change_address(const SharedPurse& wallet) {
    std::shared_lock read(wallet.lock);
    const auto descriptor = wallet.purse.purse_descriptor();
    if (descriptor.confidential() == nullptr) {
        return std::unexpected(Error(kit_error::UnsupportedWithoutDescriptor{}));
    }
    // An account without a change chain is refused rather than given a receive address in its
    // place.
    if (!has_change_chain(descriptor)) {
        return std::unexpected(generic("the account has no change addresses of its own"));
    }
    // The wallet chooses the index and nothing is recorded here, unlike in address(), so repeated
    // calls do not move forward by themselves.
    auto change = VM_TRY(wallet.purse.change(std::nullopt));
    return response::ChangeAddress{std::move(change.first)};
}

std::expected<response::ListUtxos, Error> list_utxos(const SharedPurse& wallet) {
    std::shared_lock read(wallet.lock);
    return response::ListUtxos{VM_TRY(wallet.purse.utxos())};
}

std::expected<response::ListTxs, Error> list_txs(const std::optional<ListTxsFilter>& filter,
                                                 const SharedPurse& wallet, TxCache& cache) {
    // Held to the end, so the list and the tip height in one answer describe the same state of the
    // wallet.
    std::shared_lock read(wallet.lock);
    std::shared_ptr<const std::vector<TxInfo>> list;
    {
        // Also held while the list is being built: a second caller waits and then uses the
        // finished list instead of converting the history again.
        std::lock_guard cache_lock(cache.mutex);
        if (!cache.list) {
            // Page by page, each turned into its records while it is still in the processor's
            // cache: the kit's records of a whole history are several times the size of the
            // list kept, and would be written out to memory and read back to be converted.
            auto built = std::make_shared<std::vector<TxInfo>>();
            built->reserve(wallet.purse.cache().heights.size());
            VM_TRY_VOID(wallet.purse.transactions_by_page(
                kListPage, [&](std::vector<zorv_purse::model::WalletTx> page) {
                    for (auto& tx : page) built->push_back(tx_info(std::move(tx)));
                }));
            // Stored only after every page was converted; a failure part way leaves the cache
            // empty, and the next call starts over.
            cache.list = std::move(built);
        }
        // This copy of the pointer keeps the list alive after the cache mutex is released.
        list = cache.list;
    }
    const std::uint32_t tip_height = std::get<0>(wallet.purse.tip());
    response::ListTxs out{.txs = {}, .tip_height = tip_height};
    if (!filter) {
        // Copied, not moved, because the cached list is const and serves later calls.
        out.txs = *list;
        return out;
    }
    const std::set<elements::Txid> wanted(filter->txids.begin(), filter->txids.end());
    for (const auto& tx : *list) {
        // Either condition is enough. With a limit of 2, a transaction with 0 or 1 confirmations
        // is kept, and one with 2 or more only if its txid was asked for.
        if (confirmations(tx.height, tip_height) < filter->confirmations ||
            wanted.contains(tx.txid)) {
            out.txs.push_back(tx);
        }
    }
    return out;
}

std::expected<response::ListAddresses, Error> list_addresses(const SharedPurse& wallet) {
    std::shared_lock read(wallet.lock);
    const auto txos = VM_TRY(wallet.purse.txos());
    // The key orders the answer: false sorts before true, so external addresses come first and
    // internal ones after, each group by ascending index.
    std::map<std::pair<bool, std::uint32_t>, AddressInfo> entries;
    for (const auto& txo : txos) {
        const bool internal = txo.ext_int == zorv_purse::descriptor::Chain::Internal;
        // try_emplace keeps the entry made by the first output to an address, and each later one
        // only raises the count: three outputs to one address give one entry with 3.
        auto [entry, added] = entries.try_emplace({internal, txo.wildcard_index},
                                                  AddressInfo{.address = txo.address,
                                                              .index = txo.wildcard_index,
                                                              .internal = internal,
                                                              .outputs = 0});
        ++entry->second.outputs;
    }
    const auto descriptor = wallet.purse.purse_descriptor();
    if (descriptor.confidential() == nullptr) {
        return std::unexpected(Error(kit_error::UnsupportedWithoutDescriptor{}));
    }
    // Adds the wallet's current receive address, with 0 outputs, for accounts with a change chain
    // only. If the index is already listed, try_emplace keeps that entry and its count.
    if (has_change_chain(descriptor)) {
        auto [addr, index] = VM_TRY(wallet.purse.address(std::nullopt));
        entries.try_emplace(
            {false, index},
            AddressInfo{
                .address = std::move(addr), .index = index, .internal = false, .outputs = 0});
    }
    response::ListAddresses out;
    out.addresses.reserve(entries.size());
    for (auto& [key, info] : entries) out.addresses.push_back(std::move(info));
    return out;
}

std::expected<response::Broadcast, Error> broadcast(const elements::Transaction& tx,
                                                    SharedElectrum& client) {
    // Only the client is locked. No wallet is told of the transaction here.
    std::lock_guard client_lock(client.mutex);
    return response::Broadcast{VM_TRY(client.client.broadcast(tx))};
}

}  // namespace velmarin_wallet::zorv_mng
