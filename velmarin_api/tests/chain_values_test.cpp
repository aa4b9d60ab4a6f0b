// The JSON forms of the chain's values: ids, blinding factors, scripts and Liquid addresses.
#include "velmarin_api/src/chain_values.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "platform/codec/src/json/codec.h"
#include "testing/support/vector_loader/src/vector_loader.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api {
namespace {

using namespace velmarin_api::testing;

// Covers how the chain's values travel through the JSON codec. Addresses come from a shared vector
// file and go through a full round trip, while damaged or foreign ones must fail with the address
// parser's own text plus a position. Ids and scripts are read from hex, where the length rules and
// the wording of the errors differ between the two.
TEST(ChainValues, ReadsTheAddressesOfEveryLiquidNetwork) {
    auto vectors = vector_loader::load("liquid-generated/addresses.json");
    const auto& cases = vectors["cases"];
    // Without this an empty vector file would skip the loop and leave the network count as the
    // sole failure.
    ASSERT_FALSE(cases.empty());
    std::set<elements::Network> networks;
    for (const auto& c : cases) {
        for (const char* kind : {"confidential_address", "unconfidential_address"}) {
            std::string json = "\"" + c[kind].get<std::string>() + "\"";
            auto address = codec::json::read<LiquidAddress>(json);
            ASSERT_TRUE(address) << json << ": " << address.error().what();
            networks.insert(address->address().network());
            // The key's first letter tells the kinds apart: 'c' for confidential_address, 'u' for
            // unconfidential_address.
            EXPECT_EQ(address->address().is_confidential(), kind[0] == 'c') << json;
            EXPECT_EQ(codec::json::write(*address), json);
            EXPECT_EQ(codec::json::debug_text(*address), json);
        }
    }
    // The set drops repeats, so this shows that the vectors touched three different networks, not
    // how many addresses were read.
    EXPECT_EQ(networks.size(), 3u);
}

TEST(ChainValues, RefusesTextsThatAreNoLiquidAddressWithTheParsersText) {
    auto vectors = vector_loader::load("liquid-generated/addresses.json");
    const auto& first = vectors["cases"][0];
    const std::string confidential = first["confidential_address"].get<std::string>();
    const std::string segwit = first["unconfidential_address"].get<std::string>();
    auto damaged = [](std::string text) {
        char& last = text.back();
        // Picks a letter that differs from the present one, so the text is certain to change while
        // its length stays the same.
        last = last == 'q' ? 'p' : 'q';
        return text;
    };
    const std::string texts[] = {
        damaged(confidential),
        damaged(segwit),
        "lq1" + segwit.substr(3),  // a segwit program under the confidential part
        "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4",  // Bitcoin's, not Liquid's
        "3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy",
        "",
        "not an address",
    };
    for (const auto& text : texts) {
        // The parser is asked directly for the expected wording, so the test follows its messages
        // and pins just what the codec adds. That is the position of the closing quote: the empty
        // text becomes two quotes and fails at column 2.
        auto refused = elements::Address::parse(text);
        ASSERT_FALSE(refused) << text;
        std::string json = "\"" + text + "\"";
        EXPECT_EQ(read_outcome<LiquidAddress>(json),
                  refused.error().what() + " at line 1 column " + std::to_string(json.size()))
            << text;
    }
    EXPECT_EQ(read_outcome<LiquidAddress>("7"),
              "invalid type: integer `7`, expected a string at line 1 column 1");
}

TEST(ChainValues, ReadsIdsOnlyFromSixtyFourHexDigits) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::string id(64, 'a');
    // Upper-case digits are accepted and come back in lower case. Length is judged before content:
    // 63 digits are odd, 66 are even but too many, and the 'g' is reported by its zero-based
    // position in the text, while the column also counts the quotes.
    const Case cases[] = {
        {"\"" + id + "\"", id},
        {"\"" + std::string(64, 'F') + "\"", std::string(64, 'f')},
        {"\"" + std::string(63, 'a') + "\"", "Odd number of digits at line 1 column 65"},
        {"\"" + std::string(66, 'a') + "\"", "Invalid string length at line 1 column 68"},
        {"\"" + std::string(10, 'a') + "g" + std::string(53, 'a') + "\"",
         "Invalid character 'g' at position 10 at line 1 column 66"},
        {"5", "invalid type: integer `5`, expected an ASCII hex string at line 1 column 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_outcome<Txid>(c.text), c.expected) << c.text;
        EXPECT_EQ(read_outcome<AssetId>(c.text), c.expected) << c.text;
    }
    // A script has no fixed length, so three bytes are enough; an odd digit count is still
    // refused, with a lower-case message unlike that of the ids.
    EXPECT_EQ(read_outcome<Script>(R"("0014AB")"), "0014ab");
    EXPECT_EQ(read_outcome<Script>(R"("001")"), "odd number of digits at line 1 column 5");
}

}  // namespace
}  // namespace velmarin_api
