// Values fixed when the program is built. They live in one small generated source, so that a
// new commit rebuilds only that file.
#pragma once

#include <string_view>

namespace velmarin_desktop::build_info {

// "0.1.0"
std::string_view version();
// The first seven hexadecimal digits of the built commit, or "unknown" outside a repository.
std::string_view commit();
// The operating system and the processor the program was built for: "linux", "x86_64".
std::string_view os();
std::string_view processor();

}  // namespace velmarin_desktop::build_info
