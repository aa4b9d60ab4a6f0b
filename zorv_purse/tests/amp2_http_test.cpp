/*
 * Exercises the AMP2 client against fake servers started by the tests, from the registration call
 * down to the mapping of an HTTP status onto a result or an error. A typical test takes a server
 * key and base URL from a fake service, builds a client with client_of, joins that client's key
 * with a fixed user key in wallet_of, and hands the descriptor to blocking_register. It then
 * checks the returned value and often what the service or proxy recorded. The status mapping is
 * also called directly with hand-made responses. A service has to stay in scope for as long as
 * calls should reach it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/net/src/tls.h"
#include "testing/fakes/fake_amp2/src/service.h"
#include "testing/fakes/fake_socks5/src/proxy.h"
#include "testing/support/test_ca/src/test_ca.h"
#include "zorv_purse/src/amp2.h"
#include "zorv_purse/tests/error_position.h"

namespace zorv_purse::amp2 {
namespace {

using error::testing::position;
namespace e = error;

const std::string kSlip77 =
    "slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04)";
// The bracketed origin is required: descriptor_from_str refuses a bare xpub with MissingKeyorigin.
const std::string kUser =
    "[0ebce71a/87h/1h/0h]tpubDCeprTgXQGLZFiT3mq49xQi5KeeNVurAyXdxZ5N7QsDmn6SRBFyXgDDhYaDtCBc24KnzB"
    "GjQxAsSyp6kUB8CEgaLLig2YixZRBdg8EsW1NC";

// The key and URL must be ones that Amp2::make accepts, since the result is unwrapped for the
// caller. EXPECT is used because the ASSERT macros return without a value and do not compile in a
// function that returns one. The streamed text is evaluated on failure only, so error() is not
// touched once a client exists.
Amp2 client_of(const std::string& server_key, const std::string& base_url, Agent agent = {}) {
    auto amp2 = Amp2::make(server_key, base_url, std::move(agent));
    EXPECT_TRUE(amp2) << amp2.error().what();
    return std::move(*amp2);
}

// A wallet of the service's key and the user's.
descriptor::PurseDescriptor wallet_of(const Amp2& amp2) {
    // The user key goes first and the blinding key second; both are strings, so swapping them
    // would still compile. The service key is not an argument but comes from the client, which is
    // why wallets of clients with different server keys differ.
    auto built = amp2.descriptor_from_str(kUser, kSlip77);
    EXPECT_TRUE(built) << built.error().what();
    return built->descriptor();
}

// The member order matters: amp2 and url are initialised from service, so service has to be
// declared before them. GoogleTest builds a new fixture for each test, so recorded requests,
// registered wallets and injected faults do not carry over from one test to the next.
class Register : public ::testing::Test {
protected:
    fake_amp2::Service service;
    Amp2 amp2 = client_of(service.server_key(), service.base_url());
    std::string url = service.base_url() + "/wallets/register";
};

TEST_F(Register, PostsTheDescriptorAsJsonAndReturnsTheWalletId) {
    const auto wallet = wallet_of(amp2);
    auto wid = amp2.blocking_register(wallet);
    ASSERT_TRUE(wid) << wid.error().what();

    const auto registered = service.registered();
    ASSERT_EQ(registered.size(), 1u);
    // Each registered entry pairs the descriptor text, as first, with the wallet id given for it,
    // as second. The text is compared with the checksum that to_string writes.
    EXPECT_EQ(registered[0].first, wallet.to_string());
    EXPECT_EQ(*wid, registered[0].second);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/wallets/register");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // Both sides are compared as parsed JSON, so spacing in the body does not matter, but a
    // further member beside "descriptor" would fail the test.
    EXPECT_EQ(nlohmann::json::parse(requests[0].body),
              nlohmann::json({{"descriptor", wallet.to_string()}}));
}

TEST_F(Register, ReadsOnlyTheWalletIdOfTheAnswer) {
    // The injected answer replaces the service's own. Unknown members, even one with an odd nested
    // value, must not stop the reading of "wid".
    service.set_faults(
        {.answer = fake_http::Response{200, {}, R"({"status":1,"wid":"w-42","more":[null]})"}});
    auto wid = amp2.blocking_register(wallet_of(amp2));
    ASSERT_TRUE(wid) << wid.error().what();
    EXPECT_EQ(*wid, "w-42");
}

TEST_F(Register, AnswersThatDoNotReadAreHttpClientErrors) {
    // The bodies cover text that is no JSON, a missing "wid", one of the wrong type, text after a
    // complete value, and a repeated "wid". The repeated member must be refused too, not settled
    // by taking the first or last one.
    for (const std::string body : {"", "not json", "{}", R"({"wid":42})", R"({"wid":null})",
                                   R"(["w-1"] trailing)", R"({"wid":"a","wid":"b"})"}) {
        service.set_faults({.answer = fake_http::Response{200, {}, body}});
        auto wid = amp2.blocking_register(wallet_of(amp2));
        ASSERT_FALSE(wid) << body;
        // The index tells which alternative of the error variant is held, so the kind is checked
        // without comparing its contents. The message is matched by prefix, which leaves the
        // parser's own wording free.
        EXPECT_EQ(wid.error().kind.index(), position<e::HttpClient>()) << body;
        EXPECT_TRUE(wid.error().what().starts_with("error decoding response body: "))
            << wid.error().what();
    }
}

TEST_F(Register, ErrorStatusesCarryTheUrlStatusAndTrimmedBody) {
    const std::string long_text(600, 'x');
    // Trimming has to come before the cut to 500. The body is three spaces, 600 letters and
    // trailing white space; cutting first would keep three spaces and 497 letters, while the
    // expected text is 500 letters.
    service.set_faults({.answer = fake_http::Response{500, {}, "   " + long_text + " \n"}});
    auto failed = amp2.blocking_register(wallet_of(amp2));
    ASSERT_FALSE(failed);
    const e::Error trimmed(e::Amp2HttpError{{url, 500, std::string(500, 'x')}});
    EXPECT_EQ(failed.error(), trimmed);
    EXPECT_EQ(failed.error().what(),
              "AMP2 server at " + url + " returned HTTP 500: " + std::string(500, 'x'));

    service.set_faults({.answer = fake_http::Response{500, {}, ""}});
    failed = amp2.blocking_register(wallet_of(amp2));
    ASSERT_FALSE(failed);
    // With no body text the error holds nullopt instead of an empty string, and the message ends
    // after the status, without the colon.
    EXPECT_EQ(failed.error(), e::Error(e::Amp2HttpError{{url, 500, std::nullopt}}));
    EXPECT_EQ(failed.error().what(), "AMP2 server at " + url + " returned HTTP 500");
}

TEST_F(Register, TheServiceRefusalOfAForeignWalletIsShown) {
    const auto foreign = client_of(
        "[00000001/87h/1h/0h]tpubDC9qE3umFtK9iuj1N8jvVLDBXytKn5629xtPspwjPzkxU3anY7omWMiipRwRAvS2"
        "EmvXrNRjVGmExKpLsx2w7uSVDmSanjfVPFAN7o3NLPp",
        service.base_url());
    // The wallet is built by a client with another service key but sent through the fixture's
    // client, so its descriptor lacks the key this service looks for. The refusal comes from the
    // service: its reply text appears after the status, and nothing is registered.
    auto failed = amp2.blocking_register(wallet_of(foreign));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().what(), "AMP2 server at " + url +
                                         " returned HTTP 400: the descriptor does not use the "
                                         "service key");
    EXPECT_TRUE(service.registered().empty());
}

TEST(ErrorForStatus, PassesSuccessesAndKeepsAtMost500TrimmedCharacters) {
    struct Case {
        int status;
        std::string body;
        // Two layers are needed: an empty outer optional means that the response passes, while a
        // filled outer one with an empty inner one means a failure without body text. So nullopt
        // and std::optional<std::string>{} are different expectations in the table below.
        std::optional<std::optional<std::string>> failure;  // none: passed on
    };
    const std::string e_acute = "\xC3\xA9";
    std::string many_e;
    for (int i = 0; i < 600; ++i) many_e += e_acute;
    // The statuses sit on both edges of the passing range: 200 and 299 pass, 199 and 300 do not.
    // The 503 body is framed by an em space and a no-break space, so trimming must know Unicode
    // white space and not just ASCII. Its literal is split because the b of "busy" is a hex digit
    // and would otherwise be read as part of the escape before it.
    const Case cases[] = {
        {200, "fine", std::nullopt},
        {204, "", std::nullopt},
        {299, "", std::nullopt},
        {199, "", std::optional<std::string>{}},
        {300, "moved", "moved"},
        {404, " \t\r\n ", std::optional<std::string>{}},
        {503,
         "\xE2\x80\x83"
         "busy\xC2\xA0",
         "busy"},
        // Characters, not bytes: 500 two-byte characters.
        {500, many_e, many_e.substr(0, 1000)},
        {500, std::string(500, 'y') + "z", std::string(500, 'y')},
        // Bytes that are no UTF-8 are shown as replacement characters.
        {502, "bad \xFF byte", "bad \xEF\xBF\xBD byte"},
    };
    for (const auto& c : cases) {
        net::http::Response response;
        response.status = c.status;
        response.body.assign(c.body.begin(), c.body.end());
        auto result = error_for_status_blocking("https://amp2.velmarin.invalid/x", response);
        // Only the outer optional is tested here; a failure without text still goes on to the
        // comparison below.
        if (!c.failure) {
            ASSERT_TRUE(result) << c.status;
            EXPECT_EQ(result->status, c.status);
            continue;
        }
        ASSERT_FALSE(result) << c.status;
        // The status is cast because a brace initialiser does not accept a narrowing conversion
        // from int.
        const e::Error expected(e::Amp2HttpError{
            {"https://amp2.velmarin.invalid/x", static_cast<std::uint16_t>(c.status), *c.failure}});
        EXPECT_EQ(result.error(), expected) << c.status << " " << c.body.size();
    }
}

TEST(RegisterWithoutService, AFailureToConnectIsAnHttpClientError) {
    std::string base;
    {
        // The service lives in this inner block only; its address is copied out and used after the
        // service is gone.
        fake_amp2::Service gone;
        base = gone.base_url();
    }
    // This second service supplies a server key that Amp2::make accepts. The client does not use
    // its address.
    const fake_amp2::Service keys;
    auto amp2 = client_of(keys.server_key(), base);
    auto failed = amp2.blocking_register(wallet_of(amp2));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind.index(), position<e::HttpClient>()) << failed.error().what();
}

// The service's name reaches the proxy as a name: nothing about it is looked up here.
TEST(RegisterThroughProxy, SendsTheCallThroughTheProxyByName) {
    fake_amp2::Service service;
    // The route sends the name and port 80, the default of http for a URL without a port, to the
    // port where the fake service listens. The name cannot resolve, as .invalid is a reserved
    // domain, so the call succeeds only if the proxy receives the name itself.
    fake_socks5::Proxy proxy({.routes = {{{"amp2.velmarin.invalid", 80}, service.port()}}});
    auto amp2 = client_of(service.server_key(), "http://amp2.velmarin.invalid",
                          Agent{.proxy = net::socks5::Proxy{"127.0.0.1", proxy.port()}});
    auto wid = amp2.blocking_register(wallet_of(amp2));
    ASSERT_TRUE(wid) << wid.error().what();
    EXPECT_EQ(proxy.requests(),
              (std::vector<fake_socks5::Request>{
                  {fake_socks5::AddressType::Domain, "amp2.velmarin.invalid", 80}}));
    EXPECT_EQ(service.registered().size(), 1u);
}

TEST(RegisterThroughProxy, AProxyThatRefusesStopsTheCall) {
    fake_amp2::Service service;
    fake_socks5::Proxy proxy({.refuse_with = 5});
    auto amp2 = client_of(service.server_key(), service.base_url(),
                          Agent{.proxy = net::socks5::Proxy{"127.0.0.1", proxy.port()}});
    auto failed = amp2.blocking_register(wallet_of(amp2));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind.index(), position<e::HttpClient>());
    EXPECT_NE(failed.error().what().find("SOCKS5 proxy"), std::string::npos)
        << failed.error().what();
    // The base URL is the service's real address, which the client could also reach directly. An
    // empty request list shows that a refusal by the proxy does not lead to a direct attempt.
    EXPECT_TRUE(service.requests().empty());
}

TEST(RegisterWithSilentService, TimesOutWithAClearError) {
    fake_amp2::Service service({.silent = true});
    // The whole call may take 300 ms, less than the 2000 ms allowed for connecting. The
    // five-second bound below is far above both, so a slow machine still passes while a call that
    // waits on without a limit does not.
    auto amp2 = client_of(service.server_key(), service.base_url(),
                          Agent{.connect_timeout = std::chrono::milliseconds(2000),
                                .timeout = std::chrono::milliseconds(300)});
    const auto start = std::chrono::steady_clock::now();
    auto failed = amp2.blocking_register(wallet_of(amp2));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind.index(), position<e::HttpClient>());
    EXPECT_TRUE(failed.error().what().starts_with("the request timed out"))
        << failed.error().what();
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(RegisterOverTls, RegistersWithAVerifiedService) {
    test_ca::Authority ca;
    // The authority made for this test is trusted while this object lives, so it has to stay in
    // scope until the call is over. The service's certificate is issued for 127.0.0.1.
    net::tls::ScopedTestAnchors trust(ca.certificate_pem());
    fake_amp2::Service service({.tls = ca.issue({}, {"127.0.0.1"})});
    ASSERT_TRUE(service.base_url().starts_with("https://"));
    auto amp2 = client_of(service.server_key(), service.base_url());
    auto wid = amp2.blocking_register(wallet_of(amp2));
    ASSERT_TRUE(wid) << wid.error().what();
}

}  // namespace
}  // namespace zorv_purse::amp2
