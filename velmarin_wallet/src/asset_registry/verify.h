// Trust in a registry record: its asset id must derive from its contract and issuance prevout
// under the Elements issuance rules. Pure functions with text errors.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "platform/elements/src/issuance.h"
#include "velmarin_wallet/src/asset_registry/meta.h"

namespace velmarin_wallet::asset_registry {

// What a verified contract says.
struct Issued {
    std::string name;
    std::string domain;
    std::optional<std::string> ticker;  // none when null, missing or empty
    Json contract;                      // the key-sorted copy
    bitcoin::OutPoint prevout;
    std::uint8_t precision = 0;
    friend bool operator==(const Issued&, const Issued&) = default;
};

// A copy with every object's members in key order, at every depth.
Json sorted(const Json& value);

// The SHA-256 of the compact text of the key-sorted contract, as the Liquid issuance hashes it.
// `contract` must be an object.
elements::ContractHash contract_hash(const Json& contract);

std::expected<Issued, std::string> verify_issuance(const AssetId& asset_id, const Json& contract,
                                                   const bitcoin::OutPoint& prevout);

// For a record read back from the cache under `asset_id`: the issuance still derives the key and
// the stored display fields are still the contract's.
std::expected<void, std::string> verify_stored(const AssetId& asset_id, const AssetMeta& meta,
                                               const Issuance& issuance);

}  // namespace velmarin_wallet::asset_registry
