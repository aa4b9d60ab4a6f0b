/*
 * Drives net::http::execute against local fake servers and SOCKS5 proxies, checking both what the
 * caller gets back and what the other side saw. A test usually installs a handler, builds a
 * request with get(), changes the fields it cares about, executes it, and then looks at the result
 * and at the server's recorded requests. Variants of one rule sit in a table of cases run by a
 * single loop. An answer with an error status still counts as a result; the error side is for
 * exchanges that failed, with a kind and the status seen so far.
 */
#include "platform/net/src/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/net/src/tls.h"
#include "testing/fakes/fake_http/src/server.h"
#include "testing/fakes/fake_socks5/src/proxy.h"
#include "testing/support/test_ca/src/test_ca.h"

namespace {

using namespace std::chrono_literals;
using net::http::Body;
using net::http::Error;
using net::http::Method;
using net::http::Request;

// Gives the common starting point, which callers then adjust. The timeout keeps a stuck exchange
// from holding up the test run.
Request get(std::string url) {
    Request request;
    request.url = std::move(url);
    request.timeout = 5s;
    return request;
}

TEST(Http, SendsBodiesWithTheirTypes) {
    fake_http::Server server;
    // Sends the method and body back, so the answer itself shows what arrived.
    server.handle([](const fake_http::Request& r) {
        return fake_http::Response{201, {{"X-Seen", r.method}}, "got " + r.body};
    });
    struct Case {
        std::optional<Body> body;
        // Empty when no Content-Type header may be sent at all, which differs from an empty value.
        std::optional<std::string> content_type;
        std::string sent;
    };
    // The form case follows the URL-encoded form rules: the space in "a b" becomes a plus, & and =
    // inside a value become %26 and %3D, and the two UTF-8 bytes of the accented letter are
    // escaped one by one. The tilde is escaped while the asterisk stays.
    const Case cases[] = {
        {Body::json(R"({"pset":"cHNldP8="})"), "application/json", R"({"pset":"cHNldP8="})"},
        {Body::form({{"a b", "x&y=z"}, {"n", "\xc3\xa9~*"}}), "application/x-www-form-urlencoded",
         "a+b=x%26y%3Dz&n=%C3%A9%7E*"},
        // A call with nothing to say still sends a body of length zero, and no type.
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        Request request = get(server.url("/wallets/register"));
        request.method = Method::Post;
        request.body = c.body;
        auto response = net::http::execute(request);
        ASSERT_TRUE(response) << response.error().what();
        EXPECT_EQ(response->status, 201);
        EXPECT_EQ(response->text(), "got " + c.sent);
        // The handler wrote the name as X-Seen, so this lookup also shows that case is ignored.
        EXPECT_EQ(response->header("x-seen"), "POST");
        // One server serves all the cases, so the newest request is the one that belongs to this
        // case.
        const auto seen = server.requests().back();
        EXPECT_EQ(seen.target, "/wallets/register");
        EXPECT_EQ(seen.body, c.sent);
        EXPECT_EQ(seen.header("Content-Type"), c.content_type);
        EXPECT_EQ(seen.header("Content-Length"), std::to_string(c.sent.size()));
        // An Expect header would ask the server for an interim answer before the body is sent,
        // which costs a round trip or a wait.
        EXPECT_EQ(seen.header("Expect"), std::nullopt);
    }
}

TEST(Http, ErrorStatusesAreAnswersAndRedirectsAreFollowed) {
    fake_http::Server server;
    server.handle([&](const fake_http::Request& r) {
        if (r.target == "/old") return fake_http::Response{302, {{"Location", "/new"}}, ""};
        if (r.target == "/new") return fake_http::Response{200, {{"X-Final", "yes"}}, "moved"};
        return fake_http::Response{404, {}, R"({"error":"not found"})"};
    });
    // A 404 is an answer like any other, with its body intact, and not an error.
    auto missing = net::http::execute(get(server.url("/nothing")));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->text(), R"({"error":"not found"})");

    auto moved = net::http::execute(get(server.url("/old")));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 200);
    EXPECT_EQ(moved->text(), "moved");
    EXPECT_EQ(moved->header("X-Final"), "yes");
    // Location belonged to the 302 on the way; the headers of an earlier hop must not leak into
    // the final answer.
    EXPECT_EQ(moved->header("Location"), std::nullopt);

    Request no_follow = get(server.url("/old"));
    // With no redirects allowed the 302 itself is handed back, rather than an error about too many
    // redirects.
    no_follow.max_redirects = 0;
    auto stayed = net::http::execute(no_follow);
    ASSERT_TRUE(stayed);
    EXPECT_EQ(stayed->status, 302);
}

TEST(Http, RevalidatesWithTheValidatorsOfTheLastAnswer) {
    fake_http::Server server;
    // The quotes are part of the tag and must survive the round trip unchanged.
    const std::string etag = "\"v7\"";
    const std::string modified = "Wed, 21 Oct 2015 07:28:00 GMT";
    server.handle([&](const fake_http::Request& r) {
        // Either validator is enough for a 304, so each can be tried alone in the cases below.
        if (r.header("If-None-Match") == etag || r.header("If-Modified-Since") == modified) {
            return fake_http::Response{304, {{"ETag", etag}}, ""};
        }
        return fake_http::Response{200, {{"ETag", etag}, {"Last-Modified", modified}}, "{}"};
    });
    auto first = net::http::execute(get(server.url("/assets.json")));
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->not_modified());
    const auto validators = first->validators();
    EXPECT_EQ(validators.etag, etag);
    EXPECT_EQ(validators.last_modified, modified);

    struct Case {
        net::http::Validators sent;
        bool not_modified;
    };
    // The date alone still matches, while the older tag "v6" does not and brings the full body
    // again. Empty validators must behave like a plain request.
    const Case cases[] = {
        {validators, true},
        {{std::nullopt, modified}, true},
        {{"\"v6\"", std::nullopt}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        Request request = get(server.url("/assets.json"));
        request.revalidate = c.sent;
        auto again = net::http::execute(request);
        ASSERT_TRUE(again) << again.error().what();
        EXPECT_EQ(again->not_modified(), c.not_modified);
        // A full answer carries "{}", so an empty body goes together with a 304 here.
        EXPECT_EQ(again->body.empty(), c.not_modified);
        const auto seen = server.requests().back();
        // Both sides are optional: a validator that was not given must leave its header out
        // altogether.
        EXPECT_EQ(seen.header("If-None-Match"), c.sent.etag);
        EXPECT_EQ(seen.header("If-Modified-Since"), c.sent.last_modified);
    }
}

TEST(Http, ABodyOverTheLimitIsAnErrorNeverACutBody) {
    fake_http::Server server;
    server.handle([](const fake_http::Request& r) {
        // The number after the last slash sets the body size, so "/sized/1001" yields 1001 bytes.
        const std::size_t size = std::stoul(r.target.substr(r.target.rfind('/') + 1));
        return fake_http::Response{
            200, {}, std::string(size, 'x'), r.target.starts_with("/chunked")};
    });
    struct Case {
        std::string path;
        bool fits;
    };
    // The limit is inclusive: 1000 bytes pass and 1001 do not. A chunked answer does not state its
    // length ahead, so there the limit has to be noticed while the body arrives.
    const Case cases[] = {
        {"/sized/1000", true},    {"/chunked/1000", true},    {"/sized/1001", false},
        {"/chunked/1001", false}, {"/chunked/300000", false},
    };
    for (const auto& c : cases) {
        Request request = get(server.url(c.path));
        request.max_body_size = 1000;
        auto response = net::http::execute(request);
        if (c.fits) {
            ASSERT_TRUE(response) << c.path << ": " << response.error().what();
            EXPECT_EQ(response->body.size(), 1000u) << c.path;
        } else {
            // The caller gets an error without a body, so it can't mistake the first 1000 bytes
            // for the whole.
            ASSERT_FALSE(response) << c.path;
            EXPECT_EQ(response.error().kind, Error::Kind::TooLarge) << c.path;
            EXPECT_EQ(response.error().what(), "the response is larger than 1000 bytes");
        }
    }
}

// A caller can still act on an answer whose body broke or was too large: the error says which
// status had arrived, and 0 when no final answer did.
TEST(Http, AFailureSaysWhetherTheFinalAnswerHadArrived) {
    fake_http::Server server;
    std::uint16_t closed_port = 0;
    {
        // This server lives only long enough to learn its port; once it is gone, connecting there
        // is expected to be refused.
        fake_http::Server gone;
        closed_port = gone.port();
    }
    const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port) + "/";
    server.handle([&](const fake_http::Request& r) {
        if (r.target == "/cut") {
            // Promises 50 bytes but delivers three, so the transfer breaks after the status has
            // arrived.
            return fake_http::Response{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nabc"};
        }
        if (r.target == "/cut-404") {
            return fake_http::Response{.raw =
                                           "HTTP/1.1 404 Not Found\r\nContent-Length: 50\r\n\r\n"};
        }
        if (r.target == "/large") return fake_http::Response{500, {}, std::string(2000, 'x')};
        if (r.target == "/away") return fake_http::Response{302, {{"Location", closed}}, ""};
        // A 304 may state the length of what it stands for; it has no body to refuse.
        return fake_http::Response{.raw =
                                       "HTTP/1.1 304 Not Modified\r\nContent-Length: 5000\r\n\r\n"};
    });
    struct Case {
        std::string url;
        Error::Kind kind;
        int status;
    };
    // The status is that of the final answer, if one had arrived. "/away" does get a 302, but the
    // hop after it can't connect, so the result is 0, the same as for calling the closed port
    // directly.
    const Case cases[] = {
        {server.url("/cut"), Error::Kind::Transport, 200},
        {server.url("/cut-404"), Error::Kind::Transport, 404},
        {server.url("/large"), Error::Kind::TooLarge, 500},
        {server.url("/away"), Error::Kind::Connect, 0},
        {closed, Error::Kind::Connect, 0},
    };
    for (const auto& c : cases) {
        Request request = get(c.url);
        request.max_body_size = 1000;
        auto response = net::http::execute(request);
        ASSERT_FALSE(response) << c.url;
        EXPECT_EQ(response.error().kind, c.kind) << c.url << ": " << response.error().what();
        EXPECT_EQ(response.error().status, c.status) << c.url;
    }
    // The stated 5000 bytes exceed the limit of 1000, yet no body follows a 304, so the answer
    // must be accepted.
    Request revalidate = get(server.url("/unchanged"));
    revalidate.max_body_size = 1000;
    auto unchanged = net::http::execute(revalidate);
    ASSERT_TRUE(unchanged) << unchanged.error().what();
    EXPECT_TRUE(unchanged->not_modified());
}

TEST(Http, ASilentServerEndsInATimeout) {
    fake_http::Server server({.silent = true});
    Request request = get(server.url("/start_handshake"));
    request.method = Method::Post;
    // Replaces the five seconds from get(), so that the test ends quickly.
    request.timeout = 300ms;
    const auto start = std::chrono::steady_clock::now();
    auto response = net::http::execute(request);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, Error::Kind::Timeout);
    EXPECT_TRUE(response.error().what().starts_with("the request timed out"))
        << response.error().what();
    // curl measures from its own start, a moment after ours, in whole milliseconds.
    EXPECT_GE(took, 250ms);
    // Well below the default of get(), so passing shows that the request's own timeout was
    // applied.
    EXPECT_LT(took, 3s);
}

// Through the proxy the server's name is never looked up here: the proxy receives the name.
TEST(Http, GoesThroughTheProxyWithTheNameAndVerifiesTheServer) {
    test_ca::Authority ca;
    // The test authority is trusted while this object lives, so it has to outlast the request.
    net::tls::ScopedTestAnchors trust(ca.certificate_pem());
    fake_http::Server server({.tls = ca.issue({"pin.service.test"})});
    server.handle([](const fake_http::Request&) { return fake_http::Response{200, {}, "hello"}; });
    // The proxy maps the name and port 443 to the fake server's real port. Names under .test are
    // reserved and do not resolve in public DNS, so looking the name up locally would not lead to
    // the server.
    fake_socks5::Proxy proxy({.routes = {{{"pin.service.test", 443}, server.port()}}});

    Request request = get("https://pin.service.test/get_pin");
    request.proxy = net::socks5::Proxy{"127.0.0.1", proxy.port()};
    auto response = net::http::execute(request);
    ASSERT_TRUE(response) << response.error().what();
    EXPECT_EQ(response->text(), "hello");
    // The Domain address type shows that the name went to the proxy unresolved.
    EXPECT_EQ(proxy.requests(), (std::vector<fake_socks5::Request>{
                                    {fake_socks5::AddressType::Domain, "pin.service.test", 443}}));
}

TEST(Http, RefusesAServerCertificateForAnotherNameOrFromAnotherAuthority) {
    test_ca::Authority ca;
    test_ca::Authority stranger("Stranger CA");
    // Each bad server has exactly one fault: this one has the trusted authority but a foreign
    // name, the next one the right names but an unknown authority.
    fake_http::Server wrong_name({.tls = ca.issue({"other.test"})});
    fake_http::Server wrong_ca({.tls = stranger.issue({"localhost"}, {"127.0.0.1"})});
    fake_http::Server right({.tls = ca.issue({"localhost"}, {"127.0.0.1"})});
    net::tls::ScopedTestAnchors trust(ca.certificate_pem());

    // The good server goes first as a control; without it, a setup that refuses every certificate
    // would pass the loop below. Its 404 shows that the handshake succeeded, as no handler is
    // installed.
    auto ok = net::http::execute(get(right.url("/")));
    ASSERT_TRUE(ok) << ok.error().what();
    EXPECT_EQ(ok->status, 404);

    for (auto* server : {&wrong_name, &wrong_ca}) {
        auto refused = net::http::execute(get(server->url("/")));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, Error::Kind::Tls) << refused.error().what();
        // Refusal must come during the handshake, before any part of the HTTP request is sent.
        EXPECT_TRUE(server->requests().empty());
    }
}

TEST(Http, RefusesWhatItCannotSendAndReportsProxyFailures) {
    fake_http::Server server;
    // Reply code 5 means "connection refused" in SOCKS5, which is the text expected below.
    fake_socks5::Proxy refusing({.refuse_with = 5});
    fake_socks5::Proxy asking({.require_authentication = true});
    struct Case {
        std::string name;
        Request request;
        Error::Kind kind;
        std::string what;
    };
    Request with_break = get(server.url("/"));
    // Sent as it stands, the value would end its header line and start a second header.
    with_break.headers.push_back({"X-Note", "a\r\nInjected: 1"});
    Request ftp = get("ftp://127.0.0.1/file");
    Request bad_proxy = get(server.url("/"));
    bad_proxy.proxy = net::socks5::Proxy{"user@127.0.0.1", 1080};
    Request refused = get("http://service.test/");
    refused.proxy = net::socks5::Proxy{"127.0.0.1", refusing.port()};
    Request authenticate = get("http://service.test/");
    authenticate.proxy = net::socks5::Proxy{"127.0.0.1", asking.port()};
    Request no_proxy = get("http://service.test/");
    // Nothing is expected to listen on port 1, so connecting to the proxy itself fails.
    no_proxy.proxy = net::socks5::Proxy{"127.0.0.1", 1};
    const Case cases[] = {
        {"header with a line break", with_break, Error::Kind::InvalidRequest,
         "invalid header \"X-Note\""},
        {"another scheme", ftp, Error::Kind::InvalidRequest, ""},
        {"proxy host with user info", bad_proxy, Error::Kind::InvalidProxy,
         "invalid proxy host \"user@127.0.0.1\""},
        {"proxy refuses", refused, Error::Kind::Proxy, "SOCKS5 proxy: connection refused"},
        {"proxy wants a password", authenticate, Error::Kind::Proxy,
         "SOCKS5 proxy: the proxy asks for authentication"},
        {"no proxy there", no_proxy, Error::Kind::Proxy, ""},
    };
    for (const auto& c : cases) {
        auto response = net::http::execute(c.request);
        ASSERT_FALSE(response) << c.name;
        EXPECT_EQ(response.error().kind, c.kind) << c.name << ": " << response.error().what();
        EXPECT_FALSE(response.error().what().empty()) << c.name;
        // An empty text in a case means that the wording is left open; the message must still not
        // be empty.
        if (!c.what.empty()) {
            EXPECT_EQ(response.error().what(), c.what) << c.name;
        }
    }
    // The requests with the broken header and the bad proxy host point at this server, so an empty
    // record shows that they were refused before anything was sent.
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
