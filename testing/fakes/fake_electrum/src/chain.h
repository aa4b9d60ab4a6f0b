// The chain that the fake Electrum server serves: block headers, the transactions of each block,
// the mempool, and what the server derives from them as a real one does (each script's history
// and status, keyed by script hash), plus the fee estimates it answers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/transaction.h"

namespace fake_electrum {

// Which chain's transaction format the transactions are in.
enum class ChainKind { Liquid, Bitcoin };

struct Block {
    base::Bytes header;
    std::vector<bitcoin::Txid> txids;  // in block order
};

// One entry of a script's history, as the protocol lists it.
struct HistoryItem {
    bitcoin::Txid txid;
    std::int32_t height = 0;           // 0: unconfirmed; -1: unconfirmed with unconfirmed inputs
    std::optional<std::uint64_t> fee;  // unconfirmed transactions only, when it can be computed
    friend bool operator==(const HistoryItem&, const HistoryItem&) = default;
};

class Chain {
public:
    explicit Chain(ChainKind kind) : kind_(kind) {}

    ChainKind kind() const { return kind_; }

    // Appends a block with its raw header and the raw transactions it confirms, in order. Any
    // of them that were in the mempool leave it. A transaction that does not parse is a bug of
    // the test and aborts.
    void add_block(base::Bytes header, const std::vector<base::Bytes>& transactions);
    // Appends a block with its raw header that confirms every unconfirmed transaction.
    void confirm_mempool(base::Bytes header);
    // Adds an unconfirmed transaction; its txid.
    bitcoin::Txid add_to_mempool(base::Bytes transaction);
    // Forgets an unconfirmed transaction, as a server does when it is replaced or expires.
    void remove_from_mempool(const bitcoin::Txid& txid);
    // Drops the blocks above `height` (their transactions are forgotten), as in a reorganisation.
    void truncate(std::uint32_t height);

    // The height of the last block; the chain must have one.
    std::uint32_t tip_height() const;
    const std::vector<Block>& blocks() const { return blocks_; }
    const std::vector<bitcoin::Txid>& mempool() const { return mempool_; }
    // The raw header at `height`, or null.
    const base::Bytes* header(std::uint32_t height) const;
    // A known transaction, confirmed or not, or null.
    const base::Bytes* transaction(const bitcoin::Txid& txid) const;

    // The history of a script by its script hash in the protocol's hex form: confirmed
    // transactions in chain order, then unconfirmed ones.
    std::vector<HistoryItem> history(std::string_view script_hash) const;
    // The protocol's status of that history: the hex SHA-256 of "txid:height:" for each entry,
    // or nothing for an empty history.
    std::optional<std::string> status(std::string_view script_hash) const;

    // The script hash of a script in the protocol's hex form.
    static std::string script_hash_of(base::ByteSpan script);

    // What blockchain.estimatefee answers per target; other targets answer -1.
    std::map<std::uint32_t, double> fee_estimates;

private:
    // What the server needs of one transaction.
    struct Parsed {
        std::vector<bitcoin::OutPoint> spends;
        std::vector<base::Bytes> scripts;                  // of each output
        std::vector<std::optional<std::uint64_t>> values;  // explicit output values
        std::optional<std::uint64_t> fee;  // when the transaction states it (Liquid)
    };
    Parsed parse(const base::Bytes& transaction) const;
    void index() const;

    ChainKind kind_;
    std::vector<Block> blocks_;
    std::vector<bitcoin::Txid> mempool_;
    std::map<bitcoin::Txid, base::Bytes> transactions_;

    // Histories by script hash, rebuilt when the chain changed.
    mutable bool indexed_ = false;
    mutable std::map<std::string, std::vector<HistoryItem>, std::less<>> histories_;
};

}  // namespace fake_electrum
