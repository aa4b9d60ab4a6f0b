// Block headers: the genesis block of every network hashes to the hash its chain starts from,
// headers read back as written, and any length but 80 is refused.
#include "platform/bitcoin/src/block_header.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"

namespace {

using bitcoin::Network;

TEST(BlockHeader, GenesisBlocksHashToTheirChainsFirstHash) {
    struct Case {
        Network network;
        std::string hash;
    };
    const Case cases[] = {
        {Network::Bitcoin, "000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f"},
        {Network::Testnet, "000000000933ea01ad0ee984209779baaec3ced90fa3f408719526f8d77f4943"},
        {Network::Testnet4, "00000000da84f2bafbbc53dee25a72ae507ff4914b867c565be350b0da8bf043"},
        {Network::Signet, "00000008819873e925422c1ff0f99f7cc9bbb232af63a077a480a3633bee1ef6"},
        {Network::Regtest, "0f9188f13cb7b2c71f2a335e3a4fc328bf5beb436012afca590b1a11466e2206"},
    };
    for (const Case& c : cases) {
        // Adds the network's name to a failure, since the checks below would otherwise show only
        // two hashes.
        SCOPED_TRACE(std::string(bitcoin::to_string(c.network)));
        // Printing and parsing are both checked because the display order of a hash is the reverse
        // of its stored order; a reversal missing on one side would show here.
        EXPECT_EQ(bitcoin::genesis_block_hash(c.network).to_string(), c.hash);
        EXPECT_EQ(bitcoin::BlockHash::parse(c.hash), bitcoin::genesis_block_hash(c.network));
    }
}

TEST(BlockHeader, ReadsBackTheEightyBytesItWrites) {
    // The main network's block 1.
    const std::string hex =
        "010000006fe28c0ab6f1b372c1a6a246ae63f74f931e8365e15a089c68d6190000000000982051fd1e4ba744"
        "bbbe680e1fee14677ba1a3c3540bf7b1cdb606e857233e0e61bc6649ffff001d01e36299";
    // The literal is split only for width: the two parts join into 160 digits, which are 80 bytes.
    const base::Bytes bytes = *base::from_hex(hex);
    const auto header = bitcoin::parse_block_header(bytes);
    ASSERT_TRUE(header) << header.error().what();
    // This field holds the previous hash in internal order, so the bytes start 6fe28c0a while the
    // genesis hash prints with its zeros first.
    EXPECT_EQ(header->prev_block_hash, bitcoin::genesis_block_hash(Network::Bitcoin));
    // Integers are little-endian: the bytes 61 bc 66 49 read as 0x4966bc61, which is 1231469665.
    // The nonce bytes 01 e3 62 99 likewise give 0x9962e301, or 2573394689.
    EXPECT_EQ(header->time, 1231469665u);
    EXPECT_EQ(header->nonce, 2573394689u);
    // Writing the header back also covers the fields not compared one by one, such as the version
    // and the merkle root.
    EXPECT_EQ(bitcoin::serialize(*header), bytes);
    EXPECT_EQ(bitcoin::block_hash(*header).to_string(),
              "00000000839a8e6886ab5951d76f411475428afc90947ee320161bbf18eb6048");
}

TEST(BlockHeader, RefusesEveryOtherLength) {
    // Empty input, one byte either side of 80, and the length of two headers: surplus bytes are an
    // error and are not left unread. The message must name the length received.
    for (const std::size_t size : {0u, 79u, 81u, 160u}) {
        const auto header = bitcoin::parse_block_header(base::Bytes(size, 0));
        ASSERT_FALSE(header) << size;
        EXPECT_EQ(header.error().kind, bitcoin::Error::Kind::InvalidBlockHeader);
        EXPECT_EQ(header.error().what(), "a block header is 80 bytes, not " + std::to_string(size));
    }
}

}  // namespace
