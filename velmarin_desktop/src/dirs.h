// The per-user directories of the application, found by the XDG base-directory rules.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace velmarin_desktop::dirs {

struct Error {
    enum class Kind { NoProjectDirs, CreateDir };
    Kind kind = Kind::NoProjectDirs;
    std::filesystem::path path;  // CreateDir: the directory that could not be made
    std::error_code error;       // CreateDir: why

    // "can't find project dirs", or "can't create work directory "<path>": <error>".
    std::string what() const;
};

struct Dirs {
    std::filesystem::path wallets_dir;  // data_dir/wallets
    std::filesystem::path user_dir;     // where save dialogs start: Documents, else home
    std::filesystem::path data_dir;     // settings.db, logs/, instance.lock, instance.sock
    std::filesystem::path cache_dir;    // caches such as the asset registry's

    // data_dir/logs, the directory for the log files (made by the logger, not here).
    std::filesystem::path logs() const { return data_dir / "logs"; }

    friend bool operator==(const Dirs&, const Dirs&) = default;
};

// Finds the directories and creates the wallets, data and cache directories with their missing
// parents. The data directory is $XDG_DATA_HOME/velmarin (default ~/.local/share/velmarin), the
// cache directory $XDG_CACHE_HOME/velmarin (default ~/.cache/velmarin); the user directory is the
// documents directory of the user-dirs configuration, else the home directory. Fails with
// NoProjectDirs without a home directory.
std::expected<Dirs, Error> get_project_dirs();

}  // namespace velmarin_desktop::dirs
