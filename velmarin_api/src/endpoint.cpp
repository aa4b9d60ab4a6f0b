#include "velmarin_api/src/endpoint.h"

#include "generated/deployment.h"

namespace velmarin_api {

// Given by the build (VELMARIN_SERVER_WS_PATH).
const std::string_view kWsPathSegment = deployment::kServerWsPath;

}  // namespace velmarin_api
