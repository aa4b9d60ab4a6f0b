velmarin_bench(NAME add_wallet_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/add_wallet_bench.cpp
    DEPS velmarin_desktop)
