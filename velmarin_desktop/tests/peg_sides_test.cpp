// The peg dialog's records and its two side lists: who can send, who can receive, and how the
// chosen sides fall back when the lists no longer offer them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "generated/velmarin_desktop/model_texts.h"
#include "velmarin_desktop/src/model/peg/sides.h"
#include "velmarin_desktop/tests/peg_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

using namespace peg_test;
using peg::Entry;
using ui::Chain;

// Looked up when a test runs, never while the program starts: the catalogue is built on first use.
std::string external() {
    return texts::peg::choice::external();
}
std::string address() {
    return texts::peg::choice::enter_address();
}

// Drops the ids and keeps the list's order, so a test can compare the wording alone.
std::vector<std::string> labels(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.label);
    return out;
}

// Comparing two ids means comparing the alternative first and then its contents. A wallet side
// carries a wallet id and a chain, and a difference in either one makes the sides unequal, while
// the alternatives without contents equal themselves.
TEST(PegChoiceId, SidesAreEqualOnlyInVariantWalletAndChain) {
    EXPECT_EQ(side(1, Chain::Liquid), side(1, Chain::Liquid));
    EXPECT_NE(side(1, Chain::Liquid), side(1, Chain::Bitcoin));
    EXPECT_NE(side(1, Chain::Liquid), side(2, Chain::Liquid));
    EXPECT_EQ(ui::PegChoiceId(ui::peg_choice::External{}),
              ui::PegChoiceId(ui::peg_choice::External{}));
    EXPECT_NE(ui::PegChoiceId(ui::peg_choice::External{}),
              ui::PegChoiceId(ui::peg_choice::Address{}));
    // Wallet id 0 is the nearest a side comes to an empty value, and it still must not be mistaken
    // for someone else: the alternative decides before any content is looked at.
    EXPECT_NE(ui::PegChoiceId(ui::peg_choice::External{}), side(0, Chain::Liquid));
}

// Ids are taken from a running source, so a later one compares greater than an earlier one, and
// the value 0 is not handed out as an id here.
TEST(PegRequestId, NeverRepeats) {
    const auto first = peg::RequestId::next();
    const auto second = peg::RequestId::next();
    EXPECT_NE(first, second);
    EXPECT_NE(first.value, 0u);
    EXPECT_LT(first, second);
}

// The walk opens nested lists in place and passes their leaves to the visitor. Here the outer list
// is a, [b, [], c], close, d, so the visitor sees a, b, c, close, d: the inner list is finished
// before close is reached.
TEST(PegOutcome, WalksNestedListsDepthFirstInOrder) {
    using O = peg::Outcome;
    std::vector<O> inner;
    inner.emplace_back(O::Error{"b"});
    // An empty list between two leaves must vanish without a visit. Were it passed on as an
    // outcome, the visitor would record a question mark between b and c.
    inner.emplace_back(O::Many{});
    inner.emplace_back(O::Error{"c"});
    std::vector<O> outer;
    outer.emplace_back(O::Error{"a"});
    outer.emplace_back(O::Many{std::move(inner)});
    outer.emplace_back(O::Close{});
    outer.emplace_back(O::Error{"d"});
    std::vector<std::string> seen;
    peg::walk(O::Many{std::move(outer)}, [&](O outcome) {
        if (const auto* error = std::get_if<O::Error>(&outcome.kind)) {
            seen.push_back(error->text);
        } else {
            // The question mark stands for any kind other than an error or a close, so a list that
            // reached the visitor unopened would spoil the comparison below.
            seen.push_back(std::holds_alternative<O::Close>(outcome.kind) ? "close" : "?");
        }
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "close", "d"}));
}

// Just the last extension goes, so a.b.vmk gives a.b, and a name that merely begins with a dot is
// kept whole. The byte 0xff is not valid UTF-8 and comes out as the replacement character U+FFFD,
// whose bytes are ef bf bd. A path without a file name gives the path itself, so the label is not
// blank.
TEST(PegWalletName, IsTheFileNameWithoutItsLastExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/w/savings.vmk", "savings"},
        {"/w/savings", "savings"},
        {"/w/a.b.vmk", "a.b"},
        {"/w/.hidden", ".hidden"},
        {"/w/sav\xff.vmk", "sav\xef\xbf\xbd"},
        {"/", "/"},
    };
    for (const auto& [path, name] : cases) {
        wallet::Wallet wallet;
        wallet.path = path;
        EXPECT_EQ(peg::wallet_name(wallet), name) << path;
    }
}

TEST(PegFromEntries, ListsEachSigningWalletsChainsThenSomeoneElse) {
    struct Case {
        const char* what;
        // Held as a function, so a case's wallets are built when the loop reaches it and not while
        // the table is set up.
        std::function<Wallets()> wallets;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        {"no wallet open", [] { return wallets_of(); }, {{external(), ui::peg_choice::External{}}}},
        {"both chains, Liquid first, with their balances",
         [] {
             // The Liquid balance adds up both accounts but one asset: 50,000,000 + 7 gives
             // 0.50000007, and the 900 units of asset 9 are left out. The 1,000 satoshi on the
             // Bitcoin side print as 0.00001000, always with eight decimals in these labels.
             return wallets_of(WalletBuilder(3, "/w/savings.vmk")
                                   .liquid(Account::P2wpkh)
                                   .liquid(Account::P2shWpkh)
                                   .bitcoin(BtcAccount::P2wpkh)
                                   .lbtc_coin(50'000'000)
                                   .lbtc_coin(7, Account::P2shWpkh)
                                   .lbtc_coin(900, std::nullopt, build::asset(9))
                                   .btc_coin(1'000)
                                   .take());
         },
         {{"savings \u00b7 tLBTC (0.50000007 tLBTC)", side(3, Chain::Liquid)},
          {"savings \u00b7 tBTC (0.00001000 tBTC)", side(3, Chain::Bitcoin)},
          {external(), ui::peg_choice::External{}}}},
        // The label shows what every Bitcoin account holds, started or not.
        {"an unstarted Bitcoin account counts in the label",
         [] {
             // The second account is marked as not started, yet its coin counts: 5 + 6 = 11
             // satoshi, shown as 0.00000011. The mainnet wallet also drops the t from its ticker.
             return wallets_of(WalletBuilder(1, "/w/main.vmk", Network::Mainnet)
                                   .bitcoin(BtcAccount::P2wpkh)
                                   .bitcoin(BtcAccount::P2tr, false)
                                   .btc_coin(5, BtcAccount::P2wpkh)
                                   .btc_coin(6, BtcAccount::P2tr)
                                   .take());
         },
         {{"main \u00b7 BTC (0.00000011 BTC)", side(1, Chain::Bitcoin)},
          {external(), ui::peg_choice::External{}}}},
        {"watch-only wallets never send, in id order otherwise",
         [] {
             // The wallets are handed over as 2, 1, 4. Wallet 1 has a Liquid account but cannot
             // sign, so it gives no entry, and an empty wallet is still listed with a zero
             // balance. The ticker prefix follows the network: t for testnet, r for regtest.
             return wallets_of(
                 WalletBuilder(2, "/w/b.vmk").liquid(Account::P2wpkh).take(),
                 WalletBuilder(1, "/w/a.vmk").liquid(Account::Amp0).watch_only().take(),
                 WalletBuilder(4, "/w/c.vmk", Network::Regtest).liquid(Account::Amp2).take());
         },
         {{"b \u00b7 tLBTC (0.00000000 tLBTC)", side(2, Chain::Liquid)},
          {"c \u00b7 rLBTC (0.00000000 rLBTC)", side(4, Chain::Liquid)},
          {external(), ui::peg_choice::External{}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(peg::from_entries(c.wallets()), c.entries);
    }
}

// The two coins add up to 3 more than 64 bits can count past zero, so a plain sum would wrap to a
// balance of 3 satoshi. The sum must stop at 18446744073709551615 instead. The wallet has no
// Liquid account, which makes its Bitcoin side the front entry.
TEST(PegFromEntries, BitcoinBalanceSaturates) {
    auto wallets = wallets_of(WalletBuilder(1)
                                  .bitcoin(BtcAccount::P2wpkh)
                                  .bitcoin(BtcAccount::P2tr)
                                  .btc_coin(UINT64_MAX - 1, BtcAccount::P2wpkh)
                                  .btc_coin(5, BtcAccount::P2tr)
                                  .take());
    EXPECT_EQ(peg::from_entries(wallets).front().label,
              "savings \u00b7 tBTC (184467440737.09551615 tBTC)");
}

// Wallet 1 (testnet): both chains; 2 (testnet, watch-only): only AMP0 and AMP2; 3 (mainnet):
// all three Bitcoin kinds and no Liquid account.
Wallets receivers() {
    // Accounts are added with a less preferred kind ahead of the preferred one, as in P2SH-P2WPKH
    // before P2WPKH or AMP0 before AMP2. Code that simply took a wallet's first added account
    // would therefore give wrong labels in the tests below.
    return wallets_of(WalletBuilder(1, "/w/one.vmk")
                          .liquid(Account::P2shWpkh)
                          .liquid(Account::P2wpkh)
                          .bitcoin(BtcAccount::P2shWpkh)
                          .bitcoin(BtcAccount::P2wpkh)
                          .take(),
                      WalletBuilder(2, "/w/two.vmk")
                          .liquid(Account::Amp0)
                          .liquid(Account::Amp2)
                          .watch_only()
                          .take(),
                      WalletBuilder(3, "/w/three.vmk", Network::Mainnet)
                          .bitcoin(BtcAccount::P2wpkh)
                          .bitcoin(BtcAccount::P2shWpkh)
                          .bitcoin(BtcAccount::P2tr)
                          .take());
}

// The list is derived from the sender alone: its chain picks the opposite chain, its wallet picks
// the network, and each matching wallet contributes one side, named after its preferred account.
// The address entry comes last, and just for a sender that is a wallet side.
TEST(PegToEntries, OffersTheOtherChainOfTheSendersNetworkThenAnAddress) {
    const Wallets wallets = receivers();
    struct Case {
        const char* what;
        ui::PegChoiceId sender;
        std::vector<Entry> entries;
    };
    // In the first case wallet 2 is missing because it has no Bitcoin account, not because it is
    // watch-only. In the third, wallet 3 has no Liquid account to send from, but the list still
    // works, since it needs just the wallet's network. For wallet 9 no network can be found, so
    // testnet and mainnet sides appear together.
    const Case cases[] = {
        {"a Liquid sender: Bitcoin sides of its network, itself included",
         side(1, Chain::Liquid),
         {{"one \u00b7 Bitcoin P2WPKH", side(1, Chain::Bitcoin)},
          {address(), ui::peg_choice::Address{}}}},
        {"a Bitcoin sender: the watch-only wallet receives, AMP2 before AMP0",
         side(1, Chain::Bitcoin),
         {{"one \u00b7 Liquid P2WPKH", side(1, Chain::Liquid)},
          {"two \u00b7 Liquid AMP2", side(2, Chain::Liquid)},
          {address(), ui::peg_choice::Address{}}}},
        {"a mainnet sender sees no testnet wallet; P2TR first",
         side(3, Chain::Liquid),
         {{"three \u00b7 Bitcoin P2TR", side(3, Chain::Bitcoin)},
          {address(), ui::peg_choice::Address{}}}},
        {"a closed sender: no network filter",
         side(9, Chain::Liquid),
         {{"one \u00b7 Bitcoin P2WPKH", side(1, Chain::Bitcoin)},
          {"three \u00b7 Bitcoin P2TR", side(3, Chain::Bitcoin)},
          {address(), ui::peg_choice::Address{}}}},
        {"someone else: both chains of every wallet, no address",
         ui::peg_choice::External{},
         {{"one \u00b7 Liquid P2WPKH", side(1, Chain::Liquid)},
          {"one \u00b7 Bitcoin P2WPKH", side(1, Chain::Bitcoin)},
          {"two \u00b7 Liquid AMP2", side(2, Chain::Liquid)},
          {"three \u00b7 Bitcoin P2TR", side(3, Chain::Bitcoin)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(peg::to_entries(wallets, c.sender), c.entries);
    }
}

// From most to least preferred, the order is P2WPKH, P2SH-P2WPKH, AMP2, AMP0. The kinds in each
// case are added from the least preferred up, so the expected label names the last one added.
TEST(PegToEntries, TheLiquidPayoutAccountFollowsItsPreference) {
    struct Case {
        std::vector<Account> kinds;
        const char* label;
    };
    const Case cases[] = {
        {{Account::Amp0}, "w \u00b7 Liquid AMP0"},
        {{Account::Amp0, Account::Amp2}, "w \u00b7 Liquid AMP2"},
        {{Account::Amp0, Account::Amp2, Account::P2shWpkh}, "w \u00b7 Liquid P2SH-P2WPKH"},
        {{Account::Amp2, Account::P2shWpkh, Account::P2wpkh}, "w \u00b7 Liquid P2WPKH"},
    };
    for (const auto& c : cases) {
        WalletBuilder builder(1, "/w/w.vmk");
        for (const Account kind : c.kinds) builder.liquid(kind);
        // With someone else as the sender no address entry is appended, and the wallet has no
        // Bitcoin account, so the list holds exactly the one label under test.
        const auto entries =
            peg::to_entries(wallets_of(builder.take()), ui::peg_choice::External{});
        EXPECT_EQ(labels(entries), std::vector<std::string>{c.label});
    }
}

TEST(PegToEntries, SomeoneElseWithNoWalletOpenHasNoReceiver) {
    EXPECT_TRUE(peg::to_entries({}, ui::peg_choice::External{}).empty());
}

// A stored choice stands while the current list contains it. Otherwise the sender falls back to
// the front of its list, and the receiver goes through a longer order of fallbacks, tested in the
// table below.
TEST(PegEffectiveSides, FallBackWhenTheListsNoLongerOfferTheChoice) {
    const Wallets wallets = receivers();
    // The list reads wallet 1 Liquid, wallet 1 Bitcoin, wallet 3 Bitcoin, someone else. Its front,
    // wallet 1 Liquid, is thus the fallback expected in the checks that follow.
    const auto senders = peg::from_entries(wallets);
    // Wallet 2 is watch-only and cannot send; wallet 9 is not open.
    EXPECT_EQ(peg::effective_sender(std::nullopt, senders), side(1, Chain::Liquid));
    EXPECT_EQ(peg::effective_sender(side(3, Chain::Bitcoin), senders), side(3, Chain::Bitcoin));
    EXPECT_EQ(peg::effective_sender(side(2, Chain::Liquid), senders), side(1, Chain::Liquid));
    EXPECT_EQ(peg::effective_sender(side(9, Chain::Bitcoin), senders), side(1, Chain::Liquid));
    // An address can only receive, so it is absent from the senders and falls back like a closed
    // wallet.
    EXPECT_EQ(peg::effective_sender(ui::peg_choice::Address{}, senders), side(1, Chain::Liquid));
    EXPECT_EQ(peg::effective_sender(std::nullopt, peg::from_entries({})),
              ui::PegChoiceId(ui::peg_choice::External{}));

    struct Case {
        const char* what;
        ui::PegChoiceId sender;
        std::optional<ui::PegChoiceId> chosen;
        std::optional<ui::PegChoiceId> effective;
    };
    // The fallbacks run in the order of these cases: the sending wallet's other chain, the first
    // wallet side, the address. Wallet 2 sending Liquid has no Bitcoin side of its own, so wallet
    // 1 takes its place. Wallet 3 sending Bitcoin finds no Liquid side on mainnet, which leaves
    // the address.
    const Case cases[] = {
        {"the chosen side while offered", side(1, Chain::Bitcoin), side(2, Chain::Liquid),
         side(2, Chain::Liquid)},
        {"the address while offered", side(1, Chain::Bitcoin), ui::peg_choice::Address{},
         ui::peg_choice::Address{}},
        {"the sending wallet's other chain first", side(1, Chain::Bitcoin), std::nullopt,
         side(1, Chain::Liquid)},
        {"a side no longer offered falls back", side(1, Chain::Bitcoin), side(3, Chain::Bitcoin),
         side(1, Chain::Liquid)},
        {"then the first wallet side", side(2, Chain::Liquid), std::nullopt,
         side(1, Chain::Bitcoin)},
        {"then the address", side(3, Chain::Bitcoin), side(1, Chain::Liquid),
         ui::peg_choice::Address{}},
        {"someone else is never a receiver", ui::peg_choice::External{}, ui::peg_choice::External{},
         side(1, Chain::Liquid)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(peg::effective_receiver(c.chosen, c.sender, peg::to_entries(wallets, c.sender)),
                  c.effective);
    }
    // With no wallet open and someone else sending, the list is empty and there is nothing to fall
    // back to. The result is then no receiver at all, which callers must be ready for.
    EXPECT_EQ(peg::effective_receiver(std::nullopt, ui::peg_choice::External{},
                                      peg::to_entries({}, ui::peg_choice::External{})),
              std::nullopt);
}

// Unlike the effective sides, these checks do not fall back: a side that is not on offer comes
// back as an error text.
TEST(PegSideChecks, RefuseSidesTheListsDoNotOffer) {
    const Wallets wallets = receivers();
    const auto sender_unavailable = std::unexpected(texts::peg::error::sender_unavailable());
    const auto receiver_unavailable = std::unexpected(texts::peg::error::receiver_unavailable());
    EXPECT_TRUE(peg::check_sender(wallets, side(1, Chain::Bitcoin)).has_value());
    EXPECT_TRUE(peg::check_sender(wallets, ui::peg_choice::External{}).has_value());
    EXPECT_EQ(peg::check_sender(wallets, side(2, Chain::Liquid)),
              sender_unavailable);  // watch-only
    EXPECT_EQ(peg::check_sender(wallets, side(3, Chain::Liquid)),
              sender_unavailable);  // no account
    EXPECT_EQ(peg::check_sender(wallets, side(8, Chain::Liquid)), sender_unavailable);  // not open
    EXPECT_EQ(peg::check_sender(wallets, ui::peg_choice::Address{}), sender_unavailable);

    EXPECT_TRUE(
        peg::check_receiver(wallets, side(1, Chain::Bitcoin), side(2, Chain::Liquid)).has_value());
    EXPECT_TRUE(peg::check_receiver(wallets, side(1, Chain::Bitcoin), ui::peg_choice::Address{})
                    .has_value());
    // A Bitcoin sender is offered Liquid sides, so its own Bitcoin side is refused as a receiver.
    EXPECT_EQ(peg::check_receiver(wallets, side(1, Chain::Bitcoin), side(1, Chain::Bitcoin)),
              receiver_unavailable);
    EXPECT_EQ(peg::check_receiver(wallets, side(1, Chain::Liquid), side(3, Chain::Bitcoin)),
              receiver_unavailable);  // another network
    // A peg paid by someone else must end in an open wallet, so here the address is refused
    // although a wallet sender may use it.
    EXPECT_EQ(peg::check_receiver(wallets, ui::peg_choice::External{}, ui::peg_choice::Address{}),
              receiver_unavailable);
    EXPECT_EQ(peg::check_receiver(wallets, side(1, Chain::Liquid), ui::peg_choice::External{}),
              receiver_unavailable);
}

// The dialog stores what was chosen and works out what applies from the wallets passed in. The
// receiver takes the sender as an argument, because the same stored choice can be valid for one
// sender and not for another.
TEST(PegEffectiveSides, TheDialogResolvesItsChosenSides) {
    const Wallets wallets = receivers();
    peg::Model model;
    model.from = side(3, Chain::Bitcoin);
    model.to = side(1, Chain::Liquid);
    EXPECT_EQ(model.effective_from(wallets), side(3, Chain::Bitcoin));
    // Wallet 1 is on testnet, so the mainnet sender does not offer it.
    EXPECT_EQ(model.effective_to(wallets, side(3, Chain::Bitcoin)),
              ui::PegChoiceId(ui::peg_choice::Address{}));
    EXPECT_EQ(model.effective_to(wallets, side(1, Chain::Bitcoin)), side(1, Chain::Liquid));
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
