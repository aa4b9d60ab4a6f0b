velmarin_bench(NAME bdk_mng_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/bdk_mng_bench.cpp
    DEPS velmarin_wallet platform_btc_wallet platform_net testing_fake_electrum)
