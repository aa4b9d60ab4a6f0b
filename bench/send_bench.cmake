velmarin_bench(NAME send_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/send_bench.cpp
    DEPS velmarin_desktop testing_model_harness)
