// The process's logging facade. Every component logs through it with an explicit target (the
// module path of the call site); the logger installs one sink that filters, formats and writes.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace base::log {

enum class Level : std::uint8_t { Error = 1, Warn, Info, Debug, Trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view to_string(Level level);

struct Record {
    Level level;
    std::string_view target;
    std::string_view message;
    std::chrono::system_clock::time_point time;
};

// Where records go. Calls may come from any thread at once.
class Sink {
public:
    virtual ~Sink() = default;
    // Whether a record of this level and target would be written; checked before formatting.
    virtual bool enabled(Level level, std::string_view target) const = 0;
    virtual void write(const Record& record) = 0;
    virtual void flush() {}
};

// Replaces the process's sink and returns the previous one. A null sink drops every record.
std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);
// Writes out anything buffered; called before the process exits on its own.
void flush();

// Writes "LEVEL target: message" lines to standard error; the sink in effect until the logger
// installs its own.
class StderrSink : public Sink {
public:
    explicit StderrSink(Level max_level = Level::Info) : max_level_(max_level) {}
    bool enabled(Level level, std::string_view target) const override;
    void write(const Record& record) override;

private:
    Level max_level_;
    std::mutex mutex_;
};

struct CapturedRecord {
    Level level;
    std::string target;
    std::string message;
};

// Keeps every record, for tests.
class CaptureSink : public Sink {
public:
    bool enabled(Level, std::string_view) const override { return true; }
    void write(const Record& record) override;
    std::vector<CapturedRecord> records() const;
    // Every message joined by newlines, for searching.
    std::string text() const;

private:
    mutable std::mutex mutex_;
    std::vector<CapturedRecord> records_;
};

// Installs a CaptureSink for the lifetime of the object and restores the previous sink after.
class ScopedCapture {
public:
    ScopedCapture();
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;
    CaptureSink& sink() { return *sink_; }

private:
    std::shared_ptr<CaptureSink> sink_;
    std::shared_ptr<Sink> previous_;
};

}  // namespace base::log

// Logs to an explicit target:  VM_LOG_TO("velmarin_wallet::kv_man", Level::Info, "opened {}", n);
#define VM_LOG_TO(target, level, ...)                                      \
    do {                                                                   \
        if (::base::log::enabled(level, target)) {                         \
            ::base::log::write(level, target, ::fmt::format(__VA_ARGS__)); \
        }                                                                  \
    } while (0)

// The short forms log to `kLogTarget`, a constant that each file declares with its module path:
//     constexpr std::string_view kLogTarget = "velmarin_wallet::kv_man";
#define VM_ERROR(...) VM_LOG_TO(kLogTarget, ::base::log::Level::Error, __VA_ARGS__)
#define VM_WARN(...) VM_LOG_TO(kLogTarget, ::base::log::Level::Warn, __VA_ARGS__)
#define VM_INFO(...) VM_LOG_TO(kLogTarget, ::base::log::Level::Info, __VA_ARGS__)
#define VM_DEBUG(...) VM_LOG_TO(kLogTarget, ::base::log::Level::Debug, __VA_ARGS__)
#define VM_TRACE(...) VM_LOG_TO(kLogTarget, ::base::log::Level::Trace, __VA_ARGS__)
