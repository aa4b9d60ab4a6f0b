include_guard(GLOBAL)

# velmarin_translation_catalogue(TARGET <library> NAME <name> INCLUDE <folder>
#     RUNTIME_INCLUDE <header> TEXTS_NAMESPACE <ns> TRANSLATE <function>
#     TABLES_FUNCTION <function> DATA_DIR <dir> [EXTRA_KEYS <namespace>:<locale>,...])
#
# Generates a text catalogue from <dir>/*.json (one file per locale; adding a locale needs no CMake
# edit) at build time and adds it to <library>: the accessors' header
# "generated/<folder>/<name>_texts.h" (under the build folder's generated/include, the one include
# directory of generated headers), their definitions and the tables. A catalogue file with a fault fails the build with the faults,
# each naming its file and key. EXTRA_KEYS lets the listed locales hold keys under the namespace
# that the reference locale lacks.
function(velmarin_translation_catalogue)
    cmake_parse_arguments(C ""
        "TARGET;NAME;INCLUDE;RUNTIME_INCLUDE;TEXTS_NAMESPACE;TRANSLATE;TABLES_FUNCTION;DATA_DIR;EXTRA_KEYS"
        ""
        ${ARGN})
    file(GLOB data_files CONFIGURE_DEPENDS ${C_DATA_DIR}/*.json)
    list(SORT data_files)
    set(out_dir ${CMAKE_BINARY_DIR}/generated)
    set(header ${out_dir}/include/generated/${C_INCLUDE}/${C_NAME}_texts.h)
    set(accessors ${out_dir}/src/${C_NAME}_texts.cpp)
    set(tables ${out_dir}/src/${C_NAME}_catalogue_tables.cpp)
    set(extra)
    if(C_EXTRA_KEYS)
        set(extra --extra-keys ${C_EXTRA_KEYS})
    endif()
    add_custom_command(
        OUTPUT ${header} ${accessors} ${tables}
        COMMAND velmarin_catalogue_gen_tool
            --header ${header} --accessors ${accessors} --tables ${tables}
            --header-include generated/${C_INCLUDE}/${C_NAME}_texts.h
            --runtime-include ${C_RUNTIME_INCLUDE}
            --texts-namespace ${C_TEXTS_NAMESPACE}
            --translate ${C_TRANSLATE}
            --tables-function ${C_TABLES_FUNCTION}
            ${extra}
            ${data_files}
        DEPENDS velmarin_catalogue_gen_tool ${data_files}
        COMMENT "Generating the ${C_NAME} text catalogue"
        VERBATIM)
    target_sources(${C_TARGET} PRIVATE ${header} ${accessors} ${tables})
    target_include_directories(${C_TARGET} PUBLIC ${out_dir}/include)
endfunction()
