# The UI catalogue lives in the Qt side of the program, which brings Qt's link targets.
find_package(Qt6 REQUIRED COMPONENTS Widgets Svg)
velmarin_bench(NAME i18n_bench SOURCES i18n_bench.cpp DEPS velmarin_desktop velmarin_ui fmt::fmt)
