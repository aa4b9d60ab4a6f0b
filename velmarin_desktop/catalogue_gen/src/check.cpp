/*
 * Checks translated text catalogues and collects the findings in a list instead of stopping at the
 * first. Each file is first checked alone for its keys, their order and its texts; then the
 * reference locale's keys are tested for clashing accessor names, and the other locales are
 * compared with it key by key and placeholder by placeholder. The rows travel between these steps
 * as pointers into the caller's files, which must stay unchanged during the call.
 */
#include "velmarin_desktop/catalogue_gen/src/check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "velmarin_desktop/catalogue_gen/src/identifiers.h"

namespace catalogue_gen {

namespace {

bool is_snake_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Serves both key segments and placeholder names. The empty string is refused first, which also
// makes reading s[0] valid; "2nd" and "_a" fail on their first character.
bool is_snake_case(std::string_view s) {
    if (s.empty() || !(s[0] >= 'a' && s[0] <= 'z')) return false;
    for (char c : s) {
        if (!is_snake_char(c)) return false;
    }
    return true;
}

// Gives at least one part, and keeps empty ones: "a..b" becomes "a", "" and "b". The parts are
// views into s, so they live no longer than its characters.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    while (true) {
        std::size_t at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

// Empty segments from a leading, trailing or doubled dot are refused by is_snake_case, so "a.b"
// passes while "a" and "a..b" do not.
bool is_valid_key(std::string_view key) {
    std::vector<std::string_view> segments = split(key, '.');
    if (segments.size() < 2 || segments.size() > 3) return false;
    for (std::string_view segment : segments) {
        if (!is_snake_case(segment)) return false;
    }
    return true;
}

}  // namespace

// Overlong forms, surrogates and values above U+10FFFF are no valid UTF-8 either.
std::optional<std::vector<char32_t>> decode_utf8(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        auto byte = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the length of the sequence; 0 marks a byte that cannot
        // start one, such as a stray continuation byte.
        std::size_t length = byte < 0x80         ? 1
                             : byte >> 5 == 0x6  ? 2
                             : byte >> 4 == 0xE  ? 3
                             : byte >> 3 == 0x1E ? 4
                                                 : 0;
        if (length == 0 || i + length > s.size()) return std::nullopt;
        // The shifted mask keeps the payload bits of the lead byte, and each further byte adds
        // six. For E2 80 A6 the length is 3 and the mask 0x0F, so cp goes 0x2, 0x80, 0x2026.
        char32_t cp = length == 1 ? byte : byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(s[i + k]);
            if (next >> 6 != 0x2) return std::nullopt;
            cp = cp << 6 | (next & 0x3F);
        }
        // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to
        // 0, which is below 0x80, and is refused as overlong.
        constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return std::nullopt;
        }
        out.push_back(cp);
        i += length;
    }
    return out;
}

namespace {

// Includes 0xFEFF, the byte order mark, which Unicode itself does not class as white space.
bool is_white_space(char32_t cp) {
    return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

bool is_control(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

}  // namespace

// Returns the first fault only, or nullopt for an acceptable text. The order matters: decoding
// must succeed before code points can be examined, and the empty text must be ruled out before
// front() and back() are used.
std::optional<std::string> text_fault(std::string_view text) {
    std::optional<std::vector<char32_t>> cps = decode_utf8(text);
    if (!cps) return "the text is not valid UTF-8";
    if (cps->empty()) return "the text is empty";
    if (is_white_space(cps->front()) || is_white_space(cps->back())) {
        return "the text begins or ends with white space";
    }
    for (char32_t cp : *cps) {
        if (is_control(cp)) {
            return "the text holds a line break, a tab or another control character";
        }
        if (cp == '"') return "the text holds a double quote";
    }
    if (text.find("...") != std::string_view::npos) {
        return "the text writes three full stops; an ellipsis is the one character …";
    }
    if (auto names = placeholder_names(text); !names) return names.error();
    return std::nullopt;
}

namespace {

// A set drops repeats, so a translation may use a placeholder more or fewer times than the English
// text as long as the names agree. A malformed text counts as having no names; text_fault reports
// it separately.
std::set<std::string> name_set(std::string_view text) {
    auto names = placeholder_names(text);
    if (!names) return {};
    return {names->begin(), names->end()};
}

std::string list_placeholders(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ", ";
        out += "%{" + name + "}";
    }
    return out;
}

// Faults of one file on its own. Returns its well-formed rows by key.
std::map<std::string, const SourceRow*> check_file(const SourceFile& file,
                                                   std::vector<Diagnostic>& out) {
    std::map<std::string, const SourceRow*> rows;
    // The last row accepted into the map; rows with a bad or repeated key are skipped and do not
    // shift the comparison.
    const SourceRow* previous = nullptr;
    for (const SourceRow& row : file.rows) {
        if (!is_valid_key(row.key)) {
            out.push_back({file.path, row.key,
                           "a key is two or three dotted segments of a-z, 0-9 and _, each "
                           "beginning with a letter"});
            continue;
        }
        if (rows.contains(row.key)) {
            out.push_back({file.path, row.key, "the key occurs twice"});
            continue;
        }
        // Compares with the direct predecessor, not the greatest key so far: for c.x, a.x, b.x
        // only a.x is reported. The order is by bytes, so a.b.c comes before a.b_c.
        if (previous && row.key < previous->key) {
            out.push_back(
                {file.path, row.key,
                 "the keys are not in ascending order: this one comes before " + previous->key});
        }
        if (auto fault = text_fault(row.text)) out.push_back({file.path, row.key, *fault});
        // A row with a faulty text is still recorded, otherwise its key would also be reported as
        // missing.
        rows.emplace(row.key, &row);
        previous = &row;
    }
    return rows;
}

bool is_valid_locale(std::string_view code) {
    if (code.empty() || code.front() == '-' || code.back() == '-') return false;
    for (char c : code) {
        bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Keys must make distinct accessors: no key's accessor may be another key's namespace (a.b beside
// a.b.c), and no two names may come out the same (a keyword's trailing "_", a PascalCase type).
void check_accessor_names(const std::string& path,
                          const std::map<std::string, const SourceRow*>& rows,
                          std::vector<Diagnostic>& out) {
    std::map<std::string, std::string> made;    // function or type name -> the key that made it
    std::map<std::string, std::string> scopes;  // namespace name -> a key that made it
    for (const auto& [key, row] : rows) {
        std::vector<std::string_view> segments = split(key, '.');
        std::string scope;
        // Registers each enclosing scope but not the last segment. If cpp_identifier leaves the
        // names unchanged, a.b.c adds "a" and "a::b" here, and its accessor becomes "a::b::c".
        for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
            scope += (i ? "::" : "") + cpp_identifier(segments[i]);
            scopes.emplace(scope, key);
        }
        // A key claims two names in its scope, one from cpp_identifier and one from
        // args_type_name, and either may clash. After the first clash the loop ends, so a key gets
        // one such finding.
        for (const std::string& name : {scope + "::" + cpp_identifier(segments.back()),
                                        scope + "::" + args_type_name(segments.back())}) {
            auto [it, inserted] = made.emplace(name, key);
            if (!inserted) {
                out.push_back({path, key, "the key makes the same accessor name as " + it->second});
                break;
            }
        }
    }
    // Runs after the scopes are complete: a.b sorts before a.b.c, so when a.b is handled the
    // namespace it clashes with is not yet known.
    for (const auto& [name, key] : made) {
        if (auto it = scopes.find(name); it != scopes.end()) {
            out.push_back({path, key,
                           "the key makes the accessor name " + name + ", which the key " +
                               it->second + " uses as a namespace"});
        }
    }
}

}  // namespace

// Names come back in text order with repeats kept; the first malformed placeholder ends the scan
// with an error. A literal percent sign has no accepted spelling, so "100%" and "%%" are both
// refused.
std::expected<std::vector<std::string>, std::string> placeholder_names(std::string_view text) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 >= text.size() || text[i + 1] != '{') {
            return std::unexpected("the text holds a % that opens no placeholder");
        }
        std::size_t close = text.find('}', i + 2);
        if (close == std::string_view::npos) {
            return std::unexpected("the text holds a %{ that no } closes");
        }
        // For "%{count} left", i is 0 and close is 7, so five characters from position 2 give
        // "count". "%{}" gives an empty name, which is refused next.
        std::string_view name = text.substr(i + 2, close - i - 2);
        if (!is_snake_case(name)) {
            return std::unexpected("the placeholder %{" + std::string(name) +
                                   "} is not a snake_case name");
        }
        names.emplace_back(name);
        // The loop's own increment then steps past the closing brace.
        i = close;
    }
    return names;
}

std::vector<Diagnostic> check_catalogue(const std::vector<SourceFile>& files,
                                        const ExtraKeys& extra) {
    std::vector<Diagnostic> out;
    std::map<std::string, const SourceFile*> by_locale;
    // Keyed by file rather than locale, so a second file for one locale keeps its own rows.
    std::map<const SourceFile*, std::map<std::string, const SourceRow*>> rows;
    // A file with a bad or repeated locale still has its rows checked, but stays out of by_locale
    // and so out of the comparison below.
    for (const SourceFile& file : files) {
        if (!is_valid_locale(file.locale)) {
            out.push_back({file.path, "", "the file name is no locale code (letters, digits, -)"});
        } else if (auto [it, inserted] = by_locale.emplace(file.locale, &file); !inserted) {
            out.push_back(
                {file.path, "",
                 "a second file for the locale " + file.locale + ", beside " + it->second->path});
        }
        rows[&file] = check_file(file, out);
    }
    // Without the reference there is nothing to compare with, so only the findings about single
    // files are returned.
    auto reference = by_locale.find(kReferenceLocale);
    if (reference == by_locale.end()) {
        out.push_back({"catalogue", "",
                       std::string("no file for the locale ") + kReferenceLocale +
                           ", which every other follows"});
        return out;
    }
    const SourceFile& english = *reference->second;
    const auto& english_rows = rows[&english];
    check_accessor_names(english.path, english_rows, out);

    for (const auto& [locale, file] : by_locale) {
        if (file == &english) continue;
        const auto& own = rows[file];
        for (const auto& [key, english_row] : english_rows) {
            auto it = own.find(key);
            if (it == own.end()) {
                out.push_back({file->path, key, "the key is missing (en.json has it)"});
                continue;
            }
            std::set<std::string> expected = name_set(english_row->text);
            std::set<std::string> got = name_set(it->second->text);
            // This extra hides the parameter of the same name until the end of the loop body;
            // may_extend below reads the parameter again.
            std::set<std::string> missing, extra;
            for (const std::string& name : expected) {
                if (!got.contains(name)) missing.insert(name);
            }
            for (const std::string& name : got) {
                if (!expected.contains(name)) extra.insert(name);
            }
            if (!missing.empty()) {
                out.push_back({file->path, key,
                               "the text lacks the placeholder " + list_placeholders(missing) +
                                   " of the English text"});
            }
            if (!extra.empty()) {
                out.push_back({file->path, key,
                               "the text has the placeholder " + list_placeholders(extra) +
                                   ", which the English text does not have"});
            }
        }
        // Only the locales listed in the parameter may hold keys that English lacks, and only
        // inside its namespace. The added dot keeps the match to a whole segment: the namespace
        // "kit" admits "kit.ok" but not "kitchen.ok".
        bool may_extend =
            !extra.name_space.empty() &&
            std::find(extra.locales.begin(), extra.locales.end(), locale) != extra.locales.end();
        for (const auto& [key, row] : own) {
            if (english_rows.contains(key)) continue;
            if (may_extend && key.starts_with(extra.name_space + ".")) continue;
            out.push_back({file->path, key, "the key is not in en.json"});
        }
    }
    return out;
}

}  // namespace catalogue_gen
