// The one error type of the Liquid layer: what was refused and why, in a fixed English text.
#pragma once

#include <string>
#include <utility>

namespace elements {

struct Error {
    enum class Kind {
        InvalidTransaction,  // bytes that are no Liquid transaction
        InvalidBlockHeader,  // bytes that are no Liquid block header
        InvalidAddress,      // an address text that does not decode, or of no Liquid network
        WrongNetwork,        // an address of another Liquid network than the one asked for
        NoAddressForm,       // a script that no address pays
        InvalidKey,          // a key or tweak that the curve layer refuses
        Unblind,             // an output that the given key does not open, or opens to a lie
    };
    Kind kind;
    std::string text;

    Error(Kind k, std::string t) : kind(k), text(std::move(t)) {}

    const std::string& what() const { return text; }
    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace elements
