// The key by which Electrum servers index scripts: the SHA-256 of the script's bytes, written
// in hex in reverse byte order.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/base/src/bytes.h"
#include "platform/base/src/hex.h"

namespace electrum {

struct ScriptHash : base::ByteArray<32> {
    using ByteArray::ByteArray;
    // The protocol's text: 64 lower-case hex digits, bytes reversed.
    std::string to_string() const;
    // The protocol's text, either case.
    static std::expected<ScriptHash, base::HexError> parse(std::string_view text);
};

// The script hash of `script` (its raw bytes, without a length prefix).
ScriptHash script_hash(base::ByteSpan script);

// A script's status as a server reports it: the SHA-256 of its history, in plain hex order.
// Only equality means anything.
struct ScriptStatus : base::ByteArray<32> {
    using ByteArray::ByteArray;
    std::string to_string() const { return base::to_hex(span()); }
};

}  // namespace electrum
