// The key-value maps that PSBTs (and Liquid's PSETs) are made of: raw entries with their
// CompactSize key types, proprietary keys, and the order in which a map's entries were read,
// so that a map written back unchanged comes out byte for byte.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/byte_stream.h"
#include "platform/bitcoin/src/error.h"

namespace bitcoin {

// A key: its type and the key data after it.
struct PsbtKey {
    std::uint64_t type = 0;
    base::Bytes data;
    friend auto operator<=>(const PsbtKey&, const PsbtKey&) = default;
    friend bool operator==(const PsbtKey&, const PsbtKey&) = default;
};

struct PsbtPair {
    PsbtKey key;
    base::Bytes value;
    friend bool operator==(const PsbtPair&, const PsbtPair&) = default;
};

// The key type of proprietary entries, the same in every map.
inline constexpr std::uint64_t kPsbtProprietaryType = 0xfc;

// The key data of a proprietary entry: a length-prefixed identifier, a CompactSize subtype and
// the rest of the key.
struct ProprietaryKey {
    base::Bytes identifier;
    std::uint64_t subtype = 0;
    base::Bytes key;

    static std::expected<ProprietaryKey, Error> decode(base::ByteSpan key_data);
    base::Bytes encode() const;
    friend auto operator<=>(const ProprietaryKey&, const ProprietaryKey&) = default;
    friend bool operator==(const ProprietaryKey&, const ProprietaryKey&) = default;
};

// An entry that no field of its map types: a proprietary one (with its key decoded) or one of an
// unknown key type. Such entries are kept in the order they came in and written back unchanged.
struct PsbtExtraEntry {
    PsbtKey key;
    base::Bytes value;
    // The decoded key when `key.type` is the proprietary type.
    std::optional<ProprietaryKey> proprietary;
    friend bool operator==(const PsbtExtraEntry&, const PsbtExtraEntry&) = default;
};

// The value of the proprietary entry of `identifier`, `subtype` and `key`, if there is one.
const base::Bytes* find_proprietary(const std::vector<PsbtExtraEntry>& extras,
                                    base::ByteSpan identifier, std::uint64_t subtype,
                                    base::ByteSpan key = {});

// The keys of a map in the order they were read. It takes no part in comparisons: two maps with
// the same entries are equal whatever order their bytes had.
struct PsbtEntryOrder {
    std::vector<PsbtKey> keys;
    friend bool operator==(const PsbtEntryOrder&, const PsbtEntryOrder&) { return true; }
};

// Reads one map up to and including its separator (a zero key length). InvalidPsbt for a
// duplicate key or an empty key type; UnexpectedEnd when the data ends first.
std::expected<std::vector<PsbtPair>, Error> read_psbt_map(ByteReader& in);

// Writes `pairs` and the separator. The pairs come in their canonical order (by key type, each
// type's entries in key order); those that were read keep the order they were read in, and
// the others follow the entry they come after in the canonical order.
void write_psbt_map(ByteWriter& out, std::vector<PsbtPair> pairs, const PsbtEntryOrder& order);

// The InvalidPsbt error.
Error invalid_psbt(std::string text);

}  // namespace bitcoin
