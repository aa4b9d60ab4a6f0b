find_package(Qt6 REQUIRED COMPONENTS Widgets)
velmarin_bench(NAME markets_page_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/markets_page_bench.cpp
    DEPS velmarin_ui Qt6::Widgets)
