/*
 * Makes deterministic Bitcoin transactions and blocks and feeds them in raw form to a Chain, which
 * does the indexing. pay() first makes a coinbase coin of the exact amount and then goes through
 * spend(), and both end in add(), which puts the transaction in the mempool until mine() confirms
 * it. The parsed transactions are kept here too, since spend() needs the values of the outputs it
 * uses up.
 */
#include "testing/fakes/fake_electrum/src/bitcoin_builder.h"

#include "platform/base/src/assert.h"
#include "platform/bitcoin/src/byte_stream.h"
#include "platform/crypto/src/hash.h"
#include "testing/fakes/fake_electrum/src/merkle.h"

namespace fake_electrum {
namespace {

constexpr std::uint32_t kBlockInterval = 600;
// The easiest target there is, as test networks use.
constexpr std::uint32_t kBits = 0x207fffff;

}  // namespace

BitcoinBuilder::BitcoinBuilder() {
    // On an empty chain this makes block 0, with a zero previous hash and no transactions.
    mine();
}

BitcoinBuilder::BitcoinBuilder(const bitcoin::BlockHeader& genesis) {
    chain_.add_block(bitcoin::serialize(genesis), {});
}

bitcoin::Txid BitcoinBuilder::pay(const std::vector<BitcoinOutput>& outputs, std::uint64_t fee) {
    std::uint64_t needed = fee;
    for (const BitcoinOutput& output : outputs) needed += output.value;
    bitcoin::Transaction faucet;
    bitcoin::TxIn coinbase;
    // A zero txid with index 0xffffffff marks a coinbase input, which Chain leaves out of the
    // spends.
    coinbase.prevout = {bitcoin::Txid{}, 0xffffffff};
    coinbase.script_sig = faucet_coinbase_script(++faucet_count_);
    faucet.inputs.push_back(std::move(coinbase));
    // The coin is exact: an output of 5000 and a fee of 1000 make a coin of 6000, so spend() has
    // nothing left to give back.
    faucet.outputs.push_back({needed, faucet_script()});
    const bitcoin::Txid faucet_id = add(std::move(faucet));
    return spend({{faucet_id, 0}}, outputs, fee);
}

bitcoin::Txid BitcoinBuilder::spend(const std::vector<bitcoin::OutPoint>& inputs,
                                    const std::vector<BitcoinOutput>& outputs, std::uint64_t fee) {
    bitcoin::Transaction tx;
    std::uint64_t left = 0;
    for (const bitcoin::OutPoint& outpoint : inputs) {
        const bitcoin::Transaction& source = transaction(outpoint.txid);
        VM_ASSERT(outpoint.vout < source.outputs.size(), "the output must have been made here");
        left += source.outputs[outpoint.vout].value;
        bitcoin::TxIn in;
        in.prevout = outpoint;
        tx.inputs.push_back(std::move(in));
    }
    std::uint64_t owed = fee;
    for (const BitcoinOutput& output : outputs) {
        owed += output.value;
        tx.outputs.push_back({output.value, output.script});
    }
    VM_ASSERT(left >= owed, "the inputs must cover the outputs and the fee");
    // Without this output the rest would silently become extra fee.
    if (left > owed) tx.outputs.push_back({left - owed, faucet_script()});
    return add(std::move(tx));
}

bitcoin::Txid BitcoinBuilder::add(bitcoin::Transaction tx) {
    // Serialized before the move on the next line empties tx.
    const bitcoin::Txid id = chain_.add_to_mempool(bitcoin::serialize(tx));
    transactions_.emplace(id, std::move(tx));
    return id;
}

std::uint32_t BitcoinBuilder::mine() {
    // The number of blocks so far is the height of the new one.
    const auto height = static_cast<std::uint32_t>(chain_.blocks().size());
    bitcoin::ByteWriter header;
    header.u32(kFixtureBlockVersion);
    header.bytes(height > 0 ? block_hash(height - 1).span() : base::ByteArray<32>{}.span());
    // The root must be taken before confirm_mempool empties the mempool, and in the same order
    // that the block will list the txids.
    header.bytes(merkle_root(chain_.mempool()).span());
    header.u32(fixture_block_time(height, kBlockInterval));
    header.u32(kBits);
    header.u32(0);  // nonce
    chain_.confirm_mempool(header.take());
    return height;
}

void BitcoinBuilder::reorganize(std::uint32_t height) {
    chain_.truncate(height);
}

void BitcoinBuilder::drop(const bitcoin::Txid& txid) {
    chain_.remove_from_mempool(txid);
}

const bitcoin::Transaction& BitcoinBuilder::transaction(const bitcoin::Txid& txid) const {
    auto found = transactions_.find(txid);
    VM_ASSERT(found != transactions_.end(), "the transaction must have been made here");
    return found->second;
}

base::ByteArray<32> BitcoinBuilder::block_hash(std::uint32_t height) const {
    const base::Bytes* header = chain_.header(height);
    VM_ASSERT(header != nullptr, "the block must exist");
    // The double SHA-256 of the raw header, not reversed, as the next header's previous-hash field
    // needs it.
    return base::ByteArray<32>(crypto::sha256d(*header).bytes);
}

}  // namespace fake_electrum
