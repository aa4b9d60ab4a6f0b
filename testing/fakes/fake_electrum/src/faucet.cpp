/*
 * Builds two short scripts: a lone opcode for faucet outputs, and a pushed count for their
 * coinbase inputs.
 */
#include "testing/fakes/fake_electrum/src/faucet.h"

namespace fake_electrum {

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

}  // namespace fake_electrum
