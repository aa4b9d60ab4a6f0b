velmarin_bench(NAME model_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_bench.cpp
    DEPS velmarin_desktop)
