/*
 * Installs the process's logger behind the base::log facade and takes it down again. start builds
 * a filter from the environment, opens the file that the chosen output asks for and sets a Logger
 * as the sink, keeping the sink it replaced in the Handle; release puts that one back and finishes
 * the file's clean-up. A record is formatted on the thread that made it and then written under the
 * logger's lock, which also gives LogFile the serialised calls it needs. init reports no error to
 * its caller: it falls back from file to stderr to an empty handle.
 */
#include "velmarin_desktop/src/logging.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <utility>

#include "platform/base/src/expected.h"
#include "velmarin_desktop/src/build_info.h"
#include "velmarin_desktop/src/log_files.h"
#include "velmarin_desktop/src/log_filter.h"
#include "velmarin_desktop/src/text.h"
#include "velmarin_desktop/src/unique_fd.h"

namespace velmarin_desktop::logging {

namespace fs = std::filesystem;
using base::log::Level;

namespace {

constexpr std::string_view kLogTarget = "velmarin_desktop::logging";
constexpr std::string_view kFilterVariable = "VELMARIN_LOG";
constexpr std::uint64_t kFileSize = 10 * 1024 * 1024;
// With these counts the newest rotated file stays plain and the nine before it are gzipped.
constexpr std::size_t kOldFiles = 1;
constexpr std::size_t kCompressedFiles = 9;

// Set while this thread writes a record, so that a record made during that write (a failure
// inside the logger itself) is dropped instead of waiting for the lock that this thread holds.
thread_local bool writing_record = false;

// The sink behind the facade. Every line is handed to the kernel in one write as soon as it is
// made, so the lines of a process that ends at once (an exit code, an abort) are all on disk.
class Logger final : public base::log::Sink {
public:
    Logger(Filter filter, std::unique_ptr<LogFile> file, Level stderr_level)
        : filter_(std::move(filter)), file_(std::move(file)), stderr_level_(stderr_level) {}

    bool enabled(Level level, std::string_view target) const override {
        return filter_.enabled(level, target);
    }

    void write(const base::log::Record& record) override {
        // The flag belongs to this thread, so records of other threads are not dropped; they wait
        // for the mutex.
        if (writing_record) return;
        writing_record = true;
        std::string line = format(record);
        line += '\n';
        {
            std::lock_guard lock(mutex_);
            // With stderr_level_ at Error, an error goes to both the file and stderr, and an info
            // line to the file alone, or to stderr when the append fails. The !to_stderr in the
            // next test keeps a line from going there twice.
            const bool to_stderr = !file_ || record.level <= stderr_level_;
            if (file_ && !file_->append(line) && !to_stderr) write_all(STDERR_FILENO, line);
            if (to_stderr) write_all(STDERR_FILENO, line);
        }
        writing_record = false;
    }

    // Takes no lock: the join may wait for a clean-up pass whose own warning needs mutex_.
    void stop() {
        if (file_) file_->stop();
    }

private:
    Filter filter_;
    std::mutex mutex_;
    std::unique_ptr<LogFile> file_;
    Level stderr_level_;
};

std::string format_time(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor, unlike a plain cast, rounds down before 1970 as well and keeps millis within 0 to
    // 999: -1 ms becomes second -1 and 999 ms, 1969-12-31 23:59:59.999Z.
    const auto since_epoch = floor<milliseconds>(time.time_since_epoch());
    const auto seconds_part = floor<seconds>(since_epoch);
    const auto millis = (since_epoch - seconds_part).count();
    const std::time_t whole = static_cast<std::time_t>(seconds_part.count());
    std::tm utc{};
    ::gmtime_r(&whole, &utc);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900,
                       utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
}

// The filter of VELMARIN_LOG, and the warning to log once the logger runs when the value was
// not understood.
std::pair<Filter, std::string> filter_from_environment() {
    const char* raw = std::getenv(std::string(kFilterVariable).c_str());
    // An unset, non-UTF-8 or blank value gives the default filter with no warning; only a text
    // that parse refuses gives one.
    if (raw == nullptr || !text::is_utf8(raw)) return {Filter::default_filter(), {}};
    const std::string_view value = text::trim(raw);
    if (value.empty()) return {Filter::default_filter(), {}};
    auto parsed = Filter::parse(value);
    if (parsed) return {*std::move(parsed), {}};
    return {Filter::default_filter(), fmt::format("ignoring {}={}: {}", kFilterVariable,
                                                  text::debug_quoted(value), parsed.error())};
}

}  // namespace

std::string debug_form(const Output& output) {
    struct Visitor {
        std::string operator()(const Rotated& r) const {
            return fmt::format(
                "Rotated {{ dir: {}, file_size: {}, old_files: {}, compressed_files: {} }}",
                text::debug_quoted(r.dir), r.file_size, r.old_files, r.compressed_files);
        }
        std::string operator()(const Single& s) const {
            return fmt::format("Single {{ path: {} }}", text::debug_quoted(s.path));
        }
        std::string operator()(const Stderr&) const { return "Stderr"; }
    };
    return std::visit(Visitor{}, output);
}

std::string format(const base::log::Record& record) {
    const std::string_view module = record.target.empty() ? "<unnamed>" : record.target;
    std::string line = fmt::format("{} {:<5} {} ", format_time(record.time),
                                   base::log::to_string(record.level), module);
    // Lines after the first are indented by four spaces, so within a record only the line with the
    // time starts at the margin.
    for (char c : text::trim_end(record.message)) {
        line += c;
        if (c == '\n') line += "    ";
    }
    return line;
}

Handle::Handle(Handle&& other) noexcept
    : logger_(std::move(other.logger_)), previous_(std::move(other.previous_)) {}

Handle& Handle::operator=(Handle&& other) noexcept {
    // On self-assignment, release would shut down the logger that is meant to be kept.
    if (this != &other) {
        release();
        logger_ = std::move(other.logger_);
        previous_ = std::move(other.previous_);
    }
    return *this;
}

void Handle::release() {
    if (!logger_) return;
    // The old sink goes back first, so new records are directed there while stop waits for the
    // clean-up thread.
    base::log::set_sink(std::move(previous_));
    // The facade was given a share of the logger, so the reset below need not destroy it; stop
    // ends the thread either way.
    static_cast<Logger&>(*logger_).stop();
    logger_.reset();
}

std::expected<Handle, Error> start(const Output& output, Level stderr_level) {
    auto [filter, warning] = filter_from_environment();

    std::unique_ptr<LogFile> file;
    if (const auto* rotated = std::get_if<Rotated>(&output)) {
        file = VM_TRY(LogFile::open(
            rotated->dir / LogFile::kCurrentName,
            Rotation{rotated->file_size, rotated->old_files, rotated->compressed_files}));
    } else if (const auto* single = std::get_if<Single>(&output)) {
        fs::path path = single->path;
        // A path such as "logs/" has no file name and becomes "logs/velmarin.log".
        if (!path.has_stem()) path.replace_filename("velmarin.log");
        file = VM_TRY(LogFile::open(std::move(path), std::nullopt));
    }

    Handle handle;
    handle.logger_ = std::make_shared<Logger>(std::move(filter), std::move(file), stderr_level);
    // Done after the file is open, so a file that can't be opened leaves the current sink in
    // place. The warning comes after this, as it needs the new logger.
    handle.previous_ = base::log::set_sink(handle.logger_);
    if (!warning.empty()) VM_WARN("{}", warning);
    return handle;
}

Handle init(const std::optional<fs::path>& log_dir) {
    const Output output = log_dir
                              ? Output{Rotated{*log_dir, kFileSize, kOldFiles, kCompressedFiles}}
                              : Output{Stderr{}};
    auto started = start(output, Level::Error);
    if (started) return *std::move(started);
    write_all(STDERR_FILENO,
              fmt::format("can't log to {}: {}\n", debug_form(output), started.error().what()));
    // Stderr output has nothing left to fall back to.
    if (std::holds_alternative<Stderr>(output)) return Handle{};
    auto fallback = start(Stderr{}, Level::Error);
    return fallback ? *std::move(fallback) : Handle{};
}

std::string start_line() {
    return fmt::format("started, version {}, commit {}, platform {}/{}", build_info::version(),
                       build_info::commit(), build_info::os(), build_info::processor());
}

void log_start() {
    // The target "velmarin" gets debug from the default filter, so this info line passes it.
    VM_LOG_TO("velmarin", Level::Info, "{}", start_line());
}

}  // namespace velmarin_desktop::logging
