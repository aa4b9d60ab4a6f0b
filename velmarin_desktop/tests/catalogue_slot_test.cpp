#include "velmarin_desktop/src/catalogue_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace velmarin_desktop {
namespace {

std::atomic<int> builds{0};

const CatalogueEntry kRows[] = {{"common.a", "A"}};

std::unique_ptr<TranslationStore> counting_builder() {
    builds.fetch_add(1);
    auto store = std::make_unique<TranslationStore>();
    store->add({"en", kRows});
    return store;
}

// A slot lives as long as the process, as the catalogues' own do: the store it builds is never
// freed, and stays reachable through the slot.
constinit CatalogueSlot slot{&counting_builder};

TEST(CatalogueSlot, BuildsOnceForThreadsRacingOnFirstUse) {
    EXPECT_FALSE(slot.built());
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<const TranslationStore*> seen(kThreads);
    std::vector<std::optional<std::string_view>> texts(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = &slot.get();
            texts[i] = seen[i]->text("en", "common.a");
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(builds.load(), 1);
    EXPECT_TRUE(slot.built());
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(texts[i], "A");
    }
    EXPECT_EQ(&slot.get(), seen[0]);
    EXPECT_EQ(builds.load(), 1);
}

}  // namespace
}  // namespace velmarin_desktop
