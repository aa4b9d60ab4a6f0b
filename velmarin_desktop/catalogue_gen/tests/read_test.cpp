/*
 * Checks what read_source_file makes of a JSON file: rows in file order with the locale from the
 * file's name, or diagnostics that name path, key and place. Each test writes its own small file
 * and reads it back, since the locale and the positions come from a real file. Successful reads
 * are compared row by row; failed ones go through faults_of, which turns the diagnostics into
 * text.
 */
#include "velmarin_desktop/catalogue_gen/src/read.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace catalogue_gen {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as given, so expected lines and columns hold on each platform. The
// unnamed stream closes at the end of its statement, and the file is complete when the path is
// returned. A name used again overwrites the earlier file.
std::string write_file(const std::string& name, const std::string& content) {
    fs::path dir = fs::path(VELMARIN_TEST_OUTPUT_DIR) / "read";
    fs::create_directories(dir);
    std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// An empty result means that the file was read without fault, so callers check the size before
// they use an element.
std::vector<std::string> faults_of(const std::string& path) {
    auto file = read_source_file(path);
    if (file) return {};
    std::vector<std::string> out;
    for (const Diagnostic& d : file.error()) out.push_back(d.what());
    return out;
}

// A repeated key is no fault at this stage: both "b.x" rows survive, in their places, so that a
// later check can still see the duplicate.
TEST(ReadSourceFile, ReadsRowsInFileOrderWithTheLocaleFromTheName) {
    std::string path = write_file("pt-BR.json",
                                  "{\n  \"b.x\": \"Saldo\\u00a0\\\"x\\\"\",\n  \"a.y\": \"é\",\n"
                                  "  \"b.x\": \"again\"\n}\n");
    auto file = read_source_file(path);
    // The streamed part is evaluated only when the assertion fails, so front() isn't called on the
    // empty list of a good file.
    ASSERT_TRUE(file) << faults_of(path).front();
    EXPECT_EQ(file->locale, "pt-BR");
    EXPECT_EQ(file->rows, (std::vector<SourceRow>{
                              {"b.x", "Saldo\u00a0\"x\""}, {"a.y", "é"}, {"b.x", "again"}}));
}

TEST(ReadSourceFile, NamesTheKeyAndPlaceOfWhatIsNotACatalogue) {
    struct Case {
        std::string content;
        std::string fault;  // after "<path>: "
    };
    // Columns count from 1 and point at the offending character: in {"a.b": 5} the 5 is the ninth,
    // in {"a.b": "x",} the closing brace after the comma is the thirteenth. The key leads the
    // message only where a value is at fault.
    const Case cases[] = {
        {"{\"a.b\": 5}", "a.b: invalid type: integer `5`, expected a text at line 1 column 9"},
        {"[\"a.b\"]",
         "invalid type: sequence, expected an object from text key to text at line 1 "
         "column 1"},
        {"{\"a.b\": \"x\",}", "trailing comma at line 1 column 13"},
        {"{\"a.b\": \"x\"} {}", "trailing characters at line 1 column 14"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const Case& c : cases) {
        std::string path = write_file("en.json", c.content);
        std::vector<std::string> faults = faults_of(path);
        ASSERT_EQ(faults.size(), 1u) << c.content;
        EXPECT_EQ(faults[0], path + ": " + c.fault);
    }
}

// The first row holds the character itself, the second its JSON escape, and only the first is
// refused. Column 16 counts two blanks, "a.b":, a blank, the opening quote and the five letters of
// Solde before it.
TEST(ReadSourceFile, RefusesInvisibleCharactersWrittenRaw) {
    std::string path = write_file("fr.json",
                                  "{\n  \"a.b\": \"Solde\u00a0: x\",\n"
                                  "  \"a.c\": \"Solde\\u00a0: x\"\n}\n");
    EXPECT_EQ(faults_of(path), std::vector<std::string>{
                                   path + ": a.b: line 2 column 16: a raw U+00A0 (no-break space); "
                                          "write it as a \\u escape"});
}

// Only the path at the start is checked; the reason after it is left open.
TEST(ReadSourceFile, ReportsAFileThatCannotBeRead) {
    std::string path = (fs::path(VELMARIN_TEST_OUTPUT_DIR) / "no-such-dir" / "en.json").string();
    std::vector<std::string> faults = faults_of(path);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_TRUE(faults[0].starts_with(path + ": ")) << faults[0];
}

}  // namespace
}  // namespace catalogue_gen
