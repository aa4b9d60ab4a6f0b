#include "velmarin_wallet/ostrelle.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmarin_wallet::ostrelle {
namespace {

TEST(OstrelleChain, WireNamesAreExactAndLowerCase) {
    for (Chain chain : {Chain::Liquid, Chain::Tron, Chain::Ethereum, Chain::Solana}) {
        EXPECT_EQ(chain_from_wire_name(wire_name(chain)), chain) << wire_name(chain);
    }
    EXPECT_EQ(wire_name(Chain::Ethereum), "ethereum");
    for (const char* name : {"Liquid", "TRON", "", "solana ", "bitcoin"}) {
        EXPECT_FALSE(chain_from_wire_name(name)) << name;
    }
}

// The address forms of the three transfer chains, their look-alikes, and the fall-through of a
// failed Tron or Ethereum form to the Solana check.
TEST(OstrelleChain, DetectsTheChainOfAnAddress) {
    struct Case {
        const char* text;
        std::optional<Chain> chain;
    };
    const Case cases[] = {
        {"TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj", Chain::Tron},
        {" TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj\n", Chain::Tron},
        {"TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnk", std::nullopt},  // checksum broken
        {"TZQ9596PFNVSh3tEsypax47Hdff4DKLkmj", std::nullopt},  // payload starts 0x42
        {"0x52908400098527886E0F7030069857D2E4169EE7", Chain::Ethereum},
        {"0x52908400098527886e0f7030069857d2e4169ee7", Chain::Ethereum},
        {"0x52908400098527886e0f7030069857d2e4169eeg", std::nullopt},
        {"0x52908400098527886e0f7030069857d2e4169ee", std::nullopt},  // 41 characters
        {"7kuT1dfMhUysWcLEV1eYk8ir7RTjszHmsUdrrPQNThcv", Chain::Solana},
        {"11111111111111111111111111111111", Chain::Solana},  // 32 zero bytes
        {"5SV2hdVK1ZezefdyJMyk8fvkE9qZvZshnqmvg28eJp", std::nullopt},  // 31 bytes
        {"7kuT1dfMhUysWcLEV1eYk8ir7RTjszHmsU drrPQNThcv", std::nullopt},
        {"lq1qq0jz963k7c5qvunrhu8qeyazulfwlysr7jaa9egzm0jyxlf83vpsx", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detect_chain(c.text), c.chain) << c.text;
    }
}

}  // namespace
}  // namespace velmarin_wallet::ostrelle
