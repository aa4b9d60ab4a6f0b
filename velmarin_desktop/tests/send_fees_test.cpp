// The send page's fee choice: Bitcoin rates typed or suggested, the texts of the suggestions,
// the asset that pays a Liquid fee with its fallbacks, and the tickers beside fees.
#include <gtest/gtest.h>

#include "velmarin_desktop/tests/send_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

using build::WalletContent;
using send_tx::FeeChoice;

const elements::AssetId kUsdt = build::asset(0x70);
const elements::AssetId kEuro = build::asset(0x71);

// Each text is read as thousandths of a sat/vB and divided by 4, which gives satoshis per 1000
// weight units because a vbyte is 4 weight units: " 12.5 " is trimmed, becomes 12500 thousandths
// and ends as 3125. A comma works as the decimal separator too.
TEST(SendFeeRate, ACustomRateIsReadInSatPerVbyteWithThreeDecimals) {
    struct Case {
        const char* text;
        std::expected<std::uint64_t, std::string> rate;
    };
    // The limits hold for the typed value, before the division. 5000.001 is 5'000'001 thousandths,
    // and a quarter of that rounds down to the same 1'250'000 that "5000" gives, so a limit tested
    // on the result would let it through.
    const Case cases[] = {
        {"1", 250},
        {"5000", 1'250'000},
        {" 12.5 ", 3'125},
        {"2,5", 625},
        {"1.001", 250},  // 1001 thousandths, divided by 4 and rounded down
        {"0.999", std::unexpected("the fee rate must be at least 1 sat/vB")},
        {"5000.001", std::unexpected("the fee rate must be at most 5000 sat/vB")},
        {"1.2345", std::unexpected("invalid fee rate: too many decimal places, at most 3 allowed")},
        {"", std::unexpected("invalid fee rate: amount is empty")},
        {"  ", std::unexpected("invalid fee rate: amount is empty")},
        {"0", std::unexpected("invalid fee rate: amount must be greater than zero")},
        {"-1", std::unexpected("invalid fee rate: invalid amount")},
    };
    for (const auto& c : cases) {
        FeeChoice choice;
        choice.selected = FeeChoice::Custom{};
        choice.custom_rate = c.text;
        // Comparing the whole std::expected checks the value of an accepted rate and the exact
        // error text of a refused one.
        EXPECT_EQ(choice.rate(), c.rate) << '"' << c.text << '"';
    }
}

// A preset is an index into the suggestions: 0 is fast, 1 normal, 2 slow. The suggestions are
// already in satoshis per 1000 weight units, so rate() hands them on without the division that
// typed text gets.
TEST(SendFeeRate, APresetNeedsTheSuggestionsAndTakesItsRateAsItIs) {
    FeeChoice choice;
    EXPECT_EQ(choice.selected,
              (std::variant<FeeChoice::Preset, FeeChoice::Custom>(FeeChoice::Preset{1})));
    EXPECT_EQ(choice.rate().error(), "the suggested fee rates are not available, enter one");
    EXPECT_TRUE(choice.presets().empty());
    choice.suggested = bdk::FeeEstimates{.fast = 1375, .normal = 1250, .slow = 251};
    EXPECT_EQ(choice.rate(), 1250u);
    choice.selected = FeeChoice::Preset{0};
    EXPECT_EQ(choice.rate(), 1375u);
    // An index past the three suggestions gives the same error as having no suggestions at all,
    // even though they are set here.
    choice.selected = FeeChoice::Preset{3};
    EXPECT_EQ(choice.rate().error(), "the suggested fee rates are not available, enter one");
    // The preset texts are rounded for display only. The slow rate 251 is 1.004 sat/vB and is
    // shown as "1", while rate() works from the stored number.
    const std::vector<ui::FeePreset> presets = {{"Fast", "5.5"}, {"Normal", "5"}, {"Slow", "1"}};
    EXPECT_EQ(choice.presets(), presets);
}

// The stored rate times 4 gives thousandths of a sat/vB, which are rounded to the nearest tenth:
// 262 is 1.048 and becomes "1", 263 is 1.052 and becomes "1.1". A tenth of zero is left out
// together with its point.
TEST(SendFeeRate, SuggestionsAreShownWithOneDecimalAndNoTrailingZero) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {1250, "5"}, {1375, "5.5"}, {300, "1.2"}, {251, "1"},
        {250, "1"},  {0, "0"},      {262, "1"},   {263, "1.1"},
    };
    for (const auto& [rate, text] : cases) EXPECT_EQ(send_tx::rate_text(rate), text) << rate;
}

TEST(SendFeeRate, ThePageChoosesPresetsOnlyAmongSuggestionsAndReviewsWithTheRate) {
    // The wallet has only a Bitcoin account, so the page opens on Bitcoin and no chain switch is
    // needed before the fee rate messages.
    SendWallet s(WalletContent(Network::Testnet).bitcoin(BtcAccount::P2wpkh));
    s.start(BtcAccount::P2wpkh).coin(BtcAccount::P2wpkh, 100'000);
    send_tx::Model page = open_page(s.wallets);
    ASSERT_EQ(page.chain, ui::Chain::Bitcoin);
    EXPECT_EQ(error_of(page.update(s.wallets, send_msg::SelectFeePreset{0})),
              "no such fee rate suggestion");
    page.fee_choice.suggested = bdk::FeeEstimates{.fast = 2500, .normal = 1000, .slow = 250};
    EXPECT_EQ(error_of(page.update(s.wallets, send_msg::SelectFeePreset{3})),
              "no such fee rate suggestion");
    EXPECT_TRUE(nothing(page.update(s.wallets, send_msg::SelectFeePreset{2})));
    EXPECT_EQ(page.fee_choice.selected,
              (std::variant<FeeChoice::Preset, FeeChoice::Custom>(FeeChoice::Preset{2})));

    ASSERT_TRUE(nothing(page.update(
        s.wallets, send_msg::AddOutput{bitcoin_to(3).to_string(), bitcoin_asset(), "0.0005"})));
    // The text is checked at review only.
    EXPECT_TRUE(nothing(page.update(s.wallets, send_msg::SetCustomFeeRate{"0,5"})));
    EXPECT_EQ(page.fee_choice.custom_rate, "0,5");
    // Preset 2 was selected before and has a valid rate, so this error shows that typing a custom
    // rate also selects it. "0,5" is 500 thousandths, below the minimum of 1000.
    EXPECT_EQ(error_of(page.update(s.wallets, send_msg::Review{})),
              "the fee rate must be at least 1 sat/vB");
    EXPECT_TRUE(std::holds_alternative<send_tx::state::Editing>(page.state));

    page.update(s.wallets, send_msg::SetCustomFeeRate{"2"});
    ASSERT_TRUE(nothing(page.update(s.wallets, send_msg::Review{})));
    const auto& review = std::get<send_tx::state::Reviewing>(page.state).review;
    // The review holds a variant of selections; on the Bitcoin chain it is the Bitcoin one, and
    // std::get throws if that ever changes.
    const auto& selection = std::get<build_tx::BitcoinSelection>(review.selection).selection;
    // 2 sat/vB on the selection's own weight, the change included.
    const auto weight = velmarin_common::btc_select::tx_weight(
        selection.inputs, std::vector{bitcoin_to(3)},
        selection.change ? std::optional(velmarin_common::btc_select::ScriptType::P2wpkh)
                         : std::nullopt);
    // 2 sat/vB is 500 satoshis per 1000 weight units, and the 999 rounds the fee up: a weight of
    // 561 would give 280.5, so 281 is paid. Rounding down would put the transaction slightly below
    // the chosen rate.
    EXPECT_EQ(selection.network_fee, (weight * 500 + 999) / 1000);
}

// A testnet wallet whose payjoin service takes USDt and EUR for fees.
SendWallet payjoin_wallet() {
    SendWallet s(WalletContent(Network::Testnet).liquid(Account::P2wpkh));
    s.start(Account::P2wpkh);
    // The service lists EUR first while balances() enters USDt first, so the tests can tell which
    // of the two orders a result follows.
    s.w().payjoin_assets = {kEuro, kUsdt};
    return s;
}

// Replaces the wallet's coins and balance entries, so a test can call it again to change what is
// held while the page keeps its choices. A zero amount adds no coin but still gets a balance
// entry. The coins go in before the entries because entry() stores what balance_of() returns at
// that moment.
void balances(SendWallet& s, std::uint64_t lbtc_value, std::uint64_t usdt, std::uint64_t euro) {
    auto& account = s.w().accounts.at(Account::P2wpkh);
    account.utxos.clear();
    s.w().balances.clear();
    if (lbtc_value) s.coin(Account::P2wpkh, lbtc(), lbtc_value);
    if (usdt) s.coin(Account::P2wpkh, kUsdt, usdt);
    if (euro) s.coin(Account::P2wpkh, kEuro, euro);
    s.entry(lbtc(), "tLBTC", 8).entry(kUsdt, "USDt", 8).entry(kEuro, "EURx", 2);
}

// L-BTC leads the list even when none is held. A payjoin asset is listed only while its balance is
// above zero: in the second step USDt is still accepted by the service and still has an entry, but
// has no coins.
TEST(SendFeeAsset, FeeAssetsAreLbtcThenTheHeldPayjoinAssetsInBalanceOrder) {
    SendWallet s = payjoin_wallet();
    balances(s, 0, 5, 7);
    EXPECT_EQ(send_tx::fee_assets(s.w()), (std::vector{lbtc(), kUsdt, kEuro}));
    balances(s, 1000, 0, 7);
    EXPECT_EQ(send_tx::fee_assets(s.w()), (std::vector{lbtc(), kEuro}));
    s.w().payjoin_assets.clear();
    EXPECT_EQ(send_tx::fee_assets(s.w()), (std::vector{lbtc()}));
}

TEST(SendFeeAsset, TheEffectiveFeeAssetFallsBackStepByStep) {
    SendWallet s = payjoin_wallet();
    balances(s, 0, 500, 0);
    send_tx::Model page = open_page(s.wallets);
    // No L-BTC and one payjoin asset: the fee is paid in it without any choice.
    EXPECT_EQ(page.fee_asset(s.w()), kUsdt);
    EXPECT_EQ(page.fee_ticker(s.w()), "USDt");

    // A choice holds while the asset can pay.
    balances(s, 9000, 500, 700);
    EXPECT_TRUE(nothing(page.update(s.wallets, send_msg::SetFeeAsset{kEuro})));
    EXPECT_EQ(page.fee_asset(s.w()), kEuro);
    EXPECT_EQ(page.fee_ticker(s.w()), "EURx");
    // Spent elsewhere: silently L-BTC again, while there is some.
    balances(s, 9000, 500, 0);
    // The choice of EUR is still stored in the page; only the effective asset changes, because
    // fee_asset() looks at the wallet on every call.
    EXPECT_EQ(page.fee_asset(s.w()), lbtc());
    EXPECT_EQ(page.fee_ticker(s.w()), "tLBTC");
    // Without L-BTC: the first payjoin asset an output sends, else the first payjoin asset.
    balances(s, 0, 500, 700);
    // EUR is held again here, so a choice left in place could explain the next result instead of
    // the output.
    page.fee_asset_choice.reset();
    page.outputs.push_back(send_tx::Output{send_tx::Output::Liquid{liquid_to(3), kEuro, 100}});
    EXPECT_EQ(page.fee_asset(s.w()), kEuro);
    page.outputs.clear();
    EXPECT_EQ(page.fee_asset(s.w()), kUsdt);
    // Only L-BTC left to list: L-BTC, even with none held, its ticker from the network.
    balances(s, 0, 0, 0);
    // With the balance entries gone too, the ticker can't be taken from an entry.
    s.w().balances.clear();
    EXPECT_EQ(page.fee_asset(s.w()), lbtc());
    EXPECT_EQ(page.fee_ticker(s.w()), "tLBTC");
}

// The outputs are EUR at 0, L-BTC at 1 and USDt at 2 and 3. When the deduction sits on an output
// of the old fee asset, it moves to the first output of the new one, so from 1 to 2 here.
TEST(SendFeeAsset, ChoosingTheFeeAssetMovesADeductionFromTheOldOne) {
    SendWallet s = payjoin_wallet();
    balances(s, 9000, 500, 700);
    send_tx::Model page = open_page(s.wallets);
    const auto add = [&](const elements::AssetId& asset) {
        page.outputs.push_back(send_tx::Output{send_tx::Output::Liquid{liquid_to(3), asset, 100}});
    };
    add(kEuro);
    add(lbtc());
    add(kUsdt);
    add(kUsdt);
    page.deduct_fee = 1;  // the L-BTC output, the fee asset now
    EXPECT_TRUE(nothing(page.update(s.wallets, send_msg::SetFeeAsset{kUsdt})));
    EXPECT_EQ(page.deduct_fee, std::optional<std::size_t>(2));
    // A deduction that named another asset's output stays.
    page.deduct_fee = 0;
    // The fee asset goes from USDt back to L-BTC, but output 0 sends EUR, which is neither of
    // them, so its index is left alone.
    EXPECT_TRUE(nothing(page.update(s.wallets, send_msg::SetFeeAsset{lbtc()})));
    EXPECT_EQ(page.deduct_fee, std::optional<std::size_t>(0));
    // No output of the new asset: no deduction.
    page.deduct_fee = 1;
    // Both USDt outputs go, which leaves EUR at 0 and L-BTC at 1.
    page.outputs.pop_back();
    page.outputs.pop_back();
    EXPECT_TRUE(nothing(page.update(s.wallets, send_msg::SetFeeAsset{kUsdt})));
    EXPECT_FALSE(page.deduct_fee.has_value());

    const auto before = page;
    // This asset is neither held nor taken by the payjoin service; the refusal must leave the
    // whole page as it was.
    EXPECT_EQ(error_of(page.update(s.wallets, send_msg::SetFeeAsset{build::asset(0x72)})),
              "the fee can't be paid in that asset");
    EXPECT_EQ(page, before);
    page.chain = ui::Chain::Bitcoin;
    // USDt was accepted a moment ago on Liquid, so it is the chain alone that refuses it here.
    EXPECT_EQ(error_of(page.update(s.wallets, send_msg::SetFeeAsset{kUsdt})),
              "the fee asset is chosen for Liquid transactions");
}

TEST(SendFeeTicker, TickersGoByChainAndNetwork) {
    struct Case {
        Network network;
        const char* bitcoin;
        const char* liquid;
    };
    const Case cases[] = {
        {Network::Mainnet, "BTC", "LBTC"},
        {Network::Testnet, "tBTC", "tLBTC"},
        {Network::Regtest, "rBTC", "rLBTC"},
    };
    for (const auto& c : cases) {
        // No balance entries are made, so the tickers depend on the network and the chain alone.
        SendWallet s(WalletContent(c.network).liquid(Account::P2wpkh).bitcoin(BtcAccount::P2wpkh));
        EXPECT_EQ(send_tx::network_fee_ticker(s.w(), ui::Chain::Bitcoin), c.bitcoin);
        EXPECT_EQ(send_tx::network_fee_ticker(s.w(), ui::Chain::Liquid), c.liquid);
        // With accounts on both chains the page opens on Liquid; the Bitcoin ticker is then read
        // after setting the chain by hand.
        send_tx::Model page = open_page(s.wallets);
        EXPECT_EQ(page.fee_ticker(s.w()), c.liquid);
        page.chain = ui::Chain::Bitcoin;
        EXPECT_EQ(page.fee_ticker(s.w()), c.bitcoin);
    }
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
