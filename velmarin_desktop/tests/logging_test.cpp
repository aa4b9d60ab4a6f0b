/*
 * Checks the logging set-up from the text of one line up to a dying process. The pure parts (line
 * format, filter parsing, debug text, start line) run over tables of input and expected text. The
 * output tests start a real sink in a temporary folder, log through the VM_ macros and read the
 * files or the captured standard error back; the handle from start or init has to live while they
 * log, since releasing it puts the previous sink back. The failure tests do this across processes:
 * a child logs and dies, and the parent reads the file it left in a shared DeathDir.
 */
#include "velmarin_desktop/src/logging.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/base/src/secret.h"
#include "velmarin_desktop/src/log_filter.h"
#include "velmarin_desktop/tests/test_env.h"

namespace velmarin_desktop::logging {
namespace {

namespace fs = std::filesystem;
using base::log::Level;
using test_support::read_text;
using test_support::ScopedEnv;
using test_support::StderrCapture;
using test_support::TempDir;

// Records logged in this file are expected under this target. InitRotatesAtTenMebibytes also uses
// it to work out the length of a logged line, so it has to equal what the macros write.
constexpr std::string_view kLogTarget = "velmarin_desktop::logging::tests";

// A final newline gives no extra empty line, but empty lines inside the text are kept: "a\n\nb\n"
// gives "a", "" and "b". The tests compare this count with the number of records.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Whether `text` has the shape of `pattern`, where '9' stands for any digit.
bool has_shape(std::string_view text, std::string_view pattern) {
    return text.size() == pattern.size() &&
           std::equal(text.begin(), text.end(), pattern.begin(),
                      [](char t, char p) { return p == '9' ? (t >= '0' && t <= '9') : t == p; });
}

// The empty text is refused by hand, since all_of is true for an empty range and a bare "." would
// then pass as a file counter.
bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string gunzip(const fs::path& path) {
    gzFile in = ::gzopen(path.c_str(), "rb");
    if (in == nullptr) return "<unreadable>";
    std::string out;
    char buffer[4096];
    // Signed, because gzread returns 0 at the end of the data and -1 on an error. Both end the
    // loop, so a damaged file gives just the part read before the damage.
    int n;
    while ((n = ::gzread(in, buffer, sizeof buffer)) > 0) out.append(buffer, n);
    ::gzclose(in);
    return out;
}

// Every test starts from the default filter, whatever the developer's shell has set.
class LoggingTest : public ::testing::Test {
protected:
    ScopedEnv env_;
    void SetUp() override { env_.unset("VELMARIN_LOG"); }
};

// The folder a death test's child logs into. Under the "threadsafe" death test style, which the
// ThreadSanitizer run uses, the child runs the test again from its start in a process of its own,
// where a new temporary folder would be another one: the parent names its folder in the
// environment, which the child inherits, and the child takes that one.
class DeathDir {
public:
    DeathDir() {
        if (const char* inherited = std::getenv(kVariable)) {
            // owned_ and env_ stay untouched in this branch: the folder belongs to the parent,
            // which still has to read the log in it after the child is gone.
            path_ = inherited;
            return;
        }
        owned_.emplace();
        path_ = owned_->path();
        // Has to happen before the death test starts its child, which gets its copy of the
        // environment at that moment.
        env_.set(kVariable, path_.string());
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    static constexpr const char* kVariable = "VELMARIN_TEST_DEATH_DIR";
    std::optional<TempDir> owned_;
    ScopedEnv env_;
    fs::path path_;
};

// --- the line format -----------------------------------------------------------------------

TEST(Format, WritesTimeLevelModuleAndMessage) {
    using namespace std::chrono;
    const auto at = sys_days{2024y / May / 1} + 12h + 34min + 56s + 789ms;
    struct Case {
        Level level;
        std::string_view target;
        std::string_view message;
        std::chrono::system_clock::time_point time;
        std::string line;
    };
    // Together the cases give the layout: UTC time with three decimals and a Z, the level padded
    // to five characters, the target or <unnamed>, then the message. White space at the message's
    // end is cut and further lines are indented by four spaces, so an empty line in the middle
    // becomes four spaces. The result has no newline of its own.
    const Case cases[] = {
        {Level::Info, "m", "a\nb\n", at, "2024-05-01 12:34:56.789Z INFO  m a\n    b"},
        {Level::Error, "velmarin::x", "full", at,
         "2024-05-01 12:34:56.789Z ERROR velmarin::x full"},
        {Level::Warn, "", "no module", at, "2024-05-01 12:34:56.789Z WARN  <unnamed> no module"},
        {Level::Trace, "t", "x \t\r\n ", at, "2024-05-01 12:34:56.789Z TRACE t x"},
        {Level::Debug, "t", "a\n\nb", at, "2024-05-01 12:34:56.789Z DEBUG t a\n    \n    b"},
        // Milliseconds are cut, never rounded up into the next second.
        {Level::Info, "t", "m", at + 210us, "2024-05-01 12:34:56.789Z INFO  t m"},
        {Level::Info, "t", "m", sys_days{2023y / December / 31} + 23h + 59min + 59s + 999999us,
         "2023-12-31 23:59:59.999Z INFO  t m"},
        // Unicode white space at the end goes too (here a no-break space).
        {Level::Info, "t", "m\xC2\xA0", at, "2024-05-01 12:34:56.789Z INFO  t m"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format(base::log::Record{c.level, c.target, c.message, c.time}), c.line)
            << c.message;
    }
}

// --- the filter ----------------------------------------------------------------------------

TEST(Filter, DefaultFilterAllowsOwnModulesMoreThanOthers) {
    const Filter filter = Filter::default_filter();
    struct Case {
        std::string_view target;
        LevelFilter level;
    };
    // Modules match by plain text prefix, not by whole path parts, so "velmarin" covers
    // "velmarin_wallet::kv_man" too. A target that nothing matches, the empty one included, gets
    // Warn.
    const Case cases[] = {
        {"velmarin", LevelFilter::Debug},
        {"velmarin_wallet::kv_man", LevelFilter::Debug},
        {"velmarin_desktop::instance::unix", LevelFilter::Debug},
        {"zorv_purse::wallet", LevelFilter::Info},
        {"electrum::client", LevelFilter::Info},
        {"ui_kit::render", LevelFilter::Info},
        {"secp", LevelFilter::Warn},
        {"", LevelFilter::Warn},
    };
    for (const auto& c : cases) EXPECT_EQ(filter.level_for(c.target), c.level) << c.target;
}

TEST(Filter, ParsesLevelsAndModulePrefixes) {
    struct Case {
        std::string_view filter_text;
        std::string_view target;
        LevelFilter level;
    };
    // Level names match in either case, and blanks and empty items are skipped. For
    // "velmarin_wallet::kv_man" both "velmarin" (8 characters) and the full name (23) match; the
    // longer one gives Off in either order of the items.
    const Case cases[] = {
        {"info", "anything", LevelFilter::Info},
        {"TRACE", "anything", LevelFilter::Trace},
        {"off", "anything", LevelFilter::Off},
        // Without a default item other modules still write their errors.
        {"velmarin=trace", "secp", LevelFilter::Error},
        {"velmarin=trace", "velmarin_wallet::x", LevelFilter::Trace},
        // The longest matching module decides, wherever it stands.
        {"velmarin_wallet::kv_man=off, velmarin=trace", "velmarin_wallet::kv_man",
         LevelFilter::Off},
        {"velmarin=trace,velmarin_wallet::kv_man=off", "velmarin_wallet::kv_man", LevelFilter::Off},
        {"velmarin=trace,velmarin_wallet::kv_man=off", "velmarin_wallet::other",
         LevelFilter::Trace},
        // Among equal modules the later item wins.
        {"a=info,a=debug", "a", LevelFilter::Debug},
        {"debug,warn", "x", LevelFilter::Warn},
        {" info , , x = trace ,", "x::y", LevelFilter::Trace},
    };
    for (const auto& c : cases) {
        auto filter = Filter::parse(c.filter_text);
        ASSERT_TRUE(filter) << c.filter_text << ": " << filter.error();
        EXPECT_EQ(filter->level_for(c.target), c.level) << c.filter_text << " / " << c.target;
    }
}

TEST(Filter, RefusesItemsItDoesNotKnow) {
    struct Case {
        std::string_view filter_text;
        std::string_view error;
    };
    // One bad item refuses the whole text, even after a good one as in "info,=debug", and the
    // error quotes that item. Items are cut at their first '=', so "a=b=c" is module a with the
    // unknown level "b=c".
    const Case cases[] = {
        {"loud", "\"loud\" is neither a level nor module=level"},
        {"velmarin=loud", "unknown level \"loud\" in \"velmarin=loud\""},
        {"info,=debug", "no module name in \"=debug\""},
        {"a=", "unknown level \"\" in \"a=\""},
        {"a=b=c", "unknown level \"b=c\" in \"a=b=c\""},
    };
    for (const auto& c : cases) {
        auto filter = Filter::parse(c.filter_text);
        ASSERT_FALSE(filter) << c.filter_text;
        EXPECT_EQ(filter.error(), c.error) << c.filter_text;
    }
}

TEST_F(LoggingTest, EnvironmentChoosesTheFilter) {
    TempDir dir;
    struct Case {
        std::optional<std::string> value;
        Level level;
        std::string_view target;
        bool enabled;
    };
    const Case cases[] = {
        {std::nullopt, Level::Debug, "velmarin_desktop", true},
        {std::nullopt, Level::Info, "secp", false},
        {"   ", Level::Debug, "velmarin_desktop", true},  // blank acts as unset
        {"   ", Level::Info, "secp", false},
        {"trace", Level::Trace, "secp", true},
        {" velmarin=warn ", Level::Info, "velmarin_desktop", false},
        {"\xff", Level::Debug, "velmarin_desktop", true},  // not text: unset
    };
    for (const auto& c : cases) {
        ScopedEnv env;
        if (c.value) env.set("VELMARIN_LOG", *c.value);
        // The variable has to be set before this call, which picks the filter. The handle lives to
        // the end of the loop's body, so enabled() is asked while that filter is in force.
        auto handle = start(Single{dir / "a.log"}, Level::Error);
        ASSERT_TRUE(handle);
        EXPECT_EQ(base::log::enabled(c.level, c.target), c.enabled)
            << c.value.value_or("<unset>") << " / " << c.target;
    }
    // None of these values is refused, so nothing was logged.
    EXPECT_EQ(read_text(dir / "a.log"), "");
}

TEST_F(LoggingTest, InvalidEnvironmentGivesDefaultFilterAndOneFirstWarning) {
    TempDir dir;
    // The warning quotes the value without the two spaces and the tab, so the text is trimmed
    // before it is parsed and reported.
    env_.set("VELMARIN_LOG", "  velmarin=loud\t");
    {
        auto handle = start(Single{dir / "a.log"}, Level::Error);
        ASSERT_TRUE(handle);
        EXPECT_TRUE(base::log::enabled(Level::Debug, "velmarin_desktop"));
        EXPECT_FALSE(base::log::enabled(Level::Info, "secp"));
        VM_WARN("second");
    }
    const auto lines = lines_of(read_text(dir / "a.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(
        lines[0].ends_with(" WARN  velmarin_desktop::logging ignoring "
                           "VELMARIN_LOG=\"velmarin=loud\": unknown level \"loud\" in "
                           "\"velmarin=loud\""))
        << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" second")) << lines[1];
}

// --- outputs -------------------------------------------------------------------------------

TEST(Output, DebugFormNamesVariantsAndFields) {
    EXPECT_EQ(debug_form(Rotated{"/x/\"logs\"", 10485760, 1, 9}),
              "Rotated { dir: \"/x/\\\"logs\\\"\", file_size: 10485760, old_files: 1, "
              "compressed_files: 9 }");
    EXPECT_EQ(debug_form(Single{"/x/a.log"}), "Single { path: \"/x/a.log\" }");
    EXPECT_EQ(debug_form(Stderr{}), "Stderr");
}

TEST_F(LoggingTest, FileModeAppendsAcrossRunsAndCopiesErrorsToStderr) {
    TempDir dir;
    StderrCapture captured;
    for (const char* run : {"first", "second"}) {
        auto handle = init(dir / "logs");
        ASSERT_TRUE(handle.active());
        VM_INFO("{} run", run);
        VM_ERROR("{} failure", run);
    }
    const std::string err = captured.text();
    const auto file = lines_of(read_text(dir / "logs" / "velmarin.log"));
    ASSERT_EQ(file.size(), 4u);
    EXPECT_TRUE(file[0].ends_with(" INFO  velmarin_desktop::logging::tests first run"));
    EXPECT_TRUE(file[3].ends_with(" ERROR velmarin_desktop::logging::tests second failure"));
    // Only the errors reach standard error, in the same format.
    const auto err_lines = lines_of(err);
    ASSERT_EQ(err_lines.size(), 2u) << err;
    EXPECT_EQ(err_lines[0], file[1]);
    EXPECT_EQ(err_lines[1], file[3]);
}

TEST_F(LoggingTest, UnusableDirectoryFallsBackToStderr) {
    TempDir dir;
    // A regular file stands where a folder is needed, so creating "logs" below it fails with "Not
    // a directory", even for root.
    test_support::write_text(dir / "file", "not a directory");
    const fs::path logs = dir / "file" / "logs";
    StderrCapture captured;
    {
        auto handle = init(logs);
        EXPECT_TRUE(handle.active());
        VM_INFO("still logged");
    }
    const auto lines = lines_of(captured.text());
    ASSERT_EQ(lines.size(), 2u);
    // Compared as a whole, so this line has no time, level or target, unlike a log record. It
    // contains the debug form of the output, and a change to debug_form changes this text too.
    EXPECT_EQ(lines[0], fmt::format("can't log to Rotated {{ dir: \"{}\", file_size: 10485760, "
                                    "old_files: 1, compressed_files: 9 }}: can't create {}: "
                                    "Not a directory",
                                    logs.string(), logs.string()));
    EXPECT_TRUE(lines[1].ends_with(" INFO  velmarin_desktop::logging::tests still logged"))
        << lines[1];
}

TEST_F(LoggingTest, WithoutDirectoryLogsToStderrOnly) {
    StderrCapture captured;
    {
        auto handle = init(std::nullopt);
        VM_DEBUG("to stderr");
    }
    const auto lines = lines_of(captured.text());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(" DEBUG velmarin_desktop::logging::tests to stderr"));
}

TEST_F(LoggingTest, ReleasingTheHandleRestoresThePreviousSink) {
    TempDir dir;
    // Made before start, so this capture is the previous sink that the handle has to put back. The
    // handle also ends first, in the inner block.
    base::log::ScopedCapture capture;
    {
        auto handle = start(Single{dir / "a.log"}, Level::Error);
        ASSERT_TRUE(handle);
        VM_INFO("to the file");
    }
    VM_INFO("to the capture");
    EXPECT_EQ(capture.sink().text(), "to the capture\n");
    EXPECT_EQ(lines_of(read_text(dir / "a.log")).size(), 1u);
}

TEST_F(LoggingTest, SecretPrintsHiddenInTheLine) {
    TempDir dir;
    {
        auto handle = start(Single{dir / "a.log"}, Level::Error);
        ASSERT_TRUE(handle);
        base::Secret<std::string> phrase(std::string("abandon abandon about"));
        VM_INFO("phrase {}", phrase);
    }
    const std::string text = read_text(dir / "a.log");
    EXPECT_TRUE(text.ends_with(" phrase <hidden>\n")) << text;
    EXPECT_EQ(text.find("abandon"), std::string::npos);
}

TEST_F(LoggingTest, RecordsFromManyThreadsStayWhole) {
    TempDir dir;
    constexpr int kThreads = 4;
    constexpr int kRecords = 300;
    {
        auto handle = start(Single{dir / "a.log"}, Level::Error);
        ASSERT_TRUE(handle);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                // Each record spans two lines, so a sink that wrote line by line could let another
                // thread's line in between. The numbers in both halves show which belong together.
                for (int i = 0; i < kRecords; ++i) VM_INFO("head {}-{}\ntail {}-{}", t, i, t, i);
            });
        }
        for (auto& thread : threads) thread.join();
    }
    const auto lines = lines_of(read_text(dir / "a.log"));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 * kThreads * kRecords));
    constexpr std::string_view kHead = " INFO  velmarin_desktop::logging::tests head ";
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        const auto at = lines[i].find(kHead);
        ASSERT_EQ(at, 24u) << lines[i];  // right after the time
        // What follows the head, for example "2-17", must come back in the very next line as "
        // tail 2-17", with the four spaces of a continuation line in front.
        EXPECT_EQ(lines[i + 1], "    tail " + lines[i].substr(at + kHead.size()));
    }
}

TEST_F(LoggingTest, ImmediateExitLosesNoLine) {
    DeathDir dir;
    // _Exit runs no destructors and flushes no stdio buffers, so the line is in the file only if
    // it was handed to the system before VM_INFO returned. The child process exits with 3, then
    // the parent reads the file.
    EXPECT_EXIT(
        {
            auto handle = start(Single{dir / "a.log"}, Level::Error);
            VM_INFO("last words");
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_TRUE(read_text(dir / "a.log").ends_with(" last words\n"));
}

// --- rotation ------------------------------------------------------------------------------

struct RotatedSet {
    std::string current;
    std::vector<std::string> plain;       // contents of the plain rotated files
    std::vector<std::string> compressed;  // contents of the gzipped ones
    std::vector<std::string> others;      // names that are neither
};

// "velmarin_r" and the rotation time, then an optional ".<n>", then ".log" or ".log.gz".
std::optional<bool> rotated_and_compressed(std::string_view name) {
    // Gives true for a gzipped file, false for a plain one and nothing for another name, so
    // callers must test for a value first: a plain file is a present false.
    constexpr std::string_view kTimed = "velmarin_r9999-99-99_99-99-99";
    if (name.size() < kTimed.size() || !has_shape(name.substr(0, kTimed.size()), kTimed)) {
        return std::nullopt;
    }
    name.remove_prefix(kTimed.size());
    const bool compressed = name.ends_with(".log.gz");
    if (!compressed && !name.ends_with(".log")) return std::nullopt;
    name.remove_suffix(compressed ? 7 : 4);
    // What is left is the counter: nothing, or ".12" for a name that ends in ".12.log". A lone dot
    // or letters are refused.
    if (!name.empty() && !(name.front() == '.' && all_digits(name.substr(1)))) return std::nullopt;
    return compressed;
}

RotatedSet read_rotated(const fs::path& dir) {
    RotatedSet set;
    // The entries come in no set order, so the vectors aren't sorted by age; a test that needs the
    // order sorts by content.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string file = entry.path().filename();
        const auto compressed = rotated_and_compressed(file);
        if (file == "velmarin.log") {
            set.current = read_text(entry.path());
        } else if (!compressed) {
            set.others.push_back(file);
        } else if (*compressed) {
            set.compressed.push_back(gunzip(entry.path()));
        } else {
            set.plain.push_back(read_text(entry.path()));
        }
    }
    return set;
}

int first_number(const std::string& content) {
    const auto at = content.find(" line ");
    return at == std::string::npos ? -1 : std::stoi(content.substr(at + 6, 4));
}

TEST_F(LoggingTest, RotationKeepsOnePlainAndNineCompressedFiles) {
    TempDir dir;
    constexpr int kLines = 400;
    {
        // A line here takes 74 bytes: 24 for the time, 7 for the level and its blanks, 32 for the
        // target, 10 for the text and the newline. A file passes 300 at its fifth line, with 370,
        // so the 400 lines fill 80 files: 79 rotated ones, of which 10 stay, and the current one.
        auto handle = start(Rotated{dir.path(), 300, 1, 9}, Level::Error);
        ASSERT_TRUE(handle);
        for (int i = 0; i < kLines; ++i) VM_INFO("line {:04}", i);
    }
    const RotatedSet set = read_rotated(dir.path());
    EXPECT_TRUE(set.others.empty()) << set.others.front();
    ASSERT_EQ(set.plain.size(), 1u);
    ASSERT_EQ(set.compressed.size(), 9u);

    // The kept files are the newest: together with the current file they hold the last lines,
    // without a gap, and the plain one is the newest rotated file.
    std::vector<std::string> kept = set.compressed;
    kept.push_back(set.plain.front());
    std::sort(kept.begin(), kept.end(),
              [](const auto& a, const auto& b) { return first_number(a) < first_number(b); });
    EXPECT_EQ(kept.back(), set.plain.front());
    std::string joined;
    for (const auto& content : kept) {
        EXPECT_GE(content.size(), 300u);  // rotated only once the size was reached
        joined += content;
    }
    joined += set.current;
    const auto lines = lines_of(joined);
    const int first = first_number(kept.front());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines - first));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].ends_with(fmt::format(" line {:04}", first + i))) << lines[i];
    }
}

TEST_F(LoggingTest, RotationHonoursOtherCounts) {
    struct Case {
        std::size_t old_files;
        std::size_t compressed_files;
    };
    for (const Case c : {Case{0, 0}, Case{3, 0}, Case{0, 2}, Case{2, 3}}) {
        TempDir dir;
        {
            auto handle =
                start(Rotated{dir.path(), 200, c.old_files, c.compressed_files}, Level::Error);
            ASSERT_TRUE(handle);
            // At 74 bytes a line a file passes 200 at its third line, so 100 lines give 33 rotated
            // files, more than the 5 that the largest case keeps, and a current file of one line.
            for (int i = 0; i < 100; ++i) VM_INFO("line {:04}", i);
        }
        const RotatedSet set = read_rotated(dir.path());
        EXPECT_EQ(set.plain.size(), c.old_files) << c.old_files << "/" << c.compressed_files;
        EXPECT_EQ(set.compressed.size(), c.compressed_files)
            << c.old_files << "/" << c.compressed_files;
        EXPECT_FALSE(set.current.empty());
    }
}

TEST_F(LoggingTest, StartTidiesFilesLeftByEarlierRuns) {
    TempDir dir;
    // More plain rotated files than the counts allow, and a half-written gzip file.
    for (int i = 0; i < 4; ++i) {
        test_support::write_text(dir / fmt::format("velmarin_r2024-01-0{}_00-00-00.log", i + 1),
                                 fmt::format("old {}\n", i));
    }
    test_support::write_text(dir / "velmarin_r2024-01-01_00-00-00.log.gz.tmp", "partial");
    test_support::write_text(dir / "notes.txt", "not ours");
    { auto handle = start(Rotated{dir.path(), 1 << 20, 1, 2}, Level::Error); }
    // Nothing was logged and the limit is 1 MiB, so the tidying doesn't depend on a rotation. With
    // room for one plain and two gzipped files, the newest, "old 3", stays plain and one of the
    // four is gone. The ".tmp" file is removed, while a file with a foreign name is left alone.
    const RotatedSet set = read_rotated(dir.path());
    ASSERT_EQ(set.plain, std::vector<std::string>{"old 3\n"});
    ASSERT_EQ(set.compressed.size(), 2u);
    EXPECT_EQ(set.others, std::vector<std::string>{"notes.txt"});
}

TEST_F(LoggingTest, InitRotatesAtTenMebibytes) {
    TempDir dir;
    const std::string chunk(8 * 1024, 'x');
    // Time, level and target have the same width in each record here, so one line formatted now
    // gives the size of them all: 24 + 7 + 32 + 1 + 8192 characters and the newline make 8257
    // bytes.
    const std::size_t line_size =
        format({Level::Info, kLogTarget, chunk, std::chrono::system_clock::now()}).size() + 1;
    // Division rounded up, for the smallest number of lines that reaches 10485760 bytes: 1270
    // lines, which make 10486390.
    const std::size_t to_threshold = (10 * 1024 * 1024 + line_size - 1) / line_size;
    {
        auto handle = init(dir.path());
        for (std::size_t i = 0; i < to_threshold; ++i) VM_INFO("{}", chunk);
        // The file is past the limit here and still the current one, because the size is checked
        // before a write, not after it.
        EXPECT_TRUE(read_rotated(dir.path()).plain.empty());
        // The record that finds the file at 10 MiB goes to a new one.
        VM_INFO("{}", chunk);
    }
    const RotatedSet set = read_rotated(dir.path());
    ASSERT_EQ(set.plain.size(), 1u);
    EXPECT_EQ(set.plain.front().size(), to_threshold * line_size);
    EXPECT_EQ(set.current.size(), line_size);
}

// --- the start line ------------------------------------------------------------------------

TEST(StartLine, NamesVersionCommitAndPlatform) {
    const std::string line = start_line();
    constexpr std::string_view kHead = "started, version 0.1.0, commit ";
    constexpr std::string_view kPlatform = ", platform linux/";
    ASSERT_TRUE(line.starts_with(kHead)) << line;
    const std::string_view rest = std::string_view(line).substr(kHead.size());
    const std::string_view commit = rest.substr(0, rest.find(','));
    EXPECT_TRUE(commit == "unknown" ||
                (commit.size() == 7 &&
                 commit.find_first_not_of("0123456789abcdef") == std::string_view::npos))
        << line;
    EXPECT_TRUE(rest.substr(commit.size()).starts_with(kPlatform)) << line;
    EXPECT_GT(rest.size(), commit.size() + kPlatform.size()) << line;
    base::log::ScopedCapture capture;
    log_start();
    ASSERT_EQ(capture.sink().records().size(), 1u);
    EXPECT_EQ(capture.sink().records()[0].target, "velmarin");
    EXPECT_EQ(capture.sink().records()[0].level, Level::Info);
}

// --- the failure hook ----------------------------------------------------------------------

[[noreturn]] void throw_uncaught() noexcept(false) {
    throw std::runtime_error("boom");
}

void fail_in(const fs::path& log, std::string_view how) {
    install_panic_hook();
    // Static, so that leaving this function doesn't release the handle and the file sink stays in
    // place until the process dies.
    static Handle handle;
    handle = *start(Single{log}, Level::Error);
    if (how == "exception") {
        // An exception that leaves a thread's function calls std::terminate in that same thread,
        // so the report has to name "worker" and not "main". Linux takes thread names of up to 15
        // characters.
        std::thread([] {
            ::pthread_setname_np(::pthread_self(), "worker");
            throw_uncaught();
        }).join();
    } else if (how == "signal") {
        ::raise(SIGSEGV);
    } else if (how == "assertion") {
        VM_ASSERT(how.empty(), "must exist");
    } else if (how == "unnamed") {
        std::thread([] { std::terminate(); }).join();
    }
}

struct PanicCase {
    // Picks the branch in fail_in and also names the test instance, so it has to be unique and
    // made of letters and digits.
    std::string how;
    // A regular expression matched against the child's standard error, hence the escaped
    // parentheses in the signal case.
    std::string stderr_pattern;
    // Plain text searched for as it stands, so nothing in it is escaped. It starts at the level,
    // which leaves out the varying time.
    std::string log_head;
};

// One death test per case, so that a "threadsafe" child runs no check of another case first.
class PanicHookTest : public LoggingTest, public ::testing::WithParamInterface<PanicCase> {};

TEST_P(PanicHookTest, ReportsOnStderrAndInTheLog) {
    const PanicCase& c = GetParam();
    DeathDir dir;
    EXPECT_DEATH(fail_in(dir / "a.log", c.how), c.stderr_pattern) << c.how;
    const std::string log = read_text(dir / "a.log");
    const auto at = log.find(c.log_head);
    ASSERT_NE(at, std::string::npos) << c.how << "\n" << log;
    // The back trace follows as continuation lines of the same record.
    const auto rest = lines_of(log.substr(at));
    ASSERT_GE(rest.size(), 3u) << log;
    EXPECT_TRUE(rest[1].starts_with("      0: ")) << rest[1];
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PanicHookTest,
    ::testing::Values(
        PanicCase{"exception", "panic: uncaught exception std::runtime_error: boom",
                  "ERROR velmarin_desktop::logging panic in thread worker: uncaught exception "
                  "std::runtime_error: boom"},
        PanicCase{"signal", "panic: fatal signal SIGSEGV \\(Segmentation fault\\)",
                  "ERROR velmarin_desktop::logging panic in thread main: fatal signal SIGSEGV "
                  "(Segmentation fault)"},
        PanicCase{"assertion", "must exist at .*panic: fatal signal SIGABRT",
                  "ERROR velmarin_desktop::logging panic in thread main: fatal signal SIGABRT "
                  "(Aborted)"},
        PanicCase{"unnamed", "panic: terminate called without an active exception",
                  "ERROR velmarin_desktop::logging panic in thread <unnamed>: terminate called "
                  "without an active exception"}),
    [](const ::testing::TestParamInfo<PanicCase>& info) { return info.param.how; });

}  // namespace
}  // namespace velmarin_desktop::logging
