// The notices of new transactions: their batches, timers and account requests, and how a
// settle turns the ready ones into notifications.
#include <gtest/gtest.h>

#include "platform/base/src/log.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/tests/model_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace build = testing_model_harness::build;
namespace zorv = velmarin_wallet::zorv_mng;
namespace bdk = velmarin_wallet::bdk_mng;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;

// The policy asset comes from the Testnet parameters, the network the fixture's wallets use, so
// its amounts print as tLBTC. How the three ids sort among themselves is not fixed here;
// expectations that depend on it work the order out at run time.
const elements::AssetId kLbtc = velmarin_wallet::network::parameters(Network::Testnet).policy_asset;
const elements::AssetId kUsdt = build::asset(0x55);
const elements::AssetId kGold = build::asset(0x61);

// The helpers run the tx_notify functions through the harness and return the effects, so a test
// reads timers, requests and notifications from them and the entries from the wallet itself. The
// harness must stay declared before the model reference that is bound to it. The log capture is
// built last, so it does not hold what building the harness logs.
struct Notices : ::testing::Test {
    Harness h{accepted()};
    Model& m = h.model();
    base::log::ScopedCapture capture;

    // Two assets are known to the registry: USDt with 8 decimals and the gold with 2, whose ticker
    // is markup so that a notice can be seen to carry it unchanged. Tests of unknown assets rely
    // on their ids not being registered here.
    Notices() {
        build::registry(m, Network::Testnet,
                        {build::asset_meta(kUsdt, "Tether USD", "USDt", 8),
                         build::asset_meta(kGold, "Gold", "<b>x</b>", 2)});
        add(DbId{1});
    }
    // Stores a wallet with two Liquid accounts and one Bitcoin account that all have an id, which
    // is what makes them count as started. A wallet already stored under the same id is replaced.
    wallet::Wallet& add(DbId id) {
        wallet::Wallet w;
        w.id = id;
        w.path = "/w/savings-" + std::to_string(id.value) + ".vmk";
        w.network = Network::Testnet;
        // Ids run on from ten times the wallet's id: wallet 1 gets 10 for P2wpkh, 11 for P2shWpkh
        // and 12 for its Bitcoin account, wallet 2 gets 20, 21 and 22. Tests write 10 and 11 out
        // as numbers, so the order of the kinds in the loop matters.
        std::uint64_t n = 10 * id.value;
        for (const auto kind : {Account::P2wpkh, Account::P2shWpkh}) {
            w.accounts.emplace(kind, test_account());
            w.accounts.at(kind).account_id = zorv::AccountId{n++};
        }
        w.btc_accounts[BtcAccount::P2wpkh].account_id = bdk::AccountId{n++};
        return m.wallets.insert_or_assign(id, std::move(w)).first->second;
    }
    wallet::Wallet& w(DbId id = DbId{1}) { return m.wallets.at(id); }
    // Reports txids as seen by one account, without adding any record to that account; list does
    // that. The lambda takes the arguments by reference and moves the txids out, so it is good for
    // a single call made before this helper returns.
    Effects& liquid_seen(Account from, std::vector<bitcoin::Txid> txids, DbId id = DbId{1}) {
        return h.run([&](Model& model, Effects& e) {
            tx_notify::liquid_seen(model, id, from, std::move(txids), e);
        });
    }
    Effects& bitcoin_seen(std::vector<bitcoin::Txid> txids, DbId id = DbId{1}) {
        return h.run([&](Model& model, Effects& e) {
            tx_notify::bitcoin_seen(model, id, BtcAccount::P2wpkh, std::move(txids), e);
        });
    }
    // Runs the step that turns ready entries into notifications. Tests call it by hand after a
    // report, because the report itself shows nothing.
    Effects& settle(DbId id = DbId{1}) {
        return h.run([&](Model& model, Effects& e) { tx_notify::settle(model, id, e); });
    }
    // Copies the notifications out in the order of their effects, so the result does not depend on
    // the effects staying alive.
    static std::vector<ui::effect::Notification> shown(const Effects& effects) {
        std::vector<ui::effect::Notification> out;
        for (const auto* effect : effects_of<effect::Ui>(effects)) {
            if (const auto* n = std::get_if<ui::effect::Notification>(&effect->effect))
                out.push_back(*n);
        }
        return out;
    }
    // A Liquid transaction listed by one account: its record joins the account's list.
    void list(Account kind, const bitcoin::Txid& txid,
              std::map<elements::AssetId, std::int64_t> balance, std::uint64_t fee = 0,
              DbId id = DbId{1}) {
        // The list grows directly, with no report and no settle, so a test can choose whether the
        // record is there before or after the entry.
        w(id).accounts.at(kind).txs.push_back(
            build::liquid_tx(txid, std::move(balance), std::nullopt, fee));
    }
    // Pairs each request with the id its answer must carry, which is what answer_liquid takes. The
    // pointers lead into the effects passed in and are good only as long as those are.
    std::vector<std::pair<std::uint64_t, const zorv::request::TxAccounts*>> tx_accounts(
        const Effects& effects) {
        std::vector<std::pair<std::uint64_t, const zorv::request::TxAccounts*>> out;
        for (const auto* sent : effects_of<effect::Liquid>(effects)) {
            if (const auto* r = std::get_if<zorv::request::TxAccounts>(&sent->request))
                out.emplace_back(sent->id, r);
        }
        return out;
    }
    // Durations only, in the order the timers were armed; tests that fire a timer take its id from
    // the harness's live timers instead.
    std::vector<std::chrono::nanoseconds> timers(const Effects& effects) {
        std::vector<std::chrono::nanoseconds> out;
        for (const auto* timer : effects_of<effect::Timer>(effects)) out.push_back(timer->duration);
        return out;
    }
};

// ---- Intake ----------------------------------------------------------------------------------

TEST_F(Notices, AReportArmsItsTimersAndAsksTheOtherAccounts) {
    const Effects& liquid = liquid_seen(Account::P2wpkh, {build::txid(2), build::txid(1)});
    // One pair of timers serves the whole report, not one pair per txid: the short one of 5
    // seconds, then the final one of 30.
    EXPECT_EQ(timers(liquid), (std::vector<std::chrono::nanoseconds>{std::chrono::seconds(5),
                                                                     std::chrono::seconds(30)}));
    const auto asks = tx_accounts(liquid);
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(asks[0].second->txid, build::txid(2));  // in the report's order
    EXPECT_EQ(asks[0].second->account_id.value, 10u);
    // Only the other account is asked about: P2wpkh with id 10 made the report, so the list holds
    // just 11.
    EXPECT_EQ(asks[0].second->accounts, (std::vector<zorv::AccountId>{zorv::AccountId{11}}));
    EXPECT_EQ(w().liquid_batch, 1u);
    // No value for the accounts means the answer is still due, which differs from an empty set,
    // where there is nobody to wait for. The 1 is the number of the batch, by which the timers
    // find their entries.
    EXPECT_EQ(w().liquid_pending.at(build::txid(1)),
              (tx_notify::Pending<Account>{std::nullopt, 1}));

    // The same txids again: nothing.
    const Effects& again = liquid_seen(Account::P2shWpkh, {build::txid(1), build::txid(2)});
    // A txid that is already pending is dropped even when another account reports it, so no second
    // batch starts and no timer or request is added.
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(w().liquid_batch, 1u);

    // Bitcoin: the final timer only; its one account asks nobody.
    const Effects& bitcoin = bitcoin_seen({build::txid(3)});
    EXPECT_EQ(timers(bitcoin), std::vector<std::chrono::nanoseconds>{std::chrono::seconds(30)});
    EXPECT_TRUE(effects_of<effect::Bitcoin>(bitcoin).empty());
    EXPECT_EQ(w().bitcoin_pending.at(build::txid(3)).accounts, std::set<BtcAccount>{});
}

TEST_F(Notices, AReportOfAnAccountWithoutIdAsksNobody) {
    // First the other account has no id, then the reporting one. In both cases no request can be
    // made, and the entry starts with an empty set rather than no value, so it does not wait for
    // an answer that will never come.
    w().accounts.at(Account::P2shWpkh).account_id.reset();
    EXPECT_TRUE(tx_accounts(liquid_seen(Account::P2wpkh, {build::txid(1)})).empty());
    EXPECT_EQ(w().liquid_pending.at(build::txid(1)).accounts, std::set<Account>{});
    w().accounts.at(Account::P2wpkh).account_id.reset();
    // The other account gets its id back, so that the reporter's missing id is the only reason
    // left for not asking.
    w().accounts.at(Account::P2shWpkh).account_id = zorv::AccountId{11};
    EXPECT_TRUE(tx_accounts(liquid_seen(Account::P2wpkh, {build::txid(2)})).empty());
    EXPECT_EQ(w().liquid_pending.at(build::txid(2)).accounts, std::set<Account>{});
}

TEST_F(Notices, TheAnswerNamesTheStartedAccountsItTouches) {
    w().accounts.emplace(Account::Amp0, test_account());  // not started
    // The reporting account lists both, its listing in flight: the entries stay to be seen.
    for (const auto fill : {1, 2})
        list(Account::P2wpkh, build::txid(static_cast<std::uint8_t>(fill)), {{kLbtc, 5}});
    w().accounts.at(Account::P2wpkh).pending_lists = 1;
    const auto asks = tx_accounts(liquid_seen(Account::P2wpkh, {build::txid(1), build::txid(2)}));
    ASSERT_EQ(asks.size(), 2u);
    // Id 11 is P2shWpkh; 99 belongs to no account of the wallet and is left out of the set.
    h.answer_liquid(asks[0].first,
                    zorv::response::TxAccounts{{zorv::AccountId{11}, zorv::AccountId{99}}});
    EXPECT_EQ(w().liquid_pending.at(build::txid(1)).accounts, std::set<Account>{Account::P2shWpkh});
    // A failed request counts as an answer naming nobody: the set becomes empty, so the entry is
    // not held up, and the failure is only logged.
    h.answer_liquid(asks[1].first,
                    std::unexpected(zorv::Error{zorv_purse::error::Generic{"gone"}}));
    EXPECT_EQ(w().liquid_pending.at(build::txid(2)).accounts, std::set<Account>{});
    std::size_t warnings = 0;
    // Adds one for each record with exactly this text, so the check below fails on a missing
    // warning as well as on a repeated one.
    for (const auto& record : capture.sink().records()) {
        warnings += record.message == "the accounts of the transaction " +
                                          build::txid(2).to_string() + " are not known: gone";
    }
    EXPECT_EQ(warnings, 1u);
}

TEST_F(Notices, ABatchsTimersMarkOnlyItsOwnEntries) {
    liquid_seen(Account::P2wpkh, {build::txid(1)});
    liquid_seen(Account::P2wpkh, {build::txid(2)});
    // Two reports make two batches of two timers, listed in the order they were armed: 0 and 1 are
    // the short and final timers of the first batch, 2 and 3 those of the second.
    const auto live = h.live_timers();
    ASSERT_EQ(live.size(), 4u);
    h.fire_timer(live[0].id);  // the first batch's short timer
    EXPECT_TRUE(w().liquid_pending.at(build::txid(1)).waited);
    EXPECT_FALSE(w().liquid_pending.at(build::txid(2)).waited);
    h.fire_timer(live[3].id);  // the second batch's final timer: no account lists it, it goes
    EXPECT_FALSE(w().liquid_pending.contains(build::txid(2)));
    EXPECT_FALSE(w().liquid_pending.at(build::txid(1)).final);
}

// ---- Notifications ---------------------------------------------------------------------------

// Texts of several assets, joined by ", " in ascending asset order.
std::string in_asset_order(std::vector<std::pair<elements::AssetId, std::string>> texts) {
    std::ranges::sort(texts);
    std::string out;
    for (const auto& [asset, text] : texts) out += (out.empty() ? "" : ", ") + text;
    return out;
}

TEST_F(Notices, EachKindOfTransactionHasItsTitleAmountsAndDetail) {
    // An empty second map means P2shWpkh does not list the transaction; an empty title means no
    // notice is expected.
    struct Case {
        std::string what;
        std::map<elements::AssetId, std::int64_t> first;   // P2wpkh's record
        std::map<elements::AssetId, std::int64_t> second;  // P2shWpkh's, when it lists it too
        std::uint64_t fee;
        std::string title;
        std::string body;
    };
    // Balances: 1.00000000 tLBTC, 20 USDt, 3 of the gold, whose registry ticker is markup.
    const std::string lbtc_balance = "1.00000000 tLBTC";
    const std::string usdt_balance = "20.00000000 USDt";
    const std::string gold_balance = "3.00 <b>x</b>";
    const std::string all_balances =
        in_asset_order({{kLbtc, lbtc_balance}, {kUsdt, usdt_balance}, {kGold, gold_balance}});
    // Amounts are in each asset's smallest unit. An L-BTC loss equal to the fee is not an item of
    // its own: USDt -500'000'000 with L-BTC -100 and fee 100 is a plain send of 5 USDt. When L-BTC
    // is the only asset sent, the fee stays in the amount. Two accounts whose sum leaves only the
    // fee make a move: -50'000'100 and +50'000'000 add up to -100, so 0.5 was moved. The title
    // holds the amounts for one asset or a swap of one for one; with more assets they go to the
    // body.
    const Case cases[] = {
        {"received one",
         {{kUsdt, 500'000'000}},
         {},
         0,
         "Received 5.00000000 USDt",
         "Balance: 20.00000000 USDt"},
        {"received markup",
         {{kGold, 1}},
         {},
         0,
         "Received 0.01 <b>x</b>",
         "Balance: 3.00 <b>x</b>"},
        {"sent one with its fee",
         {{kLbtc, -1'000}},
         {},
         100,
         "Sent 0.00001000 tLBTC",
         "Balance: 1.00000000 tLBTC"},
        {"sent with the fee in L-BTC",
         {{kUsdt, -500'000'000}, {kLbtc, -100}},
         {},
         100,
         "Sent 5.00000000 USDt",
         "Balance: 20.00000000 USDt"},
        {"swapped",
         {{kUsdt, -500'000'000}, {kLbtc, 9'900}},
         {},
         100,
         "Swapped 5.00000000 USDt for 0.00009900 tLBTC",
         "Balances: " + in_asset_order({{kLbtc, lbtc_balance}, {kUsdt, usdt_balance}})},
        {"moved between accounts",
         {{kLbtc, -50'000'100}},
         {{kLbtc, 50'000'000}},
         100,
         "Moved 0.50000000 tLBTC between accounts",
         "Network fee: 0.00000100 tLBTC"},
        {"moved two assets",
         {{kLbtc, -100}, {kUsdt, -7}, {kGold, -1}},
         {{kUsdt, 7}, {kGold, 1}},
         100,
         "Transfer between accounts",
         in_asset_order({{kUsdt, "0.00000007 USDt"}, {kGold, "0.01 <b>x</b>"}}) +
             "\nNetwork fee: 0.00000100 tLBTC"},
        {"received three",
         {{kUsdt, 1}, {kGold, 2}, {kLbtc, 3}},
         {},
         0,
         "Received",
         in_asset_order({{kUsdt, "+0.00000001 USDt"},
                         {kGold, "+0.02 <b>x</b>"},
                         {kLbtc, "+0.00000003 tLBTC"}}) +
             "\nBalances: " + all_balances},
        {"sent two",
         {{kUsdt, -1}, {kGold, -2}},
         {},
         0,
         "Sent",
         in_asset_order({{kUsdt, "-0.00000001 USDt"}, {kGold, "-0.02 <b>x</b>"}}) +
             "\nBalances: " + in_asset_order({{kUsdt, usdt_balance}, {kGold, gold_balance}})},
        {"a swap of three",
         {{kUsdt, -1}, {kGold, -2}, {kLbtc, 3}},
         {},
         0,
         "Swap",
         in_asset_order({{kUsdt, "-0.00000001 USDt"}, {kGold, "-0.02 <b>x</b>"}}) +
             ", +0.00000003 tLBTC" + "\nBalances: " + all_balances},
        {"nothing changed", {{kLbtc, 0}}, {}, 0, "", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh txid per case, from 0x20 upwards, keeps the records and notices of earlier
        // cases, which stay in the wallet, from matching this one.
        const bitcoin::Txid txid = build::txid(static_cast<std::uint8_t>(0x20 + n++));
        // The balances are set by hand and do not follow from the records, so the balance lines
        // stay the same from case to case.
        w().balances = {wallet::AssetBalance{"", "tLBTC", kLbtc, 100'000'000, {}, 8},
                        wallet::AssetBalance{"", "USDt", kUsdt, 2'000'000'000, {}, 8},
                        wallet::AssetBalance{"", "<b>x</b>", kGold, 300, {}, 2}};
        list(Account::P2wpkh, txid, c.first, c.fee);
        if (!c.second.empty()) list(Account::P2shWpkh, txid, c.second, c.fee);
        w().accounts.at(Account::P2shWpkh).account_id.reset();  // nobody else to wait for
        const auto notified = shown(liquid_seen(Account::P2wpkh, {txid}));
        EXPECT_TRUE(notified.empty()) << "settled by the listings, not by the report";
        const auto notices = shown(settle());
        // Checked before the empty title is looked at: an entry with nothing to announce must be
        // removed too, not kept pending.
        EXPECT_FALSE(w().liquid_pending.contains(txid));
        w().accounts.at(Account::P2shWpkh).account_id = zorv::AccountId{11};
        if (c.title.empty()) {
            EXPECT_TRUE(notices.empty());
            continue;
        }
        ASSERT_EQ(notices.size(), 1u);
        // The wallet's id is part of the notification's id, so the same transaction in two wallets
        // gives two different ids.
        EXPECT_EQ(notices[0].id, "tx-1-" + txid.to_string());
        EXPECT_EQ(notices[0].title, c.title);
        EXPECT_EQ(notices[0].body, c.body);
    }
}

TEST_F(Notices, ItemsLinesListTheLossesFirst) {
    const bitcoin::Txid txid = build::txid(0x31);
    // Two losses and a gain: 1.00000000 USDt, 2.50 of the gold with its 2 decimals, and 0.00000005
    // tLBTC received.
    list(Account::P2wpkh, txid, {{kUsdt, -100'000'000}, {kGold, -250}, {kLbtc, 5}});
    w().accounts.at(Account::P2shWpkh).account_id.reset();
    liquid_seen(Account::P2wpkh, {txid});
    const auto notices = shown(settle());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Swap");
    const std::string gold = "2.50 <b>x</b>";
    const std::string usdt = "1.00000000 USDt";
    // Among the losses the asset ids decide the order, which is compared here instead of assumed.
    // The gain comes last wherever its id sorts.
    const std::string lost = kGold < kUsdt ? "-" + gold + ", -" + usdt : "-" + usdt + ", -" + gold;
    EXPECT_TRUE(notices[0].body.starts_with(lost + ", +0.00000005 tLBTC\n")) << notices[0].body;
}

// An entry is announced only when the accounts that touch it list it and none of them has a
// listing in flight. The test takes these conditions away one by one and ends with the single
// notice.
TEST_F(Notices, AnEntryWaitsForTheOtherAccountsAndFastSyncsThem) {
    const bitcoin::Txid txid = build::txid(0x40);
    list(Account::P2wpkh, txid, {{kLbtc, -1'000}}, 100);
    const auto asks = tx_accounts(liquid_seen(Account::P2wpkh, {txid}));
    h.answer_liquid(asks.at(0).first, zorv::response::TxAccounts{{zorv::AccountId{11}}});
    // P2shWpkh touches it and lists it not yet: it is fast-synced, the entry waits.
    EXPECT_TRUE(w().liquid_pending.contains(txid));
    EXPECT_TRUE(w().accounts.at(Account::P2shWpkh).fast_sync_timer.has_value());
    // A copy of the timer, to show that a second settle keeps the running fast sync and does not
    // start its time again.
    const auto window = w().accounts.at(Account::P2shWpkh).fast_sync_timer;
    settle();
    EXPECT_EQ(w().accounts.at(Account::P2shWpkh).fast_sync_timer, window) << "already scheduled";
    // A listing in flight of an account that lists it keeps it busy.
    list(Account::P2shWpkh, txid, {{kLbtc, 0}}, 100);
    // Both accounts now list the transaction, so the count of listings in flight is the only thing
    // still holding the notice back.
    w().accounts.at(Account::P2shWpkh).pending_lists = 1;
    EXPECT_TRUE(shown(settle()).empty());
    w().accounts.at(Account::P2shWpkh).pending_lists = 0;
    EXPECT_EQ(shown(settle()).size(), 1u);
    EXPECT_FALSE(w().liquid_pending.contains(txid));
}

TEST_F(Notices, AnUnknownAssetIsWaitedForFiveSeconds) {
    const elements::AssetId stranger = build::asset(0x77);
    const bitcoin::Txid txid = build::txid(0x50);
    list(Account::P2wpkh, txid, {{stranger, 42}});
    w().accounts.at(Account::P2shWpkh).account_id.reset();
    liquid_seen(Account::P2wpkh, {txid});
    EXPECT_TRUE(shown(settle()).empty());
    const auto live = h.live_timers();
    // The final timer is armed last, so the short one is next to last. Firing it marks the entry
    // as waited for, and the asset's missing metadata no longer holds it back.
    h.fire_timer(live.at(live.size() - 2).id);  // the short timer
    // The timer's own settle announced it, with the placeholder's ticker and no decimals.
    EXPECT_FALSE(w().liquid_pending.contains(txid));
    // The notice is read from the wallet's record of notices given, kept by txid. The
    // placeholder's ticker is the first 8 characters of the asset id, and 42 is printed whole.
    const auto& given = w().liquid_notices.at(txid);
    EXPECT_EQ(given.title, "Received 42 " + stranger.to_string().substr(0, 8));
}

TEST_F(Notices, MetadataThatArrivesEndsTheWaitAtOnce) {
    const elements::AssetId stranger = build::asset(0x78);
    const bitcoin::Txid txid = build::txid(0x51);
    list(Account::P2wpkh, txid, {{stranger, 42}});
    w().accounts.at(Account::P2shWpkh).account_id.reset();
    liquid_seen(Account::P2wpkh, {txid});
    EXPECT_TRUE(shown(settle()).empty());
    // The registry's answer settles the wallet again, before the short timer.
    build::registry(m, Network::Testnet, {build::asset_meta(stranger, "Silver", "SLV", 1)});
    // No timer is fired: the change of the registry alone leads to the notice. With the new
    // precision of 1, the amount 42 reads 4.2.
    const auto notices = shown(h.run(
        [](Model& model, Effects& e) { model.registry_assets_changed(Network::Testnet, e); }));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Received 4.2 SLV");
}

TEST_F(Notices, ARepeatIsDroppedAndTheEntryStillGoes) {
    const bitcoin::Txid txid = build::txid(0x60);
    list(Account::P2wpkh, txid, {{kUsdt, 5}});
    w().accounts.at(Account::P2shWpkh).account_id.reset();
    liquid_seen(Account::P2wpkh, {txid});
    EXPECT_EQ(shown(settle()).size(), 1u);
    // Reported again after its settle, with another balance: the title and amounts are the same.
    w().balances = {wallet::AssetBalance{"", "USDt", kUsdt, 77, {}, 8}};
    // The first settle removed the entry, so this report is taken as new and starts batch 2. The
    // notice is then held against the one already given for the txid, and a changed balance alone
    // does not make it worth showing again.
    liquid_seen(Account::P2wpkh, {txid});
    EXPECT_TRUE(shown(settle()).empty());
    EXPECT_FALSE(w().liquid_pending.contains(txid));
    EXPECT_EQ(w().liquid_batch, 2u);
}

TEST_F(Notices, LiquidComesFirstThenBitcoinEachInStoredTxidOrderWithTheWalletLine) {
    // A second wallet is what brings the wallet line into the body; with one wallet the bodies end
    // without it.
    add(DbId{2});
    // Ids whose stored bytes order them one way and their texts the other.
    bitcoin::Txid low = build::txid(0x70);
    // The text of a txid shows its bytes in reverse, so the first byte decides the stored order
    // and the last byte the order of the texts: low sorts first by its 0x01 but last by its text,
    // which starts with ff.
    low.bytes[0] = 0x01;
    low.bytes[31] = 0xff;
    bitcoin::Txid high = build::txid(0x70);
    high.bytes[0] = 0x02;
    high.bytes[31] = 0x00;
    // Listed and reported with high first, so that low coming first in the notices can only be the
    // result of sorting.
    for (const auto& txid : {high, low}) list(Account::P2wpkh, txid, {{kLbtc, 10}});
    w().accounts.at(Account::P2shWpkh).account_id.reset();
    w().btc_accounts.at(BtcAccount::P2wpkh).txs = {build::btc_tx(build::txid(0x71), 0, 100'000)};
    w().btc_accounts.at(BtcAccount::P2wpkh).utxos = {
        build::btc_coin(build::txid(0x71), 0, 100'000)};
    liquid_seen(Account::P2wpkh, {high, low});
    bitcoin_seen({build::txid(0x71)});
    const auto notices = shown(settle());
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].id, "tx-1-" + low.to_string());
    EXPECT_EQ(notices[1].id, "tx-1-" + high.to_string());
    EXPECT_EQ(notices[2].title, "Received 0.00100000 tBTC");
    EXPECT_EQ(notices[2].body, "Balance: 0.00100000 tBTC\nWallet: savings-1.vmk");
}

TEST_F(Notices, ATransactionNoAccountListsEndsSilentlyAtItsFinalTimer) {
    liquid_seen(Account::P2wpkh, {build::txid(0x80)});
    const auto live = h.live_timers();
    // The last timer armed is the final one. The request to the other account was never answered,
    // and the entry goes all the same, without leaving a notice on record.
    h.fire_timer(live.back().id);
    EXPECT_FALSE(w().liquid_pending.contains(build::txid(0x80)));
    EXPECT_TRUE(w().liquid_notices.empty());
}

}  // namespace
}  // namespace velmarin_desktop::model
