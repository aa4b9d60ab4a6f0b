// The registry service's record of an asset, as it is read, and how an accepted record becomes the
// AssetMeta that the registry keeps.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "velmarin_wallet/src/asset_registry/meta.h"

namespace velmarin_wallet::asset_registry {

struct Prevout {
    bitcoin::Txid txid;
    std::uint32_t vout = 0;
};

struct IconRef {
    std::string href;  // below the service's base URL
};

struct Admin {
    bool malicious = false;
    bool delisted = false;
};

struct Record {
    AssetId asset_id;
    Json contract;
    std::optional<Prevout> issuance_prevout;
    std::optional<IconRef> icon;
    std::optional<std::string> status;  // only "deregistered" is looked at
    std::optional<Admin> admin;
};

// The typed view of a contract.
struct Entity {
    std::string domain;
};

struct Contract {
    std::string name;
    std::uint8_t precision = 0;
    std::optional<std::string> ticker;
    Entity entity;
};

std::expected<Record, std::string> read_record(std::string_view json);
std::expected<Contract, std::string> read_contract(std::string_view json);

// The icon hash of an "href" of the form "/v2/assets/<id>/icon/<hash>.png", with the hash in
// lower-case hex; none for anything else.
std::optional<IconHash> icon_from_href(std::string_view href, const AssetId& asset_id);

// The record of a 200 answer for `asset_id`, checked and verified, or the reason it is refused.
std::expected<AssetMeta, std::string> accept_record(const AssetId& asset_id, std::string_view body,
                                                    std::optional<std::string> last_modified,
                                                    Time now);

}  // namespace velmarin_wallet::asset_registry
