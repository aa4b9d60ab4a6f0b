// Links through which a web page or a phone hands over a login or signing request. A link that
// reads writes back, in either accepted form, to a link equal to it.
#include <string>

#include "fuzz/harness/target.h"
#include "platform/net/src/http.h"
#include "velmarin_common/src/wallet_connect.h"

namespace {

namespace wallet_connect = velmarin_common::wallet_connect;

// `mobile` is written even when false, so a link that came without it goes back with
// `mobile=false` and must still read as equal. The id goes through the form encoder, since
// characters such as `&` or a space would otherwise change the query.
std::string query(const wallet_connect::AppLink& link) {
    const base::Bytes form = net::http::Body::form({{"request_id", link.request_id},
                                                    {"mobile", link.mobile ? "true" : "false"}})
                                 .data;
    return std::string(form.begin(), form.end());
}

void run(fuzz::Input input) {
    const auto link = wallet_connect::parse_app_link(fuzz::as_text(input));
    if (!link) {
        FUZZ_CHECK(!link.error().what().empty(), "a refused link without a reason");
        return;
    }
    // Whatever is not Login is written as a sign link, so a further link type would need its own
    // case here.
    const bool login = link->link_type == wallet_connect::LinkType::Login;
    // In the custom scheme the type stands where a host would; in the web form below it is the
    // first part of the path.
    const std::string custom =
        std::string("darureduzavuv://") + (login ? "login" : "sign") + "/?" + query(*link);
    const std::string web = "https://" + std::string(wallet_connect::app_link_host()) +
                            (login ? "/login/?" : "/sign/?") + query(*link);
    for (const std::string& text : {custom, web}) {
        const auto again = wallet_connect::parse_app_link(text);
        // `again` is tested before it is dereferenced, so a link that fails to read trips the
        // check too.
        FUZZ_CHECK(again && *again == *link, "a written link reads as another");
    }
}

void seeds(fuzz::Seeds& out) {
    const std::string host(wallet_connect::app_link_host());
    out.add("login", "darureduzavuv://login/?request_id=7f3a");
    out.add("sign-mobile", "darureduzavuv://sign/?request_id=a%20b&mobile=true");
    // The id is given twice, which puts the handling of repeated parameters within reach; the next
    // two seeds vary the port, with 443 spelled out and then another one.
    out.add("web-login", "https://" + host + "/login/?request_id=1&request_id=2");
    out.add("web-sign", "https://" + host + ":443/sign/?mobile=false&request_id=x+y");
    out.add("port", "https://" + host + ":8443/sign/?request_id=1");
    out.add("ipv6", "darureduzavuv://[::1]/?request_id=1");
    out.add("no-id", "darureduzavuv://login/?mobile=yes");
}

}  // namespace

VELMARIN_FUZZ_TARGET(app_link, run, seeds);
