/*
 * Tests both AES-256 ciphers against Wycheproof vectors and against hand-made damage. The vector
 * tests share one loop that picks out the 256-bit cases and hands each to a callback, which
 * decrypts first and then judges the outcome by the vector's result field. The other tests cover
 * output sizes, truncated or altered input, wrong keys and empty messages, and check that failures
 * carry the expected error kind.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"
#include "platform/crypto/src/aes_cbc.h"
#include "platform/crypto/src/aes_gcm_siv.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using base::Bytes;
using base::to_bytes;
using crypto::Aes256GcmSiv;
using crypto::Aes256Key;
using crypto::AesIv;
using crypto::Error;
using crypto::GcmSivNonce;
using vector_loader::fixed;
using vector_loader::hex;
using vector_loader::load;

// Runs `check` on each test case in the file's 256-bit groups. A failed ASSERT inside the callback
// only leaves that callback, so the remaining cases still run.
template <class F>
void for_each_aes256_case(const char* file, F check) {
    const auto vectors = load(file);
    int checked = 0;
    for (const auto& group : vectors["testGroups"]) {
        // Other key sizes do not fit an Aes256Key.
        if (group["keySize"] != 256) continue;
        for (const auto& t : group["tests"]) {
            check(t);
            ++checked;
        }
    }
    // Without a minimum count, a file whose groups were all skipped would pass without testing
    // anything.
    EXPECT_GT(checked, 50) << file;
}

// Valid cases both ways; every invalid one is a ciphertext with bad or missing padding.
TEST(AesCbc, Wycheproof) {
    for_each_aes256_case("wycheproof/aes_cbc_pkcs5_test.json", [](const auto& t) {
        const auto key = fixed<Aes256Key>(t["key"]);
        const auto iv = fixed<AesIv>(t["iv"]);
        const Bytes ct = hex(t["ct"]);
        const auto plain = crypto::aes256_cbc_decrypt(key, iv, ct);
        if (t["result"] == "valid") {
            // An ASSERT, because the next line reads the value and must not run when decryption
            // failed.
            ASSERT_TRUE(plain) << "case " << t["tcId"];
            EXPECT_EQ(plain->expose(), hex(t["msg"])) << "case " << t["tcId"];
            EXPECT_EQ(crypto::aes256_cbc_encrypt(key, iv, hex(t["msg"])), ct)
                << "case " << t["tcId"];
        } else {
            ASSERT_FALSE(plain) << "case " << t["tcId"];
            EXPECT_EQ(plain.error(), Error{Error::Kind::BlockMode});
            EXPECT_EQ(plain.error().what(), "BlockModeError");
        }
    });
}

// A locked 16- or 32-byte secret always gains a whole block of padding.
TEST(AesCbc, PaddingLengthsAndShapesThatCannotDecrypt) {
    const Aes256Key key(std::array<std::uint8_t, 32>{1, 2, 3});
    const AesIv iv(std::array<std::uint8_t, 16>{9});
    // A full last block still gains padding: 16 bytes give (16 / 16 + 1) * 16 = 32, and empty
    // input gives 16.
    EXPECT_EQ(crypto::aes256_cbc_encrypt(key, iv, Bytes(16, 7)).size(), 32u);
    EXPECT_EQ(crypto::aes256_cbc_encrypt(key, iv, Bytes(32, 7)).size(), 48u);
    EXPECT_EQ(crypto::aes256_cbc_encrypt(key, iv, Bytes{}).size(), 16u);

    const Bytes sealed = crypto::aes256_cbc_encrypt(key, iv, Bytes(20, 7));
    // The sizes are 0, 15, 31 and 24 bytes, as `sealed` is 32 long. Each is refused by the size
    // check before any decryption starts.
    for (const Bytes& bad : {Bytes{}, Bytes(15, 0), Bytes(sealed.begin(), sealed.end() - 1),
                             Bytes(sealed.begin(), sealed.end() - 16 + 8)}) {
        const auto plain = crypto::aes256_cbc_decrypt(key, iv, bad);
        ASSERT_FALSE(plain) << bad.size();
        EXPECT_EQ(plain.error().kind, Error::Kind::BlockMode);
    }
    // The wrong key almost always leaves invalid padding behind.
    const Aes256Key other(std::array<std::uint8_t, 32>{4});
    const auto wrong = crypto::aes256_cbc_decrypt(other, iv, sealed);
    // By chance the wrong key can leave bytes that look like valid padding, so success is allowed
    // here as long as the plaintext differs.
    if (wrong) {
        EXPECT_NE(wrong->expose(), Bytes(20, 7));
    }
}

// RFC 8452 appendix C.2 and the further cases of Wycheproof: encryption gives the published
// ciphertext and tag, decryption gives the message back, and every altered tag is refused.
TEST(AesGcmSiv, Wycheproof) {
    for_each_aes256_case("wycheproof/aes_gcm_siv_test.json", [](const auto& t) {
        const Aes256GcmSiv cipher(fixed<Aes256Key>(t["key"]));
        const auto nonce = fixed<GcmSivNonce>(t["iv"]);
        const Bytes aad = hex(t["aad"]);
        Bytes sealed = hex(t["ct"]);
        // decrypt expects the tag directly after the ciphertext, while the vectors store the two
        // separately.
        base::append(sealed, hex(t["tag"]));
        const auto plain = cipher.decrypt(nonce, sealed, aad);
        if (t["result"] == "valid") {
            // Comparing exact bytes works because the output depends only on the key, nonce,
            // message and associated data.
            EXPECT_EQ(cipher.encrypt(nonce, hex(t["msg"]), aad), sealed) << "case " << t["tcId"];
            ASSERT_TRUE(plain) << "case " << t["tcId"];
            EXPECT_EQ(*plain, hex(t["msg"])) << "case " << t["tcId"];
        } else {
            ASSERT_FALSE(plain) << "case " << t["tcId"];
            EXPECT_EQ(plain.error(), Error{Error::Kind::Aead});
        }
    });
}

// Gathers the results of many damaged inputs, then checks that they all give the same error kind
// and text, so a caller cannot tell which part was wrong.
TEST(AesGcmSiv, AnyChangeFailsAsOneAuthenticationError) {
    const Aes256Key key(std::array<std::uint8_t, 32>{0x42});
    const GcmSivNonce nonce(std::array<std::uint8_t, 12>{0x07});
    const Aes256GcmSiv cipher(key);
    const Bytes message = to_bytes("an update blob");
    const Bytes sealed = cipher.encrypt(nonce, message);
    ASSERT_EQ(sealed.size(), message.size() + Aes256GcmSiv::kTagSize);

    std::vector<std::expected<Bytes, Error>> failures;
    // Flips one bit in each byte in turn. The 14-byte message gives 30 sealed bytes, so this
    // touches 14 bytes of ciphertext and 16 of tag.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        Bytes altered = sealed;
        altered[i] ^= 0x01;
        failures.push_back(cipher.decrypt(nonce, altered));
    }
    // Tries each shorter prefix. Those of 0 to 15 bytes fail the length check, and those of 16 to
    // 29 fail authentication.
    for (std::size_t n = 0; n < sealed.size(); ++n) {
        failures.push_back(cipher.decrypt(nonce, base::ByteSpan(sealed).first(n)));
    }
    GcmSivNonce other_nonce = nonce;
    other_nonce[11] = 1;
    failures.push_back(cipher.decrypt(other_nonce, sealed));
    failures.push_back(
        Aes256GcmSiv(Aes256Key(std::array<std::uint8_t, 32>{0x43})).decrypt(nonce, sealed));
    // The message was sealed without associated data, so supplying some must fail too.
    failures.push_back(cipher.decrypt(nonce, sealed, to_bytes("aad")));
    for (const auto& failure : failures) {
        ASSERT_FALSE(failure);
        EXPECT_EQ(failure.error(), Error{Error::Kind::Aead});
        EXPECT_EQ(failure.error().what(), "authentication failed");
    }
    // The untouched input still opens, which shows that the failures above came from the changes.
    EXPECT_EQ(cipher.decrypt(nonce, sealed), message);
}

// The shortest input that decrypt accepts is a bare 16-byte tag, which leaves a ciphertext length
// of 0. It must open as an empty message and not be taken for an error.
TEST(AesGcmSiv, EmptyMessageIsJustATag) {
    const Aes256GcmSiv cipher(Aes256Key(std::array<std::uint8_t, 32>{1}));
    const GcmSivNonce nonce{};
    const Bytes sealed = cipher.encrypt(nonce, Bytes{});
    EXPECT_EQ(sealed.size(), Aes256GcmSiv::kTagSize);
    EXPECT_EQ(cipher.decrypt(nonce, sealed), Bytes{});
}

}  // namespace
