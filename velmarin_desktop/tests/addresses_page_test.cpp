// The addresses page: its requests, their answers, the two tables and the core's dispatch.
#include <gtest/gtest.h>

#include <limits>

#include "platform/base/src/log.h"
#include "platform/bitcoin/src/address.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/tests/model_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace build = testing_model_harness::build;
namespace page = ui::page;
namespace zorv = velmarin_wallet::zorv_mng;
namespace bdk = velmarin_wallet::bdk_mng;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;

// The assets of the test network, the network of the wallets below, as their texts say with
// "tLBTC".
const elements::AssetId kLbtc = velmarin_wallet::network::parameters(Network::Testnet).policy_asset;
const elements::AssetId kUsdt = velmarin_wallet::network::parameters(Network::Testnet).usdt_asset;

// An id whose stored bytes start with `first`: its text ends with that byte.
elements::AssetId id_starting(std::uint8_t first, std::uint8_t rest) {
    // Sets the byte that decides first when ids are compared by their stored bytes. The registry
    // below gives "ZULU" the first byte 0x01 and "ALPHA" 0x02, so the order by bytes is the
    // opposite of that by ticker and the tests can tell them apart.
    elements::AssetId id = build::asset(rest);
    id.data()[0] = first;
    return id;
}

// The coin is built just for its address, which depends on `index`; value and txid don't matter
// here. `internal` does not change the address, so index 2 on both chains has the same text in
// these tests and the two are told apart by the flag.
zorv::AddressInfo liquid_address(std::uint32_t index, bool internal, std::uint32_t outputs) {
    const auto coin = build::liquid_coin(build::txid(1), 0, kLbtc, 1, index);
    return zorv::AddressInfo{coin.address, index, internal, outputs};
}

// Gives the address on which `build::btc_coin` puts a coin of the same index, so expected rows and
// coins agree. The wallets are on the test network, whose Bitcoin side is written here as Signet.
// A script without an address form would make the dereference invalid.
bitcoin::Address btc_address_of(std::uint32_t index) {
    const auto coin = build::btc_coin(build::txid(1), 0, 1, std::nullopt, index);
    return *bitcoin::Address::from_script(coin.txout.script_pubkey, bitcoin::Network::Signet);
}

bdk::AddressInfo btc_address(std::uint32_t index, bool internal, std::uint32_t outputs) {
    return bdk::AddressInfo{btc_address_of(index), index, internal, outputs};
}

// Begins with one wallet, id 1, of four accounts that have not started, and no addresses page. A
// test starts the accounts it needs, opens the page and answers the listing requests by hand, in
// an order of its choice.
struct AddressesPage : ::testing::Test {
    Harness h{accepted()};
    Model& m = h.model();

    AddressesPage() {
        // The last number is the precision that the amounts are written with: 300 units of ZULU
        // show as "3.00", 7 of ALPHA as "7", 100 of USDt as "0.00000100". Assets not registered
        // here show their short id and no decimals.
        build::registry(m, Network::Testnet,
                        {build::asset_meta(kUsdt, "Tether USD", "USDt", 8),
                         build::asset_meta(id_starting(0x01, 0x70), "Zulu", "ZULU", 2),
                         build::asset_meta(id_starting(0x02, 0x00), "Alpha", "ALPHA", 0)});
        add_wallet(DbId{1});
    }
    // Two Liquid and two Bitcoin accounts, with no account id yet, which is what counts as not
    // started. A second call with the same id replaces the wallet.
    wallet::Wallet& add_wallet(DbId id) {
        wallet::Wallet w;
        w.id = id;
        w.path = "/w/" + std::to_string(id.value) + ".vmk";
        w.network = Network::Testnet;
        w.accounts.emplace(Account::P2wpkh, test_account());
        w.accounts.emplace(Account::Amp0, test_account());
        // The order of these two lines has no effect: the map goes by key, which puts P2wpkh
        // before P2tr.
        w.btc_accounts[BtcAccount::P2tr] = {};
        w.btc_accounts[BtcAccount::P2wpkh] = {};
        return m.wallets.insert_or_assign(id, std::move(w)).first->second;
    }
    wallet::Wallet& w(DbId id = DbId{1}) { return m.wallets.at(id); }
    // Numbers the accounts in key order: Liquid P2WPKH 10, AMP0 11, Bitcoin P2WPKH 12, P2TR 13.
    // The count starts anew for each wallet, so two started wallets share these numbers, and only
    // the request ids can tell their answers apart.
    void start_all(DbId id = DbId{1}) {
        std::uint64_t n = 10;
        for (auto& [kind, account] : w(id).accounts) account.account_id = zorv::AccountId{n++};
        for (auto& [kind, account] : w(id).btc_accounts) account.account_id = bdk::AccountId{n++};
    }
    // Calls the model's function directly, past the main page's message, so any wallet id can be
    // tried, also one that isn't open.
    Effects& open(DbId id = DbId{1}) {
        return h.run([&](Model& model, Effects& e) { addresses::open(model, id, e); });
    }
    // Pairs of request id and account id, in the order sent. The first goes into the answer, the
    // second tells which account was asked. Other Liquid requests among the effects are passed
    // over.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> liquid_asks(const Effects& effects) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> asks;
        for (const auto* sent : effects_of<effect::Liquid>(effects)) {
            if (const auto* list = std::get_if<zorv::request::ListAddresses>(&sent->request)) {
                asks.emplace_back(sent->id, list->account_id.value);
            }
        }
        return asks;
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bitcoin_asks(const Effects& effects) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> asks;
        for (const auto* sent : effects_of<effect::Bitcoin>(effects)) {
            if (const auto* list = std::get_if<bdk::request::ListAddresses>(&sent->request)) {
                asks.emplace_back(sent->id, list->account_id.value);
            }
        }
        return asks;
    }
    // Takes the page from a fresh view, as the UI would get it. With no such page it reports a
    // failure and gives an empty one, so the test goes on to its own checks.
    page::Addresses shown() {
        const ui::Pages pages = m.view();
        for (const auto& p : pages) {
            if (const auto* a = std::get_if<page::Addresses>(&p)) return *a;
        }
        ADD_FAILURE() << "no addresses page";
        return {};
    }
    // This and the next read the model's page and not the view. Both need it open, as they follow
    // `m.addresses` unchecked.
    const std::vector<ui::AddressRow>& address_rows() { return m.addresses->address_rows.items(); }
    const std::vector<ui::UtxoRow>& utxo_rows() { return m.addresses->utxo_rows.items(); }
};

TEST_F(AddressesPage, AWalletWhoseAccountsHaveNotStartedShowsItsCoinsAndIsNotLoading) {
    // The coins are put into the wallet itself, so the coin table has rows although no address
    // list was ever asked for.
    w().accounts.at(Account::P2wpkh).utxos = {build::liquid_coin(build::txid(3), 1, kLbtc, 5)};
    w().btc_accounts[BtcAccount::P2tr].utxos = {build::btc_coin(build::txid(4), 2, 70, 100)};
    const Effects& effects = open();
    EXPECT_TRUE(liquid_asks(effects).empty());
    EXPECT_TRUE(bitcoin_asks(effects).empty());
    const page::Addresses p = shown();
    // Nothing was asked, so nothing is awaited; a page that waited for its accounts here would
    // show as loading without end.
    EXPECT_FALSE(p.loading);
    EXPECT_TRUE(p.addresses.empty_list());
    ASSERT_EQ(p.utxos.size(), 2u);
    EXPECT_EQ(p.utxos.items()[0],
              (ui::UtxoRow{"Liquid P2WPKH", build::txid(3).to_string(), 1, "0.00000005 tLBTC",
                           build::liquid_coin(build::txid(3), 1, kLbtc, 5).address.to_string(),
                           false, 0, false, false}));
    // The coin was built with a height of 100, which makes the row confirmed; the Liquid coin
    // above has none.
    EXPECT_EQ(p.utxos.items()[1],
              (ui::UtxoRow{"Bitcoin P2TR", build::txid(4).to_string(), 2, "0.00000070 tBTC",
                           btc_address_of(0).to_string(), true, 0, true, false}));
    // A wallet that is not open opens nothing.
    open(DbId{8});
    // The page of wallet 1 from the first open is still there, neither closed nor moved.
    EXPECT_EQ(m.addresses->wallet_id, DbId{1});
}

TEST_F(AddressesPage, AsksEveryStartedAccountOnceAndFillsTheTablesAccountByAccount) {
    start_all();
    w().btc_accounts[BtcAccount::P2wpkh].account_id.reset();  // not started: not asked
    const Effects& effects = open();
    // Liquid accounts in key order (P2wpkh, Amp0), then the Bitcoin ones.
    const auto liquid = liquid_asks(effects);
    const auto bitcoin = bitcoin_asks(effects);
    ASSERT_EQ(liquid.size(), 2u);
    EXPECT_EQ(liquid[0].second, 10u);
    EXPECT_EQ(liquid[1].second, 11u);
    ASSERT_EQ(bitcoin.size(), 1u);
    EXPECT_EQ(bitcoin[0].second, 13u);  // P2tr
    // One for each request sent, two Liquid and one Bitcoin. Each answer takes one off, and the
    // page is loading until none is left.
    EXPECT_EQ(m.addresses->pending, 3u);
    EXPECT_TRUE(shown().loading);

    h.answer_bitcoin(bitcoin[0].first, bdk::response::ListAddresses{{btc_address(0, false, 0)}});
    // The table does not wait for the other accounts: the first answer shows at once.
    ASSERT_EQ(address_rows().size(), 1u);
    EXPECT_EQ(
        address_rows()[0],
        (ui::AddressRow{"Bitcoin P2TR", btc_address_of(0).to_string(), {}, 0, 0, true, false}));
    // Answered in the reverse of the order asked, Bitcoin first and P2WPKH last, so the check of
    // the order below can't pass by chance.
    h.answer_liquid(liquid[1].first, zorv::response::ListAddresses{{liquid_address(4, true, 2)}});
    h.answer_liquid(liquid[0].first, zorv::response::ListAddresses{{liquid_address(0, false, 1)}});
    EXPECT_FALSE(shown().loading);
    // Liquid first whatever order the answers came in.
    std::vector<std::string> accounts;
    for (const auto& row : address_rows()) accounts.push_back(row.account);
    EXPECT_EQ(accounts, (std::vector<std::string>{"Liquid P2WPKH", "Liquid AMP0", "Bitcoin P2TR"}));
    EXPECT_TRUE(address_rows()[1].is_change);
    EXPECT_EQ(address_rows()[1].index, 4u);
    EXPECT_EQ(address_rows()[1].outputs, 2u);
}

TEST_F(AddressesPage, AFailedListingKeepsTheAccountsListAndShowsTheErrorUntilTheNextReload) {
    start_all();
    // Four requests are out after the open, and the answer below leaves three of them waiting.
    auto asks = liquid_asks(open());
    h.answer_liquid(asks[0].first, zorv::response::ListAddresses{{liquid_address(0, false, 1)}});
    base::log::ScopedCapture capture;
    asks =
        liquid_asks(h.run([](Model& model, Effects& e) { addresses::reload(model, DbId{1}, e); }));
    ASSERT_EQ(asks.size(), 2u);
    // A failure counts as an answer as well and takes one off `pending`; otherwise the page would
    // be loading for good.
    h.answer_liquid(asks[0].first,
                    std::unexpected(zorv::Error{zorv_purse::error::Generic{"store locked"}}));
    // The page shows the bare error text, while the log line puts in front what was being done.
    EXPECT_EQ(shown().error, "store locked");
    EXPECT_NE(capture.sink().text().find("listing the addresses failed: store locked"),
              std::string::npos);
    ASSERT_EQ(address_rows().size(), 1u);  // the earlier list stays
    EXPECT_EQ(m.addresses->pending, 6u);   // three of the first reload, four of this one, less one
    h.run([](Model& model, Effects& e) { addresses::reload(model, DbId{1}, e); });
    // Cleared as soon as the reload starts, before one of its answers is in.
    EXPECT_EQ(shown().error, std::nullopt);
}

// Both wallets have the account ids 10 to 13, so an answer for wallet 1 would also fit an account
// of wallet 2. It must be matched by the request and its wallet.
TEST_F(AddressesPage, AnAnswerCountsOnlyForAPageOfItsWallet) {
    add_wallet(DbId{2});
    start_all();
    start_all(DbId{2});
    const auto answer = [&](std::uint64_t id) {
        h.answer_liquid(id, zorv::response::ListAddresses{{liquid_address(0, false, 1)}});
    };
    struct Case {
        std::string what;
        // Happens after the request is sent and before its answer comes in.
        std::function<void()> between;
        std::size_t rows;
    };
    // In the last case the request was sent for the earlier page, yet its answer is taken: the
    // wallet is the same, so the list is still right for it.
    const Case cases[] = {
        {"the page closed", [&] { m.addresses.reset(); }, 0},
        {"reopened on another wallet", [&] { open(DbId{2}); }, 0},
        {"reopened on the same wallet", [&] { open(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opens on wallet 1 again in each round, whatever page the round before has left.
        const auto asks = liquid_asks(open());
        c.between();
        answer(asks[0].first);
        // A closed page counts as no rows, since `address_rows` may not be called without one.
        const std::size_t rows = m.addresses ? address_rows().size() : 0;
        EXPECT_EQ(rows, c.rows);
        // The other wallet's page still waits for all four of its own lists.
        if (m.addresses && m.addresses->wallet_id == DbId{2}) {
            // A dropped answer must not count either. Were it taken off, the page would stop
            // loading while one of its own lists is still missing.
            EXPECT_EQ(m.addresses->pending, 4u);
        }
    }
}

TEST_F(AddressesPage, HoldingsAndCoinsFollowTheirOrders) {
    start_all();
    const elements::AssetId zulu = id_starting(0x01, 0x70);   // ticker ZULU, lower bytes
    const elements::AssetId alpha = id_starting(0x02, 0x00);  // ticker ALPHA
    const elements::AssetId lower = build::asset(0x33);       // unknown: its short id as ticker
    // All the coins share one txid, so the vout is what tells them apart in the rows checked
    // below.
    auto coin = [](std::uint32_t vout, const elements::AssetId& asset, std::uint64_t value,
                   std::uint32_t index) {
        return build::liquid_coin(build::txid(7), vout, asset, value, index);
    };
    auto& p2wpkh = w().accounts.at(Account::P2wpkh);
    p2wpkh.utxos = {coin(0, kUsdt, 100, 1), coin(1, kLbtc, 5, 1),  coin(2, kLbtc, 900, 0),
                    coin(3, alpha, 7, 0),   coin(4, zulu, 300, 0), coin(5, kLbtc, 5, 2),
                    coin(6, lower, 1, 3)};
    // The coin with vout 5 becomes the confirmed one on the change chain. It has the same ticker
    // and value as vout 1, so their order in the table shows whether equal rows keep their places.
    p2wpkh.utxos[5].height = 50;
    p2wpkh.utxos[5].ext_int = zorv_purse::descriptor::Chain::Internal;
    // Both coins are at index 5 on the receiving chain, so its address holds 20 + 40 = 60 units,
    // while the coin table keeps two rows.
    w().btc_accounts[BtcAccount::P2wpkh].utxos = {build::btc_coin(build::txid(8), 0, 20, 1, 5),
                                                  build::btc_coin(build::txid(8), 1, 40, 1, 5)};
    auto odd = build::btc_coin(build::txid(8), 2, 90, std::nullopt, 6);
    odd.txout.script_pubkey = bitcoin::Script(base::Bytes{0x6a, 0x01, 0x00});  // no address form
    // The coin is on the change chain at index 6, and its 90 units still count for that address
    // below although the script gives no address. Holdings are therefore matched by chain and
    // index and not by the address text.
    odd.keychain = btc_wallet::Keychain::Internal;
    w().btc_accounts[BtcAccount::P2wpkh].utxos.push_back(odd);
    const Effects& asks = open();
    const auto liquid = liquid_asks(asks);
    // Index 2 is listed on both chains, and index 9 has no coin. AMP0 is left unanswered and so
    // has no rows.
    h.answer_liquid(liquid[0].first, zorv::response::ListAddresses{
                                         {liquid_address(0, false, 3), liquid_address(1, false, 2),
                                          liquid_address(2, false, 1), liquid_address(9, false, 4),
                                          liquid_address(2, true, 1)}});
    const auto bitcoin = bitcoin_asks(asks);
    ASSERT_EQ(bitcoin.size(), 2u);
    h.answer_bitcoin(
        bitcoin[0].first,  // P2wpkh
        bdk::response::ListAddresses{
            {btc_address(5, false, 2), btc_address(6, true, 1), btc_address(6, false, 0)}});

    std::vector<std::vector<std::string>> holds;
    for (const auto& row : address_rows()) holds.push_back(row.holds);
    // Five Liquid rows and three Bitcoin ones, in the order of the answers. The coin of `lower` is
    // at index 3, which no answer lists, so it shows in the coin table and in none of these. The
    // order of tLBTC and USDt is worked out by comparing the ids, since it hangs on the network's
    // real asset ids.
    EXPECT_EQ(holds,
              (std::vector<std::vector<std::string>>{
                  // By the assets' stored bytes, whatever their tickers.
                  {"3.00 ZULU", "7 ALPHA", "0.00000900 tLBTC"},
                  kLbtc < kUsdt ? std::vector<std::string>{"0.00000005 tLBTC", "0.00000100 USDt"}
                                : std::vector<std::string>{"0.00000100 USDt", "0.00000005 tLBTC"},
                  {},  // its output is on the change chain
                  {},  // spent: it received four outputs
                  {"0.00000005 tLBTC"},
                  {"0.00000060 tBTC"},  // two coins on one address
                  {"0.00000090 tBTC"},
                  {}}));
    // `outputs` comes from the answer and counts what was received, while `holds` comes from the
    // coins still there, so a spent address has four and an empty list.
    EXPECT_EQ(address_rows()[3].outputs, 4u);

    std::vector<std::string> amounts;
    for (const auto& row : utxo_rows()) amounts.push_back(row.amount);
    const std::string short_id = lower.to_string().substr(0, 8);
    // Tickers in byte order (upper case first), the largest first, equal ones kept in order.
    ASSERT_EQ(short_id, "33333333");  // digits come before upper-case letters
    // The Bitcoin rows come after the Liquid ones and are not mixed in by ticker: in byte order
    // "tBTC" would stand before "tLBTC". Upper case sorts before lower, which puts tLBTC last
    // among the Liquid rows. Amounts are compared as numbers within one ticker, hence 900, 5, 5
    // and then 90, 40, 20.
    EXPECT_EQ(amounts,
              (std::vector<std::string>{"1 33333333", "7 ALPHA", "0.00000100 USDt", "3.00 ZULU",
                                        "0.00000900 tLBTC", "0.00000005 tLBTC", "0.00000005 tLBTC",
                                        "0.00000090 tBTC", "0.00000040 tBTC", "0.00000020 tBTC"}));
    const auto& last_lbtc = utxo_rows()[6];
    EXPECT_EQ(last_lbtc.vout, 5u);
    EXPECT_TRUE(last_lbtc.confirmed);
    EXPECT_TRUE(last_lbtc.is_change);
    EXPECT_EQ(last_lbtc.index, 2u);
    EXPECT_EQ(utxo_rows()[5].vout, 1u);  // kept before vout 5: same ticker and value
    // The coin with the odd script: it keeps its row, with an empty address. It was built without
    // a height, so it is unconfirmed.
    const auto& no_address = utxo_rows()[7];
    EXPECT_EQ(no_address.address, "");
    EXPECT_TRUE(no_address.is_bitcoin);
    EXPECT_TRUE(no_address.is_change);
    EXPECT_FALSE(no_address.confirmed);
    EXPECT_TRUE(utxo_rows()[8].confirmed);
}

TEST_F(AddressesPage, SumsOfOneAddressStopAtTheLargestAmountWithOneWarning) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    start_all();
    const elements::AssetId dust = build::asset(0x44);
    auto& account = w().accounts.at(Account::P2wpkh);
    // Each below the coin limit the sync keeps, together far past 64 bits.
    for (std::uint32_t vout = 0; vout < 9000; ++vout) {
        account.utxos.push_back(
            build::liquid_coin(build::txid(5), vout, dust, 2'100'000'000'000'000, 0));
    }
    // A small coin of the same asset on the next address; its sum must stay exact, as the limit is
    // applied per address.
    account.utxos.push_back(build::liquid_coin(build::txid(6), 0, dust, 3, 1));
    // Two coins of the largest value on one address. Wrapped round they would give one less than
    // the largest, so the text below tells a sum that stopped from one that wrapped.
    w().btc_accounts[BtcAccount::P2wpkh].utxos = {build::btc_coin(build::txid(6), 0, kMax, 1, 0),
                                                  build::btc_coin(build::txid(6), 1, kMax, 1, 0)};
    // Set up before the page opens, because the rebuild at the open already warns.
    base::log::ScopedCapture capture;
    const Effects& asks = open();
    h.answer_liquid(liquid_asks(asks)[0].first,
                    zorv::response::ListAddresses{
                        {liquid_address(0, false, 9000), liquid_address(1, false, 1)}});
    h.answer_bitcoin(bitcoin_asks(asks)[0].first,
                     bdk::response::ListAddresses{{btc_address(0, false, 2)}});
    const std::string unknown = dust.to_string().substr(0, 8);
    ASSERT_GE(address_rows().size(), 3u);
    EXPECT_EQ(address_rows()[0].holds, std::vector<std::string>{"18446744073709551615 " + unknown});
    EXPECT_EQ(address_rows()[1].holds, std::vector<std::string>{"3 " + unknown});
    // The same largest number as in the first row, written with the eight decimals of tBTC.
    EXPECT_EQ(address_rows()[2].holds, std::vector<std::string>{"184467440737.09551615 tBTC"});
    std::size_t warnings = 0;
    for (const auto& record : capture.sink().records()) {
        if (record.message.find("past the largest amount") != std::string::npos) {
            EXPECT_EQ(record.level, base::log::Level::Warn);
            ++warnings;
        }
    }
    // One per rebuild: the open and each of the two answers rebuilt.
    EXPECT_EQ(warnings, 3u);
}

TEST_F(AddressesPage, TheMainPageOpensItMovesItToASelectedWalletAndDropsItForOtherViews) {
    namespace main_msg = ui::main_msg;
    add_wallet(DbId{2});
    // Wallet 1 is left unstarted, so the requests show which wallet the page is on.
    start_all(DbId{2});
    const Effects& opened = h.ui(ui::msg::Main{main_msg::Addresses{}});
    ASSERT_TRUE(m.addresses);
    EXPECT_EQ(m.addresses->wallet_id, DbId{1});  // the active wallet
    EXPECT_TRUE(liquid_asks(opened).empty());    // nothing of it has started
    // Planted by hand, to show below that the move builds a new page and does not just change the
    // wallet id of the old one.
    m.addresses->error = "old";

    // The number is a position in the wallet list counted from 0, so 1 is the second wallet, the
    // one with id 2.
    const Effects& moved = h.ui(ui::msg::Main{main_msg::SelectWallet{1}});
    ASSERT_TRUE(m.addresses);
    EXPECT_EQ(m.addresses->wallet_id, DbId{2});
    EXPECT_EQ(m.addresses->error, std::nullopt);  // a fresh page
    EXPECT_EQ(liquid_asks(moved).size(), 2u);
    EXPECT_TRUE(shown().loading);

    for (const ui::UiMsgMain& other :
         {ui::UiMsgMain{main_msg::Wallet{}}, ui::UiMsgMain{main_msg::Markets{}},
          ui::UiMsgMain{main_msg::Transactions{}}}) {
        // Opened again in each round, since the view before has dropped the page. The check that
        // follows makes sure there is one to drop.
        h.ui(ui::msg::Main{main_msg::Addresses{}});
        ASSERT_TRUE(m.addresses);
        h.ui(ui::msg::Main{other});
        EXPECT_FALSE(m.addresses) << ui::debug_text(ui::UiMsg{ui::msg::Main{other}});
    }
}

}  // namespace
}  // namespace velmarin_desktop::model
