// What the send page shows in each state: the form with its assets, outputs and fee choice, the
// confirmation with its size, counts, fee rate, warning and payjoin fee, the sent page, and no
// page once the wallet is gone.
#include <gtest/gtest.h>

#include "velmarin_common/src/btc_select.h"
#include "velmarin_common/src/utxo_select.h"
#include "velmarin_desktop/tests/send_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

using build::WalletContent;
namespace state = send_tx::state;
namespace page = ui::page;
namespace utxo_select = velmarin_common::utxo_select;
namespace btc_select = velmarin_common::btc_select;

// kStranger gets no entry in wallet(), so it drives the fallback for an unknown asset, while kGold
// is held and kSilver is known but has no coin.
const elements::AssetId kGold = build::asset(0x60);
const elements::AssetId kSilver = build::asset(0x61);
const elements::AssetId kStranger = build::asset(0x62);

// A testnet software wallet with L-BTC and gold on Liquid, bitcoin on its BIP84 account, and a
// balance entry of silver whose coins are all spent.
SendWallet wallet() {
    // Accounts on both networks let the page offer both chains. It opens on Liquid, so the Bitcoin
    // tests below set the chain themselves.
    SendWallet s(
        WalletContent(Network::Testnet).liquid(Account::P2wpkh).bitcoin(BtcAccount::P2wpkh));
    s.start(Account::P2wpkh).start(BtcAccount::P2wpkh);
    // Amounts are in the smallest unit: 90'000 at 8 decimals is shown as 0.00090000, and 500 gold
    // at 0 decimals as 500.
    s.coin(Account::P2wpkh, lbtc(), 90'000).coin(Account::P2wpkh, kGold, 500);
    s.coin(BtcAccount::P2wpkh, 80'000);
    // The last argument is the number of decimals the view formats the asset with.
    s.entry(lbtc(), "tLBTC", 8).entry(kGold, "GOLD", 0).entry(kSilver, "SLV", 2);
    return s;
}

// The number given as recipient selects the address, so an expectation can rebuild it with the
// same liquid_to call and tell several outputs apart.
send_tx::Output liquid_out(const elements::AssetId& asset, std::uint64_t amount,
                           std::uint8_t to = 3) {
    return send_tx::Output{send_tx::Output::Liquid{liquid_to(to), asset, amount}};
}

send_tx::Output bitcoin_out(std::uint64_t amount, std::uint8_t to = 3) {
    return send_tx::Output{send_tx::Output::Bitcoin{bitcoin_to(to), amount}};
}

// Takes the one page a view should consist of. A wrong count is recorded here, and a page of
// another type yields a default P, so std::get never throws and the caller's comparisons run
// against empty values.
template <class P>
P only(const ui::Pages& pages) {
    EXPECT_EQ(pages.size(), 1u);
    if (pages.size() != 1 || !std::holds_alternative<P>(pages[0])) return P{};
    return std::get<P>(pages[0]);
}

TEST(SendView, TheFormOffersTheHeldAssetsAndShowsTheOutputsAndTheFeeChoice) {
    SendWallet s = wallet();
    send_tx::Model p = open_page(s.wallets);
    // One output for each way an asset can relate to the form: the fee asset itself, another held
    // asset, and an asset without an entry.
    p.outputs = {liquid_out(lbtc(), 20'000), liquid_out(kGold, 7, 4), liquid_out(kStranger, 5, 5)};
    p.deduct_fee = 0;
    p.memo = "rent";
    const auto form = only<page::SendTx>(p.view(s.wallets));

    // Silver has an entry but nothing to send.
    ASSERT_EQ(form.assets.size(), 2u);
    // The flag is policy_asset, set on the asset that pays the fee, and the final number is the
    // asset's decimals.
    EXPECT_EQ(form.assets[0], (ui::SendAsset{"tLBTC name", "tLBTC", "0.00090000", ui::ImageId{},
                                             liquid_asset(lbtc()), true, 8}));
    EXPECT_EQ(form.assets[1], (ui::SendAsset{"GOLD name", "GOLD", "500", ui::ImageId{},
                                             liquid_asset(kGold), false, 0}));
    ASSERT_EQ(form.outputs.size(), 3u);
    // The closing flag is deductible: true just for the output in the fee asset, since the fee can
    // only be taken out of an amount of the same asset.
    EXPECT_EQ(form.outputs[0], (ui::TxOutput{liquid_to(3).to_string(), "tLBTC", "0.00020000",
                                             ui::ImageId{}, liquid_asset(lbtc()), true}));
    EXPECT_EQ(form.outputs[1], (ui::TxOutput{liquid_to(4).to_string(), "GOLD", "7", ui::ImageId{},
                                             liquid_asset(kGold), false}));
    // An asset the wallet has no entry of: its full id, no icon, 8 decimals.
    EXPECT_EQ(form.outputs[2],
              (ui::TxOutput{liquid_to(5).to_string(), kStranger.to_string(), "0.00000005",
                            ui::ImageId{0}, liquid_asset(kStranger), false}));
    EXPECT_EQ(form.chains, (std::vector<ui::Chain>{ui::Chain::Liquid, ui::Chain::Bitcoin}));
    EXPECT_EQ(form.chain, ui::Chain::Liquid);
    EXPECT_TRUE(form.fee_presets.empty());
    // The selected index stays at 1 even though Liquid has no presets to list. On Bitcoin the same
    // index points at "Normal".
    EXPECT_EQ(form.selected_fee_preset, std::optional<std::uint32_t>(1));
    EXPECT_EQ(form.fee_ticker, "tLBTC");
    // Without payjoin assets on the wallet, L-BTC is the single choice for the fee.
    EXPECT_EQ(form.fee_assets, (std::vector<ui::FeeAsset>{{"tLBTC", lbtc()}}));
    EXPECT_EQ(form.selected_fee_asset, std::optional<std::uint32_t>(0));
    EXPECT_EQ(form.deduct_fee_output, std::optional<std::uint32_t>(0));
    EXPECT_TRUE(form.editable);

    // A deduct index on another asset's output, or past the outputs, is not shown.
    for (const std::size_t index : {std::size_t{1}, std::size_t{3}}) {
        // With the fee in L-BTC, index 1 is the gold output and index 3 lies just past the outputs
        // 0 to 2, so both come back as nullopt.
        p.deduct_fee = index;
        EXPECT_EQ(only<page::SendTx>(p.view(s.wallets)).deduct_fee_output, std::nullopt) << index;
    }
    // While the fee offer is asked for, the same form cannot be edited.
    p.deduct_fee = 0;
    p.state = state::AwaitingFeeOffer{};
    auto waiting = only<page::SendTx>(p.view(s.wallets));
    EXPECT_FALSE(waiting.editable);
    // Setting the flag back and comparing whole forms proves that editable is the one difference
    // between the two states.
    waiting.editable = true;
    EXPECT_EQ(waiting, form);
}

TEST(SendView, AHeldPayjoinAssetIsAFeeAssetAndTheChosenOneIsMarked) {
    SendWallet s = wallet();
    // Silver stands first in the accepted list, so the expected result shows that holding coins
    // decides what is offered. L-BTC leads the list, and gold follows.
    s.w().payjoin_assets = {kSilver, kGold};
    send_tx::Model p = open_page(s.wallets);
    p.outputs = {liquid_out(kGold, 7)};
    auto form = only<page::SendTx>(p.view(s.wallets));
    // Silver is accepted but not held.
    EXPECT_EQ(form.fee_assets, (std::vector<ui::FeeAsset>{{"tLBTC", lbtc()}, {"GOLD", kGold}}));
    // Paying out gold does not switch the fee to gold: until the user chooses, L-BTC at index 0
    // stays selected.
    EXPECT_EQ(form.selected_fee_asset, std::optional<std::uint32_t>(0));

    // Choosing gold moves more than the index: the ticker, the policy_asset mark and the
    // deductible outputs all follow the chosen asset, so the gold output can now bear the fee.
    p.fee_asset_choice = kGold;
    form = only<page::SendTx>(p.view(s.wallets));
    EXPECT_EQ(form.selected_fee_asset, std::optional<std::uint32_t>(1));
    EXPECT_EQ(form.fee_ticker, "GOLD");
    EXPECT_FALSE(form.assets[0].policy_asset);
    EXPECT_TRUE(form.assets[1].policy_asset);
    EXPECT_TRUE(form.outputs[0].deductible);
}

TEST(SendView, OnBitcoinTheWalletsCoinsAreOneAssetAndTheSuggestionsAreThePresets) {
    SendWallet s = wallet();
    send_tx::Model p = open_page(s.wallets);
    p.chain = ui::Chain::Bitcoin;
    p.outputs = {bitcoin_out(1'000)};
    auto form = only<page::SendTx>(p.view(s.wallets));
    EXPECT_EQ(form.assets,
              (std::vector<ui::SendAsset>{{"Testnet Bitcoin", "tBTC", "0.00080000", ui::ImageId{2},
                                           bitcoin_asset(), true, 8}}));
    EXPECT_EQ(form.outputs,
              (std::vector<ui::TxOutput>{{bitcoin_to(3).to_string(), "tBTC", "0.00001000",
                                          ui::ImageId{2}, bitcoin_asset(), true}}));
    // Bitcoin fees have no asset to choose, so the list is empty, no index is selected, and the
    // ticker comes from the network.
    EXPECT_TRUE(form.fee_assets.empty());
    EXPECT_EQ(form.selected_fee_asset, std::nullopt);
    EXPECT_EQ(form.fee_ticker, "tBTC");
    EXPECT_EQ(form.chain, ui::Chain::Bitcoin);

    // The estimates are per 1000 weight units and the presets per vbyte, which is 4 weight units,
    // so each is divided by 250: 1250 gives 5, 1375 gives 5.5, and 251 gives 1.004, shown as 1.
    p.fee_choice.suggested = bdk::FeeEstimates{1250, 1375, 251};
    form = only<page::SendTx>(p.view(s.wallets));
    EXPECT_EQ(form.fee_presets,
              (std::vector<ui::FeePreset>{{"Fast", "5"}, {"Normal", "5.5"}, {"Slow", "1"}}));
    EXPECT_EQ(form.selected_fee_preset, std::optional<std::uint32_t>(1));
    // A custom rate belongs to no preset, so no index is marked, and the typed text is handed back
    // unchanged.
    p.fee_choice.selected = send_tx::FeeChoice::Custom{};
    p.fee_choice.custom_rate = "7.25";
    form = only<page::SendTx>(p.view(s.wallets));
    EXPECT_EQ(form.selected_fee_preset, std::nullopt);
    EXPECT_EQ(form.custom_fee_rate, "7.25");

    // A Bitcoin wallet without coins has nothing to offer; the image follows the network.
    SendWallet empty(WalletContent(Network::Regtest).bitcoin(BtcAccount::P2wpkh));
    empty.start(BtcAccount::P2wpkh);
    send_tx::Model q = open_page(empty.wallets);
    // With a Bitcoin account alone, the page opens on Bitcoin without the chain being set.
    ASSERT_EQ(q.chain, ui::Chain::Bitcoin);
    form = only<page::SendTx>(q.view(empty.wallets));
    EXPECT_TRUE(form.assets.empty());
    EXPECT_EQ(form.chains, std::vector<ui::Chain>{ui::Chain::Bitcoin});
    // The same page object picks up the new coin, because view reads the wallet again on each
    // call. Even 3 satoshi are enough for the asset to be listed.
    empty.coin(BtcAccount::P2wpkh, 3);
    form = only<page::SendTx>(q.view(empty.wallets));
    ASSERT_EQ(form.assets.size(), 1u);
    EXPECT_EQ(form.assets[0].name, "Regtest Bitcoin");
    EXPECT_EQ(form.assets[0].ticker, "rBTC");
    EXPECT_EQ(form.assets[0].icon, ui::ImageId{3});
}

// A Bitcoin review of one payment, the change on the BIP84 account.
send_tx::Review bitcoin_review(std::uint64_t amount, std::uint64_t fee, bool change = true) {
    btc_select::Res res;
    // The inputs add up to 150'000 and have different script types, so the size depends on each
    // input's own type.
    res.inputs = {btc_select::Utxo{btc_select::ScriptType::P2wpkh, 100'000, {build::txid(1), 0}},
                  btc_select::Utxo{btc_select::ScriptType::P2tr, 50'000, {build::txid(2), 1}}};
    res.updated_recipients = {btc_select::Recipient{bitcoin_to(3), amount}};
    // For an amount of 60'000 and a fee of 2'000 the change is 88'000. Leaving it unset means the
    // transaction has no change output.
    if (change) res.change = 150'000 - amount - fee;
    res.network_fee = fee;
    return send_tx::Review{
        {bitcoin_out(amount)},
        build_tx::BitcoinSelection{res, {bitcoin_to(3)}, btc_select::ScriptType::P2wpkh},
        false};
}

// Computes the expected size from the review itself, so the tests hold no fixed number. The change
// type is passed only if there is change, and adding 3 before dividing by 4 rounds up: a weight of
// 561 gives 141.
std::uint64_t vsize_of(const send_tx::Review& review) {
    const auto& s = std::get<build_tx::BitcoinSelection>(review.selection);
    const auto change =
        s.selection.change ? std::optional(s.change_type) : std::optional<btc_select::ScriptType>();
    return (btc_select::tx_weight(s.selection.inputs, s.addresses, change) + 3) / 4;
}

TEST(SendView, TheBitcoinConfirmationCountsTheTransactionAndWarnsOfAHighFee) {
    SendWallet s = wallet();
    send_tx::Model p = open_page(s.wallets);
    p.chain = ui::Chain::Bitcoin;
    p.memo = "  rent ";
    p.state = state::Reviewing{bitcoin_review(60'000, 2'000)};
    const auto vsize = vsize_of(bitcoin_review(60'000, 2'000));
    auto shown = only<page::SendTxConfirm>(p.view(s.wallets));
    EXPECT_EQ(shown.outputs,
              (std::vector<ui::TxOutput>{{bitcoin_to(3).to_string(), "tBTC", "0.00060000",
                                          ui::ImageId{2}, bitcoin_asset(), true}}));
    EXPECT_EQ(shown.size, vsize);
    EXPECT_EQ(shown.input_count, 2u);
    // The payment and the change. Unlike on Liquid, the network fee is no output of its own here.
    EXPECT_EQ(shown.output_count, 2u);
    EXPECT_EQ(shown.fee_rate, fmt::format("{:.3f}", 2'000.0 / static_cast<double>(vsize)));
    EXPECT_EQ(shown.network_fee, "0.00002000");
    EXPECT_EQ(shown.fee_ticker, "tBTC");
    EXPECT_EQ(shown.payjoin_fee, std::nullopt);
    EXPECT_EQ(shown.warning, std::nullopt);
    // A memo with text keeps its surrounding spaces; trimming only decides whether it counts as
    // blank, as checked further down.
    EXPECT_EQ(shown.memo, std::optional<std::string>("  rent "));
    EXPECT_FALSE(shown.discount_vsize);
    EXPECT_TRUE(shown.can_broadcast);

    // No change output: one output fewer, and a smaller size.
    p.state = state::Reviewing{bitcoin_review(60'000, 2'000, false)};
    shown = only<page::SendTxConfirm>(p.view(s.wallets));
    EXPECT_EQ(shown.output_count, 1u);
    EXPECT_LT(shown.size, vsize);

    // Ten times the fee must pass the amount; or the rate reach 300 sat/vB.
    struct Case {
        std::uint64_t amount;
        std::uint64_t fee;
        bool warned;
    };
    // Each pair sits on both sides of a limit. Ten times 101 is 1'010, which passes 1'000 but only
    // equals 1'010, so the second case stays quiet. The rate limit is inclusive: 300 times the
    // size warns, one satoshi less does not. The amount of 1'000'000 keeps the first rule out of
    // the last two cases for sizes up to 333. The size computed earlier still fits, since an
    // amount takes the same space whatever its value.
    const Case cases[] = {
        {1'000, 101, true},
        {1'010, 101, false},
        {1'000'000, 300 * vsize, true},
        {1'000'000, 300 * vsize - 1, false},
    };
    for (const auto& c : cases) {
        p.state = state::Reviewing{bitcoin_review(c.amount, c.fee)};
        shown = only<page::SendTxConfirm>(p.view(s.wallets));
        EXPECT_EQ(shown.warning.has_value(), c.warned) << c.amount << " " << c.fee;
        if (c.warned) {
            EXPECT_EQ(shown.warning,
                      std::optional<std::string>(
                          "The network fee is high. Check the fee rate before you send."));
        }
    }

    // While the request runs it cannot be broadcast again; a blank memo is not shown.
    p.memo = " \t ";
    // Signing and Broadcasting carry the same review as Reviewing and show the same page, with
    // only the button's permission withdrawn.
    p.state = state::Signing{bitcoin_review(60'000, 2'000)};
    shown = only<page::SendTxConfirm>(p.view(s.wallets));
    EXPECT_FALSE(shown.can_broadcast);
    EXPECT_EQ(shown.memo, std::nullopt);
    p.state = state::Broadcasting{bitcoin_review(60'000, 2'000)};
    EXPECT_FALSE(only<page::SendTxConfirm>(p.view(s.wallets)).can_broadcast);
}

// A Liquid review paying gold through a fee offer: the user's two coins, the service's coin,
// the recipient, the service's fee and change, and the user's gold change.
send_tx::Review payjoin_review(const elements::AssetId& fee_asset, std::uint64_t server_fee) {
    utxo_select::Res res;
    // The wallet puts in 500 gold. With a gold fee of 50 that equals the 300 paid, the fee, and
    // the change of 150.
    res.inputs = {
        utxo_select::Utxo{utxo_select::WalletType::Nested, kGold, 400, build::txid(3), 0},
        utxo_select::Utxo{utxo_select::WalletType::Native, kGold, 100, build::txid(4), 2}};
    // No coin of the wallet is L-BTC here, so the last recipient's 49'950 and the network fee of
    // 50 both come out of the service's coin.
    res.updated_recipients = {
        {utxo_select::RecipientAddress::known(liquid_to(3)), kGold, 300},
        {utxo_select::RecipientAddress::known(liquid_to(8)), fee_asset, server_fee},
        {utxo_select::RecipientAddress::known(liquid_to(9)), lbtc(), 49'950}};
    res.change = {utxo_select::Change{utxo_select::WalletType::Native, kGold, 150}};
    res.network_fee = 50;
    // The addresses follow the order of the recipients. The nested braces in Payjoin hold the
    // service's coin, which raises the input count from 2 to 3.
    build_tx::LiquidSelection selection{res,
                                        {liquid_to(3), liquid_to(8), liquid_to(9)},
                                        build_tx::Payjoin{"order-1", {{}}, fee_asset, server_fee}};
    return send_tx::Review{{liquid_out(kGold, 300)}, selection, false};
}

TEST(SendView, ALiquidConfirmationCountsTheServicesCoinAndShowsItsFee) {
    SendWallet s = wallet();
    send_tx::Model p = open_page(s.wallets);
    p.state = state::Reviewing{payjoin_review(kGold, 50)};
    auto shown = only<page::SendTxConfirm>(p.view(s.wallets));
    // The two wallet coins first, then the service's coin, which is weighed as a native input.
    const std::vector<utxo_select::WalletType> inputs = {utxo_select::WalletType::Nested,
                                                         utxo_select::WalletType::Native,
                                                         utxo_select::WalletType::Native};
    const std::vector<utxo_select::RecipientAddress> outputs = {
        utxo_select::RecipientAddress::known(liquid_to(3)),
        utxo_select::RecipientAddress::known(liquid_to(8)),
        utxo_select::RecipientAddress::known(liquid_to(9))};
    const std::vector<utxo_select::WalletType> change = {utxo_select::WalletType::Native};
    const auto vsize = (utxo_select::tx_weight(inputs, outputs, change) + 3) / 4;
    EXPECT_EQ(shown.size, vsize);
    EXPECT_EQ(shown.input_count, 3u);
    EXPECT_EQ(shown.output_count, 5u);  // three recipients, one change, the fee
    EXPECT_EQ(shown.fee_rate, fmt::format("{:.3f}", 50.0 / static_cast<double>(vsize)));
    EXPECT_EQ(shown.network_fee, "0.00000050");
    EXPECT_EQ(shown.fee_ticker, "tLBTC");
    // The service's fee is formatted with its own asset's decimals, 0 for gold, while the network
    // fee stays in L-BTC.
    EXPECT_EQ(shown.payjoin_fee, (page::PayjoinFee{"50", "GOLD"}));
    EXPECT_TRUE(shown.discount_vsize);
    // Liquid fees are never called high.
    EXPECT_EQ(shown.warning, std::nullopt);
    // The review lists just the payment the user entered, so the service's fee and change count as
    // outputs above but are not shown as recipients.
    ASSERT_EQ(shown.outputs.size(), 1u);
    EXPECT_EQ(shown.outputs[0].amount, "300");

    // A fee asset the wallet has no entry of: 8 decimals and the asset's whole id.
    p.state = state::Reviewing{payjoin_review(kStranger, 12'345)};
    shown = only<page::SendTxConfirm>(p.view(s.wallets));
    EXPECT_EQ(shown.payjoin_fee, (page::PayjoinFee{"0.00012345", kStranger.to_string()}));
}

TEST(SendView, TheSentPageShowsTheTxidAndAClosedWalletShowsNothing) {
    SendWallet s = wallet();
    send_tx::Model p = open_page(s.wallets);
    p.state = state::Sent{"abc"};
    EXPECT_EQ(only<page::SendTxSent>(p.view(s.wallets)).txid, "abc");

    // Each tag picks a state below, and 0 leaves the page as it was opened. The wallet lookup
    // comes before the state matters: even a sent page disappears when its wallet is not found.
    for (std::size_t tag : {0, 1, 2, 5}) {
        send_tx::Model q = open_page(s.wallets);
        if (tag == 1) q.state = state::AwaitingFeeOffer{};
        if (tag == 2) q.state = state::Reviewing{bitcoin_review(1'000, 10)};
        if (tag == 5) q.state = state::Sent{"abc"};
        Wallets none;
        EXPECT_TRUE(q.view(none).empty()) << tag;
    }

    // The application's stack loses the page with the wallet.
    Harness harness(accepted());
    Model& m = harness.model();
    // The page is opened after the move, from the wallets the model now owns, so its lookup runs
    // against the same map that is cleared below.
    m.wallets = std::move(s.wallets);
    m.send_tx = open_page(m.wallets);
    // Counts instead of using only(), because the application's stack may hold other pages besides
    // this one.
    const auto count = [&] {
        std::size_t n = 0;
        for (const auto& shown : m.view()) n += std::holds_alternative<page::SendTx>(shown);
        return n;
    };
    EXPECT_EQ(count(), 1u);
    // The model's send_tx is left set; the page vanishes because view no longer finds its wallet.
    m.wallets.clear();
    EXPECT_EQ(count(), 0u);
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
