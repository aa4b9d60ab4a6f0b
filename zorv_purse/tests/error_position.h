// The position of an error variant, for tables of expected outcomes.
#pragma once

#include "zorv_purse/src/error.h"

namespace zorv_purse::error::testing {

template <class T>
constexpr int position() {
    return static_cast<int>(zorv_common::detail::alternative_index<T, ErrorKind>::value);
}

// The outcome of an accepted text.
inline constexpr int kAccepted = -1;

}  // namespace zorv_purse::error::testing
