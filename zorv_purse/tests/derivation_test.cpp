// Deriving scripts in batches through the cache, and completing the blinding keys of the
// scripts an update brings.
#include <gtest/gtest.h>

#include "zorv_purse/src/cache.h"
#include "zorv_purse/src/update.h"

namespace zorv_purse {
namespace {

using bitcoin::ChildNumber;
using descriptor::Chain;
using descriptor::PurseDescriptor;

// Each script gets its own blinding key from the slip77 master key, and <0;1> holds both chains in
// one text: step 0 for External, step 1 for Internal. The closing wildcard takes the index, so a
// batch can run over it.
const std::string kCtText =
    "ct(slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04),elwpkh(xpub661M"
    "yMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvRgbubRhqSKXnGGb1aoaqL"
    "rpMBDrVxga8/<0;1>/*))";
// A 32-byte secret blinding key in hex, written ahead of the colon in a list entry.
const std::string kListKey = "c25deb86fa11e49d651d7eae27c220ef930fbd86ea023eebfa73e54875647963";
// Two entries split by a comma. The second has nothing before its colon, so it carries no blinding
// key, and its script is the single opcode 6a, OP_RETURN. The list tests rely on having one entry
// with a key and one without.
const std::string kListText = kListKey + ":0014b7c64c32d9c37b30e024e7d028e0fc6b0c4c5a92,:6a";

PurseDescriptor parse(const std::string& text) {
    auto parsed = PurseDescriptor::from_str(text);
    EXPECT_TRUE(parsed) << text;
    return *parsed;
}

TEST(ScriptBatch, DerivesTwentyIndexesOfAChain) {
    const PurseDescriptor descriptor = parse(kCtText);
    cache::Cache cache;
    for (Chain chain : {Chain::External, Chain::Internal}) {
        // Batch 1 rather than 0, so that a batch which ignored its number would fail: it has to
        // start at 1 * 20 = 20 and end at 39.
        const auto batch = cache.get_script_batch(1, descriptor, chain);
        ASSERT_TRUE(batch) << batch.error().what();
        ASSERT_EQ(batch->scripts.size(), 20u);
        EXPECT_FALSE(batch->cached);
        for (std::uint32_t i = 0; i < 20; ++i) {
            const auto& entry = batch->scripts[i];
            // The expected pair is derived straight from the descriptor, bypassing the cache, so
            // the batch is compared with an independent path.
            const auto expected =
                *descriptor.derive_script_and_blinding_key(chain, *ChildNumber::normal(20 + i));
            EXPECT_EQ(entry.chain, chain);
            EXPECT_EQ(entry.child, *ChildNumber::normal(20 + i));
            EXPECT_EQ(entry.script_pubkey, expected.first);
            EXPECT_EQ(entry.blinding_pubkey, expected.second);
        }
    }
}

// The flag follows the batch's last index, and cached scripts are taken as they are.
TEST(ScriptBatch, TakesCachedScriptsAndReportsTheLastOnesFlag) {
    const PurseDescriptor descriptor = parse(kCtText);
    // A one-byte script that an elwpkh descriptor cannot derive, since its scripts are 22 bytes
    // long. Finding it at an index proves that it came from the cache.
    const bitcoin::Script kept({0x51});
    struct Case {
        std::vector<std::uint32_t> cached_indexes;
        bool cached;
    };
    // With {0, 5} two scripts are found but index 19 is not, so the flag stays false. With {19}
    // alone it is true although the other nineteen had to be derived.
    const Case cases[] = {{{}, false}, {{0, 5}, false}, {{19}, true}, {{3, 19}, true}};
    for (const auto& c : cases) {
        cache::Cache cache;
        for (std::uint32_t i : c.cached_indexes) {
            // Entries are keyed by chain and child number together, and the value pairs the script
            // with its optional blinding key.
            cache.scripts_by_path[{Chain::External, *ChildNumber::normal(i)}] = {kept,
                                                                                 std::nullopt};
        }
        const auto batch = cache.get_script_batch(0, descriptor, Chain::External);
        ASSERT_TRUE(batch);
        EXPECT_EQ(batch->cached, c.cached) << c.cached_indexes.size();
        for (std::uint32_t i : c.cached_indexes) EXPECT_EQ(batch->scripts[i].script_pubkey, kept);
        // Scripts derived for a batch are returned without being stored, so the map keeps the size
        // it had before the call.
        EXPECT_TRUE(cache.scripts_by_path.size() == c.cached_indexes.size()) << "nothing added";
    }
}

TEST(ScriptBatch, RefusesIndexesPastTheNormalRange) {
    const PurseDescriptor descriptor = parse(kCtText);
    cache::Cache cache;
    // Batch 107374182 starts at 2147483640: eight indexes are normal, the ninth is not.
    const auto batch = cache.get_script_batch(107374182, descriptor, Chain::External);
    // The batch is refused as a whole instead of being cut down to its eight valid indexes.
    ASSERT_FALSE(batch);
    EXPECT_TRUE(std::holds_alternative<error::BitcoinBIP32Error>(batch.error().kind));
    EXPECT_EQ(batch.error().what(),
              "child number 2147483648 is invalid (not within [0, 2^31 - 1])");
}

TEST(ScriptBatch, ListsHaveAllTheirScriptsInTheFirstBatch) {
    const PurseDescriptor descriptor = parse(kListText);
    cache::Cache cache;
    // Internal is requested on purpose: a list has one chain, so its entries come back as
    // External, with their position in the list as the child number.
    const auto first = cache.get_script_batch(0, descriptor, Chain::Internal);
    ASSERT_TRUE(first) << first.error().what();
    ASSERT_EQ(first->scripts.size(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(first->scripts[i].chain, Chain::External);
        EXPECT_EQ(first->scripts[i].child, ChildNumber::from_u32(i));
    }
    EXPECT_EQ(first->scripts[1].script_pubkey, bitcoin::Script({0x6a}));
    EXPECT_TRUE(first->scripts[0].blinding_pubkey.has_value());
    EXPECT_FALSE(first->scripts[1].blinding_pubkey.has_value());

    const auto second = cache.get_script_batch(1, descriptor, Chain::External);
    ASSERT_TRUE(second);
    // Past the end of a list the batch is empty, yet it is no error and counts as cached.
    EXPECT_TRUE(second->scripts.empty());
    EXPECT_TRUE(second->cached);
}

TEST(BlindingKeys, CompletesMissingKeysFromTheDescriptor) {
    const PurseDescriptor descriptor = parse(kCtText);
    // Thirty-two bytes of 7 make a valid secret key unrelated to the descriptor, so a key that was
    // kept can be told from one that was derived.
    const auto other_key = secp::SecretKey::parse(base::Bytes(32, 7))->public_key();
    // The scripts are left empty because the missing keys are found from the chain and child
    // number. The entry that has a key sits between two without, which shows that completion goes
    // on past it.
    std::vector<update::DerivedScript> scripts = {
        {Chain::External, *ChildNumber::normal(4), bitcoin::Script(), std::nullopt},
        {Chain::Internal, *ChildNumber::normal(9), bitcoin::Script(), other_key},
        {Chain::Internal, *ChildNumber::normal(2), bitcoin::Script(), std::nullopt},
    };
    const auto completed = update::compute_blinding_pubkey_if_missing(scripts, descriptor);
    ASSERT_TRUE(completed) << completed.error().what();
    ASSERT_EQ(completed->size(), 3u);
    EXPECT_EQ((*completed)[0].blinding_pubkey,
              descriptor.derive_script_and_blinding_key(Chain::External, *ChildNumber::normal(4))
                  ->second);
    EXPECT_EQ((*completed)[1].blinding_pubkey, other_key) << "a key present is kept";
    EXPECT_EQ((*completed)[2].blinding_pubkey,
              descriptor.derive_script_and_blinding_key(Chain::Internal, *ChildNumber::normal(2))
                  ->second);

    // The same entries go in again, their keys still missing. Child 4 lies beyond the two scripts
    // of the list, and that is not reported as an error either.
    const auto from_list = update::compute_blinding_pubkey_if_missing(scripts, parse(kListText));
    ASSERT_TRUE(from_list);
    EXPECT_FALSE((*from_list)[0].blinding_pubkey) << "a list of scripts leaves them without";
    EXPECT_EQ((*from_list)[1].blinding_pubkey, other_key);
}

TEST(BlindingKeys, EndsAtADerivationThatFails) {
    // A hardened child 1 is 2^31 + 1 = 2147483649 as a raw number, which is the index the message
    // below names. The derivation's error replaces the whole result.
    std::vector<update::DerivedScript> scripts = {
        {Chain::External, *ChildNumber::hardened(1), bitcoin::Script(), std::nullopt}};
    const auto completed = update::compute_blinding_pubkey_if_missing(scripts, parse(kCtText));
    ASSERT_FALSE(completed);
    EXPECT_EQ(completed.error().what(), "derivation index 2147483649 is not below 2^31");
}

}  // namespace
}  // namespace zorv_purse
