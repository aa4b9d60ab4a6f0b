// The C++ names that the generated accessors take from text keys.
#pragma once

#include <string>
#include <string_view>

namespace catalogue_gen {

// A key segment or placeholder name as a C++ identifier: itself, or with a trailing "_" when it is
// a C++ keyword (settings.electrum.default -> default_).
std::string cpp_identifier(std::string_view name);

// The type of an accessor's placeholder values: the last key segment in PascalCase plus "Args"
// (save_failed -> SaveFailedArgs).
std::string args_type_name(std::string_view last_segment);

}  // namespace catalogue_gen
