// Invariants: a broken one is a bug, logged with its short message ("must exist") and fatal.
#pragma once

#include <source_location>
#include <string_view>

namespace base {

// Logs `message` with its source location at error level, flushes the log and aborts.
[[noreturn]] void fail(std::string_view message,
                       std::source_location where = std::source_location::current());

}  // namespace base

// Aborts with `message` when `condition` is false.
#define VM_ASSERT(condition, message) ((condition) ? static_cast<void>(0) : ::base::fail(message))
