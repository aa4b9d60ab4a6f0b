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

// One element of a batch's line, read as parse_line reads it there (one level of nesting less
// is left to it).
std::expected<Message, std::string> parse_element(std::string_view element);

// Finds the elements of a line that is a JSON array while its bytes are still coming in, so
// that each answer of a large batch can be used as soon as it is complete rather than once the
// whole line is. It only splits: each element is still read by parse_element, and a line that
// it cannot follow is left to parse_line, which then gives the same messages or error as ever.
class ArraySplitter {
public:
    // An element, as offsets into the line: [begin, end).
    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    // Looks at `line` (the line so far, without its line feed: each call gives the same bytes
    // again and more) from where the last call stopped; the elements completed in those bytes.
    std::vector<Span> feed(std::string_view line);
    // Once the whole line was fed: whether it was an array whose every element feed reported,
    // with nothing after it but whitespace.
    bool whole() const { return state_ == State::After; }
    // Whether it can still follow the line; once not, it reports no more elements.
    bool following() const { return state_ != State::Lost; }
    // For a caller that found an element it could not read: the line is then judged whole.
    void give_up() { state_ = State::Lost; }

private:
    enum class State { Before, Open, Element, Comma, Separator, After, Lost };
    State state_ = State::Before;
    std::size_t scanned_ = 0;
    std::size_t element_begin_ = 0;
    int depth_ = 0;  // inside the current element
    bool in_string_ = false;
};

}  // namespace electrum::jsonrpc
