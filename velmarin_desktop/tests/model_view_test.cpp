/*
 * Checks how Model::view turns the open parts of the model into the list of pages to draw, from
 * the main page at the bottom to the error popups on top. The tests set the model's fields
 * directly through a Harness, or send it a UI message, then call view() and look at the returned
 * variants by type, index or value. A wallet has two handles here: its DbId, which the popups and
 * dialogs store, and its position among the wallets, which the selection uses. Some tests make the
 * two differ on purpose.
 */
#include <gtest/gtest.h>

#include "velmarin_desktop/tests/model_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace page = ui::page;

// A wallet of wallet_at whose Liquid account lists one transaction, and that transaction's
// details.
wallet::Wallet listing(std::string path, DbId id) {
    auto wallet = wallet_at(std::move(path));
    // The callers file the wallet under this same id, so the map key and the wallet's own id
    // agree.
    wallet.id = id;
    velmarin_wallet::zorv_mng::TxInfo record;
    // The fill must stay the same as in listed_details, or the details would name a transaction
    // that the wallet doesn't list.
    record.txid.bytes.fill(0xab);
    // This relies on wallet_at giving the wallet at least one account, since begin() is
    // dereferenced without a check.
    wallet.accounts.begin()->second.txs.push_back(record);
    return wallet;
}
tx_list::Details listed_details(DbId id) {
    bitcoin::Txid txid;
    txid.bytes.fill(0xab);
    return tx_list::Details{txid.to_string(), id, ui::Chain::Liquid};
}

// Counts the pages that hold a P, so a test can say that a popup is absent (0) without knowing its
// place in the stack.
template <class P>
std::size_t count_of(const ui::Pages& pages) {
    std::size_t n = 0;
    for (const auto& p : pages) n += std::holds_alternative<P>(p) ? 1 : 0;
    return n;
}

TEST(ModelView, WithoutTheTermsOnlyTheTermsPageShows) {
    Harness harness;
    // An error and an open dialog are both waiting, and the exact comparison below shows that
    // neither gets past the terms page.
    harness.model().show_error("pending");
    harness.model().settings_dialog = settings_dialog::Page{};
    EXPECT_EQ(harness.model().view(), ui::Pages{page::Terms{}});
}

TEST(ModelView, TermsAcceptedWithoutWalletsShowsAnEmptyMainPage) {
    Harness harness(accepted());
    const ui::Pages pages = harness.model().view();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(std::get<page::Main>(pages[0]), page::Main{});
}

TEST(ModelView, TheMainPageDescribesTheActiveWallet) {
    Harness harness(accepted());
    Model& model = harness.model();
    // The ids 2 and 5 differ from the positions 0 and 1, so code that took the selection for a
    // DbId would fail here.
    model.wallets.emplace(DbId{2}, wallet_at("/w/two.db"));
    auto watch = wallet_at("/w/five.db");
    watch.signer = velmarin_wallet::wallet_file::WatchOnly{};
    watch.network = velmarin_wallet::network::Network::Testnet;
    watch.accounts.emplace(velmarin_wallet::account::Account::Amp0, test_account());
    model.wallets.emplace(DbId{5}, std::move(watch));
    // Position 1 is the wallet with DbId 5, the watch-only one on testnet.
    model.selected_wallet = 1;
    // The page is copied out before the temporary list goes away. std::get throws if the first
    // page is of another kind, which fails the test.
    const auto main = std::get<page::Main>(model.view().front());
    EXPECT_EQ(main.wallets, (std::vector<std::string>{"/w/two.db", "/w/five.db"}));
    EXPECT_EQ(main.selected, 1u);
    EXPECT_TRUE(main.watch_only);
    EXPECT_TRUE(main.amp0.has_value());
    EXPECT_FALSE(main.amp2.has_value());
    EXPECT_EQ(main.network, velmarin_wallet::network::Network::Testnet);
}

TEST(ModelView, TheMainPageCarriesTheAmpAndServerStatesOfTheWallet) {
    Harness harness(accepted());
    Model& model = harness.model();
    auto open = wallet_at("/w/amp.db");
    open.accounts.emplace(velmarin_wallet::account::Account::Amp0, test_account());
    open.accounts.emplace(velmarin_wallet::account::Account::Amp2, test_account());
    // A value without an id is expected to reach the page as nullopt, next to the error and the
    // running registration.
    open.amp2_wallet_id = velmarin_wallet::wallet_file::Amp2Value{};
    open.amp2_error = "timed out";
    open.amp2_registering = true;
    open.server_connected = true;
    model.wallets.emplace(DbId{1}, std::move(open));
    model.selected_wallet = 0;
    auto main = std::get<page::Main>(model.view().front());
    EXPECT_EQ(main.amp0, (page::Amp0Status{"", false})) << "no session: not logged in";
    EXPECT_EQ(main.amp2, (page::Amp2Status{std::nullopt, "timed out", true}));
    EXPECT_EQ(main.server_connected, true);

    // The wallet is changed in place, and the next view() must pick that up.
    wallet::Wallet& w = model.wallets.begin()->second;
    w.amp2_wallet_id = velmarin_wallet::wallet_file::Amp2Value{"wid-7"};
    w.amp2_registering = false;
    w.server_connected = false;
    main = std::get<page::Main>(model.view().front());
    // The old error text stays beside the id; the view passes both on and doesn't drop the error
    // once an id is there.
    EXPECT_EQ(main.amp2, (page::Amp2Status{"wid-7", "timed out", false}));
    EXPECT_EQ(main.server_connected, false) << "connecting";
}

TEST(ModelView, ErrorsSitOnTopNewestLast) {
    Harness harness(accepted());
    Model& model = harness.model();
    model.settings_dialog = settings_dialog::Page{};
    for (const char* text : {"first", "second", "third"}) model.show_error(text);
    const ui::Pages pages = model.view();
    // One main page, the settings and three errors make five, so the errors take the indexes 2 to
    // 4.
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<page::Settings>(pages[1]));
    EXPECT_EQ(std::get<page::ErrorPopup>(pages[2]).text, "first");
    EXPECT_EQ(std::get<page::ErrorPopup>(pages[4]).text, "third");
}

// Every open part in its place: contents, then the popups in their fixed order.
TEST(ModelView, StacksTheOpenPartsInOrder) {
    Harness harness(accepted());
    Model& model = harness.model();
    model.wallets.emplace(DbId{1}, listing("/w/a.db", DbId{1}));
    model.transactions = with(&transactions::Page::wallet_id, DbId{1});
    model.add_wallet.emplace();
    model.get_address = get_address::Model::open(DbId{1});
    model.send_tx = with(&send_tx::Model::wallet_id, DbId{1});
    model.instant_swap = with(&instant_swap::Model::wallet_id, DbId{1});
    model.peg = peg::Model{};
    // The status popup draws only an order its wallet holds.
    model.wallets.at(DbId{1}).pegs.emplace_back();
    model.peg_status.emplace();
    model.peg_status->wallet = DbId{1};
    model.tx_details = listed_details(DbId{1});
    model.ostrelle = with(&ostrelle_dialog::Model::wallet_id, DbId{1});
    model.settings_dialog = settings_dialog::Page{};
    model.pin_prompt = PinPrompt{"sign", std::nullopt, 1, DbId{1}, {}, false};
    model.jade_sign = jade_sign::Session{.wallet_id = DbId{1}, .jade = jade_signer()};
    model.show_error("oops");
    const ui::Pages pages = model.view();
    // Only the kinds of the pages are compared, by their index in the variant, so this test fixes
    // the order and leaves the contents to others.
    const std::vector<std::size_t> kinds = [&] {
        std::vector<std::size_t> k;
        for (const auto& p : pages) k.push_back(p.index());
        return k;
    }();
    // The parameter type turns each page into the variant, whose index can then be read.
    const auto index_of = [](const ui::UiPage& p) { return p.index(); };
    const std::vector<std::size_t> expected = {
        index_of(page::Main{}),       index_of(page::Transactions{}), index_of(page::AddWallet{}),
        index_of(page::GetAddress{}), index_of(page::SendTx{}),       index_of(page::InstantSwap{}),
        index_of(page::Peg{}),        index_of(page::PegStatus{}),    index_of(page::TxDetails{}),
        index_of(page::Ostrelle{}),   index_of(page::Settings{}),     index_of(page::EnterPin{}),
        index_of(page::JadeSign{}),   index_of(page::ErrorPopup{})};
    EXPECT_EQ(kinds, expected);
    // Counted from 0, the PIN popup has index 11 of the fourteen pages. It shows the file name
    // alone, while the main page lists the whole path.
    EXPECT_EQ(std::get<page::EnterPin>(pages[11]).wallet_name, "a.db");
}

TEST(ModelView, TransactionDetailsFollowTheirWallet) {
    Harness harness(accepted());
    Model& model = harness.model();
    // Both wallets list a transaction with the same txid, so only the wallet id in the details can
    // decide whether the popup shows.
    model.wallets.emplace(DbId{1}, listing("/w/a.db", DbId{1}));
    model.wallets.emplace(DbId{2}, listing("/w/b.db", DbId{2}));
    model.tx_details = listed_details(DbId{1});
    // Nothing has been selected yet, so this expects the first wallet to be the active one by
    // default.
    EXPECT_EQ(count_of<page::TxDetails>(model.view()), 1u);
    harness.ui(ui::msg::Main{ui::main_msg::SelectWallet{1}});
    EXPECT_EQ(count_of<page::TxDetails>(model.view()), 0u);
    harness.ui(ui::msg::Main{ui::main_msg::SelectWallet{0}});
    // Coming back shows the details again: selecting another wallet hides them but leaves them in
    // the model.
    EXPECT_EQ(count_of<page::TxDetails>(model.view()), 1u);
}

TEST(ModelView, APinPromptOfAClosedWalletShowsNoName) {
    Harness harness(accepted());
    Model& model = harness.model();
    // No wallet with id 9 exists. The prompt must still be drawn, with an empty name in place of a
    // failed lookup.
    model.pin_prompt = PinPrompt{"sign the transaction", "wrong PIN", 1, DbId{9}, {}, true};
    const ui::Pages pages = model.view();
    EXPECT_EQ(std::get<page::EnterPin>(pages.back()),
              (page::EnterPin{"", "sign the transaction", "wrong PIN", true}));
}

TEST(ModelView, SharedRowsCompareWithoutACopy) {
    Harness harness(accepted());
    Model& model = harness.model();
    model.wallets.emplace(DbId{1}, wallet_at("/w/a.db"));
    model.addresses = addresses::Page{.wallet_id = DbId{1}};
    model.addresses->address_rows = ui::SharedList<ui::AddressRow>(std::vector<ui::AddressRow>(3));
    const ui::Pages one = model.view();
    const ui::Pages two = model.view();
    // Equal pages are one half of the test; the other is that the page and the model hold the very
    // same list, so no rows were copied for the view.
    EXPECT_EQ(one, two);
    EXPECT_EQ(std::get<page::Addresses>(one[1]).addresses.shared(),
              model.addresses->address_rows.shared());
}

}  // namespace
}  // namespace velmarin_desktop::model
