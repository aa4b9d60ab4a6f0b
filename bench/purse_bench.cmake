velmarin_bench(NAME purse_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/purse_bench.cpp
    DEPS zorv_purse zorv_common)
