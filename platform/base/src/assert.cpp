/*
 * Ends the process on a broken invariant, flushing the log first because abort runs no
 * destructors.
 */
#include "platform/base/src/assert.h"

#include <cstdlib>

#include "platform/base/src/log.h"

namespace base {

void fail(std::string_view message, std::source_location where) {
    VM_LOG_TO("panic", log::Level::Error, "{} at {}:{}", message, where.file_name(), where.line());
    log::flush();
    std::abort();
}

}  // namespace base
