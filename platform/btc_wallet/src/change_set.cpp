/*
 * Merges wallet change sets and turns them into bytes and back. merge has a rule for each kind of
 * field: descriptors and network may have one value only, competing values under one key are
 * settled by comparing them, and anchors are united, so the winner does not depend on which set
 * came first. encode flattens the set into vectors of plain records for the compact codec. decode
 * reads those records, rebuilds the keyed fields in a second change set and passes them through
 * merge.
 */
#include "platform/btc_wallet/src/change_set.h"

#include <algorithm>

#include "platform/codec/src/compact/codec.h"

namespace btc_wallet {
namespace {

// Puts `value` under `key`; of two different values the larger by its bytes stays.
template <class K, class V>
void put_max_bytes(std::map<K, V>& into, const K& key, V value, base::Bytes (*bytes_of)(const V&)) {
    // try_emplace leaves value unmoved when the key is already there, so it can still be compared
    // and moved below. Keeping the larger bytes gives the same winner whichever value came first.
    auto [it, inserted] = into.try_emplace(key, std::move(value));
    if (!inserted && !(it->second == value) && bytes_of(value) > bytes_of(it->second)) {
        it->second = std::move(value);
    }
}

template <class K, class V>
void unite_by_max_bytes(std::map<K, V>& into, const std::map<K, V>& from,
                        base::Bytes (*bytes_of)(const V&)) {
    for (const auto& [key, value] : from) put_max_bytes(into, key, value, bytes_of);
}

// Two transactions can share a txid and differ in their witnesses, which the txid leaves out. The
// bytes compared here include the witness, so even those have a definite winner.
base::Bytes tx_bytes(const bitcoin::Transaction& tx) {
    return bitcoin::serialize(tx);
}

base::Bytes txout_bytes(const bitcoin::TxOut& txout) {
    bitcoin::ByteWriter out;
    bitcoin::write_txout(out, txout);
    return out.take();
}

// pick settles a txid that both maps hold: for times 5 and 9, std::min keeps 5 and std::max keeps
// 9.
template <class Pick>
void unite_times(std::map<bitcoin::Txid, std::uint64_t>& into,
                 const std::map<bitcoin::Txid, std::uint64_t>& from, Pick pick) {
    for (const auto& [txid, time] : from) {
        auto [it, inserted] = into.emplace(txid, time);
        if (!inserted) it->second = pick(it->second, time);
    }
}

template <class T>
std::expected<void, Error> same_once(std::optional<T>& into, const std::optional<T>& from,
                                     const char* what) {
    if (!from) return {};
    if (into && *into != *from) {
        return std::unexpected(
            Error(Error::Kind::Unreadable, std::string("the stored changes name two ") + what));
    }
    into = from;
    return {};
}

// The stored form: records of plain values, in the order of the change set's fields.
struct StoredBlock {
    std::uint32_t height;
    std::uint64_t revision;
    // None records that the block was dropped. It has to be stored, or merging this set over an
    // older one would leave the old block in place.
    std::optional<bitcoin::BlockHash> hash;
};
struct StoredOutput {
    bitcoin::Txid txid;
    std::uint32_t vout;
    std::uint64_t value;
    base::Bytes script;
};
struct StoredAnchor {
    bitcoin::Txid txid;
    std::uint32_t height;
    bitcoin::BlockHash hash;
    std::uint64_t time;
};
struct StoredTime {
    bitcoin::Txid txid;
    std::uint64_t time;
};
struct StoredIndex {
    Keychain keychain;
    std::uint32_t index;
};
struct StoredChangeSet {
    std::optional<std::string> descriptor;
    std::optional<std::string> change_descriptor;
    std::optional<std::uint8_t> network;
    std::vector<StoredBlock> blocks;
    std::vector<base::Bytes> txs;
    std::vector<StoredOutput> txouts;
    std::vector<StoredAnchor> anchors;
    std::vector<StoredTime> first_seen;
    std::vector<StoredTime> last_seen;
    std::vector<StoredTime> evicted_at;
    std::vector<StoredIndex> last_revealed;
};

// The parameter has no name and is never read; its type alone selects the field list of each
// record.
constexpr auto compact_record(const StoredBlock*) {
    return codec::compact::record(&StoredBlock::height, &StoredBlock::revision, &StoredBlock::hash);
}
constexpr auto compact_record(const StoredOutput*) {
    return codec::compact::record(&StoredOutput::txid, &StoredOutput::vout, &StoredOutput::value,
                                  &StoredOutput::script);
}
constexpr auto compact_record(const StoredAnchor*) {
    return codec::compact::record(&StoredAnchor::txid, &StoredAnchor::height, &StoredAnchor::hash,
                                  &StoredAnchor::time);
}
constexpr auto compact_record(const StoredTime*) {
    return codec::compact::record(&StoredTime::txid, &StoredTime::time);
}
constexpr auto compact_record(const StoredIndex*) {
    return codec::compact::record(&StoredIndex::keychain, &StoredIndex::index);
}
// Writing and reading both follow this list, so a field added to StoredChangeSet but not here
// would be neither saved nor restored. Reordering the entries changes the stored form, and sets
// saved earlier would no longer read back correctly.
constexpr auto compact_record(const StoredChangeSet*) {
    return codec::compact::record(
        &StoredChangeSet::descriptor, &StoredChangeSet::change_descriptor,
        &StoredChangeSet::network, &StoredChangeSet::blocks, &StoredChangeSet::txs,
        &StoredChangeSet::txouts, &StoredChangeSet::anchors, &StoredChangeSet::first_seen,
        &StoredChangeSet::last_seen, &StoredChangeSet::evicted_at, &StoredChangeSet::last_revealed);
}

std::vector<StoredTime> stored_times(const std::map<bitcoin::Txid, std::uint64_t>& times) {
    std::vector<StoredTime> out;
    out.reserve(times.size());
    for (const auto& [txid, time] : times) out.push_back({txid, time});
    return out;
}

// decode accepts network bytes 0 to 4 and refuses 5 and above before casting to the enum. A
// network with a value past 4 needs this raised, or sets that name it could be written but not
// read.
constexpr std::uint8_t kNetworkCount = 5;

}  // namespace

// A new field of ChangeSet has to be counted here or in has_transaction_changes, or a set holding
// nothing else would pass for empty.
bool ChangeSet::is_empty() const {
    return !descriptor && !change_descriptor && !network && blocks.empty() &&
           !has_transaction_changes() && last_revealed.empty();
}

bool ChangeSet::has_transaction_changes() const {
    return !txs.empty() || !txouts.empty() || !anchors.empty() || !first_seen.empty() ||
           !last_seen.empty() || !evicted_at.empty();
}

// Lists only transactions held in full; a txid known just from an anchor or a time is left out.
std::vector<bitcoin::Txid> ChangeSet::txids() const {
    std::vector<bitcoin::Txid> out;
    out.reserve(txs.size());
    for (const auto& entry : txs) out.push_back(entry.first);
    return out;
}

std::expected<void, Error> ChangeSet::merge(const ChangeSet& other) {
    // The set-once fields first, so that a refusal leaves everything as it was.
    ChangeSet probe;
    // same_once writes to its first argument, so it works on a copy: if the descriptors pass but
    // the networks differ, merge returns before this set has changed.
    probe.descriptor = descriptor;
    probe.change_descriptor = change_descriptor;
    probe.network = network;
    if (auto ok = same_once(probe.descriptor, other.descriptor, "receive descriptors"); !ok)
        return ok;
    if (auto ok = same_once(probe.change_descriptor, other.change_descriptor, "change descriptors");
        !ok)
        return ok;
    if (auto ok = same_once(probe.network, other.network, "networks"); !ok) return ok;
    descriptor = std::move(probe.descriptor);
    change_descriptor = std::move(probe.change_descriptor);
    network = probe.network;

    for (const auto& [height, change] : other.blocks) {
        auto [it, inserted] = blocks.emplace(height, change);
        // The revision is compared first, then the hash, and no hash sorts below any hash:
        // revision 3 with the block dropped beats revision 2 with a block, while at equal
        // revisions a block beats a drop.
        if (!inserted && change > it->second) it->second = change;
    }
    unite_by_max_bytes(txs, other.txs, &tx_bytes);
    unite_by_max_bytes(txouts, other.txouts, &txout_bytes);
    // Anchors are only added here, never replaced, so one transaction can hold anchors in several
    // blocks, such as those of two competing chains.
    anchors.insert(other.anchors.begin(), other.anchors.end());
    unite_times(first_seen, other.first_seen, [](auto a, auto b) { return std::min(a, b); });
    unite_times(last_seen, other.last_seen, [](auto a, auto b) { return std::max(a, b); });
    unite_times(evicted_at, other.evicted_at, [](auto a, auto b) { return std::max(a, b); });
    // The higher index wins, so merging an older set never lowers what has been revealed.
    for (const auto& [keychain, index] : other.last_revealed) {
        auto [it, inserted] = last_revealed.emplace(keychain, index);
        if (!inserted) it->second = std::max(it->second, index);
    }
    return {};
}

base::Bytes encode(const ChangeSet& changes) {
    StoredChangeSet stored;
    stored.descriptor = changes.descriptor;
    stored.change_descriptor = changes.change_descriptor;
    if (changes.network) stored.network = static_cast<std::uint8_t>(*changes.network);
    for (const auto& [height, change] : changes.blocks) {
        stored.blocks.push_back({height, change.revision, change.hash});
    }
    // Only the raw transaction is stored, without its key; decode works out the txid again from
    // the bytes.
    for (const auto& entry : changes.txs) stored.txs.push_back(bitcoin::serialize(entry.second));
    for (const auto& [outpoint, txout] : changes.txouts) {
        stored.txouts.push_back(
            {outpoint.txid, outpoint.vout, txout.value, txout.script_pubkey.bytes});
    }
    for (const auto& [anchor, txid] : changes.anchors) {
        stored.anchors.push_back(
            {txid, anchor.block.height, anchor.block.hash, anchor.confirmation_time});
    }
    stored.first_seen = stored_times(changes.first_seen);
    stored.last_seen = stored_times(changes.last_seen);
    stored.evicted_at = stored_times(changes.evicted_at);
    for (const auto& [keychain, index] : changes.last_revealed) {
        stored.last_revealed.push_back({keychain, index});
    }
    return codec::compact::encode(stored);
}

std::expected<ChangeSet, std::string> decode(base::ByteSpan bytes) {
    codec::compact::Reader reader(bytes);
    auto stored = codec::compact::read_value<StoredChangeSet>(reader);
    if (!stored) return std::unexpected(stored.error().what());
    if (reader.remaining() != 0) {
        return std::unexpected("bytes follow the change set");
    }
    // Each field is read into a change set of its own and merged, so that a repeated key is
    // settled by the same rules as across entries.
    ChangeSet out;
    // This one takes the keyed fields, while descriptors and network go straight into out. As
    // those three stay empty here, the final merge has nothing to refuse, which is why its result
    // is dropped.
    ChangeSet one;
    out.descriptor = std::move(stored->descriptor);
    out.change_descriptor = std::move(stored->change_descriptor);
    if (stored->network) {
        if (*stored->network >= kNetworkCount) return std::unexpected("an unknown network");
        out.network = static_cast<bitcoin::Network>(*stored->network);
    }
    for (const auto& b : stored->blocks) one.blocks[b.height] = {b.revision, b.hash};
    for (const auto& raw : stored->txs) {
        auto tx = bitcoin::parse_transaction(raw);
        if (!tx) return std::unexpected("a stored transaction is refused: " + tx.error().what());
        // The id must be taken first, as the next line moves the transaction away.
        const bitcoin::Txid id = bitcoin::txid(*tx);
        put_max_bytes(one.txs, id, std::move(*tx), &tx_bytes);
    }
    for (auto& o : stored->txouts) {
        put_max_bytes(one.txouts, bitcoin::OutPoint{o.txid, o.vout},
                      bitcoin::TxOut{o.value, bitcoin::Script(std::move(o.script))}, &txout_bytes);
    }
    for (const auto& a : stored->anchors) {
        one.anchors.insert({Anchor{{a.height, a.hash}, a.time}, a.txid});
    }
    auto times = [](const std::vector<StoredTime>& list, auto pick,
                    std::map<bitcoin::Txid, std::uint64_t>& into) {
        for (const auto& t : list) {
            auto [it, inserted] = into.emplace(t.txid, t.time);
            if (!inserted) it->second = pick(it->second, t.time);
        }
    };
    times(
        stored->first_seen, [](auto a, auto b) { return std::min(a, b); }, one.first_seen);
    times(
        stored->last_seen, [](auto a, auto b) { return std::max(a, b); }, one.last_seen);
    times(
        stored->evicted_at, [](auto a, auto b) { return std::max(a, b); }, one.evicted_at);
    for (const auto& r : stored->last_revealed) {
        auto [it, inserted] = one.last_revealed.emplace(r.keychain, r.index);
        if (!inserted) it->second = std::max(it->second, r.index);
    }
    (void)out.merge(one);
    return out;
}

}  // namespace btc_wallet
