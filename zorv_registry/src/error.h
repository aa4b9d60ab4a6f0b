// The failures of the asset-registry checks.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "zorv_common/src/error_variant.h"

namespace zorv_registry::error {

using zorv_common::TextVariant;
using zorv_common::UnitVariant;
using zorv_common::WrappedError;

struct Generic : TextVariant {};
struct TxidMismatch : UnitVariant {};
struct HttpClient : WrappedError {
    using WrappedError::WrappedError;
};
struct InvalidDomain : UnitVariant {};
struct ContractDoesNotCommitToAssetId : UnitVariant {};
struct JsonFrom : WrappedError {
    using WrappedError::WrappedError;
};
struct InvalidVersion : UnitVariant {};
struct InvalidPrecision : UnitVariant {};
struct InvalidName : UnitVariant {};
struct InvalidTicker : UnitVariant {};
struct InvalidIssuerPubkey : UnitVariant {};
struct StdIOError : WrappedError {
    using WrappedError::WrappedError;
};
struct Secp256k1 : WrappedError {
    using WrappedError::WrappedError;
};
// Carry the asset id in text form.
struct InvalidContractForAsset : TextVariant {};
struct InvalidIssuanceTxtForAsset : TextVariant {};

struct Error {
    std::variant<Generic, TxidMismatch, HttpClient, InvalidDomain, ContractDoesNotCommitToAssetId,
                 JsonFrom, InvalidVersion, InvalidPrecision, InvalidName, InvalidTicker,
                 InvalidIssuerPubkey, StdIOError, Secp256k1, InvalidContractForAsset,
                 InvalidIssuanceTxtForAsset>
        kind;

    // The display text, such as "Invalid ticker".
    std::string what() const;
    // The variant's name, then its display text in parentheses when it carries values.
    std::string debug() const;
    // A wrapping variant gives the wrapped failure's own cause; the others give none.
    std::optional<std::string> cause() const;

    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace zorv_registry::error
