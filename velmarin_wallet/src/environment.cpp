/*
 * Looks up environment variables, either directly in the process or through a getter, where a
 * value that is not UTF-8 counts as unset.
 */
#include "velmarin_wallet/src/environment.h"

#include <cstdlib>

#include "platform/codec/src/utf8.h"

namespace velmarin_wallet::environment {

std::optional<std::string> process(std::string_view name) {
    // getenv needs a zero-terminated name, which a string_view does not promise, hence the
    // temporary string.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> text(const Getter& get, std::string_view name) {
    auto value = get(name);
    if (!value || !codec::is_valid_utf8(*value)) return std::nullopt;
    return value;
}

}  // namespace velmarin_wallet::environment
