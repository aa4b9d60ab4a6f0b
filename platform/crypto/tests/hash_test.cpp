/*
 * Compares the hash functions and the tagged-hash type with known answers: digests written into
 * the tests and cases read from JSON vector files. Results are turned into hex or byte vectors
 * first, so a failed expectation prints something readable. Tests that pick cases out of a file
 * count what they compared and require the count to be above zero. The remaining tests cover
 * properties that fixed digests can't show: input given in parts, calls from several threads, and
 * a tagged hash that has been moved.
 */
#include "platform/crypto/src/hash.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/crypto/src/tagged_hash.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using base::Bytes;
using base::to_bytes;
using base::to_hex;
using vector_loader::hex;
using vector_loader::load;

TEST(Hash, KnownDigests) {
    const Bytes abc = to_bytes("abc");
    // One million bytes is exactly 15625 blocks of 64 bytes, so this input runs through many
    // SHA-256 blocks and its padding falls into a block of its own.
    const Bytes million_a(1000000, 'a');
    EXPECT_EQ(to_hex(crypto::sha256(Bytes{}).span()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(to_hex(crypto::sha256(abc).span()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(to_hex(crypto::sha256(million_a).span()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // The second round hashes the 32-byte digest of the empty input, not an empty input again, so
    // this value differs from the single SHA-256 above.
    EXPECT_EQ(to_hex(crypto::sha256d(Bytes{}).span()),
              "5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456");
    EXPECT_EQ(to_hex(crypto::sha512(abc).span()),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(to_hex(crypto::ripemd160(Bytes{}).span()),
              "9c1185a5c5e9fc54612808977ee8f548b2258d31");
    EXPECT_EQ(to_hex(crypto::ripemd160(abc).span()), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
}

// A P2WPKH script is 0x00 0x14 followed by the HASH160 of the compressed key.
TEST(Hash, Hash160OfKeysMatchesTheirScripts) {
    const auto vectors = load("liquid-generated/addresses.json");
    int checked = 0;
    for (const auto& c : vectors["cases"]) {
        if (c["kind"] != "p2wpkh") continue;
        const Bytes script = hex(c["script_pubkey"]);
        // Two opcode bytes and a 20-byte hash make 22. The assertion ends the test here, before a
        // shorter script could make begin() + 2 point past its end.
        ASSERT_EQ(script.size(), 22u);
        EXPECT_EQ(crypto::hash160(hex(c["pubkey"])).to_vector(),
                  Bytes(script.begin() + 2, script.end()));
        ++checked;
    }
    // Without this check the test would pass with no comparison made if no case had the kind
    // "p2wpkh".
    EXPECT_GT(checked, 0);
}

// The block hash of Bitcoin's genesis block, shown in reverse byte order.
TEST(Hash, DoubleSha256OfTheGenesisHeader) {
    // The dereference relies on the literal being valid hex. It has 160 digits, which give the 80
    // bytes of a block header.
    const Bytes header = *base::from_hex(
        "0100000000000000000000000000000000000000000000000000000000000000000000003ba3edfd7a7b12b27a"
        "c7"
        "2c3e67768f617fc81bc3888a51323a9fb8aa4b1e5e4a29ab5f49ffff001d1dac2b7c");
    // The digest ends in zero bytes; printing it reversed puts them in front, the way block hashes
    // are usually written.
    EXPECT_EQ(base::to_hex_reversed(crypto::sha256d(header).span()),
              "000000000019d6689c085ae165831e934ff763ae46a2a6c172b3f1b60a8ce26f");
}

// The split after 20 of 43 bytes falls inside a block, so the state has to carry over from one
// part to the next.
TEST(Hash, PartsHashAsTheirConcatenation) {
    const Bytes a = to_bytes("The quick brown fox ");
    const Bytes b = to_bytes("jumps over the lazy dog");
    Bytes joined = a;
    base::append(joined, b);
    // The empty part in the middle must add nothing to the message and must not end it early.
    EXPECT_EQ(crypto::sha256({a, Bytes{}, b}), crypto::sha256(joined));
    EXPECT_EQ(crypto::sha256d({a, b}), crypto::sha256d(joined));
    // A list without parts counts as the empty message.
    EXPECT_EQ(crypto::sha256(crypto::ByteParts{}), crypto::sha256(Bytes{}));
}

// Each thread reuses its own context; a context shared between threads would mix their inputs.
TEST(Hash, ConcurrentCallersGetTheirOwnDigests) {
    const crypto::TaggedHash tagged("Concurrent");
    std::vector<std::thread> threads;
    // Each thread increments only its own element, so the counters need no lock. They are read
    // after the joins.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The loop variable t is captured by value because it changes while the threads run. The
        // rest is captured by reference and outlives the threads, which are joined before the test
        // ends.
        threads.emplace_back([&, t] {
            // Length and fill byte both depend on t (100 bytes of 0 for the first thread, 103
            // bytes of 3 for the last), so input leaking from one thread to another would change a
            // digest.
            const Bytes data(100 + t, static_cast<std::uint8_t>(t));
            // The reference values come from the thread's own first calls; the loop then checks
            // that repeated, interleaved calls keep giving them.
            const auto expected = crypto::sha256(data);
            const auto expected_tagged = tagged.hash(data);
            const auto expected_160 = crypto::hash160(data);
            for (int i = 0; i < 2000; ++i) {
                if (crypto::sha256(data) != expected) ++wrong[t];
                if (tagged.hash(data) != expected_tagged) ++wrong[t];
                if (crypto::hash160(data) != expected_160) ++wrong[t];
            }
        });
    }
    // Joining comes before the comparison, since the counters are final only then, and destroying
    // a thread that is still joinable would terminate the program.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// Leaf hashes and tweaks of the BIP-341 wallet vectors: the tags "TapLeaf" and "TapTweak" over
// leaf version, length-prefixed script, and internal key with optional merkle root.
TEST(TaggedHash, Bip341LeafHashesAndTweaks) {
    static const crypto::TaggedHash kTapLeaf("TapLeaf");
    static const crypto::TaggedHash kTapTweak("TapTweak");
    const auto vectors = load("bips/bip-0341/wallet-test-vectors.json");
    int leaves = 0;
    for (const auto& c : vectors["scriptPubKey"]) {
        const auto& given = c["given"];
        const auto& intermediary = c["intermediary"];
        const Bytes internal = hex(given["internalPubkey"]);
        // Stays empty when the vector has no merkle root. The tweak is then the hash of the
        // internal key alone, as an empty part adds no bytes.
        Bytes merkle_root;
        if (!intermediary["merkleRoot"].is_null()) merkle_root = hex(intermediary["merkleRoot"]);
        EXPECT_EQ(to_hex(kTapTweak.hash({internal, merkle_root}).span()),
                  intermediary["tweak"].get<std::string>());

        // Single-leaf trees: the leaf hash is the merkle root.
        const auto& tree = given["scriptTree"];
        // A script tree that is null or an array of branches is skipped here; its tweak has
        // already been checked above.
        if (tree.is_object()) {
            const Bytes script = hex(tree["script"]);
            ASSERT_LT(script.size(), 253u);  // one-byte length prefix
            // The leaf version is a number in the JSON, so 192 becomes the byte 0xc0. The script
            // length follows as the second byte.
            const Bytes prefix{static_cast<std::uint8_t>(tree["leafVersion"].get<int>()),
                               static_cast<std::uint8_t>(script.size())};
            EXPECT_EQ(to_hex(kTapLeaf.hash({prefix, script}).span()),
                      intermediary["leafHashes"][0].get<std::string>());
            ++leaves;
        }
    }
    EXPECT_GT(leaves, 0);
}

// Liquid's taproot uses the same construction under its own tags.
TEST(TaggedHash, ElementsTweaksAndLeafHashes) {
    const crypto::TaggedHash tap_tweak("TapTweak/elements");
    const crypto::TaggedHash tap_leaf("TapLeaf/elements");
    const auto addresses = load("liquid-generated/addresses.json");
    int tweaks = 0;
    for (const auto& c : addresses["cases"]) {
        if (c["kind"] != "p2tr") continue;
        // Only the internal key is hashed, so the expected tweak is the one of an output that
        // commits to no scripts.
        EXPECT_EQ(to_hex(tap_tweak.hash(hex(c["internal_key_xonly"])).span()),
                  c["tweak"].get<std::string>());
        ++tweaks;
    }
    EXPECT_GT(tweaks, 0);

    const auto sighashes = load("liquid-generated/sighash_elements.json");
    int leaves = 0;
    for (const auto& c : sighashes["taproot_script_path"]) {
        const Bytes script = hex(c["leaf_script"]);
        // From 253 on, the compact-size length takes more than one byte, and the two-byte prefix
        // built below would no longer be right.
        ASSERT_LT(script.size(), 253u);
        const Bytes prefix{static_cast<std::uint8_t>(c["leaf_version"].get<int>()),
                           static_cast<std::uint8_t>(script.size())};
        EXPECT_EQ(to_hex(tap_leaf.hash({prefix, script}).span()),
                  c["tapleaf_hash"].get<std::string>());
        ++leaves;
    }
    EXPECT_GT(leaves, 0);
    // The one-shot function must agree with the reusable object. Read as a leaf, the two bytes are
    // version 0xc4 and script length 0.
    EXPECT_EQ(crypto::tagged_hash("TapLeaf/elements", Bytes{0xc4, 0x00}),
              tap_leaf.hash(Bytes{0xc4, 0x00}));
}

// The expected digest is taken before the move, as the source is not used afterwards. The last
// check shows that a different tag gives a different digest for the same message, so the equality
// above does depend on the tag.
TEST(TaggedHash, MovedHashKeepsItsTag) {
    crypto::TaggedHash original("BIP0340/challenge");
    const auto expected = original.hash(to_bytes("m"));
    crypto::TaggedHash moved(std::move(original));
    EXPECT_EQ(moved.hash(to_bytes("m")), expected);
    EXPECT_NE(crypto::TaggedHash("BIP0340/aux").hash(to_bytes("m")), expected);
}

}  // namespace
