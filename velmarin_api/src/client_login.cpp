#include "velmarin_api/client_login.h"

#include "velmarin_api/variant_name.h"

namespace velmarin_api {

std::string_view to_string(DeviceState state) {
    return variant_name(state);
}

}  // namespace velmarin_api
