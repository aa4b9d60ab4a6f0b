#include "velmarin_wallet/src/amp0/error.h"

#include "platform/base/src/overloaded.h"

namespace velmarin_wallet::amp0 {

std::string Error::what() const {
    return std::visit(
        base::Overloaded{
            [](const error::Protocol& e) { return "protocol error: " + e.text; },
            [](const error::Backend& e) { return "backend error: " + e.text; },
            [](const error::Signer& e) { return "signer error: " + e.text; },
            [](const error::Transaction& e) { return "transaction error: " + e.text; },
            [](const error::Timeout&) { return std::string("request timeout"); },
            [](const error::NotConnected&) { return std::string("not connected"); },
            [](const error::Connection& e) { return "connection error: " + e.text; },
        },
        static_cast<const variant&>(*this));
}

}  // namespace velmarin_wallet::amp0
