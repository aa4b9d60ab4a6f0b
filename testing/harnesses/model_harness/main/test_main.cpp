// The main of the tests that drive the model: local times are UTC, so time texts are fixed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

int main(int argc, char** argv) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
