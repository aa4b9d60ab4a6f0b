/*
 * Checks the legacy, segwit v0 and taproot signature digests of Elements transactions. Segwit v0
 * and taproot digests are compared with generated JSON cases, while legacy digests are compared
 * with hashes of messages written out by hand. The helpers turn a JSON case into a transaction,
 * its spent outputs and its genesis hash; a SighashCache built over the transaction then gives
 * each digest as a value or an error. Refusals are compared by kind and full text, so rewording a
 * message in the library breaks these tests.
 */
#include "platform/elements/src/sighash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/byte_stream.h"
#include "platform/elements/src/network.h"
#include "platform/elements/src/taproot.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using elements::Error;
using elements::SighashCache;
using elements::Transaction;
using elements::TxOut;
using vector_loader::fixed;
using vector_loader::hex;

// Uses EXPECT because ASSERT returns void and can't stand in a function with a result. A case that
// doesn't parse is recorded as a failure and goes on as an empty transaction.
Transaction tx_of(const nlohmann::json& c) {
    auto tx = elements::parse_transaction(hex(c["tx_hex"]));
    EXPECT_TRUE(tx) << c["id"];
    return tx.value_or(Transaction{});
}

// Decodes one serialized field with the given reader. The reader must use up all the bytes, so a
// value followed by stray bytes fails as well as one cut short.
template <class Read>
auto field(const nlohmann::json& text, Read read) {
    const auto bytes = hex(text);
    bitcoin::ByteReader r(bytes);
    auto value = read(r);
    EXPECT_TRUE(value && r.empty()) << text;
    return *value;
}

// Keeps the order of the JSON array, which has to follow the inputs: the taproot digest takes one
// spent output per input. Assets and values go through the confidential readers because the cases
// hold them in serialized form.
std::vector<TxOut> prevouts_of(const nlohmann::json& c) {
    std::vector<TxOut> out;
    for (const auto& p : c["prevouts"]) {
        TxOut o;
        o.script_pubkey = bitcoin::Script(hex(p["script_pubkey"]));
        o.asset = field(p["asset"], elements::read_confidential_asset);
        o.value = field(p["value"], elements::read_confidential_value);
        out.push_back(o);
    }
    return out;
}

elements::BlockHash genesis_of(const nlohmann::json& c) {
    return *elements::BlockHash::parse(c["genesis_block_hash_display"].get<std::string>());
}

TEST(Sighash, SegwitV0DigestsMatchTheGeneratedCases) {
    const auto vectors = vector_loader::load("liquid-generated/sighash_elements.json");
    for (const auto& c : vectors["segwit_v0"]) {
        SCOPED_TRACE(c["id"].get<std::string>());
        const Transaction tx = tx_of(c);
        // A field lost or changed in parsing shows up here, apart from any error in the digest
        // itself.
        EXPECT_EQ(elements::txid(tx).to_string(), c["txid"]);
        const SighashCache cache(tx);
        auto digest = cache.segwit_v0(c["input_index"].get<std::size_t>(),
                                      bitcoin::Script(hex(c["script_code"])),
                                      field(c["spent_value"], elements::read_confidential_value),
                                      c["sighash_type"].get<std::uint32_t>());
        ASSERT_TRUE(digest) << digest.error().what();
        EXPECT_EQ(base::to_hex(digest->span()), c["sighash"]);
    }
}

TEST(Sighash, TaprootDigestsMatchTheGeneratedCases) {
    const auto vectors = vector_loader::load("liquid-generated/sighash_elements.json");
    const auto liquid = elements::network_params(elements::Network::Liquid).genesis_block_hash;
    // Both kinds share one loop. A case counts as a script path spend when it has a leaf_script;
    // otherwise leaf stays empty and the key path digest is made.
    for (const char* kind : {"taproot_key_path", "taproot_script_path"}) {
        for (const auto& c : vectors[kind]) {
            SCOPED_TRACE(c["id"].get<std::string>());
            const Transaction tx = tx_of(c);
            // Ties the built-in Liquid parameters to the cases, since the genesis hash goes into
            // the digest.
            EXPECT_EQ(genesis_of(c), liquid);
            std::optional<elements::TapLeafSpend> leaf;
            if (c.contains("leaf_script")) {
                // The leaf hash is computed from script and version and checked by itself first,
                // so a wrong leaf hash can be told from a wrong digest.
                const auto leaf_hash = elements::tap_leaf_hash(
                    bitcoin::Script(hex(c["leaf_script"])), c["leaf_version"].get<std::uint8_t>());
                EXPECT_EQ(base::to_hex(leaf_hash.span()), c["tapleaf_hash"]);
                leaf = elements::TapLeafSpend{leaf_hash,
                                              c["codeseparator_position"].get<std::uint32_t>()};
            }
            const SighashCache cache(tx);
            auto digest = cache.taproot(c["input_index"].get<std::size_t>(), prevouts_of(c),
                                        c["sighash_type"].get<std::uint8_t>(), genesis_of(c),
                                        std::nullopt, leaf);
            ASSERT_TRUE(digest) << digest.error().what();
            EXPECT_EQ(base::to_hex(digest->span()), c["sighash"]);
        }
    }
}

TEST(Sighash, RefusesSingleWithoutItsOutputInTaproot) {
    const auto vectors = vector_loader::load("liquid-generated/sighash_elements.json");
    // Without this count, an empty list would let the loop pass with nothing tested.
    ASSERT_EQ(vectors["taproot_invalid"].size(), 2u);
    for (const auto& c : vectors["taproot_invalid"]) {
        SCOPED_TRACE(c["id"].get<std::string>());
        const Transaction tx = tx_of(c);
        const auto index = c["input_index"].get<std::size_t>();
        auto digest = SighashCache(tx).taproot(
            index, prevouts_of(c), c["sighash_type"].get<std::uint8_t>(), genesis_of(c));
        ASSERT_FALSE(digest);
        EXPECT_EQ(digest.error(),
                  Error(Error::Kind::Sighash, "SIGHASH_SINGLE for input " + std::to_string(index) +
                                                  " without an output of the same index"));
    }
}

// No published vectors exist for the legacy digest: each case spells out the message as the
// definition builds it (the transaction without the flag byte, the signed input's script code,
// other inputs' scripts empty, each input followed by its issuance, then the type), so the
// digest is checked against bytes written down here rather than against the code.
TEST(Sighash, LegacyDigestSignsTheMessageOfItsDefinition) {
    // Repeats a hex byte: rep("11", 32) gives 64 characters, the text of 32 bytes.
    auto rep = [](const char* byte, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += byte;
        return out;
    };
    Transaction tx;
    tx.version = 2;
    elements::TxIn issuing;
    // Hashes made of one repeated byte read the same in either direction, so byte order can't
    // affect the expected text.
    issuing.prevout = {*elements::Txid::from_span<elements::Txid>(base::Bytes(32, 0x11)), 1};
    // Differs from the ffffffff expected for the other input, so swapped sequences would change
    // the digest.
    issuing.sequence = 0xfffffffe;
    elements::AssetIssuance issuance;
    issuance.entropy = *base::ByteArray<32>::from_span(base::Bytes(32, 0x22));
    issuance.amount = std::uint64_t{1000};
    issuing.issuance = issuance;
    tx.inputs.push_back(issuing);
    elements::TxIn plain;
    plain.prevout = {*elements::Txid::from_span<elements::Txid>(base::Bytes(32, 0x33)), 0};
    tx.inputs.push_back(plain);
    const auto asset = *elements::AssetId::from_span<elements::AssetId>(base::Bytes(32, 0x44));
    tx.outputs.push_back({asset,
                          std::uint64_t{5000},
                          {},
                          bitcoin::Script(*base::from_hex("0014" + rep("55", 20))),
                          {}});
    tx.outputs.push_back({asset, std::uint64_t{250}, {}, bitcoin::Script(), {}});

    const std::string p2pkh = "76a914" + rep("66", 20) + "88ac";
    // The index is a plain little-endian 1. The high bit that marks an issuance in a serialized
    // Elements transaction is absent, although this input has one.
    const std::string in0 = rep("11", 32) + "01000000";
    // The 32 zero bytes and the closing 00 are the issuance fields left unset above. Explicit
    // amounts are 01 and eight big-endian bytes, so 1000 is 03e8 at the end, unlike the
    // little-endian index.
    const std::string issuance0 = rep("00", 32) + rep("22", 32) +
                                  "01"
                                  "00000000000003e8"
                                  "00";
    const std::string in1 = rep("33", 32) + "00000000";
    // Explicit asset, explicit value 5000 (0x1388), null nonce, then script length 0x16: 2 + 20 =
    // 22 bytes.
    const std::string out0 = "01" + rep("44", 32) +
                             "01"
                             "0000000000001388"
                             "00"
                             "16"
                             "0014" +
                             rep("55", 20);
    const std::string out1 = "01" + rep("44", 32) +
                             "01"
                             "00000000000000fa"
                             "00"
                             "00";
    // An output blanked by SIGHASH_SINGLE: null asset, null value, null nonce and an empty script,
    // one byte each.
    const std::string blank = "00000000";
    struct Case {
        const char* name;
        std::size_t index;
        std::string script_code;
        std::uint32_t type;
        std::string message;
    };
    // The script code is 3 + 20 + 2 = 25 bytes, hence the length 0x19. Type 0x01 keeps both inputs
    // and outputs. Type 0x83 keeps only the signed input and, for index 1, writes two outputs with
    // the first blanked. Type 0x02 writes no outputs and zeroes the other input's sequence; its
    // script code starts with ab, which is dropped, so the length is still 0x19. The type closes
    // each message as four bytes.
    const std::vector<Case> cases = {
        {"all", 1, p2pkh, 0x01,
         "02000000"
         "02" +
             in0 +
             "00"
             "feffffff" +
             issuance0 + in1 + "19" + p2pkh + "ffffffff" + "02" + out0 + out1 +
             "00000000"
             "01000000"},
        {"single, anyone can pay", 1, p2pkh, 0x83,
         "02000000"
         "01" +
             in1 + "19" + p2pkh + "ffffffff" + "02" + blank + out1 +
             "00000000"
             "83000000"},
        {"none, without the code separator", 0, "ab" + p2pkh, 0x02,
         "02000000"
         "02" +
             in0 + "19" + p2pkh + "feffffff" + issuance0 + in1 +
             "00"
             "00000000" +
             "00"
             "00000000"
             "02000000"},
    };
    // One cache serves the three types, so anything kept from one call must not alter the next.
    const SighashCache cache(tx);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto digest =
            cache.legacy(c.index, bitcoin::Script(*base::from_hex(c.script_code)), c.type);
        ASSERT_TRUE(digest) << digest.error().what();
        EXPECT_EQ(*digest, crypto::sha256d(*base::from_hex(c.message)));
    }

    // SIGHASH_SINGLE past the last output signs the value 1, as the network has it.
    Transaction short_tx = tx;
    // Leaves one output while input 1 is signed. Legacy gives a digest here, where taproot returns
    // an error.
    short_tx.outputs.pop_back();
    crypto::Hash32 one;
    // The number is little-endian, so the first byte holds the 1.
    one[0] = 1;
    EXPECT_EQ(SighashCache(short_tx).legacy(1, bitcoin::Script(), 0x03), one);
}

TEST(Sighash, RefusesDigestsItCannotMake) {
    const auto vectors = vector_loader::load("liquid-generated/sighash_elements.json");
    const auto& v0 = vectors["segwit_v0"][0];
    const Transaction tx = tx_of(v0);
    const SighashCache cache(tx);
    const elements::ConfidentialValue value = std::uint64_t{1};
    const auto& tr = vectors["taproot_key_path"][0];
    const Transaction tr_tx = tx_of(tr);
    const SighashCache tr_cache(tr_tx);
    auto prevouts = prevouts_of(tr);
    const auto genesis = genesis_of(tr);
    struct Case {
        const char* name;
        std::expected<crypto::Hash32, Error> digest;
        std::string error;
    };
    // The calls run while this list is built; the loop only inspects their results. 0x41 is the
    // 0x40 flag on top of type 0x01, and inputs.size() is the first index past the end. 0x84 has
    // the anyone-can-pay bit but no valid output mode. The annex case has a proper type and all
    // its spent outputs, so only the first byte 0x51 is left to refuse.
    const std::vector<Case> cases = {
        {"range proof flag, segwit", cache.segwit_v0(0, bitcoin::Script(), value, 0x41),
         "the range proof sighash flag is not supported"},
        {"range proof flag, legacy", cache.legacy(0, bitcoin::Script(), 0x41),
         "the range proof sighash flag is not supported"},
        {"no such input", cache.segwit_v0(tx.inputs.size(), bitcoin::Script(), value, 0x01),
         "input " + std::to_string(tx.inputs.size()) + " does not exist in a transaction of " +
             std::to_string(tx.inputs.size()) + " inputs"},
        {"taproot type", tr_cache.taproot(0, prevouts, 0x84, genesis),
         "invalid taproot sighash type 0x84"},
        {"spent outputs", tr_cache.taproot(0, std::span(prevouts).first(1), 0x00, genesis),
         "1 spent outputs for a transaction of 3 inputs"},
        {"annex", tr_cache.taproot(0, prevouts, 0x00, genesis, base::Bytes{0x51}),
         "an annex starts with 0x50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops the test on an unexpected digest, because error() may only be read when there is
        // no value.
        ASSERT_FALSE(c.digest);
        EXPECT_EQ(c.digest.error(), Error(Error::Kind::Sighash, c.error));
    }
    // The chain is part of what a taproot signature signs.
    EXPECT_NE(tr_cache.taproot(0, prevouts, 0x00, genesis),
              tr_cache.taproot(
                  0, prevouts, 0x00,
                  elements::network_params(elements::Network::LiquidTestnet).genesis_block_hash));
}

}  // namespace
