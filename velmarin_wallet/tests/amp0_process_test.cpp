// What holds once per process: the request-id counter and the regtest service read from the
// environment. Each such test runs in a fresh child process; the parsing itself is a table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/src/log.h"
#include "velmarin_wallet/tests/amp0_harness.h"

namespace {

using namespace amp0_test;
using velmarin_wallet::network::Network;

// The seed is fixed, so repeated calls give the same key text. The tests rely on this when they
// put one call's text into the variable and compare the parsed key with another's.
std::string service_tpub() {
    const base::Bytes seed(16, 0x07);
    return bitcoin::Xpriv::from_seed(seed, bitcoin::NetworkKind::Test)->to_xpub().to_string();
}

TEST(Amp0Process, TheFirstRequestIdIsOneAndSessionsNeverShareOne) {
    // The threadsafe style starts the test binary again for the child instead of only forking, so
    // state that earlier tests left in this process, such as an advanced counter, isn't inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Calls and subscriptions draw from one counter, and so do different sessions: a's call gets
    // 1, b's subscription 2, b's call 3, a's subscription 4. Opening both sessions beforehand uses
    // up no id. The child reports through its exit status, because the values themselves stay in
    // that process.
    EXPECT_EXIT(
        {
            Harness a;
            Harness b;
            a.open();
            b.open();
            a.call("p");
            const auto first = a.last_request().value;
            b.session.subscribe("t", b.effects);
            const auto second = b.last_request().value;
            b.call("p");
            const auto third = b.last_request().value;
            a.session.subscribe("t", a.effects);
            const auto fourth = a.last_request().value;
            std::exit(first == 1 && second == 2 && third == 3 && fourth == 4 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Amp0Process, AnHttpsRegtestServiceIsReachedOverWss) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variable carries stray spaces and a trailing slash, which must not reach the URLs, and
    // https has to become wss for the socket while the signature URL keeps https. After the second
    // setenv the same object must come back, compared by address. The harness then shows that a
    // regtest session really connects to the configured URL.
    EXPECT_EXIT(
        {
            const std::string value = " https://amp0.regtest.test:8443/ , " + service_tpub();
            ::setenv("VELMARIN_AMP0_REGTEST", value.c_str(), 1);
            const auto& backend = amp0::RegtestBackend::get();
            bool ok = backend && backend->ws_url == "wss://amp0.regtest.test:8443/v2/ws" &&
                      backend->delayed_signature_url ==
                          "https://amp0.regtest.test:8443/delayed_signature" &&
                      backend->service_xpub.to_string() == service_tpub();
            // Read once: a later change of the variable is not seen.
            ::setenv("VELMARIN_AMP0_REGTEST", "http://other:1,x", 1);
            ok = ok && &amp0::RegtestBackend::get() == &backend &&
                 backend->ws_url.starts_with("wss://");
            Harness h(watch_only(Network::Regtest));
            h.start();
            ok =
                ok && h.take() ==
                          Lines{"Connect wss://amp0.regtest.test:8443/v2/ws [wamp.2.msgpack] 30 s"};
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Amp0Process, ARegtestServiceOfAnotherSchemeIsIgnoredWithAnErrorLog) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The capture has to exist before the first get(), since the value is read then and the error
    // is logged at that point. A rejected value behaves like an unset one: no backend, and the
    // local default URL.
    EXPECT_EXIT(
        {
            base::log::ScopedCapture logs;
            const std::string value = "ftp://amp0.regtest.test," + service_tpub();
            ::setenv("VELMARIN_AMP0_REGTEST", value.c_str(), 1);
            bool ok =
                !amp0::RegtestBackend::get().has_value() &&
                amp0::websocket_url(Network::Regtest, std::nullopt) == "ws://127.0.0.1:8080/v2/ws";
            const auto records = logs.sink().records();
            ok = ok && records.size() == 1 && records[0].level == base::log::Level::Error &&
                 records[0].target == "velmarin_wallet::amp0" &&
                 records[0].message ==
                     "ignore VELMARIN_AMP0_REGTEST: expected an http(s) URL, got "
                     "ftp://amp0.regtest.test";
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Amp0Process, WithoutTheVariableRegtestUsesTheLocalService) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Clears the variable in the child first, so the result doesn't depend on the environment the
    // tests were started in.
    EXPECT_EXIT(
        {
            ::unsetenv("VELMARIN_AMP0_REGTEST");
            std::exit(!amp0::RegtestBackend::get() &&
                              amp0::websocket_url(Network::Regtest, std::nullopt) ==
                                  "ws://127.0.0.1:8080/v2/ws"
                          ? 0
                          : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Amp0RegtestBackend, ParsesUrlCommaServiceXpub) {
    const std::string tpub = service_tpub();
    // The key parser's own message is taken as the expectation, so the table checks that it is
    // passed on after "invalid service xpub: " without fixing its wording.
    const std::string xprv_error = bitcoin::Xpub::parse("tprv8ZgxMBicQKsPd").error().what();
    struct Case {
        std::string text;
        std::variant<std::pair<std::string, std::string>, std::string>
            expected;  // URLs, or the error
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8080/," + tpub,
         std::pair{"ws://127.0.0.1:8080/v2/ws", "http://127.0.0.1:8080/delayed_signature"}},
        {"https://amp0.test," + tpub,
         std::pair{"wss://amp0.test/v2/ws", "https://amp0.test/delayed_signature"}},
        {"  http://h:1/base///\t,\n " + tpub + "  ",
         std::pair{"ws://h:1/base/v2/ws", "http://h:1/base/delayed_signature"}},
        {"\u00a0http://h:1\u2028,\u3000" + tpub + "\u00a0",
         std::pair{"ws://h:1/v2/ws", "http://h:1/delayed_signature"}},
        {"http://h:1", "expected URL,SERVICE_XPUB"},
        {"", "expected URL,SERVICE_XPUB"},
        {"ftp://h," + tpub, "expected an http(s) URL, got ftp://h"},
        {"ws://h/ ," + tpub, "expected an http(s) URL, got ws://h"},
        {"HTTP://h," + tpub, "expected an http(s) URL, got HTTP://h"},
        {"h:80," + tpub, "expected an http(s) URL, got h:80"},
        {"http://h,tprv8ZgxMBicQKsPd", "invalid service xpub: " + xprv_error},
        {"http://h," + tpub + ",more",
         "invalid service xpub: " + bitcoin::Xpub::parse(tpub + ",more").error().what()},
        {"http://h,", "invalid service xpub: " + bitcoin::Xpub::parse("").error().what()},
    };
    for (const auto& c : cases) {
        const auto parsed = amp0::RegtestBackend::parse(c.text);
        // The pair holds the websocket URL first and the delayed-signature URL second.
        if (const auto* urls = std::get_if<std::pair<std::string, std::string>>(&c.expected)) {
            ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
            EXPECT_EQ(parsed->ws_url, urls->first) << c.text;
            EXPECT_EQ(parsed->delayed_signature_url, urls->second) << c.text;
            EXPECT_EQ(parsed->service_xpub.to_string(), tpub) << c.text;
        } else {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error(), std::get<std::string>(c.expected)) << c.text;
        }
    }
}

}  // namespace
