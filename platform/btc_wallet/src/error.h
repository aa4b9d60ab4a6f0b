// The one error of the descriptor wallet: what was refused and why, in a fixed English text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/bitcoin/src/transaction.h"

namespace btc_wallet {

struct Error {
    enum class Kind {
        InvalidDescriptor,  // a descriptor text that makes no wallet
        Unreadable,         // stored changes that make no wallet, or that contradict each other
        OtherDescriptor,    // stored changes of another descriptor
        OtherNetwork,       // stored changes of another network or chain
        InvalidIndex,       // a derivation index of 2^31 or more, or one without an address
        ChainUpdate,        // a chain update that does not connect to the local chain
        UnknownUtxo,        // an own coin to spend that is unknown or spent (`outpoint`)
        InvalidInput,       // another wallet's input that cannot be used (`outpoint`)
        InsufficientFunds,  // the inputs are short of the outputs and fee (`needed`, `available`)
        Psbt,               // a PSBT that cannot be built, finalised or extracted
        Sign,               // an input that the signer refuses to sign
        Store,              // the change-set file cannot be read or written
    };
    Kind kind;
    std::string text;
    std::optional<bitcoin::OutPoint> outpoint{};
    std::uint64_t needed = 0;
    std::uint64_t available = 0;

    Error(Kind k, std::string t) : kind(k), text(std::move(t)) {}

    const std::string& what() const { return text; }
    friend bool operator==(const Error&, const Error&) = default;
};

// "txid:vout", the form in which errors name an output.
std::string to_string(const bitcoin::OutPoint& outpoint);

}  // namespace btc_wallet
