// The 32-byte ids of the Liquid chain that are shown in reverse byte order: asset ids and block
// hashes. Both are held in their internal order, the order in which they are hashed and written.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/base/src/bytes.h"
#include "platform/base/src/hex.h"

namespace elements {

struct AssetId : base::ByteArray<32> {
    using ByteArray::ByteArray;
    // 64 lower-case hex digits in display order.
    std::string to_string() const { return base::to_hex_reversed(span()); }
    // The display form, either case.
    static std::expected<AssetId, base::HexError> parse(std::string_view text) {
        return base::from_hex_fixed<AssetId>(text, /*reversed=*/true);
    }
};

struct BlockHash : base::ByteArray<32> {
    using ByteArray::ByteArray;
    std::string to_string() const { return base::to_hex_reversed(span()); }
    static std::expected<BlockHash, base::HexError> parse(std::string_view text) {
        return base::from_hex_fixed<BlockHash>(text, /*reversed=*/true);
    }
};

}  // namespace elements
