velmarin_bench(NAME amp0_cosign_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/amp0_cosign_bench.cpp
    DEPS velmarin_wallet testing_fake_amp0)
