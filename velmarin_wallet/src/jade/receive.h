// The description of a receive address that a Jade derives and shows itself, so that the user
// can compare it with the screen: script kind and key path for a single key, the registration's
// name and one path per signer for a multisig, subaccount, branch and pointer for AMP0.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "platform/descriptor/src/key.h"
#include "velmarin_wallet/src/account.h"
#include "velmarin_wallet/src/jade/protocol.h"
#include "velmarin_wallet/src/jade/sign.h"
#include "zorv_purse/src/descriptor.h"

namespace velmarin_wallet::jade::receive {

// Why an address cannot be shown.
struct Error {
    std::string text;
    // "the address can't be shown on a Jade: {}".
    std::string what() const;
    friend bool operator==(const Error&, const Error&) = default;
};

// The "get_receive_address" request of the external-chain address at `index` of the Liquid
// account of `descriptor` on `network`. A wsh() multisig needs its registration `multisig`; the
// threshold is not compared with it.
std::expected<protocol::Request, Error> liquid_request(
    protocol::JadeNetwork network, const zorv_purse::descriptor::PurseDescriptor& descriptor,
    std::uint32_t index, const std::optional<sign::Multisig>& multisig);

// The same for receive address `index` (below 2^31) of account 0 of a Bitcoin account of `kind`;
// `testnet` for the test networks (coin type 1).
std::expected<protocol::Request, Error> bitcoin_request(protocol::JadeNetwork network, bool testnet,
                                                        account::BtcAccount kind,
                                                        std::uint32_t index);

// The full path of a definite key: its origin's steps, then its own.
std::expected<protocol::Path, Error> path(const ::descriptor::Key& key);

}  // namespace velmarin_wallet::jade::receive
