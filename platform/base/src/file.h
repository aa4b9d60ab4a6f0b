// Whole-file reads and atomic whole-file writes.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/bytes.h"

namespace base {

struct FileError {
    std::string operation;  // "open", "write", "sync", "rename", "read", ...
    std::string path;
    int code = 0;           // errno, or 0 where the failure has no system error (a size limit)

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

// Reads a whole file; a file larger than `max_size` is an error, never a cut read.
std::expected<Bytes, FileError> read_file(const std::filesystem::path& path,
                                          std::optional<std::size_t> max_size = std::nullopt);

// Syncs a directory, so that a rename or a new file in it survives a crash.
std::expected<void, FileError> sync_directory(const std::filesystem::path& dir);

}  // namespace base
