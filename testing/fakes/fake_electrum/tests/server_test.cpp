// The fake's wire behaviour, seen through a plain socket rather than the client under test.
#include "testing/fakes/fake_electrum/src/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "platform/base/src/hex.h"
#include "testing/fakes/fake_electrum/src/bitcoin_builder.h"

namespace fake_electrum {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

// A blocking client for one connection, which sends and reads whole lines. Nothing here has a
// timeout: a test that waits for a line the server doesn't send will hang.
class Line {
public:
    explicit Line(std::uint16_t port) : socket_(io_) {
        socket_.connect({asio::ip::make_address("127.0.0.1"), port});
        // Sends small lines at once instead of letting TCP hold them back to join them with later
        // ones.
        socket_.set_option(asio::ip::tcp::no_delay(true));
    }
    void send(std::string_view text) {
        // The newline ends the request. The temporary string lives until the blocking write
        // returns, so the buffer stays valid.
        asio::write(socket_, asio::buffer(std::string(text) + "\n"));
    }
    json receive() {
        // A read may bring in more than one line. The count covers the first line with its
        // newline, and whatever follows stays in the buffer for the next call, so pushes that
        // arrive together aren't lost.
        const std::size_t n = asio::read_until(socket_, asio::dynamic_buffer(buffer_), '\n');
        json message = json::parse(buffer_.substr(0, n));
        buffer_.erase(0, n);
        return message;
    }

private:
    // Declared before the socket, which is built on it and must be destroyed first.
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    std::string buffer_;
};

TEST(Server, AnswersABatchInAnotherOrderWithEveryId) {
    // Two mined blocks on top of block 0 give heights 0 to 2, so the request for height 3 has to
    // fail while the other three succeed.
    BitcoinBuilder builder;
    builder.mine();
    builder.mine();
    Server server(builder.chain());
    Line line(server.port());
    line.send(R"([{"jsonrpc":"2.0","id":0,"method":"blockchain.block.header","params":[0]},)"
              R"({"jsonrpc":"2.0","id":1,"method":"blockchain.block.header","params":[1]},)"
              R"({"jsonrpc":"2.0","id":2,"method":"blockchain.block.header","params":[2]},)"
              R"({"jsonrpc":"2.0","id":3,"method":"blockchain.block.header","params":[3]}])");
    const json answers = line.receive();
    ASSERT_TRUE(answers.is_array());
    ASSERT_EQ(answers.size(), 4u);
    std::vector<int> order;
    for (const json& answer : answers) {
        // Answers are matched by id, since their position in the batch says nothing about which
        // request they belong to.
        const int id = answer["id"].get<int>();
        order.push_back(id);
        if (id < 3) {
            EXPECT_EQ(answer["result"], base::to_hex(*builder.chain().header(id)));
        } else {
            EXPECT_EQ(answer["error"]["code"], 2);
        }
    }
    EXPECT_NE(order, (std::vector<int>{0, 1, 2, 3}));
    // The batch counts as one line read, with its four methods listed and the batch flag set.
    EXPECT_EQ(server.received(),
              (std::vector<ReceivedLine>{{{"blockchain.block.header", "blockchain.block.header",
                                           "blockchain.block.header", "blockchain.block.header"},
                                          true}}));
}

TEST(Server, RefusesWhatItCannotServe) {
    // The server takes its chain by value, so the temporary builder may go away at once.
    Server server(BitcoinBuilder().chain());
    Line line(server.port());
    struct Case {
        std::string_view request;
        json id;
        int code;
    };
    // The codes are those of JSON-RPC: parse error, invalid request, unknown method and invalid
    // parameters. Where no id can be read the answer carries null, and a text id comes back as
    // text. The last case shows that parameters given by name are refused even though height 0
    // exists.
    const Case cases[] = {
        {"not json", nullptr, -32700},
        {"[]", nullptr, -32600},
        {R"({"id":5,"method":"no.such.method","params":[]})", 5, -32601},
        {R"({"id":"a","method":"blockchain.transaction.get","params":[12]})", "a", -32602},
        {R"({"id":6,"method":"blockchain.block.header","params":{"height":0}})", 6, -32602},
    };
    for (const Case& c : cases) {
        // A notification is not answered: the answer read is the request's.
        line.send(R"({"jsonrpc":"2.0","method":"server.ping","params":[]})");
        line.send(c.request);
        const json answer = line.receive();
        EXPECT_EQ(answer["id"], c.id) << c.request;
        EXPECT_EQ(answer["error"]["code"], c.code) << c.request;
    }
}

TEST(Server, PushesNewTipsAndStatusesToSubscribers) {
    // Two opcodes make a script that nothing has paid yet, so its first status is null.
    BitcoinBuilder builder;
    bitcoin::Script watched;
    watched.push_opcode(0x51).push_opcode(0x51);
    const std::string hash = Chain::script_hash_of(watched.span());
    Server server(builder.chain());
    Line line(server.port());
    line.send(R"({"id":1,"method":"blockchain.headers.subscribe","params":[]})");
    EXPECT_EQ(line.receive()["result"]["height"], 0);
    line.send(fmt::format(
        R"({{"id":2,"method":"blockchain.scripthash.subscribe","params":["{}"]}})", hash));
    EXPECT_EQ(line.receive()["result"], nullptr);

    // The server holds its own copy of the chain, so these changes stay unseen until set_chain()
    // is called. Paying and mining first means that one call changes both the tip and the status.
    builder.pay({{watched, 700}});
    builder.mine();
    server.set_chain(builder.chain());
    // The tip is expected before the status. Both are read from the same connection, so the order
    // in which the server writes them matters here.
    const json tip = line.receive();
    EXPECT_EQ(tip["method"], "blockchain.headers.subscribe");
    EXPECT_EQ(tip["params"][0]["height"], 1);
    EXPECT_EQ(tip["params"][0]["hex"], base::to_hex(*builder.chain().header(1)));
    const json status = line.receive();
    EXPECT_EQ(status["method"], "blockchain.scripthash.subscribe");
    // A status notification carries the script hash first and then the new status, which must now
    // be present.
    EXPECT_EQ(status["params"], json::array({hash, *builder.chain().status(hash)}));
}

// A wallet under test keeps reconnecting until it ends, which may be after the fake: a connection
// accepted while the fake stops must not outlive the context its socket belongs to (the sanitizer
// builds report the socket destroyed after its service otherwise).
TEST(Server, StopsWhileAClientKeepsConnecting) {
    BitcoinBuilder builder;
    // Whether a connection lands in the middle of the shutdown is a matter of timing, so the test
    // repeats it to make a hit likelier.
    for (int round = 0; round < 20; ++round) {
        // The optional lets the test destroy the server at a chosen moment while the client thread
        // still runs.
        std::optional<Server> server(std::in_place, builder.chain());
        const std::uint16_t port = server->port();
        std::atomic<bool> done{false};
        std::atomic<int> connected{0};
        std::thread client([&] {
            asio::io_context io;
            // Keeps the accepted connections open, so the server has live ones to close when it
            // stops. The context is declared first because it must outlive these sockets.
            std::vector<asio::ip::tcp::socket> sockets;
            while (!done) {
                asio::ip::tcp::socket socket(io);
                boost::system::error_code ec;
                socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
                // Once the server is gone connecting fails, and the loop keeps trying until it is
                // told to stop.
                if (ec) continue;
                sockets.push_back(std::move(socket));
                ++connected;
            }
        });
        while (connected < 3) std::this_thread::yield();
        // The server is destroyed before the flag is set, so that the client is still connecting
        // meanwhile. Joining before setting the flag would wait forever.
        server.reset();
        done = true;
        client.join();
    }
}

}  // namespace
}  // namespace fake_electrum
