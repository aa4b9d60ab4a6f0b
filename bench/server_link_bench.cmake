velmarin_bench(NAME server_link_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_link_bench.cpp
    DEPS velmarin_wallet testing_fake_trading_server)
