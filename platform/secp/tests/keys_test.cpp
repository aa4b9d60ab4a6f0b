/*
 * Checks secret keys, scalars, public keys in their full and x-only forms, and ECDH, mostly at the
 * edges of their ranges. The tests parse hex into the library's types, apply one operation and
 * compare the serialised result or the error text. Where an operation exists for both the secret
 * and the public key, both routes are taken and must meet at the same point. The constants around
 * the group order n drive most range cases: n - 1 is the last value accepted, n the first refused.
 */
#include "platform/secp/src/keys.h"

#include <gtest/gtest.h>

#include "platform/secp/src/ecdh.h"
#include "platform/secp/src/scalar.h"
#include "platform/secp/tests/fixtures.h"

namespace {

using secp_test::hex;

// The group order n, and n - 1.
constexpr const char* kOrder = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
constexpr const char* kOrderMinusOne =
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140";
// The base point G in compressed form, which is also the public key of secret key 1.
constexpr const char* kGenerator =
    "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";

// For valid keys only: the parse result is dereferenced without a check, so cases that expect a
// refusal call SecretKey::parse themselves.
secp::SecretKey key(std::string_view hex_text) {
    return *secp::SecretKey::parse(hex(hex_text));
}

// Checks the length but not the range, so a test can build a scalar equal to the order or above
// it. parse_scalar is the reader that refuses those.
secp::Scalar scalar(std::string_view hex_text) {
    return secp_test::hex_fixed<secp::Scalar>(hex_text);
}

// The accepted range is 1 to n - 1. The table takes both ends and their outer neighbours 0 and n,
// then lengths one byte off either way.
TEST(SecretKey, AcceptsOnlyNonZeroValuesBelowTheOrder) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {std::string(63, '0') + "1", true}, {kOrderMinusOne, true},
        {std::string(64, '0'), false},      {kOrder, false},
        {std::string(64, 'f'), false},      {std::string(62, '0') + "01", true},
        {std::string(66, '1'), false},  // 33 bytes
        {std::string(62, '1'), false},  // 31 bytes
    };
    for (const auto& c : cases) {
        auto parsed = secp::SecretKey::parse(hex(c.text));
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
        if (!parsed) {
            EXPECT_EQ(parsed.error().what(), "malformed or out-of-range secret key");
        }
    }
}

// A scalar may be zero because adding a zero tweak is meaningful, whereas a secret key of zero has
// no public key. A wrong length gives the same error as a value out of range.
TEST(Scalar, AllowsZeroButNothingFromTheOrderUp) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {std::string(64, '0'), true},  {kOrderMinusOne, true},        {kOrder, false},
        {std::string(64, 'f'), false}, {std::string(62, '0'), false},  // 31 bytes
    };
    for (const auto& c : cases) {
        auto parsed = secp::parse_scalar(hex(c.text));
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
        if (!parsed) {
            EXPECT_EQ(parsed.error().what(), "Tweak must be less than secp curve order");
        }
    }
}

// n is above 2^255, so any 32-byte value is below 2n and a single subtraction of n reduces it. For
// example n + 1 becomes 1, and n itself becomes 0 rather than staying as it is.
TEST(Scalar, ReducesValuesModuloTheOrder) {
    const std::pair<std::string, std::string> cases[] = {
        {std::string(64, '0'), std::string(64, '0')},
        {kOrderMinusOne, kOrderMinusOne},
        {kOrder, std::string(64, '0')},
        {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364142",
         std::string(63, '0') + "1"},
        // A borrow carried through the lower 16 bytes.
        {"ffffffffffffffffffffffffffffffffbaaedce6af48a03bbfd25e8cd0364140",
         "00000000000000000000000000000000ffffffffffffffffffffffffffffffff"},
        // The largest value, 2^256 - 1.
        {std::string(64, 'f'), "000000000000000000000000000000014551231950b75fc4402da1732fc9bebe"},
    };
    for (const auto& [value, reduced] : cases) {
        EXPECT_EQ(base::to_hex(secp::reduce_scalar(scalar(value)).span()), reduced) << value;
    }
}

TEST(PublicKey, DerivesTheKeysThatConfidentialAddressesCarry) {
    auto file = secp_test::read_json_vector("liquid-generated/addresses.json");
    for (const auto& c : file["cases"]) {
        auto derived = key(c["blinding_private_key"].get<std::string>()).public_key();
        EXPECT_EQ(base::to_hex(derived.serialize().span()), c["blinding_public_key"]);
    }
    // Secret key 1 has to give G itself, a check that doesn't depend on the vector file.
    EXPECT_EQ(base::to_hex(key(std::string(63, '0') + "1").public_key().serialize().span()),
              kGenerator);
}

// Both forms carry x right after a one-byte prefix: 0x04 with x and y makes 65 bytes, 0x02 or 0x03
// with x alone makes 33.
TEST(PublicKey, ReadsAndWritesBothSec1Forms) {
    auto point = key(std::string(63, '0') + "3").public_key();
    auto uncompressed = point.serialize_uncompressed();
    EXPECT_EQ(uncompressed[0], 0x04);
    EXPECT_EQ(secp::PublicKey::parse(uncompressed.span()), point);
    EXPECT_EQ(secp::PublicKey::parse(point.serialize().span()), point);
    EXPECT_TRUE(std::equal(point.serialize().begin() + 1, point.serialize().end(),
                           uncompressed.begin() + 1));
}

TEST(PublicKey, RefusesMalformedEncodings) {
    // An x coordinate with no point on the curve (BIP-340's vector 5).
    base::Bytes off_curve =
        hex("02eefdea4cdb677750a420fee807eacf21eb9898ae79b9768766e4faa04a2d4a34");
    base::Bytes uncompressed =
        key(std::string(63, '0') + "3").public_key().serialize_uncompressed().to_vector();
    // Byte 64 is the last byte of y. x stays valid, so only a check of the curve equation can
    // refuse this key.
    base::Bytes bad_y = uncompressed;
    bad_y[64] ^= 0x01;

    struct Case {
        const char* name;
        base::Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"x with no point", off_curve},
        {"bad prefix",
         [] {
             // The x coordinate is still G's, so the prefix alone is at fault.
             auto b = hex(kGenerator);
             b[0] = 0x05;
             return b;
         }()},
        {"compressed cut short",
         [] {
             auto b = hex(kGenerator);
             // Leaves 32 bytes, the length of an x-only key, but with a compressed key's prefix in
             // front.
             b.pop_back();
             return b;
         }()},
        {"uncompressed with a wrong y", bad_y},
        {"x at the field size",
         hex("02fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f")},
        {"64 bytes", base::Bytes(uncompressed.begin() + 1, uncompressed.end())},
    };
    for (const auto& c : cases) {
        auto parsed = secp::PublicKey::parse(c.bytes);
        ASSERT_FALSE(parsed) << c.name;
        EXPECT_EQ(parsed.error().what(), "malformed public key") << c.name;
    }
}

// (k + t)·G = k·G + t·G, (k·t)·G = t·(k·G) and (-k)·G = -(k·G): the secret and public tweaks
// that key derivations rely on agree with each other.
TEST(Tweaks, AgreeBetweenSecretAndPublicKeys) {
    auto k = key("b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfef");
    auto t = scalar("c90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b14e5c9");
    auto added = k.tweak_add(t);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->public_key(), k.public_key().tweak_add(t));
    auto multiplied = k.tweak_mul(t);
    ASSERT_TRUE(multiplied);
    EXPECT_EQ(multiplied->public_key(), k.public_key().tweak_mul(t));
    // Negating the secret gives n - k, whose point has the same x and the opposite y.
    EXPECT_EQ(k.negate().public_key(), k.public_key().negate());
    // The order is odd, so k and n - k can never be equal.
    EXPECT_NE(k.negate(), k);
    EXPECT_EQ(k.negate().negate(), k);
    // A zero tweak is accepted for addition and changes nothing; the next test shows that
    // multiplication by zero is refused.
    EXPECT_EQ(k.tweak_add(secp::Scalar{}), k);
}

// 1 + (n - 1) = n, which is zero as a secret and the point at infinity as a public key; neither is
// a valid key. A tweak equal to n is refused rather than reduced to zero, and the secret and
// public sides must agree on each case.
TEST(Tweaks, RefuseWhatLeavesTheGroup) {
    auto one = key(std::string(63, '0') + "1");
    auto n_minus_one = scalar(kOrderMinusOne);
    struct Case {
        const char* name;
        std::expected<secp::SecretKey, secp::Error> secret;
        std::expected<secp::PublicKey, secp::Error> point;
    } cases[] = {
        {"add to zero", one.tweak_add(n_minus_one), one.public_key().tweak_add(n_minus_one)},
        {"add the order", one.tweak_add(scalar(kOrder)),
         one.public_key().tweak_add(scalar(kOrder))},
        {"multiply by zero", one.tweak_mul(secp::Scalar{}),
         one.public_key().tweak_mul(secp::Scalar{})},
        {"multiply by the order", one.tweak_mul(scalar(kOrder)),
         one.public_key().tweak_mul(scalar(kOrder))},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.secret) << c.name;
        ASSERT_FALSE(c.point) << c.name;
        EXPECT_EQ(c.secret.error().what(), "bad tweak") << c.name;
        EXPECT_EQ(c.point.error().what(), "bad tweak") << c.name;
    }
}

TEST(XOnlyPublicKey, KeepsTheParityOfTheFullKey) {
    // The loop variable is pasted in as the last hex digit after 63 zeros, so it has to stay a
    // single digit.
    for (int i = 1; i <= 8; ++i) {
        auto k = key(std::string(63, '0') + std::to_string(i));
        auto point = k.public_key();
        auto xonly = secp::XOnlyPublicKey::from_public_key(point);
        // A compressed key says the same thing in its prefix: 0x02 for an even y, 0x03 for an odd
        // one.
        EXPECT_EQ(xonly.parity,
                  point.serialize()[0] == 0x03 ? secp::Parity::Odd : secp::Parity::Even);
        // x alone fits two points, so the parity is needed to get the original key back.
        EXPECT_EQ(xonly.key.public_key(xonly.parity), point);
        EXPECT_EQ(secp::XOnlyPublicKey::parse(xonly.key.serialize().span()), xonly.key);

        secp::Keypair pair(k);
        EXPECT_EQ(pair.x_only_public_key(), xonly.key);
        EXPECT_EQ(pair.parity(), xonly.parity);
        EXPECT_EQ(pair.public_key(), point);
    }
}

TEST(XOnlyPublicKey, RefusesXWithoutAPoint) {
    // The first x is the field size plus 1. Reduced modulo the field it would be 1, which does lie
    // on the curve, so only a range check refuses it. The last is G's x without its final byte.
    for (const char* text : {"fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc30",
                             "eefdea4cdb677750a420fee807eacf21eb9898ae79b9768766e4faa04a2d4a34",
                             "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f817"}) {
        auto parsed = secp::XOnlyPublicKey::parse(hex(text));
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().what(), "malformed public key");
    }
}

// GoogleTest prints the operands of a failed comparison through operator<<, so a key that printed
// its value would end up in test logs.
TEST(SecretKey, NeverPrintsItsBytes) {
    std::ostringstream out;
    out << key(kOrderMinusOne);
    EXPECT_EQ(out.str(), "<hidden>");
}

// Wycheproof's ECDH cases give the shared x coordinate (their ASN.1 cases test a reader of
// certificate keys, which is no business of this layer); the default hash is SHA-256 over the
// compressed point, whose first byte depends on y, so one of the two prefixes must match.
TEST(Ecdh, HashesTheSharedPointOfTheWycheproofVectors) {
    // These are the DER headers of a secp256k1 public key, up to the point itself. The length near
    // the end counts one byte for unused bits plus the point: 0x42 = 66 = 1 + 65 here, 0x22 = 34 =
    // 1 + 33 in the compressed form.
    const std::string spki_uncompressed = "3056301006072a8648ce3d020106052b8104000a034200";
    const std::string spki_compressed = "3036301006072a8648ce3d020106052b8104000a032200";
    auto file = secp_test::read_json_vector("secp256k1/src/wycheproof/ecdh_secp256k1_test.json");
    std::size_t checked = 0;
    for (const auto& test : file["testGroups"][0]["tests"]) {
        auto flags = test["flags"];
        if (std::find(flags.begin(), flags.end(), "InvalidAsn") != flags.end()) continue;
        std::string spki = test["public"];
        std::string point_hex;
        // The sizes count hex digits: 130 digits are a 65-byte point, and 66 below are a 33-byte
        // one.
        if (spki.size() == spki_uncompressed.size() + 130 && spki.starts_with(spki_uncompressed)) {
            point_hex = spki.substr(spki_uncompressed.size());
        }
        if (spki.size() == spki_compressed.size() + 66 && spki.starts_with(spki_compressed)) {
            point_hex = spki.substr(spki_compressed.size());
        }
        if (point_hex.empty()) continue;  // keys of other curves
        SCOPED_TRACE(test["tcId"].get<int>());
        auto point = secp::PublicKey::parse(hex(point_hex));
        // With other encodings filtered out above, an invalid case must already fail at the point
        // parser. It isn't added to `checked`, which counts completed exchanges only.
        if (test["result"] == "invalid") {
            EXPECT_FALSE(point) << test["comment"];
            continue;
        }
        ASSERT_TRUE(point) << test["comment"];
        base::Bytes scalar_bytes = hex(test["private"].get<std::string>());
        // The private values are big-endian integers of varying length, but SecretKey::parse wants
        // exactly 32 bytes. A 33-byte value with a zero in front loses that zero, and a 31-byte
        // one gains a zero below.
        while (scalar_bytes.size() > 32 && scalar_bytes.front() == 0)
            scalar_bytes.erase(scalar_bytes.begin());
        // The value must fit in 32 bytes by this point, because the subtraction is unsigned.
        scalar_bytes.insert(scalar_bytes.begin(), 32 - scalar_bytes.size(), 0);
        auto secret = secp::SecretKey::parse(scalar_bytes);
        ASSERT_TRUE(secret);

        base::Bytes shared = hex(test["shared"].get<std::string>());
        base::Bytes even{0x02};
        base::append(even, shared);
        base::Bytes odd{0x03};
        base::append(odd, shared);
        auto got = secp::ecdh(*point, *secret);
        EXPECT_TRUE(got.expose() == secp_test::sha256(even) ||
                    got.expose() == secp_test::sha256(odd));
        ++checked;
    }
    // Guards against the filters above skipping nearly everything, which would otherwise look like
    // a pass.
    EXPECT_GT(checked, 300u);
}

// Both products are the same point: b·(a·G) = a·(b·G).
TEST(Ecdh, GivesBothSidesTheSameSecret) {
    auto a = key("b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfef");
    auto b = key("c90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b14e5c9");
    EXPECT_EQ(secp::ecdh(a.public_key(), b), secp::ecdh(b.public_key(), a));
    // Changing only the secret must change the result, so the equality above can't come from a
    // constant.
    EXPECT_NE(secp::ecdh(a.public_key(), b), secp::ecdh(a.public_key(), a));
}

}  // namespace
