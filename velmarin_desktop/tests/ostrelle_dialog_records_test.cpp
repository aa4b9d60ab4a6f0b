/*
 * Pins chain_of and tether_chain as each other's inverse for Tron, Ethereum and Solana, while
 * Liquid, which the model's chains have and the page's lack, must give nullopt instead of a wrong
 * page chain.
 */
#include <gtest/gtest.h>

#include "velmarin_desktop/src/model/ostrelle_dialog/records.h"

namespace velmarin_desktop::model::ostrelle_dialog {
namespace {

TEST(OstrelleDialogRecords, ThePagesChainsAreTheModelsWithoutLiquid) {
    struct Case {
        ui::TetherChain tether;
        Chain chain;
    };
    const Case cases[] = {
        {ui::TetherChain::Tron, Chain::Tron},
        {ui::TetherChain::Ethereum, Chain::Ethereum},
        {ui::TetherChain::Solana, Chain::Solana},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chain_of(c.tether), c.chain);
        EXPECT_EQ(tether_chain(c.chain), c.tether);
    }
    EXPECT_EQ(tether_chain(Chain::Liquid), std::nullopt);
}

}  // namespace
}  // namespace velmarin_desktop::model::ostrelle_dialog
