velmarin_bench(NAME bitcoin_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/bitcoin_bench.cpp
    DEPS platform_bitcoin)
