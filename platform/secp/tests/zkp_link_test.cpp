// The binding crate and Debian's libsecp256k1 live in one process without clashing.
#include <gtest/gtest.h>
#include <secp256k1.h>

#include "platform/base/src/hex.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/generator.h"

namespace {

// Output 1 of the first case of liquid-generated/unblind.json: its asset, blinders and value
// reproduce the commitments in the transaction.
TEST(ZkpBinding, CommitsAsTheConfidentialOutputDid) {
    // The two blinders are parsed as secp::Scalar and the asset as plain bytes, so each constant
    // becomes the type that the calls below take.
    auto asset = base::from_hex_fixed<base::ByteArray<32>>(
        "9f80afaff4f58f6bb78e8a31596faf5bda532731824a23d99549bc01c445bb29");
    auto abf = base::from_hex_fixed<secp::Scalar>(
        "cef7ecf976e5f5cb49dade5dd3f6c2d4b1ee36ed42ed5423556a986c373beca6");
    auto vbf = base::from_hex_fixed<secp::Scalar>(
        "02d3fa36dfff0cc9fe9a4cdafe3b5b00a7ca450b80ab2413d921e6b149308d9b");
    // A fatal assertion, because the lines below dereference all three; a constant that fails to
    // parse ends the test here instead of reading an empty optional.
    ASSERT_TRUE(asset && abf && vbf);

    auto generator = secp::asset_generator(*asset, *abf);
    ASSERT_TRUE(generator);
    EXPECT_EQ(base::to_hex(generator->serialize().span()),
              "0b96bcff0ef90376ec4b840862fe641ae531a39a71119c4b9f854454dd633a4869");
    // The value 1 is committed against the blinded generator made above, so a wrong generator
    // would show up in this result as well.
    auto commitment = secp::value_commitment(1, *vbf, *generator);
    ASSERT_TRUE(commitment);
    EXPECT_EQ(base::to_hex(commitment->serialize().span()),
              "082b47f865c1ce8a22890b59cec04d42834d1b91201785d7f776517668580ea155");
}

TEST(ZkpBinding, RefusesAnOutOfRangeBlinder) {
    base::ByteArray<32> asset;
    secp::Scalar too_big;
    // All 0xff bytes make 2^256 - 1, which lies above the order of the secp256k1 group, so this is
    // no valid scalar.
    too_big.bytes.fill(0xff);
    EXPECT_FALSE(secp::asset_generator(asset, too_big));
}

TEST(ZkpBinding, DebianLibsecpStillWorksBeside) {
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    unsigned char seckey[32] = {0};
    // The key is the big-endian number 1, so the public key is the curve's generator point itself,
    // whose compressed form is the constant expected below.
    seckey[31] = 1;
    secp256k1_pubkey pubkey;
    ASSERT_EQ(secp256k1_ec_pubkey_create(ctx, &pubkey, seckey), 1);
    unsigned char out[33];
    // Goes in as the room in the buffer and comes back as the number of bytes written, which the
    // span below relies on.
    size_t len = sizeof out;
    secp256k1_ec_pubkey_serialize(ctx, out, &len, &pubkey, SECP256K1_EC_COMPRESSED);
    EXPECT_EQ(base::to_hex(base::ByteSpan(out, len)),
              "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
    secp256k1_context_destroy(ctx);
}

}  // namespace
