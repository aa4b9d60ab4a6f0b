/*
 * Builds two scripts: one holding just the k1 opcode, one pushing n as a signed 64-bit integer.
 */
#include "testing/electrum_fake/src/faucet.h"

namespace electrum_fake {

bitcoin::Script faucet_script() {
    bitcoin::Script script;
    script.push_opcode(bitcoin::op::k1);
    return script;
}

bitcoin::Script faucet_coinbase_script(std::uint64_t n) {
    bitcoin::Script script;
    script.push_int(static_cast<std::int64_t>(n));
    return script;
}

}  // namespace electrum_fake
