/*
 * Resolves the program's directories against a temporary home and checks the returned paths, what
 * was created on disk and the error when a directory can't be made. Each fixture test starts with
 * HOME redirected and then sets variables or writes user-dirs.dirs before it calls
 * get_project_dirs. That order matters, because the environment and the file are read during the
 * call. The last test formats hand-made errors and needs no disk.
 */
#include "velmarin_desktop/src/dirs.h"

#include <gtest/gtest.h>

#include "velmarin_desktop/tests/test_env.h"

namespace velmarin_desktop::dirs {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_text;

// A home of its own and none of the XDG variables of the developer's session.
class DirsTest : public ::testing::Test {
protected:
    // Must stay above home_, whose initializer uses it. Members are destroyed in reverse order, so
    // env_ goes before the folder its HOME points into.
    TempDir tmp_;
    fs::path home_ = tmp_ / "home";
    ScopedEnv env_;
    void SetUp() override {
        fs::create_directories(home_);
        env_.set("HOME", home_.string())
            .unset("XDG_DATA_HOME")
            .unset("XDG_CACHE_HOME")
            .unset("XDG_CONFIG_HOME");
    }
};

TEST_F(DirsTest, FollowsTheDefaultsUnderHome) {
    auto dirs = get_project_dirs();
    ASSERT_TRUE(dirs) << dirs.error().what();
    const fs::path data = home_ / ".local/share/velmarin";
    // The second field, the user directory, is the home itself here because no user-dirs.dirs has
    // been written.
    EXPECT_EQ(*dirs, (Dirs{data / "wallets", home_, data, home_ / ".cache/velmarin"}));
    EXPECT_EQ(dirs->logs(), data / "logs");
    for (const auto& dir : {dirs->wallets_dir, dirs->data_dir, dirs->cache_dir}) {
        EXPECT_TRUE(fs::is_directory(dir)) << dir;
    }
    // The logs path is derived from the data directory on request, and resolving the directories
    // does not create it.
    EXPECT_FALSE(fs::exists(dirs->logs()));
}

TEST_F(DirsTest, FollowsTheBaseDirectoryVariables) {
    env_.set("XDG_DATA_HOME", (tmp_ / "data").string())
        .set("XDG_CACHE_HOME", (tmp_ / "cache").string());
    auto dirs = get_project_dirs();
    ASSERT_TRUE(dirs) << dirs.error().what();
    EXPECT_EQ(dirs->data_dir, tmp_ / "data/velmarin");
    EXPECT_EQ(dirs->wallets_dir, tmp_ / "data/velmarin/wallets");
    EXPECT_EQ(dirs->cache_dir, tmp_ / "cache/velmarin");
    EXPECT_TRUE(fs::is_directory(tmp_ / "cache/velmarin"));
}

TEST_F(DirsTest, IgnoresRelativeBaseDirectories) {
    // Covers two unusable values, a relative path and a variable that is set but empty. Both must
    // give the same result as an unset one.
    env_.set("XDG_DATA_HOME", "relative/data").set("XDG_CACHE_HOME", "");
    auto dirs = get_project_dirs();
    ASSERT_TRUE(dirs) << dirs.error().what();
    EXPECT_EQ(dirs->data_dir, home_ / ".local/share/velmarin");
    EXPECT_EQ(dirs->cache_dir, home_ / ".cache/velmarin");
}

TEST_F(DirsTest, UserDirIsTheConfiguredDocumentsDirectory) {
    struct Case {
        std::string file;
        fs::path user_dir;
    };
    // The rows cover $HOME expansion, skipping of other lines, an absolute path taken as it is,
    // and escaped quotes. In the "$HOME/" row the trailing slash must go too, since fs::path
    // compares "/h/" and "/h" as different.
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", home_ / "Docs"},
        {"# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/My Documents\"\n",
         home_ / "My Documents"},
        {"XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home_},  // turned off: the home directory
        {"XDG_DOCUMENTS_DIR=\"$HOME/say \\\"x\\\"\"\n", home_ / "say \"x\""},
        // Forms that the configuration does not allow leave the home directory.
        {"XDG_DOCUMENTS_DIR=$HOME/Docs\n", home_},
        {"XDG_DOCUMENTS_DIR=\"Docs\"\n", home_},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\n", home_},
        {"", home_},
    };
    for (const auto& c : cases) {
        // Each round replaces the file, so a result kept from an earlier call would fail here. The
        // test never makes the folders it names, so a configured directory is reported without
        // having to exist.
        write_text(home_ / ".config/user-dirs.dirs", c.file);
        auto dirs = get_project_dirs();
        ASSERT_TRUE(dirs) << dirs.error().what();
        EXPECT_EQ(dirs->user_dir, c.user_dir) << c.file;
    }
}

TEST_F(DirsTest, ReadsUserDirsFromTheConfigHome) {
    env_.set("XDG_CONFIG_HOME", (tmp_ / "config").string());
    write_text(tmp_ / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    // A decoy at the default place: if XDG_CONFIG_HOME were ignored, the result would be "Wrong"
    // instead of "Papers".
    write_text(home_ / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Wrong\"\n");
    auto dirs = get_project_dirs();
    ASSERT_TRUE(dirs) << dirs.error().what();
    EXPECT_EQ(dirs->user_dir, home_ / "Papers");
}

TEST_F(DirsTest, ReportsTheDirectoryThatCannotBeMade) {
    // A regular file used as a base directory makes any creation below it fail, whatever rights
    // the user running the test has.
    write_text(tmp_ / "file", "in the way");
    struct Case {
        const char* variable;
        fs::path failing;
    };
    // For the data variable the error names the deeper wallets path, not the data directory above
    // it. For the cache variable it names the cache directory itself.
    const Case cases[] = {
        {"XDG_DATA_HOME", tmp_ / "file/velmarin/wallets"},
        {"XDG_CACHE_HOME", tmp_ / "file/velmarin"},
    };
    for (const auto& c : cases) {
        // Made anew in each round so that the data variable of the first case is not still broken
        // in the second, which has to fail on the cache directory.
        ScopedEnv env;
        env.set(c.variable, (tmp_ / "file").string());
        auto dirs = get_project_dirs();
        ASSERT_FALSE(dirs) << c.variable;
        EXPECT_EQ(dirs.error().kind, Error::Kind::CreateDir);
        EXPECT_EQ(dirs.error().path, c.failing);
        EXPECT_EQ(dirs.error().what(),
                  "can't create work directory \"" + c.failing.string() + "\": Not a directory");
    }
}

TEST(DirsError, HasItsDisplayTexts) {
    EXPECT_EQ((Error{Error::Kind::NoProjectDirs, {}, {}}).what(), "can't find project dirs");
    // Quotes inside the path come out with a backslash before them, so the end of the quoted path
    // stays clear.
    EXPECT_EQ((Error{Error::Kind::CreateDir, "/x/\"y\"",
                     std::make_error_code(std::errc::permission_denied)})
                  .what(),
              "can't create work directory \"/x/\\\"y\\\"\": Permission denied");
}

}  // namespace
}  // namespace velmarin_desktop::dirs
