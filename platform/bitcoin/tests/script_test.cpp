/*
 * Pins down how scripts are built and read, byte for byte: pushes of data and numbers, splitting
 * into instructions, the standard output templates and multisig. Most tests are tables of a value
 * and its expected hex, chosen on both sides of the lengths and values where the encoding changes
 * form. Builders are paired with their readers, so a script made by one has to be recognised by
 * the other, and near misses have to be refused.
 */
#include "platform/bitcoin/src/script.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"

namespace {

using bitcoin::Script;
using bitcoin::ScriptType;

std::string hex_of(const Script& s) {
    return base::to_hex(s.span());
}

TEST(Script, PushesDataInTheShortestFormForItsLength) {
    struct Case {
        std::size_t size;
        std::string prefix;
    };
    // The sizes sit at the edges of the four forms: up to 75 the length is itself the opcode, then
    // 4c, 4d and 4e announce a length of 1, 2 or 4 bytes. Lengths are little-endian, so 256 gives
    // 4d 00 01.
    const Case cases[] = {
        {0, "00"},     {1, "01"},       {75, "4b"},        {76, "4c4c"},
        {255, "4cff"}, {256, "4d0001"}, {65535, "4dffff"}, {65536, "4e00000100"},
    };
    for (const auto& c : cases) {
        Script s;
        s.push_data(base::Bytes(c.size, 0xab));
        EXPECT_EQ(hex_of(s).substr(0, c.prefix.size()), c.prefix) << c.size;
        // Two hex digits make one byte, so a push of 256 bytes takes 6 / 2 + 256 = 259.
        EXPECT_EQ(s.size(), c.prefix.size() / 2 + c.size);
        auto parsed = bitcoin::instructions(s);
        ASSERT_TRUE(parsed);
        ASSERT_EQ(parsed->size(), 1u);
        // For size 0 this expects empty data, not absent data: opcode 00 counts as a push.
        EXPECT_EQ((*parsed)[0].data, base::Bytes(c.size, 0xab));
    }
}

TEST(Script, PushesNumbersAsScriptArithmeticReadsThem) {
    struct Case {
        std::int64_t value;
        std::string hex;
    };
    // 0, -1 and 1 to 16 have opcodes of their own. Other numbers are pushed as little-endian
    // magnitudes whose top bit is the sign: -2 becomes 82, while 128 needs an extra 00 because 80
    // alone would read as negative. The magnitude of INT64_MIN does not fit an int64_t, and its
    // set top bit calls for a ninth byte.
    const Case cases[] = {
        {0, "00"},
        {-1, "4f"},
        {1, "51"},
        {16, "60"},
        {17, "0111"},
        {127, "017f"},
        {128, "028000"},
        {-2, "0182"},
        {255, "02ff00"},
        {-128, "028080"},
        {256, "020001"},
        {1095585842, "0432504d41"},
        {INT64_MIN, "09000000000000008080"},
    };
    for (const auto& c : cases) {
        Script s;
        s.push_int(c.value);
        EXPECT_EQ(hex_of(s), c.hex) << c.value;
    }
}

TEST(Script, RefusesPushesPastTheEnd) {
    // The pushes lack their length byte, lack their data, or, in the last case, announce 3 bytes
    // and have 2.
    for (const char* text : {"01", "4c", "4c01", "4d0100", "4e01000000", "0300ff"}) {
        auto bytes = base::from_hex(text);
        auto parsed = bitcoin::instructions(Script(*bytes));
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().kind, bitcoin::Error::Kind::InvalidScript);
    }
    // Five bytes but four instructions, since 01 takes the 00 after it as data. Plain opcodes
    // carry no data at all.
    auto fine = bitcoin::instructions(Script(*base::from_hex("76a90100ac")));
    ASSERT_TRUE(fine);
    ASSERT_EQ(fine->size(), 4u);
    EXPECT_EQ((*fine)[0], (bitcoin::Instruction{0x76, std::nullopt}));
    EXPECT_EQ((*fine)[2], (bitcoin::Instruction{0x01, base::Bytes{0x00}}));
}

crypto::Hash20 hash20(std::uint8_t fill) {
    crypto::Hash20 h;
    h.bytes.fill(fill);
    return h;
}

TEST(Script, TemplatesAndTheirMatchers) {
    const auto h20 = hash20(0x11);
    crypto::Hash32 h32;
    h32.bytes.fill(0x22);
    EXPECT_EQ(hex_of(bitcoin::p2pkh_script(h20)), "76a914" + std::string(40, '1') + "88ac");
    EXPECT_EQ(hex_of(bitcoin::p2sh_script(h20)), "a914" + std::string(40, '1') + "87");
    EXPECT_EQ(hex_of(bitcoin::p2wpkh_script(h20)), "0014" + std::string(40, '1'));
    EXPECT_EQ(hex_of(bitcoin::p2wsh_script(h32)), "0020" + std::string(64, '2'));

    EXPECT_EQ(bitcoin::match_p2pkh(bitcoin::p2pkh_script(h20)), h20);
    EXPECT_EQ(bitcoin::match_p2sh(bitcoin::p2sh_script(h20)), h20);
    EXPECT_EQ(bitcoin::match_p2wpkh(bitcoin::p2wpkh_script(h20)), h20);
    EXPECT_EQ(bitcoin::match_p2wsh(bitcoin::p2wsh_script(h32)), h32);
    // Both are version 0 witness programs, so only the length of the hash tells them apart.
    EXPECT_FALSE(bitcoin::match_p2wpkh(bitcoin::p2wsh_script(h32)));
    EXPECT_FALSE(bitcoin::match_p2sh(bitcoin::p2pkh_script(h20)));

    struct Case {
        std::string hex;
        ScriptType type;
    };
    // Version 0 is standard only with 20 or 32 bytes and version 1 with 32 is taproot, while
    // version 2 is merely an unknown witness program. The other entries differ from a template in
    // one place, or are empty.
    const Case cases[] = {
        {"76a914" + std::string(40, '1') + "88ac", ScriptType::P2pkh},
        {"a914" + std::string(40, '1') + "87", ScriptType::P2sh},
        {"0014" + std::string(40, '1'), ScriptType::P2wpkh},
        {"0020" + std::string(64, '2'), ScriptType::P2wsh},
        {"5120" + std::string(64, '2'), ScriptType::P2tr},
        {"5210" + std::string(32, '3'), ScriptType::WitnessUnknown},
        {"0015" + std::string(42, '1'), ScriptType::NonStandard},  // version 0 of 21 bytes
        {"6a0401020304", ScriptType::NullData},
        {"6a", ScriptType::NullData},
        {"a914" + std::string(40, '1') + "88", ScriptType::NonStandard},
        {"0014" + std::string(38, '1'), ScriptType::NonStandard},  // a push one byte short
        {"", ScriptType::NonStandard},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bitcoin::classify(Script(*base::from_hex(c.hex))), c.type) << c.hex;
    }
}

TEST(Script, MultisigRoundTrips) {
    auto key = [](std::uint8_t last) {
        base::Bytes g =
            *base::from_hex("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
        auto k = secp::PublicKey::parse(g);
        secp::Scalar t;
        t[31] = last;
        return *k->tweak_add(t);
    };
    const std::vector<secp::PublicKey> keys = {key(1), key(2), key(3)};
    auto script = bitcoin::multisig_script(2, keys);
    ASSERT_TRUE(script);
    // The script reads 52, the three keys, 53, ae: the required count, the keys, the key count and
    // the multisig opcode.
    EXPECT_EQ(script->bytes.front(), 0x52);
    EXPECT_EQ(script->bytes[script->size() - 2], 0x53);
    EXPECT_EQ(script->bytes.back(), 0xae);
    EXPECT_EQ(bitcoin::match_multisig(*script), (bitcoin::Multisig{2, keys}));
    EXPECT_EQ(bitcoin::classify(*script), ScriptType::Multisig);

    // Counts above 16 have no single-byte opcode, so 17 and 20 must be pushed as data, and the
    // matcher has to read that form too.
    std::vector<secp::PublicKey> twenty(20, key(1));
    auto wide = bitcoin::multisig_script(17, twenty);
    ASSERT_TRUE(wide);
    EXPECT_EQ(bitcoin::match_multisig(*wide)->required, 17u);

    // The required count must lie between 1 and the number of keys, and there may be at most 20
    // keys.
    EXPECT_FALSE(bitcoin::multisig_script(0, keys));
    EXPECT_FALSE(bitcoin::multisig_script(4, keys));
    EXPECT_FALSE(bitcoin::multisig_script(1, std::vector<secp::PublicKey>(21, key(1))));
}

}  // namespace
