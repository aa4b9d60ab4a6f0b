// The file a logger appends to, with size rotation: rotated files carry their rotation time in
// the name and are gzipped and deleted by a thread of their own, so that a record never waits
// for compression.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/base/src/file.h"
#include "velmarin_desktop/src/unique_fd.h"

namespace velmarin_desktop::logging {

struct Rotation {
    std::uint64_t file_size = 0;
    std::size_t old_files = 0;
    std::size_t compressed_files = 0;
};

// "velmarin_r<time>.log", or "velmarin_r<time>.<n>.log" for the n-th further rotation within
// the same second; <time> is the UTC rotation time as "%Y-%m-%d_%H-%M-%S".
std::string rotated_file_name(std::string_view time, unsigned n);

class LogFile {
public:
    // The current file of rotated logs in `dir`.
    static constexpr std::string_view kCurrentName = "velmarin.log";

    // Opens `path` for appending, creating the file and its missing directories. With a
    // rotation, `path` is the current file and its directory holds the rotated ones.
    static std::expected<std::unique_ptr<LogFile>, base::FileError> open(
        std::filesystem::path path, std::optional<Rotation> rotation);

    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Appends one whole line, rotating first when the file has reached its size. The caller
    // serialises calls. Returns false when the line could not be written.
    bool append(std::string_view line);

    // Finishes the compression and deletion that rotations have asked for and ends the thread
    // that does it; later rotations leave that work to the next run.
    void stop();

private:
    LogFile(std::filesystem::path path, UniqueFd fd, std::uint64_t size,
            std::optional<Rotation> rotation);
    void rotate();
    void clean_up_loop();

    std::filesystem::path path_;
    UniqueFd fd_;
    std::uint64_t size_ = 0;
    std::uint64_t next_rotation_ = 0;
    std::optional<Rotation> rotation_;

    // Shared with the clean-up thread; never held while the logger's own lock is wanted.
    std::mutex clean_up_mutex_;
    std::condition_variable clean_up_wanted_;
    bool clean_up_pending_ = false;
    bool clean_up_stopping_ = false;
    std::thread clean_up_thread_;
};

}  // namespace velmarin_desktop::logging
