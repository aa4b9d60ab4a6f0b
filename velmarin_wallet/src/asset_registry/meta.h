// What the registry knows of one Liquid asset, and a network's whole registry state, with the one
// JSON text they have: the cache file "assets.json" and the built-in snapshots.
#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/codec/src/json/ordered_value.h"
#include "platform/elements/src/chain_ids.h"
#include "velmarin_types/src/asset_precision.h"

namespace velmarin_wallet::asset_registry {

using Json = codec::json::OrderedValue;
using Time = std::chrono::system_clock::time_point;
using elements::AssetId;
using velmarin_types::asset_precision::AssetPrecision;

// The SHA-256 digest of an icon file. Its text is 64 lower-case hex digits in byte order (not
// reversed); it names the icon at the service, in the built-in set and in the cache.
struct IconHash : base::ByteArray<32> {
    using ByteArray::ByteArray;
    static IconHash of(base::ByteSpan bytes);
    // Either case; none unless the text decodes to exactly 32 bytes.
    static std::optional<IconHash> from_hex(std::string_view text);
    std::string to_string() const;
};

struct Flags {
    bool malicious = false;
    bool delisted = false;
    bool deregistered = false;
    bool any() const { return malicious || delisted || deregistered; }
    friend bool operator==(const Flags&, const Flags&) = default;
};

// What ties a record to its asset id: the issuer's contract and the output the issuance spent.
struct Issuance {
    Json contract;
    bitcoin::OutPoint prevout;
    friend bool operator==(const Issuance&, const Issuance&) = default;
};

struct AssetMeta {
    AssetId asset_id;
    std::string name;
    std::optional<std::string> ticker;
    AssetPrecision precision;
    std::string domain;
    std::optional<IconHash> icon;
    Flags flags;
    Time fetched_at{};
    std::optional<std::string> last_modified;  // sent back as If-Modified-Since
    std::optional<Issuance> issuance;
    friend bool operator==(const AssetMeta&, const AssetMeta&) = default;
};

struct Snapshot {
    std::map<AssetId, AssetMeta> assets;
    std::map<AssetId, Time> missing;  // ids the service does not know, with when it said so
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The compact JSON text; fails only for a time before 1970.
std::expected<std::string, std::string> write_snapshot(const Snapshot& snapshot);
// Any whitespace between tokens; unknown members skipped at every level; nothing partial on error.
std::expected<Snapshot, std::string> read_snapshot(std::string_view text);

}  // namespace velmarin_wallet::asset_registry
