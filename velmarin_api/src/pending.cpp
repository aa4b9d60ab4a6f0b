/*
 * Turns any payload into a named read error, unless skipping it already fails first.
 */
#include "velmarin_api/pending.h"

#include <fmt/format.h>

namespace velmarin_api::detail {

bool fail_pending(codec::json::Reader& r, std::string_view name) {
    if (!r.skip_value()) return false;
    return r.fail_value(fmt::format("reading `{}` is not supported", name));
}

}  // namespace velmarin_api::detail
