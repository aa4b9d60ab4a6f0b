// The one error type of the descriptor engine: what was refused, why, and for text, where.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace descriptor {

struct Error {
    enum class Kind {
        InvalidCharacter,   // a character outside the descriptor character set
        InvalidChecksum,    // a checksum that is missing after '#', malformed or wrong
        InvalidSyntax,      // brackets, commas, names or argument counts that do not fit
        InvalidKey,         // a key expression that does not parse or is not allowed in its place
        InvalidScript,      // a fragment out of its place, or a limit of its script exceeded
        MultipathMismatch,  // multipath key expressions with different numbers of paths
        InvalidIndex,       // a derivation index of 2^31 or more
        NotDefinite,        // a wildcard or multipath step where concrete keys are needed
        Derivation,         // a key that cannot be derived (hardened step from a public key)
        NoAddress,          // a script that has no address form
        NoWeight,           // a descriptor whose satisfaction has no known size
        Psbt,               // a PSBT or PSET input or output that the descriptor cannot fill
        NotAWallet,         // a descriptor that gives no wallet of a receive and a change chain
    };
    Kind kind;
    std::string text;
    std::optional<std::size_t> position;  // of the offending character in the parsed text

    Error(Kind k, std::string t) : kind(k), text(std::move(t)) {}
    // An error at a place in the text: the text says the reason and names the place
    // ("invalid fingerprint 'deadbef' at position 5"). Positions count bytes from 0.
    static Error at(Kind kind, std::size_t position, std::string reason);

    const std::string& what() const { return text; }
    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace descriptor
