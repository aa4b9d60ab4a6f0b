// Failures of the ciphers, all caused by the data handed to them.
#pragma once

#include <string>

namespace crypto {

struct Error {
    enum class Kind {
        // CBC ciphertext that is empty, not whole blocks, or whose padding is wrong.
        BlockMode,
        // GCM-SIV data that does not authenticate: wrong key, nonce or associated data, altered
        // or cut bytes. Deliberately one kind, so nothing tells these apart.
        Aead,
    };
    Kind kind;

    // "BlockModeError" or "authentication failed".
    std::string what() const;
    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace crypto
