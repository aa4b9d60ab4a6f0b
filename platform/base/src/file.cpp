/*
 * Replaces whole files atomically, reads them back and clears up temporaries left by dead
 * processes. The write_file_atomic overloads share write_atomic, whose order matters: create a
 * uniquely named sibling, set its mode, write, sync, close, rename, sync the directory. The
 * sibling's name carries the process id, and remove_stale_temporaries parses that name to learn
 * whether its writer still runs, so the name format and its parser must change together. Failures
 * come back as a FileError.
 */
#include "platform/base/src/file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

namespace base {

namespace {

// The default argument is evaluated at each call, so call this before anything else can overwrite
// errno.
FileError error_of(std::string operation, const std::filesystem::path& path, int code = errno) {
    return FileError{std::move(operation), path.string(), code};
}

// Closes a descriptor on every path out of a function.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes early so that the caller sees close's result. The descriptor is forgotten even on
    // failure, or the destructor would close a number that may by then belong to another file.
    int release_close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

bool write_all(int fd, ByteSpan data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // A write may take only part of the data, so each round continues from `done`.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Shared by all writers in the process, so concurrent writes of one path get different names.
std::atomic<unsigned> temp_counter{0};

// Reads a run of decimal digits at the front of `text`, and drops it from there.
std::optional<unsigned long long> take_number(std::string_view& text) {
    unsigned long long value = 0;
    // Parsing stops at the first non-digit: "12-7" yields 12 and leaves "-7". A number too large
    // for the type is an error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// The process whose temporary `name` is, when `name` is one of `target`'s temporaries followed
// by nothing or by one of `suffixes`.
std::optional<pid_t> temporary_owner(std::string_view name, std::string_view target,
                                     std::span<const std::string_view> suffixes) {
    // For target "a.db" and suffix "-journal", ".a.db.tmp-12-7-journal" passes: 12 is the owner, 7
    // is read only to check the form, and "-journal" must match a suffix whole.
    const std::string prefix = fmt::format(".{}.tmp-", target);
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    const auto pid = take_number(name);
    if (!pid || !name.starts_with('-')) return std::nullopt;
    name.remove_prefix(1);
    if (!take_number(name)) return std::nullopt;
    const bool suffix_ok =
        name.empty() || std::find(suffixes.begin(), suffixes.end(), name) != suffixes.end();
    // A larger number would change value in the cast and name some other process.
    if (!suffix_ok || *pid > static_cast<unsigned long long>(INT32_MAX)) return std::nullopt;
    return static_cast<pid_t>(*pid);
}

// A process other than this one that still runs may be writing its temporary right now.
bool may_be_in_use(pid_t owner) {
    // This process's own temporaries count as leftovers, so cleaning must not overlap a write of
    // the same path here.
    if (owner == ::getpid()) return false;
    // Signal 0 delivers nothing and only tests for existence. EPERM means that the process exists
    // but may not be signalled.
    return ::kill(owner, 0) == 0 || errno == EPERM;
}

}  // namespace

std::filesystem::path temporary_path_beside(const std::filesystem::path& path, unsigned n) {
    return path.parent_path() /
           fmt::format(".{}.tmp-{}-{}", path.filename().string(), ::getpid(), n);
}

std::expected<std::size_t, FileError> remove_stale_temporaries(
    const std::filesystem::path& path, std::span<const std::string_view> suffixes) {
    const std::filesystem::path dir = path.parent_path();
    const std::string target = path.filename().string();
    std::error_code error;
    // A bare file name has an empty parent, which stands for the current directory.
    std::filesystem::directory_iterator entries(dir.empty() ? "." : dir, error);
    // A directory that is not there holds no temporaries.
    if (error == std::errc::no_such_file_or_directory) return 0;
    if (error) return std::unexpected(FileError{"list", dir.string(), error.value()});
    std::size_t removed = 0;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        const auto owner = temporary_owner(name, target, suffixes);
        if (!owner || may_be_in_use(*owner)) continue;
        // A directory of that name is nobody's temporary.
        if (!entry.is_regular_file(error)) continue;
        if (::unlink(entry.path().c_str()) != 0) {
            // Someone else removed it first, so it is neither an error nor counted.
            if (errno == ENOENT) continue;
            return std::unexpected(error_of("remove", entry.path()));
        }
        ++removed;
    }
    return removed;
}

std::string FileError::what() const {
    if (code == 0) return fmt::format("can't {} {}", operation, path);
    return fmt::format("can't {} {}: {}", operation, path, std::strerror(code));
}

std::expected<void, FileError> sync_directory(const std::filesystem::path& dir) {
    Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(error_of("open", dir));
    if (::fsync(fd.get()) != 0) return std::unexpected(error_of("sync", dir));
    return {};
}

namespace {

// `exact`: the permissions are set after the umask has narrowed them at creation.
std::expected<void, FileError> write_atomic(const std::filesystem::path& path, ByteSpan data,
                                            mode_t perms, bool exact) {
    const std::filesystem::path dir = path.parent_path();

    std::filesystem::path temp;
    int raw_fd = -1;
    for (int attempt = 0; attempt < 100 && raw_fd < 0; ++attempt) {
        temp = temporary_path_beside(path, temp_counter.fetch_add(1));
        // O_EXCL refuses a name that already exists, and the loop then tries the next number. Any
        // other error ends the attempts at once.
        raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, perms);
        if (raw_fd < 0 && errno != EEXIST) return std::unexpected(error_of("create", temp));
    }
    if (raw_fd < 0) return std::unexpected(error_of("create", temp));
    Fd fd(raw_fd);

    auto fail = [&](std::string operation, const std::filesystem::path& at) {
        // The error is built first because the close and unlink below may change errno.
        FileError e = error_of(std::move(operation), at);
        fd.reset();
        ::unlink(temp.c_str());
        return std::unexpected(std::move(e));
    };

    // Done while the file is still empty, so the data is never there under other permissions.
    if (exact && ::fchmod(fd.get(), perms) != 0) return fail("chmod", temp);
    if (!write_all(fd.get(), data)) return fail("write", temp);
    // Must precede the rename, or a crash could leave the final name on incomplete data.
    if (::fsync(fd.get()) != 0) return fail("sync", temp);
    if (fd.release_close() != 0) return fail("close", temp);
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("rename", path);
    return sync_directory(dir);
}

}  // namespace

std::expected<void, FileError> write_file_atomic(const std::filesystem::path& path, ByteSpan data,
                                                 FileMode mode) {
    // The umask may have narrowed a private file further, but never widened it; make sure.
    const bool is_private = mode == FileMode::Private;
    // A normal file stays subject to the umask: 0644 under umask 027 becomes 0640.
    return write_atomic(path, data, is_private ? 0600 : 0644, is_private);
}

std::expected<void, FileError> write_file_atomic(const std::filesystem::path& path, ByteSpan data,
                                                 std::filesystem::perms permissions) {
    return write_atomic(path, data, static_cast<mode_t>(permissions & std::filesystem::perms::mask),
                        true);
}

std::expected<Bytes, FileError> read_file(const std::filesystem::path& path,
                                          std::optional<std::size_t> max_size) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(error_of("open", path));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(error_of("stat", path));
    // The code is passed explicitly because the successful fstat set no errno.
    if (S_ISDIR(st.st_mode)) return std::unexpected(error_of("read", path, EISDIR));
    Bytes out;
    // The reported size is only a hint for the allocation. The loop reads to the end of the file,
    // so one that grows or reports zero is still read whole.
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buffer[65536];
    while (true) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(error_of("read", path));
        }
        if (n == 0) break;
        // Checked before appending, so `out` never exceeds the limit. A file of exactly `max_size`
        // bytes passes.
        if (max_size && out.size() + static_cast<std::size_t>(n) > *max_size) {
            return std::unexpected(FileError{"read", path.string() + " (over the size limit)", 0});
        }
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

}  // namespace base
