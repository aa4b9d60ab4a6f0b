// The descriptor texts that the wallet's accounts are made of print back unchanged, split into
// their receive and change chains and derive the keys and scripts their users read.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"
#include "platform/descriptor/src/descriptor.h"

namespace {

using descriptor::Descriptor;

const std::string kUser =
    "xpub6ERApfZwUNrhLCkDtcHTcxd75RbzS1ed54G1LkBUHQVHQKqhMkhgbmJbZRkrgZw4koxb5JaHWkY4ALHY2grBGRj"
    "aDMzQLcgJvLJuZZvRcEL";
const std::string kService =
    "xpub68NZiKmJWnxxS6aaHmn81bvJeTESw724CRDs6HbuccFQN9Ku14VQrADWgqbhhTHBaohPX4CjNLf9fq9MYo6oDaPP"
    "LPxSb7gwQN3ih19Zm4Y";

TEST(AccountShapes, PrintBackSplitAndDerive) {
    struct Case {
        std::string text;
        std::size_t chains;
    };
    const Case cases[] = {
        {"elwpkh([73c5da0a/84h/1776h/0h]" + kUser + "/<0;1>/*)", 2},
        {"elsh(wpkh([73c5da0a/49h/1h/0h]" + kUser + "/<0;1>/*))", 2},
        {"eltr([73c5da0a/86h/1h/0h]" + kUser + "/<0;1>/*)", 2},
        {"elwsh(multi(2,[0557d83a]" + kService + "/<0;1>/*,[73c5da0a/87h/1h/0h]" + kUser +
             "/<0;1>/*))",
         2},
        {"elsh(wsh(multi(2," + kService + "/*,[73c5da0a/3h/7h]" + kUser + "/1/*)))", 1},
        {"wpkh([73c5da0a/84'/0'/0']" + kUser + "/<0;1>/*)", 2},
        {"sh(wpkh([73c5da0a/49'/1'/0']" + kUser + "/<0;1>/*))", 2},
        {"tr([73c5da0a/86'/0'/0']" + kUser + "/<0;1>/*)", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = Descriptor::parse(c.text);
        ASSERT_TRUE(parsed) << parsed.error().what();
        EXPECT_EQ(parsed->to_string_without_checksum(), c.text);
        const auto chains = parsed->into_single_descriptors().value();
        ASSERT_EQ(chains.size(), c.chains);
        for (const auto& chain : chains) {
            const auto definite = chain.at_index(4).value();
            EXPECT_TRUE(definite.script_pubkey());
            EXPECT_TRUE(chain.max_satisfaction_weight());
        }
    }
}

// What a hardware signer is told about an address: the full key path of each key.
TEST(AccountShapes, FullPathsOfDerivedKeys) {
    const auto receive = Descriptor::parse("elwpkh([73c5da0a/84'/1776'/0']" + kUser + "/<0;1>/*)")
                             ->into_single_descriptors()
                             ->front()
                             .at_index(5)
                             .value();
    const auto full_path = receive.keys().front()->full_path();
    std::vector<std::uint32_t> path;
    for (auto step : full_path.steps()) path.push_back(step.to_u32());
    EXPECT_EQ(path, (std::vector<std::uint32_t>{0x80000054, 0x800006F0, 0x80000000, 0, 5}));

    // The co-signed 2-of-2 puts the service key first and the user's key second.
    const auto amp = Descriptor::parse("elsh(wsh(multi(2," + kService + "/*,[73c5da0a/3h/7h]" +
                                       kUser + "/1/*)))")
                         ->at_index(4)
                         .value();
    const auto& sh = std::get<descriptor::Sh>(amp.form);
    const auto& multi = std::get<descriptor::Multi>(std::get<descriptor::Wsh>(sh.inner).script);
    EXPECT_EQ(multi.threshold, 2u);
    EXPECT_FALSE(multi.sorted);
    ASSERT_EQ(multi.keys.size(), 2u);
    EXPECT_FALSE(multi.keys[0].origin);
    EXPECT_EQ(multi.keys[1].full_path().to_string(bitcoin::HardenedMark::H), "3h/7h/1/4");
    const auto witness = amp.witness_script().value().value();
    const auto service = base::to_hex(multi.keys[0].public_key()->serialize());
    const auto user = base::to_hex(multi.keys[1].public_key()->serialize());
    EXPECT_EQ(base::to_hex(witness.span()), "5221" + service + "21" + user + "52ae");
    // The output pays P2SH of the P2WSH program of that script.
    EXPECT_EQ(amp.redeem_script().value().value(),
              bitcoin::p2wsh_script(crypto::sha256(witness.span())));
}

}  // namespace
