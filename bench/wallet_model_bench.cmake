velmarin_bench(NAME wallet_model_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/wallet_model_bench.cpp
    DEPS velmarin_desktop testing_model_harness)
