#include "platform/electrum/jsonrpc.h"

#include <gtest/gtest.h>

namespace electrum::jsonrpc {
namespace {

TEST(JsonRpc, WritesACallOrABatchAsOneLine) {
    const std::vector<Request> requests = {{"server.version", R"(["velmarin","1.4"])"},
                                           {"blockchain.headers.subscribe", ""}};
    EXPECT_EQ(request_line(std::span(requests).first(1), 7, false),
              R"({"jsonrpc":"2.0","method":"server.version","params":["velmarin","1.4"],"id":7})"
              "\n");
    EXPECT_EQ(request_line(requests, 7, true),
              R"([{"jsonrpc":"2.0","method":"server.version","params":["velmarin","1.4"],"id":7},)"
              R"({"jsonrpc":"2.0","method":"blockchain.headers.subscribe","params":[],"id":8}])"
              "\n");
}

TEST(JsonRpc, ReadsAnswersAndNotifications) {
    auto messages = parse_line(
        R"([{"jsonrpc":"2.0","id":3,"result":{"height":5}},)"
        R"({"id":2,"error":{"code":-1,"message":"no"},"result":null},)"
        R"({"jsonrpc":"2.0","method":"blockchain.headers.subscribe","params":[{"height":6}]},)"
        R"({"id":"text","result":1},{"id":null,"error":{"code":-32700}},{"id":4,"result":null}])");
    ASSERT_TRUE(messages) << messages.error();
    ASSERT_EQ(messages->size(), 6u);

    const auto& first = std::get<Response>((*messages)[0]);
    EXPECT_EQ(first.id, 3u);
    EXPECT_FALSE(first.is_error);
    EXPECT_EQ(first.body, R"({"height":5})");
    const auto& refused = std::get<Response>((*messages)[1]);
    EXPECT_EQ(refused.id, 2u);
    EXPECT_TRUE(refused.is_error);
    EXPECT_EQ(refused.body, R"({"code":-1,"message":"no"})");
    const auto& pushed = std::get<Notification>((*messages)[2]);
    EXPECT_EQ(pushed.method, "blockchain.headers.subscribe");
    EXPECT_EQ(pushed.params, R"([{"height":6}])");
    // Ids this client never sends match no call.
    const auto& foreign = std::get<Response>((*messages)[3]);
    EXPECT_FALSE(foreign.id.has_value());
    EXPECT_FALSE(foreign.null_id);
    const auto& unattributed = std::get<Response>((*messages)[4]);
    EXPECT_TRUE(unattributed.null_id);
    EXPECT_TRUE(unattributed.is_error);
    // A null result is a result.
    const auto& empty = std::get<Response>((*messages)[5]);
    EXPECT_FALSE(empty.is_error);
    EXPECT_EQ(empty.body, "null");
}

TEST(JsonRpc, RefusesLinesThatAreNoMessages) {
    const std::string_view lines[] = {
        "this is not JSON",
        "42",
        R"({"id":1})",
        R"({"result":1})",
        R"({"id":1,"id":2,"result":1})",
        R"({"id":1,"result":1} trailing)",
        R"([{"id":1,"result":1},7])",
        R"({"id":1,"result":[1,2)",
    };
    for (std::string_view line : lines) {
        EXPECT_FALSE(parse_line(line)) << line;
    }
}

}  // namespace
}  // namespace electrum::jsonrpc
