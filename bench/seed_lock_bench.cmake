velmarin_bench(NAME seed_lock_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/seed_lock_bench.cpp
    DEPS velmarin_desktop testing_fake_pin_server)
