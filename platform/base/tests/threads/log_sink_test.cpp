// Also built alone under ThreadSanitizer: the sink is swapped on one thread while others write.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "platform/base/src/log.h"

namespace {

TEST(LogSink, EachRecordWrittenWhileTheSinkIsSwappedLandsInExactlyOneSink) {
    auto first = std::make_shared<base::log::CaptureSink>();
    auto previous = base::log::set_sink(first);
    std::vector<std::shared_ptr<base::log::CaptureSink>> sinks{first};

    std::atomic<bool> stop{false};
    std::atomic<std::size_t> written{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&] {
            while (!stop.load()) {
                base::log::write(base::log::Level::Info, "t", "m");
                written.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        auto next = std::make_shared<base::log::CaptureSink>();
        sinks.push_back(next);
        base::log::set_sink(next);
        std::this_thread::yield();
    }
    // The last sink gets some records for certain before the writers stop.
    while (sinks.back()->records().empty()) std::this_thread::yield();
    stop = true;
    for (auto& w : writers) w.join();
    base::log::set_sink(previous);

    std::size_t landed = 0;
    for (const auto& sink : sinks) landed += sink->records().size();
    EXPECT_EQ(landed, written.load());
    EXPECT_GT(written.load(), 0u);
}

}  // namespace
