/*
 * Keeps raw transactions by txid, with blocks and the mempool holding only their ids, and derives
 * script histories from them on demand. The methods that change the chain clear indexed_, and the
 * next history() or status() call rebuilds the whole index by replaying the blocks and then the
 * mempool. Each id in a block or the mempool must have its bytes in transactions_, because the
 * replay looks them up without a check. The index is written from const methods, so threads that
 * share a chain need a lock of their own even for reading.
 */
#include "testing/fakes/fake_electrum/src/chain.h"

#include <algorithm>
#include <set>

#include "platform/base/src/assert.h"
#include "platform/base/src/hex.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/transaction.h"

namespace fake_electrum {

void Chain::add_block(base::Bytes header, const std::vector<base::Bytes>& transactions) {
    Block block{std::move(header), {}};
    // Each transaction passes through the mempool so that it is parsed and stored in one place.
    // One that was already waiting there is not listed twice, and the erase below takes out old
    // and new alike.
    for (const base::Bytes& raw : transactions) block.txids.push_back(add_to_mempool(raw));
    const std::set<bitcoin::Txid> confirmed(block.txids.begin(), block.txids.end());
    std::erase_if(mempool_, [&](const bitcoin::Txid& id) { return confirmed.contains(id); });
    blocks_.push_back(std::move(block));
    indexed_ = false;
}

void Chain::confirm_mempool(base::Bytes header) {
    // The exchange hands the ids to the block in mempool order and leaves the mempool empty.
    blocks_.push_back({std::move(header), std::exchange(mempool_, {})});
    indexed_ = false;
}

bitcoin::Txid Chain::add_to_mempool(base::Bytes transaction) {
    bitcoin::Txid id;
    if (kind_ == ChainKind::Liquid) {
        auto tx = elements::parse_transaction(transaction);
        VM_ASSERT(tx.has_value(), "a fixture transaction must parse");
        id = elements::txid(*tx);
    } else {
        auto tx = bitcoin::parse_transaction(transaction);
        VM_ASSERT(tx.has_value(), "a fixture transaction must parse");
        id = bitcoin::txid(*tx);
    }
    // A txid already known, confirmed or not, is not listed again, so adding a confirmed
    // transaction once more does not bring it back to the mempool.
    if (transactions_.emplace(id, std::move(transaction)).second) mempool_.push_back(id);
    indexed_ = false;
    return id;
}

void Chain::remove_from_mempool(const bitcoin::Txid& txid) {
    // The bytes go only if the id was in the mempool; erasing those of a confirmed transaction
    // would make the next index() throw.
    if (std::erase(mempool_, txid) > 0) transactions_.erase(txid);
    indexed_ = false;
}

void Chain::truncate(std::uint32_t height) {
    // For height 2, blocks 0, 1 and 2 stay. The sum is at least 1, so the genesis block is never
    // dropped.
    while (blocks_.size() > std::size_t{height} + 1) {
        for (const bitcoin::Txid& id : blocks_.back().txids) transactions_.erase(id);
        blocks_.pop_back();
    }
    indexed_ = false;
}

std::uint32_t Chain::tip_height() const {
    VM_ASSERT(!blocks_.empty(), "a chain must have a genesis block");
    return static_cast<std::uint32_t>(blocks_.size() - 1);
}

const base::Bytes* Chain::header(std::uint32_t height) const {
    // The pointer leads into blocks_, so adding or dropping blocks can invalidate it.
    return height < blocks_.size() ? &blocks_[height].header : nullptr;
}

const base::Bytes* Chain::transaction(const bitcoin::Txid& txid) const {
    auto found = transactions_.find(txid);
    return found == transactions_.end() ? nullptr : &found->second;
}

std::string Chain::script_hash_of(base::ByteSpan script) {
    // The Electrum protocol writes the SHA-256 of the script with its bytes in reverse order.
    return base::to_hex_reversed(crypto::sha256(script).span());
}

Chain::Parsed Chain::parse(const base::Bytes& raw) const {
    Parsed parsed;
    if (kind_ == ChainKind::Liquid) {
        // Read without a check, since add_to_mempool has already made sure that the bytes parse.
        const elements::Transaction tx = *elements::parse_transaction(raw);
        std::uint64_t fee = 0;
        for (const elements::TxIn& in : tx.inputs) {
            if (!in.is_coinbase()) parsed.spends.push_back(in.prevout);
        }
        for (const elements::TxOut& out : tx.outputs) {
            parsed.scripts.push_back(out.script_pubkey.bytes);
            // A blinded amount has no explicit value and is recorded as unknown.
            const std::uint64_t* value = out.value.explicit_value();
            parsed.values.push_back(value ? std::optional(*value) : std::nullopt);
            if (out.is_fee()) fee += *value;
        }
        // Set even when it is 0, so index() does not work out a fee for Liquid transactions; for
        // Bitcoin it stays empty and index() does.
        parsed.fee = fee;
    } else {
        const bitcoin::Transaction tx = *bitcoin::parse_transaction(raw);
        for (const bitcoin::TxIn& in : tx.inputs) {
            const bool coinbase = in.prevout.vout == 0xffffffff && in.prevout.txid.is_zero();
            if (!coinbase) parsed.spends.push_back(in.prevout);
        }
        for (const bitcoin::TxOut& out : tx.outputs) {
            parsed.scripts.push_back(out.script_pubkey.bytes);
            parsed.values.push_back(out.value);
        }
    }
    return parsed;
}

void Chain::index() const {
    if (indexed_) return;
    histories_.clear();
    struct Funded {
        std::string script_hash;
        std::optional<std::uint64_t> value;
    };
    // Outputs by outpoint, filled as the replay goes on. A transaction finds only the outputs of
    // those replayed before it.
    std::map<bitcoin::OutPoint, Funded> funded;
    std::set<bitcoin::Txid> unconfirmed;

    auto add = [&](const bitcoin::Txid& id, std::optional<std::int32_t> height) {
        const Parsed tx = parse(transactions_.at(id));
        std::vector<std::string> touched;
        // Keeps each script once, so a transaction that both spends from a script and pays back to
        // it gives one history entry, not two.
        auto touch = [&](const std::string& hash) {
            if (std::find(touched.begin(), touched.end(), hash) == touched.end()) {
                touched.push_back(hash);
            }
        };
        bool spends_unconfirmed = false;
        // The fee is what the spent outputs hold beyond the new ones, when all are known.
        std::uint64_t spent = 0;
        bool spent_known = true;
        for (const bitcoin::OutPoint& prevout : tx.spends) {
            // Only mempool transactions are in this set. If A spends a confirmed output and B
            // spends A, A is listed at height 0 and B at -1.
            spends_unconfirmed |= unconfirmed.contains(prevout.txid);
            auto source = funded.find(prevout);
            if (source == funded.end()) {
                // One input of unknown origin is enough to leave the fee out, but the other inputs
                // must still be gone through for their scripts.
                spent_known = false;
                continue;
            }
            touch(source->second.script_hash);
            spent_known &= source->second.value.has_value();
            spent += source->second.value.value_or(0);
        }
        std::uint64_t paid = 0;
        bool paid_known = true;
        for (std::size_t k = 0; k < tx.scripts.size(); ++k) {
            paid_known &= tx.values[k].has_value();
            // Added up before the skip below, so outputs with an empty script count as paid too.
            paid += tx.values[k].value_or(0);
            // A Liquid fee output pays no script.
            if (tx.scripts[k].empty()) continue;
            const std::string hash = script_hash_of(tx.scripts[k]);
            funded[{id, static_cast<std::uint32_t>(k)}] = {hash, tx.values[k]};
            touch(hash);
        }

        HistoryItem item{id, 0, std::nullopt};
        if (height) {
            item.height = *height;
        } else {
            unconfirmed.insert(id);
            item.height = spends_unconfirmed ? -1 : 0;
            item.fee = tx.fee;
            // Inputs of 6000 and outputs of 5000 give a fee of 1000. A coinbase has no spends, so
            // its spent sum is 0; the last test keeps the unsigned subtraction from wrapping round
            // and leaves its fee empty.
            if (!item.fee && spent_known && paid_known && spent >= paid) item.fee = spent - paid;
        }
        for (const std::string& hash : touched) histories_[hash].push_back(item);
    };

    // Blocks go first, from the lowest height, and then the mempool. This gives the order that
    // histories are listed in, and lets spends find the outputs made earlier.
    for (std::size_t height = 0; height < blocks_.size(); ++height) {
        for (const bitcoin::Txid& id : blocks_[height].txids) {
            add(id, static_cast<std::int32_t>(height));
        }
    }
    for (const bitcoin::Txid& id : mempool_) add(id, std::nullopt);
    indexed_ = true;
}

std::vector<HistoryItem> Chain::history(std::string_view script_hash) const {
    index();
    auto found = histories_.find(script_hash);
    return found == histories_.end() ? std::vector<HistoryItem>{} : found->second;
}

std::optional<std::string> Chain::status(std::string_view script_hash) const {
    const std::vector<HistoryItem> items = history(script_hash);
    if (items.empty()) return std::nullopt;
    std::string text;
    // The height is part of the text, so a transaction that goes from ":0:" to ":5:" on
    // confirmation changes the status. The fee is not, and the order of the entries matters.
    for (const HistoryItem& item : items) {
        text += item.txid.to_string();
        text += ':';
        text += std::to_string(item.height);
        text += ':';
    }
    return base::to_hex(crypto::sha256(base::to_bytes(text)).span());
}

}  // namespace fake_electrum
