/*
 * Checks the transaction codec and the figures derived from it: ids, weights and virtual sizes.
 * The tests for well-formed data parse bytes or build a fixture, serialise the transaction and
 * demand the same bytes or the same value back, with parse_ok reporting a failed parse. The
 * expected numbers come from vector files, so they do not depend on the code under test. The
 * refusal tests start from bytes the serialiser made, damage one thing and compare the error's
 * kind, and in the table its exact text too.
 */
#include "platform/elements/src/transaction.h"

#include <gtest/gtest.h>

#include "platform/base/src/hex.h"
#include "platform/elements/tests/fixture.h"
#include "platform/elements/tests/published_transactions.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using base::Bytes;
using elements::Error;
using elements::Transaction;
using vector_loader::hex;
using vector_loader::load;

// The error is read only when the check fails, since gtest evaluates the streamed message only
// then. A failed parse is recorded and an empty transaction returned, so the caller goes on.
Transaction parse_ok(const Bytes& bytes) {
    auto tx = elements::parse_transaction(bytes);
    EXPECT_TRUE(tx) << tx.error().what();
    return tx.value_or(Transaction{});
}

TEST(Transaction, PublishedTransactionsRoundTripWithTheirSizes) {
    const auto vectors = load("elips/elip-0200/test-vectors.json");
    for (const auto& c : vectors["cases"]) {
        SCOPED_TRACE(c["description"].get<std::string>());
        const Bytes bytes = hex(c["tx"]);
        // Serialising must give back the input bytes exactly, so a field that was dropped or
        // normalised while parsing shows up even if no getter reveals it.
        const Transaction tx = parse_ok(bytes);
        EXPECT_EQ(elements::serialize(tx), bytes);
        EXPECT_EQ(elements::weight(tx), c["weight"].get<std::size_t>());
        EXPECT_EQ(elements::vsize(tx), c["virtual_size"].get<std::size_t>());
        EXPECT_EQ(elements::discount_weight(tx), c["discount_weight"].get<std::size_t>());
        EXPECT_EQ(elements::discount_vsize(tx), c["discount_virtual_size"].get<std::size_t>());
    }
}

TEST(Transaction, IssuanceAndCoinbaseTransactionsRoundTrip) {
    auto transactions = published::elip_page_transactions("elips/elip-0203/test-vectors.mediawiki");
    // A fixed count, so that the loop cannot pass by finding nothing and the indices 0 and 1 used
    // below exist.
    ASSERT_EQ(transactions.size(), 4u);
    for (const Bytes& bytes : transactions) {
        const Transaction tx = parse_ok(bytes);
        EXPECT_EQ(elements::serialize(tx), bytes);
        // Each spends its first input into a new issuance whose amounts and token proofs sit in
        // the input and its witness.
        ASSERT_TRUE(tx.inputs[0].issuance);
        EXPECT_FALSE(tx.inputs[0].issuance->is_reissuance());
        EXPECT_FALSE(tx.inputs[0].is_pegin);
        // The issuance flag travels in the serialised index. An index below the flag's value shows
        // that the parser took the bit off and left the plain output number.
        EXPECT_LT(tx.inputs[0].prevout.vout, elements::kOutPointIssuanceFlag);
    }
    // The first blinds both amounts, the second shows them.
    const Transaction blinded = parse_ok(transactions[0]);
    EXPECT_TRUE(blinded.inputs[0].issuance->amount.is_confidential());
    EXPECT_FALSE(blinded.inputs[0].witness.issuance_amount_range_proof.empty());
    const Transaction explicit_issuance = parse_ok(transactions[1]);
    // Asserted rather than expected, because the next check dereferences the explicit value.
    ASSERT_TRUE(explicit_issuance.inputs[0].issuance->inflation_keys.is_explicit());
    // The product is 2,000,000,000,000,000, too large for 32 bits, hence the ull operands.
    EXPECT_EQ(*explicit_issuance.inputs[0].issuance->inflation_keys.explicit_value(),
              20'000'000ull * 100'000'000ull);

    transactions = published::elip_page_transactions("elips/elip-0204/test-vectors.mediawiki");
    ASSERT_EQ(transactions.size(), 4u);
    // Records that the coinbase branch ran; without it the check inside the loop could be skipped
    // for all four transactions unnoticed.
    bool coinbase_seen = false;
    for (const Bytes& bytes : transactions) {
        const Transaction tx = parse_ok(bytes);
        EXPECT_EQ(elements::serialize(tx), bytes);
        if (tx.inputs[0].is_coinbase()) {
            coinbase_seen = true;
            EXPECT_FALSE(tx.inputs[0].issuance);
        }
    }
    EXPECT_TRUE(coinbase_seen);
}

TEST(Transaction, GeneratedTransactionsHaveTheirTxids) {
    const auto vectors = load("liquid-generated/unblind.json");
    for (const auto& c : vectors["cases"]) {
        const Bytes bytes = hex(c["tx_hex"]);
        const Transaction tx = parse_ok(bytes);
        EXPECT_EQ(elements::serialize(tx), bytes) << c["id"];
        EXPECT_EQ(elements::txid(tx).to_string(), c["txid"].get<std::string>()) << c["id"];
        EXPECT_TRUE(tx.outputs.back().is_fee()) << c["id"];
    }
}

// Inputs with a blinded issuance, a reissuance and a peg-in, which no published transaction has.
TEST(Transaction, IssuanceAndPeginInputsRoundTrip) {
    const Transaction tx = fixture::issuing_transaction();
    const Bytes bytes = elements::serialize(tx);
    EXPECT_EQ(parse_ok(bytes), tx);

    // The flags sit in the top bits of each serialised index: an issuance and a peg-in.
    const std::size_t first_index = 4 + 1 + 1 + 32;
    // Offset 38 skips the version (4 bytes), the flag (1), the input count (1) and the previous
    // txid (32). The index is little-endian: 07 00 00 80 is 0x80000007, output 7 with the top bit
    // set for the issuance.
    EXPECT_EQ(base::to_hex(base::ByteSpan(bytes).subspan(first_index, 4)), "07000080");
    ASSERT_EQ(parse_ok(bytes).inputs[1].prevout.vout, 9u);
    EXPECT_TRUE(parse_ok(bytes).inputs[1].is_pegin);
}

TEST(Transaction, TxidLeavesOutTheWitnessAndWtxidDoesNot) {
    Transaction tx = fixture::issuing_transaction();
    const auto txid = elements::txid(tx);
    const auto wtxid = elements::wtxid(tx);
    EXPECT_NE(txid.bytes, wtxid.bytes);

    // Both edits touch witness data only, one on an output and one on an input, so the wtxid must
    // move while the txid stays.
    tx.outputs[0].witness.range_proof.push_back(0x01);
    tx.inputs[1].witness.pegin_witness.push_back({0x02});
    EXPECT_EQ(elements::txid(tx), txid);
    EXPECT_NE(elements::wtxid(tx), wtxid);

    // The script is outside the witness. This edit shows that the txid does react to a change, so
    // the equality above means something.
    tx.outputs[0].script_pubkey.bytes.push_back(0x51);
    EXPECT_NE(elements::txid(tx), txid);
}

TEST(Transaction, WithoutWitnessTheFlagIsZeroAndWtxidIsTxid) {
    Transaction tx = fixture::issuing_transaction();
    for (auto& in : tx.inputs) in.witness = {};
    for (auto& out : tx.outputs) out.witness = {};
    const Bytes bytes = elements::serialize(tx);
    // Byte 4 is the flag, straight after the four version bytes.
    EXPECT_EQ(bytes[4], 0x00);
    EXPECT_EQ(bytes, elements::serialize_without_witness(tx));
    EXPECT_EQ(elements::txid(tx).bytes, elements::wtxid(tx).bytes);
    // Weight counts bytes outside the witness four times and witness bytes once, so with no
    // witness it is four times the size.
    EXPECT_EQ(elements::weight(tx), 4 * bytes.size());
    EXPECT_EQ(parse_ok(bytes), tx);
}

TEST(Transaction, RefusesMalformedBytes) {
    const Bytes valid = elements::serialize(fixture::explicit_transaction());
    // Returns a changed copy, so each case differs from the valid bytes in one place and the cases
    // do not affect each other.
    auto with = [&](std::size_t at, std::uint8_t byte) {
        Bytes out = valid;
        out[at] = byte;
        return out;
    };
    Bytes trailing = valid;
    trailing.push_back(0x00);
    // A flag of 1 followed by nothing but empty proofs and stacks.
    Bytes superfluous = valid;
    superfluous[4] = 0x01;
    // Six zero lengths: four for the input's two issuance proofs, script witness and peg-in
    // witness, two for the output's surjection and range proofs.
    superfluous.insert(superfluous.end(), 4 + 2, 0x00);
    // An explicit asset takes 33 bytes (prefix and 32-byte id) and an explicit value 9 (prefix and
    // 8-byte amount). The value prefix is therefore at asset + 33 and the nonce prefix at asset +
    // 42.
    const std::size_t asset = fixture::kExplicitAssetOffset;
    struct Case {
        const char* name;
        Bytes bytes;
        std::string text;
    };
    const Case cases[] = {
        {"empty", {}, "unexpected end of data"},
        {"flag 2", with(4, 0x02), "unknown transaction optional data"},
        {"asset prefix", with(asset, 0x05), "invalid confidential asset prefix 0x05"},
        {"value prefix", with(asset + 33, 0x0a), "invalid confidential value prefix 0x0a"},
        {"nonce prefix", with(asset + 33 + 9, 0x08), "invalid confidential nonce prefix 0x08"},
        {"trailing byte", trailing, "1 bytes after the end"},
        {"empty witness", superfluous, "superfluous witness record"},
    };
    // The unchanged bytes must parse, or the refusals below would say nothing about the single
    // change in each case.
    ASSERT_TRUE(elements::parse_transaction(valid));
    for (const auto& c : cases) {
        auto tx = elements::parse_transaction(c.bytes);
        ASSERT_FALSE(tx) << c.name;
        EXPECT_EQ(tx.error().kind, Error::Kind::InvalidTransaction) << c.name;
        EXPECT_EQ(tx.error().what(), c.text) << c.name;
    }
}

// A transaction cut short anywhere is refused, never read past its end.
TEST(Transaction, RefusesEveryTruncation) {
    const Bytes valid = elements::serialize(fixture::issuing_transaction());
    // Runs from the empty input to one byte short of the whole, so cuts fall inside fields as well
    // as between them.
    for (std::size_t size = 0; size < valid.size(); ++size) {
        auto tx = elements::parse_transaction(base::ByteSpan(valid).first(size));
        ASSERT_FALSE(tx) << size;
        EXPECT_EQ(tx.error().kind, Error::Kind::InvalidTransaction);
    }
}

// An input or output count that the bytes cannot hold is refused before anything is reserved.
TEST(Transaction, RefusesCountsBeyondTheData) {
    // Version 2 and flag 0, then only 0xff bytes from the place where the input count begins.
    const Bytes huge_inputs = *base::from_hex("0200000000ffffffffffffffff");
    auto tx = elements::parse_transaction(huge_inputs);
    ASSERT_FALSE(tx);
    EXPECT_EQ(tx.error().what(), "unexpected end of data");
}

TEST(Transaction, FeeOutputIsExplicitWithAnEmptyScript) {
    elements::TxOut fee;
    fee.asset = elements::AssetId{};
    fee.value = std::uint64_t{250};
    EXPECT_TRUE(fee.is_fee());
    fee.script_pubkey = elements::Script(Bytes{0x51});
    EXPECT_FALSE(fee.is_fee());
    // An empty script alone does not make a fee: this output keeps its blinded amounts and loses
    // only its script.
    elements::TxOut blinded = fixture::issuing_transaction().outputs[0];
    blinded.script_pubkey = {};
    EXPECT_FALSE(blinded.is_fee());
}

}  // namespace
