// The transfer dialog's state machine: which wallets may open it, every message in every state,
// the reuse of the dialog's last pipe, the checks of the service's pipe in their order, and the
// answers that come too late.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "velmarin_desktop/tests/ostrelle_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

using build::WalletContent;

TEST(OstrelleOpen, OnlyForAnOpenMainnetWalletWithARegularAccount) {
    struct Case {
        const char* name;
        std::optional<WalletContent> content;  // none: the wallet is not open
        std::optional<std::string> error;
    };
    // The P2shWpkh wallet is never started, so its account has no id yet. Opening works all the
    // same, because the id is needed only when a pipe is requested.
    const Case cases[] = {
        {"closed", std::nullopt, "the wallet is closed"},
        {"testnet", WalletContent(Network::Testnet).liquid(Account::P2wpkh),
         "Ostrelle works on Liquid mainnet only."},
        {"regtest", WalletContent(Network::Regtest).liquid(Account::P2wpkh),
         "Ostrelle works on Liquid mainnet only."},
        {"AMP only", WalletContent(Network::Mainnet).amp0(),
         "Ostrelle needs a regular Liquid account, this wallet has none."},
        {"no Liquid account", WalletContent(Network::Mainnet).bitcoin(BtcAccount::P2wpkh),
         "Ostrelle needs a regular Liquid account, this wallet has none."},
        {"P2shWpkh, not started", WalletContent(Network::Mainnet).liquid(Account::P2shWpkh), {}},
        {"watch-only", WalletContent(Network::Mainnet).watch_only().liquid(Account::P2wpkh), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wallets wallets;
        // The fixture lives outside the branch, so that its wallets outlast the call to open.
        // Without content the empty map is passed, which is how a closed wallet looks to the
        // dialog.
        std::optional<SendWallet> s;
        if (c.content) s.emplace(*c.content);
        auto opened = dialog::Model::open(kSendWallet, s ? s->wallets : wallets);
        if (c.error) {
            ASSERT_FALSE(opened.has_value());
            EXPECT_EQ(opened.error(), *c.error);
            // A refused dialog has no value, so the field checks below must be skipped.
            continue;
        }
        ASSERT_TRUE(opened.has_value()) << opened.error();
        EXPECT_EQ(opened->wallet_id, kSendWallet);
        // A new dialog starts on the Receive tab, the one that a watch-only wallet can use too.
        EXPECT_EQ(opened->direction, ui::TetherDirection::Receive);
        EXPECT_EQ(opened->address, "");
        EXPECT_EQ(opened->amount, "");
        EXPECT_EQ(opened->amount_rev, 0u);
        EXPECT_EQ(opened->request_id, dialog::RequestId{});
        EXPECT_EQ(opened->state, dialog::State{dialog::state::Form{}});
        EXPECT_EQ(opened->last_pipe, std::nullopt);
    }
}

// Close and Back in each of the eight states, and the messages that only one state takes.
TEST(OstrelleUpdate, EachMessageInEachState) {
    SendWallet s = usdt_wallet();
    // The base model comes out of a real Continue, so it is on the Send tab and has a last pipe.
    // The checks of the direction and of last_pipe below depend on both.
    const dialog::Model base = reviewed(s.wallets);
    const dialog::PreparedSend send = prepared(base);
    // No row expects Other, so an unforeseen error or outcome fails the comparison.
    enum class Result { Nothing, Close, UnexpectedState, Other };
    struct Case {
        const char* name;
        dialog::State state;
        Result close;
        Result back;
        std::optional<dialog::State> after_back;  // none: unchanged
    };
    // Back returns to the form from Deposit and Review, closes from Sent, and does nothing while
    // an answer is awaited. Close is ignored as well in Creating and Broadcasting, so a send under
    // way keeps its dialog.
    const Case cases[] = {
        {"Form", dialog::state::Form{}, Result::Close, Result::Nothing, {}},
        {"DepositRequested",
         dialog::state::DepositRequested{Chain::Tron},
         Result::Close,
         Result::Nothing,
         {}},
        {"Deposit", dialog::state::Deposit{Chain::Tron, "Tdeposit"}, Result::Close, Result::Nothing,
         dialog::state::Form{}},
        {"PipeRequested",
         dialog::state::PipeRequested{{std::string(kTron), kUsdt, Chain::Tron}},
         Result::Close,
         Result::Nothing,
         {}},
        {"Review", dialog::state::Review{send}, Result::Close, Result::Nothing,
         dialog::state::Form{}},
        {"Creating", dialog::state::Creating{send}, Result::Nothing, Result::Nothing, {}},
        {"Broadcasting", dialog::state::Broadcasting{send}, Result::Nothing, Result::Nothing, {}},
        {"Sent", dialog::state::Sent{Chain::Tron, "ab", 60}, Result::Close, Result::Close, {}},
    };
    const auto result = [](const dialog::Outcome& outcome) {
        if (std::holds_alternative<dialog::outcome::Nothing>(outcome)) return Result::Nothing;
        if (std::holds_alternative<dialog::outcome::Close>(outcome)) return Result::Close;
        if (error_of(outcome) == "unexpected state") return Result::UnexpectedState;
        return Result::Other;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool form = std::holds_alternative<dialog::state::Form>(c.state);
        dialog::Model model = base;
        // The state is put in place without its usual transitions; all other fields stay as the
        // review left them.
        model.state = c.state;

        EXPECT_EQ(result(model.update(s.wallets, ostrelle_msg::Close{})), c.close);
        // Close is only reported as an outcome. The model keeps its state, and dropping the dialog
        // is left to the caller.
        EXPECT_EQ(model.state, c.state);

        // Back goes to a copy, so that the messages after it still meet the state of this row.
        dialog::Model back = model;
        EXPECT_EQ(result(back.update(s.wallets, ostrelle_msg::Back{})), c.back);
        EXPECT_EQ(back.state, c.after_back.value_or(c.state));
        // Back must not lose the last pipe, since a later Continue to the same destination reuses
        // it.
        EXPECT_EQ(back.last_pipe, base.last_pipe);

        // The texts are taken in every state, and never move the amount's revision.
        dialog::Model typed = model;
        EXPECT_TRUE(nothing(typed.update(s.wallets, ostrelle_msg::SetAddress{" x "})));
        EXPECT_TRUE(nothing(typed.update(s.wallets, ostrelle_msg::SetAmount{"7,5"})));
        EXPECT_EQ(typed.address, " x ");
        EXPECT_EQ(typed.amount, "7,5");
        EXPECT_EQ(typed.amount_rev, model.amount_rev);
        EXPECT_EQ(typed.state, c.state);

        dialog::Model other = model;
        EXPECT_TRUE(nothing(other.update(s.wallets, ostrelle_msg::RetryRates{})));
        EXPECT_TRUE(nothing(
            other.update(s.wallets, ostrelle_msg::SetDirection{ui::TetherDirection::Receive})));
        // The tab changes only in the form. In the other states the message is ignored without an
        // error, so the direction stays at the Send of the base model.
        EXPECT_EQ(other.direction, form ? ui::TetherDirection::Receive : ui::TetherDirection::Send);
        // The form is left out because these three messages do real work there; the tests further
        // down cover that.
        if (!form) {
            for (const ui::UiOstrelle& message :
                 {ui::UiOstrelle{ostrelle_msg::Max{}},
                  ui::UiOstrelle{ostrelle_msg::SelectChain{ui::TetherChain::Tron}},
                  ui::UiOstrelle{ostrelle_msg::Continue{}}}) {
                EXPECT_EQ(result(other.update(s.wallets, message)), Result::UnexpectedState);
            }
        }
        // In Review, Send starts the transaction, which StaleAnswersChangeNothing follows.
        if (!std::holds_alternative<dialog::state::Review>(c.state)) {
            EXPECT_EQ(result(other.update(s.wallets, ostrelle_msg::Send{})),
                      Result::UnexpectedState);
        }
        EXPECT_EQ(other.state, c.state);
        // A refused or ignored message must not use up a request id, or the answer that the dialog
        // is waiting for would count as stale.
        EXPECT_EQ(other.request_id, model.request_id);
    }
}

TEST(OstrelleUpdate, AWatchOnlyWalletKeepsToTheReceiveTab) {
    SendWallet s(WalletContent(Network::Mainnet).watch_only().liquid(Account::P2wpkh));
    auto model = *dialog::Model::open(kSendWallet, s.wallets);
    EXPECT_EQ(
        error_of(model.update(s.wallets, ostrelle_msg::SetDirection{ui::TetherDirection::Send})),
        "a watch-only wallet has no keys to sign with");
    EXPECT_EQ(model.direction, ui::TetherDirection::Receive);
    // For a wallet with keys, a change of tab in this state is silently ignored. The error here
    // shows that the watch-only check comes before the state check.
    model.state = dialog::state::DepositRequested{Chain::Tron};
    EXPECT_EQ(
        error_of(model.update(s.wallets, ostrelle_msg::SetDirection{ui::TetherDirection::Send})),
        "a watch-only wallet has no keys to sign with");
    // A wallet that closed meanwhile does not block the change.
    model.state = dialog::state::Form{};
    EXPECT_TRUE(
        nothing(model.update(Wallets{}, ostrelle_msg::SetDirection{ui::TetherDirection::Send})));
    EXPECT_EQ(model.direction, ui::TetherDirection::Send);
}

TEST(OstrelleUpdate, MaxWritesTheBalanceAndMovesTheRevisionEachTime) {
    // With eight decimals, 123'456'789 units are 1.23456789, the text expected below.
    SendWallet s = usdt_wallet(123'456'789);
    dialog::Model model = filled(s.wallets, "", "1");
    EXPECT_TRUE(nothing(model.update(s.wallets, ostrelle_msg::Max{})));
    // The second Max writes the same text again, yet the revision goes from 1 to 2, so it can't be
    // derived from a comparison of the texts.
    EXPECT_TRUE(nothing(model.update(s.wallets, ostrelle_msg::Max{})));
    EXPECT_EQ(model.amount, "1.23456789");
    EXPECT_EQ(model.amount_rev, 2u);

    // The revision wraps from its largest value to 0 instead of failing, so it can show that
    // something changed, but not which value is newer.
    model.amount_rev = std::numeric_limits<std::uint32_t>::max();
    EXPECT_TRUE(nothing(model.update(s.wallets, ostrelle_msg::Max{})));
    EXPECT_EQ(model.amount_rev, 0u);

    SendWallet empty = usdt_wallet(0);
    dialog::Model none = filled(empty.wallets, "", "1");
    EXPECT_TRUE(nothing(none.update(empty.wallets, ostrelle_msg::Max{})));
    // An empty balance is no error: it is written out with two decimals.
    EXPECT_EQ(none.amount, "0.00");
    EXPECT_EQ(error_of(none.update(Wallets{}, ostrelle_msg::Max{})), "the wallet is closed");
    // The revision is still 1 from the first Max, as a Max on a closed wallet fails before it
    // moves.
    EXPECT_EQ(none.amount_rev, 1u);
}

TEST(OstrelleSelectChain, AStoredDepositAddressIsShownWithoutARequest) {
    SendWallet s = usdt_wallet();
    s.w().ostrelle_info.reset();  // not needed for a stored address
    // The list order decides: of the two pipes from Tron to Liquid, the first one is shown.
    s.w().pipes = {
        {Chain::Liquid, "lq1send", Chain::Tron, std::string(kTron)},  // a send: not a deposit
        {Chain::Tron, "Tfirst", Chain::Liquid, "lq1a"},
        {Chain::Tron, "Tsecond", Chain::Liquid, "lq1b"},
    };
    dialog::Model model = *dialog::Model::open(kSendWallet, s.wallets);
    EXPECT_TRUE(nothing(model.update(s.wallets, ostrelle_msg::SelectChain{ui::TetherChain::Tron})));
    EXPECT_EQ(model.state, (dialog::State{dialog::state::Deposit{Chain::Tron, "Tfirst"}}));
    // The id keeps its default value because nothing was asked of the service.
    EXPECT_EQ(model.request_id, dialog::RequestId{});
}

TEST(OstrelleSelectChain, AsksForADepositPipeToTheRegularAccount) {
    SendWallet s = usdt_wallet();
    // This pipe pays out on Solana but starts on Liquid, so it must not be taken for a Solana
    // deposit address.
    s.w().pipes = {{Chain::Liquid, "lq1send", Chain::Solana, std::string(kSolana)}};
    s.w().ostrelle_info.reset();  // the asset check is skipped without rates
    dialog::Model model = *dialog::Model::open(kSendWallet, s.wallets);
    const auto outcome =
        model.update(s.wallets, ostrelle_msg::SelectChain{ui::TetherChain::Solana});
    const auto* request = std::get_if<dialog::outcome::RequestDeposit>(&outcome);
    ASSERT_NE(request, nullptr) << error_of(outcome);
    EXPECT_NE(request->request_id, dialog::RequestId{});
    // The outcome and the model carry the same id, which is how the answer is later matched to its
    // request.
    EXPECT_EQ(request->request_id, model.request_id);
    // In this fixture the P2wpkh account has the id 10 and the P2shWpkh account 11.
    EXPECT_EQ(request->account_id, zorv::AccountId{10});
    EXPECT_EQ(request->chain, Chain::Solana);
    EXPECT_EQ(model.state, (dialog::State{dialog::state::DepositRequested{Chain::Solana}}));

    // With rates, they must name the network's USDt.
    s.w().ostrelle_info = rates();
    s.w().ostrelle_info->assets[Chain::Liquid].id = build::asset(0x44).to_string();
    // A new dialog is needed, since the first one now awaits its deposit pipe and would refuse
    // SelectChain.
    dialog::Model other = *dialog::Model::open(kSendWallet, s.wallets);
    EXPECT_EQ(error_of(other.update(s.wallets, ostrelle_msg::SelectChain{ui::TetherChain::Tron})),
              "Ostrelle names " + build::asset(0x44).to_string() + " as Liquid USDt, not " +
                  usdt().to_string());
    // The asset is checked before anything changes, so a mismatch leaves the form open and no id
    // taken.
    EXPECT_EQ(other.state, dialog::State{dialog::state::Form{}});
    EXPECT_EQ(other.request_id, dialog::RequestId{});
}

TEST(OstrelleRegularAccount, PrefersP2wpkhEvenBeforeItStarted) {
    SendWallet s(WalletContent(Network::Mainnet).liquid(Account::P2wpkh).liquid(Account::P2shWpkh));
    // Only the second choice is ready, and the result is still an error. The account is picked by
    // what the wallet has, not by what has started, so the choice can't switch while the wallet
    // loads.
    s.start(Account::P2shWpkh);
    EXPECT_EQ(dialog::regular_account_id(s.w()).error(),
              "The wallet is still loading, try again in a moment.");
    s.start(Account::P2wpkh);
    EXPECT_EQ(dialog::regular_account_id(s.w()), zorv::AccountId{10});

    // Without a P2wpkh account the P2shWpkh one is used, with the same wait until it has started.
    SendWallet only(WalletContent(Network::Mainnet).liquid(Account::P2shWpkh));
    EXPECT_EQ(dialog::regular_account_id(only.w()).error(),
              "The wallet is still loading, try again in a moment.");
    only.start(Account::P2shWpkh);
    EXPECT_EQ(dialog::regular_account_id(only.w()), zorv::AccountId{11});

    // An AMP account doesn't count as a regular one. Here that gives an error of its own, not the
    // message about loading, as waiting wouldn't help.
    SendWallet amp(WalletContent(Network::Mainnet).amp0());
    EXPECT_EQ(dialog::regular_account_id(amp.w()).error(),
              "the wallet has no regular Liquid account");
}

TEST(OstrelleElectrum, TheFirstConnectedAccountInAccountOrder) {
    SendWallet s(WalletContent(Network::Mainnet).liquid(Account::P2wpkh).liquid(Account::P2shWpkh));
    EXPECT_EQ(dialog::Model::electrum_id(s.w()).error(),
              "not connected to the Electrum server yet");
    // Unlike regular_account_id, this takes whichever account is connected, so P2shWpkh is good
    // enough while P2wpkh is not.
    s.start(Account::P2shWpkh);
    EXPECT_EQ(dialog::Model::electrum_id(s.w()), zorv::ElectrumId{21});
    s.start(Account::P2wpkh);
    // P2wpkh connected last and still wins, so the order of the accounts counts and not the order
    // of connecting.
    EXPECT_EQ(dialog::Model::electrum_id(s.w()), zorv::ElectrumId{20});
}

TEST(OstrelleContinue, RefusesAnIncompleteForm) {
    SendWallet s = usdt_wallet();
    struct Case {
        std::string address;
        std::string amount;
        std::string error;
    };
    // An amount that can't be read is reported even when the address is missing; the request to
    // fill in the form is for fields that are just empty. The last row asks for 600 from a wallet
    // that holds 500.
    const Case cases[] = {
        {"", "", "Enter the recipient's address and the amount."},
        {std::string(kTron), "", "Enter the recipient's address and the amount."},
        {"", "abc", "The amount can't be used: invalid amount."},
        // The address's message comes first.
        {"nope", "abc", "Not a Tron, Ethereum or Solana address."},
        {std::string(kTron), "600", "Not enough USDt: the wallet has 500.00."},
    };
    for (const Case& c : cases) {
        dialog::Model model = filled(s.wallets, c.address, c.amount);
        EXPECT_EQ(error_of(model.update(s.wallets, ostrelle_msg::Continue{})), c.error)
            << c.address << " / " << c.amount;
        EXPECT_EQ(model.state, dialog::State{dialog::state::Form{}});
        // A refusal happens before an id is taken, so the default value must still be there.
        EXPECT_EQ(model.request_id, dialog::RequestId{});
    }

    dialog::Model model = filled(s.wallets);
    // The obstacles pile up from here: first the account has no id, then the rates are missing
    // too, then the wallet is closed. Each new message hides the one before, which shows that the
    // checks run in the reverse order: wallet, rates, account.
    s.w().accounts.at(Account::P2wpkh).account_id.reset();
    EXPECT_EQ(error_of(model.update(s.wallets, ostrelle_msg::Continue{})),
              "The wallet is still loading, try again in a moment.");
    s.w().ostrelle_info.reset();
    EXPECT_EQ(error_of(model.update(s.wallets, ostrelle_msg::Continue{})),
              "Loading Ostrelle's rates, try again in a moment.");
    EXPECT_EQ(error_of(model.update(Wallets{}, ostrelle_msg::Continue{})), "the wallet is closed");
    EXPECT_EQ(model.request_id, dialog::RequestId{});
}

TEST(OstrelleContinue, AsksForASendPipeWithTheTrimmedAddress) {
    SendWallet s = usdt_wallet();
    // The address and the amount both have blanks around them, including a tab, and both must be
    // trimmed.
    dialog::Model model = filled(s.wallets, " " + std::string(kEthereum) + "\t", " 25.5 ");
    const auto outcome = model.update(s.wallets, ostrelle_msg::Continue{});
    const auto* request = std::get_if<dialog::outcome::RequestPipe>(&outcome);
    ASSERT_NE(request, nullptr) << error_of(outcome);
    EXPECT_EQ(request->address, kEthereum);
    EXPECT_EQ(request->account_id, zorv::AccountId{10});
    EXPECT_EQ(request->chain, Chain::Ethereum);
    EXPECT_EQ(request->request_id, model.request_id);
    // The state keeps the parsed request, not the typed text: 25.5 USDt at eight decimals are
    // 2'550'000'000 units.
    EXPECT_EQ(model.state, (dialog::State{dialog::state::PipeRequested{
                               {std::string(kEthereum), 2'550'000'000, Chain::Ethereum}}}));
}

TEST(OstrelleContinue, ReusesTheLastPipeOnlyForTheSameDestination) {
    SendWallet s = usdt_wallet();
    dialog::Model model = reviewed(s.wallets);
    ASSERT_TRUE(model.last_pipe.has_value());
    EXPECT_EQ(model.last_pipe->address, kTron);
    EXPECT_EQ(model.last_pipe->chain, Chain::Tron);
    EXPECT_EQ(model.last_pipe->pipe, pipe_answer());
    // Taken as a copy, because the model's state is replaced below and the pipe is compared
    // afterwards.
    const dialog::PreparedSend first = prepared(model);
    const dialog::RequestId first_id = model.request_id;

    // Back, then the same destination between spaces and another amount: no second pipe.
    EXPECT_TRUE(nothing(model.update(s.wallets, ostrelle_msg::Back{})));
    model.address = "  " + std::string(kTron) + " ";
    model.amount = "50";
    // Nothing, and not RequestPipe, is the point here: the review is built at once from the stored
    // pipe.
    EXPECT_TRUE(nothing(model.update(s.wallets, ostrelle_msg::Continue{})));
    // The id moves on even without a request, so a late answer to the first Continue no longer
    // matches.
    EXPECT_GT(model.request_id, first_id);
    ASSERT_TRUE(std::holds_alternative<dialog::state::Review>(model.state));
    EXPECT_EQ(prepared(model).amount, 50 * kUsdt);
    EXPECT_EQ(prepared(model).pipe, first.pipe);

    // The same letters in another case are another address to the service.
    std::string lower(kEthereum);
    std::ranges::transform(lower, lower.begin(), [](char c) { return std::tolower(c); });
    // The stored pipe is put in by hand for the mixed-case address, so that the letter case is the
    // only difference left.
    model.last_pipe = dialog::LastPipe{std::string(kEthereum), Chain::Ethereum, pipe_answer()};
    model.state = dialog::state::Form{};
    model.address = lower;
    const auto outcome = model.update(s.wallets, ostrelle_msg::Continue{});
    const auto* request = std::get_if<dialog::outcome::RequestPipe>(&outcome);
    ASSERT_NE(request, nullptr) << error_of(outcome);
    EXPECT_EQ(request->address, lower);
    EXPECT_EQ(request->chain, Chain::Ethereum);
    // The cached pipe stays until a new one comes.
    EXPECT_EQ(model.last_pipe->address, kEthereum);
}

// Each check of the service's pipe, in order: a failure goes back to the form, and from the
// network check on the pipe stays the dialog's last.
TEST(OstrelleUpdate, ThePipesChecksInOrder) {
    // One of the rows below captures this string by reference, so it has to outlive the table.
    const std::string other_asset = build::asset(0x44).to_string();
    struct Case {
        const char* name;
        // Runs between the request and its answer, so a row can change the wallet, the service's
        // answer or both, as could happen while the dialog waits.
        std::function<void(SendWallet&, ostrelle::PipeCreated&)> change;
        std::string error;
        bool kept;  // the pipe became the dialog's last pipe
    };
    const Case cases[] = {
        {"rates gone", [](SendWallet& s, auto&) { s.w().ostrelle_info.reset(); },
         "Ostrelle's rates are gone, try again", false},
        {"no address", [](SendWallet&, auto& pipe) { pipe.deposit_address = "nope"; },
         "Ostrelle sent an invalid deposit address: ", false},
        {"a Tron address", [](SendWallet&, auto& pipe) { pipe.deposit_address = kTron; },
         "Ostrelle sent an invalid deposit address: ", false},
        {"unconfidential",
         [](SendWallet&, auto& pipe) {
             // Still a valid mainnet address, only without its blinding key, so no check but the
             // one for confidentiality can refuse it.
             pipe.deposit_address = liquid_to(9, Network::Mainnet).to_unconfidential().to_string();
         },
         "Ostrelle sent an unconfidential deposit address", false},
        {"testnet",
         [](SendWallet&, auto& pipe) { pipe.deposit_address = deposit_address(Network::Testnet); },
         "Ostrelle sent a deposit address of another network", false},
        {"regtest",
         [](SendWallet&, auto& pipe) { pipe.deposit_address = deposit_address(Network::Regtest); },
         "Ostrelle sent a deposit address of another network", false},
        {"another USDt",
         [&](SendWallet& s, auto&) { s.w().ostrelle_info->assets[Chain::Liquid].id = other_asset; },
         "Ostrelle names " + other_asset + " as Liquid USDt, not " + usdt().to_string(), true},
        {"registry precision", [](SendWallet& s, auto&) { s.w().balances.front().precision = 6; },
         "the registry's USDt precision does not match Ostrelle's rates", true},
        {"below the pipe's minimum", [](SendWallet&, auto& pipe) { pipe.min_payout = 99'000'000; },
         "Below Ostrelle's minimum: at least 99.00 USDT must arrive on Tron", true},
        {"nothing paid out",
         [](SendWallet&, auto& pipe) {
             // The minimum is set to 0 to keep that check out of the way, and the network fee is
             // larger than the whole 100 USDt sent.
             pipe.min_payout = 0;
             pipe.network_fee = 200'000'000;
         },
         std::string(ostrelle_dialog::kNothingPaidOut), true},
        {"paused meanwhile",
         [](SendWallet& s, auto&) { s.w().ostrelle_info->directions.front().paused = true; },
         "Ostrelle has paused payouts to Tron, try again later", true},
        {"no L-BTC for the fee",
         [](SendWallet& s, auto&) {
             // Removes every coin that isn't USDt. The amount is still covered, but nothing is
             // left to pay the network fee with.
             std::erase_if(s.w().accounts.at(Account::P2wpkh).utxos,
                           [&](const auto& coin) { return coin.unblinded.asset != usdt(); });
         },
         "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendWallet s = usdt_wallet();
        dialog::Model model = filled(s.wallets);
        const auto asked = model.update(s.wallets, ostrelle_msg::Continue{});
        ASSERT_TRUE(std::holds_alternative<dialog::outcome::RequestPipe>(asked));
        ostrelle::PipeCreated pipe = pipe_answer();
        c.change(s, pipe);
        // The current id is passed, so the answer is not stale and reaches the checks.
        const auto outcome = model.pipe_created(s.wallets, model.request_id, pipe);
        const std::string error = error_of(outcome);
        // An empty text means that the message isn't fixed here: it is enough that some error is
        // shown.
        if (c.error.empty()) {
            EXPECT_TRUE(std::holds_alternative<dialog::outcome::ShowError>(outcome)) << error;
        } else {
            // Only the beginning is compared, since the message about an invalid address goes on
            // after its colon.
            EXPECT_EQ(error.substr(0, c.error.size()), c.error);
        }
        EXPECT_EQ(model.state, dialog::State{dialog::state::Form{}});
        EXPECT_EQ(model.last_pipe.has_value(), c.kept);
        if (c.kept) {
            // The pipe is kept as it was received, with the row's change in it.
            EXPECT_EQ(model.last_pipe->pipe, pipe);
        }
    }
}

TEST(OstrelleUpdate, TheReviewedSend) {
    SendWallet s = usdt_wallet();
    const dialog::Model model = reviewed(s.wallets);
    const dialog::PreparedSend& send = prepared(model);
    // Amounts on Liquid have eight decimals, so this is 10'000'000'000 units, while the payout in
    // the quote below has six.
    EXPECT_EQ(send.amount, 100 * kUsdt);
    EXPECT_EQ(send.asset, usdt());
    // The payout of 98'500'000 is 98.50 USDT, just under the minimum of 99.00 that one row of
    // ThePipesChecksInOrder sets. The 300 comes back in the Sent state at the end of the next
    // test.
    EXPECT_EQ(send.quote, (dialog::PayoutQuote{1'000'000, 300, 98'500'000}));
    EXPECT_EQ(send.pipe,
              (ostrelle::Pipe{Chain::Liquid, deposit_address(), Chain::Tron, std::string(kTron)}));
    // The USDt goes whole to the deposit address; the fee is paid in L-BTC on top.
    ASSERT_FALSE(send.selection.selection.updated_recipients.empty());
    EXPECT_EQ(send.selection.addresses.front().to_string(), deposit_address());
    // The recipient gets the full 100 USDt, so no fee has been taken out of the amount.
    EXPECT_EQ(send.selection.selection.updated_recipients.front().amount, 100 * kUsdt);
    EXPECT_EQ(send.selection.selection.updated_recipients.front().asset_id, usdt());
}

TEST(OstrelleUpdate, StaleAnswersChangeNothing) {
    SendWallet s = usdt_wallet();
    dialog::Model model = filled(s.wallets);
    ASSERT_TRUE(std::holds_alternative<dialog::outcome::RequestPipe>(
        model.update(s.wallets, ostrelle_msg::Continue{})));
    const dialog::RequestId id = model.request_id;
    // Ids grow with each request, so one less than the current id stands for an earlier one.
    const dialog::RequestId stale{id.value - 1};

    // A pipe for an older request, or in another state.
    dialog::Model before = model;
    EXPECT_TRUE(nothing(model.pipe_created(s.wallets, stale, pipe_answer())));
    EXPECT_EQ(model.state, before.state);
    EXPECT_EQ(model.last_pipe, std::nullopt);
    ASSERT_TRUE(nothing(model.pipe_created(s.wallets, id, pipe_answer())));
    const dialog::State review = model.state;
    // The id still matches, so it is the state alone that turns this second answer away.
    EXPECT_TRUE(nothing(model.pipe_created(s.wallets, id, pipe_answer(5))));
    EXPECT_EQ(model.state, review);

    // A transaction: only for the id in Creating.
    EXPECT_TRUE(nothing(model.tx_created(s.wallets, id, elements::Transaction{})));
    EXPECT_EQ(model.state, review);
    const auto send = model.update(s.wallets, ostrelle_msg::Send{});
    const auto* create = std::get_if<dialog::outcome::CreateTx>(&send);
    ASSERT_NE(create, nullptr) << error_of(send);
    EXPECT_EQ(create->request_id, id);  // Send keeps the id of its Continue
    ASSERT_TRUE(std::holds_alternative<dialog::state::Creating>(model.state));
    EXPECT_TRUE(nothing(model.tx_created(s.wallets, stale, elements::Transaction{})));
    EXPECT_TRUE(std::holds_alternative<dialog::state::Creating>(model.state));
    // Without a connection it goes back to the review, to be sent again.
    s.w().accounts.at(Account::P2wpkh).electrum_id.reset();
    EXPECT_EQ(error_of(model.tx_created(s.wallets, id, elements::Transaction{})),
              "not connected to the Electrum server yet");
    // The whole review is back, with its pipe and its coin selection, so Send works again without
    // another Continue.
    EXPECT_EQ(model.state, review);
    s.start(Account::P2wpkh);
    ASSERT_TRUE(std::holds_alternative<dialog::outcome::CreateTx>(
        model.update(s.wallets, ostrelle_msg::Send{})));
    // The second Send reused the id as well, so the same id is accepted again now that the state
    // is Creating.
    const auto broadcast = model.tx_created(s.wallets, id, elements::Transaction{});
    const auto* out = std::get_if<dialog::outcome::Broadcast>(&broadcast);
    ASSERT_NE(out, nullptr) << error_of(broadcast);
    EXPECT_EQ(out->request_id, id);
    // The server id is looked up when the transaction arrives, which is why the restored
    // connection is found.
    EXPECT_EQ(out->electrum_id, zorv::ElectrumId{20});
    ASSERT_TRUE(std::holds_alternative<dialog::state::Broadcasting>(model.state));

    // The broadcast: only for the id in Broadcasting.
    EXPECT_EQ(model.sent(stale, "ab"), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<dialog::state::Broadcasting>(model.state));
    // A matching report hands the pipe of the finished send to the caller and moves the dialog to
    // Sent.
    const auto pipe = model.sent(id, "ab");
    EXPECT_EQ(pipe,
              (ostrelle::Pipe{Chain::Liquid, deposit_address(), Chain::Tron, std::string(kTron)}));
    EXPECT_EQ(model.state, (dialog::State{dialog::state::Sent{Chain::Tron, "ab", 300}}));
    // A repeated report finds the dialog in Sent and gives nothing, so the caller receives the
    // pipe only once.
    EXPECT_EQ(model.sent(id, "ab"), std::nullopt);
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
