#include "velmarin_wallet/ostrelle.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmarin_wallet::ostrelle
