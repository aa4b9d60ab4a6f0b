// The creation requests a send builds from a coin selection of the wallet's cached coins: the
// signer or master key, the inputs and changes by account, the co-signers' parts, the change
// account, and the texts of what fails.
#include "velmarin_desktop/src/model/build_tx.h"

#include <gtest/gtest.h>

#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_desktop/tests/send_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

namespace btc_select = velmarin_common::btc_select;
using build::WalletContent;

// One recipient at liquid_to(7), paid in L-BTC unless an asset is given. Tests that check the
// request's address rely on that 7.
std::vector<zorv::TxRecipient> pay(std::uint64_t amount, const elements::AssetId& asset = lbtc()) {
    return {zorv::TxRecipient{liquid_to(7), asset, amount}};
}

// Selects for `recipients` and builds the request, failing the test when the selection fails.
std::expected<zorv::CreateTxRequest, std::string> select_and_build(
    const wallet::Wallet& w, std::vector<zorv::TxRecipient> recipients) {
    // The last argument is the index of the recipient who bears the network fee. With nullopt
    // nobody does, so the fee comes out of the change and the recipients get their full amounts.
    auto selected = build_tx::liquid_select(w, std::move(recipients), std::nullopt);
    // The streamed error() is evaluated only when the expectation fails, so it is never called on
    // a selection that succeeded.
    EXPECT_TRUE(selected.has_value()) << selected.error();
    // EXPECT_TRUE records the failure but does not leave the function, so the error has to be
    // returned before the selection is used.
    if (!selected) return std::unexpected(selected.error());
    return build_tx::liquid(w, std::move(selected->selection), std::move(selected->addresses));
}

// A software wallet on testnet with a single-signature, an AMP0 and a registered AMP2 account,
// all three usable; the coins decide which account the inputs come from.
SendWallet three_accounts() {
    SendWallet s(
        WalletContent(Network::Testnet).liquid(Account::P2wpkh).amp0().amp2("amp2-wallet"));
    // Starting an account gives it the account_id that a request refers to. The tests that reset
    // the id use this to play a stopped account.
    s.start(Account::P2wpkh).start(Account::Amp0).start(Account::Amp2);
    return s;
}

TEST(BuildTxLiquid, OnlyTheInputsDecideTheCoSignersParts) {
    struct Case {
        const char* what;
        Account funded;
        bool amp0;
        bool amp2;
    };
    // The wallet is the same in each case and holds all three accounts. Only the place of its one
    // coin changes, so a co-signer's part that appears merely because the account exists would
    // fail the first case.
    const Case cases[] = {
        {"single-signature coins only", Account::P2wpkh, false, false},
        {"an AMP0 coin", Account::Amp0, true, false},
        {"an AMP2 coin", Account::Amp2, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SendWallet s = three_accounts();
        s.coin(c.funded, lbtc(), 50'000);
        const auto request = select_and_build(s.w(), pay(20'000));
        ASSERT_TRUE(request.has_value()) << request.error();
        // Input and change are both compared with this id: the change must return to the account
        // that the coin came from.
        const auto funded_id = *s.w().accounts.at(c.funded).account_id;
        ASSERT_EQ(request->inputs.size(), 1u);
        EXPECT_EQ(request->inputs[0].account_id, funded_id);
        EXPECT_EQ(request->inputs[0].outpoint, s.w().accounts.at(c.funded).utxos[0].outpoint);
        ASSERT_EQ(request->changes.size(), 1u);
        EXPECT_EQ(request->changes[0].account_id, funded_id);
        // The coin is used up exactly: 50'000 less the 20'000 paid leaves 30'000 for change and
        // fee together. The test thus needs no fixed fee.
        EXPECT_EQ(request->changes[0].amount + request->fee + 20'000, 50'000u);
        EXPECT_EQ(request->amp0.has_value(), c.amp0);
        if (request->amp0) {
            EXPECT_EQ(request->amp0->account_id, *s.w().accounts.at(Account::Amp0).account_id);
            // The build names the AMP0 account but leaves its pointers empty.
            EXPECT_TRUE(request->amp0->pointers.empty());
        }
        EXPECT_EQ(request->amp2.has_value(), c.amp2);
        if (request->amp2) {
            EXPECT_EQ(request->amp2->account_id, *s.w().accounts.at(Account::Amp2).account_id);
            EXPECT_EQ(request->amp2->server, *s.w().amp2_server);
        }
        EXPECT_TRUE(request->signer.has_value());
        EXPECT_FALSE(request->payjoin.has_value());
        ASSERT_EQ(request->recipients.size(), 1u);
        EXPECT_EQ(request->recipients[0].address, liquid_to(7));
        EXPECT_EQ(request->recipients[0].amount, 20'000u);
    }
}

// An AMP2 account is usable only with its co-signer's setting, so its coins are never selected
// without one, and a build that finds the setting gone makes no request at all.
TEST(BuildTxLiquid, AnAmp2InputWithoutTheServerSettingGivesNoAmp2Part) {
    SendWallet s = three_accounts();
    s.coin(Account::Amp2, lbtc(), 50'000);
    auto selected = build_tx::liquid_select(s.w(), pay(20'000), std::nullopt);
    ASSERT_TRUE(selected.has_value()) << selected.error();
    // The setting is removed between the two steps. The selection already holds the AMP2 coin, so
    // the build has to check readiness again and cannot rely on the earlier check.
    s.w().amp2_server.reset();
    const auto request = build_tx::liquid(s.w(), selected->selection, selected->addresses);
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error(), "the Amp2 account is not ready yet");

    // The same missing setting is now noticed by the selection. The 50'000 no longer count as
    // funds, and the text gives the reason for leaving the account out.
    const auto again = build_tx::liquid_select(s.w(), pay(20'000), std::nullopt);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(),
              "insufficient funds (the AMP2 account is not registered on the AMP2 server yet)");
}

TEST(BuildTxLiquid, AnAccountThatStoppedAfterTheSelectionFailsTheBuild) {
    struct Case {
        const char* what;
        void (*stop)(wallet::Wallet&);
    };
    const Case cases[] = {
        {"stopped", [](wallet::Wallet& w) { w.accounts.at(Account::Amp0).account_id.reset(); }},
        {"disconnected", [](wallet::Wallet& w) { w.amp0->connected = false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SendWallet s = three_accounts();
        s.coin(Account::Amp0, lbtc(), 50'000);
        auto selected = build_tx::liquid_select(s.w(), pay(20'000), std::nullopt);
        ASSERT_TRUE(selected.has_value()) << selected.error();
        // Applied after a successful selection, so that the error can come only from the build.
        c.stop(s.w());
        const auto request = build_tx::liquid(s.w(), selected->selection, selected->addresses);
        ASSERT_FALSE(request.has_value());
        EXPECT_EQ(request.error(), "the Amp0 account is not ready yet");
    }
}

TEST(BuildTxLiquid, TheChangeOfAStoppedAccountFailsTheBuildToo) {
    SendWallet s(WalletContent(Network::Testnet).liquid(Account::P2wpkh).liquid(Account::P2shWpkh));
    s.start(Account::P2wpkh).start(Account::P2shWpkh);
    s.coin(Account::P2wpkh, lbtc(), 50'000);
    auto selected = build_tx::liquid_select(s.w(), pay(20'000), std::nullopt);
    ASSERT_TRUE(selected.has_value()) << selected.error();
    ASSERT_EQ(selected->selection.change.size(), 1u);
    // The selection's change is redirected by hand to Nested, the selection kind of P2shWpkh. The
    // build now meets a change account that none of the inputs belongs to.
    selected->selection.change[0].wallet = build_tx::WalletType::Nested;
    // The account of the input stays started, so the error can only come from looking up the
    // change's account.
    s.w().accounts.at(Account::P2shWpkh).account_id.reset();
    const auto request = build_tx::liquid(s.w(), selected->selection, selected->addresses);
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error(), "the P2shWpkh account is not ready yet");
}

TEST(BuildTxLiquid, RecipientsGetTheSettledAmountsAtTheirAddresses) {
    SendWallet s(WalletContent(Network::Testnet).liquid(Account::P2wpkh));
    s.start(Account::P2wpkh).coin(Account::P2wpkh, lbtc(), 80'000);
    std::vector<zorv::TxRecipient> recipients = {
        {liquid_to(7), lbtc(), 30'000},
        {liquid_to(8), lbtc(), 10'000},
    };
    // Index 1 makes the second recipient pay the fee. The first still gets 30'000, and the second
    // gets 10'000 less the fee.
    auto selected = build_tx::liquid_select(s.w(), recipients, 1);
    ASSERT_TRUE(selected.has_value()) << selected.error();
    EXPECT_EQ(selected->addresses, (std::vector{liquid_to(7), liquid_to(8)}));
    EXPECT_FALSE(selected->payjoin.has_value());
    const std::uint64_t fee = selected->selection.network_fee;
    EXPECT_GT(fee, 0u);

    // Addresses are matched to recipients by position and replace those of the selection, while
    // the amounts stay as the selection settled them. The first recipient therefore gets its
    // 30'000 at the new address.
    auto request = build_tx::liquid(s.w(), selected->selection, {liquid_to(9), liquid_to(8)});
    ASSERT_TRUE(request.has_value()) << request.error();
    ASSERT_EQ(request->recipients.size(), 2u);
    EXPECT_EQ(request->recipients[0].address, liquid_to(9));
    EXPECT_EQ(request->recipients[0].amount, 30'000u);
    EXPECT_EQ(request->recipients[1].amount, 10'000u - fee);
    EXPECT_EQ(request->fee, fee);

    // One address for two recipients is refused; the build does not drop or guess the second one.
    const auto short_list = build_tx::liquid(s.w(), selected->selection, {liquid_to(9)});
    ASSERT_FALSE(short_list.has_value());
    EXPECT_EQ(short_list.error(), "one address per recipient");
}

TEST(BuildTxSigner, AJadeCarriesNoKeysAndAWalletWithoutKeysIsRefusedFirst) {
    struct Case {
        const char* what;
        WalletContent content;
        std::optional<std::string> error;
    };
    // Not const, because the loop adds the accounts to each case's content before building the
    // wallet from it.
    Case cases[] = {
        {"software", WalletContent(Network::Testnet), std::nullopt},
        {"Jade", WalletContent(Network::Testnet).jade(), std::nullopt},
        {"watch-only", WalletContent(Network::Testnet).watch_only(),
         "a watch-only wallet has no keys to sign with"},
        {"locked", WalletContent(Network::Testnet).locked(), "the wallet is locked"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.content.liquid(Account::P2wpkh).bitcoin(BtcAccount::P2wpkh);
        SendWallet s(c.content);
        s.start(Account::P2wpkh).start(BtcAccount::P2wpkh);
        s.coin(Account::P2wpkh, lbtc(), 50'000).coin(BtcAccount::P2wpkh, 60'000);
        // Selecting needs no keys, so it succeeds for the watch-only and the locked wallet too.
        // The refusal comes from the build.
        auto liquid_selected = build_tx::liquid_select(s.w(), pay(20'000), std::nullopt);
        ASSERT_TRUE(liquid_selected.has_value()) << liquid_selected.error();
        // The Bitcoin selection is made by calling the selector directly with the wallet's single
        // coin. build_tx::bitcoin then takes the finished result, as build_tx::liquid does with
        // its own.
        auto bitcoin_selected = btc_select::select(btc_select::Args{
            .utxos = {btc_select::Utxo{
                btc_select::ScriptType::P2wpkh, 60'000,
                s.w().btc_accounts.at(BtcAccount::P2wpkh).utxos[0].outpoint}},
            .recipients = {{bitcoin_to(3), 20'000}},
            .deduct_fee = std::nullopt,
            .change = btc_select::ScriptType::P2wpkh,
            .fee_rate = 1000,
            .use_all_utxos = false,
        });
        ASSERT_TRUE(bitcoin_selected.has_value()) << bitcoin_selected.error().what();

        const auto liquid =
            build_tx::liquid(s.w(), liquid_selected->selection, liquid_selected->addresses);
        const auto bitcoin = build_tx::bitcoin(s.w(), *bitcoin_selected, {bitcoin_to(3)});
        if (c.error) {
            ASSERT_FALSE(liquid.has_value());
            EXPECT_EQ(liquid.error(), *c.error);
            ASSERT_FALSE(bitcoin.has_value());
            EXPECT_EQ(bitcoin.error(), *c.error);
            // Before any other check: no started account and a wrong address list change nothing.
            s.w().accounts.at(Account::P2wpkh).account_id.reset();
            s.w().btc_accounts.at(BtcAccount::P2wpkh).account_id.reset();
            EXPECT_EQ(build_tx::liquid(s.w(), liquid_selected->selection, {}).error(), *c.error);
            EXPECT_EQ(build_tx::bitcoin(s.w(), *bitcoin_selected, {}).error(), *c.error);
            // The checks after the loop's error branch read the requests, which do not exist for a
            // refused wallet.
            continue;
        }
        ASSERT_TRUE(liquid.has_value()) << liquid.error();
        ASSERT_TRUE(bitcoin.has_value()) << bitcoin.error();
        const bool jade = std::string_view(c.what) == "Jade";
        // For a Jade the request is still built, but without a signer or master key in it. For a
        // software wallet both must be there.
        EXPECT_EQ(liquid->signer.has_value(), !jade);
        EXPECT_EQ(bitcoin->master_key.has_value(), !jade);
    }
}

TEST(BuildTxSelect, ALackOfFundsNamesTheAccountsLeftOut) {
    // Both co-signed accounts are started but not usable: AMP0 not logged in, AMP2 unregistered.
    SendWallet s(WalletContent(Network::Testnet).liquid(Account::P2wpkh).amp0().amp2());
    s.start(Account::P2wpkh).start(Account::Amp0).start(Account::Amp2);
    s.w().amp0->connected = false;
    // The AMP0 coin alone would cover the 50'000 asked for below. It must not count while the
    // account is disconnected, which leaves 10'000 and a lack of funds.
    s.coin(Account::P2wpkh, lbtc(), 10'000).coin(Account::Amp0, lbtc(), 90'000);
    // The reasons of the accounts left out are joined by a comma, AMP0 before AMP2, and land
    // inside the brackets after the selector's own text.
    const std::string left_out =
        "the AMP0 account is not connected to the AMP backend, the AMP2 account is not registered "
        "on the AMP2 server yet";

    struct Case {
        const char* what;
        std::vector<zorv::TxRecipient> recipients;
        std::string error;
    };
    const elements::AssetId gold = build::asset(0x60);
    // Both accounts are left out in the second case as well, yet its text does not mention them:
    // no extra coin would make an amount of 0 valid.
    const Case cases[] = {
        {"insufficient funds", pay(50'000), "insufficient funds (" + left_out + ")"},
        {"invalid arguments", pay(0), "invalid args: recipient amount is 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto selected = build_tx::liquid_select(s.w(), c.recipients, std::nullopt);
        ASSERT_FALSE(selected.has_value());
        EXPECT_EQ(selected.error(), c.error);
    }

    // The texts themselves: only a lack of funds is extended, and only with account errors.
    namespace us = velmarin_common::utxo_select;
    // select_error is called directly here, with short stand-alone reasons, to pin the joining and
    // the brackets without a wallet. An empty list of reasons must give the plain text with no
    // empty brackets.
    const us::Error short_of_fee{us::Error::NoUtxosForNetworkFee{}};
    const us::Error short_of_funds{us::Error::InsufficientFunds{}};
    const us::Error invalid{us::Error::InvalidArgs{"recipient amount is 0"}};
    EXPECT_EQ(build_tx::select_error(short_of_fee, {"a", "b"}),
              "no LBTC for the network fee (a, b)");
    EXPECT_EQ(build_tx::select_error(short_of_funds, {"a"}), "insufficient funds (a)");
    EXPECT_EQ(build_tx::select_error(short_of_funds, {}), "insufficient funds");
    EXPECT_EQ(build_tx::select_error(invalid, {"a", "b"}), "invalid args: recipient amount is 0");

    // An asset the wallet holds without any L-BTC to pay the fee.
    SendWallet no_fee(WalletContent(Network::Testnet).liquid(Account::P2wpkh).amp0());
    no_fee.start(Account::P2wpkh).start(Account::Amp0);
    no_fee.w().amp0->connected = false;
    // The 10'000 units cover the 1'000 to be sent, so what is missing is only the L-BTC for the
    // fee. That gives a different text from a lack of the asset itself.
    no_fee.coin(Account::P2wpkh, gold, 10'000);
    const auto selected = build_tx::liquid_select(no_fee.w(), pay(1'000, gold), std::nullopt);
    ASSERT_FALSE(selected.has_value());
    EXPECT_EQ(selected.error(),
              "no LBTC for the network fee (the AMP0 account is not connected to the AMP backend)");
}

TEST(BuildTxSelect, AWalletWithoutAStartedLiquidAccountIsNotReady) {
    SendWallet s(
        WalletContent(Network::Testnet).liquid(Account::P2wpkh).bitcoin(BtcAccount::P2wpkh));
    // Only the Bitcoin account is started. The wallet does hold a Liquid account, but without a
    // started one the selection reports the wallet as not ready and not as short of funds.
    s.start(BtcAccount::P2wpkh);
    const auto selected = build_tx::liquid_select(s.w(), pay(1'000), std::nullopt);
    ASSERT_FALSE(selected.has_value());
    EXPECT_EQ(selected.error(), "the wallet is not ready yet");
}

TEST(BuildTxBitcoin, TheChangeGoesToTheFirstStartedAccountAndEachCoinToItsOwn) {
    struct Case {
        const char* what;
        std::vector<BtcAccount> started;
        BtcAccount change;
    };
    // The cases give the order P2wpkh, P2shWpkh, then P2tr for the change. It differs from the
    // order of payout accounts, where P2tr comes first, so the two must not be merged.
    const Case cases[] = {
        {"BIP49 and BIP84", {BtcAccount::P2shWpkh, BtcAccount::P2wpkh}, BtcAccount::P2wpkh},
        {"BIP49 and BIP86", {BtcAccount::P2shWpkh, BtcAccount::P2tr}, BtcAccount::P2shWpkh},
        {"BIP86 only", {BtcAccount::P2tr}, BtcAccount::P2tr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SendWallet s = three_btc_accounts();
        std::vector<btc_select::Utxo> coins;
        // Each started account gets one coin of 40'000, listed in the order of the case. The
        // inputs are compared by index later, so the build has to keep that order.
        for (BtcAccount kind : c.started) {
            s.start(kind).coin(kind, 40'000);
            coins.push_back({build_tx::script_type(kind), 40'000,
                             s.w().btc_accounts.at(kind).utxos[0].outpoint});
        }
        // Written by hand so that the amounts add up for any number of coins. One coin gives
        // 10'000 + 20'000 + 10'000 = 40'000, and two give 50'000 + 20'000 + 10'000 = 80'000. The
        // result says how much change there is but not which account gets it; the build decides
        // that.
        const btc_select::Res selection{
            .inputs = coins,
            .updated_recipients = {{bitcoin_to(3), 40'000 * coins.size() - 30'000}},
            .change = 20'000,
            .network_fee = 10'000,
        };
        // The address differs from the bitcoin_to(3) in the selection, so the later check shows
        // that the list passed in is the one used.
        const auto request = build_tx::bitcoin(s.w(), selection, {bitcoin_to(4)});
        ASSERT_TRUE(request.has_value()) << request.error();
        ASSERT_TRUE(request->change.has_value());
        EXPECT_EQ(request->change->account_id, *s.w().btc_accounts.at(c.change).account_id);
        EXPECT_EQ(request->change->amount, 20'000u);
        ASSERT_EQ(request->inputs.size(), coins.size());
        for (std::size_t i = 0; i < coins.size(); ++i) {
            // The account is found from the coin's script type, so each input must name the
            // account of its own kind even when the change goes to another.
            EXPECT_EQ(
                request->inputs[i].account_id,
                *s.w().btc_accounts.at(build_tx::btc_account_of(coins[i].script_type)).account_id);
            EXPECT_EQ(request->inputs[i].outpoint, coins[i].outpoint);
        }
        ASSERT_EQ(request->recipients.size(), 1u);
        EXPECT_EQ(request->recipients[0].address, bitcoin_to(4));
        EXPECT_EQ(request->network_fee, selection.network_fee);
        EXPECT_TRUE(request->master_key.has_value());
    }
}

TEST(BuildTxBitcoin, ACoinOfAnAccountNotStartedAndNoStartedAccountAreRefused) {
    SendWallet s(
        WalletContent(Network::Testnet).bitcoin(BtcAccount::P2wpkh).bitcoin(BtcAccount::P2tr));
    // A P2tr coin of 40'000 that the payment and the fee use up exactly, hence no change.
    const btc_select::Res selection{
        .inputs = {{btc_select::ScriptType::P2tr, 40'000, {build::txid(4), 0}}},
        .updated_recipients = {{bitcoin_to(3), 30'000}},
        .change = std::nullopt,
        .network_fee = 10'000,
    };
    // Without any started account the build is refused with a general text, although this
    // selection has no change to place.
    EXPECT_EQ(build_tx::bitcoin(s.w(), selection, {bitcoin_to(3)}).error(),
              "the bitcoin accounts are not ready yet");
    // Starting P2wpkh gets past the general check, so the next error names the account that the
    // coin belongs to.
    s.start(BtcAccount::P2wpkh);
    EXPECT_EQ(build_tx::bitcoin(s.w(), selection, {bitcoin_to(3)}).error(),
              "the P2tr account is not ready yet");
    // The P2tr account is still not started, yet the address error is reported: the number of
    // addresses is checked before the accounts of the inputs.
    EXPECT_EQ(build_tx::bitcoin(s.w(), selection, {}).error(), "one address per recipient");
    s.start(BtcAccount::P2tr);
    const auto request = build_tx::bitcoin(s.w(), selection, {bitcoin_to(3)});
    ASSERT_TRUE(request.has_value()) << request.error();
    // A selection without change gives a request without change, and not one with an amount of 0.
    EXPECT_FALSE(request->change.has_value());
}

TEST(BuildTxKinds, AccountKindsAndSelectionKindsCorrespondBothWays) {
    // Converting there and back must give the same kind, so no two of these kinds may share a
    // selection kind.
    for (Account kind : {Account::P2wpkh, Account::P2shWpkh, Account::Amp0, Account::Amp2}) {
        EXPECT_EQ(build_tx::account_of(build_tx::wallet_type(kind)), kind);
    }
    // The round trip would also pass if two kinds were swapped in both directions, so some pairs
    // are pinned directly.
    EXPECT_EQ(build_tx::wallet_type(Account::Amp0), build_tx::WalletType::AMP);
    EXPECT_EQ(build_tx::wallet_type(Account::Amp2), build_tx::WalletType::AMP2);
    for (BtcAccount kind : {BtcAccount::P2wpkh, BtcAccount::P2shWpkh, BtcAccount::P2tr}) {
        EXPECT_EQ(build_tx::btc_account_of(build_tx::script_type(kind)), kind);
    }
    EXPECT_EQ(build_tx::script_type(BtcAccount::P2tr), build_tx::ScriptType::P2tr);
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
