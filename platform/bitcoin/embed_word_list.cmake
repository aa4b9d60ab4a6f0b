# Turns the BIP-39 word list (one word a line) into a C++ array: cmake -DINPUT= -DOUTPUT= -P
file(STRINGS ${INPUT} words)
list(LENGTH words count)
if(NOT count EQUAL 2048)
    message(FATAL_ERROR "${INPUT}: ${count} words, a BIP-39 list has 2048")
endif()
set(sorted ${words})
list(SORT sorted)
if(NOT sorted STREQUAL words)
    message(FATAL_ERROR "${INPUT}: the words are not in sorted order, which lookups rely on")
endif()
set(body "")
foreach(word IN LISTS words)
    if(NOT word MATCHES "^[a-z]+$")
        message(FATAL_ERROR "${INPUT}: unexpected word '${word}'")
    endif()
    string(APPEND body "    \"${word}\",\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from ${INPUT}; do not edit.
#include \"platform/bitcoin/src/bip39_words.h\"

namespace bitcoin {
namespace {
constexpr std::array<std::string_view, 2048> kEnglish = {
${body}};
}  // namespace

std::span<const std::string_view, 2048> bip39_english_words() { return kEnglish; }

}  // namespace bitcoin
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
