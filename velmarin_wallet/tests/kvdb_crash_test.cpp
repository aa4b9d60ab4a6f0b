// Wallet files under a full disk and under a process killed mid-write. The work runs in a forked
// child; the parent then looks at what the child left on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/support/temp_dir/src/temp_dir.h"
#include "velmarin_wallet/src/kvdb.h"
#include "velmarin_wallet/src/sqlite.h"

namespace velmarin_wallet::kvdb {
namespace {

namespace fs = std::filesystem;
using base::Bytes;
using testing_temp_dir::TempDir;

Bytes counter_bytes(std::uint64_t n) {
    Bytes out(8);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(n >> (8 * i));
    return out;
}
std::uint64_t counter_of(const Bytes& bytes) {
    std::uint64_t n = 0;
    for (int i = 0; i < 8 && i < static_cast<int>(bytes.size()); ++i) {
        n |= std::uint64_t{bytes[i]} << (8 * i);
    }
    return n;
}

// A value that tells which write it came from, in its first 8 bytes and in every byte after:
// a value mixed from two writes cannot pass `matches_its_counter`.
Bytes stamped_value(std::uint64_t n, std::size_t size) {
    Bytes value = counter_bytes(n);
    value.resize(8 + size, static_cast<std::uint8_t>(n * 31 + 7));
    return value;
}
bool matches_its_counter(const Bytes& value, std::size_t size) {
    return value == stamped_value(counter_of(value), size);
}

// The rows of the `generation`-th save: many pages, so a save takes a while to write.
Rows generation_rows(std::uint64_t generation) {
    Rows rows{Row{base::to_bytes("gen"), counter_bytes(generation)}};
    for (std::uint64_t j = 0; j < 12; ++j) {
        rows.push_back(Row{base::to_bytes("row-" + std::to_string(j)),
                           stamped_value(generation * 100 + j, 16 * 1024)});
    }
    return rows;
}

// Runs `body` in a child process, which tells the parent through `report` (progress as one byte
// per step, or a text) and exits with what `body` returns.
using Report = std::function<void(std::string_view)>;
struct Child {
    pid_t pid = -1;
    int reports = -1;

    static Child start(const std::function<int(const Report& report)>& body) {
        int fds[2];
        if (::pipe(fds) != 0) return {};
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const int out = fds[1];
            const int code = body(
                [out](std::string_view text) { (void)!::write(out, text.data(), text.size()); });
            ::_exit(code);
        }
        ::close(fds[1]);
        return Child{pid, fds[0]};
    }

    // Waits for `count` reports; false if the child ended before sending them.
    bool wait_reports(int count) {
        char byte;
        for (int i = 0; i < count; ++i) {
            if (::read(reports, &byte, 1) != 1) return false;
        }
        return true;
    }

    std::string read_all() {
        std::string text;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(reports, buffer, sizeof buffer)) > 0) text.append(buffer, n);
        return text;
    }

    // The wait status once it has ended.
    int wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(reports);
        return status;
    }
};

void expect_intact(const fs::path& path) {
    auto db = sqlite::Connection::open(path, sqlite::OpenMode::ReadWrite);
    ASSERT_TRUE(db);
    EXPECT_EQ(*db->query_text("PRAGMA integrity_check"), "ok");
}

TEST(KvDbCrash, FullDiskDuringSaveLeavesThePreviousFile) {
    // File-size limits that stop the new file at different points of its writing.
    for (const rlim_t limit :
         {rlim_t{0}, rlim_t{4096}, rlim_t{12288}, rlim_t{65536}, rlim_t{150000}}) {
        TempDir dir;
        const fs::path path = dir / "wallet.vmk";
        const Rows old_rows{Row{base::to_bytes("seed"), Bytes(2000, 0x5e)}};
        ASSERT_TRUE(KvDb::save(path, old_rows));

        Child child = Child::start([&](const Report& report) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit rl{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 2;
            auto saved = KvDb::save(path, generation_rows(1));
            if (saved) return 1;
            report(saved.error().what());
            return 0;
        });
        const std::string error = child.read_all();
        const int status = child.wait();
        ASSERT_TRUE(WIFEXITED(status)) << "limit " << limit;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "limit " << limit << ": the save must fail";
        EXPECT_TRUE(error == "sqlite: database or disk is full" ||
                    error == "sqlite: disk I/O error")
            << "limit " << limit << ": " << error;

        auto opened = KvDb::open(path);
        ASSERT_TRUE(opened) << "limit " << limit << ": " << opened.error().what();
        EXPECT_EQ(opened->rows, old_rows) << "limit " << limit;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"wallet.vmk"}) << "limit " << limit;
        expect_intact(path);
    }
}

// Where a kill lands: after how many completed writes, and how long after.
struct KillPoint {
    int after;
    int micros;
};
constexpr KillPoint kKillPoints[] = {{0, 0}, {0, 700}, {1, 0}, {1, 2000}, {2, 300}, {3, 5000}};

TEST(KvDbCrash, KilledDuringSaveLeavesTheOldOrTheNewFile) {
    for (const KillPoint point : kKillPoints) {
        TempDir dir;
        const fs::path path = dir / "wallet.vmk";
        ASSERT_TRUE(KvDb::save(path, generation_rows(0)));

        Child child = Child::start([&](const Report& report) {
            for (std::uint64_t generation = 1; generation < 10000; ++generation) {
                if (!KvDb::save(path, generation_rows(generation))) return 1;
                report("x");
            }
            return 0;
        });
        ASSERT_TRUE(child.wait_reports(point.after));
        std::this_thread::sleep_for(std::chrono::microseconds(point.micros));
        ::kill(child.pid, SIGKILL);
        const int status = child.wait();
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child must still have been saving";

        auto opened = KvDb::open(path);
        ASSERT_TRUE(opened) << point.after << "/" << point.micros << ": " << opened.error().what();
        ASSERT_FALSE(opened->rows.empty());
        const std::uint64_t generation = counter_of(opened->rows[0].value);
        EXPECT_GE(generation, static_cast<std::uint64_t>(point.after));
        Rows expected = generation_rows(generation);
        std::sort(expected.begin(), expected.end(),
                  [](const Row& a, const Row& b) { return a.key < b.key; });
        EXPECT_EQ(opened->rows, expected) << point.after << "/" << point.micros;
        expect_intact(path);
        // The copy the killed save was building, seed and all, went with the open.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"wallet.vmk"})
            << point.after << "/" << point.micros;
    }
}

TEST(KvDbCrash, KilledDuringUpdateAfterSaveLeavesTheOldOrTheNewValue) {
    constexpr std::size_t kSize = 256 * 1024;
    for (const KillPoint point : kKillPoints) {
        TempDir dir;
        const fs::path path = dir / "wallet.vmk";

        // The updates go through the connection that the save returned.
        Child child = Child::start([&](const Report& report) {
            auto db = KvDb::save(path, {Row{base::to_bytes("blob"), stamped_value(0, kSize)},
                                        Row{base::to_bytes("seed"), Bytes(64, 0x5e)}});
            if (!db) return 1;
            report("x");
            for (std::uint64_t n = 1; n < 10000; ++n) {
                if (!db->update(base::to_bytes("blob"), stamped_value(n, kSize))) return 1;
                report("x");
            }
            return 0;
        });
        ASSERT_TRUE(child.wait_reports(1 + point.after));
        std::this_thread::sleep_for(std::chrono::microseconds(point.micros));
        ::kill(child.pid, SIGKILL);
        const int status = child.wait();
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child must still have been updating";

        auto opened = KvDb::open(path);
        ASSERT_TRUE(opened) << opened.error().what();
        ASSERT_EQ(opened->rows.size(), 2u);
        EXPECT_EQ(opened->rows[0].key, base::to_bytes("blob"));
        EXPECT_TRUE(matches_its_counter(opened->rows[0].value, kSize))
            << point.after << "/" << point.micros << ": a value mixed from two writes";
        EXPECT_GE(counter_of(opened->rows[0].value), static_cast<std::uint64_t>(point.after));
        EXPECT_EQ(opened->rows[1], (Row{base::to_bytes("seed"), Bytes(64, 0x5e)}));
        expect_intact(path);
    }
}

}  // namespace
}  // namespace velmarin_wallet::kvdb
