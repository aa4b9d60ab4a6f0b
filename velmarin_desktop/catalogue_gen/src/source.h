// A text catalogue as its data files give it: one file per locale, each a list of key and text.
#pragma once

#include <string>
#include <vector>

namespace catalogue_gen {

struct SourceRow {
    std::string key;
    std::string text;
    friend bool operator==(const SourceRow&, const SourceRow&) = default;
};

struct SourceFile {
    std::string path;             // as given, for messages
    std::string locale;           // the file's name without ".json"
    std::vector<SourceRow> rows;  // in file order
};

// What is wrong with a catalogue, shown as "<path>: <key>: <reason>" (no key part when the fault
// is the file's own).
struct Diagnostic {
    std::string path;
    std::string key;
    std::string reason;

    std::string what() const;
    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// The locale whose texts define the keys and the placeholders of every other locale.
inline constexpr const char* kReferenceLocale = "en";

}  // namespace catalogue_gen
