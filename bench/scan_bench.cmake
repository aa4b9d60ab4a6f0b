velmarin_bench(NAME scan_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/scan_bench.cpp
    DEPS zorv_purse platform_net testing_fake_electrum)
