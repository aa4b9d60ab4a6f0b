velmarin_bench(NAME amp0_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/amp0_bench.cpp
    DEPS velmarin_wallet platform_codec)
