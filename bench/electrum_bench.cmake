velmarin_bench(NAME electrum_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/electrum_bench.cpp
    DEPS platform_electrum testing_fake_electrum)
