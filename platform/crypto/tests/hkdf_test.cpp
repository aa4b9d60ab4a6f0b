#include "platform/crypto/src/hkdf.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using base::Bytes;
using base::to_hex;
using vector_loader::hex;
using vector_loader::load;

// The SHA-256 cases of RFC 5869 appendix A; an absent salt is the empty one.
TEST(Hkdf, Rfc5869Sha256) {
    const auto vectors = load("rfc/rfc5869-hkdf.json");
    int checked = 0;
    for (const auto& c : vectors["cases"]) {
        if (c["hash"] != "SHA-256") continue;
        const Bytes salt = c["salt"].is_null() ? Bytes() : hex(c["salt"]);
        const Bytes ikm = hex(c["ikm"]);
        const Bytes info = c["info"].is_null() ? Bytes() : hex(c["info"]);
        const std::size_t length = c["L"];
        const auto prk = crypto::hkdf_sha256_extract(salt, ikm);
        EXPECT_EQ(to_hex(prk.expose().span()), c["prk"]) << "case " << c["test_case"];
        EXPECT_EQ(to_hex(crypto::hkdf_sha256(salt, ikm, info, length).expose()), c["okm"])
            << "case " << c["test_case"];
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

// Lengths that end inside a block, on a block edge, and one byte into the next.
TEST(Hkdf, PrefixOfALongerOutput) {
    const Bytes ikm(22, 0x0b);
    const auto whole = crypto::hkdf_sha256({}, ikm, {}, 65).expose();
    for (std::size_t length : {0u, 1u, 31u, 32u, 33u, 64u}) {
        EXPECT_EQ(crypto::hkdf_sha256({}, ikm, {}, length).expose(),
                  Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)))
            << length;
    }
}

}  // namespace
