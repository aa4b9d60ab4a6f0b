// The wallet's state: creating and loading it, taking change sets in, addresses, scans and
// updates.
#include "platform/btc_wallet/src/wallet.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/base/src/assert.h"
#include "platform/base/src/expected.h"
#include "platform/btc_wallet/src/tx_builder.h"
#include "platform/btc_wallet/src/wallet_view.h"

namespace btc_wallet {
namespace {

// The highest non-hardened child index, 2^31 - 1. Anything above it carries the hardened bit, so
// this value bounds look-ahead, revealing and the indices accepted from a scan.
constexpr std::uint32_t kMaxIndex = bitcoin::ChildNumber::kHardenedBit - 1;

// Turns a keychain into its position in the two-element arrays. The order must match the parsed
// descriptor pair, whose element 0 is stored as the descriptor and element 1 as the change
// descriptor.
std::size_t slot(Keychain keychain) {
    return static_cast<std::size_t>(keychain);
}

// The index past `index` plus the look-ahead, without passing the last normal index.
std::uint32_t index_limit(std::optional<std::uint32_t> last_revealed) {
    // The sum is taken in 64 bits so that it cannot wrap before it is clamped. The result is an
    // exclusive bound: with nothing revealed it is 0 + 25 = 25, so scripts 0 to 24 are indexed;
    // with 4 revealed it is 5 + 25 = 30, so 0 to 29.
    const std::uint64_t next = last_revealed ? std::uint64_t{*last_revealed} + 1 : 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(next + kLookahead, kMaxIndex));
}

}  // namespace

Wallet::Wallet(std::array<KeychainDescriptor, 2> keychains, bitcoin::Network network,
               const bitcoin::BlockHash& genesis)
    : keychains_(std::move(keychains)), network_(network), chain_(genesis) {
    // The look-ahead is filled before anything is revealed, so that even a new wallet recognises
    // payments to its first scripts.
    for (Keychain k : kKeychains) index_scripts(k, index_limit(std::nullopt));
}

Wallet::Wallet(Wallet&&) noexcept = default;
Wallet& Wallet::operator=(Wallet&&) noexcept = default;
Wallet::~Wallet() = default;

std::expected<Wallet, Error> Wallet::create(std::string_view descriptor, bitcoin::Network network,
                                            std::optional<bitcoin::BlockHash> genesis) {
    auto keychains = VM_TRY(parse_wallet_descriptor(descriptor, network));
    const bitcoin::BlockHash first = genesis.value_or(bitcoin::genesis_block_hash(network));
    ChangeSet initial;
    initial.descriptor = keychains[0].text();
    initial.change_descriptor = keychains[1].text();
    initial.network = network;
    initial.blocks[0] = {0, first};
    Wallet wallet(std::move(keychains), network, first);
    // The constructor already holds this data, but staging it puts it among the changes to be
    // saved. A later load refuses stored changes that lack the descriptors, the network or block
    // 0.
    wallet.stage(std::move(initial));
    return wallet;
}

std::expected<Wallet, Error> Wallet::load(const ChangeSet& stored, std::string_view descriptor,
                                          bitcoin::Network network,
                                          std::optional<bitcoin::BlockHash> genesis) {
    auto genesis_change = stored.blocks.find(0);
    // These checks come first because the comparisons below dereference each of these optionals.
    if (!stored.descriptor || !stored.change_descriptor || !stored.network ||
        genesis_change == stored.blocks.end() || !genesis_change->second.hash) {
        return std::unexpected(
            Error(Error::Kind::Unreadable, "the stored changes hold no complete wallet"));
    }
    if (*stored.network != network) {
        return std::unexpected(
            Error(Error::Kind::OtherNetwork,
                  fmt::format("the stored wallet is for {}, not for {}",
                              bitcoin::to_string(*stored.network), bitcoin::to_string(network))));
    }
    const bitcoin::BlockHash first = genesis.value_or(bitcoin::genesis_block_hash(network));
    // The network value alone does not identify a chain: two chains may share it and start from
    // different blocks when the caller gives a genesis.
    if (*genesis_change->second.hash != first) {
        return std::unexpected(Error(
            Error::Kind::OtherNetwork,
            fmt::format("the stored wallet is of another chain: its first block is {}, not {}",
                        genesis_change->second.hash->to_string(), first.to_string())));
    }
    auto keychains = VM_TRY(parse_wallet_descriptor(descriptor, network));
    // The comparison uses the text of the parsed keychains, the same form that create stored, not
    // the string the caller passed.
    if (*stored.descriptor != keychains[0].text() ||
        *stored.change_descriptor != keychains[1].text()) {
        return std::unexpected(
            Error(Error::Kind::OtherDescriptor,
                  "the stored wallet is of another descriptor: " + *stored.descriptor));
    }
    Wallet wallet(std::move(keychains), network, first);
    // Absorbed rather than staged: this data came from storage, so it must not show up as pending
    // changes.
    wallet.absorb(stored);
    return wallet;
}

// Merges changes into memory for both load and stage. Known transactions and outputs are kept, and
// times and indices only move one way, so absorbing the same changes twice has no further effect.
void Wallet::absorb(const ChangeSet& changes) {
    chain_.apply(changes.blocks);
    for (const auto& [txid, tx] : changes.txs) {
        // An entry may exist without its transaction, created by an anchor or a time that arrived
        // alone. Code that needs the transaction must therefore test `tx`, not just the presence
        // of the entry.
        TxEntry& entry = txs_[txid];
        if (!entry.tx) entry.tx = tx;
    }
    for (const auto& [outpoint, txout] : changes.txouts) txouts_.emplace(outpoint, txout);
    for (const auto& [anchor, txid] : changes.anchors) {
        auto& anchors = txs_[txid].anchors;
        // Inserting at the lower bound keeps the anchors sorted and free of duplicates, which the
        // binary search in apply_update depends on.
        auto at = std::lower_bound(anchors.begin(), anchors.end(), anchor);
        if (at == anchors.end() || *at != anchor) anchors.insert(at, anchor);
    }
    for (const auto& [txid, time] : changes.first_seen) {
        auto& seen = txs_[txid].first_seen;
        // First-seen keeps the earliest time, while last-seen and evicted-at below keep the
        // latest. With 100 held and 160 arriving, first-seen stays 100 and last-seen becomes 160.
        seen = seen ? std::min(*seen, time) : time;
    }
    for (const auto& [txid, time] : changes.last_seen) {
        auto& seen = txs_[txid].last_seen;
        seen = seen ? std::max(*seen, time) : time;
    }
    for (const auto& [txid, time] : changes.evicted_at) {
        auto& evicted = txs_[txid].evicted_at;
        evicted = evicted ? std::max(*evicted, time) : time;
    }
    for (const auto& [keychain, index] : changes.last_revealed) {
        auto& last = last_revealed_[slot(keychain)];
        last = last ? std::max(*last, index) : index;
        // Moves the look-ahead along with the revealed index, so outputs paying the newly covered
        // scripts count as the wallet's.
        index_scripts(keychain, index_limit(last));
    }
    // Both cached results derive from the state changed above, so they are dropped and computed
    // again on the next use.
    view_.reset();
    used_.reset();
}

// The way a live wallet changes: memory first, then the pending set, so both hold the same facts
// until the caller takes the set.
void Wallet::stage(ChangeSet changes) {
    absorb(changes);
    auto merged = staged_.merge(changes);
    VM_ASSERT(merged.has_value(), "must not fail");
}

// Leaves an empty set behind. The wallet keeps no other record of what is unsaved, so the caller
// must persist the result or those changes are lost to storage.
ChangeSet Wallet::take_staged() {
    return std::exchange(staged_, ChangeSet{});
}

void Wallet::index_scripts(Keychain keychain, std::uint32_t up_to) {
    const KeychainDescriptor& descriptor = keychains_[slot(keychain)];
    // `next` refers to the stored counter, so the loop resumes where the last call stopped, and a
    // bound at or below it does nothing. Going from 25 to 30 derives only 25 to 29.
    for (std::uint32_t& next = indexed_[slot(keychain)]; next < up_to; ++next) {
        // Indices below 2^31 of a checked descriptor always derive.
        auto script = descriptor.script_at(next);
        VM_ASSERT(script.has_value(), "must not fail");
        script_index_.emplace(script_key(*script), std::pair{keychain, next});
    }
}

// A match may lie in the look-ahead, so a result does not mean that the index has been revealed.
std::optional<std::pair<Keychain, std::uint32_t>> Wallet::derivation_of(
    const bitcoin::Script& script) const {
    auto found = script_index_.find(script_view(script));
    if (found == script_index_.end()) return std::nullopt;
    return found->second;
}

std::expected<AddressInfo, Error> Wallet::peek_address(Keychain keychain,
                                                       std::uint32_t index) const {
    const auto script = VM_TRY(keychains_[slot(keychain)].script_at(index));
    auto address = bitcoin::Address::from_script(script, network_);
    if (!address) {
        return std::unexpected(Error(Error::Kind::InvalidIndex,
                                     fmt::format("the script at {} index {} has no address form",
                                                 to_string(keychain), index)));
    }
    return AddressInfo{keychain, index, std::move(*address)};
}

std::expected<AddressInfo, Error> Wallet::reveal_addresses_to(Keychain keychain,
                                                              std::uint32_t index) {
    // Derived before anything is staged, so an index that has no address fails without changing
    // the wallet.
    auto info = VM_TRY(peek_address(keychain, index));
    const auto& last = last_revealed_[slot(keychain)];
    // One number stands for the whole range: with 4 revealed, asking for 7 stores just 7 and
    // thereby reveals 5, 6 and 7. An index already revealed stages nothing and never lowers the
    // mark.
    if (!last || *last < index) {
        ChangeSet changes;
        changes.last_revealed[keychain] = index;
        stage(std::move(changes));
    }
    return info;
}

std::optional<std::uint32_t> Wallet::last_revealed_index(Keychain keychain) const {
    return last_revealed_[slot(keychain)];
}

std::expected<AddressInfo, Error> Wallet::next_unused_address(Keychain keychain) {
    const auto& last = last_revealed_[slot(keychain)];
    if (last) {
        const auto& used_here = used().by_chain[slot(keychain)];
        // Searches from 0 so that gaps are handed out before new indices: with 0 to 4 revealed and
        // 0, 1 and 3 used, the result is 2.
        for (std::uint32_t index = 0; index <= *last; ++index) {
            if (!used_here.contains(index)) return peek_address(keychain, index);
        }
        // Stops here because the next index would be 2^31, which is hardened.
        if (*last == kMaxIndex) {
            return std::unexpected(
                Error(Error::Kind::InvalidIndex, "every index of the chain is revealed and used"));
        }
    }
    return reveal_addresses_to(keychain, last ? *last + 1 : 0);
}

AddressInfo Wallet::first_unused_or_next_unrevealed(Keychain keychain) const {
    const auto& last = last_revealed_[slot(keychain)];
    std::uint32_t index = 0;
    if (last) {
        const auto& used_here = used().by_chain[slot(keychain)];
        while (index <= *last && used_here.contains(index)) ++index;
    }
    // The search can end one past the last revealed index. If that was already the highest one,
    // the clamp returns its address again, even though it is used.
    auto info = peek_address(keychain, std::min(index, kMaxIndex));
    VM_ASSERT(info.has_value(), "must have address form");
    return std::move(*info);
}

std::optional<std::uint32_t> Wallet::highest_index_with_output(Keychain keychain) const {
    const auto& used_here = used().by_chain[slot(keychain)];
    if (used_here.empty()) return std::nullopt;
    // The set is ordered, so its last element is the highest index.
    return *used_here.rbegin();
}

// Looks in whole transactions first, then in outputs held alone. Once the transaction is held, it
// alone decides: an output number past its end gives null without consulting the lone outputs.
const bitcoin::TxOut* Wallet::find_output(const bitcoin::OutPoint& outpoint) const {
    auto tx = txs_.find(outpoint.txid);
    if (tx != txs_.end() && tx->second.tx) {
        const auto& outputs = tx->second.tx->outputs;
        return outpoint.vout < outputs.size() ? &outputs[outpoint.vout] : nullptr;
    }
    auto floating = txouts_.find(outpoint);
    return floating == txouts_.end() ? nullptr : &floating->second;
}

void Wallet::fill_scan_base(ScanBase& base) const {
    base.local_chain = chain_.blocks();
    auto known = std::make_shared<KnownData>();
    known->txids.reserve(txs_.size());
    for (const auto& [txid, entry] : txs_) {
        // Entries that hold only anchors or times are left out, so that the scan still fetches
        // their transactions.
        if (entry.tx) known->txids.insert(txid);
    }
    for (const auto& entry : txouts_) known->outputs.insert(entry.first);
    base.known = std::move(known);
    for (const CanonicalTx& c : transactions()) {
        // Only unconfirmed transactions can leave the mempool, so only they are expected to be
        // listed again.
        if (c.position.is_confirmed()) continue;
        auto expect = [&](const bitcoin::Script& script) {
            if (derivation_of(script)) base.expected[script_key(script)].push_back(c.txid);
        };
        for (const auto& output : c.tx->outputs) expect(output.script_pubkey);
        for (const auto& input : c.tx->inputs) {
            // A spent output the wallet does not know is skipped, since its script cannot be
            // checked against the index. Spends count as well as payments because a script's
            // history includes both.
            if (const bitcoin::TxOut* spent = find_output(input.prevout)) {
                expect(spent->script_pubkey);
            }
        }
    }
}

FullScanRequest Wallet::start_full_scan() const {
    FullScanRequest request{{}, keychains_};
    fill_scan_base(request);
    return request;
}

// Leaves out the look-ahead scripts, and a chain with nothing revealed contributes none. The
// scripts are derived anew on each call.
SyncRequest Wallet::start_sync_with_revealed_spks() const {
    SyncRequest request;
    fill_scan_base(request);
    for (Keychain k : kKeychains) {
        const auto& last = last_revealed_[slot(k)];
        if (!last) continue;
        for (std::uint32_t index = 0; index <= *last; ++index) {
            auto script = keychains_[slot(k)].script_at(index);
            VM_ASSERT(script.has_value(), "must not fail");
            request.scripts.push_back({k, index, std::move(*script)});
        }
    }
    return request;
}

// Collects every difference in a local change set and touches the wallet only at the end. The one
// early return, for a chain that does not connect, therefore leaves everything as it was.
std::expected<void, Error> Wallet::apply_update(const Update& update, std::uint64_t now) {
    ChangeSet changes;
    if (!update.chain.empty()) changes.blocks = VM_TRY(chain_.changes_for(update.chain));
    auto held = [&](const bitcoin::Txid& txid) {
        auto found = txs_.find(txid);
        return found != txs_.end() && found->second.tx;
    };
    for (const auto& tx : update.txs) {
        const bitcoin::Txid id = bitcoin::txid(tx);
        if (!held(id)) changes.txs.emplace(id, tx);
    }
    for (const auto& [outpoint, txout] : update.txouts) {
        // Outputs of transactions that are held or arrive in this same update are redundant, so
        // new transactions must be collected before this loop.
        if (!find_output(outpoint) && !changes.txs.contains(outpoint.txid)) {
            changes.txouts.emplace(outpoint, txout);
        }
    }
    for (const auto& [txid, anchor] : update.anchors) {
        auto found = txs_.find(txid);
        if (found != txs_.end() && std::binary_search(found->second.anchors.begin(),
                                                      found->second.anchors.end(), anchor)) {
            continue;
        }
        changes.anchors.insert({anchor, txid});
    }
    for (const bitcoin::Txid& txid : update.unconfirmed) {
        auto found = txs_.find(txid);
        const TxEntry* entry = found == txs_.end() ? nullptr : &found->second;
        // Written only when time moves forward: with last-seen 200, an update at 200 or 150 stages
        // nothing for it.
        if (!entry || !entry->last_seen || *entry->last_seen < now) changes.last_seen[txid] = now;
        if (!entry || !entry->first_seen) changes.first_seen[txid] = now;
    }
    for (const bitcoin::Txid& txid : update.evicted) {
        auto found = txs_.find(txid);
        // An eviction of a transaction the wallet has no entry for is ignored, so no empty entry
        // is created.
        if (found == txs_.end()) continue;
        const TxEntry& entry = found->second;
        // An eviction at 160 hides a transaction last seen at 100 or 160; a sighting at 200 makes
        // it eligible again, so the eviction time never needs clearing.
        if (!entry.evicted_at || *entry.evicted_at < now) changes.evicted_at[txid] = now;
    }
    for (const auto& [keychain, index] : update.last_active) {
        const auto& last = last_revealed_[slot(keychain)];
        // An index above the limit is dropped, because absorbing it would make index_scripts work
        // from an index no script exists for.
        if (index <= kMaxIndex && (!last || *last < index)) changes.last_revealed[keychain] = index;
    }
    // An update with no news skips staging, which keeps the cached views and the pointers handed
    // out with them.
    if (!changes.is_empty()) stage(std::move(changes));
    return {};
}

// The builder starts with no inputs, no outputs and a fee of 0. It refers to this very object, so
// moving the wallet while a builder is in use leaves it reading the moved-from one.
TxBuilder Wallet::build_tx() const {
    return TxBuilder(*this);
}

}  // namespace btc_wallet
