velmarin_bench(NAME markets_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/markets_bench.cpp
    DEPS velmarin_desktop testing_model_harness)
