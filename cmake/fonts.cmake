# velmarin_embed_fonts(TARGET <target> PREFIX <resource prefix>)
# Embeds the four faces the program draws with into the target's Qt resources under PREFIX:
# Roboto Light, Regular and Medium from Debian's fonts-roboto-unhinted, Roboto Mono from the
# pinned roboto-mono-webfont package. The program registers them so that no font file is read at
# run time; the UI tests register the same files, so that what they measure does not depend on
# the families the machine's fontconfig happens to offer.
set(VELMARIN_ROBOTO_DIR /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF)
set(VELMARIN_ROBOTO_MONO_DIR ${VELMARIN_THIRD_PARTY_DIR}/npm/node_modules/roboto-mono-webfont/fonts)
function(velmarin_embed_fonts)
    cmake_parse_arguments(F "" "TARGET;PREFIX" "" ${ARGN})
    set(faces ${VELMARIN_ROBOTO_DIR}/Roboto-Light.ttf ${VELMARIN_ROBOTO_DIR}/Roboto-Regular.ttf
        ${VELMARIN_ROBOTO_DIR}/Roboto-Medium.ttf)
    set(mono ${VELMARIN_ROBOTO_MONO_DIR}/RobotoMono-Regular.ttf)
    foreach(font ${faces} ${mono})
        if(NOT EXISTS ${font})
            message(FATAL_ERROR "the font ${font} is missing; run scripts/setup")
        endif()
    endforeach()
    qt_add_resources(${F_TARGET} ${F_TARGET}_fonts PREFIX ${F_PREFIX} BASE ${VELMARIN_ROBOTO_DIR}
        FILES ${faces})
    qt_add_resources(${F_TARGET} ${F_TARGET}_mono_font PREFIX ${F_PREFIX}
        BASE ${VELMARIN_ROBOTO_MONO_DIR} FILES ${mono})
endfunction()
