/*
 * Reads a reference file line by line and compares it with a catalogue table by position,
 * collecting a message for each difference. Rows are not realigned, so one row inserted early
 * makes the rows after it differ as well.
 */
#include "testing/support/catalogue_reference/src/reference_rows.h"

#include <fmt/format.h>

#include <fstream>

namespace catalogue_reference {

std::vector<std::string> table_differences(
    std::span<const velmarin_desktop::CatalogueLocale> tables, std::string_view locale,
    const std::string& path) {
    std::vector<std::string> out;
    const velmarin_desktop::CatalogueLocale* table = nullptr;
    for (const auto& candidate : tables) {
        // If two tables carry the same code, the last one is used.
        if (candidate.code == locale) table = &candidate;
    }
    if (!table) return {fmt::format("no table for {}", locale)};
    std::ifstream in(path);
    if (!in) return {fmt::format("can't read {}", path)};
    std::size_t row = 0;
    std::string line;
    for (; std::getline(in, line); ++row) {
        // The first tab ends the key, so the text may contain tabs itself. A line without a tab is
        // all key with an empty text.
        std::size_t tab = line.find('\t');
        std::string_view key = std::string_view(line).substr(0, tab);
        std::string_view text =
            tab == std::string::npos ? std::string_view() : std::string_view(line).substr(tab + 1);
        if (row >= table->entries.size()) {
            out.push_back(fmt::format("row {} ({}) is missing from the table", row + 1, key));
            continue;
        }
        const velmarin_desktop::CatalogueEntry& entry = table->entries[row];
        if (entry.key != key || entry.text != text) {
            out.push_back(fmt::format("row {}: the table has {} \"{}\", the reference {} \"{}\"",
                                      row + 1, entry.key, entry.text, key, text));
        }
    }
    // `row` now equals the number of lines read: with 3 lines and 5 entries, rows 4 and 5 are
    // reported here.
    for (; row < table->entries.size(); ++row) {
        out.push_back(fmt::format("row {} ({}) of the table is not in the reference", row + 1,
                                  table->entries[row].key));
    }
    return out;
}

std::vector<std::string> reference_keys(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> keys;
    // A file that can't be opened gives an empty list, whereas table_differences() reports it.
    for (std::string line; std::getline(in, line);) keys.push_back(line.substr(0, line.find('\t')));
    return keys;
}

}  // namespace catalogue_reference
