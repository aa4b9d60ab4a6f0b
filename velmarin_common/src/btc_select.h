// Choosing the coins of a Bitcoin send: which coins to spend, the network fee at a given fee rate,
// whether a change output is made and how large it is, and, on request, taking the fee out of one
// recipient. Pure and deterministic. Amounts are satoshi, sizes BIP-141 weight units, fee rates
// satoshi per 1000 weight units (250 = 1 sat/vB).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/bitcoin/src/address.h"
#include "platform/bitcoin/src/network.h"
#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/transaction.h"

namespace velmarin_common::btc_select {

// The kinds of coins and change outputs; compared in this order.
enum class ScriptType { P2tr, P2wpkh, P2shWpkh };

// "P2tr", "P2wpkh", "P2shWpkh".
std::string_view to_string(ScriptType kind);
// The weight one input spending the kind adds: 230, 272, 364.
std::uint64_t input_weight(ScriptType kind);
// The weight of one change output paying the kind: 172, 124, 128.
std::uint64_t change_weight(ScriptType kind);
// An output script of the kind's form: OP_1 and 32 bytes of 0x01; OP_0 and 20 zero bytes;
// OP_HASH160, 20 zero bytes, OP_EQUAL. Its dust limit is the kind's change dust limit.
bitcoin::Script sample_script(ScriptType kind);
// The address of the kind's sample script on `network`: a provisional recipient for callers that
// do not know the real one yet.
bitcoin::Address placeholder_address(ScriptType kind, bitcoin::Network network);

// The standard dust threshold of an output paying `script` at 3 sat/vB: 3 × (the output's size
// plus the size of spending it, 67 for witness programs and 148 for other scripts). 330 for
// P2TR and P2WSH, 294 for P2WPKH, 540 for P2SH, 546 for P2PKH.
std::uint64_t dust_limit(const bitcoin::Script& script);

// A coin that may be spent. Ordered by kind, then value, then outpoint (txid bytes as stored,
// then output index).
struct Utxo {
    ScriptType script_type = ScriptType::P2wpkh;
    std::uint64_t value = 0;
    bitcoin::OutPoint outpoint;
    friend auto operator<=>(const Utxo&, const Utxo&) = default;
    friend bool operator==(const Utxo&, const Utxo&) = default;
};

// A payment; its address's network is not checked here.
struct Recipient {
    bitcoin::Address address;
    std::uint64_t amount = 0;
    friend bool operator==(const Recipient&, const Recipient&) = default;
};

struct Args {
    std::vector<Utxo> utxos;
    std::vector<Recipient> recipients;
    // The fee is taken out of the recipient at this index instead of being added on top.
    std::optional<std::size_t> deduct_fee;
    // The kind of the change output, should one be made.
    ScriptType change = ScriptType::P2wpkh;
    std::uint64_t fee_rate = 0;
    // Spend every coin of `utxos`.
    bool use_all_utxos = false;
    friend bool operator==(const Args&, const Args&) = default;
};

// Always: the inputs' values = the updated recipients' amounts + change + network fee.
struct Res {
    std::vector<Utxo> inputs;
    std::vector<Recipient> updated_recipients;
    std::optional<std::uint64_t> change;
    std::uint64_t network_fee = 0;
    friend bool operator==(const Res&, const Res&) = default;
};

struct Error {
    struct InvalidArgs {
        std::string_view message;
        friend bool operator==(const InvalidArgs&, const InvalidArgs&) = default;
    };
    struct InsufficientFunds {
        friend bool operator==(const InsufficientFunds&, const InsufficientFunds&) = default;
    };
    std::variant<InvalidArgs, InsufficientFunds> kind;

    // "invalid args: {}", "insufficient funds".
    std::string what() const;
    friend bool operator==(const Error&, const Error&) = default;
};

// The coins, change and fee that pay `args.recipients`, or why they cannot be paid. The
// arguments are checked first, in this order: a coin of value 0, no recipients, a recipient
// below its script's dust limit, a `deduct_fee` index past the recipients, recipients' amounts
// that overflow, a fee rate above 1,000,000,000, recipients above 21 million BTC or heavier than
// a block, coins that overflow or exceed 21 million BTC. Without `deduct_fee` the change-free
// search comes first and the largest coins after it; a change below its dust limit goes to the
// fee. Logs the arguments and the result at trace level and a summary line at debug level.
std::expected<Res, Error> select(Args args);

// 42 + the inputs' weights + 4 × each recipient's script length + 36 + the change output's.
std::uint64_t tx_weight(std::span<const Utxo> utxos, std::span<const bitcoin::Address> recipients,
                        std::optional<ScriptType> change);
std::uint64_t inputs_weight(std::span<const Utxo> utxos);

// The coins of `coins` (walked in their order) whose effective value at `fee_rate` (value × 1000
// − input weight × fee rate, floored at 0) is one of `values`, each value taken as often as it
// occurs there.
std::vector<Utxo> select_utxos(std::span<const std::uint64_t> values, std::span<const Utxo> coins,
                               std::uint64_t fee_rate);

// For logs: "[P2tr 1000 in 2, P2wpkh 50000 in 1]", one entry per kind present, in kind order.
std::string utxos_summary(std::span<const Utxo> utxos);
// For logs: "[10000 to bc1q..., ...]".
std::string recipients_summary(std::span<const Recipient> recipients);

}  // namespace velmarin_common::btc_select
