// Builds Bitcoin fixture chains for the fake server: transactions paying wallet scripts, blocks
// (80-byte headers linked by their hashes, proof of work not met) that confirm them, and the
// values of every output made. Coins come from a faucet: a coinbase transaction made for each
// payment and paying a script of OP_TRUE, so that every spent output can be fetched. Everything
// is deterministic.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/block_header.h"
#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/transaction.h"
#include "testing/fakes/fake_electrum/src/chain.h"
#include "testing/fakes/fake_electrum/src/faucet.h"

namespace fake_electrum {

struct BitcoinOutput {
    bitcoin::Script script;
    std::uint64_t value = 0;
};

class BitcoinBuilder {
public:
    static constexpr std::uint64_t kDefaultFee = 1000;

    // A chain of one genesis block of the fixture's own.
    BitcoinBuilder();
    // A chain that starts from a network's real genesis block (its header alone), so that
    // wallets of that network, which know its hash, connect to it.
    explicit BitcoinBuilder(const bitcoin::BlockHeader& genesis);

    // An unconfirmed transaction paying `outputs` from a faucet coin made for it; its txid.
    bitcoin::Txid pay(const std::vector<BitcoinOutput>& outputs, std::uint64_t fee = kDefaultFee);
    // An unconfirmed transaction spending `inputs` (outputs that this builder made) to
    // `outputs`, the rest beyond the fee back to the faucet. Inputs that do not cover the
    // outputs and the fee are a bug of the test and abort.
    bitcoin::Txid spend(const std::vector<bitcoin::OutPoint>& inputs,
                        const std::vector<BitcoinOutput>& outputs, std::uint64_t fee = kDefaultFee);
    // Confirms every unconfirmed transaction in a new block; its height.
    std::uint32_t mine();
    // Drops the blocks above `height` and their transactions; later blocks follow from there.
    void reorganize(std::uint32_t height);
    // Forgets an unconfirmed transaction.
    void drop(const bitcoin::Txid& txid);

    const Chain& chain() const { return chain_; }
    const bitcoin::Transaction& transaction(const bitcoin::Txid& txid) const;
    // The block hash at `height`, in internal byte order.
    base::ByteArray<32> block_hash(std::uint32_t height) const;

private:
    bitcoin::Txid add(bitcoin::Transaction tx);

    Chain chain_{ChainKind::Bitcoin};
    std::map<bitcoin::Txid, bitcoin::Transaction> transactions_;
    std::uint64_t faucet_count_ = 0;
};

}  // namespace fake_electrum
