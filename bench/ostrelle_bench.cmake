velmarin_bench(NAME ostrelle_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ostrelle_bench.cpp
    DEPS velmarin_desktop testing_model_harness)
