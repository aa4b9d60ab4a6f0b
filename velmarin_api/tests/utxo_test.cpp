// Writing the coins that requests hand to the server.
#include "velmarin_api/src/utxo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/codec/src/json/codec.h"

namespace velmarin_api {
namespace {

// A 32-byte value whose first stored byte is `first` and last stored byte is `last`.
template <class T>
T bytes(std::uint8_t first, std::uint8_t last) {
    // Bytes 1 to 30 stay as default construction of T leaves them; the tests below expect them to
    // print as zeros.
    T value;
    value.bytes[0] = first;
    value.bytes[31] = last;
    return value;
}

// The two end bytes differ so that the order shows: a txid stored as 01, 30 zero bytes, ab must
// read "ab", 60 zeros, "01".
TEST(Utxo, WritesIdsAndFactorsFromTheLastByteToTheFirst) {
    Utxo coin;
    coin.txid = bytes<Txid>(0x01, 0xab);
    // The largest 32-bit index and, below, the largest 64-bit amount must come out digit for digit
    // as unquoted JSON numbers.
    coin.vout = 4294967295;
    coin.asset = bytes<AssetId>(0x6d, 0x6f);
    coin.asset_bf = bytes<AssetBlindingFactor>(0x02, 0xCD);
    coin.value = 18446744073709551615u;
    coin.value_bf = ValueBlindingFactor{};  // a zero factor is still written
    const std::string zeros(60, '0');
    EXPECT_EQ(codec::json::write(coin), R"({"txid":"ab)" + zeros +
                                            R"(01","vout":4294967295,"asset":"6f)" + zeros +
                                            R"(6d","asset_bf":"cd)" + zeros +
                                            R"(02","value":18446744073709551615,"value_bf":")" +
                                            std::string(64, '0') + R"(","redeem_script":null})");

    // A script keeps its stored byte order, unlike the ids above, and 0xAB is written in lower
    // case.
    coin.redeem_script = Script{{0x00, 0x14, 0xAB, 0xFF}};
    std::string with_script = codec::json::write(coin);
    EXPECT_TRUE(with_script.ends_with(R"(,"redeem_script":"0014abff"})")) << with_script;
    // A present but empty script is written as "", distinct from the null of an absent one.
    coin.redeem_script = Script{};
    EXPECT_TRUE(codec::json::write(coin).ends_with(R"(,"redeem_script":""})"));
}

TEST(Utxo, WritesAListOfCoinsInTheCallersOrder) {
    Utxo first;
    first.vout = 1;
    Utxo second;
    // The indexes descend, so a writer that sorted the coins would fail the position check below.
    second.vout = 0;
    std::string written = codec::json::write(std::vector<Utxo>{first, second});
    ASSERT_TRUE(written.starts_with("[{")) << written;
    EXPECT_LT(written.find(R"("vout":1)"), written.find(R"("vout":0)"));
    EXPECT_EQ(codec::json::write(std::vector<Utxo>{}), "[]");
}

}  // namespace
}  // namespace velmarin_api
