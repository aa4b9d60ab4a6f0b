#include "platform/btc_wallet/src/electrum_sync.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/src/expected.h"
#include "platform/bitcoin/src/block_header.h"
#include "platform/electrum/src/script_hash.h"

namespace btc_wallet {
namespace {

// How many of the local chain's latest checkpoints are fetched again at a time, until one of
// them agrees with the server.
constexpr std::size_t kCheckpointBatch = 10;

// How many batches ahead of a full scan's current one have their scripts derived already.
constexpr std::uint32_t kBatchesDerivedAhead = 4;

// Deriving a batch's scripts costs about as much as its round trips, so a full scan has a
// chain's next scripts derived on other threads, up to a window past what it has taken, while
// the current batch travels. All go through the chain's shared cache of scripts; the scan
// derives itself whatever the others have not reached yet.
class DeriveAhead {
public:
    static constexpr std::uint32_t kThreads = 2;

    // Derives from `first` on, up to `window` past what the scan has taken; each thread takes
    // every kThreads-th index.
    DeriveAhead(const KeychainDescriptor& chain, std::uint32_t first, std::uint32_t window)
        : chain_(chain), window_(window), limit_(window) {
        for (std::uint32_t k = 0; k < kThreads; ++k)
            workers_.emplace_back([this, first, k] { run(first + k); });
    }
    ~DeriveAhead() {
        stop_ = true;
        limit_.fetch_add(1);
        limit_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }
    DeriveAhead(const DeriveAhead&) = delete;
    DeriveAhead& operator=(const DeriveAhead&) = delete;

    // The scan has taken every script below `next`.
    void taken(std::uint32_t next) const {
        limit_.store(next + window_);
        limit_.notify_all();
    }

private:
    void run(std::uint32_t first) {
        for (std::uint32_t index = first; !stop_; index += kThreads) {
            for (std::uint32_t limit = limit_.load(); limit <= index && !stop_;
                 limit = limit_.load()) {
                limit_.wait(limit);
            }
            if (stop_ || !chain_.script_at(index)) return;
        }
    }

    const KeychainDescriptor& chain_;
    const std::uint32_t window_;
    mutable std::atomic<std::uint32_t> limit_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> workers_;
};

bool is_coinbase(const bitcoin::Transaction& tx) {
    return tx.inputs.size() == 1 && tx.inputs[0].prevout.txid.is_zero() &&
           tx.inputs[0].prevout.vout == 0xffffffff;
}

}  // namespace

struct ElectrumSync::Cache {
    std::mutex mutex;
    std::unordered_map<bitcoin::Txid, std::shared_ptr<const bitcoin::Transaction>, TxidHash> txs;
    std::map<std::uint32_t, bitcoin::BlockHeader> headers;
};

// The work of one scan: what the server said so far, checked, and the update it makes.
class ElectrumSync::Scan {
public:
    Scan(const ElectrumSync& sync, const ScanBase& base) : sync_(sync), base_(base) {}

    // The tip, and the local chain's latest checkpoints as the server has them.
    std::expected<void, electrum::Error> start() {
        electrum::Client& client = *sync_.client_;
        (void)client.take_header_notifications();
        const auto tip = VM_TRY(client.subscribe_headers());
        const auto header = VM_TRY(parse_header(tip.height, tip.header));
        tip_height_ = tip.height;
        remember(tip.height, header);
        std::vector<std::uint32_t> heights;
        for (auto it = base_.local_chain.rbegin(); it != base_.local_chain.rend(); ++it) {
            if (it->first <= tip_height_) heights.push_back(it->first);
        }
        for (std::size_t from = 0; from < heights.size(); from += kCheckpointBatch) {
            const std::size_t n = std::min(kCheckpointBatch, heights.size() - from);
            const std::span<const std::uint32_t> batch(heights.data() + from, n);
            const auto fetched = VM_TRY(fetch_headers(batch));
            bool agreed = false;
            for (std::size_t k = 0; k < n; ++k) {
                const std::uint32_t height = batch[k];
                const bitcoin::BlockHash hash = remember(height, fetched[k]);
                agreed = agreed || base_.local_chain.at(height) == hash;
            }
            if (agreed) break;
        }
        return {};
    }

    // The histories of `scripts`, as the server lists them.
    std::expected<std::vector<std::vector<electrum::HistoryEntry>>, electrum::Error> histories(
        std::span<const bitcoin::Script> scripts) const {
        std::vector<electrum::ScriptHash> hashes;
        hashes.reserve(scripts.size());
        for (const auto& script : scripts) hashes.push_back(electrum::script_hash(script.span()));
        return sync_.client_->histories(hashes);
    }

    // Takes one script's history into the scan.
    void record(const bitcoin::Script& script, const std::vector<electrum::HistoryEntry>& entries) {
        for (const auto& entry : entries) {
            auto [it, inserted] = listed_.emplace(entry.txid, entry.height);
            if (!inserted) it->second = entry.height;
            if (inserted && !base_.known->txids.contains(entry.txid)) wanted_.push_back(entry.txid);
        }
        auto expected = base_.expected.find(script_view(script));
        if (expected == base_.expected.end()) return;
        for (const bitcoin::Txid& txid : expected->second) {
            const bool still = std::any_of(entries.begin(), entries.end(),
                                           [&](const auto& e) { return e.txid == txid; });
            if (!still) missing_.push_back(txid);
        }
    }

    // The transactions recorded since the last call that the wallet does not hold.
    std::expected<void, electrum::Error> fetch_recorded() {
        for (auto& tx : VM_TRY(fetch_transactions(wanted_))) update_.txs.push_back(*tx);
        wanted_.clear();
        return {};
    }

    // The outputs that the new transactions spend, where the wallet does not know them.
    std::expected<void, electrum::Error> fetch_spent_outputs() {
        std::unordered_set<bitcoin::Txid, TxidHash> in_update;
        for (const auto& tx : update_.txs) in_update.insert(bitcoin::txid(tx));
        std::vector<bitcoin::OutPoint> spent;
        std::vector<bitcoin::Txid> wanted;
        std::unordered_set<bitcoin::Txid, TxidHash> asked;
        for (const bitcoin::Transaction* tx : all_listed_txs()) {
            if (is_coinbase(*tx)) continue;
            for (const auto& input : tx->inputs) {
                const bitcoin::OutPoint& prevout = input.prevout;
                if (base_.known->txids.contains(prevout.txid) ||
                    base_.known->outputs.contains(prevout) || in_update.contains(prevout.txid)) {
                    continue;
                }
                spent.push_back(prevout);
                if (asked.insert(prevout.txid).second) wanted.push_back(prevout.txid);
            }
        }
        const auto previous = VM_TRY(fetch_transactions(wanted));
        std::unordered_map<bitcoin::Txid, const bitcoin::Transaction*, TxidHash> by_id;
        for (std::size_t k = 0; k < wanted.size(); ++k) by_id.emplace(wanted[k], previous[k].get());
        for (const bitcoin::OutPoint& prevout : spent) {
            const bitcoin::Transaction& tx = *by_id.at(prevout.txid);
            if (prevout.vout >= tx.outputs.size()) {
                return std::unexpected(lie(fmt::format("transaction {} has no output {}",
                                                       prevout.txid.to_string(), prevout.vout)));
            }
            update_.txouts.emplace(prevout, tx.outputs[prevout.vout]);
        }
        return {};
    }

    // The anchors of the confirmed transactions and the rest of the update.
    std::expected<Update, electrum::Error> finish() {
        std::vector<std::uint32_t> heights;
        {
            std::lock_guard lock(sync_.cache_->mutex);
            for (const auto& [txid, height] : listed_) {
                if (height <= 0) continue;
                const auto h = static_cast<std::uint32_t>(height);
                if (!fetched_.contains(h) && !sync_.cache_->headers.contains(h))
                    heights.push_back(h);
            }
        }
        std::sort(heights.begin(), heights.end());
        heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
        const auto headers = VM_TRY(fetch_headers(heights));
        for (std::size_t k = 0; k < heights.size(); ++k) remember(heights[k], headers[k]);
        for (const auto& [txid, height] : listed_) {
            if (height <= 0) {
                update_.unconfirmed.push_back(txid);
                continue;
            }
            const auto h = static_cast<std::uint32_t>(height);
            const bitcoin::BlockHeader header = header_at(h);
            const bitcoin::BlockHash hash = bitcoin::block_hash(header);
            update_.chain[h] = hash;
            update_.anchors.push_back({txid, Anchor{{h, hash}, header.time}});
        }
        for (const bitcoin::Txid& txid : missing_) {
            if (!listed_.contains(txid)) update_.evicted.push_back(txid);
        }
        std::sort(update_.evicted.begin(), update_.evicted.end());
        update_.evicted.erase(std::unique(update_.evicted.begin(), update_.evicted.end()),
                              update_.evicted.end());
        return std::move(update_);
    }

    Update& update() { return update_; }

private:
    electrum::Error lie(std::string detail) const {
        return electrum::Error::of(electrum::Error::Kind::Protocol,
                                   sync_.client_->endpoint().server(), std::move(detail));
    }

    std::expected<bitcoin::BlockHeader, electrum::Error> parse_header(std::uint32_t height,
                                                                      base::ByteSpan bytes) const {
        auto header = bitcoin::parse_block_header(bytes);
        if (!header) {
            return std::unexpected(
                lie(fmt::format("the header at height {}: {}", height, header.error().what())));
        }
        return *header;
    }

    std::expected<std::vector<bitcoin::BlockHeader>, electrum::Error> fetch_headers(
        std::span<const std::uint32_t> heights) const {
        const auto raw = VM_TRY(sync_.client_->block_headers(heights));
        std::vector<bitcoin::BlockHeader> out;
        out.reserve(raw.size());
        for (std::size_t k = 0; k < raw.size(); ++k) {
            out.push_back(VM_TRY(parse_header(heights[k], raw[k])));
        }
        return out;
    }

    // Puts a header fetched now into the update's chain and the cache; a different cached one
    // means the chain was reorganised, and the cached headers cannot be trusted.
    bitcoin::BlockHash remember(std::uint32_t height, const bitcoin::BlockHeader& header) {
        const bitcoin::BlockHash hash = bitcoin::block_hash(header);
        update_.chain[height] = hash;
        fetched_[height] = header;
        std::lock_guard lock(sync_.cache_->mutex);
        auto& headers = sync_.cache_->headers;
        auto cached = headers.find(height);
        if (cached != headers.end() && !(cached->second == header)) headers.clear();
        headers[height] = header;
        return hash;
    }

    bitcoin::BlockHeader header_at(std::uint32_t height) const {
        auto fetched = fetched_.find(height);
        if (fetched != fetched_.end()) return fetched->second;
        std::lock_guard lock(sync_.cache_->mutex);
        return sync_.cache_->headers.at(height);
    }

    // The transactions of `txids`, from the cache or the server, each checked against its id.
    std::expected<std::vector<std::shared_ptr<const bitcoin::Transaction>>, electrum::Error>
    fetch_transactions(const std::vector<bitcoin::Txid>& txids) const {
        std::vector<std::shared_ptr<const bitcoin::Transaction>> out(txids.size());
        std::vector<bitcoin::Txid> asked;
        std::vector<std::size_t> slots;
        {
            std::lock_guard lock(sync_.cache_->mutex);
            for (std::size_t k = 0; k < txids.size(); ++k) {
                auto cached = sync_.cache_->txs.find(txids[k]);
                if (cached != sync_.cache_->txs.end()) {
                    out[k] = cached->second;
                } else {
                    asked.push_back(txids[k]);
                    slots.push_back(k);
                }
            }
        }
        if (asked.empty()) return out;
        const auto raw = VM_TRY(sync_.client_->transactions(asked));
        std::vector<std::shared_ptr<const bitcoin::Transaction>> parsed;
        parsed.reserve(raw.size());
        for (std::size_t k = 0; k < raw.size(); ++k) {
            auto tx = bitcoin::parse_transaction(raw[k]);
            if (!tx) {
                return std::unexpected(lie(fmt::format("the transaction {} does not parse: {}",
                                                       asked[k].to_string(), tx.error().what())));
            }
            const bitcoin::Txid id = bitcoin::txid(*tx);
            if (id != asked[k]) {
                return std::unexpected(
                    lie(fmt::format("the bytes sent as transaction {} are transaction {}",
                                    asked[k].to_string(), id.to_string())));
            }
            parsed.push_back(std::make_shared<const bitcoin::Transaction>(std::move(*tx)));
        }
        std::lock_guard lock(sync_.cache_->mutex);
        for (std::size_t k = 0; k < parsed.size(); ++k) {
            sync_.cache_->txs.emplace(asked[k], parsed[k]);
            out[slots[k]] = std::move(parsed[k]);
        }
        return out;
    }

    // Every transaction listed so far, from the update or from the cache (whose entries live
    // as long as the adapter); those the wallet holds already and the adapter never fetched are
    // left out.
    std::vector<const bitcoin::Transaction*> all_listed_txs() const {
        std::vector<const bitcoin::Transaction*> out;
        for (const auto& tx : update_.txs) out.push_back(&tx);
        std::lock_guard lock(sync_.cache_->mutex);
        for (const auto& [txid, height] : listed_) {
            if (!base_.known->txids.contains(txid)) continue;
            auto cached = sync_.cache_->txs.find(txid);
            if (cached != sync_.cache_->txs.end()) out.push_back(cached->second.get());
        }
        return out;
    }

    const ElectrumSync& sync_;
    const ScanBase& base_;
    std::uint32_t tip_height_ = 0;
    std::map<std::uint32_t, bitcoin::BlockHeader> fetched_;
    std::map<bitcoin::Txid, std::int32_t> listed_;
    std::vector<bitcoin::Txid> missing_;
    std::vector<bitcoin::Txid> wanted_;
    Update update_;
};

ElectrumSync::ElectrumSync(std::shared_ptr<electrum::Client> client)
    : client_(std::move(client)), cache_(std::make_unique<Cache>()) {}

ElectrumSync::~ElectrumSync() = default;

std::expected<Update, electrum::Error> ElectrumSync::full_scan(const FullScanRequest& request,
                                                               std::uint32_t stop_gap,
                                                               std::size_t batch_size) const {
    Scan scan(*this, request);
    VM_TRY_VOID(scan.start());
    for (Keychain keychain : kKeychains) {
        const KeychainDescriptor& chain = request.keychains[static_cast<std::size_t>(keychain)];
        std::optional<std::uint32_t> last_active;
        std::uint32_t unused = 0;
        std::uint32_t next = 0;
        const auto batch = static_cast<std::uint32_t>(batch_size);
        const DeriveAhead deriving(chain, batch, kBatchesDerivedAhead * batch);
        std::vector<bitcoin::Script> scripts;
        while (unused < stop_gap) {
            // From the top down, so that where the other thread is behind, the two meet in the
            // middle of the batch rather than derive the same scripts.
            scripts.assign(batch_size, bitcoin::Script{});
            std::size_t derived = batch_size;
            for (std::size_t k = batch_size; k-- > 0;) {
                auto script = chain.script_at(next + static_cast<std::uint32_t>(k));
                if (script) {
                    scripts[k] = std::move(*script);
                } else {
                    derived = k;  // past the last normal index
                }
            }
            scripts.resize(derived);
            if (scripts.empty()) break;
            deriving.taken(next + static_cast<std::uint32_t>(scripts.size()));
            const auto lists = VM_TRY(scan.histories(scripts));
            // Scripts past the end of the gap count for nothing, even in the batch that ends it.
            for (std::size_t k = 0; k < lists.size() && unused < stop_gap; ++k) {
                scan.record(scripts[k], lists[k]);
                if (!lists[k].empty()) {
                    last_active = next + static_cast<std::uint32_t>(k);
                    unused = 0;
                } else {
                    ++unused;
                }
            }
            VM_TRY_VOID(scan.fetch_recorded());
            next += static_cast<std::uint32_t>(scripts.size());
        }
        if (last_active) scan.update().last_active[keychain] = *last_active;
    }
    return scan.finish();
}

std::expected<Update, electrum::Error> ElectrumSync::sync(const SyncRequest& request,
                                                          std::size_t batch_size,
                                                          bool fetch_prev_txouts) const {
    Scan scan(*this, request);
    VM_TRY_VOID(scan.start());
    std::vector<bitcoin::Script> scripts;
    for (std::size_t from = 0; from < request.scripts.size(); from += batch_size) {
        scripts.clear();
        const std::size_t to = std::min(request.scripts.size(), from + batch_size);
        for (std::size_t k = from; k < to; ++k) scripts.push_back(request.scripts[k].script);
        const auto lists = VM_TRY(scan.histories(scripts));
        for (std::size_t k = 0; k < lists.size(); ++k) scan.record(scripts[k], lists[k]);
        VM_TRY_VOID(scan.fetch_recorded());
    }
    if (fetch_prev_txouts) VM_TRY_VOID(scan.fetch_spent_outputs());
    return scan.finish();
}

std::expected<bitcoin::Txid, electrum::Error> ElectrumSync::broadcast(
    const bitcoin::Transaction& tx) const {
    const auto reported = VM_TRY(client_->broadcast(bitcoin::serialize(tx)));
    const bitcoin::Txid own = bitcoin::txid(tx);
    if (reported != own) {
        return std::unexpected(electrum::Error::of(
            electrum::Error::Kind::Protocol, client_->endpoint().server(),
            fmt::format("it answered the broadcast of transaction {} with txid {}; the "
                        "transaction may still have been broadcast",
                        own.to_string(), reported.to_string())));
    }
    return own;
}

}  // namespace btc_wallet
