// The JSON-RPC 2.0 framing that Electrum servers speak: one message per line, a call as one
// request object, a batch as one array of them, and the server's lines read back into answers
// (by id, in any order) and notifications.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace electrum::jsonrpc {

struct Request {
    std::string method;
    std::string params;  // a JSON array
};

// The line that sends `requests` with the ids first_id, first_id + 1, ...: one request object,
// or with `batch` an array of them; it ends with a line feed.
std::string request_line(std::span<const Request> requests, std::uint64_t first_id, bool batch);

// An answer to one request.
struct Response {
    // The id when it is an unsigned integer, the only kind this client sends.
    std::optional<std::uint64_t> id;
    // The id was null: the server could not tell which request it answers.
    bool null_id = false;
    bool is_error = false;
    // The result, or the error object, as the server wrote it.
    std::string body;
};

// A message pushed by the server: a method and its parameters (a JSON array or object).
struct Notification {
    std::string method;
    std::string params;
};

using Message = std::variant<Response, Notification>;

// The messages of one line without its line feed: a single object, or an array of them (a
// batch's answers). A line that is neither, or an object that is neither an answer nor a
// notification, is the error, as a text saying where it went wrong.
std::expected<std::vector<Message>, std::string> parse_line(std::string_view line);

}  // namespace electrum::jsonrpc
