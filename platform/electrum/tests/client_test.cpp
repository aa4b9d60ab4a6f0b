/*
 * Runs a client against a fake server on the loopback address and checks what calls return, what
 * notifications are queued and what the server saw. A test builds a chain, serves it, connects,
 * and then injects faults that change how the fake answers. Connecting itself sends one line,
 * server.version, so counts of received lines start at one, and faults are injected after
 * connecting. A fault meant to outlast a reconnection names its method, or the new handshake could
 * use it up.
 */
#include "platform/electrum/src/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "platform/base/src/hex.h"
#include "platform/codec/src/json/codec.h"
#include "testing/fakes/fake_electrum/src/bitcoin_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"

namespace electrum {
namespace {

using namespace std::chrono_literals;
using fake_electrum::BitcoinBuilder;
using fake_electrum::FaultRule;
using fake_electrum::Server;

// Builds a witness version 0 script with a 20-byte program, each byte being the tag, so different
// tags give different scripts and script hashes.
bitcoin::Script script_of(std::uint8_t tag) {
    bitcoin::Script script;
    script.push_opcode(0x00).push_data(base::Bytes(20, tag));
    return script;
}

// A chain whose block 1 confirms `count` payments, each to a script of its own.
struct Fixture {
    explicit Fixture(std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            // The cast wraps at 256, so payment 256 would share the script of payment 0; the
            // largest fixture here has 200. The amounts go on differing.
            txids.push_back(builder.pay({{script_of(static_cast<std::uint8_t>(k)), 1000 + k}}));
        }
        // Runs after the loop so that the block takes in all the payments. With a count of 0 it
        // still adds block 1.
        builder.mine();
    }
    BitcoinBuilder builder;
    std::vector<bitcoin::Txid> txids;
};

// The text after << is evaluated when the check fails and not otherwise, so error() is not asked
// of a successful result. The same holds for the other checks here that print an error.
Client connect_to(const Server& server, Options options = {}) {
    auto client = Client::connect(server.url(), std::move(options));
    EXPECT_TRUE(client) << client.error().what();
    return std::move(*client);
}

// Works the ids out from the bytes received, so comparing them with the ids asked for checks both
// the content and the order of an answer.
std::vector<bitcoin::Txid> txids_of(const std::vector<base::Bytes>& raw) {
    std::vector<bitcoin::Txid> out;
    for (const base::Bytes& bytes : raw)
        out.push_back(bitcoin::txid(*bitcoin::parse_transaction(bytes)));
    return out;
}

// Counts lines, not requests: a batch asking the method ten times counts once, and sending it
// again makes two. That makes it a count of attempts.
std::size_t lines_asking(const Server& server, std::string_view method) {
    const auto lines = server.received();
    return std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
        return std::find(line.methods.begin(), line.methods.end(), method) != line.methods.end();
    });
}

TEST(Client, ConnectsAndAgreesOnTheProtocolVersion) {
    Fixture fixture(0);
    Server server(fixture.builder.chain(), {.software = "fake 9"});
    Client client = connect_to(server);
    EXPECT_EQ(client.server_version(), (ServerVersion{"fake 9", "1.4"}));
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].methods, std::vector<std::string>{"server.version"});
}

TEST(Client, MatchesAShuffledBatchOfAHundredAnswersById) {
    Fixture fixture(100);
    Server server(fixture.builder.chain());
    Client client = connect_to(server);

    auto raw = client.transactions(fixture.txids);
    ASSERT_TRUE(raw) << raw.error().what();
    // Equality with the ids in the order asked would fail if answers were taken by their place in
    // the reply rather than by id.
    EXPECT_EQ(txids_of(*raw), fixture.txids);
    // All hundred went out as one line.
    const auto lines = server.received();
    // The first line is the handshake, so the batch is lines[1].
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].batch);
    EXPECT_EQ(lines[1].methods.size(), 100u);
}

// What a batch of transactions handed over as its answers arrive gave: the bytes by place, and
// how often each place was handed over.
struct Handed {
    // Guards the fields the sink changes, since count() may be called while a call on another
    // thread is still handing over.
    std::mutex mutex;
    std::vector<base::Bytes> raw;
    std::vector<int> times;
    std::promise<void> first;
    bool first_set = false;

    explicit Handed(std::size_t count) : raw(count), times(count) {}
    // The function keeps a pointer to this object, so the object must stay in place until the call
    // using it has ended.
    std::function<void(std::size_t, base::Bytes)> sink() {
        return [this](std::size_t place, base::Bytes bytes) {
            std::lock_guard lock(mutex);
            raw.at(place) = std::move(bytes);
            ++times.at(place);
            // exchange returns the old flag, so the promise is set at the first handover alone;
            // setting it a second time would throw.
            if (!std::exchange(first_set, true)) first.set_value();
        };
    }
    // Counts places handed over exactly once; a place that came twice drops out of the count.
    std::size_t count() {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count(times.begin(), times.end(), 1));
    }
};

TEST(Client, HandsOverEachTransactionOfABatchAsItsAnswerArrives) {
    Fixture fixture(200);
    Server server(fixture.builder.chain());
    Client client = connect_to(server);
    // Fetched before the fault is injected, as the reference for the bytes handed over later.
    const auto whole = client.transactions(fixture.txids);
    ASSERT_TRUE(whole) << whole.error().what();

    server.inject({.fault = fake_electrum::PauseHalfway{}, .method = "blockchain.transaction.get"});
    Handed handed(fixture.txids.size());
    auto arrived = handed.first.get_future();
    std::atomic<bool> returned = false;
    std::expected<void, Error> outcome;
    // Declared after the objects its lambda refers to, so on leaving the test it is destroyed, and
    // thereby joined, before they are.
    std::jthread call([&] {
        outcome = client.transactions(fixture.txids, handed.sink());
        returned = true;
    });
    // Half of the line is in: the transactions in it are handed over before the rest is sent.
    const bool some = arrived.wait_for(10s) == std::future_status::ready;
    // EXPECT rather than ASSERT, because the test must go on to release(): returning here would
    // join a call whose answer is still held back.
    EXPECT_TRUE(some);
    EXPECT_FALSE(returned);
    const std::size_t early = handed.count();
    EXPECT_GT(early, 0u);
    EXPECT_LT(early, fixture.txids.size());
    server.release();
    // The other thread writes `outcome` without a lock, so it may be read here only after the
    // join. `returned` is atomic because it is read while that thread runs.
    call.join();
    ASSERT_TRUE(outcome) << outcome.error().what();
    EXPECT_EQ(handed.times, std::vector<int>(fixture.txids.size(), 1));
    EXPECT_EQ(handed.raw, *whole);
}

TEST(Client, HandsOverEachPlaceOnceWhenTheBatchIsSentAgain) {
    Fixture fixture(60);
    Server server(fixture.builder.chain());
    Client client = connect_to(server);
    // The first half of the answer comes, then the connection breaks and the batch is sent anew.
    server.inject(
        {.fault = fake_electrum::DropConnection{}, .method = "blockchain.transaction.get"});
    Handed handed(fixture.txids.size());
    const auto outcome = client.transactions(fixture.txids, handed.sink());
    ASSERT_TRUE(outcome) << outcome.error().what();
    EXPECT_EQ(server.connections(), 2u);
    // The second connection answers the whole batch, including places already handed over from the
    // first. A count of 1 at each place shows that those repeats do not reach the sink.
    EXPECT_EQ(handed.times, std::vector<int>(fixture.txids.size(), 1));
    EXPECT_EQ(txids_of(handed.raw), fixture.txids);
}

// Makes each fault happen twice, once to a call returning the whole batch and once to a call
// handing it over piece by piece, and compares the two errors. A caller can then treat failures
// alike whichever form it uses.
TEST(Client, FailsABatchHandedOverAsItArrivesAsTheWholeBatchFails) {
    Fixture fixture(5);
    // A well-formed batch answer with ids 0 to 7, more than the five requests need. The result for
    // id 3 is not hex; the others all hold the first transaction, so the failure comes after good
    // answers may already have been handed over.
    std::string lie = "[";
    for (int id = 0; id < 8; ++id) {
        lie += fmt::format(
            R"({}{{"jsonrpc":"2.0","id":{},"result":"{}"}})", id > 0 ? "," : "", id,
            id == 3 ? "zz" : base::to_hex(*fixture.builder.chain().transaction(fixture.txids[0])));
    }
    lie += "]";
    // The dropped connection needs two times: after a single drop the batch is sent again and
    // succeeds, as the test before this one shows.
    const std::vector<FaultRule> faults = {
        {.fault = fake_electrum::AnswerError{R"({"code":2,"message":"missing"})"}},
        {.fault = fake_electrum::AnswerGarbage{"<html>busy</html>"}},
        {.fault = fake_electrum::AnswerGarbage{lie}},
        {.fault = fake_electrum::DropConnection{}, .times = 2},
    };
    for (const FaultRule& fault : faults) {
        SCOPED_TRACE(fault.fault.index());
        // Index 0 holds the error of the whole batch, index 1 that of the streamed one.
        std::optional<Error> errors[2];
        for (int streamed = 0; streamed < 2; ++streamed) {
            // A new server and client for each run, so that nothing left by the first run, such as
            // a broken connection, can affect the second.
            Server server(fixture.builder.chain());
            Client client = connect_to(server);
            FaultRule rule = fault;
            // Naming the method keeps the fault off the handshake of a new connection, which could
            // otherwise take the second drop meant for the batch.
            rule.method = "blockchain.transaction.get";
            server.inject(rule);
            Handed handed(fixture.txids.size());
            if (streamed) {
                auto outcome = client.transactions(fixture.txids, handed.sink());
                ASSERT_FALSE(outcome);
                errors[streamed] = outcome.error();
            } else {
                auto outcome = client.transactions(fixture.txids);
                ASSERT_FALSE(outcome);
                errors[streamed] = outcome.error();
            }
        }
        // The same error, naming the same server's address but for the port.
        EXPECT_EQ(errors[1]->kind, errors[0]->kind);
        EXPECT_EQ(errors[1]->attempts.size(), errors[0]->attempts.size());
        EXPECT_EQ(errors[1]->detail, errors[0]->detail) << errors[1]->what();
        EXPECT_EQ(errors[1]->error_object.text, errors[0]->error_object.text);
    }
}

TEST(Client, AnswersAnEmptyListWithoutAsking) {
    Fixture fixture(0);
    Server server(fixture.builder.chain());
    Client client = connect_to(server);
    auto raw = client.transactions({});
    ASSERT_TRUE(raw);
    EXPECT_TRUE(raw->empty());
    // The one line is the handshake, so the empty list sent nothing.
    EXPECT_EQ(server.received().size(), 1u);
}

TEST(Client, ServesManyThreadsOnOneConnection) {
    Fixture fixture(40);
    Server server(fixture.builder.chain());
    Client client = connect_to(server);
    std::vector<std::jthread> threads;
    std::atomic<int> right = 0;
    for (std::size_t t = 0; t < 4; ++t) {
        // Each thread takes every fourth transaction from its own start: thread 1 asks for 1, 5, 9
        // and so on up to 37. Together they cover all 40 once. `t` is captured by value because
        // the loop goes on changing it.
        threads.emplace_back([&, t] {
            for (std::size_t k = t; k < fixture.txids.size(); k += 4) {
                auto raw = client.transactions(std::span(&fixture.txids[k], 1));
                if (raw && txids_of(*raw) == std::vector{fixture.txids[k]}) ++right;
            }
        });
    }
    // Destroying the threads joins them, so the count below is final.
    threads.clear();
    EXPECT_EQ(right, 40);
    EXPECT_EQ(server.connections(), 1u);
}

TEST(Client, ReadsHeadersHistoriesFeesAndBroadcasts) {
    BitcoinBuilder builder;
    const bitcoin::Txid confirmed = builder.pay({{script_of(1), 5000}});
    builder.mine();
    // Spends the payment to script 1, so it belongs to the histories of both script 1 and script
    // 2. The 700 is the fee those histories report for it.
    const bitcoin::Txid unconfirmed = builder.spend({{confirmed, 0}}, {{script_of(2), 3000}}, 700);
    fake_electrum::Chain chain = builder.chain();
    chain.fee_estimates = {{1, 0.0002}, {6, 0.0001}};
    Server server(chain);
    Client client = connect_to(server);

    // Asked from the higher block to the lower, so the check below tells request order from height
    // order.
    auto headers = client.block_headers(std::vector<std::uint32_t>{1, 0});
    ASSERT_TRUE(headers) << headers.error().what();
    EXPECT_EQ(*headers, (std::vector{*chain.header(1), *chain.header(0)}));

    auto histories = client.histories(std::vector{script_hash(script_of(1).span()),
                                                  script_hash(script_of(2).span()),
                                                  script_hash(script_of(3).span())});
    ASSERT_TRUE(histories) << histories.error().what();
    ASSERT_EQ(histories->size(), 3u);
    // The mined payment has height 1 and no fee; the one still waiting has height 0 and its fee.
    EXPECT_EQ((*histories)[0],
              (std::vector<HistoryEntry>{{confirmed, 1, std::nullopt}, {unconfirmed, 0, 700}}));
    EXPECT_EQ((*histories)[1], (std::vector<HistoryEntry>{{unconfirmed, 0, 700}}));
    // A script that was never used gives an empty history, not an error.
    EXPECT_TRUE((*histories)[2].empty());

    auto fees = client.estimate_fees(std::vector<std::uint32_t>{1, 3, 6});
    ASSERT_TRUE(fees) << fees.error().what();
    // The fake has no estimate for 3 blocks, and its -1 reaches the caller as an ordinary number
    // rather than as a failure.
    EXPECT_EQ(*fees, (std::vector{0.0002, -1.0, 0.0001}));

    // A separate builder makes a transaction that is not in the served chain, so its bytes can
    // come to the server through the broadcast alone.
    BitcoinBuilder other;
    const bitcoin::Txid sent = other.pay({{script_of(9), 1234}});
    auto broadcast = client.broadcast(*other.chain().transaction(sent));
    ASSERT_TRUE(broadcast) << broadcast.error().what();
    EXPECT_EQ(*broadcast, sent);
    EXPECT_EQ(server.broadcasts(), std::vector<base::Bytes>{*other.chain().transaction(sent)});

    // Three bytes are no transaction. The refusal comes back as the server's own error, with the
    // method as its detail.
    auto refused = client.broadcast(base::Bytes{1, 2, 3});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Error::Kind::Server);
    EXPECT_EQ(refused.error().detail, "blockchain.transaction.broadcast");
}

TEST(Client, QueuesAHeaderNotificationThatArrivesDuringABatch) {
    Fixture fixture(3);
    Server server(fixture.builder.chain());
    Client client = connect_to(server);
    auto tip = client.subscribe_headers();
    ASSERT_TRUE(tip) << tip.error().what();
    const HeaderNotification expected{1, *fixture.builder.chain().header(1)};
    EXPECT_EQ(*tip, expected);
    // The tip that answers the subscription goes to the caller and is not queued as well, so a
    // later entry in the queue must have been pushed.
    EXPECT_TRUE(client.take_header_notifications().empty());

    // The fake pushes the tip between the batch's request and its answer.
    server.inject({.fault = fake_electrum::NotifyFirst{}, .method = "blockchain.transaction.get"});
    auto raw = client.transactions(fixture.txids);
    ASSERT_TRUE(raw) << raw.error().what();
    EXPECT_EQ(txids_of(*raw), fixture.txids);
    EXPECT_EQ(client.take_header_notifications(), std::vector{expected});
    // Taking the notifications empties the queue, so the same header is not delivered twice.
    EXPECT_TRUE(client.take_header_notifications().empty());

    // A new block reaches the subscriber too.
    fixture.builder.mine();
    server.set_chain(fixture.builder.chain());
    // The ping serves as a barrier: its answer follows the pushed header on the same connection,
    // so the header is queued by the time the call returns and no sleep is needed.
    ASSERT_TRUE(client.call("server.ping", "[]"));
    EXPECT_EQ(client.take_header_notifications(),
              (std::vector<HeaderNotification>{{2, *fixture.builder.chain().header(2)}}));
}

TEST(Client, KeepsTheNewestNotificationsOfAnOwnerThatDoesNotTakeThem) {
    Fixture fixture(1);
    Server server(fixture.builder.chain());
    Client client = connect_to(server);
    std::string pushed;
    // The client has not subscribed here, yet the pushes are queued. The hex "00" will do as a
    // header, since reading one decodes the hex without checking its length.
    for (int height = 0; height < 1005; ++height) {
        pushed += fmt::format(
            R"({{"jsonrpc":"2.0","method":"blockchain.headers.subscribe","params":[{{"height":{},"hex":"00"}}]}})"
            "\n",
            height);
    }
    server.inject({.fault = fake_electrum::SendFirst{pushed}});
    ASSERT_TRUE(client.call("server.ping", "[]"));
    const auto queued = client.take_header_notifications();
    // The queue holds 1000, so of heights 0 to 1004 the five oldest, 0 to 4, are dropped and 5
    // comes first.
    ASSERT_EQ(queued.size(), 1000u);
    EXPECT_EQ(queued.front().height, 5u);
    EXPECT_EQ(queued.back().height, 1004u);
}

TEST(Client, QueuesScriptHashNotifications) {
    BitcoinBuilder builder;
    Server server(builder.chain());
    Client client = connect_to(server);
    const ScriptHash watched = script_hash(script_of(7).span());
    auto status = client.subscribe_script_hash(watched);
    ASSERT_TRUE(status) << status.error().what();
    // A script without history has a null status, which is a success holding no value; a failed
    // call was ruled out by the line above.
    EXPECT_EQ(*status, std::nullopt);

    // The payment is not mined, and that is already enough to change the script's status.
    builder.pay({{script_of(7), 1000}});
    server.set_chain(builder.chain());
    // Any answer after the change comes after the notification on the same connection.
    ASSERT_TRUE(client.call("server.ping", "[]"));
    auto pushed = client.take_script_hash_notifications();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].script_hash, watched);
    ASSERT_TRUE(pushed[0].status.has_value());
    EXPECT_EQ(pushed[0].status->to_string(), *builder.chain().status(watched.to_string()));
}

TEST(Client, TriesADroppedBatchOnceMoreAndThenReportsBothFailures) {
    Fixture fixture(10);
    Server server(fixture.builder.chain());
    Client client = connect_to(server);

    server.inject(
        {.fault = fake_electrum::DropConnection{}, .method = "blockchain.transaction.get"});
    auto retried = client.transactions(fixture.txids);
    ASSERT_TRUE(retried) << retried.error().what();
    EXPECT_EQ(txids_of(*retried), fixture.txids);
    EXPECT_EQ(server.connections(), 2u);

    server.inject({.fault = fake_electrum::DropConnection{},
                   .method = "blockchain.transaction.get",
                   .times = 2});
    auto failed = client.transactions(fixture.txids);
    ASSERT_FALSE(failed);
    const Error& error = failed.error();
    EXPECT_EQ(error.kind, Error::Kind::AllAttemptsFailed);
    ASSERT_EQ(error.attempts.size(), 2u);
    for (const Error& attempt : error.attempts) {
        EXPECT_EQ(attempt.kind, Error::Kind::Io) << attempt.what();
        EXPECT_EQ(attempt.server, fmt::format("127.0.0.1:{}", server.port()));
    }
    // Two lines from the call that succeeded at its second attempt, and two from the call whose
    // attempts were both dropped.
    EXPECT_EQ(lines_asking(server, "blockchain.transaction.get"), 4u);

    // Without retries the one failure is the error.
    Client once = connect_to(server, {.retries = 0});
    server.inject(
        {.fault = fake_electrum::DropConnection{}, .method = "blockchain.transaction.get"});
    auto single = once.transactions(fixture.txids);
    ASSERT_FALSE(single);
    EXPECT_EQ(single.error().kind, Error::Kind::Io);
}

TEST(Client, ReportsGarbageAsAProtocolErrorNamingTheServer) {
    Fixture fixture(2);
    Server server(fixture.builder.chain());
    Client client = connect_to(server);
    server.inject({.fault = fake_electrum::AnswerGarbage{"<html>busy</html>"}});
    auto raw = client.transactions(fixture.txids);
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error().kind, Error::Kind::Protocol);
    EXPECT_NE(raw.error().what().find(fmt::format("127.0.0.1:{}", server.port())),
              std::string::npos)
        << raw.error().what();
    // An answer that is not one is not asked again; the next call connects anew.
    EXPECT_EQ(lines_asking(server, "blockchain.transaction.get"), 1u);
    auto again = client.transactions(fixture.txids);
    ASSERT_TRUE(again) << again.error().what();
    EXPECT_EQ(server.connections(), 2u);
}

TEST(Client, KeepsTheServersErrorObjectWhole) {
    Fixture fixture(2);
    Server server(fixture.builder.chain());
    Client client = connect_to(server);
    // The data member plays no part in the message checked below; it is there to show that the
    // object is kept to the last character and not rebuilt from its code and message.
    const std::string object =
        R"({"code":-32000,"message":"out of credits","data":{"source":"electrs-electrum-proxy"}})";
    server.inject({.fault = fake_electrum::AnswerError{object}});
    auto raw = client.transactions(fixture.txids);
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error().kind, Error::Kind::Server);
    EXPECT_EQ(raw.error().error_object.text, object);
    EXPECT_EQ(raw.error().what(),
              fmt::format("the Electrum server 127.0.0.1:{} refused blockchain.transaction.get: "
                          "out of credits (code -32000)",
                          server.port()));
    // A refusal is the server's answer: it is not asked again.
    EXPECT_EQ(lines_asking(server, "blockchain.transaction.get"), 1u);
    // Unlike garbage, a refusal leaves the connection in use.
    EXPECT_EQ(server.connections(), 1u);
}

TEST(Client, FailsAnErrorWithoutAnIdOnEveryCallWaiting) {
    Fixture fixture(1);
    Server server(fixture.builder.chain());
    Client client = connect_to(server);
    // The text is sent as it stands, and here it is a valid error whose null id matches no
    // request. Were it just ignored, the call would wait until its timeout.
    server.inject(
        {.fault = fake_electrum::AnswerGarbage{
             R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"}});
    auto raw = client.transactions(fixture.txids);
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error().kind, Error::Kind::Server);
    EXPECT_EQ(raw.error().error_object.text, R"({"code":-32700,"message":"parse error"})");
}

TEST(Client, TimesOutASilentServerOnEveryAttempt) {
    Fixture fixture(1);
    Server server(fixture.builder.chain());
    Client client = connect_to(server, {.timeout = 150ms});

    // A delay of 20 ms is within the 150 ms timeout, so this call succeeds and shows that a slow
    // answer alone is no failure.
    server.inject({.fault = fake_electrum::AnswerSlowly{20ms}});
    auto slow = client.transactions(fixture.txids);
    EXPECT_TRUE(slow) << slow.error().what();

    server.inject({.fault = fake_electrum::AnswerSlowly{2s},
                   .method = "blockchain.transaction.get",
                   .times = 2});
    const auto start = std::chrono::steady_clock::now();
    auto silent = client.transactions(fixture.txids);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(silent);
    ASSERT_EQ(silent.error().kind, Error::Kind::AllAttemptsFailed);
    ASSERT_EQ(silent.error().attempts.size(), 2u);
    EXPECT_EQ(silent.error().attempts[0].kind, Error::Kind::Timeout);
    EXPECT_EQ(silent.error().attempts[1].kind, Error::Kind::Timeout);
    // Two attempts of 150 ms each take at least 300 ms. The upper bound lies below the fake's 2 s,
    // which shows that the client gave up by itself and did not wait for the answer.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 1500ms);
}

TEST(Client, SubscribesAgainOnANewConnection) {
    Fixture fixture(1);
    Server server(fixture.builder.chain());
    Client client = connect_to(server);
    ASSERT_TRUE(client.subscribe_headers());
    const ScriptHash watched = script_hash(script_of(0).span());
    ASSERT_TRUE(client.subscribe_script_hash(watched));

    server.drop_connections();
    // The next call finds the connection gone, connects again and is answered there.
    ASSERT_TRUE(client.call("server.ping", "[]"));
    EXPECT_EQ(server.connections(), 2u);
    fixture.builder.mine();
    server.set_chain(fixture.builder.chain());
    ASSERT_TRUE(client.call("server.ping", "[]"));

    const auto chain = fixture.builder.chain();
    // Height 1 was the tip when the client connected again, so it comes from the renewed
    // subscription: with no caller waiting for that answer, it is queued like a notification.
    // Height 2 is the block mined afterwards.
    EXPECT_EQ(client.take_header_notifications(),
              (std::vector<HeaderNotification>{{1, *chain.header(1)}, {2, *chain.header(2)}}));
    const auto statuses = client.take_script_hash_notifications();
    // Block 2 pays nothing to the watched script, so the one status is the answer to subscribing
    // again.
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].script_hash, watched);
}

TEST(Client, ReportsAServerThatCannotBeReached) {
    std::uint16_t closed_port;
    {
        // The server lives just long enough to be given a port; once it is destroyed at the end of
        // the block, nothing listens there.
        Server gone(BitcoinBuilder().chain());
        closed_port = gone.port();
    }
    auto client = Client::connect(fmt::format("tcp://127.0.0.1:{}", closed_port));
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().kind, Error::Kind::Connect);

    // The scheme is refused as an endpoint, so the error differs in kind from that of the
    // unreachable server above.
    auto invalid = Client::connect("http://127.0.0.1:1");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().kind, Error::Kind::InvalidEndpoint);
}

}  // namespace
}  // namespace electrum
