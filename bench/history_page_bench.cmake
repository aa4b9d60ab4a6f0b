find_package(Qt6 REQUIRED COMPONENTS Widgets)
velmarin_bench(NAME history_page_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/history_page_bench.cpp
    DEPS velmarin_ui Qt6::Widgets)
