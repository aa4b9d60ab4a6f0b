// What a fuzz target is made of: a function that takes one input and checks what must hold for
// it beyond "no crash", and a function that gives the seed inputs. The same source builds as a
// libFuzzer target (clang, VELMARIN_LIBFUZZER defined) and into the replayer that runs every
// target over its seeds and its regression files (any compiler, run by ctest).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/src/bytes.h"

namespace fuzz {

using Input = std::span<const std::uint8_t>;

// The input bytes as a text (parsers of text get them unchanged, invalid UTF-8 included).
inline std::string_view as_text(Input input) {
    return {reinterpret_cast<const char*>(input.data()), input.size()};
}

// The seed inputs of one target, each under a name that stays the same from run to run.
class Seeds {
public:
    // Enough to start every branch the vectors reach; more only slows the first pass.
    static constexpr std::size_t kMax = 300;

    void add(std::string name, base::ByteSpan bytes);
    void add(std::string name, std::string_view text);

    struct Seed {
        std::string name;
        base::Bytes bytes;
    };
    const std::vector<Seed>& all() const { return seeds_; }

private:
    std::vector<Seed> seeds_;
};

using Run = void (*)(Input);
using MakeSeeds = void (*)(Seeds&);

struct Target {
    const char* name;
    Run run;
    MakeSeeds seeds;
};

// Every target linked into this program, by name.
const std::vector<Target>& targets();
bool add_target(Target target);

// Runs `run` on `input` with the allocation bound in force.
void run_bounded(Run run, Input input);

// The largest single allocation a parser may make for an input of `input_size` bytes: it may copy
// and index what it was given, never reserve what a declared length claims.
constexpr std::size_t allocation_bound(std::size_t input_size) {
    return (std::size_t{1} << 20) + 64 * input_size;
}

// A directory of this process for targets that must go through files; removed at exit.
const std::filesystem::path& work_dir();

// Writes `input` as the file `path` (in work_dir()) for a parser that reads files. Plainly, not
// synced: no crash needs the file back, and a sync per input slows a target to a few runs a second.
void write_input(const std::filesystem::path& path, Input input);

// Reports a property that does not hold and aborts, so that either engine keeps the input.
[[noreturn]] void fail(std::string_view what, std::string_view file, int line);

}  // namespace fuzz

#define FUZZ_CHECK(condition, what) \
    ((condition) ? static_cast<void>(0) : ::fuzz::fail((what), __FILE__, __LINE__))

#ifdef VELMARIN_LIBFUZZER
#define VELMARIN_FUZZ_TARGET(name, run, seeds)                                          \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
        ::fuzz::run_bounded(run, ::fuzz::Input(data, size));                            \
        return 0;                                                                       \
    }                                                                                   \
    [[maybe_unused]] static const ::fuzz::MakeSeeds velmarin_fuzz_seeds_ = seeds
#else
#define VELMARIN_FUZZ_TARGET(name, run, seeds) \
    static const bool velmarin_fuzz_added_ = ::fuzz::add_target({#name, run, seeds})
#endif
