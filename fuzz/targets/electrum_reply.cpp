// The lines an Electrum server sends: answers, batches of answers and notifications, and each
// method's answer in them.
#include <algorithm>
#include <variant>

#include "fuzz/harness/target.h"
#include "platform/electrum/src/jsonrpc.h"
#include "platform/electrum/src/wire.h"

namespace {

namespace jsonrpc = electrum::jsonrpc;
namespace wire = electrum::wire;

// An answer's body does not say which method it answers, so every decoder is tried on each body,
// error bodies included. A decoder that refuses a body meant for another method is fine.
void read_as_every_answer(std::string_view body) {
    (void)wire::server_version(body);
    (void)wire::header(body);
    (void)wire::hex_bytes(body);
    (void)wire::txid(body);
    (void)wire::status(body);
    (void)wire::fee_rate(body);
    if (const auto history = wire::history(body)) {
        for (const auto& entry : *history) {
            // In the Electrum protocol, height 0 marks an unconfirmed transaction and -1 one that
            // also has unconfirmed inputs, so nothing lower has a meaning.
            FUZZ_CHECK(entry.height >= -1, "a history height below -1");
        }
    }
}

bool same(const jsonrpc::Message& a, const jsonrpc::Message& b) {
    // Once both are known to hold the same alternative, the std::get calls on b below cannot
    // throw.
    if (a.index() != b.index()) return false;
    if (const auto* x = std::get_if<jsonrpc::Response>(&a)) {
        const auto& y = std::get<jsonrpc::Response>(b);
        return x->id == y.id && x->null_id == y.null_id && x->is_error == y.is_error &&
               x->body == y.body;
    }
    const auto& x = std::get<jsonrpc::Notification>(a);
    const auto& y = std::get<jsonrpc::Notification>(b);
    return x.method == y.method && x.params == y.params;
}

// The line as it comes in, in pieces of 1, 2, 4, ... bytes more: where the splitter followed it
// whole and each element it reported reads, the elements say what the whole line says.
void check_split(std::string_view line,
                 const std::expected<std::vector<jsonrpc::Message>, std::string>& whole) {
    jsonrpc::ArraySplitter splitter;
    std::vector<jsonrpc::Message> read;
    std::size_t end = 0;
    for (std::size_t step = 1;; step *= 2) {
        // The end goes 1, 3, 7, 15 and so on, cut off at the line's length: a line of 10 bytes is
        // fed up to 1, 3, 7 and 10. Each call passes the whole line so far, not just the new
        // bytes, and the spans it returns are offsets from the start of the line.
        end = std::min(line.size(), end + step);
        for (const auto span : splitter.feed(line.substr(0, end))) {
            FUZZ_CHECK(span.begin < span.end && span.end <= end,
                       "an element outside the bytes fed");
            auto message = jsonrpc::parse_element(line.substr(span.begin, span.end - span.begin));
            if (!message) return;  // the session then gives up and reads the line whole
            read.push_back(std::move(*message));
        }
        // The test comes after the feed, so the last piece is still read, and an empty line is fed
        // once.
        if (end == line.size()) break;
    }
    // A splitter that did not follow the line to its end promises nothing about it, so there is
    // nothing to compare.
    if (!splitter.whole()) return;
    // A line that splits whole but that parse_line refuses fails here as well. The equal counts
    // also keep the index into whole within range below.
    FUZZ_CHECK(whole && whole->size() == read.size(), "a split line reads otherwise than whole");
    for (std::size_t i = 0; i < read.size(); ++i) {
        FUZZ_CHECK(same(read[i], (*whole)[i]), "a split element reads otherwise than whole");
    }
}

void run(fuzz::Input input) {
    // The result goes to check_split before it is tested, because a refusal is also something the
    // split reading must agree with.
    const auto messages = jsonrpc::parse_line(fuzz::as_text(input));
    check_split(fuzz::as_text(input), messages);
    if (!messages) {
        FUZZ_CHECK(!messages.error().empty(), "a refused line without a reason");
        return;
    }
    for (const auto& message : *messages) {
        if (const auto* response = std::get_if<jsonrpc::Response>(&message)) {
            // The two exclude each other, but an answer with neither passes.
            FUZZ_CHECK(!(response->id && response->null_id), "an answer with an id and a null id");
            read_as_every_answer(response->body);
        } else {
            const auto& notification = std::get<jsonrpc::Notification>(message);
            (void)wire::header_notification(notification.params);
            (void)wire::script_hash_notification(notification.params);
        }
    }
}

void seeds(fuzz::Seeds& out) {
    const std::string txid(64, 'a');
    const std::string sh(64, 'b');
    for (
        const char* line :
        {R"({"jsonrpc":"2.0","id":0,"result":["ElectrumX 1.16.0","1.4"]})",
         R"({"jsonrpc":"2.0","id":1,"result":{"height":120,"hex":"00000020ab"}})",
         R"({"jsonrpc":"2.0","id":2,"result":null})",
         R"({"jsonrpc":"2.0","id":3,"result":0.00001})",
         R"({"jsonrpc":"2.0","id":4,"error":{"code":-32600,"message":"bad request"}})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":1,"message":"oops"}})",
         R"({"jsonrpc":"2.0","method":"blockchain.headers.subscribe","params":[{"height":7,"hex":"00"}]})"}) {
        // The count of seeds so far makes the name, so each line gets its own.
        out.add("line-" + std::to_string(out.all().size()), std::string_view(line));
    }
    // A batch of two answers: a history with one entry at height 0 with a fee and one at height -1
    // without, then a bare transaction id.
    out.add("history", R"([{"jsonrpc":"2.0","id":5,"result":[{"tx_hash":")" + txid +
                           R"(","height":0,"fee":250},{"tx_hash":")" + txid +
                           R"(","height":-1}]},{"jsonrpc":"2.0","id":6,"result":")" + txid +
                           "\"}]");
    out.add("status", R"({"jsonrpc":"2.0","method":"blockchain.scripthash.subscribe","params":[")" +
                          sh + R"(",")" + sh + "\"]}");
}

}  // namespace

VELMARIN_FUZZ_TARGET(electrum_reply, run, seeds);
