/*
 * Turns a swap's final status into its wire name by table lookup.
 */
#include "velmarin_api/src/swap_sessions.h"

#include "velmarin_api/src/variant_name.h"

namespace velmarin_api {

std::string_view to_string(SwapDoneStatus status) {
    return variant_name(status);
}

}  // namespace velmarin_api
