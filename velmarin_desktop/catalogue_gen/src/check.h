// The rules every catalogue file is held to before it becomes code.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velmarin_catalogue_gen/source.h"

namespace catalogue_gen {

// The placeholder names of a text, in order of occurrence, repeats included; or why the text's
// placeholders are malformed (a "%" that opens none, an unclosed "%{", a name that is not
// snake_case).
std::expected<std::vector<std::string>, std::string> placeholder_names(std::string_view text);

// Every fault of a catalogue, in file and row order; empty when it may be generated. Each file on
// its own: well-formed keys of two or three snake_case segments, in strictly ascending byte order
// (so none twice); texts of valid UTF-8, not empty, without white space at either end, without
// control characters (line breaks, tabs), ASCII double quotes or "..." for "…", and with
// well-formed placeholders. Across files: one file per locale, the reference locale "en" among
// them, every locale holding exactly its keys, each text with exactly the placeholder names of its
// English text; and keys that make distinct accessors.
std::vector<Diagnostic> check_catalogue(const std::vector<SourceFile>& files);

}  // namespace catalogue_gen
