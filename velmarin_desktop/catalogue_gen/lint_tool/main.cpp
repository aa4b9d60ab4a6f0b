// velmarin_catalogue_lint: holds the translated catalogues to the rules a reviewer would check,
// printing every finding as "locale:key: rule" and failing when there is one. Fixes nothing.
//
//   velmarin_catalogue_lint --model DIR --model-given DIR --ui DIR --ui-given DIR
#include <fmt/format.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ui_kit/src/kit_texts.h"
#include "velmarin_desktop/catalogue_gen/src/lint.h"

int main(int argc, char** argv) {
    using namespace catalogue_gen;
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
    bool complete = argc == 9 && options.size() == 4;
    for (const char* name : {"--model", "--model-given", "--ui", "--ui-given"}) {
        complete = complete && options.contains(name);
    }
    if (!complete) {
        fmt::print(stderr,
                   "usage: velmarin_catalogue_lint --model DIR --model-given DIR --ui DIR "
                   "--ui-given DIR\n");
        return 2;
    }
    std::vector<std::string> kit_keys;
    for (const ui_kit::texts::Entry& e : ui_kit::texts::english()) kit_keys.emplace_back(e.key);

    std::size_t count = 0;
    for (auto [catalogue, data, given, label] :
         {std::tuple{Catalogue::Model, "--model", "--model-given", "model"},
          std::tuple{Catalogue::Ui, "--ui", "--ui-given", "ui"}}) {
        for (const Finding& f :
             lint_directory(catalogue, options[data], options[given],
                            catalogue == Catalogue::Ui ? kit_keys : std::vector<std::string>{})) {
            fmt::print(stderr, "{} {}\n", label, f.what());
            ++count;
        }
    }
    if (count != 0) {
        fmt::print(stderr, "the catalogues have {} finding(s)\n", count);
        return 1;
    }
    return 0;
}
