// Runs fuzz targets without a fuzzing engine: over their seeds, over files and directories of
// inputs (a corpus, the regression files, a finding), and writes the seeds out for an engine.
//
//   fuzz_replay --list
//   fuzz_replay TARGET [--seeds] [PATH...]    runs TARGET on its seeds and on every file below PATH
//   fuzz_replay --write-seeds DIR [TARGET...] writes DIR/TARGET/NAME for each seed
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/harness/sanitizer.h"
#include "fuzz/harness/target.h"
#include "platform/base/src/file.h"

#ifdef VELMARIN_FUZZ_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

namespace fs = std::filesystem;

// Inputs larger than this are not replayed: an engine never makes them, and a slip of a path
// should not read a disk image.
constexpr std::size_t kMaxInputSize = 16 * 1024 * 1024;

// The name of the input being run, for the line that a crash leaves.
char current_input[512] = "";

void on_fatal_signal(int signal) {
    const char prefix[] = "fuzz_replay: crashed on input ";
    [[maybe_unused]] auto a = write(STDERR_FILENO, prefix, sizeof prefix - 1);
    [[maybe_unused]] auto b = write(STDERR_FILENO, current_input, std::strlen(current_input));
    [[maybe_unused]] auto c = write(STDERR_FILENO, "\n", 1);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

#ifdef VELMARIN_FUZZ_SANITIZER
void on_sanitizer_death() {
    std::fprintf(stderr, "fuzz_replay: crashed on input %s\n", current_input);
}
#endif

void name_input(const std::string& name) {
    std::snprintf(current_input, sizeof current_input, "%s", name.c_str());
}

const fuzz::Target* find(std::string_view name) {
    for (const auto& target : fuzz::targets()) {
        if (name == target.name) return &target;
    }
    return nullptr;
}

std::vector<fs::path> files_below(const fs::path& path) {
    std::vector<fs::path> files;
    if (fs::is_directory(path)) {
        for (const auto& entry : fs::recursive_directory_iterator(path)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
    } else {
        files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    return files;
}

int usage() {
    std::fprintf(stderr,
                 "usage: fuzz_replay --list\n"
                 "       fuzz_replay TARGET [--seeds] [PATH...]\n"
                 "       fuzz_replay --write-seeds DIR [TARGET...]\n");
    return 2;
}

int write_seeds(const fs::path& dir, std::span<char*> names) {
    std::vector<const fuzz::Target*> chosen;
    for (const char* name : names) {
        const auto* target = find(name);
        if (!target) {
            std::fprintf(stderr, "fuzz_replay: no target %s\n", name);
            return 2;
        }
        chosen.push_back(target);
    }
    if (names.empty()) {
        for (const auto& target : fuzz::targets()) chosen.push_back(&target);
    }
    for (const auto* target : chosen) {
        fuzz::Seeds seeds;
        target->seeds(seeds);
        const fs::path target_dir = dir / target->name;
        std::error_code error;
        fs::create_directories(target_dir, error);
        for (const auto& seed : seeds.all()) {
            auto written = base::write_file_atomic(target_dir / seed.name, seed.bytes);
            if (!written) {
                std::fprintf(stderr, "fuzz_replay: %s\n", written.error().what().c_str());
                return 1;
            }
        }
        std::printf("%s: %zu seeds\n", target->name, seeds.all().size());
    }
    return 0;
}

int replay(const fuzz::Target& target, std::span<char*> args) {
    std::size_t runs = 0;
    bool with_seeds = args.empty();
    std::vector<fs::path> paths;
    for (const char* arg : args) {
        if (std::string_view(arg) == "--seeds") {
            with_seeds = true;
        } else {
            paths.emplace_back(arg);
        }
    }
    if (with_seeds) {
        fuzz::Seeds seeds;
        target.seeds(seeds);
        // Seeds come from the vectors and fixtures in the tree: none means they moved.
        if (seeds.all().empty()) {
            std::fprintf(stderr, "fuzz_replay: %s has no seeds\n", target.name);
            return 1;
        }
        for (const auto& seed : seeds.all()) {
            name_input(std::string("seed ") + seed.name);
            fuzz::run_bounded(target.run, seed.bytes);
            ++runs;
        }
    }
    for (const auto& path : paths) {
        if (!fs::exists(path)) continue;  // a target with no regression files yet
        for (const auto& file : files_below(path)) {
            auto bytes = base::read_file(file, kMaxInputSize);
            if (!bytes) {
                std::fprintf(stderr, "fuzz_replay: %s\n", bytes.error().what().c_str());
                return 1;
            }
            name_input(file.string());
            fuzz::run_bounded(target.run, *bytes);
            ++runs;
        }
    }
    std::printf("%s: %zu inputs, no finding\n", target.name, runs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef VELMARIN_FUZZ_SANITIZER
    // The sanitizer's own handlers print the report; this only adds which input it was.
    __sanitizer_set_death_callback(on_sanitizer_death);
    ::signal(SIGABRT, on_fatal_signal);
#else
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(signal, on_fatal_signal);
#endif
    std::span<char*> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string_view first = args[0];
    if (first == "--list") {
        for (const auto& target : fuzz::targets()) std::printf("%s\n", target.name);
        return 0;
    }
    if (first == "--write-seeds") {
        if (args.size() < 2) return usage();
        return write_seeds(args[1], args.subspan(2));
    }
    const auto* target = find(first);
    if (!target) {
        std::fprintf(stderr, "fuzz_replay: no target %s (--list shows them)\n", args[0]);
        return 2;
    }
    return replay(*target, args.subspan(1));
}
