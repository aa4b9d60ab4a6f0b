// The history page on the real model: what it asks the account managers when it opens, how a
// round of answers becomes rows, the kind filter and the word search, the memo of listed rows,
// and the export's gates and states up to the file write. Manager and file answers are given by
// hand through the harness.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "velmarin_desktop/src/model/transactions.h"
#include "velmarin_desktop/tests/tx_list_fixture.h"

namespace velmarin_desktop::model::transactions {
namespace {

using namespace testing;
namespace main_msg = ui::main_msg;
namespace tx_msg = ui::transactions_msg;

// The registry entry made in the fixture's constructor covers this asset, so a row can show its
// amounts with a ticker and two decimals.
const elements::AssetId kUsdt = asset(0x01, 0xff);
const bitcoin::Txid kReceive = txid(0x11, 0x01);
const bitcoin::Txid kSend = txid(0x12, 0x02);
const bitcoin::Txid kSwap = txid(0x13, 0x03);
const bitcoin::Txid kTransfer = txid(0x14, 0x04);
const bitcoin::Txid kNothing = txid(0x15, 0x05);
// Bytes that build::order_id turns into a whole order id. The memo test relies on the id made from
// 0x21 printing the same text as build::txid(0x21).
constexpr std::uint8_t kPegIn = 0x21;
constexpr std::uint8_t kPegOut = 0x22;

using LiquidLists = std::map<Account, std::vector<zorv::TxInfo>>;
using BitcoinLists = std::map<BtcAccount, std::vector<bdk::TxInfo>>;

// A mainnet wallet of two Liquid and two Bitcoin accounts with two peg orders.
build::WalletContent history_content() {
    // No account has an account id yet. put() hands those out, and so decides which accounts count
    // as started.
    return build::WalletContent(Network::Mainnet)
        .liquid(Account::P2wpkh)
        .liquid(Account::P2shWpkh)
        .bitcoin(BtcAccount::P2wpkh)
        .bitcoin(BtcAccount::P2shWpkh)
        .peg(kPegIn, true, 1'700'000'000'000)
        .peg(kPegOut, false, 1'700'000'100'000);
}

// One of each kind the filter tells apart; the transfer moves L-BTC between the Liquid accounts.
const LiquidLists kEveryKind = {
    {Account::P2wpkh,
     {liquid(kReceive, {{lbtc(), 100'000}}, 0, 10, 1'600'000'000),
      liquid(kSend, {{kUsdt, -500}}, 250, 11, 1'600'000'100),
      liquid(kSwap, {{kUsdt, -5'000}, {lbtc(), 100'000}}, 250, 12, 1'600'000'200),
      liquid(kTransfer, {{lbtc(), -100'250}}, 250, 13, 1'600'000'300)}},
    {Account::P2shWpkh, {liquid(kTransfer, {{lbtc(), 100'000}}, 250, 13, 1'600'000'300)}},
};
// This record fits none of the filter's kinds, so its row appears under All alone. It is also the
// only Bitcoin record of the shared lists, which lets a search for "bitcoin" and the day single it
// out.
const BitcoinLists kBitcoinOther = {
    {BtcAccount::P2wpkh, {bitcoin_record(kNothing, 0, 0, 300, 800'000, 1'600'000'400)}},
};

// Drives the page through the harness. A test puts a wallet into the model, opens the page and
// then hands in the answers itself, so it can look at the page between two answers. The wallet has
// to be in place before open_page, because the requests go out for the accounts that are started
// at that moment.
struct HistoryPage : ::testing::Test {
    Harness h{accepted()};
    // Refers into h, so h has to be declared first: members are initialised in the order of their
    // declaration.
    Model& m = h.model();

    HistoryPage() {
        // With precision 2 the swap's -5'000 units read "-50.00 USDt" and the send's -500 read
        // "-5.00 USDt". The search test depends on both texts.
        build::registry(m, Network::Mainnet, {build::asset_meta(kUsdt, "Tether USD", "USDt", 2)});
    }

    // Puts the wallet into the model with the given accounts started.
    void put(DbId id, const build::WalletContent& content, std::vector<Account> liquid_started,
             std::vector<BtcAccount> bitcoin_started, std::string path = "/w/history.vmk") {
        auto opened = wallet::open(std::move(path), id, content.rows(), kSyncUrls, std::nullopt);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        // Account ids follow from the wallet's id, so two wallets do not share one. Wallet 2 with
        // all four accounts started gets 21 and 22 on the Liquid side and 23 and 24 on the Bitcoin
        // side.
        std::uint64_t next = id.value * 10;
        for (const Account kind : liquid_started) {
            // An account id is what makes an account started for the page. One that is in the
            // wallet but not in this list keeps none and is not asked for its transactions.
            opened->accounts.at(kind).account_id = zorv::AccountId{++next};
        }
        for (const BtcAccount kind : bitcoin_started) {
            opened->btc_accounts.at(kind).account_id = bdk::AccountId{++next};
        }
        // Goes straight into the model's map, so none of the effects of opening a wallet mix with
        // those the tests count.
        m.wallets.emplace(id, std::move(*opened));
    }
    // The usual case, with all four accounts started, so opening the page sends four listings. A
    // test with two wallets gives each its own id and path.
    void put_started(DbId id = kWallet, std::string path = "/w/history.vmk") {
        put(id, history_content(), {Account::P2wpkh, Account::P2shWpkh},
            {BtcAccount::P2wpkh, BtcAccount::P2shWpkh}, std::move(path));
    }

    // Pairs each listing's id with its request, over everything sent since the harness started.
    // Answered listings stay in, so the count only grows, and back() is the latest one.
    std::vector<std::pair<std::uint64_t, const zorv::request::ListTxs*>> liquid_lists() const {
        return sent<effect::Liquid, zorv::request::ListTxs>(h);
    }
    std::vector<std::pair<std::uint64_t, const bdk::request::ListTxs*>> bitcoin_lists() const {
        return sent<effect::Bitcoin, bdk::request::ListTxs>(h);
    }
    std::size_t list_count() const { return liquid_lists().size() + bitcoin_lists().size(); }

    // Answers go through here and not directly to the harness, because answer_all uses the note
    // made here to skip what a test has already answered by hand.
    void reply_liquid(std::uint64_t id, zorv::Result result) {
        answered.insert({0, id});
        h.answer_liquid(id, std::move(result));
    }
    void reply_bitcoin(std::uint64_t id, bdk::Result result) {
        answered.insert({1, id});
        h.answer_bitcoin(id, std::move(result));
    }
    // Answers every listing not answered yet, oldest first, with the account's list of those
    // given (an account without one gets an empty list).
    void answer_all(const LiquidLists& liquid, const BitcoinLists& bitcoin) {
        // Requests are matched against this wallet's accounts only. A listing sent for another
        // wallet's account finds no match, gets no answer and is not marked as answered.
        const auto& w = m.wallets.at(kWallet);
        // The range is a list built before the first answer is given, so a listing that an answer
        // sets off would wait for the next call.
        for (const auto& [id, request] : liquid_lists()) {
            if (answered.contains({0, id})) continue;
            for (const auto& [kind, account] : w.accounts) {
                // The request names only the account id. The kind, which is the key of the lists
                // passed in, has to be found by going through the wallet's accounts.
                if (account.account_id != request->account_id) continue;
                const auto found = liquid.find(kind);
                reply_liquid(
                    id,
                    zorv::response::ListTxs{
                        found == liquid.end() ? std::vector<zorv::TxInfo>{} : found->second, 100});
            }
        }
        // Bitcoin listings come after all the Liquid ones, so with both kinds open the round is
        // finished by a Bitcoin answer.
        for (const auto& [id, request] : bitcoin_lists()) {
            if (answered.contains({1, id})) continue;
            for (const auto& [kind, account] : w.btc_accounts) {
                if (account.account_id != request->account_id) continue;
                const auto found = bitcoin.find(kind);
                reply_bitcoin(
                    id, bdk::response::ListTxs{
                            found == bitcoin.end() ? std::vector<bdk::TxInfo>{} : found->second,
                            800'000});
            }
        }
    }
    // Counts the HTTP requests among all effects so far, not just those of the last message.
    std::size_t http_count() const {
        return static_cast<std::size_t>(std::ranges::count_if(h.all_effects(), [](const Effect* e) {
            return std::holds_alternative<effect::Http>(*e);
        }));
    }

    // Listings that have had an answer, as a side and an id: 0 for Liquid, 1 for Bitcoin. The side
    // is part of the key so that equal ids on the two sides are not taken for each other.
    std::set<std::pair<int, std::uint64_t>> answered;

    void open_page() { h.ui(ui::msg::Main{main_msg::Transactions{}}); }
    // For use while the page is open. The expectation reports a missing page but does not stop the
    // test before the dereference.
    Page& page() {
        EXPECT_TRUE(m.transactions.has_value());
        return *m.transactions;
    }
    // Builds the view afresh from the page on each call, so a value kept from before a message
    // does not show that message's result.
    ui::page::Transactions shown() { return std::get<ui::page::Transactions>(view(page())); }
    // Ids of the rows that pass the current filter and search, in the page's order. An id can
    // occur twice, as when both chains hold a transaction of the same txid.
    std::vector<std::string> visible_ids() {
        std::vector<std::string> ids;
        for (const auto& row : page().visible.items()) ids.push_back(row.id);
        return ids;
    }
    // Returns the effects of this one message, so empty() on the result shows that a message was
    // refused. Earlier effects are found through h.all_effects().
    Effects& send(ui::UiTransactions message) {
        return h.ui(ui::msg::Transactions{std::move(message)});
    }
};

// The row id of a peg order is its order id as text, while the other rows use the txid.
std::string peg_id(std::uint8_t fill) {
    return build::order_id(fill).to_string();
}

TEST_F(HistoryPage, OpensWithoutRequestsWhileNoAccountHasStarted) {
    put(kWallet, history_content(), {}, {});
    open_page();
    // Accounts without an account id are skipped, so nothing is pending and the rows are built at
    // once from the peg orders the wallet already holds.
    EXPECT_EQ(list_count(), 0u);
    EXPECT_EQ(page().pending, 0u);
    // The peg orders show at once, and nothing is loading.
    EXPECT_EQ(page().listed.size(), 2u);
    const auto view = shown();
    EXPECT_FALSE(view.loading);
    EXPECT_FALSE(view.exportable);  // peg orders alone are not exported
    EXPECT_EQ(view.total, 2u);
    EXPECT_EQ(view.rows.size(), 2u);
}

TEST_F(HistoryPage, ListsEveryStartedAccountInFullAndRebuildsOnceTheRoundIsIn) {
    // This wallet has no peg orders, so an empty row list below can only mean that the rows have
    // not been built. The second Bitcoin account is present but not started, which makes three
    // requests and not four.
    put(kWallet,
        build::WalletContent(Network::Mainnet)
            .liquid(Account::P2wpkh)
            .liquid(Account::P2shWpkh)
            .bitcoin(BtcAccount::P2wpkh)
            .bitcoin(BtcAccount::P2shWpkh),
        {Account::P2wpkh, Account::P2shWpkh}, {BtcAccount::P2wpkh});
    open_page();
    const auto liquid_asked = liquid_lists();
    const auto bitcoin_asked = bitcoin_lists();
    ASSERT_EQ(liquid_asked.size(), 2u);
    ASSERT_EQ(bitcoin_asked.size(), 1u);
    // A listing without a filter asks for the account's whole history.
    for (const auto& [id, request] : liquid_asked) EXPECT_FALSE(request->filter.has_value());
    EXPECT_FALSE(bitcoin_asked[0].second->filter.has_value());
    EXPECT_EQ(page().pending, 3u);
    EXPECT_TRUE(shown().loading);
    EXPECT_FALSE(shown().exportable);

    // Two of the three answers come in first, to catch the page with the round still open.
    reply_liquid(liquid_asked[0].first,
                 zorv::response::ListTxs{kEveryKind.at(Account::P2wpkh), 100});
    reply_liquid(liquid_asked[1].first,
                 zorv::response::ListTxs{kEveryKind.at(Account::P2shWpkh), 100});
    // Stored, not shown yet.
    EXPECT_EQ(page().liquid_txs.size(), 2u);
    // Rows are built when the last answer is in and not after each one. Otherwise the transfer
    // would show as a plain send until its other half arrived.
    EXPECT_TRUE(page().listed.empty());
    EXPECT_TRUE(shown().loading);

    reply_bitcoin(bitcoin_asked[0].first,
                  bdk::response::ListTxs{kBitcoinOther.at(BtcAccount::P2wpkh), 800'000});
    EXPECT_EQ(page().pending, 0u);
    // The transfer's two records are one row.
    EXPECT_EQ(page().listed.size(), 5u);
    EXPECT_EQ(visible_ids().size(), 5u);
    const auto view = shown();
    EXPECT_FALSE(view.loading);
    EXPECT_TRUE(view.exportable);
    // Six records came in, four and one from the Liquid accounts and one from Bitcoin, and they
    // make five rows.
    EXPECT_EQ(view.total, 5u);
}

TEST_F(HistoryPage, AnswersOfAClosedPageChangeNothingYetCountForItsWalletsNextPage) {
    put_started();
    open_page();
    ASSERT_EQ(list_count(), 4u);
    // Going to the wallet view drops the page together with its pending count, but the four
    // requests already sent can't be taken back.
    h.ui(ui::msg::Main{main_msg::Wallet{}});
    EXPECT_FALSE(m.transactions.has_value());
    answer_all(kEveryKind, kBitcoinOther);
    EXPECT_FALSE(m.transactions.has_value());

    // The new page's own four requests are out; the old answers are gone and changed nothing.
    open_page();
    // The count covers both pages: four listings of the first, already answered, and four new
    // ones.
    ASSERT_EQ(list_count(), 8u);
    EXPECT_EQ(page().pending, 4u);
    EXPECT_TRUE(page().liquid_txs.empty());
    EXPECT_EQ(page().listed.size(), 2u);  // the peg orders

    // A page closed and opened again on the same wallet takes its predecessor's late answers:
    // they count against its own, the first four finish its round, and the count never goes
    // below 0.
    h.ui(ui::msg::Main{main_msg::Wallet{}});
    open_page();
    ASSERT_EQ(list_count(), 12u);
    EXPECT_EQ(page().pending, 4u);
    // Eight answers arrive here, the closed page's four before this page's own four. The last four
    // find the count already at 0.
    answer_all(kEveryKind, kBitcoinOther);
    EXPECT_EQ(page().pending, 0u);
    // Five transaction rows and the two peg orders. The second set of answers replaces each
    // account's list, so nothing is doubled.
    EXPECT_EQ(page().listed.size(), 7u);
}

TEST_F(HistoryPage, AFailedListingKeepsTheAccountsListAndBlocksTheExportUntilTheNextListing) {
    put_started();
    open_page();
    answer_all(kEveryKind, kBitcoinOther);
    ASSERT_EQ(page().listed.size(), 7u);

    // Asks for one account again while the page is open, outside the round that opening it
    // started.
    h.run([](Model& model, Effects& e) { reload_liquid(model, kWallet, Account::P2wpkh, e); });
    reply_liquid(liquid_lists().back().first,
                 std::unexpected(zorv::Error{zorv_purse::error::Generic{"no store"}}));
    auto view = shown();
    EXPECT_EQ(view.error, "no store");
    EXPECT_FALSE(view.exportable);
    // The failed answer leaves the earlier list in place, so the rows stay complete as of the last
    // good listing.
    EXPECT_EQ(page().liquid_txs.at(Account::P2wpkh), kEveryKind.at(Account::P2wpkh));
    EXPECT_EQ(page().listed.size(), 7u);
    // The gate sits in the message handler too and not just in the view's flag: an export sent in
    // spite of exportable being false has no effect.
    EXPECT_TRUE(send(tx_msg::ExportCsv{ui::CsvFormat::AssetLines}).empty());

    // A later listing of any account clears it.
    h.run([](Model& model, Effects& e) { reload_bitcoin(model, kWallet, BtcAccount::P2wpkh, e); });
    // The error goes as soon as the new request is sent, before its answer, and although it
    // belonged to a different account. Export still has to wait for that answer, because a listing
    // is out again.
    EXPECT_FALSE(page().error.has_value());
    reply_bitcoin(bitcoin_lists().back().first,
                  bdk::response::ListTxs{kBitcoinOther.at(BtcAccount::P2wpkh), 800'000});
    EXPECT_TRUE(shown().exportable);
}

TEST_F(HistoryPage, AskTheRegistryOnlyForAssetsItDoesNotKnowOnceTheRoundIsIn) {
    // Unlike the fixture's own entry, this registry is set up with a URL, which the requests
    // counted below are sent to.
    build::registry(m, Network::Mainnet, {build::asset_meta(kUsdt, "Tether USD", "USDt", 2)},
                    "https://registry.invalid");
    const elements::AssetId stranger = asset(0x77, 0x07);

    put_started();
    open_page();
    // One of four answers, with an unknown asset next to a known one and L-BTC. Three accounts are
    // still out, so no lookup may start yet.
    reply_liquid(
        liquid_lists()[0].first,
        zorv::response::ListTxs{{liquid(kSend, {{stranger, 5}, {kUsdt, 1}, {lbtc(), 2}})}, 100});
    EXPECT_EQ(http_count(), 0u);
    // Completes the round with three empty lists. Only the stranger is looked up: USDt is in the
    // registry, and L-BTC is the network's own policy asset.
    answer_all({}, {});
    const auto& held = m.registries.networks.at(Network::Mainnet).registry;
    EXPECT_EQ(held.pending_count(), 1u);
    std::size_t asked = 0;
    for (const auto* e : h.all_effects()) {
        if (const auto* http = std::get_if<effect::Http>(e)) {
            ++asked;
            // The asset id has to be part of the URL, which shows that the single request is for
            // the stranger and not for one of the other two.
            EXPECT_NE(http->request.url.find(stranger.to_string()), std::string::npos)
                << http->request.url;
        }
    }
    EXPECT_EQ(asked, 1u);
}

TEST_F(HistoryPage, TheFilterShowsItsKindsAndOtherOnlyUnderAll) {
    put_started();
    open_page();
    answer_all(kEveryKind, kBitcoinOther);
    // The kind follows from the signs of a row's amounts: the receive has only a plus, the send
    // only a minus, and the swap gives one asset for another. The transfer's two records add up to
    // -100'250 + 100'000 = -250, which is just its fee.
    const struct {
        ui::TxFilter filter;
        std::vector<std::string> ids;
    } cases[] = {
        {ui::TxFilter::Received, {kReceive.to_string()}},
        {ui::TxFilter::Sent, {kSend.to_string()}},
        {ui::TxFilter::Swaps, {kSwap.to_string()}},
        {ui::TxFilter::Transfers, {kTransfer.to_string()}},
        {ui::TxFilter::Pegs, {peg_id(kPegOut), peg_id(kPegIn)}},
    };
    for (const auto& c : cases) {
        send(tx_msg::Filter{c.filter});
        // Both sides are sorted because this test is about which rows are shown and not about
        // their order.
        auto ids = visible_ids();
        std::ranges::sort(ids);
        auto expected = c.ids;
        std::ranges::sort(expected);
        EXPECT_EQ(ids, expected) << static_cast<int>(c.filter);
        // The total counts every row, so it stays at 7 while the filter narrows what is visible.
        EXPECT_EQ(shown().total, 7u);
        EXPECT_EQ(shown().filter, c.filter);
    }
    send(tx_msg::Filter{ui::TxFilter::All});
    EXPECT_EQ(visible_ids().size(), 7u);
    // None of the exact lists above contains this id, so finding it here shows that All is the one
    // filter that shows it.
    const auto all = visible_ids();
    EXPECT_NE(std::ranges::find(all, kNothing.to_string()), all.end());
}

TEST_F(HistoryPage, SearchWordsMustAllOccurAnywhereInTheLowerCasedRow) {
    put_started();
    // Written into the wallet before the page opens, so the memo is there when the rows and their
    // search texts are first built.
    m.wallets.at(kWallet).tx_memos[kSend.to_string()] = "for the İstanbul SWAP, in LBTC";
    open_page();
    answer_all(kEveryKind, kBitcoinOther);
    // The search is cut at white space and each word is looked for on its own, in any order and
    // any field. "-50.00" finds the swap alone, since the send reads "-5.00". The transactions all
    // lie within 400 seconds, so the day does not tell them apart and the word "bitcoin" does.
    const struct {
        std::string search;
        std::vector<std::string> ids;
    } cases[] = {
        // The swap's title and its L-BTC amount line; the send's memo.
        {"swap lbtc", {kSwap.to_string(), kSend.to_string()}},
        {"  LBTC   Swap ", {kSwap.to_string(), kSend.to_string()}},
        // A word of an amount line; the memo lowered by the simple mapping.
        {"-50.00 usdt", {kSwap.to_string()}},
        {"istanbul", {kSend.to_string()}},
        {"İSTANBUL", {kSend.to_string()}},
        // The subtitle, the time and the id.
        {"bitcoin 2020-09-13", {kNothing.to_string()}},
        {kTransfer.to_string().substr(0, 8), {kTransfer.to_string()}},
        {"swap nowhere", {}},
    };
    for (const auto& c : cases) {
        send(tx_msg::Search{c.search});
        auto ids = visible_ids();
        std::ranges::sort(ids);
        auto expected = c.ids;
        std::ranges::sort(expected);
        EXPECT_EQ(ids, expected) << c.search;
        // The page keeps the search as it was typed, with its blanks and capitals. Only the
        // comparison works on lowered words.
        EXPECT_EQ(shown().search, c.search);
    }
    // Only white space: every row of the filter.
    send(tx_msg::Filter{ui::TxFilter::Pegs});
    // The ideographic space U+3000 counts as white space as well, so no words remain and the
    // search excludes nothing.
    send(tx_msg::Search{" \t\u3000 "});
    EXPECT_EQ(visible_ids().size(), 2u);
    send(tx_msg::Filter{ui::TxFilter::All});
    EXPECT_EQ(visible_ids().size(), 7u);
}

TEST_F(HistoryPage, SearchAndFilterCarryOverAWalletSwitchButNotTheWalletView) {
    put_started(kWallet, "/w/first.vmk");
    put_started(DbId{2}, "/w/second.vmk");
    open_page();
    send(tx_msg::Filter{ui::TxFilter::Pegs});
    send(tx_msg::Search{"peg"});
    // Wallets are selected by their position, counted from 0, so 1 is the second wallet and not
    // the one with id 1.
    h.ui(ui::msg::Main{main_msg::SelectWallet{1}});
    EXPECT_EQ(page().wallet_id, DbId{2});
    EXPECT_EQ(page().search, "peg");
    EXPECT_EQ(page().filter, ui::TxFilter::Pegs);
    // The switch makes a page for the other wallet and lists its accounts afresh. Only the search
    // and the filter come along.
    EXPECT_EQ(page().pending, 4u);  // the second wallet's accounts

    // Leaving for the wallet view drops the page and its search with it, so the next page starts
    // empty even though the wallet is the same.
    h.ui(ui::msg::Main{main_msg::Wallet{}});
    open_page();
    EXPECT_EQ(page().search, "");
    EXPECT_EQ(page().filter, ui::TxFilter::All);
}

TEST_F(HistoryPage, ExportIsRefusedWhileListingAfterAnErrorAndWithOnlyPegOrders) {
    put_started();
    open_page();
    // A refusal has to leave nothing behind: no effect is sent, and the state stays Idle so that a
    // later export can still start.
    const auto refused = [&](const char* why) {
        EXPECT_TRUE(send(tx_msg::ExportCsv{ui::CsvFormat::AssetColumns}).empty()) << why;
        EXPECT_TRUE(std::holds_alternative<export_state::Idle>(page().export_state)) << why;
    };
    refused("while the lists are out");
    // Empty answers end the round without transactions, which leaves the two peg orders as the
    // only rows.
    answer_all({}, {});
    refused("with peg orders only");
    h.run([](Model& model, Effects& e) { reload_liquid(model, kWallet, Account::P2wpkh, e); });
    reply_liquid(liquid_lists().back().first,
                 std::unexpected(zorv::Error{zorv_purse::error::Generic{"no store"}}));
    refused("after a listing error");
    // The error has to be cleared by a good listing first. The same message that was refused three
    // times then yields one UI effect.
    h.run([](Model& model, Effects& e) { reload_liquid(model, kWallet, Account::P2wpkh, e); });
    reply_liquid(liquid_lists().back().first,
                 zorv::response::ListTxs{kEveryKind.at(Account::P2wpkh), 100});
    EXPECT_EQ(effects_of<effect::Ui>(send(tx_msg::ExportCsv{ui::CsvFormat::AssetColumns})).size(),
              1u);
}

TEST_F(HistoryPage, AMemoChangesEveryTransactionRowOfItsTxidButNoPegRow) {
    // The same id on both chains and as a peg order's id.
    const bitcoin::Txid both = build::txid(0x21);
    // The test means nothing unless the two ids print alike, so this is checked before anything is
    // built on it.
    ASSERT_EQ(both.to_string(), peg_id(kPegIn));
    put_started();
    open_page();
    answer_all({{Account::P2wpkh, {liquid(both, {{lbtc(), 5}}, 0, 10, 1'000)}}},
               {{BtcAccount::P2wpkh, {bitcoin_record(both, 0, 7, 1, 10, 1'000)}}});
    // One Liquid row, one Bitcoin row and two peg orders. Equal ids on different chains are not
    // merged as the two halves of a transfer are.
    ASSERT_EQ(page().listed.size(), 4u);
    // Goes through the model and not straight into tx_memos, because this call is also what
    // updates the rows of the open page.
    h.run([&](Model& model, Effects& e) {
        model.store_tx_memo(kWallet, both.to_string(), "Rent", e);
    });
    std::size_t with_memo = 0;
    for (const auto& listed : page().listed) {
        if (listed.row.peg) {
            EXPECT_FALSE(listed.row.memo.has_value());
        } else if (listed.row.id == both.to_string()) {
            EXPECT_EQ(listed.row.memo, "Rent");
            // The stored search text has to be rebuilt with the memo, or the search for "rent"
            // below would miss both rows.
            EXPECT_EQ(listed.search, search_text(listed.row));
            ++with_memo;
        }
    }
    EXPECT_EQ(with_memo, 2u);
    send(tx_msg::Search{"rent"});
    EXPECT_EQ(visible_ids(), (std::vector<std::string>{both.to_string(), both.to_string()}));

    // A memo of blanks removes the stored one. The search for "rent" is still active, so both rows
    // also drop out of the visible list at once.
    h.run(
        [&](Model& model, Effects& e) { model.store_tx_memo(kWallet, both.to_string(), " ", e); });
    EXPECT_TRUE(visible_ids().empty());
    for (const auto& listed : page().listed) EXPECT_FALSE(listed.row.memo.has_value());
}

TEST_F(HistoryPage, TheSearchTextJoinsTheRowsTextsInLowerCase) {
    ui::TxRow row;
    row.id = "ABC";
    row.title = "Swap";
    row.detail = "Liquid";
    row.time = "2026-01-02 03:04";
    // Only the texts of the amounts enter the search text; the flag beside each one leaves no
    // trace in it.
    row.amounts = {{"-5.00 USDt", true}, {"+0.1 LBTC", false}};
    // The parts are joined by single spaces as title, detail, time, id and amounts. A missing memo
    // adds nothing, not even a space at the end.
    EXPECT_EQ(search_text(row), "swap liquid 2026-01-02 03:04 abc -5.00 usdt +0.1 lbtc");
    row.memo = "Zürich ΣΑΣ";
    // The last sigma becomes "σ" and not the word-final "ς", because each letter is lowered
    // without regard to its place. A search word lowered the same way therefore still matches.
    EXPECT_EQ(search_text(row), "swap liquid 2026-01-02 03:04 abc -5.00 usdt +0.1 lbtc zürich σασ");
}

// ---- The export's states ------------------------------------------------------------------------

struct ExportStates : HistoryPage {
    // Every test starts with all answers in and seven rows listed, so the gates on listing, errors
    // and missing transactions are open.
    ExportStates() {
        put_started();
        open_page();
        answer_all(kEveryKind, kBitcoinOther);
    }
    // Answers the save dialog, with no path standing for a cancelled dialog.
    Effects& pick(std::optional<std::string> path) {
        if (!path)
            return h.ui(ui::msg::SaveFile{ui::FileKind::TxHistory, ui::open_file_result::Cancel{}});
        return h.ui(
            ui::msg::SaveFile{ui::FileKind::TxHistory, ui::open_file_result::Success{*path}});
    }
    // The id of the latest file job, which must be a write.
    std::uint64_t last_write() {
        // 0 stands for no job found, which the check at the end reports.
        std::uint64_t id = 0;
        for (const auto* e : h.all_effects()) {
            // Writes travel in this effect too, whatever its name says. The request inside tells
            // what the job is.
            if (const auto* job = std::get_if<effect::ReadUserFile>(e)) {
                EXPECT_TRUE(std::holds_alternative<user_file::Write>(job->request));
                id = job->id;
            }
        }
        EXPECT_NE(id, 0u);
        return id;
    }
};

TEST_F(ExportStates, RunFromTheDialogToTheWrittenFile) {
    using Check = std::function<void(const Effects&)>;
    const auto nothing = [](const Effects& e) { EXPECT_TRUE(e.empty()); };
    // The steps run in order on one fixture, and each starts from the state the one before it
    // left, so they can't be reordered or left out singly.
    struct Step {
        const char* name;
        std::function<Effects&(ExportStates&)> act;
        ExportState state;
        Check effects;
    };
    const std::string dir = h.dirs().user_dir.string();
    const Step steps[] = {
        {"the dialog opens in the user directory with the proposed name",
         [](ExportStates& s) -> Effects& {
             return s.send(tx_msg::ExportCsv{ui::CsvFormat::AssetColumns});
         },
         export_state::AwaitingPath{ui::CsvFormat::AssetColumns},
         [&](const Effects& e) {
             // The proposed name starts with "history", as does the wallet's file, /w/history.vmk.
             ASSERT_EQ(e.size(), 1u);
             EXPECT_EQ(
                 std::get<ui::effect::SaveFile>(std::get<effect::Ui>(e[0]).effect),
                 (ui::effect::SaveFile{dir, "history-transactions.csv", ui::FileKind::TxHistory}));
         }},
        {"a second export waits for the first",
         [](ExportStates& s) -> Effects& {
             // The state keeps AssetColumns, the format of the first request, and no second dialog
             // opens.
             return s.send(tx_msg::ExportCsv{ui::CsvFormat::AssetLines});
         },
         export_state::AwaitingPath{ui::CsvFormat::AssetColumns}, nothing},
        {"cancelled", [](ExportStates& s) -> Effects& { return s.pick(std::nullopt); },
         export_state::Idle{}, nothing},
        {"a late answer of the dialog is dropped",
         [](ExportStates& s) -> Effects& { return s.pick("/late.csv"); }, export_state::Idle{},
         nothing},
        {"again",
         [](ExportStates& s) -> Effects& {
             return s.send(tx_msg::ExportCsv{ui::CsvFormat::AssetLines});
         },
         export_state::AwaitingPath{ui::CsvFormat::AssetLines},
         [](const Effects& e) { EXPECT_EQ(e.size(), 1u); }},
        {"a path: the file job writes the whole history",
         [](ExportStates& s) -> Effects& { return s.pick("/out/h.csv"); }, export_state::Writing{},
         [](const Effects& e) {
             // The Bitcoin record of no particular kind is in the text as well, so the export does
             // not leave out rows that only All shows.
             const auto jobs = effects_of<effect::ReadUserFile>(e);
             ASSERT_EQ(jobs.size(), 1u);
             const auto& write = std::get<user_file::Write>(jobs[0]->request);
             EXPECT_EQ(write.path, "/out/h.csv");
             EXPECT_FALSE(write.owner_only);
             const std::string text(write.bytes.begin(), write.bytes.end());
             EXPECT_TRUE(text.starts_with("timestamp,txid,network,network fee,type,amount,"));
             EXPECT_NE(text.find(kNothing.to_string()), std::string::npos);
         }},
        {"no export while writing",
         [](ExportStates& s) -> Effects& {
             return s.send(tx_msg::ExportCsv{ui::CsvFormat::AssetLines});
         },
         export_state::Writing{}, nothing},
        {"written: the UI names the file",
         [](ExportStates& s) -> Effects& {
             // Empty bytes are the answer of a write that worked. The effects returned are those
             // of the empty run after it, so the SavedTo effect is looked for at the end of the
             // test.
             s.h.answer_file(s.last_write(), base::Bytes{});
             return s.h.run([](Model&, Effects&) {});
         },
         export_state::Idle{}, nothing},
        {"a new export",
         [](ExportStates& s) -> Effects& {
             return s.send(tx_msg::ExportCsv{ui::CsvFormat::AssetLines});
         },
         export_state::AwaitingPath{ui::CsvFormat::AssetLines},
         [](const Effects& e) { EXPECT_EQ(e.size(), 1u); }},
        {"to a second path", [](ExportStates& s) -> Effects& { return s.pick("/out/x.csv"); },
         export_state::Writing{},
         [](const Effects& e) { EXPECT_EQ(effects_of<effect::ReadUserFile>(e).size(), 1u); }},
        {"that fails: the page says so",
         [](ExportStates& s) -> Effects& {
             s.h.answer_file(s.last_write(),
                             std::unexpected(std::string("can't open /out/x.csv: No space")));
             return s.h.run([](Model&, Effects&) {});
         },
         export_state::Failed{"Saving /out/x.csv failed: can't open /out/x.csv: No space"},
         nothing},
        {"the failure does not stop a new export, which discards its message",
         [](ExportStates& s) -> Effects& {
             // Failed counts as finished, so it lets an export start just as Idle does, and the
             // change of state takes the old message with it.
             return s.send(tx_msg::ExportCsv{ui::CsvFormat::AssetColumns});
         },
         export_state::AwaitingPath{ui::CsvFormat::AssetColumns},
         [](const Effects& e) { EXPECT_EQ(e.size(), 1u); }},
        {"the wallet closed meanwhile: back to idle without a word",
         [](ExportStates& s) -> Effects& {
             // The wallet goes while the dialog is open. A path that arrives afterwards has no
             // history to write, so no file job is sent.
             s.m.wallets.erase(kWallet);
             return s.pick("/out/y.csv");
         },
         export_state::Idle{}, nothing},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Effects& got = step.act(*this);
        EXPECT_EQ(page().export_state, step.state);
        step.effects(got);
        const auto view = shown();
        const auto* failed = std::get_if<export_state::Failed>(&step.state);
        // The view carries an error text in the Failed state only, so this also checks that the
        // other states show none.
        EXPECT_EQ(view.export_error, failed ? std::optional(failed->message) : std::nullopt);
    }
    // The failed write was reported on the page itself, so it must not appear in the model's error
    // list too.
    EXPECT_TRUE(m.errors.empty());
    std::vector<std::string> saved;
    for (const auto* e : h.all_effects()) {
        if (const auto* ui_effect = std::get_if<effect::Ui>(e)) {
            if (const auto* to = std::get_if<ui::effect::SavedTo>(&ui_effect->effect)) {
                saved.push_back(to->path);
            }
        }
    }
    // Two writes were started and one failed, so one file is named.
    EXPECT_EQ(saved, std::vector<std::string>{"/out/h.csv"});
}

TEST_F(ExportStates, AWriteThatFailsAfterAWalletSwitchIsShownAsAnErrorPopup) {
    put_started(DbId{2}, "/w/second.vmk");
    send(tx_msg::ExportCsv{ui::CsvFormat::AssetLines});
    pick("/gone/h.csv");
    const std::uint64_t job = last_write();
    // The page that started the export is replaced, with the write still running. The job's id was
    // noted before that.
    h.ui(ui::msg::Main{main_msg::SelectWallet{1}});
    ASSERT_EQ(page().wallet_id, DbId{2});
    h.answer_file(
        job, std::unexpected(std::string("can't open /gone/h.csv: No such file or directory")));
    EXPECT_EQ(m.errors, std::vector<std::string>{
                            "Saving /gone/h.csv failed: can't open /gone/h.csv: No such file or "
                            "directory"});
    // The failure belongs to the first wallet's export, so the second wallet's page keeps its own
    // state.
    EXPECT_TRUE(std::holds_alternative<export_state::Idle>(page().export_state));
}

TEST_F(ExportStates, AWriteThatSucceedsAfterThePageWentStillNamesTheFile) {
    send(tx_msg::ExportCsv{ui::CsvFormat::AssetLines});
    pick("/out/h.csv");
    const std::uint64_t job = last_write();
    // No page is left to hold the Writing state, so the path in the final effect can't come from
    // one.
    h.ui(ui::msg::Main{main_msg::Wallet{}});
    h.answer_file(job, base::Bytes{});
    const auto* last = h.all_effects().back();
    EXPECT_EQ(std::get<ui::effect::SavedTo>(std::get<effect::Ui>(*last).effect).path, "/out/h.csv");
    EXPECT_TRUE(m.errors.empty());
}

}  // namespace
}  // namespace velmarin_desktop::model::transactions
