// velmarin_catalogue_gen_tool: checks a text catalogue's data files and writes its C++ sources.
// A catalogue with any fault writes nothing, prints every fault and fails, so the build stops.
//
//   velmarin_catalogue_gen_tool --header OUT.h --accessors OUT.cpp --tables OUT.cpp
//       --header-include generated/velmarin_desktop/ui/ui_texts.h --runtime-include
//       velmarin_desktop/ui/src/translation_catalogue.h
//       --texts-namespace velmarin::texts --translate velmarin::translate
//       --tables-function velmarin::ui_catalogue_tables
//       [--extra-keys kit:de,es,fr]  FILE.json...
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "velmarin_desktop/catalogue_gen/src/check.h"
#include "velmarin_desktop/catalogue_gen/src/emit.h"
#include "velmarin_desktop/catalogue_gen/src/read.h"

namespace {

using namespace catalogue_gen;

// Writes only when the content differs, so that sources including an unchanged header are not
// rebuilt when only texts change.
bool write_if_changed(const std::string& path, const std::string& content) {
    {
        // The block closes the old file before it is replaced below. A file that can't be opened,
        // as on the first build, counts as different.
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream old;
            old << in.rdbuf();
            // Unchanged content is a success, and the file keeps its time stamp, which is what the
            // build goes by.
            if (old.str() == content) return true;
        }
    }
    std::filesystem::path p(path);
    // A bare file name has an empty parent path, for which there is no directory to create.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    // The temporary file lies beside the target, so the rename stays within one file system and
    // readers see the old content or the new, not half of it.
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        // A write error shows here, before the rename, so the previous output stays as it was.
        if (!out.flush()) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

// Returns 2, so that a wrong call can be told from a faulty catalogue, which gives 1.
int usage() {
    std::fputs(
        "usage: velmarin_catalogue_gen_tool --header F --accessors F --tables F "
        "--header-include I --runtime-include I --texts-namespace N --translate F "
        "--tables-function F [--extra-keys NAMESPACE:LOCALE,...] FILE.json...\n",
        stderr);
    return 2;
}

}  // namespace

// Works in stages: parse the arguments, read the files, check them, generate, write. Nothing is
// written until reading and checking have both ended without a fault.
int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    std::vector<std::string> inputs;
    const char* names[] = {"--header",         "--accessors",       "--tables",
                           "--header-include", "--runtime-include", "--texts-namespace",
                           "--translate",      "--tables-function"};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option takes the next argument as its value, whatever that looks like, and a repeated
        // option keeps its last value. Other arguments are input files.
        if (arg.starts_with("--")) {
            if (i + 1 >= argc) return usage();
            options[arg] = argv[++i];
        } else {
            inputs.push_back(arg);
        }
    }
    for (const char* name : names) {
        if (!options.contains(name)) return usage();
    }
    ExtraKeys extra;
    // "kit:de,es,fr" is split at the first colon, at index 3, into the namespace "kit" and three
    // locales. A value without a colon or with nothing before it is refused; empty pieces, as in
    // "de,,fr", are skipped.
    if (auto it = options.find("--extra-keys"); it != options.end()) {
        std::string value = it->second;
        std::size_t colon = value.find(':');
        if (colon == 0 || colon == std::string::npos) return usage();
        extra.name_space = value.substr(0, colon);
        std::stringstream locales(value.substr(colon + 1));
        for (std::string code; std::getline(locales, code, ',');) {
            if (!code.empty()) extra.locales.push_back(code);
        }
        // Taken out so that only the required options remain for the count below.
        options.erase(it);
    }
    // The required names are known to be present by now, so a different size means an unknown
    // option.
    if (options.size() != std::size(names) || inputs.empty()) return usage();

    std::vector<SourceFile> files;
    std::vector<Diagnostic> faults;
    // Reading goes on after a bad file, so that one run reports the faults of the others as well.
    for (const std::string& path : inputs) {
        auto file = read_source_file(path);
        if (file) {
            files.push_back(std::move(*file));
        } else {
            faults.insert(faults.end(), file.error().begin(), file.error().end());
        }
    }
    // The check compares files with each other, so it runs only when each was read; with one left
    // out it would work on an incomplete catalogue.
    if (faults.empty()) faults = check_catalogue(files, extra);
    if (!faults.empty()) {
        for (const Diagnostic& fault : faults) fmt::print(stderr, "{}\n", fault.what());
        fmt::print(stderr, "the text catalogue has {} fault(s); nothing was generated\n",
                   faults.size());
        return 1;
    }

    // The values are matched to the fields by position, so this order must follow the declaration
    // of EmitOptions.
    EmitOptions emit{options["--header-include"], options["--runtime-include"],
                     options["--texts-namespace"], options["--translate"],
                     options["--tables-function"]};
    Emitted out = emit_catalogue(files, emit);
    // The first write that fails skips the rest; outputs replaced before it stay in place, and the
    // exit code stops the build.
    if (!write_if_changed(options["--header"], out.header) ||
        !write_if_changed(options["--accessors"], out.accessors) ||
        !write_if_changed(options["--tables"], out.tables)) {
        fmt::print(stderr, "can't write the generated catalogue sources\n");
        return 1;
    }
    return 0;
}
