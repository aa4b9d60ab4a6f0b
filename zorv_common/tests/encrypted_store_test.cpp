/*
 * Checks the store that encrypts values, and key names too when asked, before handing them to an
 * inner store. The tests write through the encrypted store and then read or replace the same
 * entries beneath it, as files or through the shared inner store. Values get a fresh nonce on each
 * write, whereas a name must come out the same each time because a lookup computes it again.
 * Failures are checked by text and by the concrete error held inside, which tells an encryption
 * failure from a refusal by the inner store.
 */
#include "zorv_common/src/encrypted_store.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/src/file.h"
#include "platform/base/src/hex.h"
#include "testing/support/temp_dir/src/temp_dir.h"
#include "zorv_common/src/file_store.h"
#include "zorv_common/src/memory_store.h"

namespace zorv_common::store {
namespace {

using testing_temp_dir::TempDir;

base::Bytes bytes(std::string_view text) {
    return base::to_bytes(text);
}

crypto::Aes256Key key_of(std::uint8_t last) {
    crypto::Aes256Key key;
    key[31] = last;
    return key;
}

// An empty needle counts as found in any haystack that is not empty, so a useful check needs a
// needle with content.
bool contains(base::ByteSpan haystack, base::ByteSpan needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// The files below an encrypted store hold nonce, ciphertext and tag only: the plaintext is
// nowhere on disk, and each write of the same value gives other bytes.
TEST(EncryptedStore, KeepsNoPlaintextOnDisk) {
    TempDir dir;
    auto files = *FileStore::create(dir / "store");
    // With false as the last argument key names stay as given, which lets the test open the file
    // by the key itself.
    EncryptedStore store(files, key_of(1), false);
    const base::Bytes value = bytes("the update blob of the account, in the clear");

    ASSERT_TRUE(store.put("000000000000", value));
    const base::Bytes first = testing_temp_dir::file_bytes(dir / "store" / "000000000000");
    // The 28 extra bytes are a 12-byte nonce and a 16-byte tag, so this 44-byte value makes a
    // 72-byte file.
    EXPECT_EQ(first.size(), value.size() + 28);
    EXPECT_FALSE(contains(first, value));
    // A short prefix is searched for as well, since a file holding part of the value would pass
    // the check for the whole.
    EXPECT_FALSE(contains(first, base::ByteSpan(value).first(8)));

    ASSERT_TRUE(store.put("000000000000", value));
    const base::Bytes second = testing_temp_dir::file_bytes(dir / "store" / "000000000000");
    EXPECT_NE(first, second) << "a fresh nonce for every write";
    EXPECT_EQ(store.get("000000000000").value(), value);
    // The second write must replace the first file and leave no other entry beside it.
    EXPECT_EQ(dir.entries(dir / "store"), std::vector<std::string>{"000000000000"})
        << "plain key names";
}

TEST(EncryptedStore, RefusesATamperedOrCutFile) {
    TempDir dir;
    auto files = *FileStore::create(dir / "store");
    EncryptedStore store(files, key_of(1), false);
    ASSERT_TRUE(store.put("000000000000", bytes("value")));
    const base::Bytes sealed = testing_temp_dir::file_bytes(dir / "store" / "000000000000");

    struct Case {
        std::string name;
        base::Bytes file;
        std::string text;
    };
    const std::string aead = "encryption error: Aead error: authentication failed";
    std::vector<Case> cases = {
        {"cut to 11 bytes", base::Bytes(sealed.begin(), sealed.begin() + 11),
         "encryption error: Encrypted data too short - missing nonce"},
        {"cut by one byte", base::Bytes(sealed.begin(), sealed.end() - 1), aead},
        {"empty", {}, "encryption error: Encrypted data too short - missing nonce"},
    };
    // The sealed file is 12 + 5 + 16 = 33 bytes, so these offsets hit the first byte of the nonce,
    // the first of the ciphertext and, at 32, the last of the tag.
    for (std::size_t at : {std::size_t{0}, std::size_t{12}, sealed.size() - 1}) {
        base::Bytes altered = sealed;
        altered[at] ^= 0x80;
        cases.push_back({"altered at " + std::to_string(at), altered, aead});
    }
    for (const auto& c : cases) {
        // Writing through the file store skips encryption, so the damaged bytes land unchanged
        // where the encrypted store will read them.
        ASSERT_TRUE(files->put("000000000000", c.file));
        const auto got = store.get("000000000000");
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().what(), c.text) << c.name;
        const auto* error = got.error().get<EncryptedStoreError>();
        ASSERT_NE(error, nullptr);
        ASSERT_TRUE(std::holds_alternative<EncryptedStoreError::Encrypt>(error->kind));
        // The cause is the cipher layer's own error, and the outer text is its text behind a
        // prefix.
        const auto cause = got.error().cause();
        ASSERT_TRUE(cause);
        EXPECT_NE(cause->get<encrypt::EncryptError>(), nullptr);
        EXPECT_EQ("encryption error: " + cause->what(), c.text);
    }

    // The genuine bytes are put back first, so the failure that follows can come from the
    // different key alone.
    ASSERT_TRUE(files->put("000000000000", sealed));
    EncryptedStore other_key(files, key_of(2), false);
    const auto got = other_key.get("000000000000");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().what(), aead);
}

TEST(EncryptedStore, EncryptedNamesAreStableHexOfTheirLength) {
    auto inner = std::make_shared<MemoryStore>();
    EncryptedStore store(inner, key_of(1), true);
    // A second store with the same key stands for a later opening of the same data: names must
    // depend on the key and not on the object.
    EncryptedStore again(inner, key_of(1), true);
    EncryptedStore other_key(inner, key_of(2), true);

    for (const std::string& key :
         {std::string("a"), std::string("purse:txids"), std::string(99, 'k')}) {
        const auto name = store.effective_key(key);
        ASSERT_TRUE(name);
        // A name is sealed with 28 bytes of overhead and then written as two hex digits a byte,
        // which gives 2 * (n + 28). The 11 bytes of "purse:txids" become 78 characters, and 99
        // bytes become 254.
        EXPECT_EQ(name->size(), 2 * key.size() + 56) << key;
        const std::string text(name->begin(), name->end());
        EXPECT_EQ(base::to_hex(*base::from_hex(text)), text) << "lower-case hex";
        EXPECT_EQ(again.effective_key(key), *name);
        EXPECT_NE(other_key.effective_key(key), *name);
    }

    ASSERT_TRUE(store.put("purse:txids", bytes("[]")));
    const base::Bytes name = *store.effective_key("purse:txids");
    EXPECT_TRUE(
        inner->get(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()))
            ->has_value());
    // The entry must not be reachable under its plain name, which shows that put used the
    // encrypted one.
    EXPECT_FALSE(inner->get("purse:txids")->has_value());
    EXPECT_EQ(again.get("purse:txids").value(), bytes("[]"));
    // The other key computes a different name, so the lookup reports no entry rather than a
    // decryption error.
    EXPECT_FALSE(other_key.get("purse:txids")->has_value()) << "another key looks elsewhere";

    // Frozen: names already on disk are these bytes.
    EXPECT_EQ(std::string(name.begin(), name.end()),
              "45734135f15028b0f01a5fcdaf1eb0a9f6fddfaf3cbc14af9e87c5376616339c80e2dd84950cb6");
}

// Encrypted names grow with the key: past 99 bytes they exceed the longest file name, and the
// file store below refuses them as its own failure.
TEST(EncryptedStore, PassesTheInnerStoresRefusalOn) {
    TempDir dir;
    auto files = *FileStore::create(dir / "store");
    EncryptedStore store(files, key_of(1), true);
    // The encrypted name has 254 characters here and 256 for the 100-byte key below, on either
    // side of the 255-byte limit.
    ASSERT_TRUE(store.put(std::string(99, 'k'), bytes("v")));
    const auto refused = store.put(std::string(100, 'k'), bytes("v"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().what(),
              "store error: store key exceeds maximum file name length (255 bytes)");
    const auto* error = refused.error().get<EncryptedStoreError>();
    ASSERT_NE(error, nullptr);
    ASSERT_TRUE(std::holds_alternative<EncryptedStoreError::Store>(error->kind));
    // The cause holds the file store's message without the prefix that the encrypted store adds.
    EXPECT_EQ(refused.error().cause()->what(),
              "store key exceeds maximum file name length (255 bytes)");

    // Encrypted names are hex and so are valid UTF-8 whatever the key. Plain names are needed for
    // the byte 0xff, which never occurs in UTF-8, to reach the inner store's check.
    EncryptedStore plain(files, key_of(1), false);
    const auto not_utf8 = plain.get("\xff");
    ASSERT_FALSE(not_utf8);
    EXPECT_EQ(not_utf8.error().what(), "store error: store key is not valid UTF-8");
}

TEST(EncryptedStore, ReportsItsInnerStoreAndNeverItsKey) {
    const crypto::Aes256Key key = key_of(0xab);
    EncryptedStore memory(std::make_shared<MemoryStore>(), key, true);
    EncryptedStore fake(std::make_shared<FakeStore>(true), key, false);
    // Persistence is the inner store's answer: false for the memory store, true for the fake one
    // built with true.
    EXPECT_FALSE(memory.is_persisted());
    EXPECT_TRUE(fake.is_persisted());
    EXPECT_EQ(fake.debug(),
              "EncryptedStore { inner: FakeStore { persisted: true }, encrypt_keys: false }");
    EXPECT_EQ(memory.debug().find(base::to_hex(key.span())), std::string::npos);
}

}  // namespace
}  // namespace zorv_common::store
