// The JSON forms of the chain's values: ids, blinding factors, scripts and Liquid addresses.
#include "velmarin_api/chain_values.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/codec/json/codec.h"
#include "read_outcome.h"
#include "testing/vector_loader/vector_loader.h"

namespace velmarin_api {
namespace {

using testing::read_outcome;

TEST(ChainValues, ParsesTheAddressesOfEveryLiquidNetwork) {
    auto vectors = vector_loader::load("liquid-generated/addresses.json");
    const auto& cases = vectors["cases"];
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        for (const char* kind : {"confidential_address", "unconfidential_address"}) {
            std::string text = c[kind].get<std::string>();
            auto address = LiquidAddress::parse(text);
            ASSERT_TRUE(address) << text << ": " << address.error().what();
            EXPECT_EQ(address->to_string(), text);
            EXPECT_EQ(codec::json::write(*address), "\"" + text + "\"");
        }
    }
}

TEST(ChainValues, RefusesTextsThatAreNoLiquidAddress) {
    auto vectors = vector_loader::load("liquid-generated/addresses.json");
    const auto& first = vectors["cases"][0];
    const std::string confidential = first["confidential_address"].get<std::string>();
    const std::string segwit = first["unconfidential_address"].get<std::string>();
    std::string base58;
    for (const auto& c : vectors["cases"]) {
        if (c["kind"] == "p2sh-p2wpkh") base58 = c["unconfidential_address"].get<std::string>();
    }
    ASSERT_FALSE(base58.empty());
    auto damaged = [](std::string text) {
        char& last = text.back();
        last = last == 'q' ? 'p' : 'q';
        return text;
    };
    struct Case {
        std::string text;
        std::string_view expected;
    };
    const Case cases[] = {
        {damaged(confidential), "invalid Liquid address: invalid checksum"},
        {damaged(segwit), "invalid Liquid address: invalid checksum"},
        {damaged(base58), "invalid Liquid address: invalid checksum"},
        // A segwit program under the confidential part, and the reverse.
        {"lq1" + segwit.substr(3), "invalid Liquid address: invalid checksum"},
        {"ex1" + confidential.substr(3), "invalid Liquid address: invalid length 101"},
        // Bitcoin addresses are not Liquid ones.
        {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4",
         "invalid Liquid address: invalid character '0' at position 6"},
        {"3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy", "invalid Liquid address: unknown prefix or length"},
        {"", "invalid Liquid address: invalid length 0"},
        {"not an address", "invalid Liquid address: invalid character ' ' at position 3"},
    };
    for (const auto& c : cases) {
        auto address = LiquidAddress::parse(c.text);
        ASSERT_FALSE(address) << c.text;
        EXPECT_EQ(address.error().what(), c.expected) << c.text;
    }
}

TEST(ChainValues, ReadsIdsOnlyFromSixtyFourHexDigits) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::string id(64, 'a');
    const Case cases[] = {
        {"\"" + id + "\"", id},
        {"\"" + std::string(64, 'F') + "\"", std::string(64, 'f')},
        {"\"" + std::string(63, 'a') + "\"", "Odd number of digits at line 1 column 65"},
        {"\"" + std::string(66, 'a') + "\"", "Invalid string length at line 1 column 68"},
        {"\"" + std::string(10, 'a') + "g" + std::string(53, 'a') + "\"",
         "Invalid character 'g' at position 10 at line 1 column 66"},
        {"5", "invalid type: integer `5`, expected a hex string at line 1 column 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_outcome<Txid>(c.text), c.expected) << c.text;
        EXPECT_EQ(read_outcome<AssetId>(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(read_outcome<Script>(R"("0014AB")"), "0014ab");
    EXPECT_EQ(read_outcome<Script>(R"("001")"), "odd number of digits at line 1 column 5");
}

}  // namespace
}  // namespace velmarin_api
