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

// The chain whose address form `address` has, after white space at its ends is cut: Tron (34
// characters starting "T", base58check of 21 bytes starting 0x41), Ethereum ("0x" and 40 hex
// digits) or Solana (32 to 44 characters of plain base58 decoding to 32 bytes). Never Liquid.
std::optional<Chain> detect_chain(std::string_view address);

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
