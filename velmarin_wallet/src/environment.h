// The process environment as the settings read it: through a getter that tests can replace.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmarin_wallet::environment {

// The value of the variable `name` as its bytes, or nothing when it is not set.
using Getter = std::function<std::optional<std::string>(std::string_view name)>;

// Reads the process's own environment.
std::optional<std::string> process(std::string_view name);

// The value of `name` when it is set and is UTF-8 text; nothing otherwise.
std::optional<std::string> text(const Getter& get, std::string_view name);

}  // namespace velmarin_wallet::environment
