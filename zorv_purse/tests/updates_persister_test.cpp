/*
 * Exercises the store of numbered updates behind a wallet's cache: appending, folding a tip-only
 * update into a tip-only predecessor, merging the run into index 0 once it is longer than the
 * threshold, and replaying it. Some tests look at keys, blobs and the order of writes in a
 * RecordingStore, which can also be made to fail; others reopen encrypted files in a temporary
 * directory. Scans, history and Sequence make updates the way replay needs them, each on the state
 * left by the one before, and the replayed cache must then reach the status of the live one.
 */
#include "zorv_purse/src/updates_persister.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/base/src/log.h"
#include "testing/support/temp_dir/src/temp_dir.h"
#include "zorv_common/src/encrypted_store.h"
#include "zorv_common/src/file_store.h"
#include "zorv_purse/tests/fixture.h"
#include "zorv_purse/tests/recording_store.h"
#include "zorv_purse/tests/replay.h"

namespace zorv_purse::update {
namespace {

using bitcoin::ChildNumber;
using cache::Cache;
using fixture::script;

using Times = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Sets only fields that is_tip_only overlooks, so the result can be folded.
Update tip_only(std::uint32_t height, std::uint32_t time, std::uint64_t status = 0) {
    Update u;
    u.purse_status = status;
    u.tip = fixture::header(height, time);
    u.timestamps = {{height, time}};
    return u;
}

// A deletion counts as content, so an update made here is appended and not folded.
Update with_deletion(std::uint8_t n) {
    Update u;
    u.deleted_txids = {fixture::filled<Txid>(n)};
    return u;
}

// Looks at each index below up_to and does not stop at a gap, so stray blobs show too. It reads
// the inner store directly, past the log and the failures a test has switched on.
std::vector<std::string> stored_keys(fixture::RecordingStore& store, std::size_t up_to) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < up_to; ++i) {
        if (store.inner.get(update_key(i)).value()) keys.push_back(update_key(i));
    }
    return keys;
}

TEST(UpdatesPersister, NamesUpdatesByTwelveDigits) {
    EXPECT_EQ(update_key(0), "000000000000");
    EXPECT_EQ(update_key(42), "000000000042");
    EXPECT_EQ(update_key(999'999'999'999), "999999999999");
    // Twelve is the least width, not a limit: a larger index takes 13 digits and is not cut.
    EXPECT_EQ(update_key(1'234'567'890'123), "1234567890123");
}

TEST(UpdatesPersister, AppendsUpdatesWithoutAThreshold) {
    auto store = std::make_shared<fixture::RecordingStore>();
    UpdatesPersister persister(std::nullopt, store);
    for (std::uint32_t i = 0; i < 1000; ++i) {
        ASSERT_TRUE(persister.persist(with_deletion(static_cast<std::uint8_t>(i)), false));
    }
    EXPECT_EQ(*persister.next_update_index(), 1000u);
    EXPECT_EQ(stored_keys(*store, 1001).size(), 1000u);
    EXPECT_EQ(store->log.front(), "put 000000000000");
    EXPECT_EQ(store->log.back(), "put 000000000999");
    EXPECT_EQ(persister.get_update(999).value(), with_deletion(static_cast<std::uint8_t>(999)));
    // A missing index is a successful read that holds nothing, not an error; the replay helper
    // below relies on that to find the end of the run.
    EXPECT_EQ(persister.get_update(1000).value(), std::nullopt);
}

TEST(UpdatesPersister, FoldsATipOnlyUpdateIntoATipOnlyPredecessor) {
    auto store = std::make_shared<fixture::RecordingStore>();
    UpdatesPersister persister(std::nullopt, store);
    ASSERT_TRUE(persister.persist(tip_only(100, 1000, 11), false));
    EXPECT_EQ(*persister.next_update_index(), 1u) << "written at index 0 when nothing is stored";
    ASSERT_TRUE(persister.persist(tip_only(101, 1060, 22), false));
    EXPECT_EQ(*persister.next_update_index(), 1u);
    EXPECT_EQ(stored_keys(*store, 3), std::vector<std::string>{"000000000000"});

    const auto folded = persister.get_update(0).value();
    ASSERT_TRUE(folded);
    // Replay applies the folded update to the state that held before the first one, so it has to
    // carry status 11 and not 22.
    EXPECT_EQ(folded->purse_status, 11u) << "the status before the first folded update";
    EXPECT_EQ(folded->timestamps, (Times{{100, 1000}, {101, 1060}}));
    EXPECT_EQ(folded->tip, fixture::header(101, 1060)) << "the newest tip";
}

// A scan with no new block repeats the tip's time; folding keeps one time per height, the
// last, so the stored update does not grow with every such scan.
TEST(UpdatesPersister, KeepsOneTimePerHeightWhenFolding) {
    auto store = std::make_shared<fixture::RecordingStore>();
    UpdatesPersister persister(std::nullopt, store);
    ASSERT_TRUE(persister.persist(tip_only(100, 1000), false));
    base::Bytes size_after_first = *store->inner.get(update_key(0)).value();
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(persister.persist(tip_only(100, 1000), false));
    EXPECT_EQ(store->inner.get(update_key(0)).value()->size(), size_after_first.size());

    Update later = tip_only(101, 1060);
    // Together with the stored time the list is 100:1000, 100:1001, 101:1060, 100:1002. Of each
    // height the last entry stays, in its own place, which leaves 101 before 100: the result is
    // not sorted by height.
    later.timestamps = {{100, 1001}, {101, 1060}, {100, 1002}};
    ASSERT_TRUE(persister.persist(later, false));
    EXPECT_EQ(persister.get_update(0).value()->timestamps, (Times{{101, 1060}, {100, 1002}}));
}

TEST(UpdatesPersister, AppendsATipOnlyUpdateAfterOneWithContent) {
    auto store = std::make_shared<fixture::RecordingStore>();
    UpdatesPersister persister(std::nullopt, store);
    // Folding needs both sides to be tip-only. The updates at 1 and 3 follow one with content, and
    // the one at 2 has content itself, so all four stay apart.
    ASSERT_TRUE(persister.persist(with_deletion(1), false));
    ASSERT_TRUE(persister.persist(tip_only(5, 6), false));
    ASSERT_TRUE(persister.persist(with_deletion(2), false));
    ASSERT_TRUE(persister.persist(tip_only(7, 8), false));
    EXPECT_EQ(*persister.next_update_index(), 4u);
}

TEST(UpdatesPersister, AppendsATipOnlyUpdateWhosePredecessorDoesNotRead) {
    auto store = std::make_shared<fixture::RecordingStore>();
    UpdatesPersister persister(std::nullopt, store);
    ASSERT_TRUE(persister.persist(tip_only(5, 6), false));
    // Written behind the persister's back. The next persist reads index 0 again to see whether it
    // can fold, cannot decode it and so appends at 1.
    ASSERT_TRUE(store->inner.put(update_key(0), base::to_bytes("damaged")));
    ASSERT_TRUE(persister.persist(tip_only(7, 8), false)) << "the read error is not reported";
    EXPECT_EQ(*persister.next_update_index(), 2u);
    EXPECT_EQ(persister.get_update(1).value(), tip_only(7, 8));
}

TEST(UpdatesPersister, DropsTransactionsThatThePersistedTxsStoreKeeps) {
    for (bool txs_store_persisted : {false, true}) {
        auto store = std::make_shared<fixture::RecordingStore>();
        UpdatesPersister persister(std::nullopt, store);
        const auto tx = fixture::tx({}, {script(1)}, 1);
        Update u;
        u.downloaded.txs = {{elements::txid(tx), tx}};
        // The flag says the transactions are kept elsewhere, so the blob leaves them out; without
        // it the update has to hold them itself.
        ASSERT_TRUE(persister.persist(u, txs_store_persisted));
        EXPECT_EQ(persister.get_update(0).value()->downloaded.txs.empty(), txs_store_persisted);
    }
}

TEST(UpdatesPersister, MergesPastTheThreshold) {
    auto store = std::make_shared<fixture::RecordingStore>();
    UpdatesPersister persister(3, store);
    for (std::uint8_t i = 1; i <= 3; ++i) ASSERT_TRUE(persister.persist(with_deletion(i), false));
    EXPECT_EQ(*persister.next_update_index(), 3u);
    // Three updates are within the threshold of 3, the fourth takes the run over it. Clearing the
    // log here leaves just the writes of the merging persist, seven in all.
    store->log.clear();
    ASSERT_TRUE(persister.persist(with_deletion(4), false));
    EXPECT_EQ(*persister.next_update_index(), 1u);
    EXPECT_EQ(stored_keys(*store, 5), std::vector<std::string>{"000000000000"});
    const auto merged = persister.get_update(0).value();
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->deleted_txids.size(), 4u);
    // The merged update is stored apart before any blob goes, then the newest blobs are
    // removed first and the merged update written over 0: a kill part-way leaves either the
    // whole run or a merge that can be finished.
    EXPECT_EQ(store->log,
              (std::vector<std::string>{"put 000000000003", "put merging", "remove 000000000003",
                                        "remove 000000000002", "remove 000000000001",
                                        "put 000000000000", "remove merging"}));
}

TEST(UpdatesPersister, MergesByTheFoldRules) {
    const Txid a = fixture::filled<Txid>(0xa0);
    const Txid b = fixture::filled<Txid>(0xb0);
    const Txid c = fixture::filled<Txid>(0xc0);
    Update first;
    first.version = 4;
    first.purse_status = 7;
    first.new_heights = {{a, std::nullopt}, {b, 10}, {c, 11}};
    first.timestamps = {{10, 100}, {11, 110}};
    first.tip = fixture::header(11, 110);
    first.unspent = {{OutPoint{a, 0}, script(1)}};
    first.last_unused_external = 5;
    first.last_unused_internal = 9;
    first.derived_scripts = {{Chain::External, *ChildNumber::normal(0), script(1), std::nullopt}};

    Update second;
    second.version = 5;
    second.purse_status = 8;
    second.new_heights = {{a, 12}};
    second.deleted_txids = {b};
    second.timestamps = {{12, 120}, {11, 111}};
    second.unspent = {{OutPoint{c, 1}, script(2)}};
    second.last_unused_external = 6;
    second.last_unused_internal = 2;
    second.derived_scripts = {{Chain::Internal, *ChildNumber::normal(0), script(2), std::nullopt}};
    // second.tip stays the empty header: it does not replace the merged tip.

    auto store = std::make_shared<fixture::RecordingStore>();
    UpdatesPersister persister(1, store);
    // set_update writes at the index it is given and does not move the next index, so
    // merge_updates has to be told the count.
    ASSERT_TRUE(persister.set_update(0, first));
    ASSERT_TRUE(persister.set_update(1, second));
    ASSERT_EQ(persister.merge_updates(2), 1u);

    // What stays from the first update: its status, naming the state the merged one applies to,
    // and its tip, since the second has an empty one.
    Update expected = first;
    expected.version = 5;
    // The height of a is taken from the second update and moves to the end; b goes because it was
    // deleted.
    expected.new_heights = {{c, 11}, {a, 12}};
    expected.deleted_txids = {b};
    expected.timestamps = {{10, 100}, {12, 120}, {11, 111}};
    // The unspent list is replaced whole, not joined, while each counter keeps the larger value: 6
    // of 5 and 6, 9 of 9 and 2.
    expected.unspent = second.unspent;
    expected.last_unused_external = 6;
    expected.last_unused_internal = 9;
    expected.derived_scripts.push_back(second.derived_scripts[0]);
    EXPECT_EQ(persister.get_update(0).value(), expected);

    // Only update 0 is left in the store, so a merge of five would fail on a missing one; the
    // count must come back without a merge being tried.
    UpdatesPersister small(5, store);
    EXPECT_EQ(small.merge_updates(5), 5u) << "at the threshold nothing is merged";
}

TEST(UpdatesPersister, ReportsItsFailures) {
    auto store = std::make_shared<fixture::RecordingStore>();
    UpdatesPersister persister(1, store);

    struct Case {
        std::string name;
        std::function<std::string()> run;
        std::string text;
    };
    // The cases share one store and run in order: the first needs it empty, the second stores
    // updates 0 and 1 and finds 2 missing, and the read failure asks for the 0 left by it. A case
    // that switches on a failure has to switch it off again.
    const Case cases[] = {
        {"merge without update 0", [&] { return persister.merge_updates(2).error().what(); },
         "expected update 0 to exist"},
        {"merge without a later update",
         [&] {
             EXPECT_TRUE(persister.set_update(0, with_deletion(1)));
             EXPECT_TRUE(persister.set_update(1, with_deletion(2)));
             return persister.merge_updates(3).error().what();
         },
         "expected update 2 to exist"},
        {"blob that does not read",
         [&] {
             EXPECT_TRUE(store->inner.put(update_key(4), base::to_bytes("damaged")));
             return persister.get_update(4).error().what();
         },
         "parse failed: Invalid magic bytes"},
        {"read failure",
         [&] {
             store->fail_reads = true;
             auto text = persister.get_update(0).error().what();
             store->fail_reads = false;
             return text;
         },
         "store error: disk full"},
        {"write failure",
         [&] {
             store->fail_writes = true;
             auto text = persister.persist(with_deletion(3), false).error().what();
             store->fail_writes = false;
             return text;
         },
         "store error: disk full"},
        {"version no reader takes",
         [&] {
             Update u;
             u.version = 6;
             return persister.set_update(9, u).error().what();
         },
         "parse failed: Unsupported version"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.run(), c.text) << c.name;
    // The index is still 0 although updates 0 and 1 are stored, because set_update does not count
    // either.
    EXPECT_EQ(*persister.next_update_index(), 0u) << "a failed write does not count";
}

// Makes each update as a scan would, on the wallet's state of the moment, and applies it.
class Scans {
public:
    Update next(const std::function<void(Update&)>& fill) {
        Update u;
        // Order matters: the status is taken before fill and before the update is applied, because
        // it has to name the state the update was made on.
        u.purse_status = fixture::status_of(live);
        fill(u);
        EXPECT_EQ(fixture::apply_update(live, u), "");
        return u;
    }
    Cache live;
};

// A history of an account: a first scan, scans with no new block, a deposit, a spend, its
// confirmation, a replacement, then plenty of new blocks and new scripts.
std::vector<Update> history(Scans& scans) {
    std::vector<Update> out;
    const auto tip = [](Update& u, std::uint32_t height, std::uint32_t time) {
        u.tip = fixture::header(height, time);
        u.timestamps.emplace_back(height, time);
    };
    const auto derive = [](Update& u, Chain chain, std::uint32_t index) {
        // The script number is the index plus 16 for the internal chain, so script(16 + 1) in the
        // spend below is internal index 1.
        u.derived_scripts.push_back({chain, *ChildNumber::normal(index),
                                     script(static_cast<std::uint8_t>(index + 16 * int(chain))),
                                     std::nullopt});
    };
    out.push_back(scans.next([&](Update& u) {
        for (std::uint32_t i = 0; i < 3; ++i)
            derive(u, Chain::External, i), derive(u, Chain::Internal, i);
        tip(u, 100, 1000);
    }));
    out.push_back(scans.next([&](Update& u) { tip(u, 100, 1000); }));
    out.push_back(scans.next([&](Update& u) { tip(u, 100, 1000); }));
    out.push_back(scans.next([&](Update& u) { tip(u, 101, 1060); }));

    // Pays external index 1 and a script outside the wallet's, which moves the last unused
    // external index to 2.
    const auto deposit = fixture::tx({}, {script(1), script(0x77)}, 1);
    const Txid deposit_id = elements::txid(deposit);
    out.push_back(scans.next([&](Update& u) {
        u.downloaded.txs = {{deposit_id, deposit}};
        u.downloaded.unblinded = {{OutPoint{deposit_id, 0}, fixture::secrets(1)}};
        u.new_heights = {{deposit_id, 101}};
        u.last_unused_external = 2;
        tip(u, 101, 1060);
    }));
    out.push_back(scans.next([&](Update& u) { tip(u, 101, 1061); }));

    // Spends the deposit, with change at output 1 on internal index 1, so the last unused internal
    // index becomes 2.
    const auto spend = fixture::tx({OutPoint{deposit_id, 0}}, {script(0x78), script(16 + 1)}, 2);
    const Txid spend_id = elements::txid(spend);
    out.push_back(scans.next([&](Update& u) {
        u.downloaded.txs = {{spend_id, spend}};
        u.downloaded.unblinded = {{OutPoint{spend_id, 1}, fixture::secrets(2)}};
        u.new_heights = {{spend_id, std::nullopt}};
        u.last_unused_external = 2;
        u.last_unused_internal = 2;
        tip(u, 101, 1061);
    }));
    out.push_back(scans.next([&](Update& u) {
        u.new_heights = {{spend_id, 102}};
        tip(u, 102, 1120);
    }));
    // Spends the same outpoint as the transaction it deletes and pays nothing to a derived script,
    // so the deposit's money has left the wallet.
    const auto replacement = fixture::tx({OutPoint{deposit_id, 0}}, {script(0x79)}, 3);
    out.push_back(scans.next([&](Update& u) {
        u.downloaded.txs = {{elements::txid(replacement), replacement}};
        u.deleted_txids = {spend_id};
        u.new_heights = {{elements::txid(replacement), 103}};
        tip(u, 103, 1180);
    }));
    // Three rounds share a height: rounds 0 to 2 are at 104, round 15 at 109. Every even round
    // adds an update with a new script, so tip-only runs that fold alternate with updates that
    // cannot.
    for (std::uint32_t i = 0; i < 16; ++i) {
        out.push_back(scans.next([&](Update& u) { tip(u, 104 + i / 3, 1240 + 60 * (i / 3)); }));
        if (i % 2 == 0) {
            out.push_back(scans.next([&](Update& u) {
                derive(u, Chain::External, 3 + i);
                tip(u, 104 + i / 3, 1240 + 60 * (i / 3));
            }));
        }
    }
    return out;
}

struct OpenedStore {
    zorv_common::store::SharedStore files;
    zorv_common::store::SharedStore store;
};

// The account cache as the wallet sets it up: files under the account's directory, values
// encrypted, names plain.
OpenedStore open_store(const std::filesystem::path& dir) {
    // Each call must give the same key, as tests reopen a directory and read what an earlier store
    // encrypted there.
    crypto::Aes256Key key;
    key[0] = 0x42;
    zorv_common::store::SharedStore files = *zorv_common::store::FileStore::create(dir);
    return {files, std::make_shared<zorv_common::store::EncryptedStore>(files, key, false)};
}

// Reads the stored updates back as a wallet does when it is built, applying each in index
// order until one is missing; then merges them as the build does.
struct Replayed {
    std::size_t count = 0;
    std::uint64_t status = 0;
    std::map<OutPoint, bitcoin::Script> unspent;
};

Replayed replay(UpdatesPersister& persister) {
    Cache cache;
    Replayed out;
    for (;; ++out.count) {
        auto u = persister.get_update(out.count);
        EXPECT_TRUE(u) << u.error().what();
        if (!u || !*u) break;
        EXPECT_EQ(fixture::apply_update(cache, **u), "") << "update " << out.count;
    }
    // merge_updates takes the number of updates just replayed and returns how many are left, 1
    // after a merge. The count in out stays the one from before.
    auto next = persister.next_update_index();
    *next = persister.merge_updates(out.count).value();
    out.status = fixture::status_of(cache);
    out.unspent = cache.unspent;
    return out;
}

TEST(UpdatesPersister, ReplaysToTheSameWalletAfterReopening) {
    for (std::optional<std::size_t> threshold :
         {std::optional<std::size_t>(), std::optional<std::size_t>(3),
          std::optional<std::size_t>(20)}) {
        const std::string name = threshold ? std::to_string(*threshold) : "none";
        testing_temp_dir::TempDir dir;
        Scans scans;
        const std::vector<Update> updates = history(scans);
        {
            UpdatesPersister persister(threshold, open_store(dir / "account").store);
            for (const auto& u : updates) ASSERT_TRUE(persister.persist(u, false)) << name;
        }

        UpdatesPersister reopened(threshold, open_store(dir / "account").store);
        const Replayed first = replay(reopened);
        EXPECT_EQ(first.status, fixture::status_of(scans.live)) << name;
        EXPECT_EQ(first.unspent, scans.live.unspent) << name;
        EXPECT_LT(first.count, updates.size()) << name << ": tip-only scans were folded";
        // Persisting merges as soon as the run is over the threshold, so no longer run can be
        // found here.
        if (threshold) {
            EXPECT_LE(first.count, *threshold) << name;
        }

        // The merge at build leaves a store that replays the same once more.
        UpdatesPersister again(threshold, open_store(dir / "account").store);
        const Replayed second = replay(again);
        EXPECT_EQ(second.status, first.status) << name;
        EXPECT_EQ(second.unspent, first.unspent) << name;
    }
}

TEST(UpdatesPersister, FoldsRepeatedScansWithoutANewBlockIntoOneTimePerHeight) {
    testing_temp_dir::TempDir dir;
    Scans scans;
    const std::vector<Update> updates = history(scans);
    UpdatesPersister persister(std::nullopt, open_store(dir / "account").store);
    for (std::size_t i = 0; i < 4; ++i) ASSERT_TRUE(persister.persist(updates[i], false));
    // The first scan with its scripts, then three tip-only ones, two of them at the same
    // height with the same time.
    EXPECT_EQ(*persister.next_update_index(), 2u);
    EXPECT_EQ(persister.get_update(1).value()->timestamps, (Times{{100, 1000}, {101, 1060}}));
}

TEST(UpdatesPersister, MergesTheTwentyFirstUpdateAtOnce) {
    testing_temp_dir::TempDir dir;
    auto opened = open_store(dir / "account");
    UpdatesPersister persister(20, opened.store);
    Scans scans;
    for (std::uint32_t i = 0; i < 21; ++i) {
        const Update u = scans.next([&](Update& u) {
            // A script in each update keeps it from being folded, so update i is stored on its own
            // until the merge.
            u.derived_scripts = {{Chain::External, *ChildNumber::normal(i),
                                  script(static_cast<std::uint8_t>(i)), std::nullopt}};
            u.tip = fixture::header(200 + i, 5000 + i);
            u.timestamps = {{200 + i, 5000 + i}};
        });
        ASSERT_TRUE(persister.persist(u, false));
        // After the twentieth update there are 20, not over the threshold; the twenty-first makes
        // 21 and the run becomes one.
        EXPECT_EQ(*persister.next_update_index(), i < 20 ? i + 1 : 1u);
    }
    const std::vector<std::string> files = dir.entries(dir / "account");
    // The listing is exact: neither a removed update nor the entry used while merging is left. It
    // can be read like this because names are not encrypted.
    EXPECT_EQ(files, std::vector<std::string>{"000000000000"});
    UpdatesPersister reopened(20, open_store(dir / "account").store);
    const Replayed replayed = replay(reopened);
    EXPECT_EQ(replayed.count, 1u);
    EXPECT_EQ(replayed.status, fixture::status_of(scans.live));
}

// An account directory taken away and replaced by a regular file: persisting and reading
// fail with the file system's error, and the store cannot be opened there again.
TEST(UpdatesPersister, ReportsAnAccountDirectoryReplacedByAFile) {
    testing_temp_dir::TempDir dir;
    auto opened = open_store(dir / "account");
    UpdatesPersister persister(20, opened.store);
    ASSERT_TRUE(persister.persist(tip_only(5, 6), false));
    std::filesystem::remove_all(dir / "account");
    // The temporary stream closes at the end of the statement, so the file is in place before the
    // next store call.
    std::ofstream(dir / "account") << "a file now";

    const auto persisted = persister.persist(with_deletion(1), false);
    ASSERT_FALSE(persisted);
    // The prefix comes twice because one layer's store error is wrapped in another's.
    EXPECT_TRUE(persisted.error().what().starts_with("store error: store error: can't create "))
        << persisted.error().what();
    EXPECT_TRUE(persisted.error().what().ends_with("Not a directory")) << persisted.error().what();
    const auto read = persister.get_update(0);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().what().ends_with("Not a directory")) << read.error().what();

    const auto reopened = zorv_common::store::FileStore::create(dir / "account");
    ASSERT_FALSE(reopened);
    EXPECT_EQ(reopened.error().what(), "FileStore root path is a file");
}

// A sequence of scans, each made on the wallet's state of the moment, with the state's status
// before the first and after each one.
struct Sequence {
    // statuses[i] is the state before updates[i] and statuses[i + 1] the one after it, so statuses
    // has one entry more than updates. Each update has a new script and is stored as a blob of its
    // own.
    explicit Sequence(std::size_t count) {
        statuses.push_back(fixture::status_of(scans.live));
        for (std::uint32_t i = 0; i < count; ++i) {
            updates.push_back(scans.next([&](Update& u) {
                u.derived_scripts = {{Chain::External, *ChildNumber::normal(i),
                                      script(static_cast<std::uint8_t>(i)), std::nullopt}};
                u.tip = fixture::header(300 + i, 7000 + i);
                u.timestamps = {{300 + i, 7000 + i}};
            }));
            statuses.push_back(fixture::status_of(scans.live));
        }
    }
    Scans scans;
    std::vector<Update> updates;
    std::vector<std::uint64_t> statuses;
};

struct Built {
    std::size_t replayed = 0;
    std::uint64_t status = 0;
};

// Builds from the store as a wallet does: the store settled, every update applied in order.
Built build_from(UpdatesPersister& persister) {
    Cache cache;
    // An update that does not apply is turned into an error for the persister, so the failure
    // comes out of replay with its text.
    auto replayed = persister.replay([&](Update u) -> std::expected<void, error::Error> {
        const std::string failed = fixture::apply_update(cache, u);
        if (!failed.empty()) return std::unexpected(error::Generic{failed});
        return {};
    });
    EXPECT_TRUE(replayed) << replayed.error().what();
    return {replayed.value_or(0), fixture::status_of(cache)};
}

// Whatever is stored is the run 0..n-1 that a build counts, and no merge is left unfinished.
void expect_plain_run(fixture::RecordingStore& store, UpdatesPersister& persister,
                      const std::string& name) {
    // Comparing the keys below 100 with 0 to n-1 catches both a hole in the run and a blob past
    // its end.
    const std::size_t next = *persister.next_update_index();
    std::vector<std::string> run;
    for (std::size_t i = 0; i < next; ++i) run.push_back(update_key(i));
    EXPECT_EQ(stored_keys(store, 100), run) << name;
    EXPECT_FALSE(store.inner.get(kMergingKey).value()) << name;
}

// A kill after each write of a persist that merges: the next build replays the last stored
// state when the new update had not reached the store, and the new one from then on.
TEST(UpdatesPersister, ReplaysTheLastOrTheNewStateAfterAKillAtEachStepOfAMerge) {
    const Sequence sequence(5);
    // There is no upper bound: the loop ends with the first cut that lets persist succeed. The
    // merge at threshold 3 takes seven writes, so cuts 0 to 6 stop it part-way and 7 lets it
    // finish.
    for (std::size_t cut = 0;; ++cut) {
        auto store = std::make_shared<fixture::RecordingStore>();
        bool merged = false;
        {
            UpdatesPersister persister(3, store);
            for (std::size_t i = 0; i < 3; ++i) {
                ASSERT_TRUE(persister.persist(sequence.updates[i], false));
            }
            // The limit starts after the first three updates, so it counts writes of the merging
            // persist alone.
            store->writes_left = cut;
            merged = persister.persist(sequence.updates[3], false).has_value();
        }
        store->writes_left.reset();
        const std::string name = "killed after " + std::to_string(cut) + " writes";

        // A new persister on the same store stands for the restarted process: whatever the first
        // held in memory is gone.
        UpdatesPersister reopened(3, store);
        const Built built = build_from(reopened);
        // The new update's own blob is the first write. With no write done the store holds three
        // updates, hence statuses[3]; from one write on the fourth is there and must survive.
        EXPECT_EQ(built.status, sequence.statuses[cut == 0 ? 3 : 4]) << name;
        expect_plain_run(*store, reopened, name);

        // The store goes on from there as from any other.
        ASSERT_TRUE(reopened.persist(sequence.updates[cut == 0 ? 3 : 4], false)) << name;
        UpdatesPersister again(3, store);
        EXPECT_EQ(build_from(again).status, sequence.statuses[cut == 0 ? 4 : 5]) << name;
        if (merged) break;
    }
}

// A merge that fails part-way (a full disk) while the process goes on: it is finished before
// the next update is stored, and every later update lands after it.
TEST(UpdatesPersister, FinishesAFailedMergeBeforeStoringTheNextUpdate) {
    const Sequence sequence(7);
    // One refused write for each stage of the merge: storing it apart, removing an old blob,
    // writing it over 0 and clearing the entry. In all four the blob of updates[3] is already
    // stored when persist fails.
    for (const std::string refused :
         {"put merging", "remove 000000000002", "put 000000000000", "remove merging"}) {
        auto store = std::make_shared<fixture::RecordingStore>();
        UpdatesPersister persister(3, store);
        for (std::size_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(persister.persist(sequence.updates[i], false));
        }
        store->refused = {refused};
        const auto failed = persister.persist(sequence.updates[3], false);
        ASSERT_FALSE(failed) << refused;
        EXPECT_EQ(failed.error().what(), "store error: disk full") << refused;
        // Still refused: the store must not drift meanwhile.
        (void)persister.persist(sequence.updates[4], false);
        store->refused.clear();
        for (std::size_t i = 5; i < 7; ++i) {
            EXPECT_TRUE(persister.persist(sequence.updates[i], false)) << refused;
        }
        expect_plain_run(*store, persister, refused);

        UpdatesPersister reopened(3, store);
        const Built built = build_from(reopened);
        // statuses[7] is the state after all seven updates, so updates[3] and updates[4] must both
        // be in the store by now, whatever persist returned for them.
        EXPECT_EQ(built.status, sequence.statuses[7]) << refused;
    }
}

// An applied update whose write failed is stored with the next one: the next alone was made
// on a state the store does not hold and would not replay.
TEST(UpdatesPersister, StoresAnUpdateThatFailedToBeWrittenWithTheNextOne) {
    struct Case {
        std::string name;
        bool tip_only;
    };
    for (const Case& c : {Case{"appended", false}, Case{"folded", true}}) {
        Scans scans;
        std::vector<Update> updates;
        for (std::uint32_t i = 0; i < 4; ++i) {
            updates.push_back(scans.next([&](Update& u) {
                // In the folded case update 0 still has a script, so update 1 is appended after
                // it, and update 2 is the one that would be folded into 1 when the write fails.
                if (!c.tip_only || i == 0) {
                    u.derived_scripts = {{Chain::External, *ChildNumber::normal(i),
                                          script(static_cast<std::uint8_t>(i)), std::nullopt}};
                }
                u.tip = fixture::header(400 + i, 8000 + i);
                u.timestamps = {{400 + i, 8000 + i}};
            }));
        }
        auto store = std::make_shared<fixture::RecordingStore>();
        UpdatesPersister persister(std::nullopt, store);
        ASSERT_TRUE(persister.persist(updates[0], false));
        ASSERT_TRUE(persister.persist(updates[1], false));
        store->fail_writes = true;
        EXPECT_FALSE(persister.persist(updates[2], false)) << c.name;
        store->fail_writes = false;
        // One call has to store two updates, the refused one and its own.
        ASSERT_TRUE(persister.persist(updates[3], false)) << c.name;

        UpdatesPersister reopened(std::nullopt, store);
        EXPECT_EQ(build_from(reopened).status, fixture::status_of(scans.live)) << c.name;
    }
}

// Blobs past a gap, as a merge that failed before this change left them: never replayed,
// removed at the build with a warning, so that later updates do not join them to the run.
TEST(UpdatesPersister, RemovesStoredUpdatesPastAGap) {
    struct Case {
        std::size_t threshold;
        std::vector<std::size_t> stale;
    };
    const Case cases[] = {{8, {9, 10}}, {20, {21, 22, 60}}, {3, {1000}}};
    for (const Case& c : cases) {
        const std::string name = "threshold " + std::to_string(c.threshold);
        const Sequence sequence(4);
        auto store = std::make_shared<fixture::RecordingStore>();
        {
            UpdatesPersister writer(std::nullopt, store);
            ASSERT_TRUE(writer.persist(sequence.updates[0], false));
            // Older than what 0 holds: replayed after it, they would undo part of it.
            for (std::size_t index : c.stale) {
                ASSERT_TRUE(writer.set_update(index, sequence.updates[0]));
            }
        }
        // The build looks only a limited way past the run. With threshold 8 the reach is 73 and
        // with 20 it is 85, so 9 and 21 are found; with 3 it is 68 and 1000 is not, so for that
        // case only the replay is checked.
        const bool within_reach = c.stale.front() <= c.threshold + 65;

        // The capture has to start before the build that logs the warning.
        base::log::ScopedCapture capture;
        UpdatesPersister reopened(c.threshold, store);
        const Built built = build_from(reopened);
        EXPECT_EQ(built.replayed, 1u) << name;
        EXPECT_EQ(built.status, sequence.statuses[1]) << name;
        if (!within_reach) continue;
        EXPECT_EQ(stored_keys(*store, 2000), std::vector<std::string>{"000000000000"}) << name;
        EXPECT_NE(
            capture.sink().text().find(fmt::format(
                "removed {} stored updates found past the first missing one, 1", c.stale.size())),
            std::string::npos)
            << name << ": " << capture.sink().text();

        // The new updates take indices 1 to 3, and a later build must replay them without meeting
        // an old blob.
        for (std::size_t i = 1; i < 4; ++i) {
            ASSERT_TRUE(reopened.persist(sequence.updates[i], false)) << name;
        }
        UpdatesPersister again(c.threshold, store);
        EXPECT_EQ(build_from(again).status, sequence.statuses[4]) << name;
    }
}

}  // namespace
}  // namespace zorv_purse::update
