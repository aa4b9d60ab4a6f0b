// A fresh directory per test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace testing_temp_dir {

class TempDir {
public:
    // Asks for a short name directly under /tmp, for tests whose socket paths must fit in an
    // address.
    struct Short {};

    // Under the system's temporary directory, named after the process, a count and the test.
    TempDir() {
        static std::atomic<unsigned> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Parameterised tests are named "Test/param": the slash must not make a nested
        // directory, or only its leaf would be removed afterwards.
        std::string test = info ? info->name() : "none";
        std::replace(test.begin(), test.end(), '/', '-');
        path_ = std::filesystem::temp_directory_path() /
                ("velmarin-test-" + std::to_string(::getpid()) + "-" +
                 std::to_string(counter.fetch_add(1)) + "-" + test);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    explicit TempDir(Short) {
        std::string pattern = "/tmp/vm-test-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    // A test may have taken its own rights to the directory away; they come back so that it can
    // be removed.
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // The names in `dir` (the directory itself by default), sorted: shows stray temporary files.
    std::vector<std::string> entries(const std::filesystem::path& dir = {}) const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.empty() ? path_ : dir)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

// The bytes of a file that a test wrote or that the code under test left behind, read apart from
// that code. A file that can't be read fails the test and gives no bytes: dereferencing a failed
// read instead would go on with bytes that were never there.
inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        ADD_FAILURE() << "no file to read at " << path;
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "can't open " << path;
        return {};
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace testing_temp_dir
