// The peg dialog's page in each stage: the form with its sides, address check, amounts, fee
// choices and rows; the created order; the sent notice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generated/velmarin_desktop/model_texts.h"
#include "velmarin_desktop/src/model/peg/fee_rates.h"
#include "velmarin_desktop/src/model/peg/sides.h"
#include "velmarin_desktop/tests/peg_fixture.h"
#include "velmarin_wallet/src/amount.h"

namespace velmarin_desktop::model::testing {
namespace {

using namespace peg_test;
using ui::Chain;
namespace label = texts::peg::label;

// Formats an amount with eight decimals. The calls to value() throw if 8 is refused as a
// precision, which fails the test instead of comparing wrong text.
std::string eight(std::uint64_t amount) {
    return velmarin_wallet::amount::format_amount(
        amount, velmarin_wallet::amount::AssetPrecision::try_from(8).value());
}

// Turns the entries into page choices in the same order, so a comparison with the page checks the
// order of the list as well as its labels and ids.
std::vector<ui::PegChoice> choices(const std::vector<peg::Entry>& entries) {
    std::vector<ui::PegChoice> out;
    for (const auto& entry : entries) out.push_back({entry.label, entry.id});
    return out;
}

// Each test gets a fresh fixture, so changes to the wallets or the dialog do not reach the next
// test. The dialog is built from the selectors, and members are initialised in the order of
// declaration, so the selectors must stay declared above it.
struct PegView : ::testing::Test {
    Wallets wallets = wallets_of(savings().take(), spending().take());
    FixedFeeSelectors fixed;
    peg::Model dialog = peg_test::dialog(fixed);

    // The wallet that the tests use as sender, side(1, ...). The lookup throws when the id is
    // absent, so it must not be called once a test has cleared the wallets.
    wallet::Wallet& w() { return wallets.at(DbId{1}); }
    // Renders the dialog anew on each call, so a page shows the dialog and wallets as they are at
    // that moment. A wrong page count is only recorded by EXPECT_EQ; at(0) then throws on an empty
    // list, and std::get throws when the page is of another stage.
    ui::page::Peg form() {
        const auto pages = dialog.view(wallets);
        EXPECT_EQ(pages.size(), 1u);
        return std::get<ui::page::Peg>(pages.at(0));
    }
    // A form without amounts fails the expectation and then gives default amounts, so the checks
    // that follow can run without reading an empty optional.
    ui::PegAmounts amounts() {
        const auto page = form();
        EXPECT_TRUE(page.amounts.has_value());
        return page.amounts.value_or(ui::PegAmounts{});
    }
};

// The expected amounts and rows come from the dialog's own calculation on the same input. The test
// therefore proves that the page passes results on, not that the arithmetic is right.
TEST_F(PegView, TheFormOfAWalletSenderShowsItsSidesAndTheCalculation) {
    dialog.from = side(1, Chain::Liquid);
    dialog.amount = "0.1";
    const ui::page::Peg page = form();
    EXPECT_EQ(page.from_choices, choices(peg::from_entries(wallets)));
    EXPECT_EQ(page.from, side(1, Chain::Liquid));
    EXPECT_EQ(page.to_choices, choices(peg::to_entries(wallets, side(1, Chain::Liquid))));
    // Nothing chosen: the sender's own other chain.
    EXPECT_EQ(page.to, side(1, Chain::Bitcoin));
    // Liquid to Bitcoin is the peg-out direction.
    EXPECT_EQ(page.peg_out, true);
    EXPECT_EQ(page.address, "");
    EXPECT_EQ(page.address_error, std::nullopt);
    EXPECT_FALSE(page.requesting);

    const auto calculation = dialog.calc(w(), false).value();
    ASSERT_TRUE(calculation.amounts.has_value());
    ui::PegAmounts expected;
    expected.send_ticker = "tLBTC";
    expected.recv_ticker = "tBTC";
    // The typed side keeps the user's text, "0.1", and is not padded to eight decimals. Only the
    // computed side goes through the formatter.
    expected.send_amount = "0.1";
    expected.recv_amount = eight(calculation.amounts->recv_amount);
    expected.fee_title = texts::peg::title::btc_payout_fee_rate();
    // The two server rates take rows 0 and 1, and the custom choice is appended as row 2.
    expected.fee_rates = {peg::fee_rate_label({1, {2.5}}), peg::fee_rate_label({6, {1.0}}),
                          texts::peg::fee_rate::custom()};
    expected.rows = calculation.rows;
    // No row was chosen in the dialog, so a peg-out selects the first server rate.
    expected.fee_rate_index = 0;
    expected.ready = true;
    // The whole struct is compared, so each field not set above must still hold its default.
    EXPECT_EQ(page.amounts, expected);

    // The receive amount typed: the page shows the total to send beside it.
    dialog.amount_is_recv = true;
    // The revision is handed through to the page unchanged, as the check for 4 below shows.
    dialog.amount_rev = 4;
    const auto typed_recv = dialog.calc(w(), false).value();
    const ui::PegAmounts recv = amounts();
    EXPECT_EQ(recv.recv_amount, "0.1");
    // With the receive side typed, the computed side is the total, not the peg amount.
    EXPECT_EQ(recv.send_amount, eight(typed_recv.amounts->total));
    EXPECT_EQ(recv.amount_rev, 4u);
    EXPECT_TRUE(recv.amount_is_recv);

    // The custom rate is the row after the server's.
    dialog.fee_rate_index = 2;
    dialog.custom_fee_rate = "3";
    EXPECT_TRUE(amounts().custom_fee);
    EXPECT_EQ(amounts().fee_rate_index, 2u);
}

// An empty amount and a too small one both block the form, but only the second is an error.
TEST_F(PegView, WithoutAnAmountOrWithAnErrorTheFormIsNotReady) {
    dialog.from = side(1, Chain::Liquid);
    const auto empty = amounts();
    // The calculation succeeds without an amount and still has rows to show; it is not the failing
    // case that gets placeholder rows.
    EXPECT_EQ(empty.rows, dialog.calc(w(), false)->rows);
    EXPECT_EQ(empty.send_amount, "");
    EXPECT_EQ(empty.recv_amount, "");
    EXPECT_EQ(empty.error, std::nullopt);
    EXPECT_FALSE(empty.ready);

    // With eight decimals this is 1,000 units, under the minimum of 0.00010000, which is 10,000
    // units.
    dialog.amount = "0.00001";
    const auto below = amounts();
    EXPECT_EQ(below.error,
              texts::peg::error::below_min({.amount = "0.00010000", .ticker = "tLBTC"}));
    // The receive amount is still computed and shown beside the error, so an error does not imply
    // an empty side.
    EXPECT_NE(below.recv_amount, "");
    EXPECT_FALSE(below.ready);
}

// The rows keep the labels of the chosen direction with a dash as value, so the layout is there
// before the numbers are. The row for the payout time appears only when the server has given a
// payout balance.
TEST_F(PegView, PlaceholderRowsStandInWhileTheCalculationFails) {
    namespace sv = velmarin_api::subscribed_value;
    struct Case {
        const char* what;
        ui::PegChoiceId from;
        bool balance;  // the server says how much it can pay out at once
        std::vector<ui::PegFeeRow> rows;
    };
    const std::string dash = "-";
    const Case cases[] = {
        {"peg-out",
         side(1, Chain::Liquid),
         false,
         {{label::liquid_network_fee(), dash},
          {label::velmarin_fee(), dash},
          {label::btc_payout_fee(), dash}}},
        {"peg-out with the payout balance",
         side(1, Chain::Liquid),
         true,
         {{label::liquid_network_fee(), dash},
          {label::velmarin_fee(), dash},
          {label::btc_payout_fee(), dash},
          {label::paid_after(), dash}}},
        {"peg-in",
         side(1, Chain::Bitcoin),
         false,
         {{label::btc_network_fee(), dash},
          {label::velmarin_fixed_fee(), dash},
          {label::velmarin_fee(), dash}}},
        {"peg-in with the payout balance",
         side(1, Chain::Bitcoin),
         true,
         {{label::btc_network_fee(), dash},
          {label::velmarin_fixed_fee(), dash},
          {label::velmarin_fee(), dash},
          {label::paid_after(), dash}}},
    };
    for (const Case& c : cases) {
        // Without the subscribed values the calculation has no server fees and fails. Clearing in
        // each round also drops the balances that an earlier case put in.
        w().subscribed_values.clear();
        // Both balances are added whatever the direction, and neither supplies the fees, so the
        // calculation still fails and only the extra row appears.
        if (c.balance) {
            w().subscribed_values.emplace(SubscribedValueType::PegInWalletBalance,
                                          sv::PegInWalletBalance{5});
            w().subscribed_values.emplace(SubscribedValueType::PegOutWalletBalance,
                                          sv::PegOutWalletBalance{5});
        }
        dialog.from = c.from;
        dialog.amount = "0.1";
        const auto shown = amounts();
        EXPECT_EQ(shown.rows, c.rows) << c.what;
        EXPECT_EQ(shown.error, texts::peg::status::waiting_server_fees()) << c.what;
        EXPECT_EQ(shown.notice, std::nullopt) << c.what;
        // The typed amount survives the failed calculation, while the computed side stays empty.
        EXPECT_EQ(shown.send_amount, "0.1") << c.what;
        EXPECT_EQ(shown.recv_amount, "") << c.what;
        EXPECT_FALSE(shown.ready) << c.what;
    }
    // Called directly with no payout balance, the helper gives one dashed row for each label, in
    // order, and adds nothing.
    EXPECT_EQ(peg::Model::placeholder_rows({"a", "b", "c"}, std::nullopt),
              (std::vector<ui::PegFeeRow>{{"a", dash}, {"b", dash}, {"c", dash}}));
}

TEST_F(PegView, PegInRateChoicesFollowTheEstimatesAndTheChosenRow) {
    namespace preset = texts::common::fee_preset;
    const std::string custom = texts::peg::fee_rate::custom();
    // The labels before any estimate is ready: three presets at rows 0 to 2 and the custom choice
    // at row 3.
    const std::vector<std::string> bare{preset::fast(), preset::normal(), preset::slow(), custom};
    // The estimates below appear divided by 250: 2,000 gives 8, 1,100 gives 4.4 and 250 gives 1
    // sat/vB.
    const std::vector<std::string> with_rates{preset::fast() + " (8 sat/vB)",
                                              preset::normal() + " (4.4 sat/vB)",
                                              preset::slow() + " (1 sat/vB)", custom};
    struct Case {
        const char* what;
        std::optional<peg::Estimates> estimates;
        std::optional<std::size_t> index;
        std::vector<std::string> labels;
        std::uint32_t selected;
        bool custom_fee;
    };
    const peg::Estimates ready = peg::estimates::Ready{2'000, 1'100, 250};
    // An unset row or one past the end selects row 1, the normal preset. After a failure the list
    // holds a single entry, so the selection is row 0 even though row 1 was chosen.
    const Case cases[] = {
        {"not asked yet", std::nullopt, std::nullopt, bare, 1, false},
        {"asked", peg::estimates::Requested{}, 0, bare, 0, false},
        {"ready, the normal row by default", ready, std::nullopt, with_rates, 1, false},
        {"ready, the custom row", ready, 3, with_rates, 3, true},
        {"a row past the custom one picks the normal one", ready, 7, with_rates, 1, false},
        // Without estimates only a typed rate can price the transaction.
        {"failed, whatever row", peg::estimates::Failed{}, 1, {custom}, 0, true},
    };
    dialog.from = side(1, Chain::Bitcoin);
    for (const Case& c : cases) {
        // The map must be emptied first, because emplace does not replace an entry that is already
        // there and the estimates of the previous case would stay.
        dialog.estimates.clear();
        // Estimates are kept by the id of the sending wallet. No entry at all stands for estimates
        // not asked for yet.
        if (c.estimates) dialog.estimates.emplace(DbId{1}, *c.estimates);
        dialog.fee_rate_index = c.index;
        const auto shown = amounts();
        EXPECT_EQ(shown.fee_title, texts::peg::title::btc_network_fee_rate()) << c.what;
        EXPECT_EQ(shown.fee_rates, c.labels) << c.what;
        EXPECT_EQ(shown.fee_rate_index, c.selected) << c.what;
        EXPECT_EQ(shown.custom_fee, c.custom_fee) << c.what;
        EXPECT_EQ(shown.send_ticker, "tBTC") << c.what;
        EXPECT_EQ(shown.recv_ticker, "tLBTC") << c.what;
    }
    const peg::Estimates requested = peg::estimates::Requested{};
    // The helper returns the presets alone, and the custom choice is added by the view, hence the
    // last label is dropped from the expected lists. A null pointer means no estimates and gives
    // the same labels as a pending request.
    EXPECT_EQ(peg::Model::fee_rates(nullptr),
              (std::vector<std::string>{bare.begin(), bare.end() - 1}));
    EXPECT_EQ(peg::Model::fee_rates(&requested), peg::Model::fee_rates(nullptr));
    EXPECT_EQ(peg::Model::fee_rates(&ready),
              (std::vector<std::string>{with_rates.begin(), with_rates.end() - 1}));
}

// Peg-out rates come from the server status. Without it even the custom choice is missing, unlike
// a peg-in whose estimates failed, and the selected index is empty rather than 0.
TEST_F(PegView, APegOutWithoutServerRatesHasNoRateChoice) {
    w().server_status.reset();
    dialog.from = side(1, Chain::Liquid);
    const auto shown = amounts();
    EXPECT_TRUE(shown.fee_rates.empty());
    EXPECT_EQ(shown.fee_rate_index, std::nullopt);
    EXPECT_FALSE(shown.custom_fee);
    EXPECT_EQ(shown.error, texts::peg::status::waiting_server_fee_rates());
}

// With an outside sender the receiver alone sets the direction: a Bitcoin side makes it a peg-out,
// a Liquid side a peg-in. A typed address is not accepted as receiver here and falls back to the
// first wallet side.
TEST_F(PegView, SomeoneElseSendsWithoutAmountsInTheDirectionOfTheReceiver) {
    dialog.from = ui::peg_choice::External{};
    struct Case {
        std::optional<ui::PegChoiceId> to;
        std::optional<ui::PegChoiceId> shown;
        std::optional<bool> peg_out;
    };
    const Case cases[] = {
        {std::nullopt, side(1, Chain::Liquid), false},  // the first wallet side
        {side(2, Chain::Bitcoin), side(2, Chain::Bitcoin), true},
        {side(2, Chain::Liquid), side(2, Chain::Liquid), false},
        {ui::peg_choice::Address{}, side(1, Chain::Liquid), false},
    };
    for (const Case& c : cases) {
        dialog.to = c.to;
        const auto page = form();
        EXPECT_EQ(page.from, ui::PegChoiceId(ui::peg_choice::External{}));
        EXPECT_EQ(page.to, c.shown);
        EXPECT_EQ(page.peg_out, c.peg_out);
        EXPECT_EQ(page.amounts, std::nullopt);
    }
    // No wallet can receive: the direction stays open.
    wallets.clear();
    // The sender choices are still compared with the entries for no wallets, while the receiver
    // list is empty, so neither a receiver nor a direction can be derived.
    const auto page = form();
    EXPECT_EQ(page.from_choices, choices(peg::from_entries(wallets)));
    EXPECT_TRUE(page.to_choices.empty());
    EXPECT_EQ(page.to, std::nullopt);
    EXPECT_EQ(page.peg_out, std::nullopt);
}

// The sender is on Liquid, so the typed address must be a Bitcoin one; the Liquid address in the
// third case gives the error of the chain check.
TEST_F(PegView, OnlyATypedAddressIsCheckedAndBlanksAreNoErrorYet) {
    dialog.from = side(1, Chain::Liquid);
    struct Case {
        const char* what;
        std::optional<ui::PegChoiceId> to;
        std::string address;
        std::optional<std::string> error;
    };
    const std::string liquid = liquid_address(AddressKind::P2wpkh, Network::Testnet);
    const Case cases[] = {
        {"blanks", ui::peg_choice::Address{}, "  \t", std::nullopt},
        {"a valid address among blanks", ui::peg_choice::Address{},
         " " + btc_address(AddressKind::P2wpkh, Network::Testnet) + " ", std::nullopt},
        {"an address of the other chain", ui::peg_choice::Address{}, liquid,
         peg::check_chain_address(Network::Testnet, true, liquid).error()},
        {"a wallet receives: the text is not looked at", side(2, Chain::Bitcoin), "x",
         std::nullopt},
    };
    for (const Case& c : cases) {
        dialog.to = c.to;
        dialog.address = c.address;
        const auto page = form();
        // The page returns the text exactly as typed, blanks included, even where the check
        // accepts the address inside them.
        EXPECT_EQ(page.address, c.address) << c.what;
        EXPECT_EQ(page.address_error, c.error) << c.what;
    }
}

// The stages are set directly on the dialog, so no request or transaction is needed to reach them.
TEST_F(PegView, EachStageHasItsPage) {
    dialog.from = side(1, Chain::Liquid);
    dialog.amount = "0.1";
    peg::Pending pending;
    pending.from_label = "savings · tLBTC (1.00000000 tLBTC)";
    pending.to_label = "spending · Bitcoin P2TR";
    pending.recv_addr = btc_address(AddressKind::P2tr, Network::Testnet);
    pending.selection = peg::Selection{peg::Selection::Liquid{}};
    // The total is the peg amount plus the network fee: 10,000,000 + 141 = 10,000,141.
    pending.total = 10'000'141;
    pending.network_fee = 141;
    pending.peg_amount = 10'000'000;
    pending.recv_amount = 9'989'500;
    pending.wallet = DbId{1};
    pending.network = Network::Testnet;

    // While the request runs the page is still the form, marked as requesting.
    dialog.state = peg::state::Requesting{pending, peg::RequestId{5}};
    EXPECT_TRUE(form().requesting);

    // The order id is 32 bytes of 0xab, which the page shows as 64 hex digits.
    peg::Order order{pending, liquid_address(AddressKind::P2wpkh, Network::Testnet),
                     build::order_id(0xab), 1'000, ui::TxStage::Ready};
    dialog.state = peg::state::Created{order};
    ui::PegOrder expected{.from = pending.from_label,
                          .to = pending.to_label,
                          .peg_address = order.peg_addr,
                          .recv_address = pending.recv_addr,
                          .order_id =
                              "abababababababababababababababab"
                              "abababababababababababababababab",
                          .rows = {{label::send(), "0.10000141 tLBTC"},
                                   {label::liquid_network_fee(), "0.00000141 tLBTC"},
                                   {label::peg_amount(), "0.10000000 tLBTC"},
                                   {label::receive(), "0.09989500 tBTC"}},
                          .peg_out = true,
                          .tx_stage = ui::TxStage::Ready};
    // Comparing the full list also proves that the created stage has exactly one page. The labels
    // come from the pending data as stored, not from the wallets.
    EXPECT_EQ(dialog.view(wallets), ui::Pages{expected});

    // A peg-in names the Bitcoin network fee, and tickers swap sides.
    order.pending.peg_in = true;
    // The direction and the selection are changed together, and the state is then set again from
    // the changed order.
    order.pending.selection = peg::Selection{peg::Selection::Bitcoin{}};
    order.tx_stage = ui::TxStage::Signing;
    dialog.state = peg::state::Created{order};
    const auto peg_in = std::get<ui::PegOrder>(dialog.view(wallets).at(0));
    // The rows keep their places in both directions: the network fee is row 1 and the received
    // amount is row 3.
    EXPECT_EQ(peg_in.rows.at(1), (ui::PegFeeRow{label::btc_network_fee(), "0.00000141 tBTC"}));
    EXPECT_EQ(peg_in.rows.at(3), (ui::PegFeeRow{label::receive(), "0.09989500 tLBTC"}));
    EXPECT_FALSE(peg_in.peg_out);
    EXPECT_EQ(peg_in.tx_stage, ui::TxStage::Signing);

    // Paid by someone else: nothing of the funding transaction to show.
    order.pending.selection.reset();
    // Without a selection the rows are left out altogether, though the pending data still holds
    // the amounts.
    order.tx_stage = ui::TxStage::External;
    dialog.state = peg::state::Created{order};
    const auto external = std::get<ui::PegOrder>(dialog.view(wallets).at(0));
    EXPECT_TRUE(external.rows.empty());
    EXPECT_EQ(external.tx_stage, ui::TxStage::External);

    // The page carries the opposite of the flag in the state, so both values are checked.
    dialog.state = peg::state::Sent{"00ff", true};
    EXPECT_EQ(dialog.view(wallets), ui::Pages{(ui::page::PegSent{"00ff", false})});
    dialog.state = peg::state::Sent{"00ff", false};
    EXPECT_EQ(dialog.view(wallets), ui::Pages{(ui::page::PegSent{"00ff", true})});
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
