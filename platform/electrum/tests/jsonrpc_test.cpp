/*
 * Checks the JSON-RPC text layer: requests written as one line, lines read into responses and
 * notifications, and ArraySplitter, which finds the elements of a batch while its line is still
 * arriving. Reading the whole line with parse_line is the reference for the splitter. The helper
 * split() feeds it growing prefixes of a line and reads each reported element with parse_element,
 * and describe() turns messages into text so that both results can be compared.
 */
#include "platform/electrum/src/jsonrpc.h"

#include <gtest/gtest.h>

#include <random>

namespace electrum::jsonrpc {
namespace {

TEST(JsonRpc, WritesACallOrABatchAsOneLine) {
    const std::vector<Request> requests = {{"server.version", R"(["velmarin","1.4"])"},
                                           {"blockchain.headers.subscribe", ""}};
    // The id passed in belongs to the first request and each later one adds one, so 7 gives 7 and
    // 8 in the batch below. The last argument decides whether the objects stand in an array. Empty
    // parameters are written as "[]".
    EXPECT_EQ(request_line(std::span(requests).first(1), 7, false),
              R"({"jsonrpc":"2.0","method":"server.version","params":["velmarin","1.4"],"id":7})"
              "\n");
    EXPECT_EQ(request_line(requests, 7, true),
              R"([{"jsonrpc":"2.0","method":"server.version","params":["velmarin","1.4"],"id":7},)"
              R"({"jsonrpc":"2.0","method":"blockchain.headers.subscribe","params":[],"id":8}])"
              "\n");
}

TEST(JsonRpc, ReadsAnswersAndNotifications) {
    // Messages keep the order of the line, whatever their ids. The second element has both an
    // error and a null result, and must count as an error.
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
    // An explicit null id sets `null_id`, which the text id above leaves false, so the two cases
    // stay distinguishable. An error object without a message is still accepted.
    const auto& unattributed = std::get<Response>((*messages)[4]);
    EXPECT_TRUE(unattributed.null_id);
    EXPECT_TRUE(unattributed.is_error);
    // A null result is a result.
    const auto& empty = std::get<Response>((*messages)[5]);
    EXPECT_FALSE(empty.is_error);
    EXPECT_EQ(empty.body, "null");
}

TEST(JsonRpc, RefusesLinesThatAreNoMessages) {
    // One bad element refuses the complete line, as with the 7 after a good response. A repeated
    // id, text after the object, and an object with a result but no id are refused as well.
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

// A message as a comparable text.
std::string describe(const Message& message) {
    // A missing id is written as "-", so it cannot be mistaken for a number. The refusal of call 2
    // above would read: response 2 error {"code":-1,"message":"no"}.
    if (const auto* r = std::get_if<Response>(&message)) {
        return "response " + (r->id ? std::to_string(*r->id) : "-") + (r->null_id ? " null" : "") +
               (r->is_error ? " error " : " result ") + r->body;
    }
    const auto& n = std::get<Notification>(message);
    return "notification " + n.method + " " + n.params;
}

// Feeds `line` to a splitter in pieces cut at `cuts`, as a connection receives it, and reads
// each element it reports.
struct Split {
    std::vector<std::string> messages;
    bool unreadable_element = false;
    bool whole = false;
};
// Cuts are prefix lengths, not piece lengths, and callers pass them in rising order. The splitter
// is given everything received so far each time, and the full line last, so an empty `cuts` means
// a single feed.
Split split(std::string_view line, const std::vector<std::size_t>& cuts) {
    ArraySplitter splitter;
    Split out;
    auto take = [&](std::string_view so_far) {
        for (const auto& span : splitter.feed(so_far)) {
            // Spans count from the start of the line, not from the newest piece, so they are cut
            // out of `so_far`.
            auto message = parse_element(so_far.substr(span.begin, span.end - span.begin));
            if (!message) {
                out.unreadable_element = true;
                // Later cuts still feed the splitter after this. The test expects `whole` to be
                // false whenever an element was unreadable.
                splitter.give_up();
                return;
            }
            out.messages.push_back(describe(*message));
        }
    };
    for (std::size_t cut : cuts) take(line.substr(0, std::min(cut, line.size())));
    take(line);
    out.whole = splitter.whole();
    return out;
}

// Whatever the pieces, a line the splitter takes whole gives exactly the messages of reading it
// in one go; a line it does not take is left to that reading, and no element it reported differs.
TEST(ArraySplitter, GivesTheMessagesOfTheWholeLineHoweverItIsCut) {
    // Brackets, quotes and backslashes inside strings must not count as structure. In "\\" the
    // backslash is itself escaped and the last quote closes the string, while in "\\\"]" the
    // middle quote is escaped and the bracket is still text.
    const std::string_view lines[] = {
        R"([{"jsonrpc":"2.0","id":3,"result":"00ff"},{"id":4,"result":{"a":[1,{"b":"]}"}]}}])",
        R"(  [ {"id":1,"result":"a \"quoted\" ] } [ {"},)"
        "\t{\"id\":2,\"result\":\"back\\\\slash\\\\\"} , "
        R"({"method":"blockchain.headers.subscribe","params":[{"height":6}]} ]  )",
        R"([{"id":2,"error":{"code":-1,"message":"no"}},{"id":null,"error":{"code":-32700}}])",
        R"([{"id":1,"result":"x\"]}"},{"id":2,"result":"\\"},{"id":3,"result":"\\\"]"}])",
        "[]",
        " [ ] ",
        R"([{"id":1,"result":"\u005d\u007d"}])",
        // Lines that are no well-formed batches: read whole, they fail or are no array.
        R"([{"id":1,"result":1} {"id":2,"result":2}])",
        R"([{"id":1,"result":1},])",
        R"([{"id":1,"result":1},7])",
        R"([{"id":1,"result":1}] trailing)",
        R"([{"id":1,"result":[1,2}])",
        R"([{"id":1,"result":1})",
        R"([{"id":1,"result":"open)",
        R"([{"id":1,"id":2,"result":1}])",
        R"([{"id":1}])",
        R"({"id":1,"result":1})",
        "garbage",
        "",
    };
    // The fixed seed gives the same cuts on every run, so a failure can be repeated.
    std::mt19937 random(5);
    for (std::string_view line : lines) {
        SCOPED_TRACE(line);
        const auto whole = parse_line(line);
        std::vector<std::string> expected;
        if (whole) {
            for (const Message& message : *whole) expected.push_back(describe(message));
        }
        // Every single cut, byte by byte, and a few random sets of cuts.
        std::vector<std::vector<std::size_t>> cut_sets = {{}};
        std::vector<std::size_t> every;
        // Both ends are included: 0 feeds an empty prefix first, and line.size() feeds the
        // complete line twice, which must not report an element again.
        for (std::size_t k = 0; k <= line.size(); ++k) {
            cut_sets.push_back({k});
            every.push_back(k);
        }
        cut_sets.push_back(every);
        for (int n = 0; n < 20; ++n) {
            std::vector<std::size_t> cuts;
            for (std::size_t k = 0; k < line.size(); ++k) {
                if (random() % 4 == 0) cuts.push_back(k);
            }
            cut_sets.push_back(cuts);
        }
        for (const auto& cuts : cut_sets) {
            const Split got = split(line, cuts);
            // When neither branch applies, the line does not read and nothing is compared: in the
            // row ending in 7, the good first element may already have been reported before the 7
            // arrives.
            if (got.whole) {
                ASSERT_TRUE(whole) << "taken whole, but the line does not read: " << whole.error();
                EXPECT_FALSE(got.unreadable_element);
                EXPECT_EQ(got.messages, expected);
            } else if (whole) {
                // Must stop the test on failure, because the iterator below would otherwise run
                // past the end of `expected`.
                ASSERT_LE(got.messages.size(), expected.size());
                EXPECT_EQ(got.messages,
                          std::vector(expected.begin(), expected.begin() + got.messages.size()));
            }
        }
        // The well-formed batches are followed to their end.
        if (whole && line.find('[') != std::string_view::npos) {
            // Without this, a splitter that always gave up would pass the checks above. The search
            // for a bracket leaves out the single object, which reads well but is no batch.
            EXPECT_TRUE(split(line, {}).whole);
            EXPECT_TRUE(split(line, every).whole);
        }
    }
}

TEST(ArraySplitter, ReportsEachElementOnceItsLastByteIsIn) {
    const std::string line = R"([{"id":1,"result":"aa"}, {"id":2,"result":"bb"}])";
    ArraySplitter splitter;
    // The first element has no inner brace, so the first one found closes it. It is at index 22,
    // which makes the exclusive end 23: a prefix of 22 bytes reports nothing, one of 23 reports
    // the span from 1 to 23.
    const std::size_t first_end = line.find('}') + 1;
    EXPECT_TRUE(splitter.feed(std::string_view(line).substr(0, first_end - 1)).empty());
    const auto first = splitter.feed(std::string_view(line).substr(0, first_end));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(line.substr(first[0].begin, first[0].end - first[0].begin),
              R"({"id":1,"result":"aa"})");
    EXPECT_FALSE(splitter.whole());
    // The full line is fed again, yet only the second element may come back, without the comma and
    // space before it.
    const auto second = splitter.feed(line);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(line.substr(second[0].begin, second[0].end - second[0].begin),
              R"({"id":2,"result":"bb"})");
    EXPECT_TRUE(splitter.whole());
}

TEST(ArraySplitter, LeavesLinesNestedDeeperThanAnswersToTheWholeReading) {
    // 126 levels inside the array read whole (127 with it); the splitter does not follow them.
    const std::string deep =
        R"([{"id":1,"result":)" + std::string(125, '[') + std::string(125, ']') + "}]";
    // The object and its 125 nested arrays are the 126 levels, and the batch array is the 127th.
    ASSERT_TRUE(parse_line(deep));
    EXPECT_FALSE(split(deep, {}).whole);
    const std::string too_deep =
        R"([{"id":1,"result":)" + std::string(126, '[') + std::string(126, ']') + "}]";
    // One more pair of brackets makes 128 levels, which parse_line refuses too.
    EXPECT_FALSE(parse_line(too_deep));
    EXPECT_FALSE(split(too_deep, {}).whole);
}

}  // namespace
}  // namespace electrum::jsonrpc
