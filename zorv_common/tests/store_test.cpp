// What every store that keeps values must do, and what the stores that keep nothing do.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "testing/support/temp_dir/src/temp_dir.h"
#include "zorv_common/src/encrypted_store.h"
#include "zorv_common/src/file_store.h"
#include "zorv_common/src/memory_store.h"

namespace zorv_common::store {
namespace {

using testing_temp_dir::TempDir;

crypto::Aes256Key test_key() {
    crypto::Aes256Key key;
    key[31] = 0x5a;
    return key;
}

// `make` gets the test's TempDir so that the file-backed kinds put their root inside it; the
// memory kinds ignore it. `persisted` is the answer expected from `is_persisted`.
struct Kind {
    std::string name;
    std::function<SharedStore(const TempDir&)> make;
    bool persisted;
};

// The last argument of EncryptedStore chooses whether names are encrypted. The wrapper is expected
// to report the persistence of the store inside it: false over memory, true over files.
const Kind kKinds[] = {
    {"memory", [](const TempDir&) -> SharedStore { return std::make_shared<MemoryStore>(); },
     false},
    {"file", [](const TempDir& dir) -> SharedStore { return *FileStore::create(dir / "store"); },
     true},
    {"encrypted memory, plain names",
     [](const TempDir&) -> SharedStore {
         return std::make_shared<EncryptedStore>(std::make_shared<MemoryStore>(), test_key(),
                                                 false);
     },
     false},
    {"encrypted file, encrypted names",
     [](const TempDir& dir) -> SharedStore {
         return std::make_shared<EncryptedStore>(*FileStore::create(dir / "store"), test_key(),
                                                 true);
     },
     true},
};

// Each TEST_P of this suite runs once per entry of kKinds, so a new kind of store joins the
// contract by adding an entry there.
class StoreContract : public ::testing::TestWithParam<Kind> {};

base::Bytes bytes(std::string_view text) {
    return base::to_bytes(text);
}

TEST_P(StoreContract, KeepsReplacesAndRemovesValues) {
    // Declared before the store so that it is destroyed after it; the directory outlives the store
    // that uses it.
    TempDir dir;
    const SharedStore store = GetParam().make(dir);
    EXPECT_EQ(store->is_persisted(), GetParam().persisted);

    // Absence is a successful result that holds an empty optional. `value()` would throw if the
    // store answered with an error instead.
    EXPECT_EQ(store->get("000000000000").value(), std::optional<base::Bytes>());
    EXPECT_TRUE(store->remove("000000000000")) << "removing a missing key is no error";

    ASSERT_TRUE(store->put("000000000000", bytes("a longer first value")));
    // The second key has two uses: its empty value must stay distinct from an absent one, and it
    // must survive the removal of the first key.
    ASSERT_TRUE(store->put("000000000001", bytes("")));
    EXPECT_EQ(store->get("000000000000").value(), bytes("a longer first value"));
    EXPECT_EQ(store->get("000000000001").value(), bytes("")) << "an empty value is a value";

    // The new value is shorter on purpose: overwriting in place without truncating would leave the
    // tail of the old one.
    ASSERT_TRUE(store->put("000000000000", bytes("short")));
    EXPECT_EQ(store->get("000000000000").value(), bytes("short"))
        << "the whole old value is replaced";

    ASSERT_TRUE(store->remove("000000000000"));
    EXPECT_EQ(store->get("000000000000").value(), std::optional<base::Bytes>());
    EXPECT_EQ(store->get("000000000001").value(), bytes(""));
}

// GoogleTest allows no spaces or commas in these names, so `encrypted file, encrypted names`
// becomes `encryptedfileencryptednames`. Names in kKinds must still differ after this. The cast is
// needed because isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Stores, StoreContract, ::testing::ValuesIn(kKinds), [](const auto& info) {
    std::string name;
    for (char c : info.param.name) {
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    }
    return name;
});

TEST(FakeStore, KeepsNothingAndReportsItsFlag) {
    for (bool persisted : {false, true}) {
        // The flag is only what the constructor was given: a store can claim to be persisted and
        // still drop every value.
        FakeStore store(persisted);
        ASSERT_TRUE(store.put("000000000000", bytes("value")));
        EXPECT_EQ(store.get("000000000000").value(), std::optional<base::Bytes>());
        EXPECT_TRUE(store.remove("000000000000"));
        EXPECT_EQ(store.is_persisted(), persisted);
    }
}

// Counts the calls that reach it, to show what the typed front stops.
class CountingStore final : public DynStore {
public:
    // Like the two calls below, this succeeds for whatever it is given, so an error seen through
    // the front must have come from the front itself.
    std::expected<std::optional<base::Bytes>, StoreError> get(std::string_view) override {
        ++calls;
        return std::optional<base::Bytes>();
    }
    std::expected<void, StoreError> put(std::string_view, base::ByteSpan) override {
        ++calls;
        return {};
    }
    std::expected<void, StoreError> remove(std::string_view) override {
        ++calls;
        return {};
    }
    bool is_persisted() const override { return false; }
    std::string debug() const override { return "CountingStore"; }
    int calls = 0;
};

TEST(StoreFront, RefusesKeysThatAreNotUtf8BeforeTheStoreIsAsked) {
    // The test keeps its own pointer to the object the front wraps, so it can read the counter
    // afterwards.
    const auto inner = std::make_shared<CountingStore>();
    const Store front(inner);
    // 0xff cannot occur in UTF-8. Valid letters on both sides mean that a check of just the first
    // or last byte would miss it.
    const base::Bytes bad_key = {'a', 0xff, 'b'};

    const auto got = front.get(bad_key);
    const auto put = front.put(bad_key, bytes("value"));
    const auto removed = front.remove(bad_key);
    ASSERT_FALSE(got);
    ASSERT_FALSE(put);
    ASSERT_FALSE(removed);
    EXPECT_EQ(inner->calls, 0);
    for (const auto* error : {&got.error(), &put.error(), &removed.error()}) {
        EXPECT_NE(error->error.get<KeyNotUtf8>(), nullptr);
        EXPECT_EQ(error->what(), "store key is not valid UTF-8");
        EXPECT_FALSE(error->cause());
    }

    // A valid key must get through. The counter going from 0 to 1 also proves that the zero above
    // was a real result and not a counter that is disconnected.
    ASSERT_TRUE(front.put(bytes("good"), bytes("value")));
    EXPECT_EQ(inner->calls, 1);
}

}  // namespace
}  // namespace zorv_common::store
