// The chains of the Ostrelle transfer service and the pipes it created for a wallet, as wallet
// files keep them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/codec/compact/record.h"

namespace velmarin_wallet::ostrelle {

enum class Chain { Liquid, Tron, Ethereum, Solana };

// The wire name: "liquid", "tron", "ethereum", "solana".
std::string_view wire_name(Chain chain);
// The chain of exactly one of the four wire names (lower case); nothing for any other text.
std::optional<Chain> chain_from_wire_name(std::string_view name);

// One created pipe: the service pays out on the destination side what arrives on the deposit
// side.
struct Pipe {
    Chain deposit_chain = Chain::Liquid;
    std::string deposit_address;
    Chain destination_chain = Chain::Liquid;
    std::string destination_address;
    friend bool operator==(const Pipe&, const Pipe&) = default;
};

// The stored value of a pipe: its destination side, the chain by its wire name. Read as a
// growable record.
struct PipeValue {
    std::string chain;
    std::string address;
    friend bool operator==(const PipeValue&, const PipeValue&) = default;
};
constexpr auto compact_record(const PipeValue*) {
    return codec::compact::record(&PipeValue::chain, &PipeValue::address);
}

}  // namespace velmarin_wallet::ostrelle
