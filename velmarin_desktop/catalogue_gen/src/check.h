// The rules every catalogue file is held to before it becomes code.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmarin_desktop/catalogue_gen/src/source.h"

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
// Keys that some locales may hold beyond the reference's: the component kit's own texts, which
// the UI catalogue carries under the kit's namespace for the locales whose kit lacks them.
struct ExtraKeys {
    std::string name_space;            // empty: no locale may hold keys of its own
    std::vector<std::string> locales;  // the locales that may
};
std::vector<Diagnostic> check_catalogue(const std::vector<SourceFile>& files,
                                        const ExtraKeys& extra = {});

// The reason a text breaks a rule of its own (encoding, blanks at either end, control characters,
// double quotes, three full stops, malformed placeholders), or nothing.
std::optional<std::string> text_fault(std::string_view text);

// Decodes UTF-8 into code points; nothing when the bytes are no valid UTF-8.
std::optional<std::vector<char32_t>> decode_utf8(std::string_view s);

}  // namespace catalogue_gen
