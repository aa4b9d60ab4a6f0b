/*
 * Gives a device state's text by handing it to variant_name.
 */
#include "velmarin_api/src/client_login.h"

#include "velmarin_api/src/variant_name.h"

namespace velmarin_api {

std::string_view to_string(DeviceState state) {
    return variant_name(state);
}

}  // namespace velmarin_api
