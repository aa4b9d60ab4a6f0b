// The text catalogues at start-up and at lookup: building each store from its generated tables
// with every present locale (what the first text of a run pays), and a lookup that falls back two
// steps (xx-YY, xx, then English). The shell must show its window within 300 ms of start. Last,
// what the other locales add to the program: their texts and table rows against the size the
// built program (bin/velmarin, or the path given) takes in memory.
#include <elf.h>
#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support.h"
#include "velmarin_desktop/src/model_catalogue.h"
#include "velmarin_desktop/src/text_lookup.h"
#include "velmarin_desktop/src/translation_store.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"

namespace {

using bench::ms_since;
using Clock = std::chrono::steady_clock;
constexpr double kStartTargetMs = 300.0;

struct Size {
    std::size_t locales = 0;
    std::size_t rows = 0;
    std::size_t bytes = 0;
};

Size size_of(std::span<const velmarin_desktop::CatalogueLocale> tables) {
    Size s;
    for (const auto& locale : tables) {
        ++s.locales;
        for (const auto& entry : locale.entries) {
            ++s.rows;
            s.bytes += entry.key.size() + entry.text.size();
        }
    }
    return s;
}

template <class Build>
void bench_build(const char* name, std::span<const velmarin_desktop::CatalogueLocale> tables,
                 Build build) {
    Size s = size_of(tables);
    auto first = Clock::now();
    auto store = build();
    double first_ms = ms_since(first);
    constexpr int kRounds = 200;
    auto start = Clock::now();
    std::size_t keep = 0;
    for (int i = 0; i < kRounds; ++i) keep += build().locales().size();
    double each_ms = ms_since(start) / kRounds;
    fmt::print("{}: {} locales, {} rows, {} KiB of keys and texts\n", name, s.locales, s.rows,
               s.bytes / 1024);
    fmt::print(
        "  first build {:.3f} ms, then {:.3f} ms a build ({:.2f}% of the {:.0f} ms start "
        "target){}\n",
        first_ms, each_ms, 100.0 * first_ms / kStartTargetMs, kStartTargetMs,
        keep == 0 ? " (empty)" : "");
    (void)store;
}

void bench_fallback(const velmarin_desktop::TranslationStore& store, std::string_view key) {
    constexpr int kLookups = 1'000'000;
    std::size_t found = 0;
    auto start = Clock::now();
    for (int i = 0; i < kLookups; ++i) {
        // xx-YY and xx hold no table: two steps down to English.
        if (velmarin_desktop::try_translate_in(store, "xx-YY", key)) ++found;
    }
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kLookups;
    fmt::print("  lookup of {} falling back two steps: {:.0f} ns ({} found)\n", key, ns, found);
}

// Text, data and bss of an ELF64 program: the sections it loads, without its debug information.
std::optional<std::size_t> loaded_size(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) return std::nullopt;
    if (std::string_view(reinterpret_cast<const char*>(header.e_ident), 4) != ELFMAG ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr)) {
        return std::nullopt;
    }
    std::size_t total = 0;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section{};
        in.seekg(static_cast<std::streamoff>(header.e_shoff + i * sizeof section));
        if (!in.read(reinterpret_cast<char*>(&section), sizeof section)) return std::nullopt;
        if (section.sh_flags & SHF_ALLOC) total += section.sh_size;
    }
    return total;
}

// The texts and rows of every locale but English (the keys are the same literals in each).
std::size_t translated_bytes(std::span<const velmarin_desktop::CatalogueLocale> tables) {
    std::size_t bytes = 0;
    for (const auto& locale : tables) {
        if (locale.code == "en") continue;
        for (const auto& entry : locale.entries) bytes += entry.text.size() + sizeof entry;
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    auto model_tables = velmarin_desktop::model_catalogue_tables();
    bench_build("model catalogue", model_tables,
                [&] { return velmarin_desktop::build_store(model_tables); });
    bench_fallback(velmarin_desktop::build_store(model_tables), "settings.electrum.unreachable");

    auto ui_tables = velmarin::ui_catalogue_tables();
    bench_build("UI catalogue", ui_tables,
                [&] { return velmarin_desktop::build_store(ui_tables); });
    bench_fallback(velmarin_desktop::build_store(ui_tables), "pin.hint.enter");

    const std::string program = argc > 1 ? argv[1] : "bin/velmarin";
    const std::size_t added = translated_bytes(model_tables) + translated_bytes(ui_tables);
    if (const auto size = loaded_size(program)) {
        fmt::print("program {}: {} KiB loaded; the other locales add {} KiB ({:.1f}%)\n", program,
                   *size / 1024, added / 1024,
                   100.0 * static_cast<double>(added) / static_cast<double>(*size - added));
    } else {
        fmt::print("program {}: not found or not an ELF64 file; the other locales add {} KiB\n",
                   program, added / 1024);
    }
    return 0;
}
