velmarin_bench(NAME coin_select_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/coin_select_bench.cpp
    DEPS velmarin_common)
