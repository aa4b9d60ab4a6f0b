# velmarin_component(NAME <target> [DEPS ...] [PRIVATE_DEPS ...] [TEST_DEPS ...]
#                    [NO_TESTS] [TEST_ENV ...] [PCH <header>... | PCH_FROM <target>]
#                    [TEST_PCH <header>... | TEST_PCH_FROM <target>])
#
# Declares one component of the directory it is called from: a library from every source under
# src/ and a GoogleTest executable from every source under tests/, registered with ctest.
# Headers are included by their path from the repository root, src/ included
# ("zorv_purse/src/purse.h"): the root is every target's include directory, so an include names
# the file as every tool finds it, with or without a build.
# PCH and TEST_PCH name headers ("a/src/b.h" or <a.h>) that the library's or the test executable's
# sources share and that cost much to parse: they are parsed once per target, not once per source,
# and given only to the sources that include them (see cmake/precompile.cmake). PCH_FROM and
# TEST_PCH_FROM take the precompiled header another target builds with the same options.
# velmarin_without_debug_info(<executable>): builds the executable's own sources without debug
# information and leaves the libraries' out of it when linking, unless VELMARIN_TEST_DEBUG_INFO.
include(${CMAKE_CURRENT_LIST_DIR}/precompile.cmake)

function(velmarin_without_debug_info target)
    if(NOT VELMARIN_TEST_DEBUG_INFO)
        target_compile_options(${target} PRIVATE -g0)
        target_link_options(${target} PRIVATE -Wl,--strip-debug)
    endif()
endfunction()

function(velmarin_component)
    cmake_parse_arguments(C "NO_TESTS;INTERFACE" "NAME;PCH_FROM;TEST_PCH_FROM"
                          "DEPS;PRIVATE_DEPS;TEST_DEPS;TEST_ENV;PCH;TEST_PCH"
                          ${ARGN})
    if(NOT C_NAME)
        message(FATAL_ERROR "velmarin_component needs NAME")
    endif()

    set(include_root ${CMAKE_SOURCE_DIR})

    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
    if(sources AND NOT C_INTERFACE)
        add_library(${C_NAME} STATIC ${sources})
        target_include_directories(${C_NAME} PUBLIC ${include_root})
        target_link_libraries(${C_NAME} PUBLIC ${C_DEPS} PRIVATE ${C_PRIVATE_DEPS})
        if(C_PCH)
            velmarin_precompile(${C_NAME} HEADERS ${C_PCH})
        elseif(C_PCH_FROM)
            velmarin_precompile(${C_NAME} FROM ${C_PCH_FROM})
        endif()
    else()
        add_library(${C_NAME} INTERFACE)
        target_include_directories(${C_NAME} INTERFACE ${include_root})
        target_link_libraries(${C_NAME} INTERFACE ${C_DEPS})
    endif()

    file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(test_sources AND NOT C_NO_TESTS)
        set(test_target ${C_NAME}_tests)
        add_executable(${test_target} ${test_sources})
        target_link_libraries(${test_target} PRIVATE ${C_NAME} ${C_TEST_DEPS} GTest::gtest
                              GTest::gtest_main GTest::gmock)
        # The paths are relative to the build folder, where every test runs, so that the same
        # test source compiles to the same object in every checkout and the compiler cache can
        # share it between them.
        file(RELATIVE_PATH rel_vectors ${CMAKE_BINARY_DIR} ${VELMARIN_VECTORS_DIR})
        file(RELATIVE_PATH rel_source ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
        if(rel_source STREQUAL "")
            set(rel_source ".")
        endif()
        target_compile_definitions(${test_target} PRIVATE
            VELMARIN_VECTORS_DIR="${rel_vectors}"
            VELMARIN_TEST_OUTPUT_DIR="test_output/${C_NAME}"
            VELMARIN_SOURCE_DIR="${rel_source}")
        velmarin_without_debug_info(${test_target})
        if(C_TEST_PCH)
            velmarin_precompile(${test_target} HEADERS ${C_TEST_PCH})
        elseif(C_TEST_PCH_FROM)
            velmarin_precompile(${test_target} FROM ${C_TEST_PCH_FROM})
        endif()
        file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test_output/${C_NAME})
        add_test(NAME ${test_target} COMMAND ${test_target} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
        if(C_TEST_ENV)
            set_tests_properties(${test_target} PROPERTIES ENVIRONMENT "${C_TEST_ENV}")
        endif()
    endif()
endfunction()

# velmarin_sanitized_tests(NAME <target> SANITIZER <name> SOURCES ... [LIBS ...] [ENV ...])
# A small test executable of its own under one sanitizer, built alone since that cannot mix
# with the other sanitizers, and run by ctest; nothing when the compiler lacks the sanitizer or
# the whole build already runs under AddressSanitizer. A report stops the test.
include(CheckCXXSourceCompiles)
function(velmarin_sanitized_tests)
    cmake_parse_arguments(S "" "NAME;SANITIZER" "SOURCES;LIBS;ENV" ${ARGN})
    set(flag -fsanitize=${S_SANITIZER})
    set(CMAKE_REQUIRED_FLAGS ${flag})
    set(CMAKE_REQUIRED_LINK_OPTIONS ${flag})
    check_cxx_source_compiles("int main() { return 0; }" VELMARIN_HAVE_SANITIZER_${S_SANITIZER})
    if(NOT VELMARIN_HAVE_SANITIZER_${S_SANITIZER} OR VELMARIN_ASAN)
        return()
    endif()
    add_executable(${S_NAME} ${S_SOURCES})
    target_include_directories(${S_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(${S_NAME} PRIVATE ${flag} -fno-sanitize-recover=all)
    target_link_options(${S_NAME} PRIVATE ${flag})
    target_link_libraries(${S_NAME} PRIVATE ${S_LIBS} GTest::gtest GTest::gtest_main)
    velmarin_without_debug_info(${S_NAME})
    add_test(NAME ${S_NAME} COMMAND ${S_NAME} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    if(S_ENV)
        set_tests_properties(${S_NAME} PROPERTIES ENVIRONMENT "${S_ENV}")
    endif()
endfunction()
