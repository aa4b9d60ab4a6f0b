// The one error type of the curve layer, with the fixed texts that callers show or pass on.
#pragma once

#include <string>

namespace secp {

struct Error {
    enum class Kind {
        IncorrectSignature,      // "signature failed verification"
        InvalidPublicKey,        // "malformed public key"
        InvalidSignature,        // "malformed signature"
        InvalidSecretKey,        // "malformed or out-of-range secret key"
        InvalidRecoveryId,       // "bad recovery id"
        InvalidTweak,            // "bad tweak"
        InvalidScalar,           // "Tweak must be less than secp curve order"
        InvalidGenerator,        // "malformed generator"
        InvalidCommitment,       // "malformed pedersen commitment"
        CannotMakeRangeProof,    // "failed to generate range proof"
        InvalidRangeProof,       // "failed to verify range proof"
        CannotProveSurjection,   // "failed to prove surjection"
        InvalidSurjectionProof,  // "malformed surjection proof"
    };
    Kind kind;

    std::string what() const;
    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace secp
