// Compares a generated text catalogue table with reference rows kept apart from its data file
// (key, a tab, the text, one row a line), so that a fault in the data or in its generation shows.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmarin_desktop/src/translation_store.h"

namespace catalogue_reference {

// Every difference between the locale's table in `tables` and the rows of the file at `path`, one
// line each; empty when they hold the same rows in the same order, byte for byte.
std::vector<std::string> table_differences(
    std::span<const velmarin_desktop::CatalogueLocale> tables, std::string_view locale,
    const std::string& path);

// The keys of the reference rows at `path`, in their order.
std::vector<std::string> reference_keys(const std::string& path);

}  // namespace catalogue_reference
