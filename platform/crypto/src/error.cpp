/*
 * Turns an error kind into its fixed text, with a fallback for values outside the enum.
 */
#include "platform/crypto/src/error.h"

namespace crypto {

std::string Error::what() const {
    switch (kind) {
        case Kind::BlockMode:
            return "BlockModeError";
        case Kind::Aead:
            return "authentication failed";
    }
    return "cipher error";
}

}  // namespace crypto
