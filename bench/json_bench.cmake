find_package(nlohmann_json 3 REQUIRED)
velmarin_bench(NAME json_bench SOURCES json_bench.cpp
    DEPS platform_codec velmarin_api nlohmann_json::nlohmann_json)
