/*
 * Maps each error kind to its fixed English text, which callers may show or pass on, so a changed
 * word here is visible outside.
 */
#include "platform/secp/src/error.h"

namespace secp {

std::string Error::what() const {
    switch (kind) {
        case Kind::IncorrectSignature:
            return "signature failed verification";
        case Kind::InvalidPublicKey:
            return "malformed public key";
        case Kind::InvalidSignature:
            return "malformed signature";
        case Kind::InvalidSecretKey:
            return "malformed or out-of-range secret key";
        case Kind::InvalidRecoveryId:
            return "bad recovery id";
        case Kind::InvalidTweak:
            return "bad tweak";
        case Kind::InvalidScalar:
            // The value and asset commitment code returns this kind for a blinder out of range
            // too, so the text can appear where no tweak is involved.
            return "Tweak must be less than secp curve order";
        case Kind::InvalidGenerator:
            return "malformed generator";
        case Kind::InvalidCommitment:
            return "malformed pedersen commitment";
        case Kind::CannotMakeRangeProof:
            return "failed to generate range proof";
        case Kind::InvalidRangeProof:
            return "failed to verify range proof";
        case Kind::CannotProveSurjection:
            return "failed to prove surjection";
        case Kind::InvalidSurjectionProof:
            return "malformed surjection proof";
    }
    // Reached only if kind holds a number outside the enumeration. Without a default label,
    // compilers can warn when a new kind has no case.
    return "secp256k1 error";
}

}  // namespace secp
