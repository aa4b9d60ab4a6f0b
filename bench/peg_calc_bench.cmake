velmarin_bench(NAME peg_calc_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/peg_calc_bench.cpp
    DEPS velmarin_desktop testing_model_harness)
