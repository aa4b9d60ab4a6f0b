/*
 * Pins down the byte form of block headers and what their hash covers, for the legacy form and the
 * dynamic-federation form. The headers come from the fixture, are serialised and parsed back, and
 * the hash is compared with a plain double SHA-256 over the serialised bytes with the signing part
 * cut off the end. Malformed and shortened bytes must be refused with one kind of error.
 */
#include "platform/elements/src/block_header.h"

#include <gtest/gtest.h>

#include "platform/base/src/hex.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/tests/fixture.h"

namespace {

using base::Bytes;
using elements::BlockHeader;
using elements::Error;

// A failed parse is recorded without ending the test, and the caller goes on with an empty header
// in place of reading a missing value.
BlockHeader parse_ok(const Bytes& bytes) {
    auto header = elements::parse_block_header(bytes);
    EXPECT_TRUE(header) << header.error().what();
    return header.value_or(BlockHeader{});
}

// The empty header is what a missing tip is stored as; its bytes must read back as itself.
TEST(BlockHeader, EmptyHeaderIsTheDefaultAndRoundTrips) {
    const BlockHeader empty;
    EXPECT_TRUE(empty.is_empty());
    EXPECT_TRUE(empty.is_dynafed());
    // The version is little-endian, so the form bit 0x80000000 prints as 00000080. With 64 bytes
    // of hashes, 8 of time and height and 3 closing zero bytes, the whole is 79 bytes.
    const Bytes bytes = elements::serialize(empty);
    // Version with only the form bit, zero hashes, time and height, two null parameter sets,
    // an empty witness.
    EXPECT_EQ(base::to_hex(bytes),
              "00000080" + std::string(64 * 2, '0') + std::string(16, '0') + "000000");
    EXPECT_TRUE(parse_ok(bytes).is_empty());

    // Each of these differs from the empty header in one thing. The first shows that the form
    // counts: a legacy header with every field at its default is still not empty.
    BlockHeader legacy;
    legacy.extension = elements::LegacyProof{};
    EXPECT_FALSE(legacy.is_empty());
    BlockHeader at_height_one;
    at_height_one.height = 1;
    EXPECT_FALSE(at_height_one.is_empty());
}

TEST(BlockHeader, BothFormsRoundTrip) {
    for (const BlockHeader& header : {fixture::legacy_header(), fixture::dynafed_header()}) {
        const Bytes bytes = elements::serialize(header);
        EXPECT_EQ(parse_ok(bytes), header);
        // Comparing the bytes again shows that parsing loses nothing which serialising would have
        // to make up.
        EXPECT_EQ(elements::serialize(parse_ok(bytes)), bytes);
        // The form bit is the serialised version's top bit, never the value's.
        EXPECT_EQ(bytes[3] & 0x80, header.is_dynafed() ? 0x80 : 0x00);
        // A dynafed header with this version is written as 0xa0000000, so its fourth byte is 0xa0.
        // Parsing takes the bit out again and keeps it only as the choice of extension.
        EXPECT_EQ(parse_ok(bytes).version, 0x20000000u);
    }
    // Null parameters on either side read back as null.
    BlockHeader header = fixture::dynafed_header();
    std::get<elements::DynafedExtension>(header.extension).proposed = elements::NullParams{};
    EXPECT_EQ(parse_ok(elements::serialize(header)), header);
}

// The block hash covers the header without what signs it, which is how the signers can sign
// the hash itself.
TEST(BlockHeader, HashLeavesOutTheSolutionAndTheWitnessOnly) {
    const BlockHeader legacy = fixture::legacy_header();
    const Bytes legacy_bytes = elements::serialize(legacy);
    // The solution is the last field: one length byte and 74 bytes of script. Cutting it off the
    // end leaves the bytes that are hashed.
    const std::size_t solution_size = 1 + 74;
    EXPECT_EQ(
        elements::block_hash(legacy).bytes,
        crypto::sha256d(base::ByteSpan(legacy_bytes).first(legacy_bytes.size() - solution_size))
            .bytes);

    BlockHeader changed = legacy;
    std::get<elements::LegacyProof>(changed.extension).solution.bytes.push_back(0x00);
    EXPECT_EQ(elements::block_hash(changed), elements::block_hash(legacy));
    // The solution is still altered here, but it was just shown not to matter, so the new hash is
    // due to the challenge, which the hash does cover.
    std::get<elements::LegacyProof>(changed.extension).challenge.bytes.push_back(0x00);
    EXPECT_NE(elements::block_hash(changed), elements::block_hash(legacy));

    const BlockHeader dynafed = fixture::dynafed_header();
    const Bytes dynafed_bytes = elements::serialize(dynafed);
    // One byte for the item count, one for the length of the empty first item, then 71 and 72
    // bytes with a length byte each: 147 in all, at the end of the header.
    const std::size_t witness_size = 1 + 1 + (1 + 71) + (1 + 72);
    EXPECT_EQ(
        elements::block_hash(dynafed).bytes,
        crypto::sha256d(base::ByteSpan(dynafed_bytes).first(dynafed_bytes.size() - witness_size))
            .bytes);
    changed = dynafed;
    std::get<elements::DynafedExtension>(changed.extension).signblock_witness.clear();
    EXPECT_EQ(elements::block_hash(changed), elements::block_hash(dynafed));
    std::get<elements::DynafedExtension>(changed.extension).proposed = elements::NullParams{};
    EXPECT_NE(elements::block_hash(changed), elements::block_hash(dynafed));

    // The same fields in the other form are another block.
    BlockHeader other_form = dynafed;
    other_form.extension = elements::LegacyProof{};
    EXPECT_NE(elements::block_hash(other_form), elements::block_hash(dynafed));
}

TEST(BlockHeader, RefusesMalformedBytes) {
    const Bytes dynafed = elements::serialize(fixture::dynafed_header());
    Bytes bad_form = dynafed;
    // The offset, 76, skips the version, two hashes, time and height and lands on the form byte of
    // the first parameter set. Adding a header field before the parameters would move it.
    bad_form[4 + 32 + 32 + 4 + 4] = 0x03;
    Bytes trailing = dynafed;
    trailing.push_back(0x00);
    struct Case {
        const char* name;
        Bytes bytes;
        std::string text;
    };
    const Case cases[] = {
        {"empty", {}, "unexpected end of data"},
        {"parameters form", bad_form, "invalid dynamic federation parameters form 3"},
        {"trailing byte", trailing, "1 bytes after the end"},
    };
    for (const auto& c : cases) {
        auto header = elements::parse_block_header(c.bytes);
        ASSERT_FALSE(header) << c.name;
        EXPECT_EQ(header.error().kind, Error::Kind::InvalidBlockHeader) << c.name;
        EXPECT_EQ(header.error().what(), c.text) << c.name;
    }
    for (const Bytes& valid : {dynafed, elements::serialize(fixture::legacy_header())}) {
        // Every cut short of the full length must fail, including one that falls exactly between
        // two fields, so no optional tail can go missing unnoticed. The full length is left out
        // because it parses.
        for (std::size_t size = 0; size < valid.size(); ++size) {
            auto header = elements::parse_block_header(base::ByteSpan(valid).first(size));
            ASSERT_FALSE(header) << size;
            EXPECT_EQ(header.error().kind, Error::Kind::InvalidBlockHeader);
        }
    }
}

}  // namespace
