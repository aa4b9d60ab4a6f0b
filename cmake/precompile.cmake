# velmarin_precompile(<target> HEADERS <header>... | FROM <other target>)
#
# Gives the target's sources a precompiled header, but only those sources that include what it
# holds. HEADERS names the headers ("a/src/b.h" in [[...]], or <a.h>) from which the target builds
# its own; FROM takes the one that another target builds, which costs a minute and a gigabyte
# less per target. The compiler takes a precompiled header only when it was built with the same
# options (debug information, definitions it reads): the build refuses one that does not fit
# (-Winvalid-pch is an error here), so a mismatch never silently costs the full parse.
#
# A precompiled header pays in a source that would parse much of what it holds anyway: loading
# the desktop model's costs about 5 s even in an empty file, where parsing the model costs 20 s.
# So a source gets it when the project headers it includes, directly or through others, cover at
# least a third of those the precompiled header brings in (a source near the model, such as one
# that includes the send flow's headers, pays half with it); a header list of system headers
# only (<a.h>) goes to every source. The includes are read when CMake runs: a source whose
# includes change keeps the old choice until the next configure, which changes its cost and
# nothing else.
function(velmarin_precompile target)
    cmake_parse_arguments(P "" "FROM" "HEADERS" ${ARGN})
    if(P_HEADERS AND P_FROM)
        message(FATAL_ERROR "velmarin_precompile: HEADERS or FROM, not both")
    endif()
    if(P_HEADERS)
        target_precompile_headers(${target} PRIVATE ${P_HEADERS})
        set_property(TARGET ${target} PROPERTY VELMARIN_PRECOMPILED ${P_HEADERS})
    elseif(NOT P_FROM)
        message(FATAL_ERROR "velmarin_precompile: needs HEADERS or FROM")
    endif()
    set_property(TARGET ${target} PROPERTY VELMARIN_PRECOMPILED_FROM ${P_FROM})
    # The other target may be declared later: its headers are known at the end of the configure.
    # A deferred call reads its arguments when it runs, so the target's name is written in.
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]]
                                             CALL _velmarin_skip_precompile [[${target}]])")
endfunction()

# The project headers that `file` (a path from the repository root) includes, directly or through
# others, as paths from the root. Remembered for the whole configure.
function(_velmarin_include_closure out file)
    set(key "velmarin_closure:${file}")
    get_property(known GLOBAL PROPERTY ${key} SET)
    if(known)
        get_property(closure GLOBAL PROPERTY ${key})
        set(${out} "${closure}" PARENT_SCOPE)
        return()
    endif()
    # Set before the descent, so that headers that include each other end it.
    set_property(GLOBAL PROPERTY ${key} "")
    set(closure)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${file} AND NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${file})
        file(STRINGS ${CMAKE_SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included
                   "${line}")
            if(EXISTS ${CMAKE_SOURCE_DIR}/${included})
                _velmarin_include_closure(nested ${included})
                list(APPEND closure ${included} ${nested})
            endif()
        endforeach()
        list(REMOVE_DUPLICATES closure)
    endif()
    set_property(GLOBAL PROPERTY ${key} "${closure}")
    set(${out} "${closure}" PARENT_SCOPE)
endfunction()

function(_velmarin_skip_precompile target)
    get_property(from TARGET ${target} PROPERTY VELMARIN_PRECOMPILED_FROM)
    set(owner ${target})
    if(from)
        set(owner ${from})
        if(NOT TARGET ${from})
            message(FATAL_ERROR "velmarin_precompile: ${target} takes the precompiled header of "
                                "${from}, which is no target")
        endif()
        set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${from})
    endif()
    get_property(headers TARGET ${owner} PROPERTY VELMARIN_PRECOMPILED)
    if(NOT headers)
        message(FATAL_ERROR "velmarin_precompile: ${owner} builds no precompiled header")
    endif()
    # The project headers: those named by their path, not in angle brackets.
    set(project_headers)
    foreach(header IN LISTS headers)
        if(NOT header MATCHES "^<")
            string(REGEX REPLACE "^\"(.*)\"$" "\\1" header "${header}")
            list(APPEND project_headers ${header})
        endif()
    endforeach()
    if(NOT project_headers)
        return()
    endif()
    # What the precompiled header brings in, marked for quick lookup.
    set(held)
    foreach(header IN LISTS project_headers)
        _velmarin_include_closure(closure ${header})
        list(APPEND held ${header} ${closure})
    endforeach()
    list(REMOVE_DUPLICATES held)
    list(LENGTH held held_count)
    math(EXPR enough "(${held_count} + 2) / 3")
    foreach(header IN LISTS held)
        set_property(GLOBAL PROPERTY "velmarin_held:${owner}:${header}" TRUE)
    endforeach()
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(skipped)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.(cpp|cc|cxx)$")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE absolute)
        cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${absolute} NORMALIZE in_tree)
        set(covered 0)
        if(in_tree)
            file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${absolute})
            _velmarin_include_closure(closure ${relative})
            foreach(header IN LISTS closure)
                get_property(is_held GLOBAL PROPERTY "velmarin_held:${owner}:${header}")
                if(is_held)
                    math(EXPR covered "${covered} + 1")
                endif()
            endforeach()
        endif()
        if(covered LESS enough)
            list(APPEND skipped ${absolute})
        endif()
    endforeach()
    if(skipped)
        set_source_files_properties(${skipped} TARGET_DIRECTORY ${target}
                                    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()
