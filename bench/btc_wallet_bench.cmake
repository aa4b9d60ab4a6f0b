velmarin_bench(NAME btc_wallet_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/btc_wallet_bench.cpp
    DEPS platform_btc_wallet testing_fake_electrum)
