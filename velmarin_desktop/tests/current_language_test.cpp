/*
 * Sets a process-wide language code on one thread and reads it back there and on others, both
 * through plain sets and through a scoped guard. The code outlives a single test, so tests that
 * change it put a code back at the end, and the check of the starting value runs in a process of
 * its own.
 */
#include "velmarin_desktop/src/current_language.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace velmarin_desktop {
namespace {

TEST(CurrentLanguage, IsEnglishUntilFirstSet) {
    // A fresh process: earlier tests in this one may have set it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test binary again for the child, so the child starts with the
    // initial value. Its answer comes back as the exit code, 0 for "en".
    EXPECT_EXIT(std::exit(current_language() == "en" ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(CurrentLanguage, ChangeIsSeenByTheNextReadOnAnotherThread) {
    ScopedLanguage french("fr");
    std::string seen;
    std::thread([&] { seen = current_language(); }).join();
    EXPECT_EQ(seen, "fr");
    set_current_language("pt-BR");
    std::thread([&] { seen = current_language(); }).join();
    EXPECT_EQ(seen, "pt-BR");
}

TEST(CurrentLanguage, TakesAnyTextUnchangedAndKeepsOldViewsValid) {
    ScopedLanguage outer("ja");
    std::string_view japanese = current_language();
    for (const std::string& code :
         std::vector<std::string>{"", " de ", "PT-br", "x-\xff", std::string(10000, 'a')}) {
        set_current_language(code);
        EXPECT_EQ(current_language(), code);
    }
    // This view was taken before five sets, so its text must outlive its time as the current code.
    EXPECT_EQ(japanese, "ja");
}

TEST(CurrentLanguage, ScopedLanguageRestoresThePreviousCode) {
    set_current_language("ko");
    {
        ScopedLanguage inner("sv");
        EXPECT_EQ(current_language(), "sv");
    }
    EXPECT_EQ(current_language(), "ko");
    set_current_language("en");
}

TEST(CurrentLanguage, ReadersSeeWholeCodesWhileItChanges) {
    ScopedLanguage restore("en");
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                std::string_view code = current_language();
                // "en" counts as whole because a reader may run before the first set below. A mix
                // of two codes, such as one's length with the other's text, would match none of
                // the three.
                if (code != "en" && code != "de" && code != "zh-CN") torn.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < 20000; ++i) set_current_language(i % 2 ? "de" : "zh-CN");
    stop = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace velmarin_desktop
