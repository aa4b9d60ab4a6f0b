/*
 * Checks the details page of a transaction, its explorer link, and the lists of pending
 * transactions and waiting pegs. Most tests fill the accounts of a wallet held by the fixture and
 * pass it, together with the harness's model, to the functions that build pages and rows. The
 * popup test instead puts a wallet into the model and sends UI messages, so it covers opening,
 * memo editing and closing through update and view. Pages and rows are worked out afresh at each
 * call, so a test can change a height, a tip or a list and simply ask again.
 */
#include <gtest/gtest.h>

#include "testing/support/vector_loader/src/vector_loader.h"
#include "velmarin_desktop/src/model/explorer.h"
#include "velmarin_desktop/tests/tx_list_fixture.h"

namespace velmarin_desktop::model::tx_list {
namespace {

using namespace testing;

const bitcoin::Txid kA = txid(0x01, 0xff);
const bitcoin::Txid kB = txid(0x02, 0x00);

// Copies the bytes in the order the hex gives them, with no reversal, so it takes the vectors' raw
// texts and not their display texts. A text that is not 32 bytes long is recorded as a failure and
// nothing is copied, which keeps the copy within the value.
template <class T>
T raw(const std::string& hex) {
    T value;
    const auto bytes = base::from_hex(hex);
    EXPECT_TRUE(bytes && bytes->size() == 32) << hex;
    if (bytes && bytes->size() == 32) std::copy(bytes->begin(), bytes->end(), value.bytes.begin());
    return value;
}

// An output's secrets from the generated unblinding vectors (raw byte order), and the group the
// explorer reads for it, written from the vector's own display texts.
struct VectorSecret {
    elements::TxOutSecrets secrets;
    std::string group;
};
VectorSecret vector_secret(std::size_t index) {
    const auto vectors = vector_loader::load("liquid-generated/unblind.json");
    const auto& expected = vectors["cases"].at(index)["expected"];
    const auto text = [&](const char* key) { return expected[key].get<std::string>(); };
    VectorSecret out;
    out.secrets.asset = raw<elements::AssetId>(text("asset_id_raw"));
    out.secrets.asset_blinder = raw<secp::Scalar>(text("asset_blinder_raw"));
    // The vectors hold the amount as text too, so it has to be parsed here, while the group below
    // uses that text unchanged.
    out.secrets.value = std::stoull(text("value"));
    out.secrets.value_blinder = raw<secp::Scalar>(text("value_blinder_raw"));
    // The value blinder comes before the asset blinder in the group, and ids and blinders are in
    // display form, unlike the raw bytes that fill `secrets`.
    out.group = text("value") + "," + text("asset_id_display") + "," +
                text("value_blinder_display") + "," + text("asset_blinder_display");
    return out;
}

// This wallet is not part of the harness's model. Tests change it directly, and use the model only
// for what it adds, such as the loaded history page.
struct Details : ::testing::Test {
    Harness harness{accepted()};
    wallet::Wallet wallet = open_wallet();

    std::optional<ui::page::TxDetails> page_of(const bitcoin::Txid& id, ui::Chain chain) {
        return details_page(harness.model(), wallet,
                            tx_list::Details{id.to_string(), wallet.id, chain});
    }
    // The base address is dereferenced unchecked, so this must not be called for a wallet on
    // regtest, which has none.
    std::string tx_link(ui::Chain chain, const bitcoin::Txid& id) {
        return std::string(*explorer::base_url(chain, wallet.network)) + "/tx/" + id.to_string();
    }
};

// kA is listed on both chains and must come back as Liquid; kB is on Bitcoin alone, so it shows
// that the search goes on to the second chain.
TEST_F(Details, FindTxPrefersLiquidAndGivesNothingForTextsNoAccountLists) {
    auto& liquid_txs = wallet.accounts.at(Account::P2shWpkh).txs;
    auto& bitcoin_txs = wallet.btc_accounts.at(BtcAccount::P2wpkh).txs;
    liquid_txs.push_back(liquid(kA, {{lbtc(), 1}}));
    bitcoin_txs.push_back(bitcoin_record(kA, 0, 1));
    bitcoin_txs.push_back(bitcoin_record(kB, 0, 1));
    const Model& model = harness.model();
    const std::string upper = [&] {
        std::string text = kB.to_string();
        // `toupper` is undefined for negative values, hence the cast to unsigned char first.
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }();
    EXPECT_EQ(find_tx(model, wallet, kA.to_string()),
              (tx_list::Details{kA.to_string(), wallet.id, ui::Chain::Liquid}));
    // Matching ignores the case of the hex digits, but the result keeps the text as it was typed.
    EXPECT_EQ(find_tx(model, wallet, upper),
              (tx_list::Details{upper, wallet.id, ui::Chain::Bitcoin}));
    // In turn: no hex, empty, one digit too many, one byte short, and a well-formed id that no
    // account lists.
    for (const std::string& text : {std::string("xyz"), std::string(""), kA.to_string() + "0",
                                    kA.to_string().substr(2), txid(9, 9).to_string()}) {
        EXPECT_FALSE(find_tx(model, wallet, text)) << text;
    }
}

TEST_F(Details, AnAccountWithoutTheRecordIsReadFromTheHistoryPageOfThatWallet) {
    wallet.accounts.at(Account::P2wpkh).txs = {liquid(kA, {{lbtc(), -100'250}}, 250)};
    EXPECT_EQ(page_of(kA, ui::Chain::Liquid)->title, "Sent");
    Model& model = harness.model();
    model.transactions.emplace();
    model.transactions->wallet_id = DbId{99};
    // Together with the wallet's own record this gives -100'250 in one account and +100'000 in the
    // other, with 250 as the fee. Once the page counts, the title therefore turns from "Sent" to
    // "Transfer".
    model.transactions->liquid_txs[Account::P2shWpkh] = {liquid(kA, {{lbtc(), 100'000}}, 250)};
    EXPECT_EQ(page_of(kA, ui::Chain::Liquid)->title, "Sent");  // another wallet's page
    model.transactions->wallet_id = wallet.id;
    EXPECT_EQ(page_of(kA, ui::Chain::Liquid)->title, "Transfer");
    // One part comes from the wallet's account and the other from the history page.
    EXPECT_EQ(liquid_parts(model, wallet, kA).size(), 2u);

    model.transactions->bitcoin_txs[BtcAccount::P2shWpkh] = {bitcoin_record(kB, 0, 5)};
    EXPECT_EQ(find_tx(model, wallet, kB.to_string())->chain, ui::Chain::Bitcoin);
}

TEST_F(Details, TheLiquidLinkCarriesEachDistinctSecretOnce) {
    const VectorSecret first = vector_secret(0);
    const VectorSecret second = vector_secret(1);
    auto received = liquid(kA, {{lbtc(), 1'000'000}}, 26, 100, 1'793'882'400);
    received.unblinded = {first.secrets, second.secrets};
    // A second account's view of the same transaction, with no balance change, repeats the second
    // secret. With the wallet's own `tx_secrets` there are five entries but two distinct ones, and
    // the link must hold just those two.
    auto other_view = liquid(kA, {}, 26, 100, 1'793'882'400);
    other_view.unblinded = {second.secrets};
    wallet.accounts.at(Account::P2wpkh).txs = {received};
    wallet.accounts.at(Account::P2shWpkh).txs = {other_view};
    // The tip equals the transaction's height, which already counts as one confirmation: 100 - 100
    // + 1 = 1 of 2.
    wallet.accounts.at(Account::P2wpkh).tip_height = 100;
    wallet.tx_secrets[kA] = {first.secrets, second.secrets};
    wallet.tx_memos[kA.to_string()] = "salary";

    auto page = page_of(kA, ui::Chain::Liquid);
    ASSERT_TRUE(page);
    ui::page::TxDetails expected;
    expected.title = "Received";
    expected.time = "2026-11-05 12:40";
    expected.status = "In block 100, 1 of 2 confirmations";
    expected.amounts = {{"+0.01000000 LBTC", false}};
    expected.txid = kA.to_string();
    expected.memo = "salary";
    expected.fee = "0.00000026 LBTC";
    expected.explorer_url =
        tx_link(ui::Chain::Liquid, kA) + "#blinded=" + first.group + "," + second.group;
    expected.is_bitcoin = false;
    // The whole page is compared, so a field that is not set above must still have its default
    // value.
    EXPECT_EQ(*page, expected);

    // A secret that differs in one field is another secret.
    auto changed = first.secrets;
    changed.value += 1;
    wallet.tx_secrets[kA].push_back(changed);
    // `blinded_fragment` returns bare groups without the "#blinded=" prefix, so its result can be
    // appended after a comma.
    EXPECT_EQ(page_of(kA, ui::Chain::Liquid)->explorer_url,
              tx_link(ui::Chain::Liquid, kA) + "#blinded=" + first.group + "," + second.group +
                  "," + blinded_fragment(std::vector{changed}));

    // 101 - 100 + 1 = 2 reaches the settled count, and the status then drops the count of
    // confirmations.
    wallet.accounts.at(Account::P2wpkh).tip_height = 101;
    EXPECT_EQ(page_of(kA, ui::Chain::Liquid)->status, "In block 100");
}

TEST_F(Details, WithoutSecretsTheLinkHasNoFragmentAndRegtestHasNoLink) {
    wallet.accounts.at(Account::P2wpkh).txs = {liquid(kA, {{lbtc(), -500}}, 500)};
    EXPECT_EQ(page_of(kA, ui::Chain::Liquid)->explorer_url, tx_link(ui::Chain::Liquid, kA));
    EXPECT_EQ(blinded_fragment({}), "");

    // The balance below is restated in regtest's own asset, which is what the rLBTC texts rely on.
    // The secret is there to show that a missing base address leaves no link at all, even when
    // there is something to unblind.
    wallet.network = Network::Regtest;
    auto secret = vector_secret(0).secrets;
    wallet.accounts.at(Account::P2wpkh).txs.front().unblinded = {secret};
    wallet.accounts.at(Account::P2wpkh).txs.front().balance = {{lbtc(Network::Regtest), -500}};
    const auto page = page_of(kA, ui::Chain::Liquid);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->explorer_url, std::nullopt);
    EXPECT_EQ(page->title, "Sent");
    EXPECT_EQ(page->status, "Unconfirmed");
    EXPECT_EQ(page->time, "Pending");
    // The flag is true for an amount that leaves the wallet and false for one that arrives.
    EXPECT_EQ(page->amounts, (std::vector<ui::TxAmount>{{"-0.00000500 rLBTC", true}}));
    EXPECT_EQ(page->fee, "0.00000500 rLBTC");
    EXPECT_EQ(page->txid, kA.to_string());
}

TEST_F(Details, BitcoinShowsThePendingTimeWhileUnconfirmedAndNoFeeWhenUnknown) {
    auto& txs = wallet.btc_accounts.at(BtcAccount::P2wpkh).txs;
    // The record has a timestamp but neither fee nor height. Without a height the page must say
    // "Pending" and not show that time.
    txs = {bitcoin_record(kB, 0, 25'000, std::nullopt, std::nullopt, 1'793'882'400)};
    // The tip is set on the other Bitcoin account, not on the one that lists the transaction. It
    // still counts below: 800'000 - 799'999 + 1 = 2 of 6.
    wallet.btc_accounts.at(BtcAccount::P2shWpkh).tip_height = 800'000;
    auto page = page_of(kB, ui::Chain::Bitcoin);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->time, "Pending");
    EXPECT_EQ(page->status, "Unconfirmed");
    EXPECT_EQ(page->fee, std::nullopt);
    EXPECT_TRUE(page->is_bitcoin);
    EXPECT_EQ(page->amounts, (std::vector<ui::TxAmount>{{"+0.00025000 BTC", false}}));
    EXPECT_EQ(page->explorer_url, tx_link(ui::Chain::Bitcoin, kB));

    txs.front().height = 799'999;
    txs.front().fee = 1'500;
    page = page_of(kB, ui::Chain::Bitcoin);
    EXPECT_EQ(page->time, "2026-11-05 12:40");
    EXPECT_EQ(page->status, "In block 799999, 2 of 6 confirmations");
    EXPECT_EQ(page->fee, "0.00001500 BTC");

    // The wrong chain, a text that is no txid, a transaction no longer listed.
    EXPECT_FALSE(page_of(kB, ui::Chain::Liquid));
    EXPECT_FALSE(details_page(harness.model(), wallet,
                              tx_list::Details{"nope", wallet.id, ui::Chain::Bitcoin}));
    txs.clear();
    EXPECT_FALSE(page_of(kB, ui::Chain::Bitcoin));
}

// Links are made by appending "/tx/" to the base address, so a trailing slash would double up.
TEST(ExplorerLinks, AreHttpsWithoutATrailingSlashAndAbsentOnRegtest) {
    for (const auto chain : {ui::Chain::Liquid, ui::Chain::Bitcoin}) {
        for (const auto network : {Network::Mainnet, Network::Testnet}) {
            const auto url = explorer::base_url(chain, network);
            ASSERT_TRUE(url);
            EXPECT_TRUE(url->starts_with("https://")) << *url;
            EXPECT_FALSE(url->ends_with("/")) << *url;
        }
        EXPECT_FALSE(explorer::base_url(chain, Network::Regtest));
    }
    EXPECT_NE(explorer::base_url(ui::Chain::Liquid, Network::Mainnet),
              explorer::base_url(ui::Chain::Bitcoin, Network::Mainnet));
}

// ---- Through the model's update and view ----------------------------------------------------

TEST(DetailsPopup, OpensForAListedTxidOfTheActiveWalletAndStoresItsMemo) {
    Harness harness(accepted());
    Model& model = harness.model();
    auto opened = open_wallet(Network::Mainnet, DbId{1});
    opened.accounts.at(Account::P2wpkh).txs = {liquid(kA, {{lbtc(), 7}})};
    model.wallets.emplace(DbId{1}, std::move(opened));
    // The selection is a position and not an id: 0 picks the wallet stored under `DbId{1}`.
    model.selected_wallet = 0;
    // Builds the view anew at each call and copies the popups out of it, so each check sees the
    // model's present state.
    const auto popups = [&] {
        std::vector<ui::page::TxDetails> found;
        for (const auto& page : model.view()) {
            if (const auto* details = std::get_if<ui::page::TxDetails>(&page))
                found.push_back(*details);
        }
        return found;
    };
    // Neither a malformed text nor a well-formed id that is not listed may open the popup, and
    // neither counts as an error.
    for (const std::string& text : {std::string("not a txid"), kB.to_string()}) {
        harness.ui(ui::msg::Main{ui::main_msg::OpenTx{text}});
        EXPECT_FALSE(model.tx_details) << text;
        EXPECT_TRUE(model.errors.empty());
    }
    harness.ui(ui::msg::Main{ui::main_msg::OpenTx{kA.to_string()}});
    ASSERT_EQ(popups().size(), 1u);
    EXPECT_EQ(popups().front().amounts, (std::vector<ui::TxAmount>{{"+0.00000007 LBTC", false}}));

    // The memo must reach both the open popup and the wallet's map, where it is keyed by the txid
    // text.
    harness.ui(ui::msg::TxDetails{ui::tx_details_msg::SetMemo{"coffee"}});
    EXPECT_EQ(popups().at(0).memo, "coffee");
    EXPECT_EQ(model.wallets.at(DbId{1}).tx_memos.at(kA.to_string()), "coffee");

    // A text no account lists leaves the open selection as it was.
    harness.ui(ui::msg::Main{ui::main_msg::OpenTx{kB.to_string()}});
    EXPECT_EQ(model.tx_details->txid, kA.to_string());

    // The popup follows the accounts: gone while they no longer list the transaction.
    model.wallets.at(DbId{1}).accounts.at(Account::P2wpkh).txs.clear();
    EXPECT_TRUE(popups().empty());
    // The transaction is listed again before closing; otherwise the popup would be absent anyway
    // and the last check would prove nothing about `Close`.
    model.wallets.at(DbId{1}).accounts.at(Account::P2wpkh).txs = {liquid(kA, {{lbtc(), 7}})};
    harness.ui(ui::msg::TxDetails{ui::tx_details_msg::Close{}});
    EXPECT_FALSE(model.tx_details);
    EXPECT_TRUE(popups().empty());
}

// ---- Pending rows ---------------------------------------------------------------------------

struct Pending : Details {
    // Keeps the order of the rows, so comparing the result checks the sorting as well as the
    // membership.
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& row : pending_rows(harness.model(), wallet)) out.push_back(row.id);
        return out;
    }
};

TEST_F(Pending, ListTransactionsBelowTheSettledCountOnce) {
    auto& p = wallet.accounts.at(Account::P2wpkh);
    auto& q = wallet.accounts.at(Account::P2shWpkh);
    auto& b = wallet.btc_accounts.at(BtcAccount::P2wpkh);
    // The last argument is the time, falling from 50 to 10 over the five ids. Unconfirmed rows
    // come first, so id 5 with time 10 stands ahead of id 2 with time 40; within each group the
    // newest comes first.
    p.txs = {liquid(txid(1, 1), {{lbtc(), 1}}, 0, std::nullopt, 50),  // unconfirmed
             liquid(txid(2, 2), {{lbtc(), 1}}, 0, 100, 40),           // confirmed, tip unknown
             liquid(txid(3, 3), {{lbtc(), -11}}, 1, 100, 30)};
    // The other side of id 3: -11 in the first account and +10 here leave the fee of 1, which
    // makes one "Transfer" row.
    q.txs = {liquid(txid(3, 3), {{lbtc(), 10}}, 1, 100, 30)};
    b.txs = {bitcoin_record(txid(4, 4), 0, 1, 1, 100, 20),
             bitcoin_record(txid(5, 5), 0, 1, 1, std::nullopt, 10)};
    // Before any tip only the unconfirmed ones.
    EXPECT_EQ(ids(), (std::vector{txid(1, 1).to_string(), txid(5, 5).to_string()}));

    // Liquid ids at height 100 now have 100 - 100 + 1 = 1 of 2 confirmations, and the Bitcoin one
    // has 104 - 100 + 1 = 5 of 6. Each is one short of settled and so still listed.
    p.tip_height = 100;
    b.tip_height = 104;
    const auto rows = pending_rows(harness.model(), wallet);
    // Stops the test on a wrong count, since the checks below index the rows directly.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].id, txid(1, 1).to_string());
    EXPECT_EQ(rows[0].confirmations, "0/2");
    EXPECT_EQ(rows[1].id, txid(5, 5).to_string());
    EXPECT_EQ(rows[1].confirmations, "0/6");
    EXPECT_EQ(rows[2].id, txid(2, 2).to_string());
    EXPECT_EQ(rows[2].confirmations, "1/2");
    EXPECT_EQ(rows[3].id, txid(3, 3).to_string());  // listed by both accounts: one transfer row
    EXPECT_EQ(rows[3].title, "Transfer");
    EXPECT_EQ(rows[4].id, txid(4, 4).to_string());
    EXPECT_EQ(rows[4].confirmations, "5/6");

    // One more block on each chain gives 2 of 2 and 6 of 6, so the confirmed rows leave and the
    // unconfirmed ones stay.
    p.tip_height = 101;
    b.tip_height = 105;
    EXPECT_EQ(ids(), (std::vector{txid(1, 1).to_string(), txid(5, 5).to_string()}));
}

TEST_F(Pending, TheFirstConfirmedViewDecidesAsInTheHistory) {
    // The first account saw the transaction settled, the second still unconfirmed: settled.
    wallet.accounts.at(Account::P2wpkh).txs = {liquid(kA, {{lbtc(), 1}}, 0, 90, 5)};
    // kB is at one confirmation and stays listed, which shows that kA is missing because it has
    // settled (100 - 90 + 1 = 11) and not because the list is empty.
    wallet.accounts.at(Account::P2shWpkh).txs = {liquid(kA, {{lbtc(), 1}}, 0),
                                                 liquid(kB, {{lbtc(), 1}}, 0, 100, 5)};
    wallet.accounts.at(Account::P2wpkh).tip_height = 100;
    EXPECT_EQ(ids(), (std::vector{kB.to_string()}));
    // The other way round the first confirmed view is the one at one confirmation.
    wallet.accounts.at(Account::P2wpkh).txs = {liquid(kA, {{lbtc(), 1}}, 0)};
    // The unconfirmed view in the first account is passed over. Height 100 comes before height 90
    // here, so one confirmation decides and kA stays listed, although the later view alone would
    // count as settled.
    wallet.accounts.at(Account::P2shWpkh).txs = {liquid(kA, {{lbtc(), 1}}, 0, 100, 5),
                                                 liquid(kA, {{lbtc(), 1}}, 0, 90, 5)};
    EXPECT_EQ(ids(), (std::vector{kA.to_string()}));
}

TEST_F(Pending, PegOrdersAreListedWhileTheServerReportsThemUnfinished) {
    using velmarin_api::PegTxState;
    struct Case {
        const char* name;
        // The outer optional tells "no status at all" from a status with an empty list. The first
        // is not listed even when funded; the second is listed if the order has a funding txid.
        std::optional<std::vector<velmarin_api::TxStatus>> status;  // none: no status pushed
        bool funded;
        std::optional<std::string> subtitle;  // none: not listed
    };
    // An order leaves the list once its transactions are all done. With one of two still
    // unfinished it stays, even without a funding txid.
    const Case cases[] = {
        {"no status yet", std::nullopt, true, std::nullopt},
        {"deposit sent, not detected", std::vector<velmarin_api::TxStatus>{}, true,
         "Waiting for the transaction to be detected…"},
        {"an address to pay from outside, not paid", std::vector<velmarin_api::TxStatus>{}, false,
         std::nullopt},
        {"paid out", std::vector{build::peg_tx(5, PegTxState::Done, 1)}, true, std::nullopt},
        {"one of two paid out",
         std::vector{build::peg_tx(5, PegTxState::Done, 1),
                     build::peg_tx(5, PegTxState::Detected, 0)},
         false, "Paid out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wallet.pegs = {{build::order_id(3),
                        {false, true, true, "", "", 1'000,
                         c.funded ? std::optional(kA.to_string()) : std::nullopt}}};
        // The wallet is shared by the cases, so a status left from the previous one would hide the
        // case that has none.
        wallet.peg_statuses.clear();
        if (c.status)
            wallet.peg_statuses[build::order_id(3)] = build::peg_status(3, false, *c.status);
        const auto rows = pending_rows(harness.model(), wallet);
        ASSERT_EQ(rows.size(), c.subtitle ? 1u : 0u);
        if (c.subtitle) {
            EXPECT_EQ(rows[0].detail, *c.subtitle);
            EXPECT_TRUE(rows[0].peg);
            EXPECT_TRUE(rows[0].pending);
        }
    }
}

TEST_F(Pending, WaitingPegsAreThePegOutsProcessingBelowTheNextBlockRate) {
    using velmarin_api::PegTxState;
    // Puts a Processing entry first and `latest` second, with a fee rate of 2.0, so an order can
    // be processing in one entry and done in another.
    const auto status = [](std::uint8_t order, bool peg_in, PegTxState latest) {
        auto s = build::peg_status(
            order, peg_in,
            {build::peg_tx(5, PegTxState::Processing, 1), build::peg_tx(5, latest, 2)});
        s.fee_rate = velmarin_types::fee_rate::FeeRateSats{2.0};
        return s;
    };
    // Ids that order differently by stored bytes and by text.
    const auto late = velmarin_api::HashN<32>(txid(0x09, 0x00).bytes);
    const auto early = velmarin_api::HashN<32>(txid(0x01, 0xff).bytes);
    wallet.peg_statuses[late] = status(0, false, PegTxState::Done);  // any entry Processing counts
    // The helper gave both statuses the id of order 0, so the field is set to agree with the map
    // key.
    wallet.peg_statuses[late].order_id = late;
    wallet.peg_statuses[early] = status(0, false, PegTxState::Processing);
    wallet.peg_statuses[early].order_id = early;
    // From here on come orders that must not be reported: a peg-in, a peg-out without a fee rate,
    // and one with no Processing entry.
    wallet.peg_statuses[build::order_id(5)] = status(5, true, PegTxState::Processing);
    auto no_rate = status(6, false, PegTxState::Processing);
    no_rate.fee_rate.reset();
    wallet.peg_statuses[build::order_id(6)] = no_rate;
    wallet.peg_statuses[build::order_id(7)] = status(7, false, PegTxState::Detected);
    // The helper's first entry is Processing, so the list has to be replaced for this order to
    // have none.
    wallet.peg_statuses[build::order_id(7)].list = {build::peg_tx(5, PegTxState::Detected, 1)};

    EXPECT_TRUE(waiting_pegs(wallet).empty());  // nothing pushed
    // Writes to the same key each time, so a new rate replaces the last one.
    const auto push = [&](double rate) {
        wallet.subscribed_values[velmarin_api::SubscribedValueType::PegOutNextBlockFeeRate] =
            velmarin_api::subscribed_value::PegOutNextBlockFeeRate{{rate}};
    };
    // The orders' 2.0 is below 3.5, so both wait. At 1.5 the next block costs less than they
    // offer, and none does.
    push(3.5);
    EXPECT_EQ(waiting_pegs(wallet), (std::vector{early, late}));
    push(1.5);
    EXPECT_TRUE(waiting_pegs(wallet).empty());
}

}  // namespace
}  // namespace velmarin_desktop::model::tx_list
