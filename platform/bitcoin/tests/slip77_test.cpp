/*
 * Derives a master blinding key from each vector's seed, then one blinding key per listed script
 * from that master, and compares the private and public halves with the vector file as hex text.
 */
#include "platform/bitcoin/src/slip77.h"

#include <gtest/gtest.h>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/mnemonic.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using vector_loader::hex;
using vector_loader::load;

TEST(Slip77, MasterAndScriptBlindingKeys) {
    const auto vectors = load("liquid-generated/slip77.json");
    for (const auto& c : vectors["cases"]) {
        // Some cases give a seed without a phrase.
        const auto seed = hex(c["seed"]);
        if (!c["mnemonic"].is_null()) {
            auto m = bitcoin::Mnemonic::parse(c["mnemonic"].get<std::string>());
            ASSERT_TRUE(m);
            // The phrase is checked only for leading to the same seed; the master key below comes
            // from the vector's own seed in both kinds of case.
            EXPECT_EQ(m->to_seed().expose(), seed);
        }
        const auto master = bitcoin::MasterBlindingKey::from_seed(seed);
        EXPECT_EQ(base::to_hex(master.key.expose().span()), c["master_blinding_key"]) << c["id"];
        for (const auto& s : c["scripts"]) {
            auto key = master.blinding_private_key(bitcoin::Script(hex(s["script_pubkey"])));
            ASSERT_TRUE(key);
            EXPECT_EQ(base::to_hex(key->expose().span()), s["blinding_private_key"]);
            EXPECT_EQ(base::to_hex(key->public_key().serialize().span()), s["blinding_public_key"]);
        }
    }
}

}  // namespace
