// Comparison whose running time does not depend on where two values differ.
#pragma once

#include "platform/base/src/bytes.h"

namespace crypto {

// Whether `a` and `b` hold the same bytes. For MACs and tags; a difference in length is not
// hidden (lengths are public) and gives false.
bool constant_time_equal(base::ByteSpan a, base::ByteSpan b);

}  // namespace crypto
