/*
 * Runs parse_app_link over two tables of link texts, one that must parse and one that must be
 * refused. A parsed link is compared as a whole AppLink, a refused one by its full error text, so
 * rewording an error breaks these tests. The https cases are built from app_link_host(), which
 * keeps them in step with the host the parser expects.
 */
#include "velmarin_common/src/wallet_connect.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

using velmarin_common::wallet_connect::app_link_host;
using velmarin_common::wallet_connect::AppLink;
using velmarin_common::wallet_connect::LinkType;
using velmarin_common::wallet_connect::parse_app_link;

// Works on its own copy of the text. The cast to unsigned char is needed because std::toupper is
// undefined for negative values, which a plain char can hold.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The rest follows the host directly, so it may begin with a port as well as a path: ":443/login/"
// and "/login/" both work.
std::string https(const std::string& rest) {
    return "https://" + std::string(app_link_host()) + rest;
}

TEST(AppLinks, ReadsTheAcceptedForms) {
    struct Case {
        std::string text;
        // Filled in the order request id, link type, mobile flag; a link without a mobile
        // parameter is expected to give false.
        AppLink link;
    };
    const Case cases[] = {
        {"darureduzavuv://login/?request_id=abc", {"abc", LinkType::Login, false}},
        {"DARUREDUZAVUV://sign/?request_id=7&mobile=true", {"7", LinkType::Sign, true}},
        {"darureduzavuv://sign/?mobile=false&request_id=x%20y+z", {"x y z", LinkType::Sign, false}},
        // Of a repeated parameter the last value counts; an empty request id is taken as it is.
        {"darureduzavuv://login/?request_id=1&request_id=2", {"2", LinkType::Login, false}},
        {"darureduzavuv://login/?request_id=", {"", LinkType::Login, false}},
        {"darureduzavuv://login/?request_id=1&other=5#frag", {"1", LinkType::Login, false}},
        {https("/login/?request_id=9"), {"9", LinkType::Login, false}},
        {https("/sign/?request_id=9&mobile=true"), {"9", LinkType::Sign, true}},
        // The parser lower-cases an https host and drops the default port, so both pass.
        {upper("https://" + std::string(app_link_host())) + "/login/?request_id=1",
         {"1", LinkType::Login, false}},
        {https(":443/login/?request_id=1"), {"1", LinkType::Login, false}},
    };
    for (const auto& c : cases) {
        auto link = parse_app_link(c.text);
        // Ends the test at the first refused case, because the next line dereferences the result.
        ASSERT_TRUE(link) << c.text << ": " << link.error().what();
        EXPECT_EQ(*link, c.link) << c.text;
    }
}

// Many cases have more than one fault, and the expected text shows which check wins. The host's
// form and the port are judged before the query, and the query before the scheme, host name and
// path: "other/?mobile=true" is reported for its lacking request_id, not for its unknown host.
TEST(AppLinks, RefusesInTheOrderOfTheChecks) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Hosts are reported in normalised form: in 0x7f.1 the first part is 127 and the last fills
    // the remaining three bytes, giving 127.0.0.1. An empty host, as in ":///", is not "no host"
    // but falls through to the unsupported URLs.
    const Case cases[] = {
        {"no link at all", "relative URL without a base"},
        {"https://exa mple/login/?request_id=1", "invalid domain character"},
        {"darureduzavuv:login?request_id=1", "no host"},
        {"https://127.0.0.1/login/?request_id=1", "ipv4 links are not supported: 127.0.0.1"},
        {"https://0x7f.1/login/?request_id=1", "ipv4 links are not supported: 127.0.0.1"},
        {"darureduzavuv://[::1]/?request_id=1", "ipv6 links are not supported: ::1"},
        {"darureduzavuv://login:8080/?request_id=1",
         "Condition failed: `url.port() == None` (Some(8080) vs None)"},
        // The port is refused before the query is looked at.
        {"darureduzavuv://login:1/?mobile=yes",
         "Condition failed: `url.port() == None` (Some(1) vs None)"},
        {https(":8443/login/?request_id=1"),
         "Condition failed: `url.port() == None` (Some(8443) vs None)"},
        {"darureduzavuv://login/?mobile=yes&request_id=1",
         "invalid `mobile` query parameter value"},
        {"darureduzavuv://login/?mobile=TRUE&request_id=1",
         "invalid `mobile` query parameter value"},
        {"darureduzavuv://login/?mobile=true", "invalid link: no request_id query parameter"},
        {"darureduzavuv://other/?mobile=true", "invalid link: no request_id query parameter"},
        // No slash after the host: the path is empty.
        {"darureduzavuv://login?request_id=abc",
         "unsupported URL: darureduzavuv://login?request_id=abc"},
        // The custom scheme's host is compared as written.
        {"darureduzavuv://LOGIN/?request_id=abc",
         "unsupported URL: darureduzavuv://LOGIN/?request_id=abc"},
        {"darureduzavuv://login/x?request_id=1",
         "unsupported URL: darureduzavuv://login/x?request_id=1"},
        {"otherscheme://login/?request_id=abc",
         "unsupported URL: otherscheme://login/?request_id=abc"},
        {https("/login?request_id=1"), "unsupported URL: " + https("/login?request_id=1")},
        {https("/?request_id=1"), "unsupported URL: " + https("/?request_id=1")},
        {"https://other.example/login/?request_id=1",
         "unsupported URL: https://other.example/login/?request_id=1"},
        {"http://" + std::string(app_link_host()) + "/login/?request_id=1",
         "unsupported URL: http://" + std::string(app_link_host()) + "/login/?request_id=1"},
        {"darureduzavuv:///?request_id=1", "unsupported URL: darureduzavuv:///?request_id=1"},
    };
    for (const auto& c : cases) {
        auto link = parse_app_link(c.text);
        // The error is read only after the link is known to be refused.
        ASSERT_FALSE(link) << c.text;
        EXPECT_EQ(link.error().what(), c.error) << c.text;
    }
}

}  // namespace
