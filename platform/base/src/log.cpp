#include "platform/base/src/log.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace base::log {

namespace {

// The sink behind a mutex rather than in a std::atomic<std::shared_ptr>: libstdc++ 12 releases
// that atomic's internal lock with relaxed order after a load, so a write racing a set_sink on
// another thread is a data race on the stored pointer. A copy of the pointer under an uncontended
// lock costs little next to formatting a record.
struct CurrentSink {
    std::mutex mutex;
    std::shared_ptr<Sink> sink = std::make_shared<StderrSink>();
};

CurrentSink& current() {
    static CurrentSink current;
    return current;
}

std::shared_ptr<Sink> current_sink() {
    auto& c = current();
    std::lock_guard lock(c.mutex);
    return c.sink;
}

}  // namespace

std::string_view to_string(Level level) {
    switch (level) {
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
    }
    return "?";
}

std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink) {
    auto& c = current();
    std::lock_guard lock(c.mutex);
    std::swap(c.sink, sink);
    return sink;
}

bool enabled(Level level, std::string_view target) {
    auto sink = current_sink();
    return sink && sink->enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
    auto sink = current_sink();
    if (!sink) return;
    sink->write(Record{level, target, message, std::chrono::system_clock::now()});
}

void flush() {
    if (auto sink = current_sink()) sink->flush();
}

bool StderrSink::enabled(Level level, std::string_view) const {
    return level <= max_level_;
}

void StderrSink::write(const Record& record) {
    std::lock_guard lock(mutex_);
    fmt::print(stderr, "{} {}: {}\n", to_string(record.level), record.target, record.message);
}

void CaptureSink::write(const Record& record) {
    std::lock_guard lock(mutex_);
    records_.push_back({record.level, std::string(record.target), std::string(record.message)});
}

std::vector<CapturedRecord> CaptureSink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::string CaptureSink::text() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& r : records_) {
        out += r.message;
        out += '\n';
    }
    return out;
}

ScopedCapture::ScopedCapture() : sink_(std::make_shared<CaptureSink>()) {
    previous_ = set_sink(sink_);
}

ScopedCapture::~ScopedCapture() {
    set_sink(std::move(previous_));
}

}  // namespace base::log
