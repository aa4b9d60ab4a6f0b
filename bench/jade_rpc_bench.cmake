velmarin_bench(NAME jade_rpc_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/jade_rpc_bench.cpp
    DEPS velmarin_wallet)
