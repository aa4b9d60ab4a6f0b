# Writes the build-info source for the commit checked out in SOURCE_DIR. Run as a script at build
# time; the output is rewritten only when its text changes, so a build at the same commit
# compiles nothing.
#   cmake -DSOURCE_DIR=... -DTEMPLATE=... -DOUTPUT=... -DVELMARIN_VERSION=... -DVELMARIN_OS=...
#         -DVELMARIN_PROCESSOR=... [-DGIT=...] -P build_info.cmake
set(VELMARIN_COMMIT unknown)
if(GIT)
    execute_process(COMMAND ${GIT} rev-parse HEAD WORKING_DIRECTORY ${SOURCE_DIR}
                    OUTPUT_VARIABLE head RESULT_VARIABLE result ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(result EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
        string(SUBSTRING ${head} 0 7 VELMARIN_COMMIT)
    endif()
endif()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
