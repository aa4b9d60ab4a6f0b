velmarin_bench(NAME electrum_check_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/electrum_check_bench.cpp
    DEPS velmarin_desktop testing_fake_electrum)
