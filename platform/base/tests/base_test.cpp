/*
 * Checks the hex codec, fixed-size byte arrays, secrets, file reads and writes, error propagation,
 * logging and the assertion macro through their public interfaces. The file tests share a fixture
 * that gives each one a fresh directory and removes it afterwards; the other tests need no common
 * setup. Some tests change state of the whole process, namely the log sink or the umask, and put
 * the earlier value back so that later tests run as before.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/base/src/assert.h"
#include "platform/base/src/bytes.h"
#include "platform/base/src/expected.h"
#include "platform/base/src/file.h"
#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "platform/base/src/secret.h"

namespace {

namespace fs = std::filesystem;
using base::Bytes;

// A derived type with inherited constructors, so that the fixed-size hex and span functions are
// tried on the kind of id type that callers declare.
struct Txid : base::ByteArray<32> {
    using ByteArray::ByteArray;
};

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
    EXPECT_EQ(base::to_hex(Bytes{0x00, 0xab, 0xff}), "00abff");
    EXPECT_EQ(*base::from_hex("00ABff"), (Bytes{0x00, 0xab, 0xff}));
    EXPECT_EQ(*base::from_hex(""), Bytes{});
}

TEST(Hex, RoundTripsEveryByteAndRefusesEveryOtherCharacterWhereItStands) {
    Bytes all(256);
    for (unsigned b = 0; b < 256; ++b) all[b] = static_cast<std::uint8_t>(b);
    const std::string text = base::to_hex(all);
    EXPECT_EQ(text.substr(0, 8), "00010203");
    // 256 bytes give 512 digits, and the last four spell bytes 254 and 255.
    EXPECT_EQ(text.substr(text.size() - 4), "feff");
    EXPECT_EQ(*base::from_hex(text), all);
    for (unsigned c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        // Digits of either case are skipped, because the decoder accepts both.
        if (std::isxdigit(static_cast<unsigned char>(c))) continue;
        // In an even-length text, at either place of a byte.
        for (std::size_t at : {std::size_t{2}, std::size_t{5}}) {
            std::string bad = "00112233";
            // Index 2 is the high digit of the second byte and index 5 the low digit of the third.
            // Assigning into a std::string lets the zero character be tried too, which a C string
            // could not carry.
            bad[at] = ch;
            const auto r = base::from_hex(bad);
            ASSERT_FALSE(r) << c;
            EXPECT_EQ(r.error().kind, base::HexError::Kind::InvalidCharacter);
            EXPECT_EQ(r.error().position, at);
        }
    }
}

TEST(Hex, RefusesBadText) {
    struct Case {
        const char* text;
        base::HexError::Kind kind;
        std::string what;
    };
    // "zz0" is both odd in length and badly spelled, and the expected error shows that a bad
    // character is reported ahead of the length. "abc" holds only digits, so its length is what
    // remains to report. The newline appears in the message as a hex code, where 'g' appears as
    // itself.
    const Case cases[] = {
        {"abc", base::HexError::Kind::OddLength, "odd number of digits"},
        {"0g", base::HexError::Kind::InvalidCharacter, "invalid character 'g' at position 1"},
        {"zz0", base::HexError::Kind::InvalidCharacter, "invalid character 'z' at position 0"},
        {"0\n", base::HexError::Kind::InvalidCharacter, "invalid character 0x0a at position 1"},
    };
    for (const auto& c : cases) {
        auto r = base::from_hex(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().kind, c.kind) << c.text;
        EXPECT_EQ(r.error().what(), c.what) << c.text;
    }
}

TEST(Hex, ReversedDisplayOfIds) {
    auto id = base::from_hex_fixed<Txid>(
        "6f0279e9ed041c3d710a9f57d0c02928416460c4b722ae3457a11eec381c526d", /*reversed=*/true);
    ASSERT_TRUE(id);
    // With the order reversed, the text's last pair, 6d, becomes byte 0 and its first pair, 6f,
    // becomes byte 31.
    EXPECT_EQ(id->bytes[0], 0x6d);
    EXPECT_EQ(id->bytes[31], 0x6f);
    EXPECT_EQ(base::to_hex_reversed(id->span()),
              "6f0279e9ed041c3d710a9f57d0c02928416460c4b722ae3457a11eec381c526d");
    // Valid hex of the wrong size: the four digits are two bytes, and the message counts bytes.
    auto wrong = base::from_hex_fixed<Txid>("00ff");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().what(), "invalid length 2, expected 32 bytes");
}

TEST(ByteArray, ComparesAndConvertsFromSpans) {
    Txid a, b;
    // The two differ only in their last byte, so the comparison has to reach index 31 to order
    // them.
    b.bytes[31] = 1;
    EXPECT_LT(a, b);
    EXPECT_TRUE(a.is_zero());
    Bytes thirty_two(32, 7);
    EXPECT_TRUE(Txid::from_span<Txid>(thirty_two));
    EXPECT_FALSE(Txid::from_span<Txid>(Bytes(31, 7)));
}

TEST(Secret, NeverShowsItsValue) {
    base::Secret<std::string> cookie(std::string("session-cookie-value"));
    std::ostringstream streamed;
    streamed << cookie;
    EXPECT_EQ(streamed.str(), "<hidden>");
    EXPECT_EQ(fmt::format("{}", cookie), "<hidden>");
    // The width applies to the placeholder: "<hidden>" has 8 characters, so a width of 10 puts two
    // spaces before it.
    EXPECT_EQ(fmt::format("cookie={:>10}", cookie), "cookie=  <hidden>");
    EXPECT_EQ(cookie.expose(), "session-cookie-value");

    base::log::ScopedCapture capture;
    // The short logging macros look up this name in the scope of the call, so a local constant is
    // enough.
    constexpr std::string_view kLogTarget = "tests";
    VM_INFO("logged in with {}", cookie);
    EXPECT_EQ(capture.sink().text(), "logged in with <hidden>\n");
}

TEST(Secret, MovesLeaveNothingBehind) {
    // Five characters normally fit in the string's inline buffer, so the move copies them and the
    // source would still hold them without the wipe.
    base::Secret<std::string> a(std::string("short"));
    base::Secret<std::string> b(std::move(a));
    EXPECT_EQ(b.expose(), "short");
    EXPECT_TRUE(a.expose().empty());
    // The small-string buffer of the moved-from value is wiped, not only its length reset.
    EXPECT_EQ(std::string(a.expose().data(), 5), std::string(5, '\0'));

    base::Secret<Bytes> key(Bytes(32, 0x42));
    // The copy constructor is deleted, so a duplicate has to be asked for. It is compared before
    // the move below, which empties `key`.
    auto copy = key.clone();
    EXPECT_EQ(copy, key);
    base::Secret<Bytes> moved = std::move(key);
    EXPECT_EQ(moved.expose().size(), 32u);
    EXPECT_TRUE(key.expose().empty());
}

TEST(Secret, WipesOnDestruction) {
    // The storage of a destroyed secret is reused in place to look at what was left behind.
    alignas(base::Secret<Txid>) unsigned char storage[sizeof(base::Secret<Txid>)];
    Txid value;
    // A nonzero pattern, so that a byte the destructor failed to wipe shows up in the loop below.
    value.bytes.fill(0x5a);
    auto* secret = new (storage) base::Secret<Txid>(value);
    // An object made by placement new has its destructor called by hand; the array itself stays
    // alive and can be read.
    secret->~Secret();
    for (unsigned char c : storage) ASSERT_EQ(c, 0);
}

// Names the directory after the process id and the test, so that test processes running side by
// side do not share files.
class AtomicWrite : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("velmarin-base-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier run that was killed may have left a directory of the same name, since process
        // ids are reused.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        // Directory iteration has no set order, so the names are sorted before tests compare them
        // with a list.
        std::sort(names.begin(), names.end());
        return names;
    }
    // What a write left, or a failed test with the read's error: never the bytes of a failed read.
    static base::Bytes read_back(const fs::path& file) {
        auto read = base::read_file(file);
        if (!read) {
            // The fatal ASSERT macros work only in functions returning void, so this records the
            // failure and returns empty bytes.
            ADD_FAILURE() << read.error().what();
            return {};
        }
        return *std::move(read);
    }
    fs::path dir_;
};

TEST_F(AtomicWrite, ReplacesContentAndLeavesNoTemporaryFile) {
    const fs::path file = dir_ / "data.bin";
    ASSERT_TRUE(base::write_file_atomic(file, base::to_bytes("first")));
    ASSERT_TRUE(base::write_file_atomic(file, base::to_bytes("second")));
    EXPECT_EQ(read_back(file), base::to_bytes("second"));
    // The second write went over an existing file, and a temporary file left by either write would
    // be listed here.
    EXPECT_EQ(entries(), std::vector<std::string>{"data.bin"});
}

TEST_F(AtomicWrite, KeyFilesAreCreatedPrivate) {
    const fs::path file = dir_ / "seed.key";
    const mode_t old_umask = ::umask(0);  // even a permissive umask gives 0600
    auto written = base::write_file_atomic(file, base::to_bytes("k"), base::FileMode::Private);
    ::umask(old_umask);
    // Checked after the umask is restored, because a failed ASSERT leaves the test at once.
    ASSERT_TRUE(written);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AtomicWrite, GivenPermissionsHoldExactlyWhateverTheUmask) {
    // This umask would cut 0644 and 0664 down to 0600 at creation, so an exact match shows that
    // the mode does not depend on it.
    const mode_t old_umask = ::umask(077);
    for (const auto perms : {fs::perms(0644), fs::perms(0600), fs::perms(0664)}) {
        // The same path in each round, so the later rounds also replace a file that had other
        // permissions.
        const fs::path file = dir_ / "shared.csv";
        auto written = base::write_file_atomic(file, base::to_bytes("x"), perms);
        ASSERT_TRUE(written) << written.error().what();
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, static_cast<unsigned>(perms));
    }
    ::umask(old_umask);
}

TEST_F(AtomicWrite, FailuresLeaveThePreviousFileUntouched) {
    // Into a missing directory.
    auto missing = base::write_file_atomic(dir_ / "nope" / "x", base::to_bytes("x"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);

    // Over a directory that holds a file: the rename fails and the directory's file survives.
    fs::create_directories(dir_ / "sub");
    ASSERT_TRUE(base::write_file_atomic(dir_ / "sub" / "keep", base::to_bytes("old")));
    auto over_dir = base::write_file_atomic(dir_ / "sub", base::to_bytes("new"));
    ASSERT_FALSE(over_dir);
    EXPECT_EQ(over_dir.error().operation, "rename");
    EXPECT_EQ(read_back(dir_ / "sub" / "keep"), base::to_bytes("old"));
    // Neither the missing "nope" directory nor a temporary file from the failed rename is left
    // behind.
    EXPECT_EQ(entries(), std::vector<std::string>{"sub"});

    // In a directory that cannot be written: the old file keeps its content.
    if (::geteuid() != 0) {
        const fs::path file = dir_ / "sub" / "keep";
        // Files inside can still be opened, but no entry can be created or renamed. Root ignores
        // these bits, hence the check above.
        fs::permissions(dir_ / "sub", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(base::write_file_atomic(file, base::to_bytes("new")));
        // Restored before the read, and so that TearDown can delete the directory's contents.
        fs::permissions(dir_ / "sub", fs::perms::owner_all);
        EXPECT_EQ(read_back(file), base::to_bytes("old"));
    }
}

TEST_F(AtomicWrite, ReadRefusesOversizedFiles) {
    const fs::path file = dir_ / "big";
    ASSERT_TRUE(base::write_file_atomic(file, Bytes(100, 1)));
    // The limit is inclusive: 100 bytes pass a limit of 100 and fail one of 99.
    EXPECT_TRUE(base::read_file(file, 100));
    auto over = base::read_file(file, 99);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().operation, "read");
    EXPECT_FALSE(base::read_file(dir_));
}

struct ParseError {
    std::string text;
};
std::expected<int, ParseError> parse_digit(char c) {
    if (c < '0' || c > '9') return std::unexpected(ParseError{std::string(1, c)});
    return c - '0';
}
std::expected<int, ParseError> sum_digits(std::string_view text) {
    int sum = 0;
    // VM_TRY yields the digit, or returns the error from this function, so no later character is
    // parsed.
    for (char c : text) sum += VM_TRY(parse_digit(c));
    return sum;
}

TEST(Expected, TryPassesTheFirstErrorUp) {
    EXPECT_EQ(*sum_digits("123"), 6);
    // The 'x' ends the sum, so the later 'y' is never reported.
    auto bad = sum_digits("1x3y");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text, "x");
}

TEST(Log, FiltersBeforeFormattingAndKeepsTargets) {
    struct CountingSink : base::log::Sink {
        bool enabled(base::log::Level level, std::string_view) const override {
            // Levels grow with detail, so Info (3) admits Warn (2) and refuses Debug (4).
            return level <= base::log::Level::Info;
        }
        void write(const base::log::Record& r) override {
            lines.push_back(std::string(r.target) + " " + std::string(r.message));
        }
        std::vector<std::string> lines;
    };
    auto sink = std::make_shared<CountingSink>();
    auto previous = base::log::set_sink(sink);
    int formatted = 0;
    auto count = [&] { return ++formatted; };
    // The macro formats only after the sink agrees, so this `count()` never runs and the next line
    // prints n=1.
    VM_LOG_TO("a::b", base::log::Level::Debug, "{}", count());
    VM_LOG_TO("a::b", base::log::Level::Warn, "n={}", count());
    // Restored before the checks; the test's own pointer keeps the sink and its lines alive.
    base::log::set_sink(previous);
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(sink->lines, std::vector<std::string>{"a::b n=1"});
}

TEST(AssertDeathTest, LogsTheMessageAndAborts) {
    // The statement runs in a child process, whose standard error must match the text.
    EXPECT_DEATH(VM_ASSERT(1 + 1 == 3, "must not fail"), "must not fail");
}

}  // namespace
