velmarin_bench(NAME accounts_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/accounts_bench.cpp
    DEPS velmarin_wallet)
