/*
 * Checks HMAC with SHA-256 and SHA-512, and PBKDF2 built on HMAC-SHA-512, against published
 * vectors. The vectors are read from JSON, their hex fields are decoded into inputs, and the
 * output is compared as hex text. Where a vector may hold a shortened MAC, only as many leading
 * digits as it lists are compared. One further test calls HMAC with different keys in a row, to
 * show that a call does not depend on the one before it.
 */
#include "platform/crypto/src/hmac.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"
#include "platform/crypto/src/pbkdf2.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using base::Bytes;
using base::to_bytes;
using base::to_hex;
using vector_loader::hex;
using vector_loader::load;

// RFC 4231 case 5 publishes only the first 128 bits of each MAC.
TEST(Hmac, Rfc4231) {
    const auto vectors = load("rfc/rfc4231-hmac-sha2.json");
    for (const auto& c : vectors["cases"]) {
        const Bytes key = hex(c["key"]);
        const Bytes data = hex(c["data"]);
        const std::string want256 = c["hmac_sha256"];
        const std::string want512 = c["hmac_sha512"];
        // Cutting the computed MAC to the length of the wanted text handles both forms: 32 digits
        // for a 128-bit prefix, and the whole MAC otherwise.
        EXPECT_EQ(to_hex(crypto::hmac_sha256(key, data).span()).substr(0, want256.size()), want256)
            << "case " << c["test_case"];
        EXPECT_EQ(to_hex(crypto::hmac_sha512(key, data).span()).substr(0, want512.size()), want512)
            << "case " << c["test_case"];
    }
}

// Wycheproof lists truncated tags too; an "invalid" case is a tag that must not match.
template <class Mac>
void check_wycheproof(const char* file, Mac mac) {
    // The MAC function is a parameter, so both hash variants go through the same checks and differ
    // only in the vector file.
    const auto vectors = load(file);
    int checked = 0;
    for (const auto& group : vectors["testGroups"]) {
        for (const auto& t : group["tests"]) {
            const std::string tag = t["tag"];
            const std::string got = to_hex(mac(hex(t["key"]), hex(t["msg"])).span());
            // The tag's own length decides how much is compared: a 128-bit tag has 32 hex digits
            // and is held against the first 32 computed ones.
            const bool matches = got.substr(0, tag.size()) == tag;
            // This works in both directions: a valid tag has to match, and a tag with another
            // result has to differ.
            EXPECT_EQ(matches, t["result"] == "valid") << file << " case " << t["tcId"];
            ++checked;
        }
    }
    // Guards against a vector file that loads but yields few or no cases.
    EXPECT_GT(checked, 100);
}

TEST(Hmac, Wycheproof) {
    check_wycheproof("wycheproof/hmac_sha256_test.json", crypto::hmac_sha256);
    check_wycheproof("wycheproof/hmac_sha512_test.json", crypto::hmac_sha512);
}

// An empty key is a key of its own, not "the key of the previous call".
TEST(Hmac, EmptyKeyAfterAnotherKey) {
    // The two calls below are made only to leave a different key behind, so their results are
    // discarded.
    const Bytes message = to_bytes("message");
    (void)crypto::hmac_sha256(to_bytes("first key"), message);
    (void)crypto::hmac_sha512(to_bytes("first key"), message);
    EXPECT_EQ(to_hex(crypto::hmac_sha256(Bytes{}, message).span()),
              "eb08c1f56d5ddee07f7bdf80468083da06b64cf4fac64fe3a90883df5feacae4");
    // HMAC pads a short key with zeros to the block size, which is 128 bytes for SHA-512, so the
    // empty key and 128 zero bytes must give the same MAC.
    EXPECT_EQ(crypto::hmac_sha512(Bytes{}, message), crypto::hmac_sha512(Bytes(128, 0), message));
}

TEST(Pbkdf2, Wycheproof) {
    const auto vectors = load("wycheproof/pbkdf2_hmacsha512_test.json");
    for (const auto& group : vectors["testGroups"]) {
        for (const auto& t : group["tests"]) {
            // The loop has no branch for vectors that should fail, so it stops at one instead of
            // comparing it wrongly.
            ASSERT_EQ(t["result"], "valid");
            const auto key = crypto::pbkdf2_hmac_sha512(hex(t["password"]), hex(t["salt"]),
                                                        t["iterationCount"], t["dkLen"]);
            EXPECT_EQ(to_hex(key.expose()), t["dk"].get<std::string>()) << "case " << t["tcId"];
        }
    }
}

// The BIP-39 seed: 2048 rounds over the phrase, salted with "mnemonic" and the passphrase.
TEST(Pbkdf2, Bip39Seeds) {
    const auto vectors = load("bip39/vectors.json");
    // An entry is an array, read by position: element 1 is the phrase and element 2 the expected
    // seed in hex.
    for (const auto& c : vectors["english"]) {
        const std::string phrase = c[1];
        // The passphrase used by the vectors is already joined to the salt prefix. The 64 bytes
        // requested are exactly one SHA-512 output, so a single PBKDF2 block is computed.
        const auto seed =
            crypto::pbkdf2_hmac_sha512(to_bytes(phrase), to_bytes("mnemonicTREZOR"), 2048, 64);
        EXPECT_EQ(to_hex(seed.expose()), c[2].get<std::string>()) << phrase;
    }
}

}  // namespace
