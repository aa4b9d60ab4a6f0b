/*
 * Runs the HTTP client against local fake servers and checks how each answer becomes a result:
 * JSON, bytes, not modified, an error with a status, or a transport failure. One handler picks its
 * answer by path, and the tests ask for a path and compare the outcome with a value built by small
 * helpers. The parameterized tests do this over plain HTTP and over TLS with a temporary test
 * authority. The remaining tests cover broken bodies, timeouts, closed ports, the SOCKS5 proxy,
 * logging and the texts made from results.
 */
#include "velmarin_wallet/src/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/src/log.h"
#include "platform/net/src/tls.h"
#include "testing/fakes/fake_http/src/server.h"
#include "testing/fakes/fake_socks5/src/proxy.h"
#include "testing/support/test_ca/src/test_ca.h"

namespace velmarin_wallet::http {
namespace {

using namespace std::chrono_literals;

// The fake sends this text and later compares the If-Modified-Since header with it character by
// character, so a client that parsed and rewrote the date could miss the 304.
constexpr std::string_view kLastModified = "Wed, 21 Oct 2015 07:28:00 GMT";

base::Bytes filled(std::size_t size) {
    return base::Bytes(size, 'x');
}

HttpResult ok(HttpResponse::Json json) {
    return HttpResponse{std::move(json)};
}
HttpResult bytes(base::Bytes body) {
    return HttpResponse{HttpResponse::Bytes{std::move(body)}};
}
HttpResult not_modified() {
    return HttpResponse{HttpResponse::NotModified{}};
}
// Leaving out the error text stands for a body from which no message could be taken.
HttpResult status(std::uint16_t code, std::optional<std::string> error = std::nullopt) {
    return std::unexpected(HttpError{HttpError::Status{code, std::move(error)}});
}

// What the services answer, by path: every kind of answer the mapping tells apart.
fake_http::Response answer(const fake_http::Request& r) {
    const std::string& path = r.target;
    if (path == "/record") {
        // The spaces around the tokens are deliberate: the expected result has them removed, while
        // the one inside "b c" must stay.
        return {200, {{"Last-Modified", std::string(kLastModified)}}, R"({ "a" : [1, "b c"] })"};
    }
    if (path == "/record/bare") return {200, {}, R"({"a":1})"};
    // The last field sends the body chunked, so its length isn't announced in a header.
    if (path == "/record/chunked") return {200, {}, R"([true,null])", true};
    // The request body is pasted in unquoted, so an empty one yields {"seen":}, which doesn't
    // parse.
    if (path == "/echo") return {200, {}, R"({"seen":)" + r.body + "}"};
    if (path == "/icon") return {200, {{"Content-Type", "image/png"}}, "\x89PNG\r\n\x1a\n"};
    if (path == "/not-json") return {200, {}, "<html>hello</html>"};
    if (path == "/empty") return {200, {}, ""};
    if (path == "/missing") return {404, {}, R"({"error":"not found"})"};
    if (path == "/html") return {500, {}, "<html><body>Internal Server Error</body></html>"};
    // Here the error is a number, on the next path the body is an array, and on /html it isn't
    // JSON at all. Each must give the bare status without a message.
    if (path == "/numeric") return {400, {}, R"({"error":42})"};
    if (path == "/array") return {403, {}, R"(["denied"])"};
    if (path == "/cut-error") {
        // Announces 100 bytes, sends nine and closes, so the error body can't be read to its end.
        return {.raw = "HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\n{\"error\":"};
    }
    // The two /exact paths are the largest bodies still accepted, with and without an announced
    // length.
    if (path == "/exact") return {200, {}, std::string(kMaxBodySize, 'x')};
    if (path == "/exact/chunked") return {200, {}, std::string(kMaxBodySize, 'x'), true};
    if (path == "/big") return {200, {}, std::string(5 * 1024 * 1024, 'x')};
    // One byte over the limit and no announced length, so the excess shows only while reading.
    if (path == "/big/chunked") return {200, {}, std::string(kMaxBodySize + 1, 'x'), true};
    if (path == "/big/error") return {500, {}, std::string(5 * 1024 * 1024, 'x')};
    if (path == "/conditional") {
        if (r.header("If-Modified-Since") == kLastModified) {
            // A body where none belongs: it is never read.
            return {.raw =
                        "HTTP/1.1 304 Not Modified\r\nContent-Length: 12\r\nConnection: "
                        "close\r\n\r\n{\"stale\":1}\n"};
        }
        return {200, {{"Last-Modified", std::string(kLastModified)}}, "{}"};
    }
    if (path.starts_with("/redirect/")) {
        // "/redirect/" is ten characters long, so the rest is the number of hops left. /redirect/2
        // leads to /redirect/1, then to /redirect/0, which answers.
        const int left = std::stoi(path.substr(10));
        if (left == 0) return {200, {}, R"("arrived")"};
        return {302, {{"Location", "/redirect/" + std::to_string(left - 1)}}, ""};
    }
    return {404, {}, "no such path"};
}

HttpRequest get(std::string url, bool expect_bytes = false) {
    HttpRequest request;
    request.url = std::move(url);
    // Keeps a hanging call from stalling the tests; the timeout test sets a shorter limit.
    request.timeout = 5s;
    request.expect_bytes = expect_bytes;
    return request;
}

// Each case runs against a plain and a TLS fake, the TLS one trusted through the test CA.
class Execute : public ::testing::TestWithParam<bool> {
protected:
    Execute() {
        if (GetParam()) {
            ca = std::make_unique<test_ca::Authority>();
            // The authority has to exist before its certificate can be trusted, and the trust must
            // be in place before a test connects.
            trust = std::make_unique<net::tls::ScopedTestAnchors>(ca->certificate_pem());
            // Issued for both the name and the loopback address, so the host check passes
            // whichever of them the URL uses.
            server = std::make_unique<fake_http::Server>(
                fake_http::Options{.tls = ca->issue({"localhost"}, {"127.0.0.1"})});
        } else {
            server = std::make_unique<fake_http::Server>();
        }
        server->handle(answer);
    }

    // Members are destroyed in reverse order: the server stops first, then the trust is withdrawn,
    // and the authority goes last. In the plain runs ca and trust stay null.
    std::unique_ptr<test_ca::Authority> ca;
    std::unique_ptr<net::tls::ScopedTestAnchors> trust;
    std::unique_ptr<fake_http::Server> server;
};

INSTANTIATE_TEST_SUITE_P(PlainAndTls, Execute, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

TEST_P(Execute, MapsEveryKindOfAnswer) {
    struct Case {
        std::string path;
        bool expect_bytes;
        HttpResult want;
    };
    // /missing gives the same error whether bytes or JSON were asked for, since the message is
    // taken from the error body either way. An error body over the size limit still yields its
    // status, only without a message. /redirect/5 follows exactly five redirects, the most
    // allowed.
    const Case cases[] = {
        {"/record", false, ok({{R"({"a":[1,"b c"]})"}, std::string(kLastModified)})},
        {"/record/bare", false, ok({{R"({"a":1})"}, std::nullopt})},
        {"/record/chunked", false, ok({{"[true,null]"}, std::nullopt})},
        {"/icon", true, bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'})},
        {"/empty", true, bytes({})},
        {"/exact", true, bytes(filled(kMaxBodySize))},
        {"/exact/chunked", true, bytes(filled(kMaxBodySize))},
        {"/missing", false, status(404, "not found")},
        {"/missing", true, status(404, "not found")},
        {"/html", false, status(500)},
        {"/numeric", false, status(400)},
        {"/array", false, status(403)},
        // The status arrived before the body broke, so the status is what the caller learns.
        {"/cut-error", false, status(404)},
        {"/big/error", true, status(500)},
        {"/redirect/5", false, ok({{R"("arrived")"}, std::nullopt})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = execute(get(server->url(c.path), c.expect_bytes));
        EXPECT_EQ(result, c.want) << (result ? result->debug() : result.error().debug());
    }
}

TEST_P(Execute, FailsWithTheTransportTexts) {
    struct Case {
        std::string path;
        bool expect_bytes;
        std::string text;  // the start of the error's text
    };
    // /empty fails only when JSON is expected; as bytes it is a valid empty body. The size limit
    // gives the same text for both kinds, so an oversized body isn't reported as bad JSON.
    // /redirect/6 would need a sixth redirect.
    const Case cases[] = {
        {"/not-json", false, "invalid JSON response: "},
        {"/empty", false, "invalid JSON response: "},
        // Never a cut body taken for the whole one.
        {"/big", true, "the response is larger than 4194304 bytes"},
        {"/big/chunked", true, "the response is larger than 4194304 bytes"},
        {"/big", false, "the response is larger than 4194304 bytes"},
        {"/redirect/6", false, "Maximum (5) redirects followed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = execute(get(server->url(c.path), c.expect_bytes));
        ASSERT_FALSE(result) << result->debug();
        // The server did answer, often with 200, yet these count as transport failures, because no
        // usable response came out of it.
        ASSERT_TRUE(std::holds_alternative<HttpError::Transport>(result.error().kind))
            << result.error().debug();
        EXPECT_TRUE(result.error().what().starts_with(c.text)) << result.error().what();
    }
}

TEST_P(Execute, RevalidatesWithTheCallersTextAndNoHeaderOfItsOwn) {
    for (const bool expect_bytes : {false, true}) {
        HttpRequest request = get(server->url("/conditional"), expect_bytes);
        request.if_modified_since = std::string(kLastModified);
        // The fake's 304 carries a stale body; getting NotModified for both kinds shows that it is
        // ignored.
        EXPECT_EQ(execute(request), not_modified());
        // execute() has returned by now, so the last recorded request is the one just made.
        const auto seen = server->requests().back();
        EXPECT_EQ(seen.header("If-Modified-Since"), kLastModified);
        EXPECT_EQ(seen.header("User-Agent"), std::nullopt);
        EXPECT_EQ(seen.header("If-None-Match"), std::nullopt);
    }
    const auto fresh = execute(get(server->url("/conditional")));
    EXPECT_EQ(fresh, ok({{"{}"}, std::string(kLastModified)}));
    // Without a text from the caller the header is left out, and the server sends the full answer.
    EXPECT_EQ(server->requests().back().header("If-Modified-Since"), std::nullopt);
}

TEST_P(Execute, PostsItsJsonBodyAndAGetSendsNone) {
    HttpRequest post = get(server->url("/echo"));
    post.method = HttpMethod::Post;
    post.json = {R"({"order":{"id":"42"}})"};
    EXPECT_EQ(execute(post), ok({{R"({"seen":{"order":{"id":"42"}}})"}, std::nullopt}));
    const auto posted = server->requests().back();
    EXPECT_EQ(posted.method, "POST");
    // The body reaches the server exactly as given, and the JSON content type is added without the
    // caller asking for it.
    EXPECT_EQ(posted.body, R"({"order":{"id":"42"}})");
    EXPECT_EQ(posted.header("Content-Type"), "application/json");

    // The copy still holds the JSON body, so this shows that the method decides whether it is
    // sent, not whether the field is set.
    HttpRequest plain_get = post;
    plain_get.method = HttpMethod::Get;
    ASSERT_FALSE(execute(plain_get));  // "{"seen":}" is no JSON
    const auto got = server->requests().back();
    EXPECT_EQ(got.method, "GET");
    EXPECT_EQ(got.body, "");
    EXPECT_EQ(got.header("Content-Type"), std::nullopt);
}

TEST(Http, ABodyBrokenAfterTheStatusIsAReadFailure) {
    fake_http::Server server;
    server.handle([](const fake_http::Request&) {
        // Promises 100 bytes and delivers three. Unlike with an error status, a 200 is worth
        // nothing without its body, so the read failure is what gets reported.
        return fake_http::Response{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"};
    });
    // With JSON expected, the cut body must be reported as a failed read, not as invalid JSON.
    for (const bool expect_bytes : {true, false}) {
        const auto result = execute(get(server.url("/icon"), expect_bytes));
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().what().starts_with("reading the body failed: "))
            << result.error().what();
    }
}

TEST(Http, ASilentServerTimesOutWithinTheRequestsLimit) {
    fake_http::Server server({.silent = true});
    HttpRequest request = get(server.url("/record"));
    request.timeout = 300ms;
    const auto start = std::chrono::steady_clock::now();
    const auto result = execute(request);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().what().starts_with("the request timed out"))
        << result.error().what();
    // The lower bound sits a little under 300 ms to allow for timer slack. The upper one leaves
    // room for a slow machine but is still below the five seconds get() sets, so a request that
    // ignored its own limit would fail.
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 3s);
}

TEST(Http, AClosedPortIsATransportFailure) {
    std::uint16_t port = 0;
    {
        // Starting a server and letting it go out of scope gives a port that was free a moment ago
        // and that nobody listens on now.
        fake_http::Server gone;
        port = gone.port();
    }
    const auto result = execute(get("http://127.0.0.1:" + std::to_string(port) + "/"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(std::holds_alternative<HttpError::Transport>(result.error().kind));
    EXPECT_FALSE(result.error().what().empty());
}

// A name given in the URL must reach the proxy as a name: looking it up here would tell the
// local resolver which service the user talks to.
TEST(Http, TheProxyResolvesTheServersName) {
    fake_http::Server server;
    server.handle(answer);
    // Names under .invalid are reserved and never resolve, so the request can succeed only if the
    // proxy gets the name and maps it to the fake's port. The URL has no port, hence HTTP's
    // default of 80.
    fake_socks5::Proxy proxy({.routes = {{{"registry.velmarin.invalid", 80}, server.port()}}});
    HttpRequest request = get("http://registry.velmarin.invalid/record/bare");
    request.proxy = *ProxyAddress::parse("127.0.0.1:" + std::to_string(proxy.port()));
    EXPECT_EQ(execute(request), ok({{R"({"a":1})"}, std::nullopt}));
    // Exactly one request, with the address type Domain: a lookup made on this side would have
    // sent an IP address instead.
    EXPECT_EQ(proxy.requests(),
              (std::vector<fake_socks5::Request>{
                  {fake_socks5::AddressType::Domain, "registry.velmarin.invalid", 80}}));

    // In SOCKS5 the reply code 5 means that the connection was refused, and the client must pass
    // that reason on in its text.
    fake_socks5::Proxy refusing({.refuse_with = 5});
    request.proxy = ProxyAddress{*velmarin_types::proxy_address::IpAddress::parse("127.0.0.1"),
                                 refusing.port()};
    const auto refused = execute(request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().what(), "SOCKS5 proxy: connection refused");
}

TEST(Http, LogsTheMethodAndUrlAtDebugLevel) {
    // Has to be set up before the request, or its log line is missed.
    base::log::ScopedCapture capture;
    fake_http::Server server;
    server.handle(answer);
    HttpRequest request = get(server.url("/echo"));
    request.method = HttpMethod::Post;
    // The outcome doesn't matter here; only the log is checked.
    static_cast<void>(execute(request));
    const auto records = capture.sink().records();
    ASSERT_FALSE(records.empty());
    // The request's line must be the first record captured, so a message logged before it would
    // break these checks. It spells the method "Post", as to_string() does, not the "POST" sent to
    // the server.
    EXPECT_EQ(records.front().level, base::log::Level::Debug);
    EXPECT_EQ(records.front().target, "velmarin_wallet::http");
    EXPECT_EQ(records.front().message, "Post " + server.url("/echo"));
}

TEST(Http, JsonResultTakesOnlyAJsonBody) {
    struct Case {
        HttpResult result;
        std::expected<codec::json::RawValue, std::string> want;
    };
    // NotModified and bytes are successful results but still errors here, since neither has a JSON
    // body. In the bytes text a quote is escaped and 0xff is written as \xff. A status with a
    // message reads "404: not found", one without it "HTTP status 502".
    const Case cases[] = {
        {ok({{R"({"a":1})"}, std::string(kLastModified)}), codec::json::RawValue{R"({"a":1})"}},
        {not_modified(), std::unexpected("unexpected response NotModified")},
        {bytes({'a', '"', 0xff}), std::unexpected(R"(unexpected response Bytes("a\"\xff"))")},
        {status(404, "not found"), std::unexpected("404: not found")},
        {status(502), std::unexpected("HTTP status 502")},
        {std::unexpected(HttpError{HttpError::Transport{"invalid proxy: x"}}),
         std::unexpected("invalid proxy: x")},
    };
    for (const auto& c : cases) EXPECT_EQ(json_result(c.result), c.want);
}

TEST(Http, DebugTextsNameTheVariantsAndTheirFields) {
    struct Case {
        std::string debug;
        std::string want;
    };
    // The JSON body is printed raw, while other texts are quoted with inner quotes escaped, and
    // optional fields show as Some(...) or None.
    const Case cases[] = {
        {HttpResponse{HttpResponse::NotModified{}}.debug(), "NotModified"},
        {HttpResponse{HttpResponse::Json{{"[1]"}, std::nullopt}}.debug(),
         "Json { body: [1], last_modified: None }"},
        {HttpResponse{HttpResponse::Json{{"{}"}, "Tue"}}.debug(),
         R"(Json { body: {}, last_modified: Some("Tue") })"},
        {HttpError{HttpError::Status{404, "not found"}}.debug(),
         R"(Status { code: 404, error: Some("not found") })"},
        {HttpError{HttpError::Status{500, std::nullopt}}.debug(),
         "Status { code: 500, error: None }"},
        {HttpError{HttpError::Transport{"a \"b\""}}.debug(), R"(Transport("a \"b\""))"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.debug, c.want);
    EXPECT_EQ(to_string(HttpMethod::Get), "Get");
    EXPECT_EQ(to_string(HttpMethod::Post), "Post");
}

}  // namespace
}  // namespace velmarin_wallet::http
