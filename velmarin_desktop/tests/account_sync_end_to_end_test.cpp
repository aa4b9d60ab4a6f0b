// The account sync of a software wallet with a Liquid and a Bitcoin account, opened from its
// file through the model, on the real executor and account managers, against the fake Electrum
// servers of both chains; timers are fired by hand.
#include <gtest/gtest.h>

#include "executor_fixture.h"
#include "platform/bitcoin/block_header.h"
#include "platform/btc_wallet/wallet.h"
#include "sync_fixture.h"
#include "testing/electrum_fake/bitcoin_builder.h"
#include "testing/electrum_fake/liquid_builder.h"
#include "testing/electrum_fake/server.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace electrum_server = velmarin_wallet::electrum_server;
using zorv_purse::descriptor::Chain;

const elements::AssetId& lbtc() {
    static const auto asset = velmarin_wallet::network::parameters(Network::Testnet).policy_asset;
    return asset;
}

struct SyncEndToEnd : ExecutorModel {
    build::WalletContent content =
        build::WalletContent(Network::Testnet).liquid(Account::P2wpkh).bitcoin(BtcAccount::P2wpkh);
    electrum_fake::LiquidBuilder liquid_chain{lbtc()};
    electrum_fake::BitcoinBuilder bitcoin_chain{bitcoin::genesis_block_header(bitcoin::Network::Signet)};
    std::optional<electrum_fake::Server> liquid_server;
    std::optional<electrum_fake::Server> bitcoin_server;
    DbId wallet{};

    SyncEndToEnd() {
        with_liquid_manager();
        with_bitcoin_manager();
        wallet::standin_calls().clear();
    }

    bitcoin::Txid pay_liquid(std::uint32_t index, std::uint64_t value) {
        const auto& descriptor = content.content().accounts.at(Account::P2wpkh);
        const auto pay =
            descriptor.derive_script_and_blinding_key(Chain::External, *bitcoin::ChildNumber::normal(index));
        EXPECT_TRUE(pay) << pay.error().what();
        return liquid_chain.pay({{pay->first, lbtc(), value, pay->second}});
    }
    bitcoin::Txid pay_bitcoin(std::uint32_t index, std::uint64_t value) {
        return bitcoin_chain.pay({{btc_receive_script(content, BtcAccount::P2wpkh, index), value}});
    }

    // The wallet's Electrum servers are the fakes, set as the user sets a server of their own.
    void use_servers(std::uint16_t liquid_port, std::uint16_t bitcoin_port) {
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
    std::chrono::nanoseconds duration_of_update() {
        const auto id = liquid_account().update_timer;
        for (const auto& timer : harness->live_timers()) {
            if (id && timer.id == *id) return timer.duration;
        }
        ADD_FAILURE() << "no update timer is live";
        return {};
    }
    bool idle() {
        const auto& l = liquid_account();
        const auto& b = bitcoin_account();
        return l.synced && !l.updating && l.pending_lists == 0 && b.synced && !b.updating &&
               b.pending_lists == 0;
    }
};

// The calls that handed new txids to the notices since `from`, by chain.
std::vector<std::vector<bitcoin::Txid>> seen_since(std::size_t from, std::string_view chain) {
    std::vector<std::vector<bitcoin::Txid>> seen;
    const auto& calls = wallet::standin_calls();
    for (std::size_t i = from; i < calls.size(); ++i) {
        if (calls[i].name == chain && !calls[i].txids.empty()) seen.push_back(calls[i].txids);
    }
    return seen;
}

TEST(SyncEndToEnd, BothChainsListTheFixturesCoinsAndTransactionsAndNoticeTheNextBlocksPayment) {
    SyncEndToEnd s;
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
    ASSERT_EQ(s.liquid_account().utxos.size(), 1u);
    const auto& coin = s.liquid_account().utxos.front();
    EXPECT_EQ(coin.outpoint, liquid_coin);
    EXPECT_EQ(coin.unblinded, s.liquid_chain.secrets(liquid_coin));
    EXPECT_EQ(coin.height, std::optional<std::uint32_t>(liquid_height));
    ASSERT_EQ(s.liquid_account().txs.size(), 1u);
    EXPECT_EQ(s.liquid_account().txs.front().txid, liquid_paid);
    EXPECT_EQ(s.liquid_account().txs.front().height, std::optional<std::uint32_t>(liquid_height));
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
    EXPECT_TRUE(seen_since(0, "liquid_seen").empty());
    EXPECT_TRUE(seen_since(0, "bitcoin_seen").empty());

    // The next block pays the receive address each account hands out now.
    const auto liquid_address = std::get<zorv::response::Address>(
        s.call(zorv::request::Address{*s.liquid_account().account_id}));
    const auto bitcoin_address = std::get<bdk::response::Address>(
        s.call(bdk::request::Address{*s.bitcoin_account().account_id}));
    const bitcoin::Txid liquid_next = s.pay_liquid(liquid_address.index, 30'000);
    s.liquid_chain.mine();
    const bitcoin::Txid bitcoin_next = s.pay_bitcoin(bitcoin_address.index, 20'000);
    s.bitcoin_chain.mine();
    s.liquid_server->set_chain(s.liquid_chain.chain());
    s.bitcoin_server->set_chain(s.bitcoin_chain.chain());

    const std::size_t mark = wallet::standin_calls().size();
    s.harness->fire_timer(*s.liquid_account().update_timer);
    s.harness->fire_timer(*s.bitcoin_account().update_timer);
    s.pump_until([&] {
        return s.idle() && s.liquid_account().update_timer && s.bitcoin_account().update_timer;
    });
    EXPECT_EQ(seen_since(mark, "liquid_seen"), std::vector<std::vector<bitcoin::Txid>>{{liquid_next}});
    EXPECT_EQ(seen_since(mark, "bitcoin_seen"),
              std::vector<std::vector<bitcoin::Txid>>{{bitcoin_next}});
    EXPECT_EQ(s.liquid_account().utxos.size(), 2u);
    EXPECT_EQ(s.bitcoin_account().utxos.size(), 2u);
}

TEST(SyncEndToEnd, AnUnreachableOrDroppingServerBacksOffAndClearsItsErrorWhenItAnswers) {
    SyncEndToEnd s;
    s.pay_liquid(0, 70'000);
    s.liquid_chain.mine();
    s.liquid_server.emplace(s.liquid_chain.chain());
    s.bitcoin_server.emplace(s.bitcoin_chain.chain());
    // A port nobody listens on: the server of a fake that has gone.
    std::uint16_t gone = 0;
    {
        electrum_fake::Server closed(s.liquid_chain.chain());
        gone = closed.port();
    }
    s.start();
    s.use_servers(gone, s.bitcoin_server->port());
    s.wallet = s.open_file("sync.vmk", s.content.rows());
    s.pump_until([&] { return s.liquid_account().electrum_retry_timer.has_value(); });
    EXPECT_EQ(s.liquid_account().error.value_or("").rfind("Electrum connection failed: ", 0), 0u)
        << s.liquid_account().error.value_or("no error");
    EXPECT_EQ(s.liquid_account().electrum_id, std::nullopt);
    const TimerId retry = *s.liquid_account().electrum_retry_timer;
    const auto live = s.harness->live_timers();
    const auto first = std::ranges::find(live, retry, &testing_model_harness::LiveTimer::id);
    ASSERT_NE(first, live.end());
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
    s.liquid_server->inject({electrum_fake::DropConnection{}, std::nullopt, 3});
    std::vector<std::string> errors;
    for (int attempt = 0; attempt < 8 && (errors.empty() || s.liquid_account().error); ++attempt) {
        s.harness->fire_timer(*s.liquid_account().update_timer);
        s.pump_until([&] { return !s.liquid_account().updating; });
        if (s.liquid_account().error) {
            errors.push_back(*s.liquid_account().error);
            EXPECT_TRUE(within_backoff(s.duration_of_update(), 10.0 * (1 << (errors.size() - 1))));
        }
    }
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(s.liquid_account().error, std::nullopt);
    EXPECT_EQ(s.liquid_account().update_attempts, 0u);
}

}  // namespace
}  // namespace velmarin_desktop::model
