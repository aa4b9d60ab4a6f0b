/*
 * Turns a registry failure into its display text, its debug form and its cause. The index of the
 * active alternative selects a row of one constant table, and shared helpers build the first two
 * strings from that row and the held value.
 */
#include "zorv_registry/src/error.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace zorv_registry::error {
namespace {

// Rows follow the order of the alternatives in Error::kind, because the lookup goes by index
// alone: InvalidTicker has index 9 and takes the tenth row. A new alternative needs its row at the
// same position.
constexpr std::array<zorv_common::detail::VariantEntry, std::variant_size_v<decltype(Error::kind)>>
    kEntries = {{
        {"Generic", ""},
        {"TxidMismatch", "Downloaded transaction txid does not match the requested txid"},
        {"HttpClient", ""},
        {"InvalidDomain", "Invalid domain"},
        {"ContractDoesNotCommitToAssetId", "Contract does not commit to asset id"},
        {"JsonFrom", ""},
        {"InvalidVersion", "Invalid version"},
        {"InvalidPrecision", "Invalid precision"},
        {"InvalidName", "Invalid name"},
        {"InvalidTicker", "Invalid ticker"},
        {"InvalidIssuerPubkey", "Invalid issuer pubkey"},
        {"StdIOError", ""},
        {"Secp256k1", ""},
        {"InvalidContractForAsset", "Given contract does not commit to asset '{}'"},
        {"InvalidIssuanceTxtForAsset", "Given transaction does not contain issuance of asset '{}'"},
    }};

}  // namespace

std::string Error::what() const {
    return zorv_common::detail::table_text(kind, kEntries[kind.index()].text,
                                           zorv_common::detail::NoSpecialText{});
}

std::string Error::debug() const {
    return zorv_common::detail::debug_text(kind, kEntries[kind.index()].name, what());
}

std::optional<std::string> Error::cause() const {
    return zorv_common::detail::wrapped_cause(kind);
}

}  // namespace zorv_registry::error
