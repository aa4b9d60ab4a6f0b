# Turns the built-in pictures into C++ byte arrays, so that no picture is read at run time:
#     cmake -DDIR=<this folder> -DOUTPUT=<file.cpp> -P embed_pictures.cmake
# Each NAME=FILE pair below becomes `std::span<const std::uint8_t> NAME()` of
# velmarin_desktop::model::pictures (declared in velmarin_desktop/src/model/pictures.h).
set(pictures placeholder=placeholder.webp lbtc_mainnet=lbtc.webp bitcoin_disc=bitcoin_disc.svg)
set(body "")
foreach(pair IN LISTS pictures)
    string(REPLACE "=" ";" parts ${pair})
    list(GET parts 0 name)
    list(GET parts 1 file)
    file(READ ${DIR}/${file} hex HEX)
    string(LENGTH "${hex}" digits)
    if(digits EQUAL 0)
        message(FATAL_ERROR "${DIR}/${file} is empty")
    endif()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    # Lines of 16 bytes (CMake's expressions know no counted repeats).
    string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
    string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
    string(APPEND body "
std::span<const std::uint8_t> ${name}() {
    static constexpr std::uint8_t kBytes[] = {
    ${bytes}};
    return kBytes;
}
")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from the files of velmarin_desktop/pictures; do not edit.
#include \"velmarin_desktop/src/model/pictures.h\"

namespace velmarin_desktop::model::pictures {
${body}
}  // namespace velmarin_desktop::model::pictures
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
