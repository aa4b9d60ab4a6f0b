// Where the server API lives below a server's base URL.
#pragma once

#include <string_view>

namespace velmarin_api {

// The path segment of the server's websocket endpoint, appended after "/" to the base URL. It
// belongs to the server deployment and is set when the program is built.
extern const std::string_view kWsPathSegment;

}  // namespace velmarin_api
