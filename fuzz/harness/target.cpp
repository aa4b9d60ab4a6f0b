#include "fuzz/harness/target.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "fuzz/harness/sanitizer.h"
#include "platform/base/src/log.h"

#ifdef VELMARIN_FUZZ_SANITIZER
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC ships no header for the allocator's hooks, though its ASan and TSan runtimes export them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif
#endif

namespace fuzz {

namespace {

// The bound of the input being run on this thread; 0 outside a run.
thread_local std::size_t current_bound = 0;

void check_allocation(std::size_t size) {
    if (current_bound == 0 || size <= current_bound) return;
    const std::size_t bound = current_bound;
    current_bound = 0;
    std::fprintf(stderr,
                 "fuzz property failed: an allocation of %zu bytes, above the bound of %zu\n", size,
                 bound);
    std::abort();
}

#ifdef VELMARIN_FUZZ_SANITIZER
// The sanitizer's allocator sees every allocation, malloc and operator new alike, and keeps its
// own checks of mismatched new and delete.
void on_malloc(const volatile void*, std::size_t size) {
    check_allocation(size);
}
void on_free(const volatile void*) {}
const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
#endif

// Log lines are formatted, so that formatting what a parser logs is fuzzed too, and dropped.
class DroppingSink : public base::log::Sink {
public:
    bool enabled(base::log::Level, std::string_view) const override { return true; }
    void write(const base::log::Record&) override {}
};
const bool sink_installed = (base::log::set_sink(std::make_shared<DroppingSink>()), true);

}  // namespace

void Seeds::add(std::string name, base::ByteSpan bytes) {
    if (seeds_.size() >= kMax) return;
    // Names become file names.
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!plain) c = '_';
    }
    seeds_.push_back({std::move(name), base::Bytes(bytes.begin(), bytes.end())});
}

void Seeds::add(std::string name, std::string_view text) {
    add(std::move(name),
        base::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

namespace {
std::vector<Target>& registry() {
    static std::vector<Target> all;
    return all;
}
}  // namespace

const std::vector<Target>& targets() {
    return registry();
}

bool add_target(Target target) {
    registry().push_back(target);
    return true;
}

void run_bounded(Run run, Input input) {
    current_bound = allocation_bound(input.size());
    run(input);
    current_bound = 0;
}

const std::filesystem::path& work_dir() {
    struct WorkDir {
        std::filesystem::path path;
        WorkDir() {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "velmarin-fuzz-XXXXXX").string();
            FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "no temporary directory");
            path = pattern;
        }
        ~WorkDir() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const WorkDir dir;
    return dir.path;
}

void write_input(const std::filesystem::path& path, Input input) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr, "the input file could not be opened");
    // An empty input's data may be null, which fwrite must not be given.
    const bool written =
        input.empty() || std::fwrite(input.data(), 1, input.size(), file) == input.size();
    FUZZ_CHECK(std::fclose(file) == 0 && written, "the input could not be written");
}

void fail(std::string_view what, std::string_view file, int line) {
    current_bound = 0;
    std::fprintf(stderr, "fuzz property failed: %.*s (%.*s:%d)\n", static_cast<int>(what.size()),
                 what.data(), static_cast<int>(file.size()), file.data(), line);
    std::abort();
}

}  // namespace fuzz

#ifndef VELMARIN_FUZZ_SANITIZER
// Without a sanitizer the bound is kept by replacing the one allocation function that every
// other form of operator new calls in libstdc++.
void* operator new(std::size_t size) {
    fuzz::check_allocation(size);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
#endif
