// The account sync of a software wallet with a Liquid and a Bitcoin account, opened from its
// file through the model, on the real executor and account managers, against the fake Electrum
// servers of both chains; timers are fired by hand.
#include <gtest/gtest.h>

#include "platform/bitcoin/src/block_header.h"
#include "platform/btc_wallet/src/wallet.h"
#include "testing/fakes/fake_electrum/src/bitcoin_builder.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_desktop/tests/sync_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace electrum_server = velmarin_wallet::electrum_server;
using zorv_purse::descriptor::Chain;

// Payments are built on in-memory chains, served by fake Electrum servers, and read back from the
// model's accounts once the sync has settled. Each test mines first, starts a server on the
// finished chain, calls start(), points the settings at the server's port and only then opens the
// wallet file, so that the first scan already finds the payments. From there a test moves time
// itself: it fires a timer by its id and pumps the executor until a condition on the accounts
// holds. A block mined later reaches the wallet only after set_chain() and another fired scan.
const elements::AssetId& lbtc() {
    static const auto asset = velmarin_wallet::network::parameters(Network::Testnet).policy_asset;
    return asset;
}

// Each test makes its own instance as a local, so chains, servers, model and notifications are
// never shared between tests.
struct SyncEndToEnd : ExecutorModel {
    // The payment helpers derive their scripts from this same content that open_file() writes out.
    // A test that wants other accounts must therefore replace it before the first payment and
    // before the file is opened.
    build::WalletContent content =
        build::WalletContent(Network::Testnet).liquid(Account::P2wpkh).bitcoin(BtcAccount::P2wpkh);
    fake_electrum::LiquidBuilder liquid_chain{lbtc()};
    // The wallet's Testnet uses Signet on the Bitcoin side, so the chain has to grow from Signet's
    // genesis block.
    fake_electrum::BitcoinBuilder bitcoin_chain{
        bitcoin::genesis_block_header(bitcoin::Network::Signet)};
    // Both servers stay empty until a test has mined the blocks they are to serve; a test without
    // a Bitcoin account leaves the second one empty.
    std::optional<fake_electrum::Server> liquid_server;
    std::optional<fake_electrum::Server> bitcoin_server;
    // Set from open_file(). The account accessors look the wallet up with at(), so they throw
    // while this is still the default id.
    DbId wallet{};
    // The list is shared with the callback, which lives in the base class and is destroyed after
    // this struct's own members. Owning a share keeps the vector alive for as long as the callback
    // could still run.
    std::shared_ptr<std::vector<ui::effect::Notification>> notifications =
        std::make_shared<std::vector<ui::effect::Notification>>();

    SyncEndToEnd() {
        with_liquid_manager();
        with_bitcoin_manager();
        // The executor hands each UI effect on as it runs it: the notifications are kept here.
        context.ui_callback = std::make_shared<const std::function<void(ui::UiEffect)>>(
            [shown = notifications](ui::UiEffect effect) {
                // Effects of other kinds are dropped here. The effect was passed by value, so its
                // notification can be moved out.
                if (auto* notice = std::get_if<ui::effect::Notification>(&effect)) {
                    shown->push_back(std::move(*notice));
                }
            });
    }
    // The notifications shown so far, in order.
    std::vector<ui::effect::Notification> notified() const { return *notifications; }

    // Pays the P2wpkh account's external address at `index`. The descriptor yields the script
    // together with its blinding key, and the output is made for that key, which is why the wallet
    // can open the amount later. The payment is output 0 of the transaction whose id is returned.
    bitcoin::Txid pay_liquid(std::uint32_t index, std::uint64_t value) {
        const auto& descriptor = content.content().accounts.at(Account::P2wpkh);
        const auto pay = descriptor.derive_script_and_blinding_key(
            Chain::External, *bitcoin::ChildNumber::normal(index));
        EXPECT_TRUE(pay) << pay.error().what();
        return liquid_chain.pay({{pay->first, lbtc(), value, pay->second}});
    }
    // The Bitcoin counterpart needs only a script and a value: there is no asset and no blinding
    // key.
    bitcoin::Txid pay_bitcoin(std::uint32_t index, std::uint64_t value) {
        return bitcoin_chain.pay({{btc_receive_script(content, BtcAccount::P2wpkh, index), value}});
    }

    // The wallet's Electrum servers are the fakes, set as the user sets a server of their own.
    void use_servers(std::uint16_t liquid_port, std::uint16_t bitcoin_port) {
        // Opening the wallet starts the connections, so the addresses are set before that. A later
        // change counts from the next attempt: the back-off test swaps the port and then fires the
        // retry timer to reach the new server.
        auto& servers = harness->model().settings.electrum_servers;
        servers.set(Network::Testnet, electrum_server::Chain::Liquid,
                    electrum_server::Address{"127.0.0.1", liquid_port, false});
        servers.set(Network::Testnet, electrum_server::Chain::Bitcoin,
                    electrum_server::Address{"127.0.0.1", bitcoin_port, false});
    }

    wallet::AccountData& liquid_account() {
        return harness->model().wallets.at(wallet).accounts.at(Account::P2wpkh);
    }
    wallet::BtcAccountData& bitcoin_account() {
        return harness->model().wallets.at(wallet).btc_accounts.at(BtcAccount::P2wpkh);
    }
    // Finds the Liquid account's scheduled scan among the live timers by id. With no such timer
    // the test is marked as failed and zero comes back, so the caller goes on instead of throwing.
    std::chrono::nanoseconds duration_of_update() {
        const auto id = liquid_account().update_timer;
        for (const auto& timer : harness->live_timers()) {
            if (id && timer.id == *id) return timer.duration;
        }
        ADD_FAILURE() << "no update timer is live";
        return {};
    }
    // Both accounts have finished their first sync and have neither a scan nor a listing in
    // flight. The listings count because a scan's results reach the account only through them. The
    // next scan's timer is not part of it, so a wait that is followed by firing that timer asks
    // for it separately.
    bool idle() {
        const auto& l = liquid_account();
        const auto& b = bitcoin_account();
        return l.synced && !l.updating && l.pending_lists == 0 && b.synced && !b.updating &&
               b.pending_lists == 0;
    }
};

TEST(SyncEndToEnd, BothChainsListTheFixturesCoinsAndTransactionsAndNoticeTheNextBlocksPayment) {
    SyncEndToEnd s;
    // Mined before the server starts, this payment belongs to the history that the first scan
    // finds.
    const bitcoin::Txid liquid_paid = s.pay_liquid(0, 70'000);
    const std::uint32_t liquid_height = s.liquid_chain.mine();
    const bitcoin::Txid bitcoin_paid = s.pay_bitcoin(0, 50'000);
    const std::uint32_t bitcoin_height = s.bitcoin_chain.mine();
    s.liquid_server.emplace(s.liquid_chain.chain());
    s.bitcoin_server.emplace(s.bitcoin_chain.chain());
    s.start();
    s.use_servers(s.liquid_server->port(), s.bitcoin_server->port());
    s.wallet = s.open_file("sync.vmk", s.content.rows());
    s.pump_until([&] { return s.idle(); });

    // The confidential output is opened to the fixture's own secrets.
    const elements::OutPoint liquid_coin{liquid_paid, 0};
    // An ASSERT rather than an EXPECT: front() on an empty list would be undefined.
    ASSERT_EQ(s.liquid_account().utxos.size(), 1u);
    const auto& coin = s.liquid_account().utxos.front();
    EXPECT_EQ(coin.outpoint, liquid_coin);
    EXPECT_EQ(coin.unblinded, s.liquid_chain.secrets(liquid_coin));
    EXPECT_EQ(coin.height, std::optional<std::uint32_t>(liquid_height));
    ASSERT_EQ(s.liquid_account().txs.size(), 1u);
    EXPECT_EQ(s.liquid_account().txs.front().txid, liquid_paid);
    EXPECT_EQ(s.liquid_account().txs.front().height, std::optional<std::uint32_t>(liquid_height));
    // Only one block has been mined since the builder began, so the tip and the transaction share
    // a height.
    EXPECT_EQ(s.liquid_account().tip_height, std::optional<std::uint32_t>(liquid_height));

    ASSERT_EQ(s.bitcoin_account().utxos.size(), 1u);
    const auto& btc_coin = s.bitcoin_account().utxos.front();
    EXPECT_EQ(btc_coin.outpoint, (bitcoin::OutPoint{bitcoin_paid, 0}));
    EXPECT_EQ(btc_coin.txout, s.bitcoin_chain.transaction(bitcoin_paid).outputs.at(0));
    EXPECT_EQ(btc_coin.derivation_index, 0u);
    ASSERT_EQ(s.bitcoin_account().txs.size(), 1u);
    EXPECT_EQ(s.bitcoin_account().txs.front().txid, bitcoin_paid);
    EXPECT_EQ(s.bitcoin_account().txs.front().height, std::optional<std::uint32_t>(bitcoin_height));
    EXPECT_EQ(s.bitcoin_account().txs.front().received, 50'000u);
    EXPECT_EQ(s.bitcoin_account().synced_height, std::optional<std::uint32_t>(bitcoin_height));
    // The first scan's transactions are the wallet's history, not news.
    EXPECT_EQ(s.harness->model().wallets.at(s.wallet).liquid_batch, 0u);
    EXPECT_EQ(s.harness->model().wallets.at(s.wallet).bitcoin_batch, 0u);
    EXPECT_TRUE(s.notified().empty());

    // The next block pays the receive address each account hands out now.
    const auto liquid_address = std::get<zorv::response::Address>(
        s.call(zorv::request::Address{*s.liquid_account().account_id}));
    const auto bitcoin_address = std::get<bdk::response::Address>(
        s.call(bdk::request::Address{*s.bitcoin_account().account_id}));
    // The payment goes to the index the account reported, but its script is derived by the fixture
    // from the descriptor. The coin shows up only if both derive the same address.
    const bitcoin::Txid liquid_next = s.pay_liquid(liquid_address.index, 30'000);
    s.liquid_chain.mine();
    const bitcoin::Txid bitcoin_next = s.pay_bitcoin(bitcoin_address.index, 20'000);
    s.bitcoin_chain.mine();
    // The running servers get the longer chains only now, after both blocks are mined, so that one
    // scan per account is enough to find the payments.
    s.liquid_server->set_chain(s.liquid_chain.chain());
    s.bitcoin_server->set_chain(s.bitcoin_chain.chain());

    s.harness->fire_timer(*s.liquid_account().update_timer);
    s.harness->fire_timer(*s.bitcoin_account().update_timer);
    // The update timers are awaited as well, because the last part of the test dereferences both
    // to fire them.
    s.pump_until([&] {
        return s.idle() && s.liquid_account().update_timer && s.bitcoin_account().update_timer;
    });
    // Each payment is announced once, the accounts being the only ones of their chains.
    const auto& w = s.harness->model().wallets.at(s.wallet);
    EXPECT_EQ(w.liquid_batch, 1u);
    EXPECT_EQ(w.bitcoin_batch, 1u);
    EXPECT_TRUE(w.liquid_notices.contains(liquid_next));
    EXPECT_TRUE(w.bitcoin_notices.contains(bitcoin_next));
    // The two chains' listings answer in either order. The balances include the new coins: a
    // notice waits for the listings in flight.
    auto shown = s.notified();
    // Sorting by title gives a fixed order: "Received 0.00020000 tBTC" comes before "Received
    // 0.00030000 tLBTC", so Bitcoin is first.
    std::ranges::sort(shown, {}, &ui::effect::Notification::title);
    const std::string id = "tx-" + std::to_string(s.wallet.value) + "-";
    // In units of 1e-8 coin: Bitcoin holds 50,000 + 20,000 = 70,000, shown as 0.00070000, and
    // Liquid 70,000 + 30,000 = 100,000, shown as 0.00100000. The id joins the wallet's id and the
    // txid, so each payment has its own.
    EXPECT_EQ(
        shown,
        (std::vector<ui::effect::Notification>{
            {id + bitcoin_next.to_string(), "Received 0.00020000 tBTC", "Balance: 0.00070000 tBTC"},
            {id + liquid_next.to_string(), "Received 0.00030000 tLBTC",
             "Balance: 0.00100000 tLBTC"}}));

    // The next scans list both again: nothing more is announced.
    s.harness->fire_timer(*s.liquid_account().update_timer);
    s.harness->fire_timer(*s.bitcoin_account().update_timer);
    s.pump_until([&] {
        return s.idle() && s.liquid_account().update_timer && s.bitcoin_account().update_timer;
    });
    EXPECT_EQ(s.notified().size(), 2u);
    EXPECT_EQ(s.liquid_account().utxos.size(), 2u);
    EXPECT_EQ(s.bitcoin_account().utxos.size(), 2u);
}

TEST(SyncEndToEnd, ATransferBetweenTwoAccountsIsAnnouncedOnceWhenBothListIt) {
    SyncEndToEnd s;
    // Replaced before the first payment: two Liquid accounts and no Bitcoin one.
    s.content =
        build::WalletContent(Network::Testnet).liquid(Account::P2wpkh).liquid(Account::P2shWpkh);
    const bitcoin::Txid paid = s.pay_liquid(0, 100'000);
    s.liquid_chain.mine();
    s.liquid_server.emplace(s.liquid_chain.chain());
    s.start();
    // The Liquid port fills the Bitcoin setting too; this wallet has no Bitcoin account that would
    // connect to it.
    s.use_servers(s.liquid_server->port(), s.liquid_server->port());
    s.wallet = s.open_file("transfer.vmk", s.content.rows());
    const auto& w = s.harness->model().wallets.at(s.wallet);
    // The fixture's idle() cannot serve here, since it looks up a Bitcoin account and at() would
    // throw. This one covers both Liquid accounts and also wants their next scans scheduled, as
    // those timers are fired below.
    const auto idle = [&] {
        return std::ranges::all_of(w.accounts, [](const auto& entry) {
            const auto& account = entry.second;
            return account.synced && !account.updating && account.pending_lists == 0 &&
                   account.update_timer.has_value();
        });
    };
    s.pump_until(idle);
    ASSERT_TRUE(s.notified().empty());

    // The P2wpkh coin moves whole, less the fee, to the other account's receive address.
    const auto& nested = w.accounts.at(Account::P2shWpkh);
    const auto address =
        std::get<zorv::response::Address>(s.call(zorv::request::Address{*nested.account_id}));
    // pay_liquid() pays only the P2wpkh account, so the nested account's script and blinding key
    // are derived here, at the index it just handed out.
    const auto pay = s.content.content()
                         .accounts.at(Account::P2shWpkh)
                         .derive_script_and_blinding_key(
                             Chain::External, *bitcoin::ChildNumber::normal(address.index));
    ASSERT_TRUE(pay) << pay.error().what();
    const std::uint64_t fee = fake_electrum::LiquidBuilder::kDefaultFee;
    // Inputs and outputs have to balance: 100,000 in, 99,750 to the other account and 250 as fee.
    // The texts expected below depend on the default fee being 250.
    const bitcoin::Txid moved =
        s.liquid_chain.spend({{paid, 0}}, {{pay->first, lbtc(), 100'000 - fee, pay->second}}, fee);
    s.liquid_chain.mine();
    s.liquid_server->set_chain(s.liquid_chain.chain());

    // Either account may scan it first; one alone would call it a send or a receipt.
    for (const auto kind : {Account::P2wpkh, Account::P2shWpkh}) {
        s.harness->fire_timer(*w.accounts.at(kind).update_timer);
    }
    // Idle accounts alone are not enough: the notice must also have left the pending set, or the
    // count below could be taken too early.
    s.pump_until([&] { return idle() && w.liquid_pending.empty(); });
    const auto shown = s.notified();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0],
              (ui::effect::Notification{
                  "tx-" + std::to_string(s.wallet.value) + "-" + moved.to_string(),
                  "Moved 0.00099750 tLBTC between accounts", "Network fee: 0.00000250 tLBTC"}));
    // The sender lists the transaction for the coin it spent, the receiver for the output it
    // gained.
    for (const auto& [kind, account] : w.accounts) {
        EXPECT_TRUE(std::ranges::any_of(account.txs, [&](const auto& tx) {
            return tx.txid == moved;
        })) << velmarin_wallet::account::to_string(kind);
    }

    // The next scans list it again: nothing more.
    for (const auto kind : {Account::P2wpkh, Account::P2shWpkh}) {
        s.harness->fire_timer(*w.accounts.at(kind).update_timer);
    }
    s.pump_until(idle);
    EXPECT_EQ(s.notified().size(), 1u);
}

TEST(SyncEndToEnd, AnUnreachableOrDroppingServerBacksOffAndClearsItsErrorWhenItAnswers) {
    SyncEndToEnd s;
    s.pay_liquid(0, 70'000);
    s.liquid_chain.mine();
    s.liquid_server.emplace(s.liquid_chain.chain());
    // The Bitcoin server answers throughout, so that idle(), which asks for both chains, can
    // become true once Liquid recovers.
    s.bitcoin_server.emplace(s.bitcoin_chain.chain());
    // A port nobody listens on: the server of a fake that has gone.
    std::uint16_t gone = 0;
    {
        fake_electrum::Server closed(s.liquid_chain.chain());
        gone = closed.port();
    }
    s.start();
    s.use_servers(gone, s.bitcoin_server->port());
    s.wallet = s.open_file("sync.vmk", s.content.rows());
    s.pump_until([&] { return s.liquid_account().electrum_retry_timer.has_value(); });
    // rfind with position 0 tests for the prefix only, as the rest of the message depends on the
    // platform. value_or turns a missing error into a failed comparison instead of an exception.
    EXPECT_EQ(s.liquid_account().error.value_or("").rfind("Electrum connection failed: ", 0), 0u)
        << s.liquid_account().error.value_or("no error");
    EXPECT_EQ(s.liquid_account().electrum_id, std::nullopt);
    // Copied, because the account's own field changes once the timer fires.
    const TimerId retry = *s.liquid_account().electrum_retry_timer;
    const auto live = s.harness->live_timers();
    const auto first = std::ranges::find(live, retry, &testing_model_harness::LiveTimer::id);
    ASSERT_NE(first, live.end());
    // A first failure waits between half and the whole of 5 seconds, so 2.5 to 5.
    EXPECT_TRUE(within_backoff(first->duration, 5));

    // The server answers again: the retry connects, clears the error and scans.
    s.use_servers(s.liquid_server->port(), s.bitcoin_server->port());
    s.harness->fire_timer(retry);
    s.pump_until([&] { return s.idle(); });
    EXPECT_EQ(s.liquid_account().error, std::nullopt);
    EXPECT_EQ(s.liquid_account().utxos.size(), 1u);

    // It drops every connection and the lines that come: the scans fail and back off, until
    // it answers again.
    s.liquid_server->drop_connections();
    s.liquid_server->inject({fake_electrum::DropConnection{}, std::nullopt, 3});
    std::vector<std::string> errors;
    // Goes on until a scan has failed and a later one has cleared the error. The limit of eight
    // attempts ends the loop if that never happens.
    for (int attempt = 0; attempt < 8 && (errors.empty() || s.liquid_account().error); ++attempt) {
        s.harness->fire_timer(*s.liquid_account().update_timer);
        s.pump_until([&] { return !s.liquid_account().updating; });
        if (s.liquid_account().error) {
            errors.push_back(*s.liquid_account().error);
            // The loop stops at the first success after an error, so the number of errors is the
            // number of failures in a row. The whole delay is 10 seconds after the first, 20 after
            // the second, 40 after the third. The error was just pushed, so size() - 1 cannot
            // wrap.
            EXPECT_TRUE(within_backoff(s.duration_of_update(), 10.0 * (1 << (errors.size() - 1))));
        }
    }
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(s.liquid_account().error, std::nullopt);
    EXPECT_EQ(s.liquid_account().update_attempts, 0u);
}

}  // namespace
}  // namespace velmarin_desktop::model
