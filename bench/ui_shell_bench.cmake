find_package(Qt6 REQUIRED COMPONENTS Widgets)
velmarin_bench(NAME ui_shell_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_shell_bench.cpp
    DEPS velmarin_ui Qt6::Widgets)
