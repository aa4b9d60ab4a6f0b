velmarin_bench(NAME asset_registry_bench SOURCES asset_registry_bench.cpp
    DEPS velmarin_wallet fmt::fmt)
