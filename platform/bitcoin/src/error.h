// The one error type of the Bitcoin layer: what was refused and why, in a fixed English text.
#pragma once

#include <string>
#include <utility>

namespace bitcoin {

struct Error {
    enum class Kind {
        UnexpectedEnd,          // the data ends inside a value
        NonMinimalCompactSize,  // a CompactSize with a shorter form
        TrailingBytes,          // bytes left after a complete value
        InvalidTransaction,     // bytes that are no transaction
        InvalidScript,          // a script that cannot be read or is not of the expected form
        InvalidAddress,         // an address text that does not decode, or of an unknown kind
        WrongNetwork,           // an address of another network
        InvalidChildNumber,     // a child number at or above 2^31 where an index is wanted
        InvalidDerivationPath,  // a path text that does not parse
        HardenedFromPublic,     // a hardened step asked of a public key
        MaxDepthExceeded,       // a derivation past depth 255
        InvalidDerivedKey,      // a child key outside the curve's range (probability ~2^-127)
        InvalidExtendedKey,     // an extended key text or serialisation that is refused
        InvalidKey,             // a key, signature or tweak that the curve layer refuses
        InvalidFingerprint,     // a fingerprint text that is not 8 hex digits
        InvalidMnemonic,        // a phrase with a bad word count, an unknown word or a bad checksum
        InvalidEntropy,         // entropy whose length no phrase has
        InvalidPassphrase,      // a passphrase that is not UTF-8
        InvalidPsbt,            // a PSBT that is refused, with the reason
        InvalidTaprootTree,     // leaves that do not make one complete tree
        Sighash,                // a signature hash that cannot be computed
        NotFinalized,           // extraction of a transaction whose inputs are not all final
        InvalidBlockHeader,     // block header bytes of another length than 80
    };
    Kind kind;
    std::string text;

    Error(Kind k, std::string t) : kind(k), text(std::move(t)) {}

    const std::string& what() const { return text; }
    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace bitcoin
