// Building a wallet from its stores and applying scan updates to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "testing/support/temp_dir/src/temp_dir.h"
#include "zorv_common/src/file_store.h"
#include "zorv_purse/src/purse_builder.h"
#include "zorv_purse/tests/purse_fixture.h"
#include "zorv_purse/tests/recording_store.h"

namespace zorv_purse::purse {
namespace {

using fixture::filled;
using fixture::own_script;
using update::Update;
using zorv_common::store::MemoryStore;

// Initialized at namespace scope, so fixture::regtest() runs during static initialization, before
// any test body, and must not depend on state that a test sets up.
const elements::AssetId kL = fixture::regtest().policy_asset();

// An update as a scan makes it on the wallet's present state.
Update scan(const Purse& purse, const std::function<void(Update&)>& fill) {
    // The status is read at the moment of the call. Applying another update in between moves the
    // wallet on and leaves this one stale, so tests build each update just before they apply it.
    Update u;
    u.purse_status = purse.purse_status();
    fill(u);
    return u;
}

// The `n`th of a run of updates: one transaction paying external index n, confirmed at 100 + n.
Update receiving(const Purse& purse, std::uint32_t n) {
    // A run has to begin with n = 0, since that update carries the derived scripts the later ones
    // pay to. The index wraps at 20 while height and amount keep rising: n = 24 pays external
    // index 4 with 124 at height 124 and reports 5 as last unused, below the 20 reached at n = 19.
    // Counters do not go down, so it stays at 20.
    return scan(purse, [&](Update& u) {
        if (n == 0) u.derived_scripts = fixture::first_batches();
        // Each n spends a different output of one made-up txid, so two updates of a run neither
        // share an input nor repeat a transaction.
        const auto paid =
            fixture::make_tx({{filled<Txid>(0xf0), n}},
                             {{own_script(Chain::External, n % 20), kL, 100 + n}}, 1, n, kL);
        fixture::add_tx(u, paid, 100 + n);
        u.tip = fixture::header(100 + n, 1'700'000'000 + n);
        u.timestamps = {{100 + n, 1'700'000'000 + n}};
        u.last_unused_external = n % 20 + 1;
    });
}

// Looks the update up in the raw store, under its plain name. The result has two layers, the store
// call's success and the presence of a value, and both are tested before the double dereference.
// EXPECT is used because ASSERT needs a function returning void; after a failure the caller goes
// on with empty bytes.
std::vector<std::uint8_t> stored(zorv_common::store::DynStore& store, std::size_t index) {
    auto blob = store.get(update::update_key(index));
    EXPECT_TRUE(blob && *blob);
    return blob && *blob ? **blob : base::Bytes{};
}

// A plain serialized update starts with these four bytes, so their absence is how the tests
// recognise an encrypted blob. The size is tested first, which keeps a shorter blob from being
// indexed past its end.
bool starts_with_magic(const base::Bytes& blob) {
    return blob.size() >= 4 && blob[0] == 0x89 && blob[1] == 0x61 && blob[2] == 0xb8 &&
           blob[3] == 0xc8;
}

TEST(PurseBuilder, DefaultStoresKeepNothingOfAppliedUpdates) {
    const PurseBuilder b = fixture::builder();
    // The status of a wallet that has seen no update, taken from a temporary wallet as the value
    // to compare with later.
    const std::uint64_t empty = fixture::build(b).purse_status();
    Purse purse = fixture::build(b);
    ASSERT_TRUE(purse.apply_update(receiving(purse, 0)));
    EXPECT_NE(purse.purse_status(), empty);
    // The same builder is used again on purpose: if its default stores were shared between builds,
    // the update applied above would be replayed here and the status would differ from the empty
    // one.
    const Purse rebuilt = fixture::build(b);
    EXPECT_EQ(rebuilt.purse_status(), empty);
    EXPECT_TRUE(rebuilt.txos()->empty());
}

TEST(PurseBuilder, APersistedTxsStoreNeedsAMergeThresholdOfOne) {
    // An unset threshold, 0 and 20 are all refused, so 0 is not taken to mean 1 and an unset value
    // does not fall back to 1 for a persisted store.
    for (std::optional<std::size_t> threshold :
         {std::optional<std::size_t>(), std::optional<std::size_t>(0),
          std::optional<std::size_t>(20)}) {
        auto txs = std::make_shared<fixture::RecordingStore>();
        txs->persisted = true;
        auto updates = std::make_shared<fixture::RecordingStore>();
        PurseBuilder b = fixture::builder();
        b.txs_store = txs;
        b.with_updates_store(updates);
        b.merge_threshold = threshold;
        const auto built = b.build();
        ASSERT_FALSE(built);
        EXPECT_TRUE(std::holds_alternative<error::Generic>(built.error().kind));
        EXPECT_EQ(built.error().what(), "If txs store is persited, merge threshold must be 1");
        EXPECT_TRUE(txs->log.empty() && updates->log.empty()) << "no store touched";
    }
    // The accepted counterpart: the same kind of persisted store builds once the threshold is
    // exactly 1, even with no updates store given.
    PurseBuilder b = fixture::builder();
    auto txs = std::make_shared<fixture::RecordingStore>();
    txs->persisted = true;
    b.txs_store = txs;
    b.merge_threshold = 1;
    EXPECT_TRUE(b.build());
}

TEST(PurseBuilder, EncryptsAStoreWhenAskedOrWhenItPersists) {
    enum class Kind { File, Memory };
    struct Case {
        Kind kind;
        std::optional<bool> encrypt;
        bool encrypted;
    };
    // An unset choice follows the store: files are encrypted, memory is not. An explicit true or
    // false wins over that for either kind of store.
    const Case cases[] = {
        {Kind::File, std::nullopt, true}, {Kind::File, false, false},
        {Kind::File, true, true},         {Kind::Memory, std::nullopt, false},
        {Kind::Memory, true, true},       {Kind::Memory, false, false},
    };
    for (const Case& c : cases) {
        testing_temp_dir::TempDir dir;
        zorv_common::store::SharedStore raw;
        if (c.kind == Kind::File) {
            raw = zorv_common::store::FileStore::create(dir.path() / "account").value();
        } else {
            raw = std::make_shared<MemoryStore>();
        }
        // The test keeps its own handle to the raw store, so what it reads below is what was
        // really written, beneath any encrypting layer the builder puts on top.
        PurseBuilder b = fixture::builder();
        b.with_store(raw);
        b.encrypt_updates_store = c.encrypt;
        Purse purse = fixture::build(b);
        const Update u = receiving(purse, 0);
        ASSERT_TRUE(purse.apply_update(u));

        // Update names stay plain; only their blobs are encrypted.
        const base::Bytes blob = stored(*raw, 0);
        EXPECT_EQ(starts_with_magic(blob), !c.encrypted) << c.encrypt.value_or(2);
        if (!c.encrypted) {
            // Without encryption the stored blob is byte for byte the serialized update, so
            // nothing is added to it or rewritten on the way to the store.
            EXPECT_EQ(blob, *u.serialize());
        }
        // A second wallet from the same builder has to read the blob the first one wrote, so the
        // key used for encryption must come out the same in both builds.
        EXPECT_EQ(fixture::build(b).purse_status(), purse.purse_status()) << "reads back";
    }
}

TEST(PurseBuilder, EncryptsTheNamesOfTransactionRecords) {
    auto txs = std::make_shared<MemoryStore>();
    auto updates = std::make_shared<MemoryStore>();
    PurseBuilder b = fixture::builder();
    b.txs_store = txs;
    b.encrypt_txs_store = true;
    b.with_store(updates);
    Purse purse = fixture::build(b);
    ASSERT_TRUE(purse.apply_update(receiving(purse, 0)));
    // The outer value() shows that the lookup itself succeeded; the optional inside is empty
    // because no record lies under the plain name.
    EXPECT_FALSE(txs->get(cache::kTxidsKey).value()) << "the name is encrypted";
    ASSERT_EQ(purse.txos()->size(), 1u) << "and the wallet reads its transactions";
}

TEST(PurseApply, ChecksTheStatusOfTheUpdate) {
    Purse purse = fixture::build(fixture::builder());
    // Made on the empty wallet, so its purse_status is the empty wallet's status. Applying it once
    // changes the wallet's status, which is what makes the second attempt below stale.
    const Update first = receiving(purse, 0);
    ASSERT_TRUE(purse.apply_update(first));
    const std::uint64_t status = purse.purse_status();

    // The same update again was computed on a state the wallet has left.
    const auto again = purse.apply_update(first);
    ASSERT_FALSE(again);
    // The error holds the wallet's present status first and the update's second, while its text
    // names them the other way round. Swapping either order breaks one of these two checks.
    EXPECT_EQ(again.error(),
              (error::Error(error::UpdateOnDifferentStatus{status, first.purse_status})));
    EXPECT_EQ(again.error().what(),
              fmt::format("Update created on a wallet with status {} while current wallet has {}",
                          first.purse_status, status));
    EXPECT_EQ(purse.purse_status(), status);

    // A status of 0 is not checked.
    Update unchecked = receiving(purse, 1);
    unchecked.purse_status = 0;
    EXPECT_TRUE(purse.apply_update(unchecked));
    EXPECT_NE(purse.purse_status(), status);
}

TEST(PurseApply, TakesATipOneBlockBelowAndRefusesOneFurther) {
    Purse purse = fixture::build(fixture::builder());
    // Has to be called anew for each case, because scan() copies the wallet's status and every
    // accepted change of tip moves it. With no height, the update keeps its default header.
    const auto tip_at = [&](std::optional<std::uint32_t> height) {
        return scan(purse, [&](Update& u) {
            if (height) u.tip = fixture::header(*height, 5);
        });
    };
    struct Case {
        std::optional<std::uint32_t> height;  // none: the empty header
        std::string outcome;                  // the tip afterwards, or the error's text
    };
    // The cases run in order on one wallet, each from the tip the last one left. From 100, height
    // 99 is accepted as one below, while 98 is refused. The last two sit at the top of the 32-bit
    // range: a rule written as height + 1 would wrap 4294967295 to 0 and wrongly refuse it, and
    // 4294967293 is two below the tip, hence too old.
    const Case cases[] = {
        {100, "100"},
        {99, "99"},
        {100, "100"},
        {std::nullopt, "100"},
        {98, "Update height 98 too old (internal height 100)"},
        {0xFFFFFFFF, "4294967295"},
        {0xFFFFFFFD, "Update height 4294967293 too old (internal height 4294967295)"},
    };
    for (const Case& c : cases) {
        const std::uint64_t before = purse.purse_status();
        const auto applied = purse.apply_update(tip_at(c.height));
        // Folds both results into one string, the new height or the error's text, so that a single
        // column of the table covers acceptance and refusal.
        const std::string outcome =
            applied ? std::to_string(std::get<0>(purse.tip())) : applied.error().what();
        EXPECT_EQ(outcome, c.outcome);
        if (!applied) {
            EXPECT_TRUE(std::holds_alternative<error::UpdateHeightTooOld>(applied.error().kind));
            EXPECT_EQ(purse.purse_status(), before);
        }
    }
    // The hash has to belong to the last accepted header too, so the refused update after it
    // replaced neither part of the tip.
    EXPECT_EQ(std::get<1>(purse.tip()), elements::block_hash(fixture::header(0xFFFFFFFF, 5)));
}

TEST(PurseApply, RaisesTheCountersOfOldUpdatesFromTheScriptsTheyPay) {
    Purse purse = fixture::build(fixture::builder());
    // Starts the counters at internal 2 and external 3, the base from which the cases below are
    // traced.
    ASSERT_TRUE(purse.apply_update(scan(purse, [](Update& u) {
        u.derived_scripts = fixture::first_batches();
        u.last_unused_external = 3;
        u.last_unused_internal = 2;
    })));
    // Kept in the store from an earlier update, and listed again with a new height.
    const auto earlier = fixture::make_tx({}, {{own_script(Chain::Internal, 4), kL, 5}}, 0, 1, kL);
    // Pays internal index 4 but is not an old update, so the internal counter stays at 2, as the
    // first case below still expects. Only a later version 3 update that lists this transaction
    // raises it.
    ASSERT_TRUE(
        purse.apply_update(scan(purse, [&](Update& u) { fixture::add_tx(u, earlier, 9); })));

    struct Case {
        std::string name;
        std::function<void(Update&)> fill;
        std::pair<std::uint32_t, std::uint32_t> counters;  // internal, external
    };
    const auto pays = [](Chain chain, std::uint32_t index, std::uint32_t tag) {
        return fixture::make_tx({}, {{own_script(chain, index), kL, 5}}, 0, tag, kL);
    };
    // The cases build on each other. Paying external 7 lifts that counter from 3 to 8, one past
    // the index; paying external 1 would give 2 and changes nothing. The third case downloads no
    // transaction, so the script must come from the stored one: internal 4 gives 5. Newer updates
    // state their counters, and the larger value wins: 1 and 1 leave {5, 8}, 6 and 30 give {6,
    // 30}.
    const Case cases[] = {
        {"version 3 paying external 7",
         [&](Update& u) {
             u.version = 3;
             fixture::add_tx(u, pays(Chain::External, 7, 2), 10);
         },
         {2, 8}},
        {"version 3 paying a lower index",
         [&](Update& u) {
             u.version = 3;
             fixture::add_tx(u, pays(Chain::External, 1, 3), 10);
         },
         {2, 8}},
        {"version 3 listing a stored transaction",
         [&](Update& u) {
             u.version = 3;
             u.new_heights = {{earlier.txid, 11}};
         },
         {5, 8}},
        {"version 4 with lower counters",
         [&](Update& u) {
             u.last_unused_external = 1;
             u.last_unused_internal = 1;
         },
         {5, 8}},
        {"version 4 with higher counters",
         [&](Update& u) {
             u.last_unused_external = 30;
             u.last_unused_internal = 6;
         },
         {6, 30}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(purse.apply_update(scan(purse, c.fill))) << c.name;
        EXPECT_EQ(purse.last_unused(), c.counters) << c.name;
    }
}

// A cache update that fails part-way must not leave the tip, keys or outputs of the update
// in the wallet.
TEST(PurseApply, LeavesTheWalletAsItWasWhenAnUpdateFails) {
    struct Case {
        std::string name;
        bool txid_mismatch;
        bool store_refuses;
        std::string error;
    };
    const Case cases[] = {
        {"transaction under another txid", true, false,
         "Downloaded transaction txid does not match the requested txid"},
        {"transactions store refuses the write", false, true, "Store error: disk full"},
    };
    for (const Case& c : cases) {
        auto txs = std::make_shared<fixture::RecordingStore>();
        auto updates = std::make_shared<MemoryStore>();
        PurseBuilder b = fixture::builder();
        b.txs_store = txs;
        b.with_store(updates);
        Purse purse = fixture::build(b);
        ASSERT_TRUE(purse.apply_update(receiving(purse, 0)));
        // Snapshots taken after one good update, so the comparisons below run against a wallet
        // with a tip, an output and counters rather than an empty one.
        const std::uint64_t status = purse.purse_status();
        const auto tip = purse.tip();
        const auto txos = *purse.txos();
        const auto counters = purse.last_unused();

        // Besides its transaction, this update brings a new tip, a script at index 25 that the
        // wallet does not yet know and a counter of 26, one past that index. Each of them would
        // show if the wallet kept part of a failed update.
        Update failing = receiving(purse, 1);
        failing.derived_scripts = {{Chain::External, *bitcoin::ChildNumber::normal(25),
                                    own_script(Chain::External, 25), std::nullopt}};
        failing.last_unused_external = 26;
        // Changes only the txid the transaction is listed under; the transaction stays as it was,
        // so the two no longer agree.
        if (c.txid_mismatch) failing.downloaded.txs.front().first = filled<Txid>(0x66);
        // Switched on only after the first update has been stored, and off again straight after
        // the attempt, because the update applied at the end of the loop has to write to this same
        // store.
        txs->fail_writes = c.store_refuses;
        const auto applied = purse.apply_update(failing);
        txs->fail_writes = false;
        ASSERT_FALSE(applied) << c.name;
        EXPECT_EQ(applied.error().what(), c.error) << c.name;

        EXPECT_EQ(purse.purse_status(), status) << c.name;
        EXPECT_EQ(purse.tip(), tip) << c.name;
        EXPECT_EQ(*purse.txos(), txos) << c.name;
        EXPECT_EQ(purse.last_unused(), counters) << c.name;
        EXPECT_FALSE(purse.cache().paths_by_script.contains(own_script(Chain::External, 25)));
        // Update 0 took the first key, so a failed update that had been stored would be found
        // under key 1.
        EXPECT_FALSE(updates->get(update::update_key(1)).value()) << c.name << ": nothing stored";
        // The wallet goes on from where it was.
        EXPECT_TRUE(purse.apply_update(receiving(purse, 1))) << c.name;
    }
}

TEST(PurseBuilder, ReplaysStoredUpdatesUpToTheFirstGap) {
    auto updates = std::make_shared<MemoryStore>();
    PurseBuilder b = fixture::builder();
    b.with_store(updates);
    Purse live = fixture::build(b);
    std::uint64_t after_two = 0;
    for (std::uint32_t n = 0; n < 4; ++n) {
        ASSERT_TRUE(live.apply_update(receiving(live, n)));
        // Status after updates 0 and 1, the last state a replay can reach once key 2 is gone.
        if (n == 1) after_two = live.purse_status();
    }
    ASSERT_TRUE(updates->remove(update::update_key(2)));

    Purse rebuilt = fixture::build(b);
    EXPECT_EQ(rebuilt.purse_status(), after_two);
    // Update 3 is still in the store but lies behind the gap, so it is not replayed. The next
    // index is 2, which means the next update fills the gap.
    EXPECT_EQ(*rebuilt.persister().next_update_index(), 2u);
}

TEST(PurseBuilder, FailsOnAStoredUpdateThatDoesNotReadOrApply) {
    struct Case {
        std::string name;
        std::function<void(MemoryStore&)> damage;
        std::string error;
    };
    // Each case damages update 1 of 3, so update 0 replays first and the build fails part-way.
    // Half a blob still has its leading magic bytes and fails later, when the reader runs out of
    // input.
    const Case cases[] = {
        {"not an update blob",
         [](MemoryStore& s) { ASSERT_TRUE(s.put(update::update_key(1), base::to_bytes("junk"))); },
         "parse failed: Invalid magic bytes"},
        {"blob cut short",
         [](MemoryStore& s) {
             auto blob = *s.get(update::update_key(1)).value();
             blob.resize(blob.size() / 2);
             ASSERT_TRUE(s.put(update::update_key(1), blob));
         },
         "I/O error: failed to fill whole buffer"},
        {"update of another state",
         [](MemoryStore& s) {
             auto u = *Update::deserialize(*s.get(update::update_key(1)).value());
             // Flipping the lowest bit gives a status that is sure to differ from the wallet's,
             // while the blob still parses, so the failure comes from applying the update and not
             // from reading it.
             u.purse_status ^= 1;
             ASSERT_TRUE(s.put(update::update_key(1), *u.serialize()));
         },
         "Update created on a wallet with status"},
    };
    for (const Case& c : cases) {
        auto updates = std::make_shared<MemoryStore>();
        PurseBuilder b = fixture::builder();
        b.with_store(updates);
        Purse live = fixture::build(b);
        for (std::uint32_t n = 0; n < 3; ++n) ASSERT_TRUE(live.apply_update(receiving(live, n)));
        c.damage(*updates);
        const auto built = b.build();
        ASSERT_FALSE(built) << c.name;
        // Only the start is compared, since the last case's message goes on with status numbers.
        EXPECT_TRUE(built.error().what().starts_with(c.error)) << built.error().what();
    }
}

// A build stores each replayed transaction as it reads it from the blob: a store that refuses
// one fails the build with the store's error rather than leaving the wallet without it.
TEST(PurseBuilder, FailsWhenItsTransactionsStoreRefusesAReplayedOne) {
    auto updates = std::make_shared<MemoryStore>();
    PurseBuilder b = fixture::builder();
    b.with_store(updates);
    Purse live = fixture::build(b);
    for (std::uint32_t n = 0; n < 3; ++n) ASSERT_TRUE(live.apply_update(receiving(live, n)));

    // Three updates bring one transaction each. A store that takes 0, 1 or 2 writes therefore
    // refuses the first, second or third of them, and the build must fail wherever that happens.
    for (const std::size_t taken : {0u, 1u, 2u}) {
        auto txs = std::make_shared<fixture::RecordingStore>();
        txs->writes_left = taken;
        b.txs_store = txs;
        const auto built = b.build();
        ASSERT_FALSE(built) << taken;
        EXPECT_EQ(built.error().what(), "Store error: disk full") << taken;
    }
    // With a store that takes every write, the same updates build the live wallet again, so the
    // failed builds above did not harm the updates store.
    b.txs_store = std::make_shared<fixture::RecordingStore>();
    const auto rebuilt = b.build();
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->purse_status(), live.purse_status());
}

TEST(PurseStatus, CoversTheNetworkKindAndTheRegtestPolicyAssetOnly) {
    // Builds a wallet with no updates and the same descriptor each time, so a difference between
    // two statuses can come only from the network.
    const auto status_on = [](zorv_common::network::Network network) {
        return PurseBuilder(std::move(network), fixture::wallet_descriptor())
            .build()
            ->purse_status();
    };
    using zorv_common::network::ElementsParamsBuilder;
    using zorv_common::network::Network;
    using zorv_common::network::Regtest;
    const std::uint64_t regtest = status_on(Network::default_regtest());
    EXPECT_NE(status_on({zorv_common::network::Mainnet{}}),
              status_on({zorv_common::network::Testnet{}}));
    EXPECT_NE(status_on({zorv_common::network::Testnet{}}), regtest);
    EXPECT_NE(status_on({Regtest{ElementsParamsBuilder{filled<elements::AssetId>(1)}.build()}}),
              regtest);
    // Sets two block hashes and leaves the policy asset unset. The status equals that of default
    // regtest, so the hashes do not enter it.
    EXPECT_EQ(status_on({Regtest{ElementsParamsBuilder{std::nullopt, filled<elements::BlockHash>(2),
                                                       filled<elements::BlockHash>(3)}
                                     .build()}}),
              regtest);
}

// As the account manager keeps a wallet: its updates encrypted in files, merged past 20.
TEST(PurseBuilder, RebuildsFromItsFilesTheWalletThatWasLive) {
    testing_temp_dir::TempDir dir;
    // Makes a new builder and a new file store on the same directory at each call, so a rebuilt
    // wallet can learn of the live one only through the files.
    const auto open = [&] {
        PurseBuilder b = fixture::builder();
        b.with_store(zorv_common::store::FileStore::create(dir.path() / "account").value());
        b.encrypt_updates_store = true;
        b.merge_threshold = 20;
        return b;
    };
    Purse live = fixture::build(open());
    for (std::uint32_t n = 0; n < 25; ++n) {
        ASSERT_TRUE(live.apply_update(receiving(live, n)));
        // Scans that see no new block store only their tip.
        if (n % 5 == 0) {
            // Same height as the update before but a later time, so the header differs and the tip
            // changes. It happens for n = 0, 5, 10, 15 and 20; with the 25 receiving updates and
            // the spend below, 31 updates are applied, well past the threshold of 20.
            ASSERT_TRUE(live.apply_update(scan(live, [&](Update& u) {
                u.tip = fixture::header(100 + n, 1'700'000'100 + n);
                u.timestamps = {{100 + n, 1'700'000'100 + n}};
            })));
        }
    }
    const auto spend = fixture::make_tx({(*live.utxos())[0].outpoint},
                                        {{own_script(Chain::Internal, 0), kL, 50}}, 3, 99, kL);
    // Has no height, so the rebuild must also bring back an unconfirmed transaction and the output
    // it spends.
    ASSERT_TRUE(
        live.apply_update(scan(live, [&](Update& u) { fixture::add_tx(u, spend, std::nullopt); })));

    // Both wallets write to the same directory, so the second round rebuilds from files written
    // after a rebuild as well.
    for (int round = 0; round < 2; ++round) {
        Purse rebuilt = fixture::build(open());
        EXPECT_EQ(rebuilt.purse_status(), live.purse_status()) << round;
        EXPECT_EQ(*rebuilt.txos(), *live.txos()) << round;
        EXPECT_EQ(*rebuilt.utxos(), *live.utxos()) << round;
        EXPECT_EQ(*rebuilt.transactions(), *live.transactions()) << round;
        EXPECT_EQ(rebuilt.last_unused(), live.last_unused()) << round;
        EXPECT_EQ(rebuilt.tip(), live.tip()) << round;
        EXPECT_LE(*rebuilt.persister().next_update_index(), 20u) << round;
        // Scans go on from the rebuilt wallet as from the live one.
        ASSERT_TRUE(live.apply_update(receiving(live, 40 + round)));
        ASSERT_TRUE(rebuilt.apply_update(receiving(rebuilt, 40 + round)));
        EXPECT_EQ(rebuilt.purse_status(), live.purse_status()) << round;
    }
}

// With transactions on disk, a stored update repeats no transaction and carries the whole
// unspent set.
TEST(PurseBuilder, RebuildsFromATransactionsStoreOnDisk) {
    testing_temp_dir::TempDir dir;
    // A file store persists, so the builder accepts it for transactions only with a merge
    // threshold of 1.
    const auto open = [&] {
        PurseBuilder b = fixture::builder();
        b.with_store(zorv_common::store::FileStore::create(dir.path() / "updates").value());
        b.txs_store = zorv_common::store::FileStore::create(dir.path() / "txs").value();
        b.merge_threshold = 1;
        return b;
    };
    Purse live = fixture::build(open());
    for (std::uint32_t n = 0; n < 3; ++n) ASSERT_TRUE(live.apply_update(receiving(live, n)));
    const auto spend = fixture::make_tx({(*live.utxos())[0].outpoint},
                                        {{own_script(Chain::Internal, 0), kL, 50}}, 3, 99, kL);
    ASSERT_TRUE(live.apply_update(scan(live, [&](Update& u) { fixture::add_tx(u, spend, 4); })));

    // With a threshold of 1 the updates applied so far end up merged at index 0, so this one entry
    // must describe the wallet after the spend.
    const auto last = live.persister().get_update(0);
    ASSERT_TRUE(last && *last);
    EXPECT_EQ((*last)->version, 5);
    EXPECT_TRUE((*last)->downloaded.txs.empty());
    using Unspent = std::map<OutPoint, bitcoin::Script>;
    // Copied into a map so that the order of the entries in the update does not matter to the
    // comparison.
    EXPECT_EQ(Unspent((*last)->unspent.begin(), (*last)->unspent.end()), live.cache().unspent);

    // The stored update holds no transactions, so those compared below have to come from the
    // transactions directory.
    Purse rebuilt = fixture::build(open());
    EXPECT_EQ(rebuilt.purse_status(), live.purse_status());
    EXPECT_EQ(*rebuilt.utxos(), *live.utxos());
    EXPECT_EQ(*rebuilt.transactions(), *live.transactions());
}

}  // namespace
}  // namespace zorv_purse::purse
