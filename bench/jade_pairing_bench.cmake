velmarin_bench(NAME jade_pairing_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/jade_pairing_bench.cpp
    DEPS velmarin_desktop testing_fake_jade testing_fake_pin_server)
