// What the pages and flows ask of an open wallet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generated/velmarin_desktop/model_texts.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/tests/model_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

namespace build = testing_model_harness::build;
using build::WalletContent;
using velmarin_common::utxo_select::Utxo;
using velmarin_common::utxo_select::WalletType;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;
namespace zorv = velmarin_wallet::zorv_mng;
namespace bdk = velmarin_wallet::bdk_mng;

// Checks the read-only questions asked of a wallet: its name, its phrase, its spendable coins, its
// Bitcoin state and its Liquid error, and what is known of an asset. Where the stored content
// matters the tests build rows with WalletContent and open them through opened(); the others fill
// a Wallet directly, as with_btc does. No account or session is started here, so a test sets the
// ids, coins, heights and connection flags itself before it asks. Several answers depend on the
// key order of the account maps, which decides the first error and the order of the coins.
wallet::Wallet opened(const WalletContent& content) {
    auto w = wallet::open("/w/w.vmk", DbId{1}, content.rows(),
                          velmarin_wallet::server_urls::ServerUrls{
                              "wss://a.invalid", "wss://b.invalid", "ws://127.0.0.1:9"},
                          std::nullopt);
    EXPECT_TRUE(w.has_value()) << w.error();
    return std::move(*w);
}

TEST(WalletName, IsTheLastNormalComponentOfThePath) {
    // A trailing slash and a trailing "/." are skipped, so "/w/dir//." gives "dir". A path whose
    // last part is ".." or that has no part at all comes back whole. The invalid byte \xff becomes
    // U+FFFD, the bytes ef bf bd, because the name is shown as text.
    const std::pair<std::string, std::string> cases[] = {
        {"/w/savings.vmk", "savings.vmk"},
        {"/w/dir/", "dir"},
        {"/w/dir//.", "dir"},
        {"savings", "savings"},
        {"/", "/"},
        {"..", ".."},
        {"/w/..", "/w/.."},
        {"", ""},
        {"/w/sav\xff"
         "ings",
         "sav\xef\xbf\xbdings"},
    };
    for (const auto& [path, name] : cases) {
        wallet::Wallet w;
        w.path = path;
        EXPECT_EQ(w.name(), name) << path;
    }
}

TEST(WalletMnemonic, GivesThePhraseOnlyWhenItIsKeptInTheClear) {
    const auto phrase = build::phrase(build::kOtherPhrase);
    struct Case {
        const char* what;
        WalletContent content;
        std::optional<std::string> error;
    };
    // Not const, because liquid() in the loop below changes the content of each case.
    Case cases[] = {
        {"in the clear", WalletContent().mnemonic(build::kOtherPhrase), std::nullopt},
        {"PIN-locked", WalletContent().locked(), "the wallet is locked"},
        {"Jade", WalletContent().jade(), "the keys of the wallet are on its Jade"},
        {"watch-only", WalletContent().watch_only(),
         "a watch-only wallet has no keys to sign with"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.content.liquid(Account::P2wpkh);
        const auto w = opened(c.content);
        const auto got = w.mnemonic();
        if (c.error) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), *c.error);
        } else {
            ASSERT_TRUE(got.has_value()) << got.error();
            // On success the result wraps a reference to the phrase, hence get() before the
            // comparison.
            EXPECT_EQ(got->get(), phrase);
        }
    }
}

TEST(WalletIsFromMnemonic, ComparesTheRebuiltDescriptorsWithTheStoredOnes) {
    // Leaves out AMP0 and AMP2, which can't be rebuilt from the phrase alone; the cases below add
    // them where they matter.
    const auto every_kind = [](Network network) {
        return WalletContent(network)
            .liquid(Account::P2wpkh)
            .liquid(Account::P2shWpkh)
            .bitcoin(BtcAccount::P2wpkh)
            .bitcoin(BtcAccount::P2shWpkh)
            .bitcoin(BtcAccount::P2tr);
    };
    // The stored Bitcoin text with its hardened steps written another way: the same keys, but
    // another identity.
    std::string text = WalletContent(Network::Mainnet)
                           .bitcoin(BtcAccount::P2tr)
                           .content()
                           .btc_accounts.at(BtcAccount::P2tr);
    // Writes the hardened mark ' as h, which means the same in a derivation path. Each pass
    // replaces one mark, so the search from the start finds the next one and ends when none is
    // left.
    for (auto at = text.find('\''); at != std::string::npos; at = text.find('\'')) text[at] = 'h';

    struct Case {
        const char* what;
        WalletContent content;
        std::string_view phrase;
        // Three answers are possible: true, false, or an error when there is nothing to compare.
        std::expected<bool, std::string> result;
    };
    // One account that differs is enough for false: in "the text spelled otherwise" the Liquid
    // account matches and only the Bitcoin text does not. AMP0 and AMP2 accounts are passed over,
    // so a wallet with nothing else gives the error and not false.
    Case cases[] = {
        {"every kind, mainnet", every_kind(Network::Mainnet), build::kPhrase, true},
        {"every kind, testnet", every_kind(Network::Testnet), build::kPhrase, true},
        {"only Bitcoin", WalletContent(Network::Mainnet).bitcoin(BtcAccount::P2tr), build::kPhrase,
         true},
        {"with AMP0 and AMP2 beside", every_kind(Network::Testnet).amp0().amp2("w"), build::kPhrase,
         true},
        {"another phrase", every_kind(Network::Mainnet), build::kOtherPhrase, false},
        {"the text spelled otherwise",
         WalletContent(Network::Mainnet).liquid(Account::P2wpkh).bitcoin(BtcAccount::P2tr, text),
         build::kPhrase, false},
        {"AMP0 and AMP2 only", WalletContent(Network::Testnet).amp0().amp2(), build::kPhrase,
         std::unexpected(
             std::string("the wallet has no account the phrase can be checked against"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto w = opened(c.content);
        // The function takes the phrase as text or already parsed, and both forms must agree.
        EXPECT_EQ(w.is_from_mnemonic(c.phrase), c.result);
        EXPECT_EQ(w.is_from_mnemonic(build::phrase(c.phrase)), c.result);
    }

    // A phrase that does not read gives the reading error, not an answer.
    const auto w = opened(every_kind(Network::Mainnet));
    // Three words are too few for a phrase. The expected text is the parser's own, so the error
    // has to come through unchanged.
    const auto invalid = w.is_from_mnemonic(std::string_view("abandon abandon abandon"));
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error(), bitcoin::Mnemonic::parse("abandon abandon abandon").error().what());
}

// ---- spendable_utxos ------------------------------------------------------------------------

TEST(WalletSpendableUtxos, OffersTheCoinsOfTheReadyStartedAccounts) {
    const std::string amp0_error = texts::wallet::error::amp0_not_connected();
    const std::string amp2_error = texts::common::amp2_not_registered();
    struct Case {
        const char* what;
        bool amp0_connected;
        bool amp2_server;
        std::optional<std::string> amp2_id;
        std::vector<Account> included;
        std::vector<std::string> errors;
    };
    // P2wpkh needs nothing beyond being started. AMP0 also needs its session connected, and AMP2
    // needs both a server and a registered id; lacking either one gives the same error. An account
    // that isn't ready loses its coins and adds one error, while the others are still offered.
    const Case cases[] = {
        {"AMP0 not logged in", false, true, "w-1", {Account::P2wpkh, Account::Amp2}, {amp0_error}},
        {"AMP2 not registered",
         true,
         true,
         std::nullopt,
         {Account::P2wpkh, Account::Amp0},
         {amp2_error}},
        {"AMP2 without its server",
         true,
         false,
         "w-1",
         {Account::P2wpkh, Account::Amp0},
         {amp2_error}},
        {"neither", false, true, std::nullopt, {Account::P2wpkh}, {amp0_error, amp2_error}},
        {"all ready", true, true, "w-1", {Account::P2wpkh, Account::Amp0, Account::Amp2}, {}},
    };
    const auto lbtc = velmarin_wallet::network::parameters(Network::Testnet).policy_asset;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = opened(WalletContent(Network::Testnet)
                            .liquid(Account::P2wpkh)
                            .liquid(Account::P2shWpkh)
                            .amp0()
                            .amp2(c.amp2_id));
        // Opening a testnet wallet with AMP2 sets the server, so the case without one has to
        // remove it afterwards.
        if (!c.amp2_server) w.amp2_server.reset();
        w.amp0->connected = c.amp0_connected;
        std::uint8_t n = 0;
        for (auto& [kind, account] : w.accounts) {
            // Counted up before use, so the accounts in key order get txids 1, 2, 3 and so on. The
            // third one holds an L-BTC coin of 3000 and has the id 103, which makes a coin listed
            // under the wrong account visible.
            ++n;
            account.utxos = {build::liquid_coin(build::txid(n), 0, lbtc, 1000u * n),
                             build::liquid_coin(build::txid(n), 1, build::asset(7), 5)};
            // The nested account never started: its coins do not count and it says nothing.
            if (kind != Account::P2shWpkh) account.account_id = zorv::AccountId{100u + n};
        }
        const auto got = w.spendable_utxos();
        EXPECT_EQ(got.errors, c.errors);
        // Built from the accounts listed in the case, so an id offered for an account that isn't
        // ready makes the maps differ.
        std::map<Account, zorv::AccountId> ids;
        std::vector<Utxo> coins;
        for (const Account kind : c.included) {
            const auto& account = w.accounts.at(kind);
            ids.emplace(kind, *account.account_id);
            // The last branch stands for AMP2 alone: the nested account is in no included list,
            // and its coin type is checked in the next test.
            const WalletType type = kind == Account::P2wpkh ? WalletType::Native
                                    : kind == Account::Amp0 ? WalletType::AMP
                                                            : WalletType::AMP2;
            // The vectors are compared in order: accounts as listed in the case, and within an
            // account the coins as they are stored.
            for (const auto& utxo : account.utxos) {
                coins.push_back(Utxo{type, utxo.unblinded.asset, utxo.unblinded.value,
                                     utxo.outpoint.txid, utxo.outpoint.vout});
            }
        }
        EXPECT_EQ(got.account_ids, ids);
        EXPECT_EQ(got.utxos, coins);
    }
}

TEST(WalletSpendableUtxos, ANestedAccountGivesNestedCoins) {
    auto w = opened(WalletContent(Network::Testnet).liquid(Account::P2shWpkh));
    auto& account = w.accounts.at(Account::P2shWpkh);
    // The id is what marks the account as started; without it the coin below would not be offered.
    account.account_id = zorv::AccountId{3};
    account.utxos = {build::liquid_coin(build::txid(1), 2, build::asset(1), 9)};
    const auto got = w.spendable_utxos();
    ASSERT_EQ(got.utxos.size(), 1u);
    EXPECT_EQ(got.utxos[0], (Utxo{WalletType::Nested, build::asset(1), 9, build::txid(1), 2}));
    EXPECT_TRUE(got.errors.empty());
}

// ---- Bitcoin status and accounts ------------------------------------------------------------

struct BtcState {
    // The defaults describe an account that never synced and never started, so a case names just
    // the fields it is about. The positional cases below rely on this field order: height,
    // updating, error.
    std::optional<std::uint32_t> synced = std::nullopt;
    bool updating = false;
    std::optional<std::string> error = std::nullopt;
    std::optional<std::uint64_t> account_id = std::nullopt;
    std::optional<std::uint64_t> electrum = std::nullopt;
};

wallet::Wallet with_btc(const std::map<BtcAccount, BtcState>& states) {
    wallet::Wallet w;
    for (const auto& [kind, state] : states) {
        auto& account = w.btc_accounts[kind];
        account.synced_height = state.synced;
        account.updating = state.updating;
        account.error = state.error;
        // An empty id must stay empty in the account, because that is how an unstarted account is
        // recognized.
        if (state.account_id) account.account_id = bdk::AccountId{*state.account_id};
        if (state.electrum) account.electrum_id = bdk::ElectrumId{*state.electrum};
    }
    return w;
}

TEST(WalletBtcStatus, TakesTheLowestHeightAnyUpdateAndTheFirstError) {
    using Status = ui::page::BtcStatus;
    struct Case {
        const char* what;
        std::map<BtcAccount, BtcState> states;
        std::optional<Status> status;
    };
    // The height is the lowest one, since the wallet as a whole is no further than its slowest
    // account. 100 and 98 give 98 in either order, and an account that never synced leaves the
    // height empty instead of giving 100.
    const Case cases[] = {
        {"no Bitcoin account", {}, std::nullopt},
        {"100 and never synced",
         {{BtcAccount::P2wpkh, {100}}, {BtcAccount::P2tr, {}}},
         Status{std::nullopt, std::nullopt, false}},
        {"100 and 98",
         {{BtcAccount::P2wpkh, {100}}, {BtcAccount::P2tr, {98}}},
         Status{std::nullopt, 98, false}},
        {"98 and 100",
         {{BtcAccount::P2wpkh, {98}}, {BtcAccount::P2tr, {100}}},
         Status{std::nullopt, 98, false}},
        {"one updating",
         {{BtcAccount::P2wpkh, {100}}, {BtcAccount::P2tr, {100, true}}},
         Status{std::nullopt, 100, true}},
        {"errors in key order",
         {{BtcAccount::P2wpkh, {100}},
          {BtcAccount::P2shWpkh, {100, false, "second"}},
          {BtcAccount::P2tr, {100, false, "third"}}},
         Status{"second", 100, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(with_btc(c.states).btc_status(), c.status);
    }
}

TEST(WalletStartedBtcAccounts, PutsP2wpkhFirstAndSkipsTheUnstarted) {
    struct Case {
        const char* what;
        std::map<BtcAccount, BtcState> states;
        std::vector<BtcAccount> order;
        std::optional<std::uint64_t> electrum;
    };
    // The client is the one of the first started account that has one. In the second case P2wpkh
    // has client 4 but never started, P2shWpkh started without a client, and so P2tr gives 7. The
    // map sorts its keys, so the order written in a case has no effect.
    const Case cases[] = {
        {"all started",
         {{BtcAccount::P2tr, {.account_id = 1, .electrum = 7}},
          {BtcAccount::P2shWpkh, {.account_id = 2}},
          {BtcAccount::P2wpkh, {.account_id = 3, .electrum = 5}}},
         {BtcAccount::P2wpkh, BtcAccount::P2shWpkh, BtcAccount::P2tr},
         5},
        {"P2wpkh not started, its client skipped",
         {{BtcAccount::P2wpkh, {.electrum = 4}},
          {BtcAccount::P2shWpkh, {.account_id = 2}},
          {BtcAccount::P2tr, {.account_id = 1, .electrum = 7}}},
         {BtcAccount::P2shWpkh, BtcAccount::P2tr},
         7},
        {"none started", {{BtcAccount::P2tr, {.electrum = 7}}}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto w = with_btc(c.states);
        std::vector<BtcAccount> order;
        for (const auto& [kind, account] : w.started_btc_accounts()) {
            order.push_back(kind);
            // The pointers must lead into the wallet's own map and not to copies, so they are good
            // only while the wallet and its entries stay in place.
            EXPECT_EQ(account, &w.btc_accounts.at(kind));
        }
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(w.btc_electrum_id(),
                  c.electrum ? std::optional(bdk::ElectrumId{*c.electrum}) : std::nullopt);
    }
}

TEST(WalletLiquidError, IsTheFirstErrorInKeyOrder) {
    auto w = opened(
        WalletContent(Network::Testnet).liquid(Account::P2wpkh).liquid(Account::P2shWpkh).amp0());
    EXPECT_EQ(w.liquid_error(), std::nullopt);
    // The error of the later key is set first. When the nested account fails too it takes over,
    // which shows that the key decides and not the time of the error.
    w.accounts.at(Account::Amp0).error = "amp0 failed";
    EXPECT_EQ(w.liquid_error(), "amp0 failed");
    w.accounts.at(Account::P2shWpkh).error = "nested failed";
    EXPECT_EQ(w.liquid_error(), "nested failed");
}

// ---- Assets ---------------------------------------------------------------------------------

TEST(WalletKnownAsset, NamesTheNetworkBitcoinAndUnflaggedRegistryRecords) {
    Harness h(accepted());
    Model& m = h.model();
    auto flagged = build::asset_meta(build::asset(2), "Scam", "SCAM", 2);
    // The record is in the registry with a name and a ticker, so the flag alone makes it unknown.
    flagged.flags.deregistered = true;
    build::registry(m, Network::Testnet,
                    {build::asset_meta(build::asset(1), "Tether USD", "USDt", 8), flagged,
                     build::asset_meta(build::asset(3), "No Ticker", std::nullopt, 3)});
    using wallet::KnownAsset;
    const auto lbtc = [](Network network) {
        return velmarin_wallet::network::parameters(network).policy_asset;
    };
    struct Case {
        const char* what;
        Network network;
        elements::AssetId asset;
        std::optional<KnownAsset> known;
    };
    // The network's own Bitcoin is named without a registry: one is set up for testnet only, yet
    // mainnet and regtest give their names. Asset 1 is known on testnet and unknown on mainnet, so
    // records are looked up per network. A record without a ticker gets the short asset id in its
    // place, 03030303 for asset 3.
    const Case cases[] = {
        {"L-BTC", Network::Mainnet, lbtc(Network::Mainnet),
         KnownAsset{"Liquid Bitcoin", "LBTC", 8}},
        {"testnet L-BTC", Network::Testnet, lbtc(Network::Testnet),
         KnownAsset{"Testnet Liquid Bitcoin", "tLBTC", 8}},
        {"regtest L-BTC", Network::Regtest, lbtc(Network::Regtest),
         KnownAsset{"Regtest Liquid Bitcoin", "rLBTC", 8}},
        {"a record", Network::Testnet, build::asset(1), KnownAsset{"Tether USD", "USDt", 8}},
        {"a flagged record", Network::Testnet, build::asset(2), std::nullopt},
        {"a record without ticker", Network::Testnet, build::asset(3),
         KnownAsset{"No Ticker", "03030303", 3}},
        {"no record", Network::Testnet, build::asset(4), std::nullopt},
        {"a network without registry", Network::Mainnet, build::asset(1), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wallet::known_asset(m, c.network, c.asset), c.known);
    }
    // An unknown asset has 0 decimals and shows the first eight digits of its id as the ticker.
    EXPECT_EQ(KnownAsset::unknown(build::asset(0xab)),
              (KnownAsset{"Unknown asset", "abababab", 0}));
    // The ids made by build::asset above read the same from both ends. This one doesn't, and shows
    // that the short form is the beginning of the printed id.
    EXPECT_EQ(wallet::short_asset_id(*elements::AssetId::parse(
                  "6f0279e9ed041c3d710a9f57d0c02928416460c4b722ae3457a11eec381c526d")),
              "6f0279e9");
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
