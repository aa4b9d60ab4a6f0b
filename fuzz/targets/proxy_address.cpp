// SOCKS5 proxy addresses, as the settings and the environment give them. Names go to a resolver
// of the target's own: no input may reach the system's.
#include "velmarin_types/src/proxy_address.h"

#include "fuzz/harness/target.h"

namespace {

namespace proxy = velmarin_types::proxy_address;

// Names of one letter resolve; others fail, as unknown names do. A name with a NUL byte is
// refused here as the system resolver refuses it, never looked up cut short.
std::expected<std::vector<proxy::IpAddress>, std::string> resolve(std::string_view host) {
    FUZZ_CHECK(!host.empty(), "an empty name was looked up");
    if (host.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string("Name or service not known"));
    }
    FUZZ_CHECK(!proxy::IpAddress::parse(host), "an address literal was looked up");
    if (host.size() == 1) return std::vector{*proxy::IpAddress::parse("10.0.0.1")};
    return std::unexpected(std::string("Name or service not known"));
}

void run(fuzz::Input input) {
    const std::string_view text = fuzz::as_text(input);
    if (const auto ip = proxy::IpAddress::parse(text)) {
        const auto again = proxy::IpAddress::parse(ip->to_string());
        FUZZ_CHECK(again && *again == *ip, "a written address reads as another");
    }
    const auto address = proxy::ProxyAddress::parse(text, resolve);
    if (!address) return;
    const auto again = proxy::ProxyAddress::parse(address->to_string(), resolve);
    FUZZ_CHECK(again && *again == *address, "a written proxy address reads as another");
}

void seeds(fuzz::Seeds& out) {
    for (const char* text : {"127.0.0.1:9050", "socks5://127.0.0.1:9050", "socks://[::1]:1080",
                             "://a:1", "[fe80::1%eth0]:9050", "localhost:9050", "1.2.3:4",
                             "[::ffff:1.2.3.4]:65535", "socks5h://x:1"}) {
        out.add(text, std::string_view(text));
    }
}

}  // namespace

VELMARIN_FUZZ_TARGET(proxy_address, run, seeds);
