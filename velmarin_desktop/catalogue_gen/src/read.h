// Reading one catalogue data file: a JSON object from text key to text.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "velmarin_desktop/catalogue_gen/src/source.h"

namespace catalogue_gen {

// The file's rows in file order, duplicates kept (check_catalogue reports them), and its locale
// from its name ("pt-BR.json" -> "pt-BR"). A file that cannot be read, is no JSON object of
// strings, or holds an invisible character written raw gives its faults instead: such characters
// (no-break and zero-width spaces, direction marks, the byte order mark) must be written as \u
// escapes so that a review can see them.
std::expected<SourceFile, std::vector<Diagnostic>> read_source_file(const std::string& path);

}  // namespace catalogue_gen
