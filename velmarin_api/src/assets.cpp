/*
 * Gives a market type's text by handing it to variant_name.
 */
#include "velmarin_api/src/assets.h"

#include "velmarin_api/src/variant_name.h"

namespace velmarin_api {

std::string_view to_string(MarketType type) {
    return variant_name(type);
}

}  // namespace velmarin_api
