/*
 * Writes requests as lines of JSON and reads the server's lines back into answers and
 * notifications. A complete line goes through parse_line, which hands each object to read_message.
 * A long array can instead be fed to ArraySplitter as it grows, and each span it reports goes to
 * parse_element, which uses the same read_message, so both ways give the same messages. The
 * splitter only counts brackets and skips strings; judging the JSON is left to the parsers.
 */
#include "platform/electrum/src/jsonrpc.h"

#include <cstring>

#include "platform/codec/src/json/reader.h"
#include "platform/codec/src/json/writer.h"

namespace electrum::jsonrpc {
namespace {

using codec::json::Reader;

void write_request(codec::json::Writer& w, const Request& request, std::uint64_t id) {
    w.begin_object();
    w.key("jsonrpc");
    w.string("2.0");
    w.key("method");
    w.string(request.method);
    w.key("params");
    // Empty params are sent as an empty array; other text goes in as it is, so the caller must
    // give valid JSON.
    w.raw(request.params.empty() ? std::string_view("[]") : std::string_view(request.params));
    w.key("id");
    w.unsigned_number(id);
    w.end_object();
}

bool read_id(Reader& r, Response& response) {
    switch (r.peek()) {
        case Reader::Next::Null:
            response.null_id = true;
            return r.read_null({});
        case Reader::Next::Number: {
            codec::json::Number n;
            if (!r.read_number(n, {})) return false;
            // A negative or fractional id leaves response.id empty. The answer is still read, but
            // it matches no request.
            if (n.kind == codec::json::Number::Kind::Unsigned) response.id = n.u;
            return true;
        }
        default:
            // Strings and other ids are valid JSON-RPC but never ours.
            return r.skip_value();
    }
}

// Members may come in any order, so they are collected first and the kind of message is decided
// after the last one. On success exactly one message is appended to `out`.
bool read_message(Reader& r, std::vector<Message>& out) {
    if (!r.begin_object("a JSON-RPC message")) return false;
    Response response;
    bool has_id = false;
    std::optional<std::string_view> result;
    std::optional<std::string_view> error;
    std::optional<std::string> method;
    std::string params;
    std::string_view key;
    for (bool more;;) {
        if (!r.next_key(key, more)) return false;
        if (!more) break;
        const std::string name(key);
        if (!r.read_colon()) return false;
        // Only the members that decide the outcome are checked for repeats; of several params the
        // last one counts.
        const bool repeated = (name == "id" && has_id) || (name == "result" && result) ||
                              (name == "error" && error) || (name == "method" && method);
        if (repeated) return r.fail_duplicate_field(name);
        std::string_view raw;
        if (name == "id") {
            has_id = true;
            if (!read_id(r, response)) return false;
        } else if (name == "result") {
            if (!r.capture_value(raw)) return false;
            result = raw;
        } else if (name == "error") {
            if (!r.capture_value(raw)) return false;
            error = raw;
        } else if (name == "method") {
            if (!r.read_string(method.emplace(), "a method name")) return false;
        } else if (name == "params") {
            if (!r.capture_value(raw)) return false;
            params = std::string(raw);
        } else if (!r.skip_value()) {
            return false;
        }
    }
    // A method with a missing or null id is a notification. With another id the object is judged
    // as an answer, and so needs a result or an error.
    if (method && (!has_id || response.null_id)) {
        out.emplace_back(Notification{std::move(*method), std::move(params)});
        return true;
    }
    if (!has_id) return r.fail_value("a message without an id or a method");
    // Some servers send "error": null beside the result, which counts as no error. A real error
    // wins over a result, and a result of null is a valid answer, kept as the text null.
    if (error && *error != "null") {
        response.is_error = true;
        response.body = std::string(*error);
    } else if (result) {
        response.body = std::string(*result);
    } else {
        return r.fail_value("an answer without a result or an error");
    }
    out.emplace_back(std::move(response));
    return true;
}

}  // namespace

std::string request_line(std::span<const Request> requests, std::uint64_t first_id, bool batch) {
    std::string line;
    codec::json::Writer w(line);
    if (batch) w.begin_array();
    for (std::size_t k = 0; k < requests.size(); ++k) write_request(w, requests[k], first_id + k);
    if (batch) w.end_array();
    line.push_back('\n');
    return line;
}

std::expected<std::vector<Message>, std::string> parse_line(std::string_view line) {
    Reader r(line);
    std::vector<Message> out;
    bool ok = false;
    switch (r.peek()) {
        case Reader::Next::Array:
            ok = r.begin_array({});
            // An empty array leaves the loop with ok set and gives no messages, which is not an
            // error.
            for (bool more = ok; ok && more;) {
                ok = r.next_element(more) && (!more || read_message(r, out));
            }
            break;
        case Reader::Next::Object:
            ok = read_message(r, out);
            break;
        default:
            ok = r.fail_invalid_type("a JSON-RPC message");
            break;
    }
    if (!ok || !r.finish()) return std::unexpected(r.error().what());
    return out;
}

std::expected<Message, std::string> parse_element(std::string_view element) {
    // The array around it is one level of the line's nesting.
    Reader r(element, Reader::kDefaultMaxDepth - 1);
    std::vector<Message> out;
    if (!read_message(r, out) || !r.finish()) return std::unexpected(r.error().what());
    // read_message appended exactly one message, so front() exists.
    return std::move(out.front());
}

namespace {

bool is_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Deeper than any answer this client reads; parse_line judges such lines.
constexpr int kMaxSplitDepth = 64;

}  // namespace

// A state machine over single bytes that keeps its place between calls. The offsets it keeps count
// from the start of the line, so each call must pass the line from its first byte, even if the
// buffer has moved.
std::vector<ArraySplitter::Span> ArraySplitter::feed(std::string_view line) {
    std::vector<Span> out;
    const std::size_t size = line.size();
    std::size_t at = scanned_;  // may lie past the line's end after an escape at its end
    while (at < size && state_ != State::Lost) {
        if (in_string_) {
            // Answers are mostly long strings of hex: jump to the next quote, then see whether
            // a backslash before it escapes something.
            const std::size_t quote = line.find('"', at);
            const std::size_t stop = quote == std::string_view::npos ? size : quote;
            const void* backslash = std::memchr(line.data() + at, '\\', stop - at);
            if (backslash) {
                // Steps over the backslash and the byte it escapes. In "a\"b" the backslash is at
                // 2, so the scan goes on at 4 and the quote at 3 does not end the string.
                at =
                    static_cast<std::size_t>(static_cast<const char*>(backslash) - line.data()) + 2;
            } else if (quote == std::string_view::npos) {
                at = size;
            } else {
                in_string_ = false;
                at = quote + 1;
            }
            continue;
        }
        const char c = line[at];
        switch (state_) {
            case State::Before:
                if (c == '[') {
                    state_ = State::Open;
                } else if (!is_whitespace(c)) {
                    state_ = State::Lost;
                }
                break;
            case State::Open:
            case State::Separator:
                if (is_whitespace(c)) break;
                // Only an array without elements may close here; after a comma a closing bracket
                // means a trailing comma, and the line is lost.
                if (c == ']' && state_ == State::Open) {
                    state_ = State::After;
                } else if (c == '{') {
                    state_ = State::Element;
                    element_begin_ = at;
                    depth_ = 1;
                } else {
                    // Elements that are no objects are no answers: parse_line says why.
                    state_ = State::Lost;
                }
                break;
            case State::Element:
                if (c == '"') {
                    in_string_ = true;
                } else if (c == '{' || c == '[') {
                    if (++depth_ > kMaxSplitDepth) state_ = State::Lost;
                } else if ((c == '}' || c == ']') && --depth_ == 0) {
                    out.push_back({element_begin_, at + 1});
                    state_ = State::Comma;
                }
                break;
            case State::Comma:
                if (c == ',') {
                    state_ = State::Separator;
                } else if (c == ']') {
                    state_ = State::After;
                } else if (!is_whitespace(c)) {
                    state_ = State::Lost;
                }
                break;
            case State::After:
                if (!is_whitespace(c)) state_ = State::Lost;
                break;
            case State::Lost:
                break;
        }
        ++at;
    }
    // The next call starts here, so no byte is examined twice however often the line grows.
    scanned_ = at;
    return out;
}

}  // namespace electrum::jsonrpc
