velmarin_bench(NAME http_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_bench.cpp
    DEPS velmarin_wallet platform_net testing_fake_http)
