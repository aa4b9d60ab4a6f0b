/*
 * Resolves the per-user directories, starting with the home directory because the defaults for
 * data, cache and configuration hang off it. An absolute XDG variable replaces the default for its
 * base. The documents directory is read from the user-dirs file and only named, not created. The
 * wallets, data and cache directories are created, and the first failure ends the call, leaving in
 * place what was already made.
 */
#include "velmarin_desktop/src/dirs.h"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "velmarin_desktop/src/text.h"

namespace velmarin_desktop::dirs {

namespace fs = std::filesystem;

namespace {

// The directory's name under the XDG bases: lower case, as is usual there.
constexpr std::string_view kApplicationDirName = "velmarin";

// A base-directory variable counts only when it holds an absolute path; a relative one is
// ignored as the XDG rules say.
std::optional<fs::path> absolute_from_environment(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable has a null character first, so it counts as unset too.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> home_dir() {
    if (auto home = absolute_from_environment("HOME")) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without a record gives 0 with `found` null, hence both tests. pw_dir points into
    // `buffer`, so the path is copied out before the buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        return fs::path(found->pw_dir);
    }
    return std::nullopt;
}

// The value of `XDG_DOCUMENTS_DIR="..."` in a user-dirs file: "$HOME/Path" or "/Path" in double
// quotes, with backslash escapes. Anything else is not a value.
std::optional<fs::path> parse_documents_line(std::string_view line, const fs::path& home) {
    line = text::trim(line);
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    if (!line.starts_with(kKey)) return std::nullopt;
    line.remove_prefix(kKey.size());
    if (line.size() < 2 || line.front() != '"') return std::nullopt;
    std::string value;
    bool closed = false;
    for (std::size_t i = 1; i < line.size(); ++i) {
        // The character after a backslash is taken as it stands, so an escaped quote does not end
        // the value. A backslash at the very end of the line is kept, but then the closing quote
        // is missing and the line is refused.
        if (line[i] == '\\' && i + 1 < line.size()) {
            value += line[++i];
        } else if (line[i] == '"') {
            // The closing quote must be the last character: "/data/docs" gives /data/docs, but the
            // same text followed by a comment leaves `closed` false and gives nothing.
            closed = i + 1 == line.size();
            break;
        } else {
            value += line[i];
        }
    }
    if (!closed) return std::nullopt;
    constexpr std::string_view kHome = "$HOME";
    if (value == kHome) return home;
    if (value.starts_with("$HOME/")) {
        const std::string_view rest = std::string_view(value).substr(kHome.size() + 1);
        // Appending an empty path would add a trailing slash, so "$HOME/" returns the home
        // directory itself.
        return rest.empty() ? home : home / rest;
    }
    if (value.starts_with('/')) return fs::path(value);
    return std::nullopt;
}

std::optional<fs::path> documents_dir(const fs::path& home) {
    const fs::path config = absolute_from_environment("XDG_CONFIG_HOME").value_or(home / ".config");
    std::ifstream file(config / "user-dirs.dirs");
    std::optional<fs::path> found;
    // A missing file yields no lines, so `found` stays empty and the caller falls back to the home
    // directory.
    for (std::string line; std::getline(file, line);) {
        if (auto dir = parse_documents_line(line, home)) found = std::move(dir);  // the last wins
    }
    return found;
}

std::expected<void, Error> create_dir(const fs::path& dir) {
    std::error_code ec;
    // Made with 0777 before the process's mask, as any directory the user makes.
    fs::create_directories(dir, ec);
    // Success must mean that a directory is there, so the path is looked at again after the
    // creation.
    if (!ec && !fs::is_directory(dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return std::unexpected(Error{Error::Kind::CreateDir, dir, ec});
    return {};
}

}  // namespace

std::string Error::what() const {
    switch (kind) {
        case Kind::NoProjectDirs:
            return "can't find project dirs";
        case Kind::CreateDir:
            return fmt::format("can't create work directory {}: {}", text::debug_quoted(path),
                               error.message());
    }
    return {};
}

std::expected<Dirs, Error> get_project_dirs() {
    const auto home = home_dir();
    // Without a home directory the call fails even when the XDG variables are all set.
    if (!home) return std::unexpected(Error{Error::Kind::NoProjectDirs, {}, {}});
    const fs::path data_home =
        absolute_from_environment("XDG_DATA_HOME").value_or(*home / ".local" / "share");
    const fs::path cache_home =
        absolute_from_environment("XDG_CACHE_HOME").value_or(*home / ".cache");

    Dirs dirs;
    dirs.data_dir = data_home / kApplicationDirName;
    dirs.cache_dir = cache_home / kApplicationDirName;
    dirs.wallets_dir = dirs.data_dir / "wallets";

    // This makes data_dir as well, as the parent of the wallets directory.
    if (auto made = create_dir(dirs.wallets_dir); !made) return std::unexpected(made.error());
    dirs.user_dir = documents_dir(*home).value_or(*home);
    if (auto made = create_dir(dirs.data_dir); !made) return std::unexpected(made.error());
    if (auto made = create_dir(dirs.cache_dir); !made) return std::unexpected(made.error());
    return dirs;
}

}  // namespace velmarin_desktop::dirs
