/*
 * Turns the PIN client's errors into text. what() visits the variant inside an Error, where each
 * kind either has a fixed sentence or passes on the text of the error it wraps. Hex errors go
 * through hex_error_text, which the JSON hex reader also calls, so both report a bad text in the
 * same words.
 */
#include "pelko_pin_client/src/error.h"

namespace pelko_pin_client::error {

std::string hex_error_text(const base::HexError& error) {
    // Any kind other than OddLength is reported as an invalid character.
    return error.kind == base::HexError::Kind::OddLength
               ? "odd length, failed to create bytes from hex"
               : "invalid char, failed to create bytes from hex";
}

Error::Error(const Error&) = default;
Error::Error(Error&&) noexcept = default;
Error& Error::operator=(const Error&) = default;
Error& Error::operator=(Error&&) noexcept = default;
Error::~Error() = default;

std::string Error::what() const {
    // Each kind needs its own overload: one added to the variant without a text here does not
    // compile.
    struct Text {
        std::string operator()(const Hex& e) const { return hex_error_text(e.error); }
        std::string operator()(const InvalidHmac&) const { return "Invalid HMAC"; }
        std::string operator()(const Decryption& e) const {
            return "Couldn't decrypt data: " + e.error.what();
        }
        std::string operator()(const HandshakeFailed&) const {
            return "Failed handshake with PIN server";
        }
        std::string operator()(const Json& e) const { return e.error.what(); }
        std::string operator()(const InvalidPin&) const { return "The PIN is not valid"; }
        std::string operator()(const InvalidResponse&) const {
            return "Received an invalid response from the PIN server";
        }
        std::string operator()(const Secp256k1& e) const { return e.error.what(); }
        std::string operator()(const ServerCallFailed&) const {
            return "Failed calling the PIN server";
        }
    };
    return std::visit(Text{}, kind);
}

}  // namespace pelko_pin_client::error
