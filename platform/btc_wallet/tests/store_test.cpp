// The change-set file: created private with the caller's magic, appended to once per save,
// merged when opened, and refused whole (naming the file and the offset) when it is damaged.
#include "platform/btc_wallet/src/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/base/src/file.h"
#include "platform/btc_wallet/tests/fixture.h"
#include "testing/support/temp_dir/src/temp_dir.h"

namespace {

using btc_wallet::Keychain;
using btc_wallet::Store;
using btc_wallet::Wallet;

// Exactly 14 characters; the tests below rely on this length when they compare the file's start
// and when they alter its last magic byte at index 13.
const std::string kMagic = "velmarin_btc_1";

// The span views kMagic's own storage, which lives as long as the program, so stores may be opened
// with it at any point of a test.
base::ByteSpan magic() {
    return {reinterpret_cast<const std::uint8_t*>(kMagic.data()), kMagic.size()};
}

// Truncates first, so a shorter damaged file never keeps the tail of the one written before it.
void write(const std::filesystem::path& path, const base::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

class StoreTest : public ::testing::Test {
protected:
    // A wallet saved in three entries: its creation, a revealed index and a payment.
    void save_three_entries() {
        // The store is local to this function, so by the time a test reads or damages the file, no
        // store opened here is left.
        auto store = Store::open_or_create(path, magic());
        ASSERT_TRUE(store) << store.error().what();
        ASSERT_TRUE(store->append(wallet.take_staged()));
        ASSERT_TRUE(wallet.reveal_addresses_to(Keychain::External, 3));
        ASSERT_TRUE(store->append(wallet.take_staged()));
        btc_wallet::Update update;
        bitcoin::Transaction tx;
        // The spent output belongs to no transaction known to the wallet, so the payment is purely
        // incoming.
        tx.inputs.push_back({{bitcoin::Txid(), 1}, {}, 0xffffffff, {}});
        // Index 2 lies below the revealed index 3, so the payment leaves the last revealed index
        // at 3.
        tx.outputs.push_back({5000, fixture::script_of(wallet, Keychain::External, 2)});
        update.chain = {{0, fixture::fake_genesis(builder)}};
        update.txs = {tx};
        // Listing the txid here, together with the time 1234 passed below, gives the payment the
        // last-seen time that the reopened wallet must report.
        update.unconfirmed = {bitcoin::txid(tx)};
        ASSERT_TRUE(wallet.apply_update(update, 1234));
        ASSERT_TRUE(store->append(wallet.take_staged()));
    }

    // Folds the failures of opening, loading and rebuilding into one result, so that a test needs
    // a single check. A file without entries loads successfully but holds no wallet, and is turned
    // into an error here.
    std::expected<Wallet, btc_wallet::Error> reopen() const {
        auto store = Store::open_or_create(path, magic());
        if (!store) return std::unexpected(store.error());
        auto loaded = store->load();
        if (!loaded) return std::unexpected(loaded.error());
        if (!*loaded)
            return std::unexpected(btc_wallet::Error(btc_wallet::Error::Kind::Store, "empty"));
        // The first star unwraps the expected, the second the optional inside it; both were
        // checked above.
        return Wallet::load(**loaded, text, bitcoin::Network::Regtest,
                            fixture::fake_genesis(builder));
    }

    // Declaration order matters: path is built from dir, and wallet from builder, so each must
    // come after the member it uses.
    testing_temp_dir::TempDir dir;
    std::filesystem::path path = dir / "wallet.bdk";
    fake_electrum::BitcoinBuilder builder;
    std::string text = fixture::account_descriptor(fixture::Form::Wpkh, bitcoin::Network::Regtest);
    Wallet wallet = fixture::make_wallet(builder);
};

TEST_F(StoreTest, ReopensToTheLiveStateFromAPrivateFileThatStartsWithTheMagic) {
    save_three_entries();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto bytes = testing_temp_dir::file_bytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 14), kMagic);

    auto reopened = reopen();
    ASSERT_TRUE(reopened) << reopened.error().what();
    EXPECT_EQ(reopened->last_revealed_index(Keychain::External), 3u);
    ASSERT_EQ(reopened->transactions().size(), 1u);
    EXPECT_EQ(reopened->transactions()[0].position.last_seen, 1234u);
    EXPECT_EQ(reopened->list_unspent(), wallet.list_unspent());
    // What came from the file must not be staged again, or the next save would append it a second
    // time.
    EXPECT_TRUE(reopened->staged().is_empty());
    // A new store holds the magic alone and loads nothing.
    const auto empty = dir / "new.bdk";
    auto fresh = Store::open_or_create(empty, magic());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(testing_temp_dir::file_bytes(empty), base::to_bytes(kMagic));
    auto nothing = fresh->load();
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->has_value());
}

TEST_F(StoreTest, RefusesABadMagicAFlippedByteAndAnotherDescriptor) {
    save_three_entries();
    const base::Bytes good = testing_temp_dir::file_bytes(path);

    base::Bytes bad_magic = good;
    // Changes the final '1' to '2' and keeps the length, so the refusal can only come from
    // comparing the contents.
    bad_magic[13] = '2';
    write(path, bad_magic);
    auto opened = Store::open_or_create(path, magic());
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().what().find(path.string()), std::string::npos);
    EXPECT_NE(opened.error().what().find("offset 0"), std::string::npos);

    // Every byte after the magic, flipped, is refused: the length, the entry or its checksum.
    for (std::size_t at = kMagic.size(); at < good.size(); at += 7) {
        // Each round starts from the undamaged bytes, so one bit of one byte is wrong at a time.
        // The step of 7 samples offsets 14, 21, 28 and so on.
        base::Bytes flipped = good;
        flipped[at] ^= 0x20;
        write(path, flipped);
        auto store = Store::open_or_create(path, magic());
        // The magic is still intact, so opening succeeds and the damage has to be found by load.
        ASSERT_TRUE(store);
        auto loaded = store->load();
        EXPECT_FALSE(loaded) << "byte " << at;
        if (!loaded) {
            EXPECT_EQ(loaded.error().kind, btc_wallet::Error::Kind::Store);
            EXPECT_NE(loaded.error().what().find(path.string()), std::string::npos);
        }
    }

    // With the good file back in place the store loads, so the refusal below comes from the
    // wallet's comparison of descriptors.
    write(path, good);
    auto store = Store::open_or_create(path, magic());
    auto loaded = store->load();
    ASSERT_TRUE(loaded && *loaded);
    auto other = Wallet::load(
        **loaded, fixture::account_descriptor(fixture::Form::Tr, bitcoin::Network::Regtest),
        bitcoin::Network::Regtest, fixture::fake_genesis(builder));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().kind, btc_wallet::Error::Kind::OtherDescriptor);
}

TEST_F(StoreTest, RefusesTheLastEntryCutAtEveryOffset) {
    save_three_entries();
    const base::Bytes good = testing_temp_dir::file_bytes(path);
    // Where the last entry starts: the file as it was before the last append.
    std::size_t last_start = 0;
    {
        testing_temp_dir::TempDir other;
        // Repeats the first two saves of save_three_entries in a separate file. Its size is then
        // the offset at which the third entry starts in the full file.
        Wallet again = fixture::make_wallet(builder);
        auto store = Store::open_or_create(other / "w.bdk", magic());
        ASSERT_TRUE(store->append(again.take_staged()));
        ASSERT_TRUE(again.reveal_addresses_to(Keychain::External, 3));
        ASSERT_TRUE(store->append(again.take_staged()));
        last_start = testing_temp_dir::file_bytes(other / "w.bdk").size();
    }
    // Without this check a wrong offset could leave the loop below with no rounds, and the test
    // would pass without testing a cut.
    ASSERT_LT(last_start, good.size());
    // Both ends are left out on purpose: a cut at last_start leaves two whole entries, and a cut
    // at the full size removes nothing.
    for (std::size_t cut = last_start + 1; cut < good.size(); ++cut) {
        write(path, base::Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
        auto store = Store::open_or_create(path, magic());
        ASSERT_TRUE(store);
        auto loaded = store->load();
        ASSERT_FALSE(loaded) << "cut at " << cut;
        // The error must give the start of the broken entry, not the place of the cut.
        EXPECT_NE(loaded.error().what().find("offset " + std::to_string(last_start)),
                  std::string::npos)
            << loaded.error().what();
    }
    // Cut right after an entry, the file is whole: the earlier state.
    write(path, base::Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(last_start)));
    auto earlier = reopen();
    ASSERT_TRUE(earlier) << earlier.error().what();
    EXPECT_TRUE(earlier->transactions().empty());
    EXPECT_EQ(earlier->last_revealed_index(Keychain::External), 3u);
}

}  // namespace
