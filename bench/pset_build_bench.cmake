velmarin_bench(NAME pset_build_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/pset_build_bench.cpp
    DEPS velmarin_common platform_secp platform_crypto)
