// Also built with ThreadSanitizer as a test of its own.
#include "velmarin_desktop/src/model/ostrelle_dialog/request_id.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace velmarin_desktop::model::ostrelle_dialog {
namespace {

TEST(OstrelleRequestId, IdsTakenOnManyThreadsAtOnceAllDiffer) {
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    std::vector<std::vector<RequestId>> taken(kThreads);
    {
        std::vector<std::jthread> threads;
        for (auto& ids : taken) {
            threads.emplace_back([&ids] {
                ids.reserve(kEach);
                for (int k = 0; k < kEach; ++k) ids.push_back(RequestId::next());
            });
        }
    }
    std::set<RequestId> all;
    for (const auto& ids : taken) {
        for (RequestId id : ids) {
            // 0 is what a dialog holds before its first request.
            EXPECT_NE(id, RequestId{});
            EXPECT_TRUE(all.insert(id).second) << id.value;
        }
    }
    EXPECT_EQ(all.size(), std::size_t{kThreads} * kEach);
}

}  // namespace
}  // namespace velmarin_desktop::model::ostrelle_dialog
