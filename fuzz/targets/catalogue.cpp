// Localisation catalogue files, as the build reads them into the program's text tables: the
// reference file on its own, and another locale's file against the shipped English one.
#include <filesystem>

#include "fuzz/harness/target.h"
#include "platform/base/src/file.h"
#include "velmarin_desktop/catalogue_gen/src/check.h"
#include "velmarin_desktop/catalogue_gen/src/emit.h"
#include "velmarin_desktop/catalogue_gen/src/read.h"

namespace {

namespace fs = std::filesystem;
namespace gen = catalogue_gen;

const std::string kShipped = std::string(VELMARIN_SOURCE_DIR) + "/velmarin_desktop/texts/en.json";

// Read on first use and kept for the life of the process, so later runs don't read the file again
// and the returned reference stays good.
const gen::SourceFile& shipped_english() {
    static const gen::SourceFile file = [] {
        auto read = gen::read_source_file(kShipped);
        FUZZ_CHECK(read.has_value(), "the shipped catalogue does not read");
        return std::move(*read);
    }();
    return file;
}

// The reader takes a path, so the input goes through a file in the work directory. Each run writes
// over the one left under that name.
std::optional<gen::SourceFile> read_as(fuzz::Input input, const char* name) {
    const fs::path file = fuzz::work_dir() / name;
    fuzz::write_input(file, input);
    auto read = gen::read_source_file(file.string());
    if (!read) {
        FUZZ_CHECK(!read.error().empty(), "a refused file without a fault");
        return std::nullopt;
    }
    return std::move(*read);
}

void run(fuzz::Input input) {
    if (auto english = read_as(input, "en.json")) {
        const std::vector<gen::SourceFile> files{*english};
        // Code is emitted only for a catalogue without faults, and then both the header and the
        // tables must have content.
        if (gen::check_catalogue(files).empty()) {
            const auto emitted = gen::emit_catalogue(
                files, {"velmarin/texts.h", "velmarin/lookup.h", "velmarin::texts",
                        "velmarin::translate", "velmarin::tables"});
            FUZZ_CHECK(!emitted.header.empty() && !emitted.tables.empty(), "nothing emitted");
        }
    }
    // The same bytes now stand as a second locale behind the shipped file. Faults are expected for
    // nearly any input, so the list is dropped.
    if (auto other = read_as(input, "de.json")) {
        (void)gen::check_catalogue({shipped_english(), *other});
    }
}

void seeds(fuzz::Seeds& out) {
    for (const char* path :
         {"velmarin_desktop/texts/en.json", "velmarin_desktop/ui/texts/en.json"}) {
        auto bytes = base::read_file(std::string(VELMARIN_SOURCE_DIR) + "/" + path);
        // A catalogue that can't be read is left out, and the small seeds below are still added.
        if (bytes) out.add(std::string(path), *bytes);
    }
    out.add(
        "small",
        std::string_view(
            R"({"common.cancel": "Cancel", "common.save_failed": "Could not save %{file}: %{err}"})"));
    out.add("escapes", std::string_view(R"({"a.b": "x\u00a0y", "a.c": "100 %% sure"})"));
}

}  // namespace

VELMARIN_FUZZ_TARGET(catalogue, run, seeds);
