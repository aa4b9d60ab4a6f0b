/*
 * Renders the data exchanged with the signer as one-line debug texts, picking the form of a
 * request or answer by the alternative its variant holds; the functions share no state and only
 * read their argument.
 */
#include "velmarin_wallet/src/amp0/signer.h"

#include <fmt/format.h>

#include "platform/base/src/overloaded.h"
#include "platform/codec/src/display.h"

namespace velmarin_wallet::amp0 {

// Doubled braces print as single ones. The blinding key is handed over as its own type, whose
// formatter decides what appears; extracting the bytes here would bypass that.
std::string debug_text(const SignerData& data) {
    return fmt::format(
        "SignerData {{ master_xpub: {}, gait_path_xpub: {}, master_blinding_key: {} }}",
        data.master_xpub.to_string(), data.gait_path_xpub.to_string(),
        data.master_blinding_key.key);
}

// The parameter stays unnamed because the text is fixed, so even an empty user name looks the
// same.
std::string debug_text(const Credentials&) {
    return "Credentials { username: <hidden>, password: <hidden> }";
}

std::string debug_text(const SignerRequest& request) {
    // With no catch-all lambda, a new request alternative fails to compile until it gets a text
    // here.
    return std::visit(base::Overloaded{
                          [](const signer_request::SignChallenge& r) {
                              return fmt::format("SignChallenge {{ challenge: {} }}",
                                                 codec::quoted(r.challenge));
                          },
                          [](const signer_request::AccountXpub& r) {
                              return fmt::format("AccountXpub {{ pointer: {} }}", r.pointer);
                          },
                      },
                      request);
}

std::string debug_text(const SignerResponse& response) {
    return std::visit(
        base::Overloaded{
            [](const signer_response::SignChallenge& r) {
                // Tests for the presence of a value, not its content: an empty signature still
                // prints as Ok.
                return r.signature
                           ? fmt::format("SignChallenge(Ok({}))", codec::quoted(*r.signature))
                           : fmt::format("SignChallenge(Err({}))",
                                         codec::quoted(r.signature.error()));
            },
            [](const signer_response::AccountXpub& r) {
                return r.xpub ? fmt::format("AccountXpub(Ok({}))", r.xpub->to_string())
                              : fmt::format("AccountXpub(Err({}))", codec::quoted(r.xpub.error()));
            },
        },
        response);
}

}  // namespace velmarin_wallet::amp0
