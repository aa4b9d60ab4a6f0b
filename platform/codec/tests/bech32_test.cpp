/*
 * Drives the Bech32, segwit address and blech32 codecs with published and generated vectors, in
 * both directions. Each accepted text is decoded, compared with the parts the vector gives, and
 * encoded again, which must reproduce it in lower case. Refused texts are matched to an error kind
 * through tables keyed by the vectors' own reason wording, so a reason that no table knows fails
 * the test instead of passing unseen. The address tests get their expected witness program from
 * the script beside the address, not from the decoder under test.
 */
#include "platform/codec/src/bech32.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "platform/base/src/hex.h"
#include "platform/codec/src/segwit_address.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using base::Bytes;
using codec::Bech32Variant;
using codec::Error;
using Kind = codec::Error::Kind;
using vector_loader::hex;
using vector_loader::load;

// The cast to unsigned char matters because some vectors hold bytes such as 0x80, and std::tolower
// is undefined for negative values other than EOF.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The text of a vector entry, taken from its exact bytes (some are not printable).
std::string text_of(const nlohmann::json& entry) {
    // The bytes become characters one for one, with no UTF-8 reading, so 0x80 or 0xff stays a
    // single character and error positions count bytes.
    const Bytes bytes = hex(entry["hex"]);
    return std::string(bytes.begin(), bytes.end());
}

// A script pubkey of the BIP vectors as a witness program: OP_0 or OP_1..OP_16, then a push.
codec::WitnessProgram witness_of_script(const Bytes& script) {
    // The opcodes for 1 to 16 are 0x51 to 0x60, so subtracting 0x50 gives the version: 0x51
    // becomes 1. Version 0 has opcode 0x00 and needs its own branch.
    const std::uint8_t op = script.at(0);
    // Skips the opcode and the push length, then takes the rest as the program. The length byte is
    // not compared with what follows, so callers must pass a witness script of at least two bytes.
    return {static_cast<std::uint8_t>(op == 0 ? 0 : op - 0x50),
            Bytes(script.begin() + 2, script.end())};
}

// Keys must match the vectors' reason text exactly, which is why "Empty HRP" and "empty HRP" both
// appear. A checksum made over the upper-case prefix is simply a wrong checksum to the decoder.
const std::map<std::string, Kind> kStringReasons = {
    {"HRP character out of range", Kind::InvalidCharacter},
    {"overall max length exceeded", Kind::InvalidLength},
    {"No separator character", Kind::MissingSeparator},
    {"Empty HRP", Kind::EmptyHrp},
    {"empty HRP", Kind::EmptyHrp},
    {"Invalid data character", Kind::InvalidCharacter},
    {"Too short checksum", Kind::InvalidLength},
    {"Invalid character in checksum", Kind::InvalidCharacter},
    {"checksum calculated with uppercase form of HRP", Kind::InvalidChecksum},
};

// Where the first bad character of each such vector is.
const std::map<std::string, std::size_t> kBadCharacterAt = {
    {" 1nwldj5", 0},
    {"\x7f"
     "1axkwrx",
     0},
    {"\x80"
     "1eym55h",
     0},
    {"x1b4n0q5v", 2},
    {"de1lg7wt\xff", 8},
    {" 1xj0phk", 0},
    {"\x7f"
     "1g6xzxy",
     0},
    {"\x80"
     "1vctc34",
     0},
    {"y1b0jsk6g", 2},
    {"lt1igcx5c0", 3},
    {"mm1crxm3i", 8},
    {"au1s5cgom", 7},
};

// Each file is tied to one variant, and the decoder has to find that variant from the checksum
// alone.
TEST(Bech32, ValidStringsOfBothVariants) {
    const std::pair<const char*, Bech32Variant> files[] = {
        {"bips/bip-0173/test-vectors.json", Bech32Variant::Bech32},
        {"bips/bip-0350/test-vectors.json", Bech32Variant::Bech32m},
    };
    for (const auto& [file, variant] : files) {
        const auto vectors = load(file);
        for (const auto& entry : vectors["valid_strings"]) {
            const std::string text = text_of(entry);
            const auto decoded = codec::bech32_decode(text);
            // The error is read only when the assertion fails, since the streamed message is not
            // evaluated otherwise.
            ASSERT_TRUE(decoded) << text << ": " << decoded.error().what();
            EXPECT_EQ(decoded->variant, variant) << text;
            // The encoder writes lower case, while a valid vector may be wholly upper case, hence
            // the comparison with the lowered text.
            EXPECT_EQ(codec::bech32_encode(decoded->hrp, decoded->values, variant), lower(text));
            // The other variant's constant never verifies the same text.
            auto other = text;
            // Changes just the last checksum character: q becomes p, and anything else becomes q.
            // The text therefore differs in exactly one place, which the checksum detects. In an
            // upper-case text the new letter also mixes the cases, which is refused as well.
            other.back() = other.back() == 'q' ? 'p' : 'q';
            EXPECT_FALSE(codec::bech32_decode(other)) << other;
        }
    }
}

TEST(Bech32, InvalidStringsGiveTheirError) {
    for (const char* file :
         {"bips/bip-0173/test-vectors.json", "bips/bip-0350/test-vectors.json"}) {
        const auto vectors = load(file);
        for (const auto& entry : vectors["invalid_strings"]) {
            const std::string text = text_of(entry);
            const std::string reason = entry["reason"];
            // Asserted before the lookup below, so that a reason new to the table is shown by name
            // instead of at() throwing.
            ASSERT_TRUE(kStringReasons.contains(reason)) << reason;
            const auto decoded = codec::bech32_decode(text);
            ASSERT_FALSE(decoded) << text;
            EXPECT_EQ(decoded.error().kind, kStringReasons.at(reason)) << text << ": " << reason;
            if (decoded.error().kind == Kind::InvalidCharacter) {
                // Keys are compared by their exact bytes. In the table "\x7f" is split from
                // "1axkwrx" because a hex escape takes in each hex digit that follows and would
                // swallow the 1 and the a.
                ASSERT_TRUE(kBadCharacterAt.contains(text)) << text;
                EXPECT_EQ(decoded.error().position, kBadCharacterAt.at(text)) << text;
                EXPECT_EQ(decoded.error().character, text[kBadCharacterAt.at(text)]);
            }
        }
    }
}

TEST(SegwitAddress, ValidAddresses) {
    const auto bip350 = load("bips/bip-0350/test-vectors.json");
    for (const auto& entry : bip350["valid_addresses"]) {
        const std::string text = entry["address"];
        const auto witness = witness_of_script(hex(entry["scriptPubKey"]));
        const auto decoded = codec::decode_segwit_address(text);
        ASSERT_TRUE(decoded) << text << ": " << decoded.error().what();
        EXPECT_EQ(decoded->witness, witness) << text;
        // The prefix ends at the last 1, not the first: a prefix may itself contain a 1, but the
        // data alphabet has none.
        EXPECT_EQ(decoded->hrp, lower(text.substr(0, text.rfind('1'))));
        EXPECT_EQ(codec::encode_segwit_address(decoded->hrp, witness), lower(text));
    }
    // Before BIP-350, versions 1 to 16 used the original checksum; such addresses are refused.
    const auto bip173 = load("bips/bip-0173/test-vectors.json");
    for (const auto& entry : bip173["valid_addresses"]) {
        const std::string text = entry["address"];
        const auto witness = witness_of_script(hex(entry["scriptPubKey"]));
        const auto decoded = codec::decode_segwit_address(text);
        // Version 0 kept the original checksum, so those addresses remain valid. Later versions
        // now need the Bech32m constant, which makes the older vectors fail on the checksum and
        // not on version or length.
        if (witness.version == 0) {
            ASSERT_TRUE(decoded) << text;
            EXPECT_EQ(decoded->witness, witness);
        } else {
            ASSERT_FALSE(decoded) << text;
            EXPECT_EQ(decoded.error().kind, Kind::InvalidChecksum) << text;
        }
    }
}

TEST(SegwitAddress, InvalidAddressesGiveTheirError) {
    // Matched as prefixes because a vector's reason may go on with details after these words. No
    // key here is the beginning of another, so at most one matches and the order of the map has no
    // effect.
    const std::map<std::string, Kind> by_reason_prefix = {
        {"Invalid checksum", Kind::InvalidChecksum},
        {"Invalid character in checksum", Kind::InvalidCharacter},
        {"Invalid witness version", Kind::InvalidWitnessVersion},
        {"Invalid program length", Kind::InvalidProgramLength},
        {"Mixed case", Kind::MixedCase},
        {"zero padding of more than 4 bits", Kind::InvalidPadding},
        {"Non-zero padding in 8-to-5 conversion", Kind::InvalidPadding},
        {"Empty data section", Kind::InvalidLength},
    };
    const auto bip350 = load("bips/bip-0350/test-vectors.json");
    for (const auto& entry : bip350["invalid_addresses"]) {
        const std::string text = entry["address"];
        const std::string reason = entry["reason"];
        const auto decoded = codec::decode_segwit_address(text);
        if (reason == "Invalid human-readable part") {
            // Well formed, but for no Bitcoin network: the caller's network check refuses it.
            ASSERT_TRUE(decoded) << text;
            EXPECT_NE(decoded->hrp, "bc");
            EXPECT_NE(decoded->hrp, "tb");
            continue;
        }
        // Stays empty when no prefix matches, and the assertion after the loop then reports the
        // unclassified reason.
        std::optional<Kind> kind;
        for (const auto& [prefix, k] : by_reason_prefix) {
            if (reason.starts_with(prefix)) kind = k;
        }
        ASSERT_TRUE(kind) << reason;
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error().kind, *kind) << text << ": " << reason;
    }
    const auto bip173 = load("bips/bip-0173/test-vectors.json");
    for (const auto& entry : bip173["invalid_addresses"]) {
        const std::string text = entry["address"];
        // The decoder takes any well-formed prefix, so these addresses would decode and the check
        // below would fail.
        if (entry["reason"] == "Invalid human-readable part") continue;
        // Only the refusal is checked here, not the kind. An address of version 1 or higher in
        // this older file may fail on its checksum before its listed fault is reached.
        EXPECT_FALSE(codec::decode_segwit_address(text)) << text;
    }
}

TEST(SegwitAddress, EncoderRefusesImpossiblePrograms) {
    struct Case {
        codec::WitnessProgram witness;
        Error error;
    };
    // Each entry breaks one rule. Versions end at 16, programs have 2 to 40 bytes, and version 0
    // allows just 20 or 32. So 21 bytes is refused for version 0 though the general range would
    // admit it, and version 17 comes with an acceptable length of 32.
    const Case cases[] = {
        {{17, Bytes(32, 1)}, Error::with_value(Kind::InvalidWitnessVersion, 17)},
        {{1, Bytes(41, 1)}, Error::with_value(Kind::InvalidProgramLength, 41)},
        {{1, Bytes(1, 1)}, Error::with_value(Kind::InvalidProgramLength, 1)},
        {{0, Bytes(21, 1)}, Error::with_value(Kind::InvalidProgramLength, 21)},
    };
    for (const auto& c : cases) {
        const auto encoded = codec::encode_segwit_address("bc", c.witness);
        ASSERT_FALSE(encoded);
        EXPECT_EQ(encoded.error(), c.error) << encoded.error().what();
        // The confidential encoder must apply the same witness rules and report the same error,
        // with the program's own length and not one that includes the key.
        const auto confidential =
            codec::encode_confidential_segwit_address("lq", codec::CompressedKeyBytes{}, c.witness);
        ASSERT_FALSE(confidential);
        EXPECT_EQ(confidential.error(), c.error);
    }
    EXPECT_EQ(Error::with_value(Kind::InvalidProgramLength, 41).what(),
              "invalid witness program length 41");
}

// Confidential Liquid addresses of all three networks: blech32 for version 0, blech32m for
// version 1, each holding the blinding key and the witness program of its script.
TEST(Blech32, ConfidentialLiquidAddresses) {
    const auto vectors = load("liquid-generated/addresses.json");
    int checked = 0;
    for (const auto& c : vectors["cases"]) {
        // A nested address pays to a script hash, so it is not in blech32 form and its script
        // would be misread by witness_of_script.
        if (c["kind"] == "p2sh-p2wpkh") continue;
        const std::string text = c["confidential_address"];
        const auto& params = vectors["network_parameters"][c["network"].get<std::string>()];
        const auto witness = witness_of_script(hex(c["script_pubkey"]));
        const auto key = vector_loader::fixed<codec::CompressedKeyBytes>(c["blinding_public_key"]);

        const auto decoded = codec::decode_confidential_segwit_address(text);
        ASSERT_TRUE(decoded) << text << ": " << decoded.error().what();
        EXPECT_EQ(decoded->hrp, params["blech32_hrp"]);
        EXPECT_EQ(decoded->blinding_key, key) << text;
        EXPECT_EQ(decoded->witness, witness) << text;
        // Encodes from the vector's key and witness, not the decoded ones, so a matching mistake
        // in decoder and encoder cannot cancel out.
        EXPECT_EQ(codec::encode_confidential_segwit_address(decoded->hrp, key, witness), text);
        EXPECT_EQ(codec::blech32_decode(text)->variant,
                  witness.version == 0 ? Bech32Variant::Bech32 : Bech32Variant::Bech32m);
        // Upper case is the same address.
        std::string upper = text;
        // The whole text is raised, prefix included, since a text of mixed case would be refused.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(codec::decode_confidential_segwit_address(upper), decoded);

        // The same script must also come out of the unblinded address, which has its own prefix
        // and no key.
        const auto plain =
            codec::decode_segwit_address(c["unconfidential_address"].get<std::string>());
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->hrp, params["bech32_hrp"]);
        EXPECT_EQ(plain->witness, witness);
        ++checked;
    }
    // An exact count shows that the skip above did not drop more cases than intended. It has to
    // change whenever the vector file gains or loses a segwit case.
    EXPECT_EQ(checked, 18);
}

// The ELIP-150 descriptors' segwit addresses: the confidential one carries the program of the
// unconfidential one.
TEST(Blech32, Elip150Addresses) {
    int checked = 0;
    const auto vectors = load("elips/elip-0150/test-vectors.json");
    for (const auto& c : vectors["cases"]) {
        std::string confidential;
        std::string unconfidential;
        // A case without children yields an empty array, so the loop is skipped instead of the
        // lookup failing.
        for (const auto& child : c.value("children", nlohmann::json::array())) {
            if (child["label"] == "Confidential address")
                confidential = child["values"][0].get<std::string>();
            if (child["label"] == "Unconfidential address")
                unconfidential = child["values"][0].get<std::string>();
        }
        const auto plain = codec::decode_segwit_address(unconfidential);
        // Whatever does not decode as segwit is passed over silently, so the count at the end is
        // what shows that real segwit cases were reached.
        if (!plain) continue;  // base58 forms
        const auto decoded = codec::decode_confidential_segwit_address(confidential);
        ASSERT_TRUE(decoded) << confidential << ": " << decoded.error().what();
        EXPECT_EQ(decoded->witness, plain->witness) << confidential;
        // A compressed public key starts with 0x02 or 0x03, depending on the parity of its y
        // coordinate. A key cut from the wrong offset would usually fail this.
        EXPECT_TRUE(decoded->blinding_key[0] == 0x02 || decoded->blinding_key[0] == 0x03);
        EXPECT_EQ(codec::encode_confidential_segwit_address(decoded->hrp, decoded->blinding_key,
                                                            decoded->witness),
                  confidential);
        ++checked;
    }
    EXPECT_GT(checked, 3);
}

TEST(Blech32, RefusedTexts) {
    const auto vectors = load("liquid-generated/addresses.json");
    const std::string v0 = vectors["cases"][0]["confidential_address"];  // mainnet p2wpkh
    // The cases below depend on the file's first entry. Here "lq" is the prefix, 1 the separator
    // and q the value 0, the witness version, so a reordered file stops the test at this point.
    ASSERT_EQ(v0.substr(0, 4), "lq1q");
    std::string altered = v0;
    // Index 20 lies in the data, well past the separator, and the replacement differs from what
    // was there, so exactly one symbol changes.
    altered[20] = altered[20] == 'q' ? 'p' : 'q';
    std::string mixed = v0;
    // The search starts after "lq1q" and raises the first letter it meets. The prefix stays in
    // lower case, which makes the text mixed.
    const std::size_t letter = mixed.find_first_of("abcdefghijklmnopqrstuvwxyz", 4);
    mixed[letter] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[letter])));
    const auto plain = codec::decode_segwit_address(
        vectors["cases"][0]["unconfidential_address"].get<std::string>());
    ASSERT_TRUE(plain);
    // A bech32 address is not a blech32 one, nor the reverse.
    const std::string bech32_text = *codec::encode_segwit_address("lq", plain->witness);
    // A version-0 payload under the modified constant.
    const auto values = codec::blech32_decode(v0)->values;
    // The checksum itself is right for Bech32m. The refusal comes from the pairing, because
    // version 0 demands the original constant.
    const std::string wrong_variant = codec::blech32_encode("lq", values, Bech32Variant::Bech32m);
    // A valid blech32 text whose payload is too short to hold a key.
    std::vector<std::uint8_t> short_values{0};
    // Twenty bytes are 160 bits, or 32 values of five bits with no fill. With the leading version
    // value the payload regroups without error but falls short of the 33 bytes of a key, so the
    // length check is the one that must catch it.
    const auto twenty = codec::bytes_to_values(Bytes(20, 7));
    short_values.insert(short_values.end(), twenty.begin(), twenty.end());
    const std::string keyless = codec::blech32_encode("lq", short_values, Bech32Variant::Bech32);

    struct Case {
        std::string text;
        Kind kind;
    };
    // The cut text still has room for a checksum but no longer matches it. The run of 998 q makes
    // 1001 characters and is too long, while the last entry has too few symbols after the
    // separator for blech32's checksum of twelve.
    const Case cases[] = {
        {altered, Kind::InvalidChecksum},
        {mixed, Kind::MixedCase},
        {bech32_text, Kind::InvalidChecksum},
        {wrong_variant, Kind::InvalidChecksum},
        {keyless, Kind::InvalidProgramLength},
        {v0.substr(0, v0.size() - 1), Kind::InvalidChecksum},
        {"lq1" + std::string(998, 'q'), Kind::InvalidLength},
        {"lq1qqqqqqqqqqq", Kind::InvalidLength},
    };
    for (const auto& c : cases) {
        const auto decoded = codec::decode_confidential_segwit_address(c.text);
        ASSERT_FALSE(decoded) << c.text;
        EXPECT_EQ(decoded.error().kind, c.kind) << c.text << ": " << decoded.error().what();
    }
    // The other direction: a confidential address must not pass as a plain one.
    EXPECT_FALSE(codec::decode_segwit_address(v0));
}

TEST(Bech32, ValueRegrouping) {
    // 0xff splits into 11111 and 111, and the second group is filled on the right with two zeros:
    // 11100 is 28. In the refused 29 (11101) the fill is 01.
    EXPECT_EQ(codec::bytes_to_values(Bytes{0xff}), (std::vector<std::uint8_t>{31, 28}));
    EXPECT_EQ(codec::values_to_bytes(std::vector<std::uint8_t>{31, 28}), Bytes{0xff});
    // Fill bits must be zero, and no whole 5-bit group may be fill.
    EXPECT_EQ(codec::values_to_bytes(std::vector<std::uint8_t>{31, 29}).error().kind,
              Kind::InvalidPadding);
    // Three values carry 15 bits: one byte and seven left over. Although these are zero, five or
    // more spare bits mean that a whole value was superfluous.
    EXPECT_EQ(codec::values_to_bytes(std::vector<std::uint8_t>{31, 28, 0}).error().kind,
              Kind::InvalidPadding);
    // Five bytes fill eight values exactly, so lengths 0 to 11 meet each possible amount of fill,
    // the empty input included.
    for (std::size_t n = 0; n < 12; ++n) {
        Bytes bytes(n, 0xa5);
        EXPECT_EQ(codec::values_to_bytes(codec::bytes_to_values(bytes)), bytes) << n;
    }
}

}  // namespace
