velmarin_bench(NAME zorv_mng_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/zorv_mng_bench.cpp
    DEPS velmarin_wallet zorv_purse zorv_common platform_net)
