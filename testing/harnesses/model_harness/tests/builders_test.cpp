/*
 * Checks the test builders themselves: that what they write loads back unchanged, that misuse is
 * reported, and that the registry and time zone helpers do what other tests rely on. WalletContent
 * keeps two views of one wallet, the expected content and the file rows, and the first test ties
 * them together through the real loader. The misuse checks need each builder to record a failure
 * and carry on, not to stop the process.
 */
#include "testing/harnesses/model_harness/src/builders.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <ctime>

#include "testing/harnesses/model_harness/src/harness.h"
#include "velmarin_wallet/src/asset_registry/verify.h"

namespace testing_model_harness {
namespace {

namespace wf = velmarin_wallet::wallet_file;
using build::WalletContent;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;

TEST(Builders, WalletContentComesBackEqualFromItsFile) {
    const auto lbtc = velmarin_wallet::network::parameters(Network::Testnet).policy_asset;
    struct Case {
        const char* what;
        WalletContent content;
    };
    // A new kind of stored record needs a builder call in one of these cases, or its round trip
    // stays unchecked here.
    Case cases[] = {
        {"phrase, every account kind", WalletContent(Network::Testnet)
                                           .liquid(Account::P2wpkh)
                                           .liquid(Account::P2shWpkh)
                                           .amp0(2)
                                           .amp2("amp2-wallet")
                                           .bitcoin(BtcAccount::P2wpkh)
                                           .bitcoin(BtcAccount::P2shWpkh)
                                           .bitcoin(BtcAccount::P2tr)},
        {"PIN-locked, with every remembered record",
         WalletContent(Network::Mainnet)
             .locked(2)
             .liquid(Account::P2wpkh)
             .peg(1, true, 1'700'000'000'000, "deposit-txid")
             .peg(2, false, 1'700'000'100'000)
             .pipe(velmarin_wallet::ostrelle::Chain::Ethereum, "lq1qdeposit", "0xdest")
             .memo(build::txid(4), "rent")
             .tx_secrets(build::txid(5), {build::output_secrets(lbtc, 10'000, 3),
                                          build::output_secrets(build::asset(8), 7, 4)})
             .receive_index(Account::P2wpkh, 12)
             .swap_address(Account::P2wpkh, false, 3)
             .swap_address(Account::P2wpkh, true, 4)},
        {"Jade, Bitcoin only", WalletContent(Network::Regtest)
                                   .jade("jade-77")
                                   .bitcoin(BtcAccount::P2tr)
                                   .btc_receive_index(BtcAccount::P2tr, 9)},
        {"watch-only, AMP2 not registered",
         WalletContent(Network::Testnet).watch_only().liquid(Account::P2wpkh).amp2()},
    };
    for (const auto& c : cases) {
        // The cases share the same assertion lines, so the trace is what tells which one failed.
        SCOPED_TRACE(c.what);
        auto loaded = wf::load(c.content.rows());
        // A failed ASSERT leaves the whole test, so the cases after a file that doesn't load are
        // not tried.
        ASSERT_TRUE(loaded.has_value()) << loaded.error().what();
        // An empty optional means the two contents are equal; otherwise the failure message prints
        // what difference() returned.
        EXPECT_EQ(build::difference(*loaded, c.content.content()), std::nullopt);
    }
}

TEST(Builders, TheAccountsAreTheDescriptorBuildersOwn) {
    // The BIP-84 vector's account key of the test phrase, as the builders write Bitcoin texts.
    const auto content = WalletContent(Network::Mainnet).bitcoin(BtcAccount::P2wpkh);
    const std::string& text = content.content().btc_accounts.at(BtcAccount::P2wpkh);
    // The bracket holds the master key's fingerprint and the path to the account key: purpose 84,
    // coin 0, account 0. The ending checked below covers the receive and change branches in one
    // text.
    EXPECT_TRUE(text.starts_with("wpkh([73c5da0a/84'/0'/0']xpub")) << text;
    EXPECT_TRUE(text.ends_with("/<0;1>/*)")) << text;
    // Network and account kind stay the same, so only the phrase can make the two texts differ.
    const auto other =
        WalletContent(Network::Mainnet).mnemonic(build::kOtherPhrase).bitcoin(BtcAccount::P2wpkh);
    EXPECT_NE(other.content().btc_accounts.at(BtcAccount::P2wpkh),
              content.content().btc_accounts.at(BtcAccount::P2wpkh));
}

TEST(Builders, AMisusedBuilderFailsTheTest) {
    // The macro passes only if the statement adds exactly one non-fatal failure whose message
    // contains this text. A builder that reported the same misuse twice would fail here too.
    EXPECT_NONFATAL_FAILURE(WalletContent().liquid(Account::P2wpkh).liquid(Account::P2wpkh),
                            "the Liquid account P2wpkh is given twice");
    // Since exactly one failure is allowed, the text "x" has to be accepted as it is. The second
    // call gives no text, so the clash is found by account kind and not by comparing texts.
    EXPECT_NONFATAL_FAILURE(
        WalletContent().bitcoin(BtcAccount::P2tr, "x").bitcoin(BtcAccount::P2tr),
        "the Bitcoin account P2tr is given twice");
    EXPECT_NONFATAL_FAILURE(WalletContent().liquid(Account::P2wpkh, "elwpkh(nonsense)"),
                            "elwpkh(nonsense) is no descriptor");
    // An account's text depends on the phrase, as the test above shows for Bitcoin, so a phrase
    // set afterwards would not match accounts already added.
    EXPECT_NONFATAL_FAILURE(WalletContent().liquid(Account::P2wpkh).mnemonic(build::kOtherPhrase),
                            "set the signer before the accounts");
    EXPECT_NONFATAL_FAILURE(WalletContent().amp0().amp0(1, false),
                            "the AMP0 record is given twice");
    EXPECT_NONFATAL_FAILURE(WalletContent().memo(build::txid(1), ""), "an empty memo");
    EXPECT_NONFATAL_FAILURE(build::phrase("abandon about"), "not a valid phrase");
    EXPECT_NONFATAL_FAILURE(build::asset_meta(build::asset(1), "A", "A", 9),
                            "the precision 9 is above 8");
    Harness harness;
    // The two records differ in their texts but share an asset id, and the id alone makes them
    // duplicates.
    EXPECT_NONFATAL_FAILURE(build::registry(harness.model(), Network::Testnet,
                                            {build::asset_meta(build::asset(1), "A", "A", 0),
                                             build::asset_meta(build::asset(1), "B", "B", 0)}),
                            "is given twice");
}

TEST(Builders, TheRegistryHoldsFlaggedAndIssuedRecords) {
    Harness harness;
    auto flagged = build::asset_meta(build::asset(2), "Flagged", "FLG", 2);
    flagged.flags.malicious = true;
    const auto issued = build::issued_asset_meta("Issued", "ISS", 2, build::txid(9), 1);
    build::registry(harness.model(), Network::Mainnet, {flagged, issued});
    const auto& held = harness.model().registries.networks.at(Network::Mainnet).registry;
    // The null check must be an ASSERT, because the next line dereferences the pointer. The same
    // goes for the record and its issuance below.
    ASSERT_NE(held.get(build::asset(2)), nullptr);
    EXPECT_TRUE(held.get(build::asset(2))->flags.malicious);
    const auto* record = held.get(issued.asset_id);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->issuance.has_value());
    // The record's id is the one its contract and prevout give.
    EXPECT_TRUE(
        velmarin_wallet::asset_registry::verify_stored(record->asset_id, *record, *record->issuance)
            .has_value());
    // Filling one network's registry must not create an entry for another.
    EXPECT_FALSE(harness.model().registries.networks.contains(Network::Testnet));
}

TEST(Builders, TheFixedZoneIsFiveAndAHalfHoursEastOfUtc) {
    const std::time_t t = 0;
    std::tm local{};
    {
        // The zone holds only inside this block: its destructor puts the former one back, which
        // the last check sees as offset 0. Inside, time 0 reads 05:30, and the offset is 18000 +
        // 1800 = 19800 seconds.
        build::FixedZone zone;
        ::localtime_r(&t, &local);
        EXPECT_EQ(local.tm_hour, 5);
        EXPECT_EQ(local.tm_min, 30);
        EXPECT_EQ(local.tm_gmtoff, 5 * 3600 + 30 * 60);
    }
    ::localtime_r(&t, &local);
    EXPECT_EQ(local.tm_gmtoff, 0);
}

}  // namespace
}  // namespace testing_model_harness
