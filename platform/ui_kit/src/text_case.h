// Unicode case conversion of UTF-8 texts, with the full mappings (a German sharp s upper-cases to
// "SS"), for labels that show their text in capitals.
#pragma once

#include <string>
#include <string_view>

namespace ui_kit {

std::string upper_case(std::string_view utf8);

}  // namespace ui_kit
