#include "velmarin_api/src/endpoint.h"

namespace velmarin_api {

// Given by the build (VELMARIN_SERVER_WS_PATH).
const std::string_view kWsPathSegment = VELMARIN_SERVER_WS_PATH;

}  // namespace velmarin_api
