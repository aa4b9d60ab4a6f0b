find_package(nlohmann_json 3 REQUIRED)
velmarin_bench(NAME elements_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/elements_bench.cpp
    DEPS platform_elements platform_secp nlohmann_json::nlohmann_json)
