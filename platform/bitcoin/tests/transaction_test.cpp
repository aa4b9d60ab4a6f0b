#include "platform/bitcoin/src/transaction.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using bitcoin::Error;
using bitcoin::parse_transaction;
using bitcoin::Transaction;
using vector_loader::hex;
using vector_loader::load;

// The transactions of the BIP-143 examples, unsigned (no witness) and signed (with witness).
TEST(Transaction, RoundTripsBip143Transactions) {
    const auto vectors = load("bips/bip-0143/test-vectors.json");
    for (const auto& example : vectors["examples"]) {
        for (const char* field : {"unsigned_tx", "signed_tx"}) {
            if (!example.contains(field)) continue;
            const auto bytes = hex(example[field]);
            auto tx = parse_transaction(bytes);
            ASSERT_TRUE(tx) << example["example"] << " " << field << ": " << tx.error().what();
            EXPECT_EQ(bitcoin::serialize(*tx), bytes) << example["example"];
        }
    }
}

// Ids, weight and virtual size of a segwit transaction (the first BIP-143 example, signed): the
// txid covers the bytes without witness, the wtxid all of them.
TEST(Transaction, IdsWeightAndVirtualSize) {
    const auto vectors = load("bips/bip-0143/test-vectors.json");
    const auto signed_bytes = hex(vectors["examples"][0]["signed_tx"]);
    const auto unsigned_bytes = hex(vectors["examples"][0]["unsigned_tx"]);
    auto tx = parse_transaction(signed_bytes);
    ASSERT_TRUE(tx);
    EXPECT_TRUE(tx->has_witness());
    const auto stripped = bitcoin::serialize_without_witness(*tx);
    EXPECT_EQ(bitcoin::txid(*tx).bytes, crypto::sha256d(stripped).bytes);
    EXPECT_EQ(bitcoin::wtxid(*tx).bytes, crypto::sha256d(signed_bytes).bytes);
    EXPECT_NE(bitcoin::txid(*tx).bytes, bitcoin::wtxid(*tx).bytes);
    EXPECT_EQ(bitcoin::weight(*tx), stripped.size() * 3 + signed_bytes.size());
    EXPECT_EQ(bitcoin::vsize(*tx), (bitcoin::weight(*tx) + 3) / 4);

    // Without a witness the two ids agree and the weight is four times the size.
    auto plain = parse_transaction(unsigned_bytes);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->has_witness());
    EXPECT_EQ(bitcoin::txid(*plain).bytes, bitcoin::wtxid(*plain).bytes);
    EXPECT_EQ(bitcoin::weight(*plain), unsigned_bytes.size() * 4);
}

TEST(Transaction, TxidTextIsReversed) {
    const auto vectors = load("liquid-generated/bitcoin.json");
    for (const auto& psbt : vectors["psbts"]) {
        auto tx = parse_transaction(hex(psbt["unsigned_tx_hex"]));
        ASSERT_TRUE(tx);
        EXPECT_EQ(bitcoin::txid(*tx).to_string(), psbt["unsigned_txid"]);
        auto parsed = bitcoin::Txid::parse(psbt["unsigned_txid"].get<std::string>());
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, bitcoin::txid(*tx));
    }
    EXPECT_FALSE(bitcoin::Txid::parse("00"));
}

// Every proper prefix of a transaction is refused, never read past its end; and bytes after a
// complete transaction are refused too.
TEST(Transaction, RefusesTruncatedAndTrailingBytes) {
    const auto vectors = load("bips/bip-0143/test-vectors.json");
    for (const auto& example : vectors["examples"]) {
        const auto bytes = hex(example["signed_tx"]);
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            auto tx = parse_transaction(base::ByteSpan(bytes).first(n));
            EXPECT_FALSE(tx) << "prefix of " << n << " bytes";
        }
        auto longer = bytes;
        longer.push_back(0x00);
        auto tx = parse_transaction(longer);
        ASSERT_FALSE(tx);
        EXPECT_EQ(tx.error().kind, Error::Kind::TrailingBytes);
    }
}

TEST(Transaction, RefusesMalformedWitnessForms) {
    struct Case {
        const char* name;
        std::string hex;
        Error::Kind kind;
    };
    // version 2 | marker 00 | flag | 1 input | 1 output | witness | lock time
    const std::string input = "01" + std::string(64, 'a') + "00000000" + "00" + "ffffffff";
    const std::string output =
        "01"
        "e803000000000000"
        "00";
    const Case cases[] = {
        {"flag 2",
         "02000000"
         "0002" +
             input + output +
             "00"
             "00000000",
         Error::Kind::InvalidTransaction},
        {"all witnesses empty",
         "02000000"
         "0001" +
             input + output +
             "00"
             "00000000",
         Error::Kind::InvalidTransaction},
        {"huge input count",
         "02000000"
         "fdffff"
         "00",
         Error::Kind::UnexpectedEnd},
        {"huge script length",
         "02000000"
         "01" +
             std::string(64, 'a') +
             "00000000"
             "fe00000010",
         Error::Kind::UnexpectedEnd},
        {"non-minimal count",
         "02000000"
         "fd0100",
         Error::Kind::NonMinimalCompactSize},
    };
    for (const auto& c : cases) {
        auto bytes = base::from_hex(c.hex);
        ASSERT_TRUE(bytes) << c.name;
        auto tx = parse_transaction(*bytes);
        ASSERT_FALSE(tx) << c.name;
        EXPECT_EQ(tx.error().kind, c.kind) << c.name << ": " << tx.error().what();
    }
}

// A transaction without inputs reads only in the form that does not take the zero count for
// the witness marker, which is how PSBTs carry unsigned transactions.
TEST(Transaction, ZeroInputsWithoutWitnessForm) {
    Transaction tx;
    tx.outputs.push_back({1000, bitcoin::Script(base::Bytes{0x51})});
    const auto bytes = bitcoin::serialize(tx);
    auto plain = parse_transaction(bytes, /*allow_witness=*/false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, tx);
    EXPECT_FALSE(parse_transaction(bytes, /*allow_witness=*/true));
}

}  // namespace
