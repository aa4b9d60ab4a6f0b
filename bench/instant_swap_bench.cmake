velmarin_bench(NAME instant_swap_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/instant_swap_bench.cpp
    DEPS velmarin_desktop testing_model_harness testing_swap_pset)
