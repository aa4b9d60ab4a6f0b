#include "platform/bitcoin/src/sighash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/crypto/src/tagged_hash.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using bitcoin::Script;
using bitcoin::SighashCache;
using bitcoin::TxOut;
using vector_loader::hex;
using vector_loader::load;

// The network's legacy digest cases: random transactions, scripts (with OP_CODESEPARATORs and
// cut pushes) and 32-bit types, SIGHASH_SINGLE past the last output among them. The results
// are written in display order.
TEST(Sighash, LegacyCases) {
    const auto cases = load("elements/src/test/data/sighash.json");
    int checked = 0;
    for (const auto& c : cases) {
        if (c.size() != 5) continue;  // the header line
        auto tx = bitcoin::parse_transaction(hex(c[0]));
        ASSERT_TRUE(tx) << c[0];
        const Script script(hex(c[1]));
        const auto index = c[2].get<std::size_t>();
        const auto type = static_cast<std::uint32_t>(c[3].get<std::int64_t>());
        auto digest = SighashCache(*tx).legacy(index, script, type);
        ASSERT_TRUE(digest);
        EXPECT_EQ(base::to_hex_reversed(digest->span()), c[4]) << "case " << checked;
        ++checked;
    }
    EXPECT_GT(checked, 400);
}

TEST(Sighash, Bip143Examples) {
    const auto vectors = load("bips/bip-0143/test-vectors.json");
    int checked = 0;
    for (const auto& example : vectors["examples"]) {
        // One example gives only the signed transaction and the preimage.
        if (!example.contains("unsigned_tx")) continue;
        auto tx = bitcoin::parse_transaction(hex(example["unsigned_tx"]));
        ASSERT_TRUE(tx);
        const SighashCache cache(*tx);
        for (const auto& s : example["sighashes"]) {
            // The vectors give the script code with its length prefix, as the preimage has it.
            auto code = hex(s["scriptCode"]);
            base::ByteSpan in(code);
            auto length = bitcoin::ByteReader(in).var_bytes();
            ASSERT_TRUE(length);
            const Script script(*length);
            auto digest =
                cache.segwit_v0(s["input_index"], script, s["amount"].get<std::uint64_t>(),
                                s["hash_type"].get<std::uint32_t>());
            ASSERT_TRUE(digest);
            EXPECT_EQ(base::to_hex(digest->span()), s["sighash"]) << example["example"];
            ++checked;
        }
    }
    EXPECT_GE(checked, 6);
}

// The P2WPKH script code is the P2PKH script of the key hash; another script is refused with
// the text that callers pass on.
TEST(Sighash, P2wpkhScriptCode) {
    crypto::Hash20 hash;
    hash[0] = 7;
    auto code = bitcoin::p2wpkh_script_code(bitcoin::p2wpkh_script(hash));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, bitcoin::p2pkh_script(hash));
    auto refused = bitcoin::p2wpkh_script_code(bitcoin::p2sh_script(hash));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().what(), "script is not a script pubkey for a p2wpkh output");
}

struct KeyPathVectors {
    bitcoin::Transaction tx;
    std::vector<TxOut> spent;
    nlohmann::json inputs;
};

KeyPathVectors key_path_vectors() {
    const auto vectors = load("bips/bip-0341/wallet-test-vectors.json");
    const auto& spending = vectors["keyPathSpending"][0];
    KeyPathVectors out;
    out.tx = *bitcoin::parse_transaction(hex(spending["given"]["rawUnsignedTx"]));
    for (const auto& u : spending["given"]["utxosSpent"]) {
        out.spent.push_back({u["amountSats"].get<std::uint64_t>(), Script(hex(u["scriptPubKey"]))});
    }
    out.inputs = spending["inputSpending"];
    return out;
}

TEST(Sighash, TaprootKeyPathVectors) {
    const auto v = key_path_vectors();
    const SighashCache cache(v.tx);
    for (const auto& input : v.inputs) {
        const auto index = input["given"]["txinIndex"].get<std::size_t>();
        const auto type = input["given"]["hashType"].get<std::uint8_t>();
        auto digest = cache.taproot(index, v.spent, type);
        ASSERT_TRUE(digest) << digest.error().what();
        EXPECT_EQ(base::to_hex(digest->span()), input["intermediary"]["sigHash"]) << index;
    }
}

// No published vector covers the script path or the annex, so the expected digests are built
// from a key-path message of the vectors: the spend type byte changes, the annex hash follows
// the input data, and the leaf hash, key version and code separator position end the message.
TEST(Sighash, TaprootScriptPathAndAnnexExtendTheKeyPathMessage) {
    const auto v = key_path_vectors();
    const SighashCache cache(v.tx);
    // Input 3 is signed with SIGHASH_ALL: its message ends with the input index, so every
    // extension is appended at the end.
    const auto& input = v.inputs[2];
    ASSERT_EQ(input["given"]["txinIndex"], 3);
    const auto message = hex(input["intermediary"]["sigMsg"]);
    const std::size_t spend_type_at = message.size() - 5;
    ASSERT_EQ(message[spend_type_at], 0x00);

    const crypto::TaggedHash tag("TapSighash");
    // The vectors' messages start with the epoch byte.
    auto digest_of = [&](const base::Bytes& m) { return base::to_hex(tag.hash(m).span()); };
    const base::Bytes annex{0x50, 0x01, 0x02};
    const bitcoin::TapLeafSpend leaf{bitcoin::tap_leaf_hash(Script(base::Bytes{0x51})), 7};

    base::Bytes with_annex = message;
    with_annex[spend_type_at] = 0x01;
    base::append(with_annex, crypto::sha256(base::Bytes{0x03, 0x50, 0x01, 0x02}).span());

    base::Bytes with_leaf = message;
    with_leaf[spend_type_at] = 0x02;
    base::append(with_leaf, leaf.leaf_hash.span());
    base::append(with_leaf, base::Bytes{0x00, 0x07, 0x00, 0x00, 0x00});

    base::Bytes with_both = with_annex;
    with_both[spend_type_at] = 0x03;
    base::append(with_both, leaf.leaf_hash.span());
    base::append(with_both, base::Bytes{0x00, 0x07, 0x00, 0x00, 0x00});

    EXPECT_EQ(base::to_hex(cache.taproot(3, v.spent, 0x01)->span()), digest_of(message));
    EXPECT_EQ(base::to_hex(cache.taproot(3, v.spent, 0x01, annex)->span()), digest_of(with_annex));
    EXPECT_EQ(base::to_hex(cache.taproot(3, v.spent, 0x01, std::nullopt, leaf)->span()),
              digest_of(with_leaf));
    EXPECT_EQ(base::to_hex(cache.taproot(3, v.spent, 0x01, annex, leaf)->span()),
              digest_of(with_both));
}

TEST(Sighash, TaprootRefusals) {
    const auto v = key_path_vectors();
    const SighashCache cache(v.tx);
    const std::vector<TxOut> too_few(v.spent.begin(), v.spent.end() - 1);
    EXPECT_FALSE(cache.taproot(v.tx.inputs.size(), v.spent, 0x00));
    EXPECT_FALSE(cache.taproot(0, too_few, 0x00));
    for (std::uint8_t type : {0x04, 0x80, 0x84, 0xff}) {
        EXPECT_FALSE(cache.taproot(0, v.spent, type)) << int(type);
    }
    EXPECT_FALSE(cache.taproot(0, v.spent, 0x01, base::Bytes{0x51}));
    EXPECT_FALSE(cache.taproot(0, v.spent, 0x01, base::Bytes{}));
    // The vectors' transaction has two outputs: SIGHASH_SINGLE of input 2 has no output.
    ASSERT_EQ(v.tx.outputs.size(), 2u);
    auto single = cache.taproot(2, v.spent, 0x03);
    ASSERT_FALSE(single);
    EXPECT_EQ(single.error().kind, bitcoin::Error::Kind::Sighash);
    EXPECT_TRUE(cache.taproot(1, v.spent, 0x03));
}

TEST(Sighash, LegacyAndSegwitRefuseAMissingInput) {
    const auto v = key_path_vectors();
    const SighashCache cache(v.tx);
    EXPECT_FALSE(cache.legacy(v.tx.inputs.size(), Script(), 1));
    EXPECT_FALSE(cache.segwit_v0(v.tx.inputs.size(), Script(), 0, 1));
}

}  // namespace
