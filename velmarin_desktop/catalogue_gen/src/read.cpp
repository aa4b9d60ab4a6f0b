/*
 * Turns one JSON file of keys and texts into rows, or into a list of faults. The raw bytes are
 * scanned for invisible characters first, because once JSON is decoded a raw character and its
 * escape look the same. Then the JSON reader walks the object and collects the rows. Both steps
 * add to one fault list, and the rows are returned only if it stays empty.
 */
#include "velmarin_desktop/catalogue_gen/src/read.h"

#include <filesystem>

#include "platform/base/src/file.h"
#include "platform/codec/src/json/reader.h"

namespace catalogue_gen {

namespace {

// Data files are at most a few hundred kilobytes; anything far larger is not one.
constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;

// Characters that look like a blank, or like nothing, in an editor and a diff; written raw they
// would slip through review (the no-break space before a French colon, say).
struct Invisible {
    std::string_view bytes;
    const char* name;
};
// Matched as UTF-8 bytes, two for U+00A0 and three for each of the others. No entry is the
// beginning of another, so at most one matches at a given position.
constexpr Invisible kInvisible[] = {
    {"\u00a0", "U+00A0 (no-break space)"},
    {"\u2007", "U+2007 (figure space)"},
    {"\u2009", "U+2009 (thin space)"},
    {"\u200a", "U+200A (hair space)"},
    {"\u200b", "U+200B (zero-width space)"},
    {"\u200c", "U+200C (zero-width non-joiner)"},
    {"\u200d", "U+200D (zero-width joiner)"},
    {"\u200e", "U+200E (left-to-right mark)"},
    {"\u200f", "U+200F (right-to-left mark)"},
    {"\u202a", "U+202A (direction embedding)"},
    {"\u202b", "U+202B (direction embedding)"},
    {"\u202c", "U+202C (direction pop)"},
    {"\u202d", "U+202D (direction override)"},
    {"\u202e", "U+202E (direction override)"},
    {"\u202f", "U+202F (narrow no-break space)"},
    {"\u2060", "U+2060 (word joiner)"},
    {"\u2066", "U+2066 (direction isolate)"},
    {"\u2067", "U+2067 (direction isolate)"},
    {"\u2068", "U+2068 (direction isolate)"},
    {"\u2069", "U+2069 (direction isolate)"},
    {"\ufeff", "U+FEFF (byte order mark)"},
};

// The key of a row written on one line ("  \"a.b\": ..."), or "" for any other line.
std::string key_on_line(std::string_view line) {
    // Skipping the brace and the comma as well finds the key of a row that shares its line with
    // the opening brace.
    std::size_t open = line.find_first_not_of(" \t{,");
    if (open == std::string_view::npos || line[open] != '"') return {};
    std::size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos) return {};
    // For a line of two spaces and then "a.b": the quotes stand at 2 and 6, so three characters
    // from 3 on are taken: a.b.
    return std::string(line.substr(open + 1, close - open - 1));
}

void find_raw_invisible(const std::string& path, std::string_view text,
                        std::vector<Diagnostic>& out) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
            continue;
        }
        for (const Invisible& c : kInvisible) {
            if (text.substr(i, c.bytes.size()) == c.bytes) {
                // Cut from the start of the line, not from i, because the key usually stands
                // before the character found.
                std::string_view rest = text.substr(line_start);
                out.push_back({path, key_on_line(rest.substr(0, rest.find('\n'))),
                               "line " + std::to_string(line) + " column " +
                                   std::to_string(i - line_start + 1) + ": a raw " + c.name +
                                   "; write it as a \\u escape"});
            }
        }
    }
}

}  // namespace

// A file that cannot be read gives a single fault at once. Otherwise the result can hold several
// raw characters and, after them, at most one JSON fault, since parsing stops at its first error.
std::expected<SourceFile, std::vector<Diagnostic>> read_source_file(const std::string& path) {
    auto bytes = base::read_file(path, kMaxFileSize);
    if (!bytes) return std::unexpected(std::vector<Diagnostic>{{path, "", bytes.error().what()}});
    std::string text(bytes->begin(), bytes->end());

    std::vector<Diagnostic> faults;
    find_raw_invisible(path, text, faults);

    SourceFile file{path, std::filesystem::path(path).stem().string(), {}};
    codec::json::Reader reader(text);
    std::string key;
    bool ok = reader.begin_object("an object from text key to text");
    bool more = ok;
    while (ok && more) {
        std::string_view next;
        // Cleared before the next key is read, so that an error there is not blamed on the row
        // before it.
        key.clear();
        ok = reader.next_key(next, more);
        if (!ok || !more) break;
        key = next;
        std::string value;
        // A failure here leaves the key set, so the fault names the row whose text is bad.
        ok = reader.read_colon() && reader.read_string(value, "a text");
        if (ok) file.rows.push_back({key, std::move(value)});
    }
    if (ok) {
        key.clear();
        ok = reader.finish();
    }
    if (!ok) faults.push_back({path, key, reader.error().what()});
    // A file that parses well is still refused if the scan found a raw invisible character.
    if (!faults.empty()) return std::unexpected(std::move(faults));
    return file;
}

}  // namespace catalogue_gen
