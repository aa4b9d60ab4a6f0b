/*
 * Tests the Bitcoin fixture builder and the chain it fills, with no server or socket involved. The
 * builder makes payments, spends and blocks, and the tests read the result back through the
 * chain's headers, transactions, histories and statuses. Expected hashes are worked out here from
 * raw bytes, so a mistake in the builder's own hashing would show. Unconfirmed transactions stay
 * in the mempool until a block takes them in, so the point at which a test mines decides the
 * heights it expects.
 */
#include "testing/fakes/fake_electrum/src/bitcoin_builder.h"

#include <gtest/gtest.h>

#include "platform/base/src/hex.h"
#include "platform/crypto/src/hash.h"

namespace fake_electrum {
namespace {

// The shape of a version 0 witness program with a 20-byte hash. Repeating the tag twenty times
// gives a different script for each tag, hence a separate history.
bitcoin::Script wallet_script(std::uint8_t tag) {
    bitcoin::Script script;
    script.push_opcode(0x00).push_data(base::Bytes(20, tag));
    return script;
}

std::string hash_of(std::uint8_t tag) {
    return Chain::script_hash_of(wallet_script(tag).span());
}

TEST(BitcoinBuilder, MinesEightyByteHeadersLinkedByTheirHashes) {
    // A new builder already holds block 0, so two calls to mine() bring the tip to height 2.
    BitcoinBuilder builder;
    const bitcoin::Txid paid = builder.pay({{wallet_script(1), 5000}});
    builder.mine();
    builder.mine();
    const Chain& chain = builder.chain();
    ASSERT_EQ(chain.tip_height(), 2u);
    for (std::uint32_t height = 1; height <= 2; ++height) {
        const base::Bytes& header = *chain.header(height);
        ASSERT_EQ(header.size(), 80u);
        // Bytes 4 to 35 of a header, right after the 4-byte version, hold the hash of the block
        // before it.
        EXPECT_TRUE(std::equal(header.begin() + 4, header.begin() + 36,
                               builder.block_hash(height - 1).begin()));
    }
    EXPECT_EQ(builder.block_hash(1), base::ByteArray<32>(crypto::sha256d(*chain.header(1)).bytes));
    // Block 1 confirms the faucet coin and the payment; its merkle root covers both.
    ASSERT_EQ(chain.blocks()[1].txids.size(), 2u);
    EXPECT_EQ(chain.blocks()[1].txids[1], paid);
    const auto& txids = chain.blocks()[1].txids;
    // With two transactions the merkle root is one double SHA-256 over both txids joined in block
    // order; the header keeps it in bytes 36 to 67.
    const auto root = crypto::sha256d({txids[0].span(), txids[1].span()});
    EXPECT_TRUE(
        std::equal(chain.header(1)->begin() + 36, chain.header(1)->begin() + 68, root.begin()));
}

TEST(BitcoinBuilder, ListsHistoriesAsAServerDoes) {
    BitcoinBuilder builder;
    const bitcoin::Txid funding = builder.pay({{wallet_script(1), 5000}, {wallet_script(2), 10}});
    builder.mine();
    // Both spends stay unconfirmed because nothing is mined after them. The first takes the 5000
    // coin: 5000 - 4000 - 600 leaves the change of 400 checked below.
    const bitcoin::Txid spending = builder.spend({{funding, 0}}, {{wallet_script(3), 4000}}, 600);
    const bitcoin::Txid chained = builder.spend({{spending, 0}}, {{wallet_script(4), 3000}}, 400);

    const Chain& chain = builder.chain();
    // Confirmed first, then unconfirmed with their fees; a spend shows in the spent script's
    // history as well, and one spending an unconfirmed output has height -1.
    EXPECT_EQ(chain.history(hash_of(1)),
              (std::vector<HistoryItem>{{funding, 1, std::nullopt}, {spending, 0, 600}}));
    EXPECT_EQ(chain.history(hash_of(2)), (std::vector<HistoryItem>{{funding, 1, std::nullopt}}));
    EXPECT_EQ(chain.history(hash_of(3)),
              (std::vector<HistoryItem>{{spending, 0, 600}, {chained, -1, 400}}));
    EXPECT_EQ(builder.transaction(spending).outputs.size(), 2u);  // change of 400 to the faucet

    // A status is the SHA-256 of "txid:height:" for the history's entries; script 2 has just one,
    // at height 1.
    const std::string expected_status =
        base::to_hex(crypto::sha256(base::to_bytes(funding.to_string() + ":1:")).span());
    EXPECT_EQ(chain.status(hash_of(2)), expected_status);
    // A script with no history has no status at all, rather than the hash of an empty text.
    EXPECT_EQ(chain.status(hash_of(9)), std::nullopt);

    builder.drop(chained);
    EXPECT_EQ(builder.chain().history(hash_of(4)), std::vector<HistoryItem>{});
    // Going back to block 0 removes block 1 with the funding payment, and the unconfirmed spend of
    // that payment leaves the history too.
    builder.reorganize(0);
    EXPECT_TRUE(builder.chain().history(hash_of(1)).empty());
    EXPECT_EQ(builder.chain().transaction(funding), nullptr);
}

TEST(Chain, TakesBlocksMadeByHand) {
    BitcoinBuilder source;
    const bitcoin::Txid paid = source.pay({{wallet_script(5), 800}});
    const base::Bytes raw = *source.chain().transaction(paid);

    Chain chain(ChainKind::Bitcoin);
    // The first block added gets height 0. Headers are taken as given: neither this one nor the
    // next is a real header linked to its parent.
    chain.add_block(base::Bytes(80, 0), {});
    EXPECT_EQ(chain.add_to_mempool(raw), paid);
    EXPECT_EQ(chain.mempool(), std::vector{paid});
    // A block that contains a mempool transaction takes it out of the mempool, so it isn't listed
    // twice.
    chain.add_block(base::Bytes(80, 1), {raw});
    EXPECT_TRUE(chain.mempool().empty());
    EXPECT_EQ(chain.tip_height(), 1u);
    EXPECT_EQ(*chain.header(1), base::Bytes(80, 1));
    EXPECT_EQ(chain.header(2), nullptr);
    // The faucet coin it spends is not in this chain: the spend shows for the new output only.
    EXPECT_EQ(chain.history(hash_of(5)), (std::vector<HistoryItem>{{paid, 1, std::nullopt}}));
}

}  // namespace
}  // namespace fake_electrum
