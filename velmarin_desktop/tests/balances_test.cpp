// A wallet's Liquid balance list, its balance sums and its payout accounts.
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/tests/model_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace build = testing_model_harness::build;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;

// The sums below are expected to stop here; one more would wrap a 64-bit value round to 0.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view kService = "http://registry.invalid";
// Both ids are taken from testnet's parameters because wallet_with and registry put their wallets
// and records on testnet as well.
const elements::AssetId kLbtc = velmarin_wallet::network::parameters(Network::Testnet).policy_asset;
const elements::AssetId kUsdt = velmarin_wallet::network::parameters(Network::Testnet).usdt_asset;

// Two ids whose stored bytes order them one way and their texts (the bytes reversed) the other.
elements::AssetId id_with(std::uint8_t first, std::uint8_t last) {
    // Only the first and last byte differ between the two ids built from this. The first stored
    // byte decides their byte order (0x01 before 0x02), while the last one leads the text and
    // decides the text order ("ff" after "00").
    elements::AssetId id = build::asset(0x55);
    id.data()[0] = first;
    id.data()[31] = last;
    return id;
}
const elements::AssetId kLowBytes = id_with(0x01, 0xff);   // text "ff55…5501"
const elements::AssetId kHighBytes = id_with(0x02, 0x00);  // text "0055…5502"

// A wallet on testnet with the given accounts, none started, holding no coins.
wallet::Wallet wallet_with(std::vector<Account> liquid, std::vector<BtcAccount> bitcoin = {}) {
    wallet::Wallet wallet;
    wallet.path = "/w/balances.vmk";
    wallet.network = Network::Testnet;
    // Accounts are keyed by kind and hold no coins; a test adds coins or transactions afterwards
    // through the reference that put returns.
    for (const Account kind : liquid) wallet.accounts.emplace(kind, test_account());
    for (const BtcAccount kind : bitcoin) wallet.btc_accounts[kind] = {};
    return wallet;
}

struct Balances : ::testing::Test {
    Harness h{accepted()};
    // Refers into h, so it must stay declared after it: members are initialised in declaration
    // order.
    Model& m = h.model();

    // Stores the wallet under the id, replacing a wallet already there as a whole, so a test can
    // loop over cases with one id. The reference is to the stored wallet, not to the argument, so
    // coins added through it are seen by the next update.
    wallet::Wallet& put(DbId id, wallet::Wallet wallet) {
        wallet.id = id;
        return m.wallets.insert_or_assign(id, std::move(wallet)).first->second;
    }
    // The registry knows USDt (as "Tether USD") and `more`, and asks its service for the rest.
    void registry(bool usdt_known,
                  std::vector<velmarin_wallet::asset_registry::AssetMeta> more = {}) {
        if (usdt_known) more.push_back(build::asset_meta(kUsdt, "Tether USD", "USDt", 8));
        build::registry(m, Network::Testnet, std::move(more), kService);
    }
    // Runs the balance update directly, without sending a message. The tests read the returned
    // effects before they run the harness again.
    Effects& update(DbId id) {
        return h.run([&](Model& model, Effects& e) { wallet::update_balances(model, id, e); });
    }
    // The assets whose records the effects ask the registry's service for.
    static std::set<elements::AssetId> asked(const Effects& effects) {
        // A set, so an asset asked for twice looks the same as one asked for once, and the order
        // of the requests plays no part.
        std::set<elements::AssetId> ids;
        const std::string prefix = std::string(kService) + "/v2/assets/";
        for (const Effect& effect : effects) {
            const auto* http = std::get_if<effect::Http>(&effect);
            if (http == nullptr || !http->request.url.starts_with(prefix)) continue;
            const std::string rest = http->request.url.substr(prefix.size());
            // What follows the prefix must be the bare id. A longer path below an asset is not a
            // request for its record and is passed over. Text that is no id makes value() throw,
            // which fails the test.
            if (rest.find('/') == std::string::npos)
                ids.insert(elements::AssetId::parse(rest).value());
        }
        return ids;
    }
    // The part of a balance that the tests compare as whole lists. Name, precision and image are
    // left out, and are checked separately where they matter.
    struct Entry {
        elements::AssetId asset;
        std::uint64_t amount;
        std::string ticker;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    // Keeps the order of the wallet's list, so comparing the result checks the sorting too. An id
    // that is not in the model throws from at().
    std::vector<Entry> entries(DbId id) const {
        std::vector<Entry> out;
        for (const auto& b : m.wallets.at(id).balances)
            out.push_back({b.asset_id, b.amount, b.ticker});
        return out;
    }
};

TEST_F(Balances, LiquidAccountsWithoutCoinsShowLbtcThenUsdtOnlyWhenKnown) {
    struct Case {
        bool usdt_known;
        std::vector<Entry> expected;
    };
    // L-BTC is listed at zero without any coin, while USDt at zero needs a registry record to be
    // shown.
    const Case cases[] = {
        {false, {{kLbtc, 0, "tLBTC"}}},
        {true, {{kLbtc, 0, "tLBTC"}, {kUsdt, 0, "USDt"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usdt_known);
        registry(c.usdt_known);
        put(DbId{1}, wallet_with({Account::P2wpkh, Account::Amp0}));
        const Effects& effects = update(DbId{1});
        EXPECT_EQ(entries(DbId{1}), c.expected);
        // USDt is asked for whether it is known or not; the registry skips what it need not ask.
        EXPECT_EQ(asked(effects), std::set{kUsdt});
    }
}

TEST_F(Balances, ABitcoinOnlyWalletHasNoListAndAsksNothing) {
    registry(true);
    auto& w = put(DbId{1}, wallet_with({}, {BtcAccount::P2wpkh}));
    // The coin makes sure the list stays empty because there is no Liquid account, not because the
    // wallet is empty. The Bitcoin sum is read through btc_balance() and has no entry in the list.
    w.btc_accounts[BtcAccount::P2wpkh].utxos = {build::btc_coin(build::txid(1), 0, 5000)};
    const Effects& effects = update(DbId{1});
    EXPECT_TRUE(m.wallets.at(DbId{1}).balances.empty());
    EXPECT_TRUE(effects.empty());
    EXPECT_EQ(m.wallets.at(DbId{1}).btc_balance(), 5000u);
}

TEST_F(Balances, SumsStopAtTheLargestValue) {
    registry(true);
    auto& w = put(DbId{1}, wallet_with({Account::P2wpkh, Account::P2shWpkh},
                                       {BtcAccount::P2wpkh, BtcAccount::P2tr}));
    // Each coin is below the limit; together they pass 64 bits, split over two accounts.
    w.accounts.at(Account::P2wpkh).utxos = {
        build::liquid_coin(build::txid(1), 0, kLowBytes, kMax - 5),
        build::liquid_coin(build::txid(1), 1, kLbtc, 7)};
    // With the other account's kMax - 5 this makes kMax + 1, which plain addition would turn into
    // 0. The 7 units of L-BTC beside it must stay 7, so the limit applies to each asset by itself.
    w.accounts.at(Account::P2shWpkh).utxos = {build::liquid_coin(build::txid(2), 0, kLowBytes, 6)};
    w.btc_accounts[BtcAccount::P2wpkh].utxos = {build::btc_coin(build::txid(3), 0, kMax)};
    // The Bitcoin sum passes the limit by one in the same way, again across two accounts.
    w.btc_accounts[BtcAccount::P2tr].utxos = {build::btc_coin(build::txid(4), 0, 1)};
    update(DbId{1});
    const auto& shown = m.wallets.at(DbId{1});
    EXPECT_EQ(shown.balance_of(kLowBytes), kMax);
    EXPECT_EQ(shown.balance_of(kLbtc), 7u);
    // An asset that no coin holds reads as 0 and is not an error.
    EXPECT_EQ(shown.balance_of(kHighBytes), 0u);
    EXPECT_EQ(shown.btc_balance(), kMax);
    // L-BTC comes first and USDt second, the latter at zero because the registry knows it, which
    // leaves index 2 for the asset with the capped sum.
    ASSERT_EQ(shown.balances.size(), 3u);
    EXPECT_EQ(shown.balances[2].asset_id, kLowBytes);
    EXPECT_EQ(shown.balances[2].amount, kMax);
}

TEST_F(Balances, AnAssetSeenOnlyInATransactionIsAskedForUntilKnown) {
    const elements::AssetId old = build::asset(0x77);
    registry(true);
    auto& w = put(DbId{1}, wallet_with({Account::P2wpkh}));
    // The asset came in with 40 and left with 40, and the account has no coins. Amounts in the
    // list come from coins alone, so the -3 of L-BTC does not show up in its 0 either.
    w.accounts.at(Account::P2wpkh).txs = {
        build::liquid_tx(build::txid(9), {{old, -40}, {kLbtc, -3}}),
        build::liquid_tx(build::txid(8), {{old, 40}})};
    EXPECT_EQ(asked(update(DbId{1})), (std::set{kUsdt, old}));
    EXPECT_EQ(entries(DbId{1}), (std::vector<Entry>{{kLbtc, 0, "tLBTC"}, {kUsdt, 0, "USDt"}}));

    // Known now, from a registry with nothing in flight: no longer asked for, and still no entry.
    registry(true, {build::asset_meta(old, "Old Coin", "OLD", 2)});
    EXPECT_EQ(asked(update(DbId{1})), std::set{kUsdt});
    EXPECT_EQ(m.wallets.at(DbId{1}).balances.size(), 2u);
}

TEST_F(Balances, OrdersLbtcThenUsdtThenTheOthersByTheirStoredBytes) {
    registry(true, {build::asset_meta(kHighBytes, "High", "AAA", 0)});
    auto& w = put(DbId{1}, wallet_with({Account::P2wpkh}));
    // The amounts and the tickers order the other way; so do the ids' texts.
    ASSERT_LT(kHighBytes.to_string(), kLowBytes.to_string());
    w.accounts.at(Account::P2wpkh).utxos = {
        build::liquid_coin(build::txid(1), 0, kHighBytes, 1),
        build::liquid_coin(build::txid(1), 1, kUsdt, 2),
        build::liquid_coin(build::txid(1), 2, kLowBytes, 900),
        build::liquid_coin(build::txid(1), 3, kLbtc, 3),
    };
    const Effects& effects = update(DbId{1});
    // An asset without a record gets the first eight characters of its id's text as its ticker,
    // here "ff555555". That sorts after "AAA", so an order by ticker would put kHighBytes first
    // and fail.
    const std::string low_ticker = kLowBytes.to_string().substr(0, 8);
    EXPECT_EQ(entries(DbId{1}), (std::vector<Entry>{{kLbtc, 3, "tLBTC"},
                                                    {kUsdt, 2, "USDt"},
                                                    {kLowBytes, 900, low_ticker},
                                                    {kHighBytes, 1, "AAA"}}));
    // Every held asset but L-BTC is asked for; the unknown one is named as such.
    EXPECT_EQ(asked(effects), (std::set{kUsdt, kLowBytes, kHighBytes}));
    // Index 2 is kLowBytes, the one held asset here that the registry has no record of.
    const auto& unknown = m.wallets.at(DbId{1}).balances[2];
    EXPECT_EQ(unknown.name, "Unknown asset");
    EXPECT_EQ(unknown.precision, 0u);
    // Each asset shows its own icon; L-BTC its network's fixed one.
    const auto& balances = m.wallets.at(DbId{1}).balances;
    std::set<std::uint32_t> images;
    for (const auto& b : balances) images.insert(b.image.value);
    // Four entries with four different ids: no two share an image, not even the unknown asset with
    // a known one.
    EXPECT_EQ(images.size(), 4u);
    ui::ImageId lbtc_icon;
    // Asks for the icon once more after the list was built. The same id must come back for the
    // same asset and network, so it can be compared with the one in the list.
    h.run([&](Model& model, Effects& e) {
        lbtc_icon = model.asset_icon(Network::Testnet, kLbtc, e);
    });
    EXPECT_EQ(balances[0].image, lbtc_icon);
}

TEST_F(Balances, RebuildsTheAddressesPageAndTheHistoryPageOfTheWallet) {
    registry(false);
    auto& first = put(DbId{1}, wallet_with({Account::P2wpkh}));
    first.accounts.at(Account::P2wpkh).utxos = {build::liquid_coin(build::txid(2), 0, kLbtc, 5)};
    put(DbId{2}, wallet_with({}, {BtcAccount::P2tr}));
    // Both pages of the first wallet hold lists they have made no rows of yet.
    m.addresses = addresses::Page{.wallet_id = DbId{1}};
    m.transactions = with(&transactions::Page::wallet_id, DbId{1});
    m.transactions->liquid_txs[Account::P2wpkh] = {build::liquid_tx(build::txid(1), {{kLbtc, 5}})};
    // The other wallet has to be updated first, while the first wallet's rows are still unmade.
    // After that wallet's own update the rows would exist, and a wrong rebuild could not be told
    // apart.
    update(DbId{2});
    // The pages show another wallet.
    EXPECT_TRUE(m.transactions->listed.empty());
    EXPECT_TRUE(m.addresses->utxo_rows.empty_list());
    update(DbId{1});
    EXPECT_EQ(m.transactions->listed.size(), 1u);
    ASSERT_EQ(m.addresses->utxo_rows.size(), 1u);
    // 5 units at eight decimals give 0.00000005.
    EXPECT_EQ(m.addresses->utxo_rows.items()[0].amount, "0.00000005 tLBTC");
}

TEST_F(Balances, AClosedWalletChangesNothingAndEmitsNothing) {
    registry(true);
    put(DbId{1}, wallet_with({Account::P2wpkh}));
    // The page names the very id being updated, so its rows would be a candidate for rebuilding if
    // the absent wallet did not end the update first.
    m.addresses = addresses::Page{.wallet_id = DbId{2}};
    EXPECT_TRUE(update(DbId{2}).empty());
    EXPECT_TRUE(m.wallets.at(DbId{1}).balances.empty());
    EXPECT_TRUE(m.addresses->utxo_rows.empty_list());
}

TEST_F(Balances, ALanguageChangeTranslatesEveryWalletsList) {
    registry(false);
    const elements::AssetId other = build::asset(0x31);
    // Wallet 4 is stored before wallet 2, so that insertion order and id order differ and the
    // image check at the end can tell them apart.
    for (const DbId id : {DbId{4}, DbId{2}}) {
        auto& w = put(id, wallet_with({Account::P2wpkh}));
        w.accounts.at(Account::P2wpkh).utxos = {build::liquid_coin(build::txid(1), 0, other, 1)};
        update(id);
        // USDt is unknown here and not held, so the list is L-BTC followed by the unknown asset,
        // which is therefore last.
        EXPECT_EQ(m.wallets.at(id).balances.back().name, "Unknown asset");
    }
    // An asset of each wallet that no list has shown yet: the first to be shown takes the
    // lower image id.
    const elements::AssetId new_in_4 = build::asset(0x41);
    const elements::AssetId new_in_2 = build::asset(0x42);
    // The coins are added without an update, so the new assets get their images only in the
    // rebuild that the language message starts.
    m.wallets.at(DbId{4})
        .accounts.at(Account::P2wpkh)
        .utxos.push_back(build::liquid_coin(build::txid(1), 1, new_in_4, 1));
    m.wallets.at(DbId{2})
        .accounts.at(Account::P2wpkh)
        .utxos.push_back(build::liquid_coin(build::txid(1), 1, new_in_2, 1));
    // The language must change before the message is sent, because the message itself carries no
    // language.
    ScopedLanguage german("de");
    h.send(runtime::msg::LanguageSet{});
    for (const DbId id : {DbId{2}, DbId{4}}) {
        // The last entry is now the newly added asset, since 0x41 and 0x42 sort after 0x31. The
        // registry knows neither, so each gets the translated placeholder name.
        EXPECT_NE(m.wallets.at(id).balances.back().name, "Unknown asset");
    }
    // In id order.
    const auto image_of = [&](DbId id, const elements::AssetId& asset) {
        for (const auto& b : m.wallets.at(id).balances) {
            if (b.asset_id == asset) return b.image.value;
        }
        // The suffix is needed: the lambda declares no return type, so both returns must have the
        // same unsigned type.
        return 0u;
    };
    EXPECT_LT(image_of(DbId{2}, new_in_2), image_of(DbId{4}, new_in_4));
}

// Together the cases fix the preference. On Liquid it is P2wpkh, P2shWpkh, Amp2, then Amp0; on
// Bitcoin it is P2tr, P2wpkh, then P2shWpkh. Holding the account is enough, as none of them is
// started here.
TEST(PayoutAccount, TakesTheFirstHeldKindOfTheChain) {
    using wallet::AnyAccount;
    struct Case {
        std::vector<Account> liquid;
        std::vector<BtcAccount> bitcoin;
        std::optional<AnyAccount> on_liquid;
        std::optional<AnyAccount> on_bitcoin;
    };
    // Several cases list the preferred kind last, so taking the first one listed would fail. A
    // chain without accounts gives nullopt and does not fall back to the other chain, as the case
    // with only a Bitcoin P2tr account shows.
    const Case cases[] = {
        {{Account::Amp0, Account::Amp2}, {}, Account::Amp2, std::nullopt},
        {{Account::Amp0}, {BtcAccount::P2shWpkh}, Account::Amp0, BtcAccount::P2shWpkh},
        {{Account::Amp2, Account::P2shWpkh},
         {BtcAccount::P2shWpkh, BtcAccount::P2wpkh},
         Account::P2shWpkh,
         BtcAccount::P2wpkh},
        {{Account::P2shWpkh, Account::P2wpkh, Account::Amp0},
         {BtcAccount::P2wpkh, BtcAccount::P2tr},
         Account::P2wpkh,
         BtcAccount::P2tr},
        {{}, {BtcAccount::P2tr}, std::nullopt, BtcAccount::P2tr},
        {{}, {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto w = wallet_with(c.liquid, c.bitcoin);
        EXPECT_EQ(w.payout_account(ui::Chain::Liquid), c.on_liquid);
        EXPECT_EQ(w.payout_account(ui::Chain::Bitcoin), c.on_bitcoin);
    }
}

}  // namespace
}  // namespace velmarin_desktop::model
