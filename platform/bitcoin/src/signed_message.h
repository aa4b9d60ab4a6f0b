// The digest that Bitcoin message signatures sign: a fixed prefix, the message's length and the
// message, hashed twice with SHA-256.
#pragma once

#include <string_view>

#include "platform/crypto/src/hash.h"

namespace bitcoin {

// SHA-256d over 0x18 "Bitcoin Signed Message:\n", the length of `message` in bytes as a
// compact size, and the bytes of `message`.
crypto::Hash32 signed_message_hash(std::string_view message);

}  // namespace bitcoin
