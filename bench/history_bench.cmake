velmarin_bench(NAME history_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/history_bench.cpp
    DEPS velmarin_desktop testing_model_harness)
