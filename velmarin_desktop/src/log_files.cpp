/*
 * Appends log lines to one current file and, when a rotation is set, renames that file aside once
 * it is full and starts a fresh one. The rename happens inside append on the caller's thread;
 * compressing and deleting are left to a second thread, which rotate wakes through a flag guarded
 * by clean_up_mutex_. The file names are the only record of past rotations: a clean-up pass lists
 * the directory again and sorts what it can parse, so a new run carries on from the files of the
 * last one.
 */
#include "velmarin_desktop/src/log_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/base/src/log.h"

namespace velmarin_desktop::logging {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "velmarin_desktop::logging";
constexpr std::string_view kRotatedPrefix = "velmarin_r";
constexpr std::string_view kLogSuffix = ".log";
constexpr std::string_view kGzipSuffix = ".gz";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTimeLength = 19;  // "2024-05-01_12-34-56"

base::FileError error_of(std::string operation, const fs::path& path, int code = errno) {
    return base::FileError{std::move(operation), path.string(), code};
}

UniqueFd open_for_append(const fs::path& path) {
    return UniqueFd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
}

std::string rotation_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    std::array<char, 32> text{};
    const std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%d_%H-%M-%S", &utc);
    return std::string(text.data(), n);
}

// Where a rotated file stands among the others: later rotations have larger keys.
struct RotationKey {
    // Compared before n, and fixed in width with the largest unit first, so text order is time
    // order: 2024-05-01_12-34-56 with n 0, then the same second with n 1, then
    // 2024-05-01_12-34-57.
    std::string time;
    unsigned n = 0;
    auto operator<=>(const RotationKey&) const = default;
};

struct RotatedName {
    RotationKey key;
    bool compressed = false;
};

// Checks only the shape, digits with '_' at index 10 and '-' at 4, 7, 13 and 16; a month of 99
// passes.
bool is_rotation_time(std::string_view time) {
    if (time.size() != kTimeLength) return false;
    for (std::size_t i = 0; i < time.size(); ++i) {
        const char c = time[i];
        const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        if (separator ? (c != (i == 10 ? '_' : '-')) : (c < '0' || c > '9')) return false;
    }
    return true;
}

// Reads a name that rotated_file_name made, plain or gzipped; anything else is not ours.
std::optional<RotatedName> parse_rotated_name(std::string_view name) {
    // The prefix ends in "_r", so the current file velmarin.log doesn't match and can't be
    // compressed or deleted as an old one.
    if (!name.starts_with(kRotatedPrefix)) return std::nullopt;
    name.remove_prefix(kRotatedPrefix.size());
    RotatedName out;
    // For "velmarin_r2024-05-01_12-34-56.2.log.gz" the suffixes come off from the end, leaving the
    // time and ".2", which gives n = 2 and compressed = true.
    if (name.ends_with(kGzipSuffix)) {
        out.compressed = true;
        name.remove_suffix(kGzipSuffix.size());
    }
    if (!name.ends_with(kLogSuffix)) return std::nullopt;
    name.remove_suffix(kLogSuffix.size());
    if (name.size() < kTimeLength || !is_rotation_time(name.substr(0, kTimeLength))) {
        return std::nullopt;
    }
    out.key.time = std::string(name.substr(0, kTimeLength));
    name.remove_prefix(kTimeLength);
    if (name.empty()) return out;
    // The dot and at most nine digits: 999,999,999 still fits the unsigned n, so the sum below
    // can't overflow.
    if (name.front() != '.' || name.size() < 2 || name.size() > 10) return std::nullopt;
    unsigned n = 0;
    for (char c : name.substr(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    // rotated_file_name writes no number for 0, so a written zero is not one of its names.
    if (n == 0) return std::nullopt;
    out.key.n = n;
    return out;
}

struct RotatedFiles {
    bool plain = false;
    bool compressed = false;
};

// The rotated files of `dir`, newest first.
std::vector<std::pair<RotationKey, RotatedFiles>> list_rotated(const fs::path& dir) {
    // A plain file and its gzip share one key and so count as one rotation, as after a run that
    // ended between the rename and the unlink in compress.
    std::map<RotationKey, RotatedFiles, std::greater<>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        auto name = parse_rotated_name(entry.path().filename().native());
        if (!name) continue;
        auto& files = found[name->key];
        (name->compressed ? files.compressed : files.plain) = true;
    }
    return {found.begin(), found.end()};
}

// Gzips `plain` beside itself and removes it. The gzip file appears under its final name only
// when complete, so an interrupted run leaves the plain file and a temporary one to remove.
void compress(const fs::path& plain) {
    const fs::path gzip = fs::path(plain.native() + std::string(kGzipSuffix));
    const fs::path temporary = fs::path(gzip.native() + std::string(kTemporarySuffix));
    const auto fail = [&](std::string_view why) {
        ::unlink(temporary.c_str());
        VM_WARN("can't compress the log file {}: {}", plain.string(), why);
    };
    UniqueFd in(::open(plain.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return fail(std::strerror(errno));
    gzFile out = ::gzopen(temporary.c_str(), "wb");
    if (out == nullptr) return fail(std::strerror(errno));
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::gzclose(out);
            return fail(std::strerror(errno));
        }
        if (n == 0) break;
        if (::gzwrite(out, buffer.data(), static_cast<unsigned>(n)) != n) {
            ::gzclose(out);
            return fail("writing the gzip file failed");
        }
    }
    // gzclose writes out what zlib still buffers, so a full disk may show only here; the rename
    // must wait for its result.
    if (::gzclose(out) != Z_OK) return fail("writing the gzip file failed");
    if (::rename(temporary.c_str(), gzip.c_str()) != 0) return fail(std::strerror(errno));
    ::unlink(plain.c_str());
}

// Brings the rotated files of `dir` to the counts of `rotation`.
void clean_up(const fs::path& dir, const Rotation& rotation) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().native();
        // Only this thread writes temporary files, so any found now is left from an earlier run.
        if (name.starts_with(kRotatedPrefix) && name.ends_with(kTemporarySuffix)) {
            ::unlink(entry.path().c_str());
        }
    }
    // The index in this list decides a file's fate. With old_files = 1 and compressed_files = 9,
    // index 0 is left as it is, 1 to 9 are to be gzipped, and 10 onwards are deleted.
    const auto files = list_rotated(dir);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [key, present] = files[i];
        const fs::path plain = dir / rotated_file_name(key.time, key.n);
        const fs::path gzip = fs::path(plain.native() + std::string(kGzipSuffix));
        if (i < rotation.old_files) continue;
        if (i < rotation.old_files + rotation.compressed_files) {
            if (present.plain && present.compressed) {
                ::unlink(plain.c_str());  // the gzip file is only renamed in when complete
            } else if (present.plain) {
                compress(plain);
            }
            continue;
        }
        if (present.plain) ::unlink(plain.c_str());
        if (present.compressed) ::unlink(gzip.c_str());
    }
}

}  // namespace

// parse_rotated_name has to accept what this writes; clean_up passes over a name that it refuses.
std::string rotated_file_name(std::string_view time, unsigned n) {
    if (n == 0) return fmt::format("{}{}{}", kRotatedPrefix, time, kLogSuffix);
    return fmt::format("{}{}.{}{}", kRotatedPrefix, time, n, kLogSuffix);
}

std::expected<std::unique_ptr<LogFile>, base::FileError> LogFile::open(
    fs::path path, std::optional<Rotation> rotation) {
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(error_of("create", dir, ec.value()));
    UniqueFd fd = open_for_append(path);
    if (!fd) return std::unexpected(error_of("open", path));
    // Counting starts from the size already on disk, so a file left at the limit by the last run
    // rotates on the first append.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(error_of("open", path));
    return std::unique_ptr<LogFile>(new LogFile(std::move(path), std::move(fd),
                                                static_cast<std::uint64_t>(st.st_size), rotation));
}

LogFile::LogFile(fs::path path, UniqueFd fd, std::uint64_t size, std::optional<Rotation> rotation)
    : path_(std::move(path)), fd_(std::move(fd)), size_(size), rotation_(rotation) {
    if (!rotation_) return;
    next_rotation_ = rotation_->file_size;
    // A first pass tidies what an earlier run left: counts above the limits, temporary files.
    clean_up_pending_ = true;
    // Started last, when the members the thread reads are set. It keeps the this pointer, which
    // stays valid because a LogFile is neither copied nor moved and its destructor joins the
    // thread.
    clean_up_thread_ = std::thread([this] { clean_up_loop(); });
}

LogFile::~LogFile() {
    stop();
}

void LogFile::stop() {
    // Not joinable without a rotation or after an earlier stop, so the destructor may call this
    // again.
    if (!clean_up_thread_.joinable()) return;
    {
        std::lock_guard lock(clean_up_mutex_);
        clean_up_stopping_ = true;
        clean_up_wanted_.notify_one();
    }
    clean_up_thread_.join();
}

bool LogFile::append(std::string_view line) {
    // Checked before the write, so a line goes whole into one file, which may pass the limit by
    // part of that line. An empty file is not rotated, even with a file_size of 0.
    if (rotation_ && size_ > 0 && size_ >= next_rotation_) rotate();
    // Empty when the open in rotate failed; each later line tries again.
    if (!fd_) {
        fd_ = open_for_append(path_);
        if (!fd_) return false;
    }
    if (!write_all(fd_.get(), line)) return false;
    size_ += line.size();
    return true;
}

void LogFile::rotate() {
    const fs::path dir = path_.parent_path();
    const std::string time = rotation_time_now();
    unsigned n = 0;
    // A rename replaces an existing target, so a second rotation within one second needs a name of
    // its own: with n 0 and 1 present, plain or gzipped, this gives 2.
    for (const auto& [key, present] : list_rotated(dir)) {
        if (key.time == time) n = std::max(n, key.n + 1);
    }
    const fs::path rotated = dir / rotated_file_name(time, n);
    // fd_ refers to the same file whatever its name, so when the rename fails, lines still go
    // where they went before.
    if (::rename(path_.c_str(), rotated.c_str()) != 0) {
        // Keep appending; try again once the file has grown by another rotation size.
        next_rotation_ = size_ + rotation_->file_size;
        return;
    }
    fd_ = open_for_append(path_);
    size_ = 0;
    next_rotation_ = rotation_->file_size;
    if (rotation_) {
        std::lock_guard lock(clean_up_mutex_);
        if (!clean_up_stopping_) clean_up_pending_ = true;
        clean_up_wanted_.notify_one();
    }
}

void LogFile::clean_up_loop() {
    ::pthread_setname_np(::pthread_self(), "log files");
    const fs::path dir = path_.parent_path();
    std::unique_lock lock(clean_up_mutex_);
    for (;;) {
        clean_up_wanted_.wait(lock, [this] { return clean_up_pending_ || clean_up_stopping_; });
        if (!clean_up_pending_) return;  // stopped with nothing left to do
        // Cleared before the pass, so a rotation during it sets the flag again and gets a pass of
        // its own.
        clean_up_pending_ = false;
        // compress may log a warning, which can lead through the logger to append and rotate;
        // rotate locks this mutex, so holding it here could deadlock.
        lock.unlock();
        clean_up(dir, *rotation_);
        lock.lock();
    }
}

}  // namespace velmarin_desktop::logging
