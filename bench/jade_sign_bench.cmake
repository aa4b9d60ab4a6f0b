velmarin_bench(NAME jade_sign_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/jade_sign_bench.cpp
    DEPS velmarin_wallet testing_fake_jade)
