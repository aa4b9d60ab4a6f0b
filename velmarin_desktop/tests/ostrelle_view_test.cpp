// The transfer dialog's pages and the check of its send form: which message each typed address
// and amount gets, in which order the rates' faults come, and the page of every state.
#include <gtest/gtest.h>

#include <functional>

#include "velmarin_desktop/src/text.h"
#include "velmarin_desktop/tests/ostrelle_fixture.h"
#include "velmarin_wallet/src/amount.h"

namespace velmarin_desktop::model::testing {
namespace {

using build::WalletContent;

const std::string kLiquidAddressError = "A Liquid address: USDt stays on Liquid with Send.";
const std::string kBitcoinAddressError =
    "A bitcoin address: Ostrelle pays USDT on Tron, Ethereum or Solana.";
const std::string kUnknownAddress = "Not a Tron, Ethereum or Solana address.";

// Returns a reference into the rates, so a test can change one direction in place. If the pair is
// missing the test is marked as failed and the first direction is returned, only so that the
// caller can go on.
ostrelle::Direction& direction(ostrelle::Info& info, Chain from, Chain to) {
    for (auto& d : info.directions) {
        if (d.from == from && d.to == to) return d;
    }
    ADD_FAILURE() << "no such direction";
    return info.directions.front();
}

// Each case fills the form, has it checked against the wallet and compares the recognised chain,
// both messages, the quote and whether the form is ready. The address and the amount are judged
// separately, so one case can carry a message for each.
TEST(OstrelleForm, ChecksTheAddressAndTheAmount) {
    // A well-formed asset id that is not the wallet's USDt, to tell a wrong id apart from one that
    // can't be read.
    const std::string other_asset = build::asset(0x44).to_string();
    // An empty chain or message means that none is expected. Several cases have neither a message
    // nor a quote: a blank address or a zero amount is simply not finished yet, and the form stays
    // silent about it.
    struct Case {
        const char* name;
        std::string address;
        std::string amount;
        std::optional<Chain> chain;
        std::optional<std::string> address_error;
        std::optional<std::string> amount_error;
        // A quote, and then the form is ready unless the amount has a message.
        std::optional<std::uint64_t> payout;
        // Changes the wallet's rates; dropping them leaves the wallet without any.
        std::function<void(std::optional<ostrelle::Info>&)> change_rates = nullptr;
    };
    // Payouts have 6 decimals and come from the amount less 0.5% and the fee. For 500 USDt to Tron
    // that is 497.5 - 0.5 = 497.0, so 497'000'000. The case of 500.00000001 gets the same figure,
    // because the extra unit is too small for 6 decimals. 0.5 USDt leaves 0.4975, less than the
    // fee of 0.5, so nothing would be paid out.
    const Case cases[] = {
        {"blank address", " \t ", "100", {}, {}, {}, {}},
        {"blank address above the balance",
         "",
         "600",
         {},
         {},
         "Not enough USDt: the wallet has 500.00.",
         {}},
        {"Liquid mainnet",
         liquid_to(3, Network::Mainnet).to_string(),
         "100",
         {},
         kLiquidAddressError,
         {},
         {}},
        {"Liquid testnet",
         liquid_to(3, Network::Testnet).to_string(),
         "100",
         {},
         kLiquidAddressError,
         {},
         {}},
        {"Liquid regtest",
         liquid_to(3, Network::Regtest).to_string(),
         "100",
         {},
         kLiquidAddressError,
         {},
         {}},
        {"Liquid unconfidential",
         liquid_to(3, Network::Mainnet).to_unconfidential().to_string(),
         "100",
         {},
         kLiquidAddressError,
         {},
         {}},
        {"bitcoin mainnet",
         bitcoin_to(3, Network::Mainnet).to_string(),
         "100",
         {},
         kBitcoinAddressError,
         {},
         {}},
        {"bitcoin testnet",
         bitcoin_to(3, Network::Testnet).to_string(),
         "100",
         {},
         kBitcoinAddressError,
         {},
         {}},
        {"bitcoin regtest",
         bitcoin_to(3, Network::Regtest).to_string(),
         "100",
         {},
         kBitcoinAddressError,
         {},
         {}},
        // 100 USDt less 0.5% is 99.5 USDT; the new pipes' fee to Tron is 0.5, the others' 1.
        {"Tron", std::string(kTron), "100", Chain::Tron, {}, {}, 99'000'000},
        {"Tron between spaces",
         "  " + std::string(kTron) + "\n",
         "100",
         Chain::Tron,
         {},
         {},
         99'000'000},
        {"Ethereum", std::string(kEthereum), "100", Chain::Ethereum, {}, {}, 98'500'000},
        {"Solana", std::string(kSolana), "100", Chain::Solana, {}, {}, 98'500'000},
        {"no chain", "TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnk", "100", {}, kUnknownAddress, {}, {}},
        {"a long paste", std::string(10'000, 'T'), "100", {}, kUnknownAddress, {}, {}},
        // 0.5 USDt is parsed: it does not cover the fee, so the minimum is not reached.
        {"amount between spaces",
         std::string(kTron),
         " 0.5 ",
         Chain::Tron,
         {},
         "Below Ostrelle's minimum: at least 2.00 USDT must arrive on Tron",
         {}},
        {"zero", std::string(kTron), "0", Chain::Tron, {}, {}, {}},
        {"zero with a comma", std::string(kTron), "0,00", Chain::Tron, {}, {}, {}},
        {"a comma alone", std::string(kTron), ",", Chain::Tron, {}, {}, {}},
        {"a point alone", std::string(kTron), ".", Chain::Tron, {}, {}, {}},
        {"letters",
         std::string(kTron),
         "abc",
         Chain::Tron,
         {},
         "The amount can't be used: invalid amount.",
         {}},
        {"nine decimals",
         std::string(kTron),
         "1.123456789",
         Chain::Tron,
         {},
         "The amount can't be used: too many decimal places, at most 8 allowed.",
         {}},
        // Quoted, but not ready.
        {"above the balance",
         std::string(kTron),
         "500.00000001",
         Chain::Tron,
         {},
         "Not enough USDt: the wallet has 500.00.",
         497'000'000},
        {"the whole balance", std::string(kTron), "500", Chain::Tron, {}, {}, 497'000'000},
        {"no rates",
         std::string(kTron),
         "100",
         Chain::Tron,
         {},
         {},
         {},
         [](auto& rates) { rates.reset(); }},
        {"no rates above the balance",
         std::string(kTron),
         "600",
         Chain::Tron,
         {},
         "Not enough USDt: the wallet has 500.00.",
         {},
         [](auto& rates) { rates.reset(); }},
        {"no direction",
         std::string(kEthereum),
         "100",
         Chain::Ethereum,
         {},
         "Ostrelle does not send to Ethereum yet",
         {},
         [](auto& rates) {
             // Removing the direction leaves Ethereum a recognised chain for the address, so the
             // message belongs to the amount and the address gets none.
             std::erase_if(rates->directions,
                           [](const auto& d) { return d.to == Chain::Ethereum; });
         }},
        // The rates' faults come before the amount's own.
        {"no direction and letters",
         std::string(kEthereum),
         "abc",
         Chain::Ethereum,
         {},
         "Ostrelle does not send to Ethereum yet",
         {},
         [](auto& rates) {
             // The same removal with an amount that can't be parsed: the missing direction is the
             // message shown, since correcting the amount would not help.
             std::erase_if(rates->directions,
                           [](const auto& d) { return d.to == Chain::Ethereum; });
         }},
        {"paused, no amount yet",
         std::string(kTron),
         "",
         Chain::Tron,
         {},
         "Ostrelle has paused payouts to Tron, try again later",
         {},
         [](auto& rates) { direction(*rates, Chain::Liquid, Chain::Tron).paused = true; }},
        {"unavailable above the balance",
         std::string(kTron),
         "600",
         Chain::Tron,
         {},
         "Ostrelle has paused payouts to Tron, try again later",
         {},
         [](auto& rates) { direction(*rates, Chain::Liquid, Chain::Tron).available = false; }},
        {"another Liquid USDt",
         std::string(kTron),
         "100",
         Chain::Tron,
         {},
         "Ostrelle names " + other_asset + " as Liquid USDt, not " + usdt().to_string(),
         {},
         [&](auto& rates) { rates->assets[Chain::Liquid].id = other_asset; }},
        {"no Liquid USDt id",
         std::string(kTron),
         "100",
         Chain::Tron,
         {},
         "invalid Liquid USDt asset id",
         {},
         [](auto& rates) { rates->assets[Chain::Liquid].id = "usdt"; }},
        {"both wrong",
         liquid_to(3, Network::Mainnet).to_string(),
         "abc",
         {},
         kLiquidAddressError,
         "The amount can't be used: invalid amount.",
         {}},
        // Without a minimum, 0.5 USDt would be quoted 0: refused, not paid for nothing.
        {"nothing paid out",
         std::string(kTron),
         "0.5",
         Chain::Tron,
         {},
         std::string(ostrelle_dialog::kNothingPaidOut),
         {},
         [](auto& rates) { direction(*rates, Chain::Liquid, Chain::Tron).min_payout = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because change_rates alters the wallet's rates in place.
        SendWallet s = usdt_wallet();
        // Most cases leave the function null, and calling a null std::function would throw. The
        // change has to be made before the form is checked, as the check reads the rates from the
        // wallet.
        if (c.change_rates) c.change_rates(s.w().ostrelle_info);
        const dialog::Model model = filled(s.wallets, c.address, c.amount);
        const dialog::FormCheck check = model.form(s.w());
        EXPECT_EQ(check.chain, c.chain);
        EXPECT_EQ(check.address_error, c.address_error);
        EXPECT_EQ(check.amount_error, c.amount_error);
        // An ASSERT, because the quote is dereferenced right after it.
        ASSERT_EQ(check.quote.has_value(), c.payout.has_value());
        if (c.payout) {
            EXPECT_EQ(check.quote->payout, *c.payout);
        }
        // A quote alone does not make the form ready: an amount above the balance is still quoted,
        // so that the user sees the figures, but can't be sent.
        if (!c.payout || c.amount_error) {
            EXPECT_EQ(check.ready, std::nullopt);
            continue;
        }
        ASSERT_TRUE(check.ready.has_value());
        // The target must hold the trimmed address; otherwise spaces from a paste would travel on
        // into the pipe request.
        EXPECT_EQ(check.ready->address, std::string(text::trim(c.address)));
        EXPECT_EQ(check.ready->chain, *c.chain);
    }
}

// Tron's direction has a separate fee for new pipes and an expected time; Ethereum's has neither,
// so its quote falls back to the plain fee and leaves the time empty.
TEST(OstrelleForm, TheQuoteTakesTheNewPipesFeeAndTheDirectionsTime) {
    SendWallet s = usdt_wallet();
    const auto check = filled(s.wallets, std::string(kTron), "100").form(s.w());
    ASSERT_TRUE(check.quote.has_value());
    // The fields are fee, seconds and payout: 100 USDt less 0.5% is 99.5, less the fee of 0.5 is
    // 99.0 USDT.
    EXPECT_EQ(*check.quote, (dialog::PayoutQuote{500'000, 240, 99'000'000}));
    // The amount in the target stays in Liquid's 8 decimals, while the quote above is in the 6
    // decimals of Tron.
    EXPECT_EQ(check.ready, (dialog::SendTarget{std::string(kTron), 100 * kUsdt, Chain::Tron}));

    const auto plain = filled(s.wallets, std::string(kEthereum), "100").form(s.w());
    // Here the fee is 1 USDT, so 99.5 - 1 = 98.5, and no time is given.
    EXPECT_EQ(*plain.quote, (dialog::PayoutQuote{1'000'000, std::nullopt, 98'500'000}));
}

// Checks that one page carries the data of both tabs: the send form is filled in even though the
// Receive tab is the one selected.
TEST(OstrelleFormPage, FillsBothTabsFromTheWalletAndTheCheck) {
    // The 5 extra units show that the balance is printed with all 8 decimals and not rounded to
    // cents.
    SendWallet s = usdt_wallet(1234 * kUsdt + 5);
    s.w().balances.front().image = ui::ImageId{17};
    // One pipe in each direction. The first leads to Liquid and is a deposit address for Ethereum;
    // the second leads away from Liquid and must not make Tron look as if it had one.
    s.w().pipes.push_back({Chain::Ethereum, "0xdep", Chain::Liquid, "lq1own"});
    s.w().pipes.push_back({Chain::Liquid, "lq1dep", Chain::Tron, std::string(kTron)});
    dialog::Model model = filled(s.wallets, std::string(kTron), "100");
    model.direction = ui::TetherDirection::Receive;
    // The page must hand this number on unchanged, as checked below.
    model.amount_rev = 3;

    const auto page = model.form_page(s.w(), std::nullopt, true);
    EXPECT_EQ(page.direction, ui::TetherDirection::Receive);
    EXPECT_TRUE(page.busy);
    EXPECT_EQ(page.rates, ui::TetherRates{ui::tether_rates::Loaded{}});
    // The count is asserted because the rows are read by position below; their order is Tron,
    // Ethereum, Solana.
    ASSERT_EQ(page.deposit_chains.size(), 3u);
    // Only a deposit pipe to Liquid counts as the chain's address; a send pipe does not.
    EXPECT_EQ(page.deposit_chains[0].chain, ui::TetherChain::Tron);
    EXPECT_FALSE(page.deposit_chains[0].has_address);
    EXPECT_EQ(page.deposit_chains[1].chain, ui::TetherChain::Ethereum);
    EXPECT_TRUE(page.deposit_chains[1].has_address);
    EXPECT_EQ(page.deposit_chains[2].chain, ui::TetherChain::Solana);
    EXPECT_EQ(page.deposit_chains[0].terms,
              dialog::deposit_terms(Chain::Tron, &*s.w().ostrelle_info));

    const ui::TetherSendForm& form = page.form;
    EXPECT_EQ(form.balance, "1234.00000005");
    EXPECT_EQ(form.icon, ui::ImageId{17});
    EXPECT_EQ(form.chain, ui::TetherChain::Tron);
    EXPECT_EQ(form.address_error, std::nullopt);
    EXPECT_EQ(form.amount, "100");
    EXPECT_EQ(form.amount_rev, 3u);
    EXPECT_EQ(form.amount_error, std::nullopt);
    EXPECT_TRUE(form.can_continue);
    ASSERT_TRUE(form.summary.has_value());
    // The summary repeats the quote of 100 USDt: 99.00 arrive after the new pipe's fee of 0.50,
    // and 240 seconds are 4 minutes.
    EXPECT_EQ(form.summary->amount, "99.00");
    EXPECT_EQ(form.summary->network_fee, "0.50");
    EXPECT_EQ(form.summary->spread, "0.5%");
    EXPECT_EQ(form.summary->expected, "about 4 minutes");
}

// The rates line follows a fixed preference: loaded when the wallet has rates, failed when it has
// none but there is an error text, loading when it has neither.
TEST(OstrelleFormPage, TheRatesLineAndTheFormWithoutRates) {
    SendWallet s = usdt_wallet();
    dialog::Model model = filled(s.wallets, std::string(kTron), "100");
    // Rates held win over an old failure.
    EXPECT_EQ(model.form_page(s.w(), "Ostrelle: down", false).rates,
              ui::TetherRates{ui::tether_rates::Loaded{}});
    // The same error text as in the check above now decides the line, because the rates that hid
    // it are gone.
    s.w().ostrelle_info.reset();
    EXPECT_EQ(model.form_page(s.w(), "Ostrelle: down", false).rates,
              ui::TetherRates{ui::tether_rates::Failed{"Ostrelle: down"}});
    const auto page = model.form_page(s.w(), std::nullopt, false);
    EXPECT_EQ(page.rates, ui::TetherRates{ui::tether_rates::Loading{}});
    // The address and the amount are still good, but without rates there is nothing to quote, so
    // Continue stays off.
    EXPECT_EQ(page.form.summary, std::nullopt);
    EXPECT_FALSE(page.form.can_continue);
    ASSERT_EQ(page.deposit_chains.size(), 3u);
    // The three chains are listed even without rates, so the page keeps its rows; only their terms
    // are empty.
    for (const auto& row : page.deposit_chains) {
        EXPECT_EQ(row.terms.contract, std::nullopt);
        EXPECT_EQ(row.terms.spread, std::nullopt);
    }

    // Without a USDt entry among the balances the icon is 0.
    s.w().balances.erase(s.w().balances.begin());
    EXPECT_EQ(model.form_page(s.w(), std::nullopt, false).form.icon, ui::ImageId{});
}

// A deposit pays out on Liquid, so its fee and minimum are printed with Liquid's 8 decimals. What
// the rates don't provide stays empty instead of being shown as zero.
TEST(OstrelleDepositTerms, TheDepositSidesTermsInLiquidUnits) {
    const auto info = rates();
    EXPECT_EQ(dialog::deposit_terms(Chain::Tron, &info),
              (ui::TetherTerms{"USDT (TRC-20)", "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t", "0.25%",
                               "1.50", "10.00", "about 2 minutes"}));
    // An entry but no direction from the chain; then neither.
    EXPECT_EQ(dialog::deposit_terms(Chain::Ethereum, &info),
              (ui::TetherTerms{
                  "USDT (ERC-20)", "0xdAC17F958D2ee523a2206206994597C13D831ec7", {}, {}, {}, {}}));
    // Solana has neither an asset entry nor a direction, so only the label is left; the label does
    // not come from the rates, as the null pointer below shows.
    EXPECT_EQ(dialog::deposit_terms(Chain::Solana, &info), (ui::TetherTerms{"USDT (SPL)"}));
    EXPECT_EQ(dialog::deposit_terms(Chain::Tron, nullptr), (ui::TetherTerms{"USDT (TRC-20)"}));

    // The plain fee and minimum, never those of new pipes; no time without the direction's.
    auto changed = rates();
    // Changes a second copy of the rates. A fee or minimum of 1 unit would be plainly visible in
    // the texts if the values for new pipes were used by mistake.
    auto& from_tron = direction(changed, Chain::Tron, Chain::Liquid);
    from_tron.new_pipe_network_fee = 1;
    from_tron.new_pipe_min_payout = 1;
    from_tron.expected_seconds.reset();
    EXPECT_EQ(
        dialog::deposit_terms(Chain::Tron, &changed),
        (ui::TetherTerms{
            "USDT (TRC-20)", "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t", "0.25%", "1.50", "10.00", {}}));
}

// The same payout of 12'345'678 units is printed twice with different decimals, to show that the
// scale comes from the target chain's entry and falls back to 6 without one.
TEST(OstrelleSummary, InTheTargetChainsDecimals) {
    const dialog::PayoutQuote quote{1'500'000, std::nullopt, 12'345'678};
    // Without rates the spread is unknown and shown as "-", while the fee comes from the quote:
    // 1'500'000 units with 6 decimals are 1.50.
    EXPECT_EQ(dialog::summary(nullptr, Chain::Tron, quote),
              (ui::TetherSummary{"Tron", "USDT (TRC-20)", "12.345678", "-", "1.50", {}}));
    auto info = rates();
    // With 4 decimals the payout reads 1234.5678 and the fee of 100 units 0.01. The 61 seconds are
    // rounded up to 2 minutes.
    info.assets[Chain::Ethereum].decimals = 4;
    EXPECT_EQ(dialog::summary(&info, Chain::Ethereum, {100, 61, 12'345'678}),
              (ui::TetherSummary{"Ethereum", "USDT (ERC-20)", "1234.5678", "0.5%", "0.01",
                                 "about 2 minutes"}));
    // Solana has no entry: 6 decimals; a direction missing shows the spread as "-".
    std::erase_if(info.directions, [](const auto& d) { return d.to == Chain::Solana; });
    // The quote has neither a fee nor a time here, and the summary leaves both out.
    EXPECT_EQ(dialog::summary(&info, Chain::Solana, {std::nullopt, std::nullopt, 2'000'000}),
              (ui::TetherSummary{"Solana", "USDT (SPL)", "2.00", "-", {}, {}}));
}

TEST(OstrelleExpected, RoundsUpToWholeMinutes) {
    // The cases sit on both sides of each step: 60 seconds are still one minute, 61 are two, 120
    // are two and 121 three. Zero is shown as a minute as well, and longer times stay in minutes,
    // so 3600 seconds read as 60 minutes.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "about a minute"},    {1, "about a minute"},      {59, "about a minute"},
        {60, "about a minute"},   {61, "about 2 minutes"},    {120, "about 2 minutes"},
        {121, "about 3 minutes"}, {3600, "about 60 minutes"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(dialog::format_expected(seconds), text) << seconds;
    }
}

// Puts the same dialog into one state after another and looks at the pages it gives. States that
// wait for an answer show the page they came from with its controls off.
TEST(OstrelleView, ThePageOfEachState) {
    SendWallet s = usdt_wallet();
    dialog::Model model = reviewed(s.wallets);
    // Kept as a value of its own, because page_of below overwrites the model's state and the later
    // states need this send again.
    const dialog::PreparedSend send = prepared(model);

    auto page_of = [&](dialog::State state) {
        model.state = std::move(state);
        return model.view(s.wallets, std::nullopt);
    };
    // For the states that show a single page. An empty list is reported and replaced by a default
    // page, since front() on an empty list is undefined.
    auto one = [&](dialog::State state) {
        auto pages = page_of(std::move(state));
        EXPECT_EQ(pages.size(), 1u);
        return pages.empty() ? ui::UiPage{} : pages.front();
    };

    EXPECT_FALSE(std::get<ui::page::Ostrelle>(one(dialog::state::Form{})).busy);
    EXPECT_TRUE(
        std::get<ui::page::Ostrelle>(one(dialog::state::DepositRequested{Chain::Tron})).busy);
    EXPECT_TRUE(std::get<ui::page::Ostrelle>(
                    one(dialog::state::PipeRequested{{std::string(kTron), kUsdt, Chain::Tron}}))
                    .busy);
    // The view must give exactly what form_page gives, so the detailed checks of form_page above
    // hold for the dialog as well.
    EXPECT_EQ(std::get<ui::page::Ostrelle>(one(dialog::state::Form{})),
              model.form_page(s.w(), std::nullopt, false));

    EXPECT_EQ(one(dialog::state::Deposit{Chain::Solana, "So1deposit"}),
              (ui::UiPage{ui::page::OstrelleDeposit{
                  "So1deposit", ui::TetherChain::Solana,
                  dialog::deposit_terms(Chain::Solana, &*s.w().ostrelle_info)}}));
    // Liquid is no chain of the page: nothing to show.
    EXPECT_TRUE(page_of(dialog::state::Deposit{Chain::Liquid, "lq1"}).empty());

    // From here on the page of a reviewed send: 100 USDt less 0.5% is 99.5, less the pipe's fee of
    // 1 is 98.50. The form would have promised 99.00 with the fee from the rates.
    const auto confirm = std::get<ui::page::OstrelleConfirm>(one(dialog::state::Review{send}));
    EXPECT_EQ(confirm.amount, "100.00 USDt");
    EXPECT_EQ(confirm.address, kTron);
    EXPECT_EQ(confirm.deposit_address, deposit_address());
    // The pipe's own fee (1 USDT) and time, not the rates'.
    EXPECT_EQ(confirm.summary, (ui::TetherSummary{"Tron", "USDT (TRC-20)", "98.50", "0.5%", "1.00",
                                                  "about 5 minutes"}));
    // Rules out that the comparison below passes merely because both sides print a fee of zero.
    EXPECT_GT(send.selection.selection.network_fee, 0u);
    EXPECT_EQ(confirm.network_fee, velmarin_wallet::amount::format_amount(
                                       send.selection.selection.network_fee,
                                       *velmarin_wallet::amount::AssetPrecision::try_from(8)) +
                                       " LBTC");
    EXPECT_TRUE(confirm.can_send);
    // While the transaction is created or broadcast the page stays the same except that Send is
    // off, so a second press can't start another transaction. The states are taken by value
    // because the elements of an initializer list are const and could not be moved from.
    for (dialog::State busy : {dialog::State{dialog::state::Creating{send}},
                               dialog::State{dialog::state::Broadcasting{send}}}) {
        auto disabled = confirm;
        disabled.can_send = false;
        EXPECT_EQ(one(std::move(busy)), ui::UiPage{disabled});
    }

    // 90 seconds are rounded up to 2 minutes; without a time the page has no text for it.
    EXPECT_EQ(one(dialog::state::Sent{Chain::Ethereum, "ab12", 90}),
              (ui::UiPage{ui::page::OstrelleSent{"ab12", "Ethereum", "about 2 minutes"}}));
    EXPECT_EQ(one(dialog::state::Sent{Chain::Tron, "ab12", std::nullopt}),
              (ui::UiPage{ui::page::OstrelleSent{"ab12", "Tron", std::nullopt}}));
}

// The ticker is read from the wallet's balances each time the page is built, not kept with the
// reviewed send.
TEST(OstrelleView, TheConfirmedAmountsTicker) {
    SendWallet s = usdt_wallet();
    dialog::Model model = reviewed(s.wallets);
    // Builds the page anew on every call, so each check sees the change made to the wallet just
    // before it.
    auto amount = [&] {
        return std::get<ui::page::OstrelleConfirm>(model.view(s.wallets, std::nullopt).front())
            .amount;
    };
    s.w().balances.front().ticker = "LUSDT";
    EXPECT_EQ(amount(), "100.00 LUSDT");
    // With the entry gone the page falls back to "USDt", so the amount is never shown without a
    // unit.
    s.w().balances.erase(s.w().balances.begin());
    EXPECT_EQ(amount(), "100.00 USDt");
}

// The view looks its wallet up in the list it is given. When the wallet is not there it returns no
// page instead of failing, so a dialog that outlives its wallet shows nothing.
TEST(OstrelleView, NoPageOnceTheWalletIsClosed) {
    SendWallet s = usdt_wallet();
    const dialog::Model model = filled(s.wallets);
    EXPECT_EQ(model.view(s.wallets, std::nullopt).size(), 1u);
    EXPECT_TRUE(model.view(Wallets{}, std::nullopt).empty());
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
