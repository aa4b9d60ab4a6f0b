// The send page's state machine: what each message does in each of the six states, the deduct
// index as outputs come and go, the chain switch, the review paths of both chains, and the
// replies of the create-and-sign requests.
#include <gtest/gtest.h>

#include <functional>

#include "velmarin_desktop/tests/send_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

using build::WalletContent;
namespace state = send_tx::state;
namespace out = send_tx::outcome;

// Entered below with precision 0, so its amounts are whole units: "7" is 7 and "1.5" is refused.
const elements::AssetId kGold = build::asset(0x60);

// A testnet software wallet with L-BTC and gold on Liquid and bitcoin on its BIP84 account.
SendWallet both_chains() {
    SendWallet s(
        WalletContent(Network::Testnet).liquid(Account::P2wpkh).bitcoin(BtcAccount::P2wpkh));
    s.start(Account::P2wpkh).start(BtcAccount::P2wpkh);
    // The coins are added before the entries, since each entry copies the balance at the time it
    // is made.
    s.coin(Account::P2wpkh, lbtc(), 90'000).coin(Account::P2wpkh, kGold, 500);
    s.coin(BtcAccount::P2wpkh, 80'000);
    s.entry(lbtc(), "tLBTC", 8).entry(kGold, "GOLD", 0);
    return s;
}

// Builds an output directly, past the checks of AddOutput, so tests can use any amounts and asset
// order. The default recipient is the same address as kTo.
send_tx::Output liquid_out(const elements::AssetId& asset, std::uint64_t amount,
                           std::uint8_t to = 3) {
    return send_tx::Output{send_tx::Output::Liquid{liquid_to(to), asset, amount}};
}

const std::string kTo = liquid_to(3).to_string();

// The page driven into each state through its own entry points where it has them.
send_tx::Model in_state(std::size_t tag, Wallets& wallets) {
    send_tx::Model page = open_page(wallets);
    // The output sends 20'000 of the wallet's 90'000 satoshis of L-BTC, so the review further down
    // finds enough coins.
    EXPECT_TRUE(
        nothing(page.update(wallets, send_msg::AddOutput{kTo, liquid_asset(lbtc()), "0.0002"})));
    // The tag is the index in the state variant: 0 Editing, 1 AwaitingFeeOffer, 2 Reviewing, 3
    // Signing, 4 Broadcasting, 5 Sent. Reordering the variant breaks these numbers and the ones
    // the tests compare with.
    if (tag == 0) return page;
    if (tag == 1) {
        // Set by hand, because this wallet pays its fee in L-BTC and a review then goes straight
        // to Reviewing without waiting for an offer.
        page.state = state::AwaitingFeeOffer{};
        return page;
    }
    if (tag == 5) {
        page.state = state::Sent{"txid"};
        return page;
    }
    EXPECT_TRUE(nothing(page.update(wallets, send_msg::Review{})));
    if (tag == 2) return page;
    // Broadcast in the review doesn't send anything yet: it asks for the transaction to be created
    // and signed, and moves the page to Signing.
    EXPECT_TRUE(std::holds_alternative<out::CreateLiquidTx>(
        page.update(wallets, ui::page_msg::Broadcast{})));
    if (tag == 3) return page;
    // The page passes the created transaction on without needing inputs in it, so an empty one is
    // enough to reach Broadcasting.
    EXPECT_TRUE(std::holds_alternative<out::BroadcastLiquidTx>(
        page.liquid_created(wallets, elements::Transaction{})));
    EXPECT_EQ(page.state.index(), 4u);
    return page;
}

TEST(SendPage, EveryMessageInEveryStateGivesItsOutcomeOrUnexpectedState) {
    // These messages are accepted in Editing only. Each one is applied to its own copy of the
    // starting page, so their order has no effect and the single L-BTC output is there for every
    // index used.
    const std::vector<ui::UiSendTx> edits = {
        send_msg::AddressChanged{kTo},
        send_msg::AddOutput{kTo, liquid_asset(kGold), "7"},
        send_msg::RemoveOutput{0},
        send_msg::SetDeductFee{true},
        send_msg::SelectDeductFeeOutput{0},
        send_msg::SetFeeAsset{lbtc()},
        send_msg::SetChain{ui::Chain::Bitcoin},
        send_msg::SelectFeePreset{0},
        send_msg::SetCustomFeeRate{"3"},
        send_msg::Review{},
    };
    for (std::size_t tag = 0; tag < 6; ++tag) {
        SCOPED_TRACE("state " + std::to_string(tag));
        SendWallet s = both_chains();
        const send_tx::Model start = in_state(tag, s.wallets);
        // Without this stop, a helper that ended in the wrong state would make the checks below
        // test something else.
        ASSERT_EQ(start.state.index(), tag);
        const bool editing = tag == 0;
        // AwaitingFeeOffer, Signing and Broadcasting each wait for a reply, and the page can't be
        // closed meanwhile.
        const bool busy = tag == 1 || tag == 3 || tag == 4;

        for (const auto& message : edits) {
            SCOPED_TRACE("message " + std::to_string(message.index()));
            send_tx::Model page = start;
            const auto got = page.update(s.wallets, message);
            if (!editing) {
                EXPECT_EQ(error_of(got), "unexpected state");
                // A refused message must leave no trace, so the whole page is compared and not
                // just its state.
                EXPECT_EQ(page, start);
                continue;
            }
            if (std::holds_alternative<send_msg::SetChain>(message)) {
                // No suggestions are stored and the Bitcoin account has an Electrum client, so the
                // switch asks for estimates. A switch with suggestions in place would give
                // Nothing.
                EXPECT_TRUE(std::holds_alternative<out::FetchFeeEstimates>(got));
                EXPECT_EQ(page.chain, ui::Chain::Bitcoin);
            } else if (std::holds_alternative<send_msg::SelectFeePreset>(message)) {
                // No suggestions yet: the page's own refusal, not the state's.
                EXPECT_EQ(error_of(got), "no such fee rate suggestion");
                EXPECT_EQ(page, start);
            } else {
                EXPECT_TRUE(nothing(got)) << error_of(got);
            }
        }

        // The memo is outside the state machine: it can be edited in all six states, even while
        // the transaction is being signed, and doesn't move the page.
        send_tx::Model page = start;
        EXPECT_TRUE(std::holds_alternative<out::Nothing>(
            page.update(s.wallets, send_msg::SetMemo{"rent"})));
        EXPECT_EQ(page.memo, "rent");
        EXPECT_EQ(page.state, start.state);

        page = start;
        // Close gives the Close outcome in states 0, 2 and 5. In a busy state it is ignored with
        // Nothing, not answered with an error, and the page itself never changes.
        const auto closed = page.update(s.wallets, ui::page_msg::Close{});
        EXPECT_EQ(std::holds_alternative<out::Close>(closed), !busy);
        EXPECT_EQ(std::holds_alternative<out::Nothing>(closed), busy);
        EXPECT_EQ(page, start);

        page = start;
        // Back has three results: Reviewing returns to Editing, Sent closes the page, and the
        // other states ignore it. In Editing it therefore does nothing, unlike Close.
        const auto back = page.update(s.wallets, send_msg::Back{});
        EXPECT_EQ(std::holds_alternative<out::Close>(back), tag == 5);
        EXPECT_EQ(std::holds_alternative<out::Nothing>(back), tag != 5);
        EXPECT_EQ(page.state.index(), tag == 2 ? 0u : tag);

        page = start;
        // Only a reviewed transaction can be broadcast. A second Broadcast finds the page in
        // Signing and is refused, so one review can't start two requests.
        const auto sent = page.update(s.wallets, ui::page_msg::Broadcast{});
        if (tag == 2) {
            EXPECT_TRUE(std::holds_alternative<out::CreateLiquidTx>(sent)) << error_of(sent);
            EXPECT_EQ(page.state.index(), 3u);
        } else {
            EXPECT_EQ(error_of(sent), "unexpected state");
            EXPECT_EQ(page, start);
        }
    }
}

// Liquid is preferred when the wallet has accounts on it, and is also the answer when there are no
// accounts at all. Opening on Bitcoin asks for fee estimates at once, but only if an account
// already has an Electrum client to ask.
TEST(SendPage, OpensOnTheChainTheWalletHasAccountsOn) {
    struct Case {
        const char* what;
        WalletContent content;
        bool started;
        ui::Chain chain;
        bool fetches;
    };
    Case cases[] = {
        {"both chains",
         WalletContent(Network::Testnet).liquid(Account::P2wpkh).bitcoin(BtcAccount::P2wpkh), true,
         ui::Chain::Liquid, false},
        {"bitcoin only, connected", WalletContent(Network::Testnet).bitcoin(BtcAccount::P2tr), true,
         ui::Chain::Bitcoin, true},
        {"bitcoin only, not connected", WalletContent(Network::Testnet).bitcoin(BtcAccount::P2tr),
         false, ui::Chain::Bitcoin, false},
        // A file holds at least one account; the record's accounts are dropped below.
        {"no accounts", WalletContent(Network::Testnet).bitcoin(BtcAccount::P2tr), true,
         ui::Chain::Liquid, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        SendWallet s(c.content);
        if (c.started) {
            // start() only assigns to accounts that exist, so calling it while walking the same
            // map is harmless to the iteration.
            for (auto& [kind, account] : s.w().btc_accounts) s.start(kind);
        }
        // True for the "no accounts" case alone: "both chains" also expects Liquid but has a
        // Liquid account, and the other two expect Bitcoin.
        if (c.chain == ui::Chain::Liquid && s.w().accounts.empty()) s.w().btc_accounts.clear();
        // Model::open is called directly because open_page drops the outcome, which is half of
        // what is checked here.
        auto [page, outcome] = send_tx::Model::open(kSendWallet, s.wallets);
        EXPECT_EQ(page.chain, c.chain);
        EXPECT_EQ(page.wallet_id, kSendWallet);
        EXPECT_EQ(std::holds_alternative<out::FetchFeeEstimates>(outcome), c.fetches);
        EXPECT_TRUE(std::holds_alternative<state::Editing>(page.state));
        EXPECT_EQ(page.fee_choice, send_tx::FeeChoice{});
        EXPECT_EQ(page.prefill_id, 0u);
    }
}

TEST(SendPage, RemovingOutputsShiftsOrClearsTheDeduction) {
    SendWallet s = both_chains();
    send_tx::Model page = open_page(s.wallets);
    // The amounts 1 to 4 identify the outputs after their indexes have moved.
    page.outputs = {liquid_out(lbtc(), 1), liquid_out(lbtc(), 2), liquid_out(lbtc(), 3),
                    liquid_out(lbtc(), 4)};
    // The deduction is on the output of amount 3 and must follow that output: it stays at 2 when a
    // later one goes, and becomes 1 when an earlier one goes.
    page.deduct_fee = 2;
    EXPECT_TRUE(nothing(page.update(s.wallets, send_msg::RemoveOutput{3})));  // after it
    EXPECT_EQ(page.deduct_fee, std::optional<std::size_t>(2));
    EXPECT_TRUE(nothing(page.update(s.wallets, send_msg::RemoveOutput{0})));  // before it
    EXPECT_EQ(page.deduct_fee, std::optional<std::size_t>(1));
    EXPECT_EQ(page.outputs, (std::vector{liquid_out(lbtc(), 2), liquid_out(lbtc(), 3)}));
    // Two outputs are left, so index 2 is the first one out of range.
    EXPECT_EQ(error_of(page.update(s.wallets, send_msg::RemoveOutput{2})),
              "no output with index 2");
    // Removing the output that pays the fee clears the deduction. It doesn't pass to a neighbour,
    // which would take the fee from a recipient nobody picked.
    EXPECT_TRUE(nothing(page.update(s.wallets, send_msg::RemoveOutput{1})));  // itself
    EXPECT_FALSE(page.deduct_fee.has_value());
    EXPECT_EQ(page.outputs, (std::vector{liquid_out(lbtc(), 2)}));
}

// The deduction is stored as an index into the outputs, and that output must send the asset the
// fee is paid in. Nothing else was chosen here and L-BTC is held, so the fee asset is L-BTC.
TEST(SendPage, TheDeductionNeedsAnOutputOfTheFeeAsset) {
    SendWallet s = both_chains();
    send_tx::Model page = open_page(s.wallets);
    EXPECT_EQ(error_of(page.update(s.wallets, send_msg::SetDeductFee{true})),
              "add a tLBTC output first, the fee can be deducted only from tLBTC");
    page.outputs = {liquid_out(kGold, 5), liquid_out(lbtc(), 900), liquid_out(lbtc(), 800)};
    // Turning the deduction on picks the first output of the fee asset: index 0 is gold, so it
    // lands on 1. Another output of that asset can be selected afterwards.
    EXPECT_TRUE(nothing(page.update(s.wallets, send_msg::SetDeductFee{true})));
    EXPECT_EQ(page.deduct_fee, std::optional<std::size_t>(1));
    EXPECT_TRUE(nothing(page.update(s.wallets, send_msg::SelectDeductFeeOutput{2})));
    EXPECT_EQ(page.deduct_fee, std::optional<std::size_t>(2));
    EXPECT_EQ(error_of(page.update(s.wallets, send_msg::SelectDeductFeeOutput{0})),
              "the fee can be deducted only from a tLBTC output");
    EXPECT_EQ(error_of(page.update(s.wallets, send_msg::SelectDeductFeeOutput{3})),
              "no output with index 3");
    // Neither refusal, for the gold output or for the index past the end, disturbs the selection
    // made before.
    EXPECT_EQ(page.deduct_fee, std::optional<std::size_t>(2));
    EXPECT_TRUE(nothing(page.update(s.wallets, send_msg::SetDeductFee{false})));
    EXPECT_FALSE(page.deduct_fee.has_value());
    // An output of another asset counts for nothing: the answer is the same as with no outputs.
    page.outputs = {liquid_out(kGold, 5)};
    EXPECT_EQ(error_of(page.update(s.wallets, send_msg::SetDeductFee{true})),
              "add a tLBTC output first, the fee can be deducted only from tLBTC");

    // On Bitcoin any output pays the fee.
    page.chain = ui::Chain::Bitcoin;
    page.outputs = {send_tx::Output{send_tx::Output::Bitcoin{bitcoin_to(3), 9'000}}};
    EXPECT_TRUE(nothing(page.update(s.wallets, send_msg::SetDeductFee{true})));
    EXPECT_EQ(page.deduct_fee, std::optional<std::size_t>(0));
}

TEST(SendPage, SwitchingChainsDropsTheOutputsAndAsksForFeeEstimatesOnce) {
    SendWallet s = both_chains();
    send_tx::Model page = open_page(s.wallets);
    page.outputs = {liquid_out(lbtc(), 900)};
    page.deduct_fee = 0;
    // Choosing the chain that is already selected keeps the outputs; only a real switch drops
    // them, since their addresses and assets belong to one chain. The deduction goes with them
    // because its index would point at nothing.
    EXPECT_TRUE(nothing(page.update(s.wallets, send_msg::SetChain{ui::Chain::Liquid})));
    EXPECT_EQ(page.outputs.size(), 1u);
    const auto got = page.update(s.wallets, send_msg::SetChain{ui::Chain::Bitcoin});
    ASSERT_TRUE(std::holds_alternative<out::FetchFeeEstimates>(got));
    // 30 is the client id the fixture gives to Bitcoin accounts, so the estimates are asked from
    // the Bitcoin account's own server connection.
    EXPECT_EQ(std::get<out::FetchFeeEstimates>(got).electrum_id, bdk::ElectrumId{30});
    EXPECT_TRUE(page.outputs.empty());
    EXPECT_FALSE(page.deduct_fee.has_value());
    // Stands for the reply to the fetch. Once suggestions are stored, leaving Bitcoin and coming
    // back asks for nothing more.
    page.fee_choice.suggested = bdk::FeeEstimates{.fast = 750, .normal = 500, .slow = 250};
    EXPECT_TRUE(nothing(page.update(s.wallets, send_msg::SetChain{ui::Chain::Liquid})));
    EXPECT_TRUE(nothing(page.update(s.wallets, send_msg::SetChain{ui::Chain::Bitcoin})));

    SendWallet liquid_only(WalletContent(Network::Testnet).liquid(Account::P2wpkh));
    send_tx::Model single = open_page(liquid_only.wallets);
    EXPECT_EQ(error_of(single.update(liquid_only.wallets, send_msg::SetChain{ui::Chain::Bitcoin})),
              "the wallet has no accounts on that chain");
    // The refused switch leaves the page on its old chain.
    EXPECT_EQ(single.chain, ui::Chain::Liquid);
}

TEST(SendPage, AddedOutputsAreCheckedForTheChainAssetAndAmount) {
    SendWallet s = both_chains();
    send_tx::Model page = open_page(s.wallets);
    // Both fields are set so that the test can see when they go: a refused output keeps them, and
    // an accepted one clears them.
    page.prefill = ui::page::SendPrefill{};
    page.address_error = "old";
    struct Case {
        send_msg::AddOutput message;
        std::string error;
    };
    // The amount is read with the precision of the chosen asset, so gold with precision 0 refuses
    // "1.5". An asset without a balance entry in the wallet is unknown, and an address must fit
    // both the chain and the network.
    const Case refused[] = {
        {{"  ", liquid_asset(lbtc()), "1"}, "the address is empty"},
        {{kTo, bitcoin_asset(), "1"}, "the asset is not on the selected chain"},
        {{kTo, liquid_asset(build::asset(0x99)), "1"}, "unknown asset"},
        {{kTo, liquid_asset(kGold), "1.5"}, "too many decimal places, at most 0 allowed"},
        {{kTo, liquid_asset(lbtc()), "0"}, "amount must be greater than zero"},
        {{kTo, liquid_asset(lbtc()), ""}, "amount is empty"},
        {{liquid_to(3, Network::Mainnet).to_string(), liquid_asset(lbtc()), "1"},
         "the address is from a different network"},
        {{bitcoin_to(3).to_string(), liquid_asset(lbtc()), "1"}, "invalid address: "},
    };
    for (const auto& c : refused) {
        const auto before = page;
        const auto got = page.update(s.wallets, c.message);
        // Only the start of the text is compared, because an address that can't be parsed adds its
        // own details after the colon.
        EXPECT_TRUE(error_of(got).starts_with(c.error)) << error_of(got);
        EXPECT_EQ(page, before);
    }
    // The space and the newline around a pasted address are trimmed before it is parsed.
    EXPECT_TRUE(nothing(
        page.update(s.wallets, send_msg::AddOutput{" " + kTo + "\n", liquid_asset(kGold), "7"})));
    EXPECT_EQ(page.outputs, (std::vector{liquid_out(kGold, 7)}));
    EXPECT_FALSE(page.prefill.has_value());
    EXPECT_FALSE(page.address_error.has_value());

    // The switch also drops the gold output, so the last check of this test finds the Bitcoin
    // output alone.
    page.update(s.wallets, send_msg::SetChain{ui::Chain::Bitcoin});
    EXPECT_EQ(error_of(page.update(s.wallets, send_msg::AddOutput{bitcoin_to(3).to_string(),
                                                                  liquid_asset(lbtc()), "1"})),
              "the asset is not on the selected chain");
    // The prefix is 25 characters long; what follows it is the parser's own text and isn't fixed
    // here.
    EXPECT_EQ(error_of(page.update(s.wallets, send_msg::AddOutput{kTo, bitcoin_asset(), "1"}))
                  .substr(0, 25),
              "invalid bitcoin address: ");
    // Bitcoin amounts have 8 decimals and take a comma too: "0,0003" is 30'000 satoshis.
    EXPECT_TRUE(nothing(page.update(
        s.wallets, send_msg::AddOutput{bitcoin_to(3).to_string(), bitcoin_asset(), "0,0003"})));
    EXPECT_EQ(page.outputs,
              (std::vector{send_tx::Output{send_tx::Output::Bitcoin{bitcoin_to(3), 30'000}}}));
}

TEST(SendPage, AReviewNeedsOutputsAndAFeeAssetOtherThanLbtcNeedsTheServer) {
    SendWallet s = both_chains();
    s.w().payjoin_assets = {kGold};
    send_tx::Model page = open_page(s.wallets);
    page.prefill = ui::page::SendPrefill{};
    // An empty list of outputs is refused before the review clears the prefill, so the prefill is
    // still there.
    EXPECT_EQ(error_of(page.update(s.wallets, send_msg::Review{})), "add at least one output");
    EXPECT_TRUE(page.prefill.has_value());

    page.outputs = {liquid_out(kGold, 5), liquid_out(lbtc(), 900)};
    ASSERT_TRUE(nothing(page.update(s.wallets, send_msg::SetFeeAsset{kGold})));
    // The fee asset itself is accepted, but not together with an L-BTC output. This is refused
    // ahead of the missing server connection, which is reported only once the L-BTC output is
    // gone.
    EXPECT_EQ(error_of(page.update(s.wallets, send_msg::Review{})),
              "A transaction that sends tLBTC pays its fee in tLBTC: choose it as the fee asset.");
    // This review got past the check for outputs, so the prefill is cleared even though the review
    // failed.
    EXPECT_FALSE(page.prefill.has_value());
    page.outputs = {liquid_out(kGold, 5)};
    EXPECT_EQ(
        error_of(page.update(s.wallets, send_msg::Review{})),
        "Not connected to the Velmarin server, which pays the network fee for a fee in GOLD.");
    EXPECT_TRUE(std::holds_alternative<state::Editing>(page.state));
    s.w().server_connected = true;
    // A fee in gold can't be reviewed at once: the page first waits in AwaitingFeeOffer for the
    // server's offer. With an L-BTC fee the same message goes straight to Reviewing.
    const auto got = page.update(s.wallets, send_msg::Review{});
    ASSERT_TRUE(std::holds_alternative<out::StartPayjoin>(got)) << error_of(got);
    EXPECT_EQ(std::get<out::StartPayjoin>(got).fee_asset, kGold);
    EXPECT_TRUE(std::holds_alternative<state::AwaitingFeeOffer>(page.state));

    // A selection that fails leaves the page editing.
    send_tx::Model poor = open_page(s.wallets);
    // 0.1 L-BTC against the 0.0009 the wallet holds.
    poor.outputs = {liquid_out(lbtc(), 10'000'000)};
    EXPECT_EQ(error_of(poor.update(s.wallets, send_msg::Review{})), "insufficient funds");
    EXPECT_TRUE(std::holds_alternative<state::Editing>(poor.state));
}

TEST(SendPage, BroadcastBuildsTheRequestOfTheReviewedSelection) {
    SendWallet s = both_chains();
    send_tx::Model page = open_page(s.wallets);
    page.outputs = {liquid_out(lbtc(), 30'000)};
    ASSERT_TRUE(nothing(page.update(s.wallets, send_msg::Review{})));
    // A copy, since Broadcast replaces the page's state and a reference into it would dangle. The
    // selection below refers into this copy and stays valid to the end.
    const auto review = std::get<state::Reviewing>(page.state).review;
    const auto& selection = std::get<build_tx::LiquidSelection>(review.selection);

    // Without an Electrum client the page stays in its review.
    auto& account = s.w().accounts.at(Account::P2wpkh);
    // Kept so that the same review can be broadcast again once the client is back, which shows
    // that the first failure didn't use the review up.
    const auto electrum = account.electrum_id;
    account.electrum_id.reset();
    EXPECT_EQ(error_of(page.update(s.wallets, ui::page_msg::Broadcast{})),
              "not connected to the Electrum server yet");
    EXPECT_TRUE(std::holds_alternative<state::Reviewing>(page.state));
    account.electrum_id = electrum;

    auto got = page.update(s.wallets, ui::page_msg::Broadcast{});
    ASSERT_TRUE(std::holds_alternative<out::CreateLiquidTx>(got)) << error_of(got);
    // Refers into `got`, which is assigned again in the Bitcoin part, so it must not be used after
    // that.
    const auto& request = std::get<out::CreateLiquidTx>(got).request;
    ASSERT_EQ(request.inputs.size(), selection.selection.inputs.size());
    EXPECT_EQ(request.recipients[0].address, liquid_to(3));
    EXPECT_EQ(request.fee, selection.selection.network_fee);
    EXPECT_FALSE(request.payjoin.has_value());
    // Signing carries the whole review along, which is what lets a later failure put the page back
    // into it.
    EXPECT_EQ(page.state, send_tx::State(state::Signing{review}));

    // Bitcoin: the same with the Bitcoin manager's request.
    send_tx::Model btc = open_page(s.wallets);
    btc.update(s.wallets, send_msg::SetChain{ui::Chain::Bitcoin});
    btc.update(s.wallets,
               send_msg::AddOutput{bitcoin_to(3).to_string(), bitcoin_asset(), "0.0003"});
    // No suggestions were stored, so the default preset has no rate and the review would fail
    // without a typed one.
    btc.update(s.wallets, send_msg::SetCustomFeeRate{"1"});
    ASSERT_TRUE(nothing(btc.update(s.wallets, send_msg::Review{})));
    got = btc.update(s.wallets, ui::page_msg::Broadcast{});
    ASSERT_TRUE(std::holds_alternative<out::CreateBitcoinTx>(got)) << error_of(got);
    const auto& btc_request = std::get<out::CreateBitcoinTx>(got).request;
    EXPECT_EQ(btc_request.recipients[0].address, bitcoin_to(3));
    // The wallet has a software signer, so the request takes the key with it.
    EXPECT_TRUE(btc_request.master_key.has_value());
    EXPECT_TRUE(std::holds_alternative<state::Signing>(btc.state));

    // A build that fails leaves the review.
    send_tx::Model watch = open_page(s.wallets);
    watch.outputs = {liquid_out(lbtc(), 30'000)};
    ASSERT_TRUE(nothing(watch.update(s.wallets, send_msg::Review{})));
    // The signer is replaced only after the review, so the failure comes from building the request
    // and not from the review.
    s.w().signer = velmarin_wallet::wallet_file::WatchOnly{};
    EXPECT_EQ(error_of(watch.update(s.wallets, ui::page_msg::Broadcast{})),
              "a watch-only wallet has no keys to sign with");
    EXPECT_TRUE(std::holds_alternative<state::Reviewing>(watch.state));
}

TEST(SendPage, SignedTransactionsGoToBroadcastAndFailuresBackToTheReview) {
    struct Case {
        const char* what;
        bool expired;
        bool electrum;
        // Index of the state after the reply: 4 Broadcasting, 2 Reviewing, 0 Editing.
        std::size_t state;
    };
    const Case cases[] = {
        {"signed", false, true, 4},
        {"no Electrum client", false, false, 2},
        // The fee offer ran out meanwhile: the review is gone.
        {"no Electrum client after the offer expired", true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SendWallet s = both_chains();
        send_tx::Model page = in_state(3, s.wallets);
        // The flag is set on the review inside Signing, as that is the copy the page would return
        // to. An expired offer makes the review useless, so a failure then goes back to Editing.
        std::get<state::Signing>(page.state).review.fee_offer_expired = c.expired;
        if (!c.electrum) s.w().accounts.at(Account::P2wpkh).electrum_id.reset();
        const auto got = page.liquid_created(s.wallets, elements::Transaction{});
        EXPECT_EQ(page.state.index(), c.state);
        if (c.electrum) {
            ASSERT_TRUE(std::holds_alternative<out::BroadcastLiquidTx>(got));
            // The fixture numbers the Liquid clients 20 plus the position of the account kind,
            // which is 0 for P2wpkh.
            EXPECT_EQ(std::get<out::BroadcastLiquidTx>(got).electrum_id, zorv::ElectrumId{20});
        } else {
            EXPECT_EQ(error_of(got), "not connected to the Electrum server yet");
        }
    }

    // Outside Signing a created transaction is dropped.
    SendWallet s = both_chains();
    // In Reviewing no transaction is being waited for, so a late reply of either chain is ignored
    // without an error and the page stays equal to its copy.
    send_tx::Model page = in_state(2, s.wallets);
    const auto before = page;
    EXPECT_TRUE(nothing(page.liquid_created(s.wallets, elements::Transaction{})));
    EXPECT_TRUE(nothing(page.btc_created(s.wallets, bitcoin::Transaction{})));
    EXPECT_EQ(page, before);

    // A closed wallet: the error, and the review again.
    page = in_state(3, s.wallets);
    // The empty map stands for a wallet closed while signing was under way.
    EXPECT_EQ(error_of(page.btc_created(Wallets{}, bitcoin::Transaction{})),
              "the wallet is closed");
    EXPECT_TRUE(std::holds_alternative<state::Reviewing>(page.state));

    page = in_state(3, s.wallets);
    // The page is signing a Liquid review here, so it is the kind of the reply that decides which
    // broadcast is asked for and which client is used.
    const auto btc = page.btc_created(s.wallets, bitcoin::Transaction{});
    ASSERT_TRUE(std::holds_alternative<out::BroadcastBitcoinTx>(btc));
    EXPECT_EQ(std::get<out::BroadcastBitcoinTx>(btc).electrum_id, bdk::ElectrumId{30});

    // An error in another state keeps the state.
    page = in_state(4, s.wallets);
    // signed_tx takes either the signed transaction or an error text. The text is passed on in any
    // case, but the return to the review happens from Signing only, so a late error can't undo a
    // broadcast that has begun.
    EXPECT_EQ(error_of(page.signed_tx(std::unexpected(std::string("late")))), "late");
    EXPECT_TRUE(std::holds_alternative<state::Broadcasting>(page.state));
}

TEST(SendPage, AClosedWalletIsReportedAndChangesNothing) {
    SendWallet s = both_chains();
    send_tx::Model page = open_page(s.wallets);
    page.outputs = {liquid_out(lbtc(), 900)};
    const Wallets none;
    // The messages that look the wallet up. The others, such as removing an output, are left out
    // of the list.
    const std::vector<ui::UiSendTx> messages = {
        send_msg::AddressChanged{"liquidtestnet:" + kTo},
        send_msg::AddOutput{kTo, liquid_asset(lbtc()), "1"},
        send_msg::SetDeductFee{true},
        send_msg::SelectDeductFeeOutput{0},
        send_msg::SetFeeAsset{lbtc()},
        send_msg::SetChain{ui::Chain::Bitcoin},
        send_msg::Review{},
        ui::page_msg::Broadcast{},
    };
    // One page serves all messages in turn, so each of them must leave it in Editing with its
    // output for the next one to be a fair check.
    for (const auto& message : messages) {
        const auto before = page;
        EXPECT_EQ(error_of(page.update(none, message)), "the wallet is closed") << message.index();
        // Review clears the prefill before it looks for the wallet; nothing else moves.
        EXPECT_EQ(page.outputs, before.outputs);
        EXPECT_EQ(page.state, before.state);
    }
    EXPECT_EQ(page.wallet(none).error(), "the wallet is closed");
    // wallet() returns a pointer into the map it is given, not a copy, so it is valid only while
    // that wallet stays open.
    EXPECT_EQ(page.wallet(s.wallets).value(), &s.w());
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
