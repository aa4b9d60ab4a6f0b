/*
 * Names a deposit's state through variant_name, with no switch here.
 */
#include "velmarin_api/src/peg.h"

#include "velmarin_api/src/variant_name.h"

namespace velmarin_api {

std::string_view to_string(PegTxState state) {
    return variant_name(state);
}

}  // namespace velmarin_api
