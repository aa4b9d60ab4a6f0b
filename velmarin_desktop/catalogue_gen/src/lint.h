// The strict rules of the translated catalogues, beyond what the generator refuses: what a
// reviewer of a translation would otherwise have to catch by eye. Fixes nothing; reports each
// finding as "locale:key: rule".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "velmarin_desktop/catalogue_gen/src/source.h"

namespace catalogue_gen {

enum class Catalogue { Model, Ui };

struct Finding {
    std::string locale;
    std::string key;  // empty for a finding about the whole file
    std::string rule;

    std::string what() const;  // "locale:key: rule"
    friend bool operator==(const Finding&, const Finding&) = default;
};

struct LintInput {
    Catalogue catalogue = Catalogue::Model;
    std::vector<SourceFile> files;  // one per locale, "en" among them
    // Rows fixed beforehand, per locale, that the catalogue must carry byte for byte.
    std::vector<SourceFile> given;
    // The component kit's own keys (without the namespace): in the UI catalogue, the locales
    // that carry kit texts hold exactly one entry for each.
    std::vector<std::string> kit_keys;
};

std::vector<Finding> lint_catalogue(const LintInput& input);

// The locales whose UI catalogue carries the kit's texts, and the kit's namespace there.
inline constexpr std::string_view kKitNamespace = "kit";
extern const std::vector<std::string> kKitLocales;

// Reads every *.json of `data_dir` and of `given_dir` (which may be absent) with the generator's
// reader, then lints them; a file the reader refuses gives its faults as findings.
std::vector<Finding> lint_directory(Catalogue catalogue, const std::string& data_dir,
                                    const std::string& given_dir,
                                    std::vector<std::string> kit_keys);

}  // namespace catalogue_gen
