// The coin selection of the send page's review: which deduction reaches the selection on each
// chain, the coins and change kind of the Bitcoin selection, and one settled amount per output.
#include <gtest/gtest.h>

#include "velmarin_desktop/tests/send_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

using build::WalletContent;
namespace btc_select = velmarin_common::btc_select;
namespace utxo_select = velmarin_common::utxo_select;

// Serves as an asset that cannot pay the fee. The wallet below registers it with 0 decimals, so an
// amount of 200 is 200 whole units.
const elements::AssetId kGold = build::asset(0x60);

// `to` picks the recipient address. Tests with two outputs pass 4 for the second, so that a
// swapped address order would show in the comparison.
send_tx::Output liquid_out(const elements::AssetId& asset, std::uint64_t amount,
                           std::uint8_t to = 3) {
    return send_tx::Output{send_tx::Output::Liquid{liquid_to(to), asset, amount}};
}
send_tx::Output bitcoin_out(std::uint64_t amount, std::uint8_t to = 3) {
    return send_tx::Output{send_tx::Output::Bitcoin{bitcoin_to(to), amount}};
}

// One started account with one coin per asset. The L-BTC coin of 90'000 covers an output of 30'000
// whether the fee is added on top or taken out of it.
SendWallet liquid_wallet() {
    SendWallet s(WalletContent(Network::Testnet).liquid(Account::P2wpkh));
    s.start(Account::P2wpkh)
        .coin(Account::P2wpkh, lbtc(), 90'000)
        .coin(Account::P2wpkh, kGold, 500);
    s.entry(lbtc(), "tLBTC", 8).entry(kGold, "GOLD", 0);
    return s;
}

// `deduct_fee` is an index into `page.outputs`: 0 is the gold output here and 1 the L-BTC output.
// The second half of each selection result is the list of amounts after any deduction, in the
// order of the outputs.
TEST(SendSelectLiquid, TheFeeIsDeductedOnlyFromAnOutputOfTheFeeAsset) {
    SendWallet s = liquid_wallet();
    send_tx::Model page = open_page(s.wallets);
    page.outputs = {liquid_out(kGold, 200), liquid_out(lbtc(), 30'000, 4)};

    page.deduct_fee = 0;  // gold: the fee is added on top
    auto selected = page.select_liquid(s.w(), nullptr);
    ASSERT_TRUE(selected.has_value()) << selected.error();
    EXPECT_EQ(selected->second, (std::vector<std::uint64_t>{200, 30'000}));
    // Kept for the review at the end, which deducts the fee instead of adding it. That check
    // therefore also requires both ways of paying to arrive at the same fee.
    const std::uint64_t fee = selected->first.selection.network_fee;
    EXPECT_GT(fee, 0u);
    EXPECT_EQ(selected->first.addresses, (std::vector{liquid_to(3), liquid_to(4)}));

    page.deduct_fee = 1;  // L-BTC pays the fee
    selected = page.select_liquid(s.w(), nullptr);
    ASSERT_TRUE(selected.has_value()) << selected.error();
    // The expected amount uses the fee of this very selection, so the check holds for whatever fee
    // comes out. The gold amount must stay 200.
    EXPECT_EQ(selected->second,
              (std::vector<std::uint64_t>{200, 30'000 - selected->first.selection.network_fee}));

    // Liquid treats an index without an output like no deduction, while the Bitcoin selection
    // further down returns an error for the same mistake.
    page.deduct_fee = 7;  // past the outputs: on top
    selected = page.select_liquid(s.w(), nullptr);
    ASSERT_TRUE(selected.has_value()) << selected.error();
    EXPECT_EQ(selected->second, (std::vector<std::uint64_t>{200, 30'000}));

    // The review pairs the amounts with the outputs.
    page.deduct_fee = 1;
    // A review that succeeds has no outcome to hand back; its result is the new page state, which
    // the next line reads. `std::get` throws if the page is in another state.
    ASSERT_TRUE(nothing(page.update(s.wallets, send_msg::Review{})));
    const auto& review = std::get<send_tx::state::Reviewing>(page.state).review;
    ASSERT_EQ(review.outputs.size(), 2u);
    EXPECT_EQ(review.outputs[0], page.outputs[0]);
    // Apart from the lowered amount the reviewed output equals the page's own, so address and
    // asset have to survive the deduction.
    EXPECT_EQ(review.outputs[1], page.outputs[1].with_amount(30'000 - fee));
    EXPECT_FALSE(review.fee_offer_expired);
}

TEST(SendSelectLiquid, AnOutputOfTheOtherChainIsRefused) {
    SendWallet s = liquid_wallet();
    send_tx::Model page = open_page(s.wallets);
    // The Liquid output comes first, so the Liquid selection must look past a valid entry to find
    // the wrong one.
    page.outputs = {liquid_out(lbtc(), 1'000), bitcoin_out(1'000)};
    EXPECT_EQ(page.select_liquid(s.w(), nullptr).error(),
              "a bitcoin output in a Liquid transaction");
    page.chain = ui::Chain::Bitcoin;
    // This wallet has no Bitcoin account, yet the error names the output. The outputs are thus
    // checked before the accounts, and swapping the two checks would change the message.
    EXPECT_EQ(page.select_bitcoin(s.w(), 1000).error(), "a Liquid output in a bitcoin transaction");
}

TEST(SendSelectBitcoin, TheDeductionIsPassedAsItIsAndLowersTheReviewedAmount) {
    SendWallet s(WalletContent(Network::Testnet).bitcoin(BtcAccount::P2wpkh));
    s.start(BtcAccount::P2wpkh).coin(BtcAccount::P2wpkh, 70'000);
    // The chain is not set here: with only a Bitcoin account in the wallet the page opens on
    // Bitcoin, which the `BitcoinSelection` in the review below confirms.
    send_tx::Model page = open_page(s.wallets);
    page.outputs = {bitcoin_out(20'000), bitcoin_out(30'000, 4)};
    page.deduct_fee = 1;
    const auto selected = page.select_bitcoin(s.w(), 1000);
    ASSERT_TRUE(selected.has_value()) << selected.error();
    const auto& res = selected->first.selection;
    // The fee comes out of the second output, so outputs and fee together take 50'000 of the
    // coin's 70'000 and the first amount stays whole.
    EXPECT_EQ(selected->second, (std::vector<std::uint64_t>{20'000, 30'000 - res.network_fee}));
    EXPECT_EQ(selected->first.addresses, (std::vector{bitcoin_to(3), bitcoin_to(4)}));
    EXPECT_EQ(res.inputs.size(), 1u);
    EXPECT_EQ(res.inputs[0].outpoint, s.w().btc_accounts.at(BtcAccount::P2wpkh).utxos[0].outpoint);

    // The review message carries no fee rate, so the page is given one before it is sent.
    ASSERT_TRUE(nothing(page.update(s.wallets, send_msg::SetCustomFeeRate{"4"})));
    ASSERT_TRUE(nothing(page.update(s.wallets, send_msg::Review{})));
    const auto& review = std::get<send_tx::state::Reviewing>(page.state).review;
    // Read from the review's own selection, because the fee of the direct call above belongs to a
    // different request and need not match.
    const auto fee = std::get<build_tx::BitcoinSelection>(review.selection).selection.network_fee;
    EXPECT_EQ(review.outputs[1].amount(), 30'000 - fee);
    EXPECT_EQ(review.outputs[0].amount(), 20'000u);

    // A deduction past the outputs reaches the selection too, which refuses it.
    page.deduct_fee = 5;
    // There are two outputs, so index 5 matches none. Only the start of the text is compared, as
    // the rest is the selection's own wording.
    EXPECT_TRUE(page.select_bitcoin(s.w(), 1000).error().starts_with("invalid args: "));
}

// "First" means a fixed order of account kinds, not the order of starting: the first case starts
// P2wpkh last and still expects P2wpkh change. Without P2wpkh the choice falls to P2shWpkh, and
// P2tr is used when it is the only one.
TEST(SendSelectBitcoin, CoinsOfTheStartedAccountsAndTheChangeKindOfTheFirst) {
    struct Case {
        const char* what;
        std::vector<BtcAccount> started;
        btc_select::ScriptType change;
    };
    const Case cases[] = {
        {"BIP84 started",
         {BtcAccount::P2shWpkh, BtcAccount::P2tr, BtcAccount::P2wpkh},
         btc_select::ScriptType::P2wpkh},
        {"BIP84 not started",
         {BtcAccount::P2shWpkh, BtcAccount::P2tr},
         btc_select::ScriptType::P2shWpkh},
        {"only BIP86", {BtcAccount::P2tr}, btc_select::ScriptType::P2tr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SendWallet s = three_btc_accounts();
        // Every account holds a coin; only those of started accounts may be spent.
        for (BtcAccount kind : {BtcAccount::P2wpkh, BtcAccount::P2shWpkh, BtcAccount::P2tr}) {
            s.coin(kind, 30'000);
        }
        for (BtcAccount kind : c.started) s.start(kind);
        send_tx::Model page = open_page(s.wallets);
        page.chain = ui::Chain::Bitcoin;
        // The amount forces one coin from every started account. With three started, 75'000 is
        // more than two coins of 30'000 can pay, and the 5'000 left over per coin has to cover the
        // fee.
        page.outputs = {bitcoin_out(25'000 * c.started.size())};
        const auto selected = page.select_bitcoin(s.w(), 1000);
        ASSERT_TRUE(selected.has_value()) << selected.error();
        EXPECT_EQ(selected->first.change_type, c.change);
        EXPECT_EQ(selected->first.selection.inputs.size(), c.started.size());
        for (const auto& input : selected->first.selection.inputs) {
            // The script type of an input leads back to its account, which shows both that the
            // account was started and that the outpoint is that account's coin.
            const BtcAccount kind = build_tx::btc_account_of(input.script_type);
            EXPECT_TRUE(std::ranges::find(c.started, kind) != c.started.end());
            EXPECT_EQ(input.outpoint, s.w().btc_accounts.at(kind).utxos[0].outpoint);
        }
        // More than the started accounts hold.
        page.outputs = {bitcoin_out(30'000 * c.started.size() + 1)};
        EXPECT_EQ(page.select_bitcoin(s.w(), 1000).error(), "insufficient funds");
    }

    SendWallet none(WalletContent(Network::Testnet).bitcoin(BtcAccount::P2wpkh));
    // The coin would cover the output, but the account was not started. The answer must be that
    // the accounts are not ready, not that funds are missing.
    none.coin(BtcAccount::P2wpkh, 30'000);
    send_tx::Model page = open_page(none.wallets);
    page.outputs = {bitcoin_out(1'000)};
    EXPECT_EQ(page.select_bitcoin(none.w(), 1000).error(),
              "the bitcoin accounts are not ready yet");
}

// A payjoin selection pays the service after the page's own recipients; the page keeps one
// amount per output of its own.
TEST(SendSelect, TheAmountsListHasOneEntryPerPageOutput) {
    // The four amounts all differ, so a wrong order or a wrong cut in the list cannot pass
    // unnoticed.
    const std::vector<utxo_select::Recipient> updated = {
        {utxo_select::RecipientAddress::known(liquid_to(3)), lbtc(), 700},
        {utxo_select::RecipientAddress::known(liquid_to(4)), kGold, 5},
        {utxo_select::RecipientAddress::known(liquid_to(5)), kGold, 2},
        {utxo_select::RecipientAddress::known(liquid_to(6)), lbtc(), 90},
    };
    // The count cuts the list from the front: 2 keeps 700 and 5 and drops the two entries behind
    // them. This works only while the page's own recipients come first.
    EXPECT_EQ(send_tx::settled_amounts(updated, 2), (std::vector<std::uint64_t>{700, 5}));
    EXPECT_EQ(send_tx::settled_amounts(updated, 4), (std::vector<std::uint64_t>{700, 5, 2, 90}));

    SendWallet s = liquid_wallet();
    send_tx::Model page = open_page(s.wallets);
    // The page asks for 1'000 and 3 but the settled amounts are 700 and 5, so one has to go down
    // and the other up.
    page.outputs = {liquid_out(lbtc(), 1'000), liquid_out(kGold, 3)};
    build_tx::LiquidSelection selection;
    selection.selection.updated_recipients = updated;
    page.reviewed(selection, send_tx::settled_amounts(updated, page.outputs.size()));
    const auto& review = std::get<send_tx::state::Reviewing>(page.state).review;
    // Only the amounts are taken over. The gold output keeps the page's address 3, although the
    // recipient at the same position in the list has address 4.
    EXPECT_EQ(review.outputs, (std::vector{liquid_out(lbtc(), 700), liquid_out(kGold, 5)}));
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
