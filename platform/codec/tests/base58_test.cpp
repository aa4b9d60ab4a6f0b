/*
 * Exercises base58 and its checksummed form against vector files and hand-written cases. The
 * vector tests decode a text, compare the bytes with data from the same entry and, except in the
 * Liquid test, also encode back. The remaining tests pin the exact error for refused texts and the
 * treatment of leading zeros and long inputs. Loops over vectors are paired with a check on how
 * many entries there were, so an empty or wholly skipped file fails.
 */
#include "platform/codec/src/base58.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using base::Bytes;
using codec::Error;
using vector_loader::hex;
using vector_loader::load;

TEST(Base58, EncodeDecodeVectors) {
    const auto vectors = load("elements/src/test/data/base58_encode_decode.json");
    ASSERT_GT(vectors.size(), 10u);
    for (const auto& c : vectors) {
        const Bytes bytes = hex(c[0]);
        const std::string text = c[1];
        EXPECT_EQ(codec::base58_encode(bytes), text);
        EXPECT_EQ(codec::base58_decode(text), bytes) << text;
    }
}

// Base58 addresses and keys of Bitcoin: each payload is a version followed by the hash or key
// the vector names, and writes back to the same text.
TEST(Base58Check, AddressAndKeyVectors) {
    // Each entry holds the text, then the hex of a script or private key, then an object of flags.
    const auto vectors = load("elements/src/test/data/key_io_valid.json");
    int checked = 0;
    for (const auto& c : vectors) {
        const std::string text = c[0];
        auto payload = codec::base58check_decode(text);
        if (!payload) continue;  // the segwit entries
        const std::string payload_hex = base::to_hex(*payload);
        std::string named = c[1];
        if (!c[2]["isPrivkey"].get<bool>()) {
            // A P2PKH or P2SH script carries the 20-byte hash that the payload holds.
            named = named.size() == 50 ? named.substr(6, 40) : named.substr(4, 40);
        }
        // A search rather than an equality, because the payload has a version in front and a
        // compressed private key has one more byte behind.
        EXPECT_NE(payload_hex.find(named), std::string::npos) << text;
        EXPECT_EQ(codec::base58check_encode(*payload), text);
        ++checked;
    }
    // Keeps the `continue` above from hiding a decoder that refuses too much.
    EXPECT_GT(checked, 20);
}

// Liquid's confidential P2SH address: prefix, script-hash version, blinding key, script hash.
TEST(Base58Check, ConfidentialLiquidAddresses) {
    const auto vectors = load("liquid-generated/addresses.json");
    int checked = 0;
    for (const auto& c : vectors["cases"]) {
        if (c["kind"] != "p2sh-p2wpkh") continue;
        // The prefixes depend on the network, so they are looked up for each case.
        const auto& params = vectors["network_parameters"][c["network"].get<std::string>()];
        const auto payload =
            codec::base58check_decode(c["confidential_address"].get<std::string>());
        ASSERT_TRUE(payload);
        Bytes expected{params["confidential_prefix"].get<std::uint8_t>(),
                       params["p2sh_prefix"].get<std::uint8_t>()};
        base::append(expected, hex(c["blinding_public_key"]));
        const Bytes script = hex(c["script_pubkey"]);  // a9 14 <hash> 87
        // Dropping two bytes in front and one behind leaves the 20-byte hash, for 2 + 33 + 20 = 55
        // bytes in all.
        expected.insert(expected.end(), script.begin() + 2, script.end() - 1);
        EXPECT_EQ(*payload, expected);
        ++checked;
    }
    // An exact count, tied to the vector file: it must change when cases of this kind are added or
    // removed there.
    EXPECT_EQ(checked, 6);
}

TEST(Base58, RefusedTexts) {
    // `checked` selects base58check_decode over base58_decode.
    struct Case {
        std::string text;
        bool checked;
        Error error;
    };
    const std::string address = "1FsSia9rv4NeEwvJ2GvXrX7LyxYspbN2mo";
    std::string altered = address;
    // The replacement always differs from the old character and stays within the alphabet, so the
    // checksum is what fails. Here 'N' becomes 'a'.
    altered[10] = altered[10] == 'a' ? 'b' : 'a';
    // Positions count bytes from zero, and the first bad one is reported: "11O0" names the 'O' at
    // 2, not the '0' after it. A two-byte character is reported by its first byte. The number in
    // InvalidLength is the count of decoded bytes: "111" is three zero bytes, and "2g" is 58 + 39
    // = 97, a single byte.
    const Case cases[] = {
        {"11O0", false, Error::invalid_character(2, 'O')},
        {"1l", false, Error::invalid_character(1, 'l')},
        {" 1FsS", false, Error::invalid_character(0, ' ')},
        {address + "\n", true, Error::invalid_character(address.size(), '\n')},
        {"2g\xc3\xa9", false, Error::invalid_character(2, '\xc3')},
        {"", true, Error::with_value(Error::Kind::InvalidLength, 0)},
        {"111", true, Error::with_value(Error::Kind::InvalidLength, 3)},
        {"2g", true, Error::with_value(Error::Kind::InvalidLength, 1)},
        {altered, true, Error{Error::Kind::InvalidChecksum}},
        {address.substr(0, address.size() - 1), true, Error{Error::Kind::InvalidChecksum}},
    };
    for (const auto& c : cases) {
        const auto result =
            c.checked ? codec::base58check_decode(c.text) : codec::base58_decode(c.text);
        // Stops the test here on an unexpected success, since error() below needs a failed result.
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error(), c.error) << c.text << ": " << result.error().what();
    }
    EXPECT_EQ(Error::invalid_character(2, 'O').what(), "invalid character 'O' at position 2");
}

TEST(Base58, LeadingZerosAndLongValues) {
    EXPECT_EQ(codec::base58_encode(Bytes{0, 0, 0}), "111");
    EXPECT_EQ(codec::base58_decode("111"), (Bytes{0, 0, 0}));
    // Each leading zero byte becomes one '1', the digit for zero; the value 1 that follows is
    // written '2'.
    EXPECT_EQ(codec::base58_encode(Bytes{0, 0, 1}), "112");
    // Limb boundaries: values near 58^5 and 2^32 and long inputs survive a round trip.
    for (std::size_t n : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 33u, 100u, 300u}) {
        for (const std::uint8_t fill : {0x01, 0x7f, 0xff}) {
            Bytes bytes(n, fill);
            // Puts a leading zero before a large number. For n = 1 it leaves a lone zero, whatever
            // the fill.
            bytes[0] = 0;
            EXPECT_EQ(codec::base58_decode(codec::base58_encode(bytes)), bytes) << n;
        }
    }
    // 58^5 - 1 fills a whole limb of digits.
    EXPECT_EQ(codec::base58_decode("zzzzz"), (Bytes{0x27, 0x1f, 0x35, 0x9f}));
    // One more than "zzzzz" is 58^5 itself, which carries into a sixth digit: '2' followed by five
    // zeros written as '1'.
    EXPECT_EQ(codec::base58_encode(Bytes{0x27, 0x1f, 0x35, 0xa0}), "211111");
}

}  // namespace
