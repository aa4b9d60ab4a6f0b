// The peg form's state machine: opening, every message in every stage, the sides, Continue's
// checks in their order, the order request it makes, Send, and the address checks of the
// receiving and the peg addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/overloaded.h"
#include "testing/support/vector_loader/src/vector_loader.h"
#include "velmarin_api/src/message.h"
#include "velmarin_desktop/src/model/peg/sides.h"
#include "velmarin_desktop/tests/peg_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

using namespace peg_test;
using ui::Chain;
using O = peg::Outcome;
namespace msg = ui::peg_msg;

// One line per outcome, for comparing what `update` asked for.
std::string describe(const O& outcome) {
    // Every lambda returns std::string because std::visit needs one return type from all
    // alternatives; that is why the bare names are wrapped rather than returned as literals. There
    // is no catch-all lambda, so a new outcome kind does not compile here until it has its own
    // text.
    return std::visit(
        base::Overloaded{
            [](const O::None&) { return std::string("None"); },
            [](const O::Many& many) {
                // Calls itself for the inner outcomes and ends each with a semicolon, so a list of
                // Close and None reads "Many[Close;None;]" and an empty list "Many[]".
                std::string text = "Many[";
                for (const auto& inner : many.list) text += describe(inner) + ";";
                return text + "]";
            },
            [](const O::Close&) { return std::string("Close"); },
            [](const O::StoreOrder& store) {
                // Only the wallet id goes into the text. Two orders that differ in anything else
                // compare equal here, so a test that cares about the rest has to look into the
                // outcome itself.
                return "StoreOrder " + std::to_string(store.wallet.value);
            },
            [](const O::Error& error) { return "Error " + error.text; },
            [](const O::FetchEstimates& fetch) {
                return "FetchEstimates " + std::to_string(fetch.wallet.value);
            },
            [](const O::RequestAddress& request) {
                // The chain is printed because it decides which kind of address is wanted: a
                // peg-out to wallet 2 gives "RequestAddress 2 Bitcoin".
                return "RequestAddress " + std::to_string(request.wallet.value) +
                       (request.chain == Chain::Liquid ? " Liquid" : " Bitcoin");
            },
            [](const O::Peg& peg) { return "Peg " + std::to_string(peg.wallet.value); },
            [](const O::CreateLiquidTx& create) {
                return "CreateLiquidTx " + std::to_string(create.wallet.value);
            },
            [](const O::CreateBitcoinTx& create) {
                return "CreateBitcoinTx " + std::to_string(create.wallet.value);
            },
            [](const O::BroadcastLiquid&) { return std::string("BroadcastLiquid"); },
            [](const O::BroadcastBitcoin&) { return std::string("BroadcastBitcoin"); },
        },
        outcome.kind);
}

// Builds the same text that `describe` gives for an Error outcome, so the case tables can hold
// plain strings and compare them directly. The prefix here and the one in `describe` must stay the
// same.
std::string error(std::string text) {
    return "Error " + text;
}

// The address parsers' own texts, which the checks pass on.
std::string bitcoin_refusal(std::string_view text) {
    // Only for texts that the parser refuses: the error is read without asking first whether
    // parsing failed.
    return bitcoin::Address::parse(text).error().what();
}
// The Liquid counterpart, with the same precondition: the text must not parse as a Liquid address.
std::string liquid_refusal(std::string_view text) {
    return elements::Address::parse(text).error().what();
}

// Everything of the dialog a message may change.
struct Snapshot {
    // An empty choice means that nothing has been picked, which is how `to` stands after opening.
    std::optional<ui::PegChoiceId> from, to;
    std::string address, amount, custom_fee_rate;
    std::optional<std::size_t> fee_rate_index;
    // The cases below expect this to rise by one when the form itself replaces the amount, as on
    // Max or a change of side, and to stay put when the user types.
    std::uint32_t amount_rev = 0;
    // Tells which end of the peg the typed amount means: a receive amount sets it, a send amount
    // or Max clears it.
    bool amount_is_recv = false;
    peg::State state;
    // Compares all the fields, the state included, so a field added to the struct is at once
    // covered by every test that compares snapshots. Estimates and selectors are not part of it
    // and need checks of their own.
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};
Snapshot snapshot(const peg::Model& m) {
    // The fields are filled by position. Three of them are strings, so swapping two of those here
    // would still compile and would only mix up the comparison.
    return {m.from,           m.to,         m.address,        m.amount, m.custom_fee_rate,
            m.fee_rate_index, m.amount_rev, m.amount_is_recv, m.state};
}

// Wallets 1 and 2 of the fixture, and wallet 3 watch-only.
Wallets two_wallets() {
    // Each call builds the wallets anew, so a test that has closed or altered a wallet gets the
    // starting state back by assigning the result again.
    return wallets_of(savings().take(), spending().take(),
                      WalletBuilder(3, "/w/watch.vmk").watch_only().liquid(Account::P2wpkh).take());
}

// GoogleTest makes a new fixture object for each test, so what one test does to `wallets` does not
// reach the next. Within a test the changes stay, and table rows that alter the wallets need them
// restored.
struct PegForm : ::testing::Test {
    // Every `update` gets this member as it stands at that moment, so a test can change a wallet
    // between two messages and the dialog meets the change on the next one.
    Wallets wallets = two_wallets();
    FixedFeeSelectors fixed;

    // A dialog as the core opens it on the shown wallet, with counting selectors.
    peg::Model open(std::optional<std::uint64_t> shown = 1) {
        // The opening outcome is dropped here. The test of opening calls peg::Model::open itself
        // because it needs that outcome.
        auto [dialog, outcome] =
            peg::Model::open(shown ? std::optional(DbId{*shown}) : std::nullopt, wallets);
        // Set after opening and before any message, so the coin selections that later messages
        // cause go through the selectors that count.
        dialog.selectors = fixed.selectors();
        // The move is needed: `dialog` is a structured binding, not a local variable, so a plain
        // return would copy the model.
        return std::move(dialog);
    }
    O update(peg::Model& dialog, ui::UiPeg message) { return dialog.update(wallets, message); }

    // A dialog that Continue took to its order request: a peg-out of 0.1 LBTC from wallet 1.
    peg::Model requesting(ui::PegChoiceId to = side(2, Chain::Bitcoin)) {
        // The dialog opens with wallet 1's Liquid side as sender, so a Bitcoin receiver makes this
        // a peg-out. Passing another `to` changes only the receiver.
        peg::Model dialog = open();
        EXPECT_EQ(describe(update(dialog, msg::SetTo{to})), "None");
        update(dialog, msg::SetSendAmount{"0.1"});
        const O asked = update(dialog, msg::Continue{});
        // An EXPECT and not an ASSERT, because ASSERT macros return without a value and cannot be
        // used in a function that returns the model. On failure the outcome of Continue is
        // printed, which names the check that refused.
        EXPECT_TRUE(std::holds_alternative<peg::state::Requesting>(dialog.state))
            << describe(asked);
        return dialog;
    }
    peg::RequestId request_id(const peg::Model& dialog) {
        // std::get throws std::bad_variant_access in any other stage, so call this only while the
        // dialog is still Requesting.
        return std::get<peg::state::Requesting>(dialog.state).id;
    }
    // The same order created by the server, its peg address `peg_addr`.
    peg::Model created(std::string peg_addr = liquid_address(AddressKind::P2wpkh,
                                                             Network::Testnet)) {
        peg::Model dialog = requesting();
        // Taken before the answers are applied: both must carry the id of this request, and once
        // the order is created the state no longer holds a Requesting to read it from.
        const auto id = request_id(dialog);
        const std::string payout = btc_address(AddressKind::P2wpkh, Network::Testnet);
        // The address was asked of the receiving wallet 2, yet the order that follows is wallet
        // 1's, since in a peg between two own wallets the sender places it.
        EXPECT_EQ(describe(dialog.address_ready(id, payout)), "Peg 1");
        velmarin_api::PegResponse answer;
        answer.order_id = build::order_id(9);
        // The address the wallet has to fund. A peg-out is paid in Liquid, hence the Liquid
        // address by default; a test may pass another one.
        answer.peg_addr = std::move(peg_addr);
        // The epoch serves as a fixed time, so the resulting order does not depend on when the
        // test runs. The outcome is dropped, and callers look at the state instead.
        dialog.peg_created(wallets, id, answer, std::chrono::system_clock::time_point{});
        return dialog;
    }
};

TEST_F(PegForm, OpensOnTheShownWalletsFirstSendingSide) {
    struct Case {
        const char* what;
        std::optional<std::uint64_t> shown;
        std::optional<ui::PegChoiceId> from;
    };
    // The last three rows show that there is no fallback: when the shown wallet cannot send or is
    // not there, the sender stays empty although wallets 1 and 2 could send.
    const Case cases[] = {
        {"the shown wallet's Liquid side comes first", 1, side(1, Chain::Liquid)},
        {"no wallet shown", std::nullopt, std::nullopt},
        {"a watch-only wallet sends nothing", 3, std::nullopt},
        {"a wallet that is not open", 8, std::nullopt},
    };
    for (const Case& c : cases) {
        // Goes round the fixture's `open`, which would throw away the outcome checked at the end
        // of the loop.
        const auto [dialog, outcome] =
            peg::Model::open(c.shown ? std::optional(DbId{*c.shown}) : std::nullopt, wallets);
        EXPECT_EQ(dialog.from, c.from) << c.what;
        EXPECT_EQ(dialog.to, std::nullopt) << c.what;
        EXPECT_TRUE(std::holds_alternative<peg::state::Edit>(dialog.state)) << c.what;
        EXPECT_TRUE(dialog.amount.empty() && dialog.address.empty()) << c.what;
        EXPECT_EQ(describe(outcome), "None") << c.what;
    }
    // A wallet whose first side is its Bitcoin one asks for that side's fee estimates at once.
    wallets = wallets_of(WalletBuilder(4, "/w/btc.vmk").bitcoin(BtcAccount::P2wpkh).take());
    auto [btc_dialog, asked] = peg::Model::open(DbId{4}, wallets);
    EXPECT_EQ(btc_dialog.from, side(4, Chain::Bitcoin));
    EXPECT_EQ(describe(asked), "FetchEstimates 4");
    // The estimates are kept by wallet id. `at` throws when there is no entry, so this also proves
    // that the request was recorded when the dialog opened, and not only returned as an outcome.
    EXPECT_TRUE(
        std::holds_alternative<peg::estimates::Requested>(btc_dialog.estimates.at(DbId{4})));
}

TEST_F(PegForm, EditTakesEveryMessage) {
    struct Case {
        const char* what;
        ui::UiPeg message;
        std::string outcome;
        // Edits a copy of the snapshot taken before the message. Whatever it leaves alone is
        // thereby expected to stay as it was, so an empty function means that nothing may change.
        std::function<void(Snapshot&)> change;
    };
    // The whole balance of wallet 1's Liquid side, the same figure that the sender's label shows
    // in the test of the settled order. The text Max fills in has no network fee taken off.
    const std::string max_text = "1.00000000";
    const Case cases[] = {
        {"Close", ui::page_msg::Close{}, "Close", [](Snapshot&) {}},
        {"the side in effect", msg::SetFrom{side(1, Chain::Liquid)}, "None",
         [](Snapshot& s) { s.from = side(1, Chain::Liquid); }},
        // Another side clears what was typed for the first; its estimates are asked for.
        {"another side", msg::SetFrom{side(1, Chain::Bitcoin)}, "FetchEstimates 1",
         [](Snapshot& s) {
             // Compare the row for the side in effect, where the amount survives. Here amount and
             // fee-rate row go and the revision rises, but `amount_is_recv` is not listed and so
             // must keep its value of true.
             s.from = side(1, Chain::Bitcoin);
             s.amount.clear();
             s.fee_rate_index.reset();
             ++s.amount_rev;
         }},
        {"a side not offered", msg::SetFrom{side(3, Chain::Liquid)},
         error(texts::peg::error::sender_unavailable()), [](Snapshot&) {}},
        {"a receiver", msg::SetTo{side(2, Chain::Bitcoin)}, "None",
         [](Snapshot& s) { s.to = side(2, Chain::Bitcoin); }},
        {"a receiver not offered", msg::SetTo{side(2, Chain::Liquid)},
         error(texts::peg::error::receiver_unavailable()), [](Snapshot&) {}},
        {"an address, kept untrimmed", msg::SetAddress{" tb1q "}, "None",
         [](Snapshot& s) { s.address = " tb1q "; }},
        {"a send amount", msg::SetSendAmount{"0,5 "}, "None",
         [](Snapshot& s) {
             // The text is stored as typed, comma and trailing blank included. Since it came from
             // the user, the revision does not move.
             s.amount = "0,5 ";
             s.amount_is_recv = false;
         }},
        {"a receive amount", msg::SetRecvAmount{"0.2"}, "None",
         [](Snapshot& s) {
             s.amount = "0.2";
             s.amount_is_recv = true;
         }},
        {"a fee-rate row", msg::SelectFeeRate{2}, "None",
         [](Snapshot& s) { s.fee_rate_index = 2; }},
        {"a custom rate, unchecked", msg::SetCustomFeeRate{"x"}, "None",
         [](Snapshot& s) { s.custom_fee_rate = "x"; }},
        {"Max", msg::Max{}, "None",
         [&](Snapshot& s) {
             // Max means a send amount, so it clears the receive flag that the loop below sets
             // beforehand.
             s.amount = max_text;
             s.amount_is_recv = false;
             ++s.amount_rev;
         }},
        {"Send", ui::page_msg::Send{}, error("unexpected state"), [](Snapshot&) {}},
    };
    for (const Case& c : cases) {
        // A fresh dialog for each row, filled with values that show a change: the amount "0.3"
        // must vanish on another side, the flag starts as true so that a send amount and Max are
        // seen to clear it, and row 1 tells a kept fee rate from a reset one.
        peg::Model dialog = open();
        dialog.amount = "0.3";
        dialog.amount_is_recv = true;
        dialog.fee_rate_index = 1;
        // Must be taken after the fields are filled and before the message is sent, or it would
        // not describe the starting point that `change` edits.
        Snapshot expected = snapshot(dialog);
        c.change(expected);
        EXPECT_EQ(describe(update(dialog, c.message)), c.outcome) << c.what;
        EXPECT_EQ(snapshot(dialog), expected) << c.what;
    }
}

TEST_F(PegForm, OutsideEditOnlyCloseAndSendAreAnswered) {
    struct Stage {
        const char* what;
        // Builds a new dialog when the stage's turn comes, so no stage sees what was done to
        // another.
        std::function<peg::Model()> make;
        std::string send;
    };
    // Overwrites the stage of a created order directly instead of playing the steps that lead
    // there. Ready is left out of the table because Send is accepted in it, which has a test of
    // its own.
    const auto with_stage = [&](ui::TxStage stage) {
        peg::Model dialog = created();
        std::get<peg::state::Created>(dialog.state).order.tx_stage = stage;
        return dialog;
    };
    // Send is refused in two ways: where there is no created order the state itself is unexpected,
    // while a created order that is not in its Ready stage reports that the transaction is not
    // ready.
    const Stage stages[] = {
        {"Requesting", [&] { return requesting(); }, error("unexpected state")},
        {"Created, External", [&] { return with_stage(ui::TxStage::External); },
         error(texts::peg::error::tx_not_ready())},
        {"Created, Signing", [&] { return with_stage(ui::TxStage::Signing); },
         error(texts::peg::error::tx_not_ready())},
        {"Created, Sending", [&] { return with_stage(ui::TxStage::Sending); },
         error(texts::peg::error::tx_not_ready())},
        {"Sent",
         [&] {
             // The state is assigned by hand, so this row does not depend on the signing and
             // broadcasting steps before it.
             peg::Model dialog = open();
             dialog.state = peg::state::Sent{"ab", false};
             return dialog;
         },
         error("unexpected state")},
    };
    // Each of these has an effect while the form is in Edit. In the later stages they give None
    // and not an error, so a message that arrives late passes without a complaint to the user.
    const ui::UiPeg ignored[] = {msg::SetFrom{side(1, Chain::Bitcoin)},
                                 msg::SetTo{side(2, Chain::Bitcoin)},
                                 msg::SetAddress{"a"},
                                 msg::SetSendAmount{"1"},
                                 msg::SetRecvAmount{"1"},
                                 msg::SelectFeeRate{1},
                                 msg::SetCustomFeeRate{"1"},
                                 msg::Max{},
                                 msg::Continue{}};
    for (const Stage& stage : stages) {
        peg::Model dialog = stage.make();
        // One snapshot serves all the messages and the refused Send after them, because none of
        // these may leave a trace. The state is part of it, so a change of stage would show as
        // well.
        const Snapshot before = snapshot(dialog);
        for (const auto& message : ignored) {
            // The index of the message's alternative goes into the failure text, since the
            // messages have no names to print.
            EXPECT_EQ(describe(update(dialog, message)), "None")
                << stage.what << " " << message.index();
        }
        EXPECT_EQ(describe(update(dialog, ui::page_msg::Send{})), stage.send) << stage.what;
        EXPECT_EQ(snapshot(dialog), before) << stage.what;
        // Comes after the comparison on purpose: Close is answered in each stage and need not
        // leave the dialog as it was.
        EXPECT_EQ(describe(update(dialog, ui::page_msg::Close{})), "Close") << stage.what;
    }
}

TEST_F(PegForm, ContinueChecksInOrderAndUsesAnIdUpOnlyFromItsLastStep) {
    struct Case {
        const char* what;
        // Puts the one thing wrong that the row is about. Some rows change the fixture's wallets
        // instead of the dialog, which is why the loop rebuilds them.
        std::function<void(peg::Model&)> form;
        std::string outcome;
        // Whether a request id is used up, which is not the same as success: the rows with a
        // refused typed address take one too, because that address is checked only after the id
        // has been drawn.
        bool takes_id;
    };
    const Case cases[] = {
        {"no receiver for someone else without wallets",
         [&](peg::Model& d) {
             // With no wallet there is no side that could stand in as receiver, which is the only
             // way to be refused for a missing receiver here. Compare the last row, where a wallet
             // side does stand in.
             wallets.clear();
             d.from = ui::peg_choice::External{};
         },
         error(texts::peg::error::pick_receiver()), false},
        {"not connected",
         [&](peg::Model& d) {
             // The amount is valid, so that only the connection can be the reason for the refusal.
             wallets.at(DbId{1}).server_connected = false;
             d.amount = "0.1";
         },
         error(texts::peg::status::not_connected()), false},
        {"an amount the parser refuses", [](peg::Model& d) { d.amount = "0.1.2"; },
         error("invalid amount"), false},
        {"below the minimum", [](peg::Model& d) { d.amount = "0.00001"; },
         error(texts::peg::error::below_min({.amount = "0.00010000", .ticker = "tLBTC"})), false},
        {"no amount", [](peg::Model&) {}, error(texts::peg::error::amount_empty()), false},
        {"no payout rates yet",
         [&](peg::Model& d) {
             // The wallet is connected and the amount is good, so the check is reached that needs
             // the server's status for the payout rate.
             wallets.at(DbId{1}).server_status.reset();
             d.amount = "0.1";
         },
         error(texts::peg::status::waiting_server_fee_rates()), false},
        {"an address of blanks",
         [](peg::Model& d) {
             // The blanks are trimmed first, so the user is told that the address is empty and
             // does not get a parser's message about blanks.
             d.amount = "0.1";
             d.to = ui::peg_choice::Address{};
             d.address = " \t ";
         },
         error(texts::peg::error::receive_address_empty()), true},
        {"an address of the wrong chain",
         [](peg::Model& d) {
             // Sending from Liquid pays out in Bitcoin, so a Liquid address is handed to the
             // Bitcoin parser and the refusal carries that parser's own text.
             d.amount = "0.1";
             d.to = ui::peg_choice::Address{};
             d.address = liquid_address(AddressKind::P2wpkh, Network::Testnet);
         },
         error(texts::common::invalid_bitcoin_address(
             {.err = bitcoin_refusal(liquid_address(AddressKind::P2wpkh, Network::Testnet))})),
         true},
        {"an address of another network",
         [](peg::Model& d) {
             // This one parses as a Bitcoin address and fails only afterwards, because the sending
             // wallet is on testnet.
             d.amount = "0.1";
             d.to = ui::peg_choice::Address{};
             d.address = btc_address(AddressKind::P2wpkh, Network::Mainnet);
         },
         error(texts::common::address_wrong_network()), true},
        {"a typed address",
         [](peg::Model& d) {
             // The payout address is already known, so Continue goes straight to the order. The
             // wallet receivers below need a RequestAddress first.
             d.amount = "0.1";
             d.to = ui::peg_choice::Address{};
             d.address = "  " + btc_address(AddressKind::P2tr, Network::Testnet) + " ";
         },
         "Peg 1", true},
        {"a receiving wallet, the other chain of the sender's by default",
         [](peg::Model& d) { d.amount = "0.1"; }, "RequestAddress 1 Bitcoin", true},
        {"another wallet",
         [](peg::Model& d) {
             // The address is asked of the receiving wallet, hence the 2, although wallet 1 is the
             // one that sends.
             d.amount = "0.1";
             d.to = side(2, Chain::Bitcoin);
         },
         "RequestAddress 2 Bitcoin", true},
        // Someone else pays: no amount is needed, and the order is the receiving wallet's.
        {"someone else to a wallet",
         [](peg::Model& d) {
             // No amount is set here, and yet the row passes. With an own wallet as sender, the
             // same gap gives the error for an empty amount.
             d.from = ui::peg_choice::External{};
             d.to = side(2, Chain::Liquid);
         },
         "RequestAddress 2 Liquid", true},
        // The typed address is not offered to someone else: the first wallet side stands in.
        {"someone else to a typed address",
         [](peg::Model& d) {
             d.from = ui::peg_choice::External{};
             d.to = ui::peg_choice::Address{};
         },
         "RequestAddress 1 Liquid", true},
    };
    for (const Case& c : cases) {
        // Undoes what the previous row did to the wallets, such as clearing them or dropping the
        // connection. It has to come before `open`, which reads them.
        wallets = two_wallets();
        peg::Model dialog = open();
        c.form(dialog);
        const Snapshot before = snapshot(dialog);
        // The counter is shared by the whole test program, so its value depends on what ran before
        // and only the difference means anything. It is read after `open` and `form`, so only
        // Continue is measured.
        const auto first = peg::RequestId::counter.load();
        const O outcome = update(dialog, msg::Continue{});
        EXPECT_EQ(describe(outcome), c.outcome) << c.what;
        EXPECT_EQ(peg::RequestId::counter.load() - first, c.takes_id ? 1u : 0u) << c.what;
        const bool refused = std::holds_alternative<O::Error>(outcome.kind);
        // A refusal leaves the form as it was, even where an id was used up, so the user can
        // correct the field and press Continue again.
        if (refused) {
            EXPECT_EQ(snapshot(dialog), before) << c.what;
        } else {
            // The order gets the value that the counter had before the step: with the counter at
            // 5, the request has id 5 and the counter then stands at 6.
            const auto& requesting = std::get<peg::state::Requesting>(dialog.state);
            EXPECT_EQ(requesting.id.value, first) << c.what;
        }
    }
}

TEST_F(PegForm, ContinueSettlesTheOrderOfEachKindOfSender) {
    // A peg-out from a wallet to a typed address: the calculation's amounts and coins, the
    // payout rate, and the address trimmed.
    peg::Model dialog = open();
    const std::string address = btc_address(AddressKind::P2wpkh, Network::Testnet);
    update(dialog, msg::SetTo{ui::peg_choice::Address{}});
    update(dialog, msg::SetAddress{" " + address + "\n"});
    update(dialog, msg::SetSendAmount{"0.1"});
    update(dialog, msg::SelectFeeRate{1});
    // Prices the form before Continue, from the same inputs, to have the figures that the pending
    // order must repeat. The ASSERT after it guards the dereferences further down.
    const auto calculation = dialog.calc(wallets.at(DbId{1}), false);
    ASSERT_TRUE(calculation && calculation->amounts && calculation->selection);
    // Read after `calc`, so that its own coin selection is already in the count and any further
    // one must come from Continue.
    const int calls = *fixed.calls;
    O outcome = update(dialog, msg::Continue{});
    // Continue funds the order with the coins the form priced: no selection of its own.
    EXPECT_EQ(*fixed.calls, calls);
    // get_if gives a null pointer for any other kind, and the ASSERT then stops the test with the
    // actual outcome printed instead of letting it dereference null.
    const auto* peg_request = std::get_if<O::Peg>(&outcome.kind);
    ASSERT_NE(peg_request, nullptr) << describe(outcome);
    // Refers into the dialog's state, as `peg_request` points into `outcome`. Neither may be used
    // once `dialog` and `outcome` are assigned again for the second half.
    const auto& pending = std::get<peg::state::Requesting>(dialog.state).pending;
    EXPECT_EQ(pending.selection, calculation->selection);
    EXPECT_EQ(pending.total, calculation->amounts->total);
    EXPECT_EQ(pending.network_fee, calculation->amounts->network_fee);
    EXPECT_EQ(pending.peg_amount, calculation->amounts->peg_amount);
    EXPECT_EQ(pending.recv_amount, calculation->amounts->recv_amount);
    EXPECT_EQ(pending.payout_fee_rate, 1.0);
    // A typed address belongs to no wallet of the user, so there is no receiving wallet and the
    // label is the address itself.
    EXPECT_EQ(pending.recv_wallet, std::nullopt);
    EXPECT_EQ(pending.recv_addr, address);
    EXPECT_EQ(pending.to_label, address);
    EXPECT_EQ(pending.from_label, "savings \u00b7 tLBTC (1.00000000 tLBTC)");
    EXPECT_EQ(pending.wallet, DbId{1});
    EXPECT_FALSE(pending.peg_in);
    EXPECT_EQ(pending.network, Network::Testnet);
    // The body is held through a pointer and compared by value: what is sent must be what the
    // pending order writes, with no second source for its fields.
    EXPECT_EQ(*peg_request->body, pending.peg_request());
    EXPECT_EQ(peg_request->id, std::get<peg::state::Requesting>(dialog.state).id);
    // The form keeps what was typed.
    EXPECT_EQ(dialog.address, " " + address + "\n");

    // Someone else to wallet 2's Liquid side: a peg-in of the receiving wallet, no amounts.
    dialog = open();
    update(dialog, msg::SetFrom{ui::peg_choice::External{}});
    update(dialog, msg::SetTo{side(2, Chain::Liquid)});
    outcome = update(dialog, msg::Continue{});
    ASSERT_EQ(describe(outcome), "RequestAddress 2 Liquid");
    const auto& external = std::get<peg::state::Requesting>(dialog.state).pending;
    // The payer is outside, so there are no coins of ours to select, and a peg-in states no payout
    // rate.
    EXPECT_EQ(external.selection, std::nullopt);
    EXPECT_EQ(external.payout_fee_rate, std::nullopt);
    EXPECT_TRUE(external.peg_in);
    // With no sending wallet the order is kept under the receiving one, so both ids are 2. In the
    // peg-out above, `wallet` is the sender.
    EXPECT_EQ(external.wallet, DbId{2});
    EXPECT_EQ(external.recv_wallet, DbId{2});
    // Still empty at this point: the wallet has only just been asked for an address, and
    // `address_ready` brings it later.
    EXPECT_EQ(external.recv_addr, "");
    EXPECT_EQ(external.from_label, texts::peg::choice::external());
    EXPECT_EQ(external.to_label, "spending \u00b7 Liquid P2WPKH");
}

TEST_F(PegForm, ThePegRequestIsWrittenAsTheServerReadsIt) {
    // Writes a complete request with the fixed id 7, so the exact text can be compared, order of
    // the fields included.
    const auto written = [](const peg::Pending& pending) {
        return velmarin_api::write_request(
            velmarin_api::RequestId{std::int64_t{7}},
            velmarin_api::Request::make<velmarin_api::Method::Peg>(pending.peg_request()));
    };
    // Left at its defaults apart from the fields set below, which makes it a peg-out: the expected
    // text has "peg_in" as false.
    peg::Pending pending;
    pending.recv_addr = "tb1qpayout";
    pending.payout_fee_rate = 2.5;
    // Fields without a value are written as null and not left out. The rate is set, so it appears
    // as the number 2.5.
    EXPECT_EQ(written(pending),
              R"({"Request":[{"Int":7},{"Peg":{"recv_addr":"tb1qpayout","send_amount":null,)"
              R"("peg_in":false,"device_key":null,"peg_out_amounts":null,"fee_rate":2.5,)"
              R"("blocks":null}}]})");
    pending.recv_addr = "tlq1qq";
    pending.peg_in = true;
    // The same object is used again, so the rate of the peg-out must be removed. Without this the
    // text would end with 2.5 where null is expected.
    pending.payout_fee_rate.reset();
    EXPECT_EQ(written(pending),
              R"({"Request":[{"Int":7},{"Peg":{"recv_addr":"tlq1qq","send_amount":null,)"
              R"("peg_in":true,"device_key":null,"peg_out_amounts":null,"fee_rate":null,)"
              R"("blocks":null}}]})");
}

TEST_F(PegForm, SendAsksForTheFundingTransactionOnceAndStaysReadyOnAFailure) {
    peg::Model dialog = created();
    // A reference into the dialog's state, which lets the rows spoil the order in place. It holds
    // only while the state stays the same Created object.
    auto& order = std::get<peg::state::Created>(dialog.state).order;
    ASSERT_EQ(order.tx_stage, ui::TxStage::Ready);
    struct Case {
        const char* what;
        // Breaks one condition of an otherwise sendable order; `mend` must undo exactly that,
        // because all rows share one dialog and one set of wallets.
        std::function<void()> break_it;
        std::function<void()> mend;
        std::string outcome;
    };
    // A copy, made before a row overwrites the address through the reference, so that `mend` has
    // something to put back.
    const std::string peg_addr = order.peg_addr;
    const Case cases[] = {
        {"the wallet closed", [&] { wallets.erase(DbId{1}); }, [&] { wallets = two_wallets(); },
         error(texts::peg::error::sending_wallet_closed())},
        {"a peg address the wallet may not pay",
         [&] { order.peg_addr = btc_address(AddressKind::P2wpkh, Network::Testnet); },
         [&] { order.peg_addr = peg_addr; },
         error("invalid peg address: " +
               liquid_refusal(btc_address(AddressKind::P2wpkh, Network::Testnet)))},
        {"no Electrum client yet",
         [&] { wallets.at(DbId{1}).accounts.at(Account::P2wpkh).electrum_id.reset(); },
         [&] { wallets = two_wallets(); }, error(texts::common::electrum_not_connected())},
        {"keys that are not there",
         [&] { wallets.at(DbId{1}).signer = velmarin_wallet::wallet_file::WatchOnly{}; },
         [&] { wallets = two_wallets(); }, error(texts::wallet::error::watch_only())},
    };
    // After each refusal the stage must still be Ready. Otherwise the next Send would be refused
    // for its stage and never reach the check that its row is about.
    for (const Case& c : cases) {
        c.break_it();
        EXPECT_EQ(describe(update(dialog, ui::page_msg::Send{})), c.outcome) << c.what;
        EXPECT_EQ(order.tx_stage, ui::TxStage::Ready) << c.what;
        c.mend();
    }
    // Everything has been mended, so the same dialog now gets through. The stage moves to Signing
    // within this call, before any transaction exists, and that is what stops a second press.
    EXPECT_EQ(describe(update(dialog, ui::page_msg::Send{})), "CreateLiquidTx 1");
    EXPECT_EQ(order.tx_stage, ui::TxStage::Signing);
    // Pressed twice, the second finds the transaction under way.
    EXPECT_EQ(describe(update(dialog, ui::page_msg::Send{})),
              error(texts::peg::error::tx_not_ready()));
}

TEST_F(PegForm, APegInSendsABitcoinTransaction) {
    peg::Model dialog = open();
    update(dialog, msg::SetFrom{side(1, Chain::Bitcoin)});
    // Choosing the Bitcoin side only asks for the estimates. They are entered by hand in place of
    // the answer, after SetFrom and before the amount is priced for Continue.
    dialog.estimates[DbId{1}] = peg::estimates::Ready{2'000, 1'000, 500};
    update(dialog, msg::SetSendAmount{"0.1"});
    // No receiver has been picked, so the sender's other chain stands in: from wallet 1's Bitcoin
    // side the payout goes to its Liquid side.
    O outcome = update(dialog, msg::Continue{});
    ASSERT_EQ(describe(outcome), "RequestAddress 1 Liquid");
    const auto id = request_id(dialog);
    outcome = dialog.address_ready(id, liquid_address(AddressKind::P2wpkh, Network::Testnet));
    ASSERT_EQ(describe(outcome), "Peg 1");
    // The payout rate belongs to peg-outs, so it stays empty although this sender is an own wallet
    // with estimates of its own.
    EXPECT_EQ(std::get<O::Peg>(outcome.kind).body->fee_rate, std::nullopt);
    EXPECT_TRUE(std::get<O::Peg>(outcome.kind).body->peg_in);
    velmarin_api::PegResponse answer;
    answer.order_id = build::order_id(3);
    // A peg-in is funded in Bitcoin, so the server's peg address must be a Bitcoin one here, where
    // `created` uses a Liquid one.
    answer.peg_addr = btc_address(AddressKind::P2tr, Network::Testnet);
    EXPECT_EQ(describe(dialog.peg_created(wallets, id, answer, {})), "None");
    // The chain of the sending side picks the kind of transaction: the peg-out in the test above
    // ends in CreateLiquidTx.
    EXPECT_EQ(describe(update(dialog, ui::page_msg::Send{})), "CreateBitcoinTx 1");
}

TEST(PegElectrum, IdsOfEitherChainOrTheWaitingText) {
    // This wallet has a Liquid account without a client and no Bitcoin account at all. Both
    // lookups give the same waiting text, so a caller cannot tell the two cases apart by it.
    wallet::Wallet none = WalletBuilder(1).liquid(Account::P2wpkh).take();
    EXPECT_EQ(peg::Model::liquid_electrum_id(none).error(),
              texts::common::electrum_not_connected());
    EXPECT_EQ(peg::Model::btc_electrum_id(none).error(), texts::common::electrum_not_connected());
    // P2shWpkh is added first on purpose: the expected id is P2wpkh's, which shows that the order
    // of the accounts decides and not the order of adding them.
    wallet::Wallet both = WalletBuilder(1)
                              .liquid(Account::P2shWpkh)
                              .liquid(Account::P2wpkh)
                              .bitcoin(BtcAccount::P2tr)
                              .take();
    // Two different ids, so the result tells which account was used: 5 from P2wpkh, 6 from
    // P2shWpkh.
    both.accounts.at(Account::P2wpkh).electrum_id = velmarin_wallet::zorv_mng::ElectrumId{5};
    both.accounts.at(Account::P2shWpkh).electrum_id = velmarin_wallet::zorv_mng::ElectrumId{6};
    // The first account in account order that has one.
    EXPECT_EQ(peg::Model::liquid_electrum_id(both).value(),
              velmarin_wallet::zorv_mng::ElectrumId{5});
    // The Bitcoin lookup must pass on the wallet's own answer, so it is compared with that and not
    // with a fixed number.
    EXPECT_EQ(peg::Model::btc_electrum_id(both).value(), both.btc_electrum_id().value());
}

// The address checks over addresses of every kind on every network.
TEST(PegAddresses, ReceivingAddressesAreParsedThenCheckedForTheirNetworkAndBlinding) {
    const Network networks[] = {Network::Mainnet, Network::Testnet, Network::Regtest};
    const AddressKind btc_kinds[] = {AddressKind::P2pkh, AddressKind::P2sh, AddressKind::P2wpkh,
                                     AddressKind::P2tr};
    for (const Network of : networks) {
        for (const Network wanted : networks) {
            for (const AddressKind kind : btc_kinds) {
                const std::string address = btc_address(kind, of);
                // Base58 addresses are written alike on every test network.
                const bool base58 = kind == AddressKind::P2pkh || kind == AddressKind::P2sh;
                // For example, a testnet P2SH address is accepted when regtest is wanted, since
                // neither is mainnet. A testnet P2WPKH address is not, because its bech32 prefix
                // names the network.
                const bool valid = of == wanted ||
                                   (base58 && of != Network::Mainnet && wanted != Network::Mainnet);
                const auto checked = peg::check_chain_address(wanted, true, address);
                // The streamed part runs only when the expectation fails, so `error()` is not read
                // from a result that holds a value.
                if (valid) {
                    EXPECT_TRUE(checked.has_value()) << address << " " << checked.error();
                } else {
                    EXPECT_EQ(checked.error(), texts::common::address_wrong_network()) << address;
                }
            }
            for (const AddressKind kind : btc_kinds) {
                const std::string blinded = liquid_address(kind, of);
                // The last argument turns blinding off, which gives the same kind of address
                // without its blinding key.
                const std::string bare = liquid_address(kind, of, false);
                const auto checked = peg::check_chain_address(wanted, false, blinded);
                const auto unblinded = peg::check_chain_address(wanted, false, bare);
                // Unlike the Bitcoin rule above, the network must match exactly for every kind,
                // Base58 ones included: a testnet P2SH address is refused on regtest.
                if (of == wanted) {
                    EXPECT_TRUE(checked.has_value()) << blinded << " " << checked.error();
                    EXPECT_EQ(unblinded.error(), texts::common::only_confidential_addresses())
                        << bare;
                } else {
                    // The network is checked before the blinding key.
                    EXPECT_EQ(checked.error(), texts::common::address_wrong_network()) << blinded;
                    EXPECT_EQ(unblinded.error(), texts::common::address_wrong_network()) << bare;
                }
            }
        }
    }
    // Texts that are no address of the chain: the parser's message inside the chain's text.
    struct Case {
        bool bitcoin;
        std::string text;
        std::string error;
    };
    const std::string liquid = liquid_address(AddressKind::P2wpkh, Network::Testnet);
    const std::string bitcoin = btc_address(AddressKind::P2wpkh, Network::Testnet);
    const Case cases[] = {
        {true, liquid, texts::common::invalid_bitcoin_address({.err = bitcoin_refusal(liquid)})},
        {false, bitcoin,
         texts::peg::error::invalid_liquid_address({.err = liquid_refusal(bitcoin)})},
        // The text is checked as given: callers trim it.
        {true, " " + bitcoin,
         texts::common::invalid_bitcoin_address({.err = bitcoin_refusal(" " + bitcoin)})},
        {false, "", texts::peg::error::invalid_liquid_address({.err = liquid_refusal("")})},
    };
    // All these texts already fail in the parser, so the wanted network does not influence the
    // result.
    for (const Case& c : cases) {
        EXPECT_EQ(peg::check_chain_address(Network::Testnet, c.bitcoin, c.text).error(), c.error)
            << c.text;
    }
}

// Published addresses, as others wrote them: each is accepted exactly on the networks that may
// pay it, by the receiving check and by the peg address check alike.
TEST(PegAddresses, PublishedAddressesOfEachKindAndNetwork) {
    const Network networks[] = {Network::Mainnet, Network::Testnet, Network::Regtest};
    using Set = std::vector<Network>;
    const Set main{Network::Mainnet};
    const Set test{Network::Testnet};
    const Set reg{Network::Regtest};
    // Base58 addresses are written alike on Bitcoin's test networks.
    const Set tests{Network::Testnet, Network::Regtest};
    struct Bitcoin {
        const char* address;
        Set valid;
    };
    const Bitcoin bitcoin_cases[] = {
        {"1FsSia9rv4NeEwvJ2GvXrX7LyxYspbN2mo", main},          // P2PKH
        {"36j4NfKv6Akva9amjWrLG6MuSQym1GuEmm", main},          // P2SH
        {"bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu", main},  // P2WPKH
        {"BC1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4", main},  // P2WPKH, capitals
        {"bc1p5cyxnuxmeuwuvkwfem96lqzszd02n6xdcjrs20cac6yqjjwudpxqkedrcr", main},   // P2TR
        {"mzK2FFDEhxqHcmrJw1ysqFkVyhUULo45hZ", tests},                              // P2PKH
        {"2Mww8dCYPUpKHofjgcXcBCEGmniw9CoaiD2", tests},                             // P2SH-P2WPKH
        {"n4fajahJrAuKbN7uNsKjLjQkz9Qn5ewJXQ", tests},                              // P2PKH
        {"tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3q0sl5k7", test},   // P2WSH
        {"tb1pqqqqp399et2xygdj5xreqhjjvcmzhxw4aywxecjdzew6hylgvsesf3hn0c", test},   // P2TR
        {"bcrt1qdavt4j2sd7dlhqsavtnfxvzppw6k7qy97tmnu9", reg},                      // P2WPKH
        {"bcrt1pfwxjqvtt4tcxrtdluukfmy2dv7xd2qzdfy6kajv5nwn4yam3wxkq3553uh", reg},  // P2TR
    };
    for (const Network network : networks) {
        // The wallet is there for its network, against which the peg address is checked. It has
        // just a Liquid account, which does not keep Bitcoin addresses from being checked through
        // it.
        const Wallets wallets =
            wallets_of(WalletBuilder(1, "/w/savings.vmk", network).liquid(Account::P2wpkh).take());
        for (const Bitcoin& c : bitcoin_cases) {
            // A set names a network at most once, so the count is 1 or 0 and works as a membership
            // test.
            const bool valid = std::ranges::count(c.valid, network) == 1;
            const auto checked = peg::check_chain_address(network, true, c.address);
            // Runs next to the receiving check because the two must agree on what is valid, while
            // their refusals differ: one uses the translated texts, the other fixed English.
            const auto peg_address =
                peg::Model::peg_address(wallets, DbId{1}, Chain::Bitcoin, c.address);
            if (valid) {
                EXPECT_TRUE(checked.has_value()) << c.address << " " << checked.error();
                EXPECT_TRUE(peg_address.has_value()) << c.address << " " << peg_address.error();
            } else {
                EXPECT_EQ(checked.error(), texts::common::address_wrong_network()) << c.address;
                EXPECT_EQ(peg_address.error(), "the peg address is from a different network")
                    << c.address;
            }
            // No Bitcoin address is a Liquid one.
            EXPECT_EQ(peg::check_chain_address(network, false, c.address).error(),
                      texts::peg::error::invalid_liquid_address({.err = liquid_refusal(c.address)}))
                << c.address;
        }
    }

    const auto vectors = vector_loader::load("liquid-generated/addresses.json");
    // Any name other than "mainnet" and "testnet" is taken as regtest, so a misspelt network in
    // the vectors would show up as failing expectations and not as a loading error.
    const auto network_named = [](const std::string& name) {
        return name == "mainnet"   ? Network::Mainnet
               : name == "testnet" ? Network::Testnet
                                   : Network::Regtest;
    };
    for (const auto& c : vectors["cases"]) {
        const Network of = network_named(c["network"].get<std::string>());
        const std::string blinded = c["confidential_address"];
        const std::string bare = c["unconfidential_address"];
        for (const Network network : networks) {
            const Wallets wallets = wallets_of(
                WalletBuilder(1, "/w/savings.vmk", network).liquid(Account::P2wpkh).take());
            // Captures the wallets of this round, so each address is checked against a wallet of
            // every network in turn.
            const auto peg_address = [&](const std::string& text) {
                return peg::Model::peg_address(wallets, DbId{1}, Chain::Liquid, text);
            };
            // Only on its own network does an unblinded address get as far as the blinding check
            // and its message.
            if (of == network) {
                EXPECT_TRUE(peg::check_chain_address(network, false, blinded).has_value())
                    << blinded;
                EXPECT_TRUE(peg_address(blinded).has_value()) << blinded;
                EXPECT_EQ(peg::check_chain_address(network, false, bare).error(),
                          texts::common::only_confidential_addresses())
                    << bare;
                EXPECT_EQ(peg_address(bare).error(), "the peg address is not confidential") << bare;
            } else {
                // On a foreign network both forms get the same refusal, which shows that the
                // network is checked before the blinding key.
                for (const std::string& text : {blinded, bare}) {
                    EXPECT_EQ(peg::check_chain_address(network, false, text).error(),
                              texts::common::address_wrong_network())
                        << text;
                    EXPECT_EQ(peg_address(text).error(),
                              "the peg address is from a different network")
                        << text;
                }
            }
            // No Liquid address is a Bitcoin one.
            EXPECT_EQ(peg::check_chain_address(network, true, blinded).error(),
                      texts::common::invalid_bitcoin_address({.err = bitcoin_refusal(blinded)}))
                << blinded;
        }
    }
}

TEST(PegAddresses, ATypedAddressNeedsAnOpenSendingWalletAndItsOtherChain) {
    const Wallets wallets =
        wallets_of(WalletBuilder(1).liquid(Account::P2wpkh).bitcoin(BtcAccount::P2wpkh).take());
    const std::string bitcoin = btc_address(AddressKind::P2wpkh, Network::Testnet);
    const std::string liquid = liquid_address(AddressKind::P2wpkh, Network::Testnet);
    // The sender is passed, not the payout chain: the check takes the other chain and the network
    // from the sending wallet. A Liquid sender therefore needs a Bitcoin address, and the next
    // line is the reverse.
    EXPECT_TRUE(peg::check_address(wallets, side(1, Chain::Liquid), bitcoin).has_value());
    EXPECT_TRUE(peg::check_address(wallets, side(1, Chain::Bitcoin), liquid).has_value());
    EXPECT_EQ(peg::check_address(wallets, side(1, Chain::Liquid), liquid).error(),
              texts::common::invalid_bitcoin_address({.err = bitcoin_refusal(liquid)}));
    // Someone else as sender has no wallet to take a network from, so even a valid address is
    // refused with the request to pick a sending wallet.
    EXPECT_EQ(peg::check_address(wallets, ui::peg_choice::External{}, bitcoin).error(),
              texts::peg::error::pick_sending_wallet_first());
    // Wallet 2 is not in the map, which counts as closed. The address would suit a Liquid sender,
    // so the missing wallet is the only reason left.
    EXPECT_EQ(peg::check_address(wallets, side(2, Chain::Liquid), bitcoin).error(),
              texts::peg::error::sending_wallet_closed());
}

TEST(PegAddresses, ThePegAddressIsCheckedInFixedEnglish) {
    const Wallets wallets = wallets_of(WalletBuilder(1).liquid(Account::P2wpkh).take());
    struct Case {
        Chain chain;
        std::string text;
        std::string error;  // empty: accepted
    };
    const std::string mainnet_liquid = liquid_address(AddressKind::P2wpkh, Network::Mainnet);
    const std::string testnet_bare = liquid_address(AddressKind::P2wpkh, Network::Testnet, false);
    // The wallet is on testnet. The regtest P2SH address passes because Base58 is written alike on
    // the test networks, whereas the regtest P2WPKH address is refused for its prefix.
    const Case cases[] = {
        {Chain::Liquid, liquid_address(AddressKind::P2wpkh, Network::Testnet), ""},
        {Chain::Liquid, liquid_address(AddressKind::P2sh, Network::Testnet), ""},
        {Chain::Liquid, mainnet_liquid, "the peg address is from a different network"},
        {Chain::Liquid, testnet_bare, "the peg address is not confidential"},
        {Chain::Liquid, "x", "invalid peg address: " + liquid_refusal("x")},
        {Chain::Bitcoin, btc_address(AddressKind::P2tr, Network::Testnet), ""},
        {Chain::Bitcoin, btc_address(AddressKind::P2sh, Network::Regtest), ""},
        {Chain::Bitcoin, btc_address(AddressKind::P2wpkh, Network::Regtest),
         "the peg address is from a different network"},
        {Chain::Bitcoin, btc_address(AddressKind::P2pkh, Network::Mainnet),
         "the peg address is from a different network"},
        {Chain::Bitcoin, testnet_bare, "invalid peg address: " + bitcoin_refusal(testnet_bare)},
    };
    for (const Case& c : cases) {
        const auto parsed = peg::Model::peg_address(wallets, DbId{1}, c.chain, c.text);
        if (c.error.empty()) {
            // An ASSERT, because the next line dereferences the result and must not be reached
            // when it holds an error.
            ASSERT_TRUE(parsed.has_value()) << c.text << " " << parsed.error();
            // The result can hold an address of either chain. The stored type must follow the
            // chain that was asked for, since the funding transaction depends on it.
            const bool liquid = std::holds_alternative<elements::Address>(*parsed);
            EXPECT_EQ(liquid, c.chain == Chain::Liquid) << c.text;
        } else {
            EXPECT_EQ(parsed.error(), c.error) << c.text;
        }
    }
    // The first row's address was accepted for wallet 1, so only the absent wallet 2 can cause
    // this refusal.
    EXPECT_EQ(peg::Model::peg_address(wallets, DbId{2}, Chain::Liquid, cases[0].text).error(),
              texts::peg::error::sending_wallet_closed());
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
