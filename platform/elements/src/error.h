// The one error type of the Liquid layer: what was refused and why, in a fixed English text.
#pragma once

#include <cstddef>
#include <optional>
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
        InvalidPset,         // a PSET that is refused, with the reason
        NotFinalized,        // extraction of a transaction whose inputs are not all final
        Sighash,             // a signature hash that cannot be computed
        // Blinding the outputs of a PSET:
        TooManyInputs,         // more inputs than a surjection proof can cover
        InvalidBlindingInput,  // a blinded input whose spent output cannot be proven
        UnknownOutputValue,    // an output without its explicit amount
        UnknownOutputAsset,    // an output to blind without its explicit asset
        NoBlindingOutput,      // no output carries a blinding key
        Blinding,              // the curve layer could not make a commitment or proof
        InvalidBlinding,       // a commitment or proof that does not hold
    };
    Kind kind;
    std::string text;
    // The input or output that the error is about, for the errors that name one.
    std::optional<std::size_t> index;

    Error(Kind k, std::string t, std::optional<std::size_t> i = std::nullopt)
        : kind(k), text(std::move(t)), index(i) {}

    const std::string& what() const { return text; }
    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace elements
