// Runs the generator as the build runs it: a catalogue with a fault must stop the build with a
// message that names the file and the key, and write nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// The exit code is -1 when the tool didn't end by itself, for example when a signal stopped it.
struct ToolRun {
    int exit_code;
    std::string output;
};

// Starts from an empty directory and creates only "in". The tool has to create "out" itself, so
// whether "out" exists afterwards tells whether it wrote anything.
ToolRun run_tool(const fs::path& dir, const std::map<std::string, std::string>& files) {
    fs::remove_all(dir);
    fs::create_directories(dir / "in");
    std::string command = std::string(VELMARIN_CATALOGUE_GEN_TOOL) + " --header " +
                          (dir / "out/t.h").string() + " --accessors " +
                          (dir / "out/t.cpp").string() + " --tables " +
                          (dir / "out/tables.cpp").string() +
                          " --header-include t.h --runtime-include r.h --texts-namespace n::texts"
                          " --translate n::translate --tables-function n::tables";
    // A std::map goes through its names in sorted order, so de.json reaches the tool before
    // en.json. The cases thus also show that English needn't come first.
    for (const auto& [name, content] : files) {
        std::ofstream(dir / "in" / name, std::ios::binary) << content;
        command += " " + (dir / "in" / name).string();
    }
    // popen hands over standard output only, while the tool prints its faults to standard error;
    // without this the messages would be missing from the output.
    command += " 2>&1";
    ToolRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    // pclose waits for the tool and returns a wait status, not the exit code, so the code has to
    // be unpacked with the macros. The output is read to its end first, so the tool can't be stuck
    // on a full pipe.
    int status = pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// One row has two placeholders and the other none, so a case can drop one or add one without
// touching the rest.
const char* kEnglish = R"({
    "common.save_failed": "Saving %{file} failed: %{err}",
    "common.wallet_closed": "the wallet is closed"
})";

// Each case has one fault, so the message looked for can't come from a second one.
TEST(GeneratorTool, FailsOnAFaultyCatalogueNamingTheKey) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        std::string message;
    };
    const Case cases[] = {
        {"missing_placeholder",
         {{"en.json", kEnglish},
          {"de.json", R"({"common.save_failed": "Speichern fehlgeschlagen: %{err}",
                          "common.wallet_closed": "die Wallet ist geschlossen"})"}},
         "de.json: common.save_failed: the text lacks the placeholder %{file} of the English "
         "text"},
        {"extra_placeholder",
         {{"en.json", kEnglish},
          {"de.json", R"({"common.save_failed": "Speichern von %{file} fehlgeschlagen: %{err}",
                          "common.wallet_closed": "die Wallet %{name} ist geschlossen"})"}},
         "de.json: common.wallet_closed: the text has the placeholder %{name}, which the English "
         "text does not have"},
        {"duplicate_key",
         {{"en.json", R"({"common.save_failed": "Saving %{file} failed: %{err}",
                          "common.save_failed": "Saving failed"})"}},
         "en.json: common.save_failed: the key occurs twice"},
    };
    for (const Case& c : cases) {
        fs::path dir = fs::path(VELMARIN_TEST_OUTPUT_DIR) / "tool" / c.name;
        ToolRun run = run_tool(dir, c.files);
        // Exactly 1, not just any failure: the tool returns 2 for a wrong command line, and a
        // mistake in run_tool mustn't pass for a detected fault.
        EXPECT_EQ(run.exit_code, 1) << c.name << "\n" << run.output;
        // A search, not a comparison, because the tool prints the directory before "de.json" and a
        // closing line with the number of faults.
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << "\n" << run.output;
        EXPECT_FALSE(fs::exists(dir / "out")) << c.name;
    }
}

// The counterpart to the failing cases: without it, a tool that never wrote anything would pass
// them. English alone is enough, and only the existence of the three files is checked, not their
// content.
TEST(GeneratorTool, WritesTheSourcesOfAGoodCatalogue) {
    fs::path dir = fs::path(VELMARIN_TEST_OUTPUT_DIR) / "tool" / "good";
    ToolRun run = run_tool(dir, {{"en.json", kEnglish}});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    for (const char* name : {"out/t.h", "out/t.cpp", "out/tables.cpp"}) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
}

}  // namespace
