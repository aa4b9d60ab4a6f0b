#include "platform/electrum/jsonrpc.h"

#include "platform/codec/json/reader.h"
#include "platform/codec/json/writer.h"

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
            if (n.kind == codec::json::Number::Kind::Unsigned) response.id = n.u;
            return true;
        }
        default:
            // Strings and other ids are valid JSON-RPC but never ours.
            return r.skip_value();
    }
}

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
    if (method && (!has_id || response.null_id)) {
        out.emplace_back(Notification{std::move(*method), std::move(params)});
        return true;
    }
    if (!has_id) return r.fail_value("a message without an id or a method");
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

}  // namespace electrum::jsonrpc
