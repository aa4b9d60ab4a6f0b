// RFC 8949 appendix A: every example reads as its value, the preferred encodings come back byte
// for byte, and indefinite lengths read as the same value in definite form.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/base/src/file.h"
#include "platform/base/src/hex.h"
#include "platform/codec/src/cbor/decode.h"
#include "platform/codec/src/cbor/diagnostic.h"
#include "platform/codec/src/cbor/encode.h"
#include "platform/codec/src/cbor/value.h"

namespace {

namespace cbor = codec::cbor;
using Json = nlohmann::ordered_json;

// Marks the strings that load_examples makes out of large integers, so that matches compares their
// digits instead of taking them for CBOR text.
constexpr std::string_view kHugePrefix = "integer:";

// The examples, with integers beyond 64 bits kept as text (the JSON reader would round them).
Json load_examples() {
    const auto data = base::read_file(std::string(VELMARIN_VECTORS_DIR) + "/cbor/appendix_a.json");
    EXPECT_TRUE(data.has_value());
    std::string text(data->begin(), data->end());
    constexpr std::string_view kKey = "\"decoded\": ";
    // Works on the raw text, before any parsing. Insertions happen behind `at`, so searching on
    // from at + 1 stays correct after the text has grown.
    for (auto at = text.find(kKey); at != std::string::npos; at = text.find(kKey, at + 1)) {
        const auto start = at + kKey.size();
        // A leading minus sign belongs to the number but is no digit. For a value that is not a
        // number `end` stays at `start` and nothing is quoted.
        auto end = start + (text[start] == '-' ? 1 : 0);
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        // Counts characters, the sign included. Up to 19 of them fit 64 bits: 19 digits are below
        // 2^64, and a minus with 18 digits is within int64. 18446744073709551615 has 20 and is
        // quoted too, although it would still fit.
        if (end - start >= 20) {
            // The closing quote goes in first, because inserting at `start` would shift `end`.
            text.insert(end, "\"");
            text.insert(start, "\"" + std::string(kHugePrefix));
        }
    }
    return Json::parse(text);
}

// The decimal text of an integer or a bignum of up to 16 bytes.
std::optional<std::string> decimal(const cbor::Value& v) {
    bool negative = false;
    // 64 bits are not enough even for a plain Negative: with n = 2^64 - 1 the value is
    // -18446744073709551616, and its magnitude 2^64 needs a 65th bit.
    unsigned __int128 n = 0;
    if (const auto* u = v.get_if<cbor::Unsigned>()) {
        n = u->value;
    } else if (const auto* neg = v.get_if<cbor::Negative>()) {
        negative = true;
        n = neg->n;
    } else if (const auto* tag = v.get_if<cbor::Tag>();
               tag != nullptr && (tag->number == 2 || tag->number == 3)) {
        negative = tag->number == 3;
        // The bytes of a bignum are big-endian: 01 00 gives 1 and then 256. Tag 3 stores n for the
        // value -1 - n, just as Negative does, so both share the step below.
        for (const auto b : tag->item->get_if<cbor::ByteString>()->bytes) n = (n << 8) | b;
    } else {
        return std::nullopt;
    }
    if (negative) n += 1;  // -1 - n
    std::string digits;
    // The body runs at least once, so that zero gives "0" and not an empty text. The lowest digit
    // comes out first, hence the insertion at the front.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
        n /= 10;
    } while (n != 0);
    return negative ? "-" + digits : digits;
}

::testing::AssertionResult matches(const cbor::Value& v, const Json& expected) {
    const auto fail = [&] {
        return ::testing::AssertionFailure()
               << cbor::diagnostic(v) << " is not " << expected.dump();
    };
    // Must come before the plain string case, which would compare the marked digits as CBOR text.
    if (expected.is_string() && expected.get<std::string>().starts_with(kHugePrefix)) {
        const auto digits = expected.get<std::string>().substr(kHugePrefix.size());
        return decimal(v) == digits ? ::testing::AssertionSuccess() : fail();
    }
    // Must come before the signed case: the JSON library's is_number_integer is true for unsigned
    // numbers as well, and those above the int64 maximum would not survive a read as int64.
    if (expected.is_number_unsigned()) {
        return v == cbor::Value(cbor::Unsigned{expected.get<std::uint64_t>()})
                   ? ::testing::AssertionSuccess()
                   : fail();
    }
    if (expected.is_number_integer()) {
        return v == cbor::integer(expected.get<std::int64_t>()) ? ::testing::AssertionSuccess()
                                                                : fail();
    }
    if (expected.is_number_float()) {
        const auto* f = v.get_if<cbor::Float>();
        const double d = expected.get<double>();
        // The two zeros compare equal, so the sign bit is what tells -0.0 from 0.0.
        return f != nullptr && f->value == d && std::signbit(f->value) == std::signbit(d)
                   ? ::testing::AssertionSuccess()
                   : fail();
    }
    if (expected.is_string()) {
        return v == cbor::text(expected.get<std::string>()) ? ::testing::AssertionSuccess()
                                                            : fail();
    }
    if (expected.is_boolean()) {
        return v == cbor::Value(expected.get<bool>()) ? ::testing::AssertionSuccess() : fail();
    }
    if (expected.is_null()) return v.is<cbor::Null>() ? ::testing::AssertionSuccess() : fail();
    if (expected.is_array()) {
        const auto* items = v.get_if<cbor::Array>();
        // Equal sizes keep the indexing below in range. A mismatch inside is returned as it is, so
        // the message names the innermost value that differs.
        if (items == nullptr || items->size() != expected.size()) return fail();
        for (std::size_t i = 0; i < items->size(); ++i) {
            if (auto r = matches((*items)[i], expected[i]); !r) return r;
        }
        return ::testing::AssertionSuccess();
    }
    // Whatever is left is taken for a JSON object.
    const auto* entries = v.get_if<cbor::Map>();
    if (entries == nullptr || entries->size() != expected.size()) return fail();
    std::size_t i = 0;
    // Entries are compared by position. That works because ordered_json keeps the keys in the
    // order of the file, where the default JSON type would sort them.
    for (const auto& [key, item] : expected.items()) {
        if ((*entries)[i].first != cbor::text(key)) return fail();
        if (auto r = matches((*entries)[i].second, item); !r) return r;
        ++i;
    }
    return ::testing::AssertionSuccess();
}

TEST(CborVectors, AppendixAExamplesReadAndRoundTrip) {
    const auto examples = load_examples();
    ASSERT_FALSE(examples.empty());
    for (const auto& example : examples) {
        const auto hex = example["hex"].get<std::string>();
        const auto bytes = base::from_hex(hex).value();
        const auto value = cbor::decode(bytes);
        if (hex == "f818") {
            // Kept in the file from the older edition of the appendix; RFC 8949 (appendix F)
            // names a one-byte simple value below 32 as not well-formed.
            ASSERT_FALSE(value.has_value());
            EXPECT_EQ(value.error().message, "invalid simple value 24");
            continue;
        }
        ASSERT_TRUE(value.has_value()) << hex << ": " << value.error().message;

        // An example without a JSON value is compared through its diagnostic text instead.
        if (example.contains("decoded")) {
            EXPECT_TRUE(matches(*value, example["decoded"])) << hex;
        } else if (hex == "5f42010243030405ff") {
            // The chunks of an indefinite-length string make one definite string.
            EXPECT_EQ(cbor::diagnostic(*value), "h'0102030405'");
        } else {
            EXPECT_EQ(cbor::diagnostic(*value), example["diagnostic"].get<std::string>()) << hex;
        }

        const auto encoded = cbor::encode(*value);
        if (example["roundtrip"].get<bool>()) {
            EXPECT_EQ(base::to_hex(encoded), hex);
        } else {
            // Written again in preferred form, it still reads as the same value.
            EXPECT_EQ(cbor::diagnostic(*cbor::decode(encoded)), cbor::diagnostic(*value)) << hex;
        }
    }
}

TEST(CborVectors, EveryProperPrefixOfAnExampleNeedsMore) {
    for (const auto& example : load_examples()) {
        const auto bytes = base::from_hex(example["hex"].get<std::string>()).value();
        // Starts with the empty prefix and stops one byte short of the whole. The refused example
        // f818 needs no exception here: its prefix f8 still lacks the byte that makes it invalid.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            const auto result = cbor::decode_front(base::ByteSpan(bytes).first(n));
            EXPECT_TRUE(std::holds_alternative<cbor::NeedMore>(result))
                << example["hex"] << " cut at " << n;
        }
    }
}

}  // namespace
