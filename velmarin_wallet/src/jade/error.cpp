/*
 * Renders a Jade failure as text, what() for messages and debug() for a structural form. Both
 * visit the same four alternatives, so a new kind of error does not compile until each has a
 * handler for it.
 */
#include "velmarin_wallet/src/jade/error.h"

#include <fmt/format.h>

#include "platform/base/src/overloaded.h"
#include "platform/codec/src/display.h"

namespace velmarin_wallet::jade {

std::string Error::what() const {
    return std::visit(base::Overloaded{
                          [](const error::Jade& e) {
                              // The code is the device's own number, passed on without
                              // interpretation.
                              return fmt::format("Jade error {}: {}", e.code, e.message);
                          },
                          [](const error::Protocol& e) { return "protocol error: " + e.text; },
                          [](const error::Timeout&) { return std::string("request timeout"); },
                          [](const error::Disconnected&) { return std::string("device not open"); },
                      },
                      static_cast<const variant&>(*this));
}

std::string Error::debug() const {
    using ::codec::quoted;
    return std::visit(
        base::Overloaded{
            [](const error::Jade& e) {
                // quoted marks where device text begins and ends, so it cannot be confused with
                // the surrounding fields.
                return fmt::format("Jade {{ code: {}, message: {} }}", e.code, quoted(e.message));
            },
            [](const error::Protocol& e) { return "Protocol(" + quoted(e.text) + ")"; },
            [](const error::Timeout&) { return std::string("Timeout"); },
            [](const error::Disconnected&) { return std::string("Disconnected"); },
        },
        static_cast<const variant&>(*this));
}

}  // namespace velmarin_wallet::jade
