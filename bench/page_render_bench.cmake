find_package(Qt6 REQUIRED COMPONENTS Widgets)
velmarin_bench(NAME page_render_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_render_bench.cpp
    DEPS velmarin_ui Qt6::Widgets)
