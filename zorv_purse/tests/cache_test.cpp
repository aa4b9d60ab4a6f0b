/*
 * Checks the wallet cache in three respects: the status hash over its contents, the update step
 * that changes it, and the reading of stored records. The hash tests fill a cache through
 * fill_fixture and compare status_of results. The update tests mostly call apply, which passes
 * heights, deleted txids and transactions to Cache::update, and then look at the public maps or at
 * the write log of a recording store. Ownership has to be set up before an update, with own and an
 * entry in unblinded, because the update works out wallet outputs from what the cache already
 * holds.
 */
#include "zorv_purse/src/cache.h"

#include <gtest/gtest.h>

#include <functional>

#include "zorv_purse/tests/fixture.h"
#include "zorv_purse/tests/recording_store.h"

namespace zorv_purse::cache {
namespace {

using bitcoin::ChildNumber;
using fixture::filled;
using fixture::script;

// The cache's share of the wallet status.
std::uint64_t status_of(const Cache& cache) {
    // A new hasher for each call makes the result depend on the cache alone, so two caches can be
    // compared by this value.
    fx_hash::FxHasher hasher;
    cache.hash(hasher);
    return hasher.finish();
}

// Writes both directions of the mapping together, script to path and path to script, so that they
// agree. The blinding key is left unset, and the last-unused counters are not touched; tests that
// need those set them separately.
void own(Cache& cache, const bitcoin::Script& s, Chain chain, ChildNumber child) {
    cache.paths_by_script.insert_or_assign(s, Path{chain, child});
    cache.scripts_by_path.insert_or_assign(Path{chain, child}, std::pair{s, std::nullopt});
}

const Txid kA = filled<Txid>(0xa0);
const Txid kB = filled<Txid>(0x10);

// A small cache filled field by field, in the order given by `reversed`.
void fill_fixture(Cache& cache, bool reversed) {
    // The steps are kept as closures so that their order can be turned round before any of them
    // runs. They must stay independent of each other: a step that relied on an earlier one would
    // break the reversed run.
    std::vector<std::function<void()>> steps = {
        [&] { cache.all_txs.insert(kA); },
        [&] { cache.all_txs.insert(kB); },
        [&] { own(cache, script(1), Chain::External, *ChildNumber::normal(0)); },
        [&] { own(cache, script(2), Chain::Internal, *ChildNumber::normal(5)); },
        [&] { own(cache, bitcoin::Script({0x51}), Chain::External, *ChildNumber::hardened(7)); },
        [&] { cache.heights[kA] = 100; },
        [&] { cache.heights[kB] = std::nullopt; },
        [&] {
            cache.unblinded[OutPoint{kA, 0}] = fixture::secrets(3);
        },
        [&] { cache.timestamps[100] = 1'700'000'000; },
        [&] { cache.timestamps[101] = 1'700'000'600; },
    };
    if (reversed) std::reverse(steps.begin(), steps.end());
    for (const auto& step : steps) step();
    // The tip and counters are single values without an insertion order, so they are set after the
    // steps in both cases. The counters are one past the highest normal index of each chain: 0
    // gives 1 for External and 5 gives 6 for Internal.
    cache.tip = {101, filled<elements::BlockHash>(0x33)};
    cache.raise_last_unused(Chain::External, 1);
    cache.raise_last_unused(Chain::Internal, 6);
}

// Stored updates are replayed against this value on later runs: it must never change. It was
// computed apart from this code, from the order of the hashed words alone.
TEST(CacheStatus, HasAFixedValueForAFixtureCache) {
    Cache cache;
    fill_fixture(cache, false);
    // The number belongs to the contents of fill_fixture as well as to the hash, so a change to
    // the fixture also breaks this check.
    EXPECT_EQ(status_of(cache), 0xcfdcb409d56408f6u);
}

// The same contents reached by opposite insertion orders must hash alike. This fails if the hash
// walks a container in an order that depends on how it was filled.
TEST(CacheStatus, DoesNotDependOnInsertionOrder) {
    Cache forward;
    Cache backward;
    fill_fixture(forward, false);
    fill_fixture(backward, true);
    EXPECT_EQ(status_of(forward), status_of(backward));
}

// Each row makes one change to a newly filled cache and says whether the status has to move. Rows
// marked false pin down what stays out of the hash: unspent outputs, the unblindable set and
// blinding keys. Adding one of these to the hash would alter the status of wallets whose stored
// updates rely on it.
TEST(CacheStatus, CoversWhatItMustAndNothingElse) {
    Cache base_cache;
    fill_fixture(base_cache, false);
    const std::uint64_t base = status_of(base_cache);

    struct Change {
        std::string name;
        std::function<void(Cache&)> apply;
        bool changes_status;
    };
    const Change changes[] = {
        {"a txid", [](Cache& c) { c.all_txs.insert(filled<Txid>(1)); }, true},
        {"a script", [](Cache& c) { own(c, script(9), Chain::Internal, *ChildNumber::normal(0)); },
         true},
        {"a height", [](Cache& c) { c.heights[kB] = 7; }, true},
        {"an unblinded value",
         [](Cache& c) {
             // The outpoint stays the same and just its value changes, so hashing the keys of the
             // map without their contents would not be enough.
             c.unblinded[OutPoint{kA, 0}].value += 1;
         },
         true},
        {"the tip height", [](Cache& c) { c.tip.first += 1; }, true},
        {"the tip hash", [](Cache& c) { c.tip.second[31] ^= 1; }, true},
        {"a block time", [](Cache& c) { c.timestamps[100] += 1; }, true},
        {"the external counter", [](Cache& c) { c.raise_last_unused(Chain::External, 2); }, true},
        {"the internal counter", [](Cache& c) { c.raise_last_unused(Chain::Internal, 7); }, true},
        {"the unspent outputs",
         [](Cache& c) {
             c.unspent[OutPoint{kA, 0}] = script(1);
         },
         false},
        {"the unblindable set", [](Cache& c) { c.cannot_unblind.insert(kB); }, false},
        {"a blinding key",
         [](Cache& c) {
             // at() throws if the path is not in the map, so this row depends on the fixture
             // owning External index 0. It turns an unset blinding key into a set one.
             c.scripts_by_path.at(Path{Chain::External, *ChildNumber::normal(0)}).second =
                 secp::SecretKey::parse(base::Bytes(32, 1))->public_key();
         },
         false},
        {"a lower counter", [](Cache& c) { c.raise_last_unused(Chain::External, 0); }, false},
    };
    for (const auto& change : changes) {
        Cache cache;
        fill_fixture(cache, false);
        change.apply(cache);
        // A new cache is used for each row, so the changes do not add up. The comparison yields a
        // bool that must equal the row's flag, which checks both directions with one line.
        EXPECT_EQ(status_of(cache) != base, change.changes_status) << change.name;
    }
}

TEST(Cache, StartsEmpty) {
    Cache cache;
    EXPECT_TRUE(cache.all_txs.empty() && cache.heights.empty() && cache.unspent.empty());
    EXPECT_EQ(cache.tip, (std::pair<std::uint32_t, elements::BlockHash>{0, {}}));
    EXPECT_EQ(cache.last_unused_external, 0u);
    EXPECT_EQ(cache.last_unused_internal, 0u);
    // A cache gets a store without being given one, but that store does not persist. Tests that
    // inspect writes replace it.
    EXPECT_FALSE(cache.txs_store->is_persisted());
}

// The update step of the tests: heights and transactions only, incremental unspent outputs.
std::expected<void, error::Error> apply(
    Cache& cache, std::vector<std::pair<Txid, std::optional<std::uint32_t>>> heights,
    std::vector<Txid> deleted, std::vector<TxidTx> txs) {
    // The fifth argument lists unspent outputs and the last one says whether that list is taken as
    // a snapshot. With false, the cache updates its unspent outputs from the transactions and
    // deletions instead.
    return cache.update(heights, deleted, txs, false, {}, false);
}

// Pairs a transaction with its real txid, as update requires; the mismatch test builds its bad
// pair by hand for this reason.
TxidTx entry(const elements::Transaction& tx) {
    return {elements::txid(tx), tx};
}

// Within one group the txids run downwards, as the heights do: f0 comes before 01 among the
// unconfirmed, then 90 before 80 at height 100, and height 50 comes last. The heights are inserted
// in a mixed order so that the result cannot come from the input.
TEST(Cache, SortsUnconfirmedFirstThenByHeightThenByTxid) {
    Cache cache;
    const Txid low = filled<Txid>(0x01);
    const Txid high = filled<Txid>(0xf0);
    const Txid mid = filled<Txid>(0x80);
    ASSERT_TRUE(apply(cache,
                      {{low, std::nullopt},
                       {mid, 100},
                       {high, std::nullopt},
                       {filled<Txid>(2), 50},
                       {filled<Txid>(0x90), 100}},
                      {}, {}));
    const std::vector<std::pair<Txid, std::optional<std::uint32_t>>> expected = {
        {high, std::nullopt},
        {low, std::nullopt},
        {filled<Txid>(0x90), 100},
        {mid, 100},
        {filled<Txid>(2), 50}};
    EXPECT_EQ(cache.sorted_txids(), expected);
}

TEST(Cache, StoresTransactionsAndTheirListOnlyWhenThereAreSome) {
    auto store = std::make_shared<fixture::RecordingStore>();
    Cache cache;
    cache.txs_store = store;
    // Heights alone write nothing to the store, and they do not add the txid to all_txs either:
    // the set checked further down holds just the stored transaction.
    ASSERT_TRUE(apply(cache, {{kA, 5}}, {}, {}));
    EXPECT_TRUE(store->log.empty());

    const auto tx = fixture::tx({}, {script(1)}, 1);
    // The log gives the order of writes: first the transaction's record, then the list of txids,
    // then the unblindable list.
    ASSERT_TRUE(apply(cache, {{elements::txid(tx), 6}}, {}, {entry(tx)}));
    const std::string key = "purse:tx:" + elements::txid(tx).to_string();
    // No output of it is unblinded, so it is also recorded as one that cannot be.
    EXPECT_EQ(store->log, (std::vector<std::string>{"put " + key, "put purse:txids",
                                                    "put purse:cannot_unblind_txids"}));
    EXPECT_EQ(cache.tx(elements::txid(tx)), tx);
    EXPECT_EQ(cache.all_txs, std::set<Txid>{elements::txid(tx)});
    EXPECT_EQ(store->inner.get("purse:txids").value(),
              base::to_bytes("[\"" + elements::txid(tx).to_string() + "\"]"));

    // The same transaction again: it is still unblindable, so its list is not written again.
    store->log.clear();
    // The record and the list of txids are written again even though both are already there. Only
    // the unblindable list is skipped, because its contents did not change.
    ASSERT_TRUE(apply(cache, {}, {}, {entry(tx)}));
    EXPECT_EQ(store->log, (std::vector<std::string>{"put " + key, "put purse:txids"}));
}

// The second pair offers a transaction under the first one's txid. What came before the mismatch
// is kept: the first transaction is in all_txs and has its record. The stored list of txids is
// written after the whole batch, so it does not name that transaction yet. The third argument of
// fixture::tx is what makes the two transactions, and so their txids, differ.
TEST(Cache, StopsAtATransactionThatIsNotTheOneAskedFor) {
    auto store = std::make_shared<fixture::RecordingStore>();
    Cache cache;
    cache.txs_store = store;
    const auto first = fixture::tx({}, {script(1)}, 1);
    const auto second = fixture::tx({}, {script(1)}, 2);
    const auto result =
        apply(cache, {{kA, 9}}, {}, {entry(first), {elements::txid(first), second}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().what(),
              "Downloaded transaction txid does not match the requested txid");
    EXPECT_EQ(cache.all_txs, std::set<Txid>{elements::txid(first)});
    EXPECT_EQ(store->log,
              std::vector<std::string>{"put purse:tx:" + elements::txid(first).to_string()});
    EXPECT_TRUE(cache.heights.empty()) << "no later step ran";
}

// A failed write must end the update with an error that carries the store's own text after a fixed
// prefix, not pass unnoticed.
TEST(Cache, ReportsAFailingStore) {
    auto store = std::make_shared<fixture::RecordingStore>();
    store->fail_writes = true;
    Cache cache;
    cache.txs_store = store;
    const auto result = apply(cache, {}, {}, {entry(fixture::tx({}, {script(1)}, 1))});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().what(), "Store error: disk full");
}

TEST(Cache, DeletesBeforeItInserts) {
    Cache cache;
    ASSERT_TRUE(apply(cache, {{kA, 5}}, {}, {}));
    // kA is deleted and given a new height in one update. Deleting first leaves it at 8; the other
    // order would leave no entry at all.
    ASSERT_TRUE(apply(cache, {{kA, 8}}, {kA}, {}));
    EXPECT_EQ(cache.heights, (std::map<Txid, std::optional<std::uint32_t>>{{kA, 8}}));
}

// A wallet that owns script(1): a deposit, a spend of it, and a replacement of the spend.
struct SpendFixture {
    // The members are initialised in the order of declaration and build on each other: the deposit
    // gives its id, the id gives the outpoint, and both later transactions spend that outpoint.
    // Output 0 of the deposit pays the wallet and output 1 pays script(7), which the wallet does
    // not own.
    elements::Transaction deposit = fixture::tx({}, {script(1), script(7)}, 1);
    Txid deposit_id = elements::txid(deposit);
    OutPoint received{deposit_id, 0};
    elements::Transaction spend = fixture::tx({received}, {script(8)}, 2);
    elements::Transaction replacement = fixture::tx({received}, {script(9)}, 3);

    // The script and its secrets are entered before the update because the call itself says
    // nothing about ownership. Entered afterwards, they would come too late for this deposit to be
    // counted as unspent.
    void receive(Cache& cache) {
        own(cache, script(1), Chain::External, *ChildNumber::normal(0));
        cache.unblinded[received] = fixture::secrets(1);
        ASSERT_TRUE(apply(cache, {{deposit_id, 10}}, {}, {entry(deposit)}));
        ASSERT_EQ(cache.unspent, (std::map<OutPoint, bitcoin::Script>{{received, script(1)}}));
    }
};

TEST(Cache, ASpendOfAWalletOutputRemovesItEvenWhenItPaysOthers) {
    SpendFixture f;
    Cache cache;
    f.receive(cache);
    // The spend pays script(8) only, so none of its outputs concern the wallet. Its input must
    // still be looked at, or the spent deposit would stay listed as available.
    ASSERT_TRUE(apply(cache, {{elements::txid(f.spend), 11}}, {}, {entry(f.spend)}));
    EXPECT_TRUE(cache.unspent.empty());
}

// Runs the same start twice: a deposit, then a spend that also pays the wallet back. Then the
// spend is deleted, either alone or together with the arrival of a replacement that uses the same
// input.
TEST(Cache, DeletingASpendReleasesTheOutputUnlessAReplacementSpendsItAgain) {
    for (bool replaced_in_same_update : {false, true}) {
        SpendFixture f;
        Cache cache;
        f.receive(cache);
        // The spend pays the wallet back too, so that its own outputs are the wallet's.
        f.spend.outputs.push_back(f.spend.outputs[0]);
        f.spend.outputs.back().script_pubkey = script(1);
        // The txid has to be computed after the output is added, since changing the outputs
        // changes the txid. The new output has index 1, which the outpoint below uses.
        const Txid spend_id = elements::txid(f.spend);
        cache.unblinded[OutPoint{spend_id, 1}] = fixture::secrets(2);
        ASSERT_TRUE(apply(cache, {{spend_id, std::nullopt}}, {}, {entry(f.spend)}));
        ASSERT_EQ(cache.unspent,
                  (std::map<OutPoint, bitcoin::Script>{{OutPoint{spend_id, 1}, script(1)}}));

        if (replaced_in_same_update) {
            const Txid replacement_id = elements::txid(f.replacement);
            // Deleting the spend puts the deposit's output back, and the replacement takes it away
            // again in the same update. If outputs were removed before the released ones are put
            // back, script(1) would wrongly remain listed.
            ASSERT_TRUE(
                apply(cache, {{replacement_id, std::nullopt}}, {spend_id}, {entry(f.replacement)}));
            EXPECT_TRUE(cache.unspent.empty()) << "removals run after insertions";
        } else {
            // Just the txid is passed for the deleted spend, so its inputs have to come from what
            // the cache kept when the spend arrived.
            ASSERT_TRUE(apply(cache, {}, {spend_id}, {}));
            EXPECT_EQ(cache.unspent, (std::map<OutPoint, bitcoin::Script>{{f.received, script(1)}}))
                << "the deposit is back, the deleted spend's own output gone";
        }
    }
}

TEST(Cache, TakesASnapshotOfUnspentOutputs) {
    SpendFixture f;
    Cache cache;
    f.receive(cache);
    const OutPoint listed{filled<Txid>(0x70), 0};
    const OutPoint from_tx{f.deposit_id, 1};
    const OutPoint unknown{filled<Txid>(0x71), 0};
    // The four entries cover the ways to find a script: already known, given in the snapshot,
    // looked up in a stored transaction, and not found. The last one has an empty script and no
    // stored transaction; it is left out and the update still succeeds.
    ASSERT_TRUE(cache.update({}, {}, {}, false,
                             {{f.received, script(5)},
                              {listed, script(6)},
                              {from_tx, bitcoin::Script()},
                              {unknown, bitcoin::Script()}},
                             true));
    const std::map<OutPoint, bitcoin::Script> expected = {
        {f.received, script(1)},  // the script already known wins
        {listed, script(6)},
        {from_tx, script(7)},  // looked up in the stored transaction
    };
    EXPECT_EQ(cache.unspent, expected);
}

TEST(Cache, RecordsTxidsOfSnapshotUpdates) {
    Cache cache;
    // In snapshot mode the txids join all_txs without any transaction being passed, the one listed
    // as deleted included. Without a snapshot, a height alone does not do this.
    ASSERT_TRUE(cache.update({{kA, 3}}, {kB}, {}, false, {}, true));
    EXPECT_EQ(cache.all_txs, (std::set<Txid>{kA, kB}));
}

TEST(Cache, ToleratesUnreadableRecords) {
    Cache cache;
    const std::string a = kA.to_string();
    const std::string b = kB.to_string();
    const auto tx = fixture::tx({}, {script(1)}, 4);
    base::Bytes with_trailing_byte = elements::serialize(tx);
    // The transaction itself is intact, so this record fails only if reading insists on using up
    // the whole input. Unreadable and absent records both come back as nullopt.
    with_trailing_byte.push_back(0);
    ASSERT_TRUE(cache.txs_store->put("purse:tx:" + a, with_trailing_byte));
    ASSERT_TRUE(cache.txs_store->put("purse:tx:" + b, base::to_bytes("junk")));
    EXPECT_EQ(cache.tx(kA), std::nullopt);
    EXPECT_EQ(cache.tx(kB), std::nullopt);
    EXPECT_EQ(cache.tx(filled<Txid>(3)), std::nullopt);

    struct Case {
        std::string stored;
        std::set<Txid> read;
    };
    // The list is read strictly in form but leniently in content. A value that is no array, an
    // array with a non-string element, or one that is not closed gives an empty set, even if a
    // good txid came first. A string that is no txid is skipped and its neighbours are kept.
    const Case cases[] = {
        {"{\"a\":1}", {}},
        {"[\"" + a + "\", 5]", {}},
        {"[\"" + a + "\"", {}},
        {"[\"" + a + "\", \"not a txid\", \"" + b + "\"]", {kA, kB}},
        {"[]", {}},
    };
    for (const auto& c : cases) {
        Cache fresh;
        ASSERT_TRUE(fresh.txs_store->put("purse:txids", base::to_bytes(c.stored)));
        ASSERT_TRUE(fresh.txs_store->put("purse:cannot_unblind_txids", base::to_bytes(c.stored)));
        fresh.add_txids_from_txs_store();
        fresh.add_cannot_unblind_from_store();
        EXPECT_EQ(fresh.all_txs, c.read) << c.stored;
        EXPECT_EQ(fresh.cannot_unblind, c.read) << c.stored;
    }
}

// The return value says whether the set changed, not whether the txid is in it. The deposit is
// added (true), is already there (false), and is taken out once its own output is unblinded
// (true). The spend is not added, because it consumes an unblinded output (false).
TEST(Cache, TellsTransactionsThatTouchNoUnblindedOutput) {
    SpendFixture f;
    Cache cache;
    EXPECT_TRUE(cache.set_cannot_unblind(f.deposit_id, f.deposit)) << "nothing unblinded yet";
    EXPECT_FALSE(cache.set_cannot_unblind(f.deposit_id, f.deposit));
    cache.unblinded[f.received] = fixture::secrets(1);
    EXPECT_TRUE(cache.set_cannot_unblind(f.deposit_id, f.deposit)) << "its own output";
    EXPECT_FALSE(cache.cannot_unblind.contains(f.deposit_id));
    const Txid spend_id = elements::txid(f.spend);
    EXPECT_FALSE(cache.set_cannot_unblind(spend_id, f.spend)) << "spends an unblinded output";
    EXPECT_FALSE(cache.cannot_unblind.contains(spend_id));
}

// Raising to 5 and then to 3 leaves the external counter at 5, so a late or repeated call cannot
// move it back. The two chains are counted apart: the internal counter ends at 2.
TEST(Cache, RaisesCountersOnly) {
    Cache cache;
    cache.raise_last_unused(Chain::External, 5);
    cache.raise_last_unused(Chain::External, 3);
    cache.raise_last_unused(Chain::Internal, 2);
    EXPECT_EQ(cache.last_unused_external, 5u);
    EXPECT_EQ(cache.last_unused_internal, 2u);
}

}  // namespace
}  // namespace zorv_purse::cache
