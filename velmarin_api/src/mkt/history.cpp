/*
 * Gives a history status its name through the shared variant_name lookup.
 */
#include "velmarin_api/src/mkt/history.h"

#include "velmarin_api/src/variant_name.h"

namespace velmarin_api::mkt {

std::string_view to_string(HistStatus status) {
    return variant_name(status);
}

}  // namespace velmarin_api::mkt
