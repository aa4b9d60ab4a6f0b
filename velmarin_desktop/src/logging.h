// The process's logger: a filter from VELMARIN_LOG, one fixed line format, size-rotated log
// files with gzip, and standard error when no file can be written. It plugs into the logging
// facade of platform/base, so every component logs through VM_INFO and its friends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/base/src/file.h"
#include "platform/base/src/log.h"

namespace velmarin_desktop::logging {

// Files in `dir`: the current one is always "velmarin.log"; it is rotated when it has reached
// `file_size` bytes, and of the rotated files the newest `old_files` stay as they are, the next
// `compressed_files` are gzipped and older ones are deleted.
struct Rotated {
    std::filesystem::path dir;
    std::uint64_t file_size = 0;
    std::size_t old_files = 0;
    std::size_t compressed_files = 0;
    friend bool operator==(const Rotated&, const Rotated&) = default;
};

// One file, appended to and never rotated.
struct Single {
    std::filesystem::path path;
    friend bool operator==(const Single&, const Single&) = default;
};

// Standard error only.
struct Stderr {
    friend bool operator==(const Stderr&, const Stderr&) = default;
};

using Output = std::variant<Rotated, Single, Stderr>;

// The debug form, e.g. `Rotated { dir: "/x/logs", file_size: 10485760, old_files: 1,
// compressed_files: 9 }`, `Single { path: "/x/a.log" }`, `Stderr`.
std::string debug_form(const Output& output);

// Why the logger could not start: the log directory or file could not be made or opened.
using Error = base::FileError;

// The running logger. Releasing it (destruction) stops the logger: rotated files still being
// compressed are finished and the sink that was in place before comes back.
class Handle {
public:
    Handle() = default;  // holds nothing: the process runs without this logger
    ~Handle() { release(); }
    Handle(Handle&& other) noexcept;
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool active() const { return logger_ != nullptr; }
    void release();

private:
    friend std::expected<Handle, Error> start(const Output& output, base::log::Level stderr_level);
    std::shared_ptr<base::log::Sink> logger_;
    std::shared_ptr<base::log::Sink> previous_;
};

// Installs the process-wide hook for unrecoverable failures (an uncaught exception or another
// std::terminate, a fatal signal, an abort): it prints "panic: <what>" to standard error, logs
// the failing thread's name, the failure and a back trace at error level, and aborts.
void install_panic_hook();

// Starts logging to the files of `log_dir` (10 MiB rotation, one plain and nine gzipped rotated
// files), or to standard error without a directory. When the directory cannot be used it prints
// "can't log to <output>: <error>" to standard error and logs to standard error instead.
Handle init(const std::optional<std::filesystem::path>& log_dir);

// Starts the logger on `output`; in file modes, records of `stderr_level` and more severe are
// also copied to standard error. An invalid VELMARIN_LOG gives the default filter and one
// warning as the first record.
std::expected<Handle, Error> start(const Output& output, base::log::Level stderr_level);

// One log line without its line feed: "2024-05-01 12:34:56.789Z INFO  module message", with the
// message's trailing white space removed and continuation lines indented by four blanks.
std::string format(const base::log::Record& record);

// "started, version 0.1.0, commit <id>, platform <os>/<processor>", the build's values.
std::string start_line();

// Writes start_line() at info level with the target "velmarin".
void log_start();

}  // namespace velmarin_desktop::logging
