// A SOCKS5 proxy's replies: its choice of method, and the head of its answer to CONNECT that
// says how many bytes of address follow.
#include <algorithm>

#include "fuzz/harness/target.h"
#include "platform/net/src/socks5.h"

namespace {

void run(fuzz::Input input) {
    if (input.size() >= 2) (void)net::socks5::check_method_choice(input.first<2>());
    if (input.size() < 7) return;
    const auto tail = net::socks5::reply_tail_length(input.subspan<2, 5>());
    if (!tail) {
        FUZZ_CHECK(!tail.error().what().empty(), "a refused reply without a reason");
        return;
    }
    // At most the rest of a 255-byte name, then the port.
    FUZZ_CHECK(*tail >= 2 && *tail <= 255 + 2, "an address tail of impossible length");
}

void seeds(fuzz::Seeds& out) {
    // Method choice, then version, reply, reserved, address type and the first address byte.
    out.add("ipv4", base::Bytes{0x05, 0x00, 0x05, 0x00, 0x00, 0x01, 0x7f});
    out.add("ipv6", base::Bytes{0x05, 0x00, 0x05, 0x00, 0x00, 0x04, 0x00});
    out.add("name", base::Bytes{0x05, 0x00, 0x05, 0x00, 0x00, 0x03, 0x09});
    out.add("refused", base::Bytes{0x05, 0x00, 0x05, 0x05, 0x00, 0x01, 0x00});
    out.add("auth", base::Bytes{0x05, 0x02});
}

}  // namespace

VELMARIN_FUZZ_TARGET(socks5_reply, run, seeds);
