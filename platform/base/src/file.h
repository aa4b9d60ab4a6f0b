// Whole-file reads and atomic whole-file writes.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/src/bytes.h"

namespace base {

struct FileError {
    std::string operation;  // "open", "write", "sync", "rename", "read", ...
    std::string path;
    int code = 0;  // errno, or 0 where the failure has no system error (a size limit)

    // "can't <operation> <path>: <system message>"
    std::string what() const;
    friend bool operator==(const FileError&, const FileError&) = default;
};

enum class FileMode {
    Normal,   // 0644 before the umask
    Private,  // 0600: the file holds keys or seeds
};

// Replaces `path` with `data` so that a reader (or a crash) sees either the old file or the new
// one, never a mix: writes a temporary file beside it, syncs it, renames it over `path` and syncs
// the directory. On failure the temporary file is removed and any previous file is untouched.
std::expected<void, FileError> write_file_atomic(const std::filesystem::path& path, ByteSpan data,
                                                 FileMode mode = FileMode::Normal);
// The same with the new file's permission bits given exactly (the umask does not narrow them).
std::expected<void, FileError> write_file_atomic(const std::filesystem::path& path, ByteSpan data,
                                                 std::filesystem::perms permissions);

// The name of a temporary file that write_file_atomic (or another atomic writer of `path`) gives
// the `n`-th file it builds beside `path`: ".<file name>.tmp-<pid>-<n>".
std::filesystem::path temporary_path_beside(const std::filesystem::path& path, unsigned n);

// Removes what atomic writes of `path` left beside it when their process was killed: the files
// named as temporary_path_beside names them, each also with any of `suffixes` appended (an
// SQLite journal, say). Nothing else is touched, and nothing of a live process other than this
// one. Returns how many files were removed; the first failure to list or remove ends it.
std::expected<std::size_t, FileError> remove_stale_temporaries(
    const std::filesystem::path& path, std::span<const std::string_view> suffixes = {});

// Reads a whole file; a file larger than `max_size` is an error, never a cut read.
std::expected<Bytes, FileError> read_file(const std::filesystem::path& path,
                                          std::optional<std::size_t> max_size = std::nullopt);

// Syncs a directory, so that a rename or a new file in it survives a crash.
std::expected<void, FileError> sync_directory(const std::filesystem::path& dir);

}  // namespace base
