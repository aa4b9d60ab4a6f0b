/*
 * Runs ElectrumClient against a fake Electrum server and checks both what the calls return and
 * what the server read or recorded. Chain builds a small ledger whose headers and txids serve as
 * the expected values, and ConnectedClient joins it to a server and a client; tests that need
 * several servers or a failing build make their own. Faults are queued on the server before the
 * call that should meet them. Building a client already subscribes to headers, so request counts
 * start at one, and a fault on that method hits the build itself if injected before it.
 */
#include "zorv_purse/src/electrum_client.h"

#include <gtest/gtest.h>

#include "platform/electrum/src/script_hash.h"
#include "platform/net/src/tls.h"
#include "testing/fakes/fake_socks5/src/proxy.h"
#include "testing/support/test_ca/src/test_ca.h"
#include "zorv_purse/src/electrum_url.h"
#include "zorv_purse/tests/electrum_fixture.h"

namespace zorv_purse::clients::blocking::electrum_client {
namespace {

using fake_electrum::AnswerError;
using fake_electrum::DropConnection;
using fake_electrum::FaultRule;
using fake_electrum::LiquidBuilder;
using fake_electrum::SendFirst;
using fake_electrum::Server;
using fixture::asked;
using fixture::connect;
using fixture::kPolicyAsset;

constexpr std::string_view kSubscribe = "blockchain.headers.subscribe";

// Builds a version 0 witness program: opcode 0, then a push of 20 bytes that all equal the tag.
// Different tags therefore give different scripts, so script_of(9) stands for one that the chain
// never pays.
bitcoin::Script script_of(std::uint8_t tag) {
    bitcoin::Script script;
    script.push_opcode(0x00).push_data(base::Bytes(20, tag));
    return script;
}

// Two blocks, the first confirming a payment to script 1; a second payment to it waits.
struct Chain {
    // The order of calls fixes the heights the tests rely on. The first payment is pending when
    // the first block is mined, so it lands at height 1; the second block makes height 2 the tip;
    // the last payment comes after both and stays unconfirmed.
    Chain() {
        confirmed = builder.pay({{script_of(1), kPolicyAsset, 1000}});
        builder.mine();
        builder.mine();
        unconfirmed = builder.pay({{script_of(1), kPolicyAsset, 2000}});
    }
    LiquidBuilder builder{kPolicyAsset};
    elements::Txid confirmed;
    elements::Txid unconfirmed;
};

// A client connected to a server of the chain above.
class ConnectedClient : public ::testing::Test {
protected:
    // Declaration order matters: the server is built from the chain and the client connects to the
    // server. Destruction runs the other way, so the client goes before the server it talks to.
    Chain chain;
    Server server{chain.builder.chain()};
    ElectrumClient client = connect(server);
};

TEST_F(ConnectedClient, StartsAtTheTipTheSubscriptionAnswers) {
    EXPECT_EQ(client.stored_tip(), chain.builder.header(2));
    // The one request is the subscription made while the client was built; reading the stored tip
    // sends nothing.
    EXPECT_EQ(asked(server, kSubscribe).requests, 1u);
}

// With no pushed header waiting, a call to tip() asks the server afresh instead of trusting the
// stored tip: one request from the build plus two from the loop make three.
TEST_F(ConnectedClient, TipSubscribesAgainWhenNoHeaderWasPushed) {
    for (int call = 0; call < 2; ++call) {
        const auto tip = client.tip();
        ASSERT_TRUE(tip.has_value()) << tip.error().what();
        EXPECT_EQ(*tip, chain.builder.header(2));
    }
    EXPECT_EQ(asked(server, kSubscribe).requests, 3u);
}

TEST_F(ConnectedClient, TipTakesTheLastPushedHeaderWithoutAsking) {
    // Mining changes only the builder, so the server is handed the new chain after each block. The
    // three blocks take the tip from height 2 to 5, and the last of the pushed headers must win.
    for (int block = 0; block < 3; ++block) {
        chain.builder.mine();
        server.set_chain(chain.builder.chain());
    }
    // An answer comes after the pushes that preceded it on the connection.
    ASSERT_TRUE(client.get_headers(std::vector<std::uint32_t>{0}, {}).has_value());
    // Counted after the header request and before tip(), so that an unchanged count shows that the
    // answer came from the pushed headers.
    const auto subscribed_before = asked(server, kSubscribe).requests;

    const auto tip = client.tip();
    ASSERT_TRUE(tip.has_value()) << tip.error().what();
    EXPECT_EQ(*tip, chain.builder.header(5));
    EXPECT_EQ(client.stored_tip(), chain.builder.header(5));
    EXPECT_EQ(asked(server, kSubscribe).requests, subscribed_before);
}

// An error answer to the subscription does not fail tip(): it falls back to the header stored at
// connection. The count of 2 shows that the server was really asked, once by the build and once by
// this call.
TEST_F(ConnectedClient, TipKeepsTheStoredTipWhenTheSubscriptionFails) {
    server.inject({AnswerError{R"({"code":-32603,"message":"busy"})"}, std::string(kSubscribe)});
    const auto tip = client.tip();
    ASSERT_TRUE(tip.has_value()) << tip.error().what();
    EXPECT_EQ(*tip, chain.builder.header(2));
    EXPECT_EQ(asked(server, kSubscribe).requests, 2u);
}

TEST_F(ConnectedClient, RefusesAPushedHeaderThatDoesNotDecodeAndKeepsTheTip) {
    // The bad notification is sent just ahead of the answer to a header request, so the client
    // meets it while waiting for something else. Its hex is a single byte, far too short for a
    // header.
    server.inject({SendFirst{R"({"jsonrpc":"2.0","method":"blockchain.headers.subscribe",)"
                             R"("params":[{"height":9,"hex":"00"}]})"
                             "\n"},
                   "blockchain.block.header"});
    // The request itself must succeed: the undecodable push is reported by the next tip(), not by
    // the call during which it arrived.
    ASSERT_TRUE(client.get_headers(std::vector<std::uint32_t>{0}, {}).has_value());
    const auto tip = client.tip();
    ASSERT_FALSE(tip.has_value());
    EXPECT_TRUE(std::holds_alternative<error::ElementsEncode>(tip.error().kind));
    EXPECT_EQ(client.stored_tip(), chain.builder.header(2));
}

TEST_F(ConnectedClient, FetchesHeadersTransactionsAndHistoriesInOneBatchEach) {
    // The heights are asked out of order, and the txids below with the later payment first, so
    // that results sorted by height or by arrival would fail the comparison.
    const auto headers = client.get_headers(std::vector<std::uint32_t>{2, 0}, {});
    ASSERT_TRUE(headers.has_value()) << headers.error().what();
    EXPECT_EQ(*headers, (std::vector{chain.builder.header(2), chain.builder.header(0)}));

    const std::vector<elements::Txid> txids{chain.unconfirmed, chain.confirmed};
    const auto txs = client.get_transactions(txids);
    ASSERT_TRUE(txs.has_value()) << txs.error().what();
    EXPECT_EQ(*txs, (std::vector{chain.builder.transaction(chain.unconfirmed),
                                 chain.builder.transaction(chain.confirmed)}));

    // Nothing pays script 9, and its empty history must still take the first place, since results
    // are matched to scripts by position. Height -1 is how the Electrum protocol marks an
    // unconfirmed transaction that has an unconfirmed parent.
    const std::vector<bitcoin::Script> scripts{script_of(9), script_of(1)};
    const auto histories = client.get_scripts_history(scripts);
    ASSERT_TRUE(histories.has_value()) << histories.error().what();
    // The unconfirmed payment spends an unconfirmed faucet coin.
    EXPECT_EQ(
        *histories,
        (std::vector<std::vector<History>>{
            {}, {{chain.confirmed, 1, std::nullopt}, {chain.unconfirmed, -1, std::nullopt}}}));

    // A single entry of 2 means one batch that held both requests; two separate requests would not
    // give this list.
    EXPECT_EQ(fixture::batch_sizes(server, "blockchain.block.header"), std::vector<std::size_t>{2});
    EXPECT_EQ(fixture::batch_sizes(server, "blockchain.transaction.get"),
              std::vector<std::size_t>{2});
    EXPECT_EQ(fixture::batch_sizes(server, "blockchain.scripthash.get_history"),
              std::vector<std::size_t>{2});
}

// An empty list gives an empty result without any traffic, which the unchanged number of lines
// read by the server shows.
TEST_F(ConnectedClient, AsksNothingForAnEmptyList) {
    const auto lines = server.received().size();
    EXPECT_EQ(client.get_transactions({}), std::vector<elements::Transaction>{});
    EXPECT_EQ(client.get_headers({}, {}), std::vector<elements::BlockHeader>{});
    EXPECT_EQ(client.get_scripts_history({}), std::vector<std::vector<History>>{});
    EXPECT_EQ(server.received().size(), lines);
}

TEST(ElectrumClient, RefusesAnswersThatAreNotWhatWasAsked) {
    Chain chain;
    // This is a well-formed transaction, so it decodes, and only the comparison of its txid with
    // the requested one can refuse it.
    const base::Bytes other_tx = elements::serialize(chain.builder.transaction(chain.unconfirmed));
    base::Bytes long_header = elements::serialize(chain.builder.header(1));
    // One byte after a complete header or transaction: decoding must use up the whole answer, not
    // just find a valid beginning.
    long_header.push_back(0);
    base::Bytes long_tx = elements::serialize(chain.builder.transaction(chain.confirmed));
    long_tx.push_back(0);

    // An empty expected text means that the failure is judged by its kind, ElementsEncode, instead
    // of by its message.
    struct Case {
        std::string name;
        FaultRule fault;
        bool headers;  // else transactions
        std::string expected;
    };
    const Case cases[] = {
        {"another transaction",
         fixture::lie("blockchain.transaction.get", fixture::quoted_hex(other_tx)), false,
         "Downloaded transaction txid does not match the requested txid"},
        {"no transaction", fixture::lie("blockchain.transaction.get", R"("00")"), false, ""},
        {"a transaction and more",
         fixture::lie("blockchain.transaction.get", fixture::quoted_hex(long_tx)), false, ""},
        {"no header", fixture::lie("blockchain.block.header", R"("0000")"), true, ""},
        {"a header and more",
         fixture::lie("blockchain.block.header", fixture::quoted_hex(long_header)), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and client for each case, so that no fault or connection state carries over
        // to the next one.
        Server server(chain.builder.chain());
        ElectrumClient client = connect(server);
        server.inject(c.fault);
        const auto failure = c.headers
                                 ? client.get_headers(std::vector<std::uint32_t>{1}, {}).error()
                                 : client.get_transactions(std::vector{chain.confirmed}).error();
        if (c.expected.empty()) {
            EXPECT_TRUE(std::holds_alternative<error::ElementsEncode>(failure.kind))
                << failure.debug();
        } else {
            EXPECT_EQ(failure.what(), c.expected);
        }
    }
}

// First an honest server, which must have received exactly the serialized transaction, then one
// that answers with the txid of another transaction. The mismatch is an error, but its text has to
// warn that the transaction may be out already, because a caller who took it for a plain failure
// could wrongly assume that nothing was sent.
TEST(ElectrumClient, BroadcastsAndChecksTheTxidTheServerReports) {
    Chain chain;
    const elements::Transaction& tx = chain.builder.transaction(chain.unconfirmed);
    {
        Server server(chain.builder.chain());
        ElectrumClient client = connect(server);
        EXPECT_EQ(client.broadcast(tx), chain.unconfirmed);
        EXPECT_EQ(server.broadcasts(), std::vector<base::Bytes>{elements::serialize(tx)});
    }
    Server server(chain.builder.chain());
    ElectrumClient client = connect(server);
    server.inject(fixture::lie("blockchain.transaction.broadcast",
                               "\"" + chain.confirmed.to_string() + "\""));
    const auto reported = client.broadcast(tx);
    ASSERT_FALSE(reported.has_value());
    EXPECT_TRUE(std::holds_alternative<error::Generic>(reported.error().kind));
    EXPECT_EQ(reported.error().what(),
              "the Electrum server answered the broadcast of transaction " +
                  chain.unconfirmed.to_string() + " with txid " + chain.confirmed.to_string() +
                  "; the transaction may still have been broadcast");
}

// Makes the error object of a metering proxy: proxy_refusal(-32004) gives code -32004 with the
// source "electrs-electrum-proxy" under data. The source matters as much as the code, since the
// same code from another source is an ordinary client error.
std::string proxy_refusal(int code) {
    return R"({"code":)" + std::to_string(code) +
           R"(,"message":"no","data":{"source":"electrs-electrum-proxy"}})";
}

TEST(ElectrumClient, ReportsAMeteringProxysRefusalAsItsDenial) {
    Chain chain;
    struct Case {
        // Faults are injected in this order. In the last case the first attempt meets the dropped
        // connection and the retry meets the refusal, so the denial must survive the retry.
        std::vector<FaultRule> faults;
        std::string expected;
    };
    const std::string method = "blockchain.transaction.get";
    const Case cases[] = {
        {{{AnswerError{proxy_refusal(-32004)}, method}}, "authentication required"},
        {{{AnswerError{proxy_refusal(-32003)}, method}}, "rate limited"},
        {{{AnswerError{proxy_refusal(-32000)}, method}}, "insufficient credits"},
        // The refusal of the second attempt, after the first lost its connection.
        {{{DropConnection{}, method}, {AnswerError{proxy_refusal(-32002)}, method}},
         "rate limited"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Server server(chain.builder.chain());
        ElectrumClient client = connect(server);
        for (const FaultRule& fault : c.faults) server.inject(fault);
        const auto txs = client.get_transactions(std::vector{chain.confirmed});
        ASSERT_FALSE(txs.has_value());
        EXPECT_EQ(txs.error().what(), c.expected);
    }
}

TEST(ElectrumClient, ReportsOtherFailuresAsClientErrors) {
    Chain chain;
    const std::string method = "blockchain.scripthash.get_history";
    const std::vector<FaultRule> faults[] = {
        {{AnswerError{proxy_refusal(-32001)}, method}},
        {{AnswerError{R"({"code":-32004,"message":"no","data":{"source":"electrs"}})"}, method}},
        {{fake_electrum::AnswerGarbage{}, method}},
        // Every attempt loses its connection.
        {{DropConnection{}, method, 2}},
    };
    for (const auto& rules : faults) {
        Server server(chain.builder.chain());
        ElectrumClient client = connect(server);
        for (const FaultRule& fault : rules) server.inject(fault);
        const auto histories = client.get_scripts_history(std::vector{script_of(1)});
        ASSERT_FALSE(histories.has_value());
        EXPECT_TRUE(std::holds_alternative<error::ClientError>(histories.error().kind))
            << histories.error().debug();
        // The connection still serves the next call.
        EXPECT_TRUE(client.get_scripts_history(std::vector{script_of(1)}).has_value());
    }
}

TEST(ElectrumClient, BuildFailsWithTheKitsErrors) {
    Chain chain;
    Server server(chain.builder.chain());

    // The scheme is refused from the text alone, so it does not matter whether anything listens at
    // that address.
    const auto bad_url = ElectrumClientBuilder("http://127.0.0.1:1").build();
    ASSERT_FALSE(bad_url.has_value());
    EXPECT_TRUE(std::holds_alternative<error::Url>(bad_url.error().kind));
    EXPECT_EQ(bad_url.error().what(), "Invalid schema `http` supported ones are `ssl` or `tcp`");

    // Injected before the build because the build subscribes. A new client has no stored tip to
    // fall back on, so a refused subscription fails the build, and the proxy's denial keeps its
    // own error kind.
    server.inject({AnswerError{proxy_refusal(-32004)}, std::string(kSubscribe)});
    const auto denied = ElectrumClientBuilder(server.url()).build();
    ASSERT_FALSE(denied.has_value());
    EXPECT_TRUE(std::holds_alternative<error::AuthenticationRequired>(denied.error().kind));

    // A closed port: nothing listens there once the server is gone.
    const std::string url = [&] {
        Server gone(chain.builder.chain());
        return gone.url();
    }();
    const auto unreachable = ElectrumClientBuilder(url).timeout(std::chrono::seconds(5)).build();
    ASSERT_FALSE(unreachable.has_value());
    EXPECT_TRUE(std::holds_alternative<error::ClientError>(unreachable.error().kind));
}

// An endpoint keeps a path and query as part of its text, so they have to be cut off before
// connecting; otherwise they would end up in the port.
TEST(ElectrumClient, ConnectsToTheHostAndPortBeforeAnyPath) {
    Chain chain;
    Server server(chain.builder.chain());
    auto client = ElectrumClientBuilder(server.url() + "/electrum?x=1").build();
    ASSERT_TRUE(client.has_value()) << client.error().what();
    EXPECT_EQ(client->stored_tip(), chain.builder.header(2));
}

TEST(ElectrumClient, ReachesTheServerThroughTheProxyByName) {
    Chain chain;
    Server server(chain.builder.chain());
    // The route sends the name and port the client asks for to the fake server's real port, so the
    // client can only get there through the proxy.
    fake_socks5::Proxy proxy({.routes = {{{"electrum.example", 50001}, server.port()}}});
    auto client = ElectrumClientBuilder("tcp://electrum.example:50001")
                      .proxy(net::socks5::Proxy{"127.0.0.1", proxy.port()})
                      .build();
    ASSERT_TRUE(client.has_value()) << client.error().what();
    EXPECT_EQ(client->stored_tip(), chain.builder.header(2));
    // The request must carry the name as a domain, not an address: the proxy does the lookup, and
    // the client does not resolve the name itself.
    EXPECT_EQ(proxy.requests(),
              (std::vector<fake_socks5::Request>{
                  {fake_socks5::AddressType::Domain, "electrum.example", 50001}}));
}

TEST(ElectrumClient, ChecksTheServersCertificateAndName) {
    Chain chain;
    test_ca::Authority authority;
    // Makes the test authority trusted before any client connects. Both certificates come from it,
    // so the name is the only thing that tells the two servers apart.
    net::tls::ScopedTestAnchors anchors(authority.certificate_pem());
    Server named(chain.builder.chain(), {.certificate = authority.issue({"localhost"})});
    Server misnamed(chain.builder.chain(), {.certificate = authority.issue({"other.example"})});

    auto client = ElectrumClientBuilder(named.url("localhost")).build();
    ASSERT_TRUE(client.has_value()) << client.error().what();
    EXPECT_EQ(client->stored_tip(), chain.builder.header(2));

    const auto refused = ElectrumClientBuilder(misnamed.url("localhost")).build();
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(std::holds_alternative<error::ClientError>(refused.error().kind));
    // An endpoint made without name checking is checked all the same: a certificate that
    // names another server proves nothing about this one.
    const auto unchecked = electrum_url::ElectrumUrl::create(
        "localhost:" + std::to_string(misnamed.port()), true, false);
    ASSERT_TRUE(unchecked.has_value());
    EXPECT_FALSE(unchecked->build_client_inner(std::nullopt, std::nullopt).has_value());
    // No request line reached the misnamed server: both connections ended before the client sent
    // any Electrum request.
    EXPECT_TRUE(misnamed.received().empty());
}

}  // namespace
}  // namespace zorv_purse::clients::blocking::electrum_client
