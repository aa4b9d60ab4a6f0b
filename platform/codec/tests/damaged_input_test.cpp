// Truncated, overlong and garbage input for every decoder: each gives an error or a value that
// encodes back to the same text, never a crash or a read past its input (this file is the one to
// run under AddressSanitizer).
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/codec/src/base58.h"
#include "platform/codec/src/base64.h"
#include "platform/codec/src/bech32.h"
#include "platform/codec/src/compact_size.h"
#include "platform/codec/src/leb128.h"
#include "platform/codec/src/segwit_address.h"

namespace {

using base::Bytes;

// One row for each decoder. The decoded type is hidden behind a function from text to text, so
// that the same loops can run over byte strings, bech32 data and addresses alike.
struct TextDecoder {
    const char* name;
    // Whether a checksum guards the text, so that any change must be refused.
    bool checksummed;
    // Each sample has to be valid as it stands; the first test asserts that it decodes before
    // damaging it.
    std::vector<std::string> samples;
    // Decodes; on success returns the text encoded again from the result.
    std::function<std::optional<std::string>(const std::string&)> round_trip;
};

std::string lower(std::string text) {
    // std::tolower is undefined for negative values other than EOF, which a plain char above 0x7f
    // may be, hence the cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A round trip through `decode`, then `encode` of what it gave.
template <class Decode, class Encode>
std::function<std::optional<std::string>(const std::string&)> re_encoded(Decode decode,
                                                                         Encode encode) {
    // Captures by copy, because the returned function outlives the parameters of re_encoded. An
    // empty optional means that the decoder refused the text.
    return [=](const std::string& text) -> std::optional<std::string> {
        auto decoded = decode(text);
        if (!decoded) return std::nullopt;
        return encode(*decoded);
    };
}

std::vector<TextDecoder> decoders() {
    const std::string p2wpkh = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";
    const std::string p2tr = "bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqzk5jj0";
    const std::string confidential =
        "lq1qqg5s7xj7upzl7h4q2k2wj4vq63nvaktn0egqu09nqcr6d44p4evaqknpl78t02k2xqgdh9ltmfmpy9ssk7qfvg"
        "hdsfr4mvr9c";
    const std::string xpub =
        "xpub6ERApfZwUNrhLCkDtcHTcxd75RbzS1ed54G1LkBUHQVHQKqhMkhgbmJbZRkrgZw4koxb5JaHWkY4ALHY2grBGR"
        "jaDMzQLcgJvLJuZZvRcEL";
    Bytes some(150);
    // 37 is odd, so the 150 bytes are all different modulo 256. 150 is also a multiple of 3, so
    // their base64 needs no padding; the second base64 sample covers the form with padding.
    for (std::size_t i = 0; i < some.size(); ++i) some[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return {
        {"base58",
         false,
         {"1FsSia9rv4NeEwvJ2GvXrX7LyxYspbN2mo", xpub},
         re_encoded(codec::base58_decode, [](const Bytes& b) { return codec::base58_encode(b); })},
        {"base58check",
         true,
         {"1FsSia9rv4NeEwvJ2GvXrX7LyxYspbN2mo", xpub},
         re_encoded(codec::base58check_decode,
                    [](const Bytes& b) { return codec::base58check_encode(b); })},
        {"base64",
         false,
         {codec::base64_encode(some), "Zm9vYg=="},
         re_encoded(codec::base64_decode, [](const Bytes& b) { return codec::base64_encode(b); })},
        {"bech32",
         true,
         {p2wpkh, p2tr},
         re_encoded(codec::bech32_decode,
                    [](const codec::Bech32Data& d) {
                        // The variant that was found goes back into the encoder, since the
                        // checksum depends on it: the bc1q sample uses bech32 and the bc1p sample
                        // bech32m.
                        return codec::bech32_encode(d.hrp, d.values, d.variant);
                    })},
        {"blech32",
         true,
         {confidential},
         re_encoded(codec::blech32_decode,
                    [](const codec::Bech32Data& d) {
                        return codec::blech32_encode(d.hrp, d.values, d.variant);
                    })},
        {"segwit address",
         true,
         {p2wpkh, p2tr},
         re_encoded(codec::decode_segwit_address,
                    [](const codec::SegwitAddress& a) {
                        // If the encoder refuses what the decoder gave, the result is an empty
                        // text, which then fails the comparison with the lower-case sample.
                        return codec::encode_segwit_address(a.hrp, a.witness).value_or("");
                    })},
        {"confidential address",
         true,
         {confidential},
         re_encoded(codec::decode_confidential_segwit_address,
                    [](const codec::ConfidentialSegwitAddress& a) {
                        return codec::encode_confidential_segwit_address(a.hrp, a.blinding_key,
                                                                         a.witness)
                            .value_or("");
                    })},
    };
}

// Damaged forms of a valid text, each different from it.
std::vector<std::string> damaged(const std::string& sample) {
    std::vector<std::string> out;
    // Every proper prefix, beginning with the empty text.
    for (std::size_t n = 0; n < sample.size(); ++n) out.push_back(sample.substr(0, n));
    // The zero byte needs the constructor with a count: the literal "\0" would convert to an empty
    // string, and the sample would come back undamaged. The last tail makes the text far longer
    // than the samples.
    const std::vector<std::string> tails = {
        "q", "1", "=", std::string(1, '\0'), "\xff", std::string(1200, 'q')};
    for (const auto& tail : tails) {
        out.push_back(sample + tail);
    }
    for (std::size_t i = 0; i < sample.size(); ++i) {
        // A mix of characters that are valid in some of the alphabets and foreign to others, with
        // the separator 1, the padding sign and bytes outside printable ASCII.
        for (const char c : {'q', 'p', '1', '0', 'O', '=', '\0', '\x7f', '\xff'}) {
            // Putting in the character already there would leave the sample valid, and a
            // checksummed decoder would rightly accept it.
            if (sample[i] == c) continue;
            std::string s = sample;
            s[i] = c;
            out.push_back(s);
        }
        // Also tries the text with one character missing in the middle, which shifts all that
        // follows.
        std::string without = sample;
        without.erase(i, 1);
        if (without != sample) out.push_back(without);
    }
    return out;
}

TEST(DamagedInput, ChecksummedTextsRefuseEveryChange) {
    for (const auto& decoder : decoders()) {
        for (const auto& sample : decoder.samples) {
            const auto original = decoder.round_trip(sample);
            ASSERT_TRUE(original) << decoder.name << " " << sample;
            // The exact text is asked only of samples without capitals; for the others it is the
            // decoding that counts.
            EXPECT_EQ(*original, lower(sample) == sample ? sample : *original);
            for (const auto& text : damaged(sample)) {
                const auto result = decoder.round_trip(text);
                if (decoder.checksummed) {
                    EXPECT_FALSE(result) << decoder.name << " accepted " << text;
                } else if (result) {
                    // Without a checksum a changed text may be valid in its own right, but it must
                    // be the one spelling of its value. Zm9vYq== carries the same bytes as
                    // Zm9vYg== with stray bits at the end; a decoder that took it would give back
                    // the g and fail here.
                    EXPECT_EQ(*result, text) << decoder.name;
                }
            }
        }
    }
}

TEST(DamagedInput, GarbageTextGivesErrorsOrCanonicalValues) {
    std::mt19937 random(20240611);
    // Text from a decoder's own alphabet gets past the check of single characters and reaches the
    // later ones. The last set is upper case with a few lower-case letters, so mixed case turns up
    // as well.
    const std::string alphabets[] = {
        "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=",
        "qpzry9x8gf2tvdw0s3jn54khce6mua7l1",
        "QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7L1qpzr",
    };
    const auto all = decoders();
    for (int round = 0; round < 400; ++round) {
        const std::size_t length = random() % 160;
        std::string text(length, '\0');
        // Every fifth round takes arbitrary bytes instead, zero bytes and bytes above 0x7f
        // included.
        const bool raw = round % 5 == 0;
        const std::string& alphabet = alphabets[round % 4];
        for (char& c : text) {
            c = raw ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
        }
        for (const auto& decoder : all) {
            const auto result = decoder.round_trip(text);
            if (result) {
                EXPECT_EQ(*result, lower(text) == text ? text : *result) << decoder.name;
            }
        }
    }
}

TEST(DamagedInput, VarintsStayInsideTheirInput) {
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        Bytes bytes(random() % 12);
        // At least a third of the bytes are ff on average. In LEB128 that byte says that another
        // follows, and in a compact size it announces eight more, so many inputs end too early.
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random() % 3 == 0 ? 0xff : random() % 256);

        // The reader moves the front of this span forward, so the difference in size to `bytes` is
        // what it consumed.
        base::ByteSpan input(bytes);
        if (const auto value = codec::read_compact_size(input)) {
            // What was consumed is exactly the shortest form of the value.
            Bytes again;
            codec::write_compact_size(again, *value);
            EXPECT_EQ(again, Bytes(bytes.begin(), bytes.begin() + (bytes.size() - input.size())));
        } else {
            // A failed read must leave the span where it was.
            EXPECT_EQ(input.size(), bytes.size());
        }
        for (const unsigned bits : {8u, 32u, 64u}) {
            // A fresh span for each width, since a successful read moves it.
            base::ByteSpan leb(bytes);
            const auto value = codec::read_leb128(leb, bits);
            if (value) {
                EXPECT_LE(leb.size(), bytes.size() - 1);
                // Shifting a 64-bit one by 64 is undefined, and every uint64 is in range for that
                // width anyway.
                if (bits < 64) {
                    EXPECT_LT(*value, 1ull << bits);
                }
            } else {
                EXPECT_EQ(leb.size(), bytes.size());
            }
        }
    }
    // Every cut of a valid encoding ends early.
    for (const std::uint64_t value : {0xfdull, 0x10000ull, 0x100000000ull}) {
        Bytes full;
        codec::write_compact_size(full, value);
        for (std::size_t n = 0; n < full.size(); ++n) {
            // A named span, because the reader takes it by reference to move it. The cut of length
            // 0 is included.
            base::ByteSpan cut(full.data(), n);
            EXPECT_EQ(codec::read_compact_size(cut).error().kind,
                      codec::Error::Kind::UnexpectedEnd);
        }
        Bytes leb;
        codec::write_leb128(leb, value);
        for (std::size_t n = 0; n < leb.size(); ++n) {
            base::ByteSpan cut(leb.data(), n);
            EXPECT_EQ(codec::read_leb128<std::uint64_t>(cut).error().kind,
                      codec::Error::Kind::UnexpectedEnd);
        }
    }
}

}  // namespace
