// Whether a Bitcoin descriptor makes a wallet of two chains, receive and change, from one text
// such as wpkh([fingerprint/84'/0'/0']xpub.../<0;1>/*). Wallets are made, and pasted descriptors
// are accepted, by this one check.
#pragma once

#include <array>
#include <expected>
#include <string_view>

#include "platform/bitcoin/src/network.h"
#include "platform/descriptor/src/descriptor.h"
#include "platform/descriptor/src/error.h"

namespace descriptor {

// The receive descriptor (the first path) and the change descriptor (the second) of `wallet`
// on `network`. NotAWallet, saying why, for a Liquid descriptor, a private key, an extended key
// of the other network kind, a hardened wildcard, no wildcard, another number of paths than two
// or two paths that give the same scripts, or a step that cannot be derived from a public key.
std::expected<std::array<Descriptor, 2>, Error> wallet_chains(const Descriptor& wallet,
                                                              bitcoin::Network network);
// The same for a text; NotAWallet with "invalid descriptor: " and the reason when it does not
// parse.
std::expected<std::array<Descriptor, 2>, Error> wallet_chains(std::string_view text,
                                                              bitcoin::Network network);

}  // namespace descriptor
