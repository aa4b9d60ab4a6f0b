// Reading growable records: stored values whose record may since have gained trailing fields.
#pragma once

#include <cstddef>
#include <expected>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/compact/codec.h"

namespace velmarin_wallet::kv_value {

// How many trailing fields a stored value may lack: each missing field reads at least one of
// these zero bytes.
inline constexpr std::size_t kExtendablePadding = 64;

// Reads `stored` followed by 64 zero bytes as a T; whatever is left after the record is
// ignored. A value written before fields were appended reads them as zero (0, false, absent,
// empty), and one written with more fields reads too. So fields are only ever appended to such a
// record, and a field's zero value must mean that it is not set.
template <class T>
std::expected<T, codec::compact::Error> decode_extendable(base::ByteSpan stored) {
    base::Bytes padded(stored.begin(), stored.end());
    padded.resize(stored.size() + kExtendablePadding, 0);
    return codec::compact::decode<T>(padded);
}

}  // namespace velmarin_wallet::kv_value
