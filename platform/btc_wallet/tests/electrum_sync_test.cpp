// Scans against the fake Electrum server: the stop gap and batches of a full scan, syncs with
// the transactions they spend, reorganisations, mempool drops and replacements, another chain's
// server, and servers that lie.
#include "platform/btc_wallet/src/electrum_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/base/src/hex.h"
#include "platform/btc_wallet/tests/fixture.h"

namespace {

using btc_wallet::ElectrumSync;
using btc_wallet::Keychain;
using btc_wallet::Wallet;
using fake_electrum::BitcoinBuilder;
using fake_electrum::Server;

constexpr std::string_view kGetTransaction = "blockchain.transaction.get";
constexpr std::string_view kGetHistory = "blockchain.scripthash.get_history";

// Counts single requests however they were batched: seven batches of ten count as 70.
std::size_t count(const Server& server, std::string_view method) {
    const auto sizes = fixture::batch_sizes(server, method);
    std::size_t n = 0;
    for (auto s : sizes) n += s;
    return n;
}

// A lie to every request of a line asking `method`; scans batch up to a few dozen requests.
fake_electrum::FaultRule lie(std::string method, const std::string& result_json) {
    return fake_electrum::lie(std::move(method), result_json, 64);
}

// GoogleTest builds a new object for each test, so every test starts with its own chain and an
// empty wallet.
class Sync : public ::testing::Test {
protected:
    bitcoin::Script receive(std::uint32_t index) const {
        return fixture::script_of(wallet, Keychain::External, index);
    }
    // Each call opens a new connection and a new adapter. Tests that rely on the transaction cache
    // keep one adapter across their scans.
    ElectrumSync adapter(const Server& server) const {
        return ElectrumSync(fixture::connect(server));
    }
    std::uint64_t unspent_value() const {
        std::uint64_t sum = 0;
        for (const auto& utxo : wallet.list_unspent()) sum += utxo.txout.value;
        return sum;
    }

    // The builder must be declared before the wallet, whose initialiser uses it.
    BitcoinBuilder builder;
    Wallet wallet = fixture::make_wallet(builder);
};

TEST_F(Sync, AFullScanFindsPaymentsUpToAGapOf19InBatchesOf10) {
    builder.pay({{receive(0), 1000}});
    // Indices 1 to 19 lie unused before this one, one fewer than the 20 that end the scan.
    const auto at_20 = builder.pay({{receive(20), 2000}});
    const auto at_41 = builder.pay({{receive(41), 3000}});  // 20 unused before it
    builder.mine();
    Server server(builder.chain());
    const ElectrumSync sync = adapter(server);
    // The helper returns the failure's text, so an empty string means success. The same holds for
    // fixture::sync.
    ASSERT_EQ(fixture::full_scan(wallet, sync), "");
    EXPECT_EQ(wallet.last_revealed_index(Keychain::External), 20u);
    EXPECT_FALSE(wallet.last_revealed_index(Keychain::Internal));
    EXPECT_EQ(wallet.transactions().size(), 2u);
    EXPECT_TRUE(wallet.get_tx(at_20));
    // Index 41 is asked about in the batch 40-49, yet the payment is not taken, because the gap
    // was already complete at 40.
    EXPECT_FALSE(wallet.get_tx(at_41));
    // Receive chain 0-9, 10-19, 20-29, 30-39, 40-49 (the gap ends at 40); change 0-9, 10-19.
    const auto batches = fixture::batch_sizes(server, kGetHistory);
    EXPECT_EQ(batches, std::vector<std::size_t>(7, 10));
    // The found transactions only, not those they spend.
    EXPECT_EQ(count(server, kGetTransaction), 2u);
    // The payments at indices 0 and 20: 1000 + 2000.
    EXPECT_EQ(unspent_value(), 3000u);
    // The adapter's cache serves a second scan: no transaction is fetched again.
    Wallet fresh = fixture::make_wallet(builder);
    ASSERT_EQ(fixture::full_scan(fresh, sync), "");
    // The count is the server's total over both scans, so staying at 2 shows that the second
    // fetched nothing.
    EXPECT_EQ(count(server, kGetTransaction), 2u);
    EXPECT_EQ(fresh.transactions().size(), 2u);
}

TEST_F(Sync, ASyncFindsNewPaymentsWithTheirFees) {
    builder.pay({{receive(0), 1000}});
    builder.mine();
    Server server(builder.chain());
    const ElectrumSync sync = adapter(server);
    ASSERT_EQ(fixture::full_scan(wallet, sync), "");
    const auto first = wallet.transactions().at(0);
    EXPECT_FALSE(wallet.calculate_fee(*first.tx));  // a full scan fetches no spent transaction
    const std::size_t fetched = count(server, kGetTransaction);

    // The last argument is the fee, checked below; the first payment left it at the default, which
    // shows as 1000.
    const auto second = builder.pay({{receive(0), 2500}}, 700);
    // The server answers from the chain it was last given, so changes in the builder reach it only
    // through this call.
    server.set_chain(builder.chain());
    // The 2000 is the time of the sync, which becomes the first-seen time of what it finds in the
    // mempool.
    ASSERT_EQ(fixture::sync(wallet, sync, 2000), "");
    const auto found = wallet.get_tx(second);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->position.is_confirmed());
    EXPECT_EQ(found->position.first_seen, 2000u);
    EXPECT_EQ(wallet.calculate_fee(*found->tx), 700u);
    // This fee was unknown after the full scan. The sync fetched the transaction that the first
    // payment spends, so it can now be worked out.
    EXPECT_EQ(wallet.calculate_fee(*first.tx), 1000u);
    // The new transaction and the two faucet transactions they spend; never the inputs of a
    // coinbase, which the faucet transactions are.
    EXPECT_EQ(count(server, kGetTransaction), fetched + 3);
    // Both payments went to the same address and count separately: 1000 + 2500.
    EXPECT_EQ(unspent_value(), 3500u);

    // Nothing new: no transaction is fetched, and only the seen time of the unconfirmed one
    // changes.
    const std::size_t before = count(server, kGetTransaction);
    ASSERT_EQ(fixture::sync(wallet, sync, 3000), "");
    EXPECT_EQ(count(server, kGetTransaction), before);
    EXPECT_EQ(wallet.get_tx(second)->position.last_seen, 3000u);
    EXPECT_EQ(wallet.get_tx(second)->position.first_seen, 2000u);
}

TEST_F(Sync, FollowsAReorganisation) {
    const auto lost = builder.pay({{receive(0), 1000}});
    builder.mine();
    Server server(builder.chain());
    const ElectrumSync sync = adapter(server);
    ASSERT_EQ(fixture::full_scan(wallet, sync), "");
    ASSERT_TRUE(wallet.get_tx(lost)->position.is_confirmed());
    const auto old_tip = wallet.tip();

    // Goes back to height 0, dropping the block that held the payment. The two blocks mined next
    // make a chain one longer than the old one, with the replacement in its first block.
    builder.reorganize(0);
    const auto replacement = builder.pay({{receive(0), 4000}});
    builder.mine();
    builder.mine();
    server.set_chain(builder.chain());
    ASSERT_EQ(fixture::sync(wallet, sync), "");
    EXPECT_EQ(wallet.tip().height, 2u);
    // Height 1 exists in both chains, so only the hash tells that the block was exchanged.
    EXPECT_NE(wallet.local_chain().blocks().at(1), old_tip.hash);
    // Its anchor names a block that is no longer in the local chain, so the view does not list it.
    EXPECT_FALSE(wallet.get_tx(lost));
    const auto found = wallet.get_tx(replacement);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->position.anchor->block,
              (btc_wallet::BlockId{1, bitcoin::BlockHash(builder.block_hash(1).bytes)}));
    EXPECT_EQ(unspent_value(), 4000u);
}

TEST_F(Sync, AServerOfAnotherChainDoesNotConnect) {
    builder.pay({{receive(0), 1000}});
    builder.mine();
    Server server(builder.chain());
    const ElectrumSync sync = adapter(server);
    // A wallet of the real regtest chain, whose first block the fake server does not have.
    auto other =
        Wallet::create(fixture::account_descriptor(fixture::Form::Wpkh, bitcoin::Network::Regtest),
                       bitcoin::Network::Regtest);
    ASSERT_TRUE(other);
    // Taken after creation, which may itself stage changes, so the comparison below shows that the
    // refused update added nothing.
    const btc_wallet::ChangeSet staged = other->staged();
    const std::string failure = fixture::full_scan(*other, sync);
    EXPECT_TRUE(failure.starts_with("the update does not connect")) << failure;
    EXPECT_EQ(other->staged(), staged);
    EXPECT_TRUE(other->transactions().empty());
    EXPECT_EQ(other->tip().height, 0u);
    EXPECT_FALSE(other->last_revealed_index(Keychain::External));
}

TEST_F(Sync, ATransactionDroppedFromTheMempoolLeavesTheView) {
    const auto dropped = builder.pay({{receive(0), 1000}});
    const auto kept = builder.pay({{receive(0), 2000}});
    Server server(builder.chain());
    const ElectrumSync sync = adapter(server);
    // The scan's time, 100, counts as the last sighting of both transactions; the sync at 200
    // comes after it.
    ASSERT_EQ(fixture::full_scan(wallet, sync, 100), "");
    ASSERT_EQ(wallet.transactions().size(), 2u);

    builder.drop(dropped);
    server.set_chain(builder.chain());
    ASSERT_EQ(fixture::sync(wallet, sync, 200), "");
    EXPECT_FALSE(wallet.get_tx(dropped));
    EXPECT_TRUE(wallet.get_tx(kept));
    // The eviction is recorded with the time of the sync that missed the transaction. As 200 is
    // not before the last sighting at 100, the view leaves it out.
    EXPECT_EQ(wallet.staged().evicted_at.at(dropped), 200u);
    EXPECT_EQ(unspent_value(), 2000u);
}

TEST_F(Sync, OfTwoConflictingUnconfirmedTransactionsTheLaterSeenWins) {
    const auto funding = builder.pay({{receive(0), 10'000}});
    builder.mine();
    // Spends the 10,000 coin to pay 9,000, which leaves the default fee of 1,000.
    const auto first = builder.spend({{funding, 0}}, {{receive(1), 9'000}});
    Server server(builder.chain());
    const ElectrumSync sync = adapter(server);
    // This test runs no full scan, so the addresses the sync is to ask about, up to index 2, are
    // revealed by hand first.
    ASSERT_TRUE(wallet.reveal_addresses_to(Keychain::External, 2));
    ASSERT_EQ(fixture::sync(wallet, sync, 100), "");
    ASSERT_TRUE(wallet.get_tx(first));

    // The server's mempool now holds a replacement spending the same coin.
    builder.drop(first);
    // The same coin pays 8,000 with a fee of 2,000, so the two amounts again add up to 10,000.
    const auto second = builder.spend({{funding, 0}}, {{receive(2), 8'000}}, 2'000);
    server.set_chain(builder.chain());
    ASSERT_EQ(fixture::sync(wallet, sync, 200), "");
    EXPECT_TRUE(wallet.get_tx(second));
    EXPECT_FALSE(wallet.get_tx(first));
    // The funding coin is spent and the first transaction's 9,000 is out of the view, so only the
    // replacement's output remains.
    EXPECT_EQ(unspent_value(), 8'000u);
    EXPECT_EQ(wallet.calculate_fee(*wallet.get_tx(second)->tx), 2'000u);
}

TEST_F(Sync, ALyingServerGivesAnErrorAndLeavesTheWalletUnchanged) {
    const auto paid = builder.pay({{receive(0), 1000}});
    // With index 0 used, the gap ends at 20 and the batches stop at 29, so an honest scan does not
    // ask about index 30. This transaction serves only as valid bytes with the wrong txid.
    const auto other = builder.pay({{receive(30), 1000}});
    builder.mine();
    struct Case {
        std::string name;
        fake_electrum::FaultRule rule;
        std::string expected;
    };
    // The rule takes the result as JSON, so the hex needs its own quotes.
    const std::string other_hex =
        "\"" + base::to_hex(bitcoin::serialize(builder.transaction(other))) + "\"";
    const Case cases[] = {
        {"another transaction's bytes", lie(std::string(kGetTransaction), other_hex),
         "the bytes sent as transaction " + paid.to_string() + " are transaction " +
             other.to_string()},
        {"bytes of no transaction", lie(std::string(kGetTransaction), R"("00")"), "does not parse"},
        {"a short header", lie("blockchain.block.header", R"("0000")"),
         "a block header is 80 bytes, not 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server, adapter and wallet, so that neither an injected rule nor
        // cached transactions carry over to the next.
        Server server(builder.chain());
        const ElectrumSync sync = adapter(server);
        Wallet fresh = fixture::make_wallet(builder);
        const btc_wallet::ChangeSet staged = fresh.staged();
        server.inject(c.rule);
        // Calls the adapter directly instead of the fixture's helper, so that the kind of the
        // error can be checked and not just its text.
        auto update = sync.full_scan(fresh.start_full_scan());
        ASSERT_FALSE(update);
        EXPECT_EQ(update.error().kind, electrum::Error::Kind::Protocol);
        EXPECT_NE(update.error().what().find(c.expected), std::string::npos)
            << update.error().what();
        EXPECT_EQ(fresh.staged(), staged);
    }
}

TEST_F(Sync, BroadcastsAndRefusesAnotherTxidInTheAnswer) {
    const auto paid = builder.pay({{receive(0), 1000}});
    builder.mine();
    const auto other = builder.pay({{receive(1), 1000}});
    // Paid after the last block was mined, so it is an unconfirmed transaction of the builder's
    // chain.
    const bitcoin::Transaction& tx = builder.transaction(other);
    {
        Server server(builder.chain());
        const ElectrumSync sync = adapter(server);
        EXPECT_EQ(sync.broadcast(tx), other);
        // Compares the full list, so it also shows that the transaction was sent exactly once and
        // byte for byte.
        EXPECT_EQ(server.broadcasts(), std::vector<base::Bytes>{bitcoin::serialize(tx)});
    }
    Server server(builder.chain());
    const ElectrumSync sync = adapter(server);
    // The answer is a well-formed txid of a real transaction, so only a comparison with the txid
    // of what was sent can reveal it.
    server.inject(lie("blockchain.transaction.broadcast", "\"" + paid.to_string() + "\""));
    const auto reported = sync.broadcast(tx);
    ASSERT_FALSE(reported);
    // The message must warn that the transaction may be out all the same: a wrong answer does not
    // prove that the server failed to pass it on.
    EXPECT_NE(reported.error().what().find("it answered the broadcast of transaction " +
                                           other.to_string() + " with txid " + paid.to_string() +
                                           "; the transaction may still have been broadcast"),
              std::string::npos)
        << reported.error().what();
}

}  // namespace
