velmarin_bench(NAME secp_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/secp_bench.cpp
    DEPS platform_secp)
