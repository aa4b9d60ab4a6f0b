/*
 * Turns key segments and placeholder names into C++ names for the emitter. cpp_identifier gives
 * namespaces, functions and struct members, and args_type_name gives the struct types. Both work
 * on the characters alone and validate nothing, so they count on check_catalogue having accepted
 * the names as snake_case first.
 */
#include "velmarin_desktop/catalogue_gen/src/identifiers.h"

#include <algorithm>
#include <iterator>

namespace catalogue_gen {

namespace {

// The reserved words of C++23 (contextual ones such as final are usable names).
constexpr std::string_view kKeywords[] = {
    "alignas",       "alignof",     "and",
    "and_eq",        "asm",         "auto",
    "bitand",        "bitor",       "bool",
    "break",         "case",        "catch",
    "char",          "char8_t",     "char16_t",
    "char32_t",      "class",       "compl",
    "concept",       "const",       "consteval",
    "constexpr",     "constinit",   "const_cast",
    "continue",      "co_await",    "co_return",
    "co_yield",      "decltype",    "default",
    "delete",        "do",          "double",
    "dynamic_cast",  "else",        "enum",
    "explicit",      "export",      "extern",
    "false",         "float",       "for",
    "friend",        "goto",        "if",
    "inline",        "int",         "long",
    "mutable",       "namespace",   "new",
    "noexcept",      "not",         "not_eq",
    "nullptr",       "operator",    "or",
    "or_eq",         "private",     "protected",
    "public",        "register",    "reinterpret_cast",
    "requires",      "return",      "short",
    "signed",        "sizeof",      "static",
    "static_assert", "static_cast", "struct",
    "switch",        "template",    "this",
    "thread_local",  "throw",       "true",
    "try",           "typedef",     "typeid",
    "typename",      "union",       "unsigned",
    "using",         "virtual",     "void",
    "volatile",      "wchar_t",     "while",
    "xor",           "xor_eq",
};

// Compares the whole name with case, so "default" matches while "Default" and "default_value" do
// not.
bool is_keyword(std::string_view name) {
    return std::find(std::begin(kKeywords), std::end(kKeywords), name) != std::end(kKeywords);
}

}  // namespace

std::string cpp_identifier(std::string_view name) {
    std::string id(name);
    if (is_keyword(name)) id += '_';
    return id;
}

// Needs no keyword test, because no C++ keyword ends in "Args": "default" becomes "DefaultArgs".
std::string args_type_name(std::string_view last_segment) {
    std::string name;
    bool upper = true;
    for (char c : last_segment) {
        if (c == '_') {
            upper = true;
            continue;
        }
        // Only a to z is raised; a digit after "_" stays and uses up the pending capital. So
        // "amp0_2fa" gives "Amp02faArgs", with the "f" left small.
        name += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        upper = false;
    }
    return name + "Args";
}

}  // namespace catalogue_gen
