// Turns a checked catalogue into C++: a header of typed accessors, their definitions, and the
// tables themselves (kept out of the header, which only changes when keys or placeholders do).
#pragma once

#include <string>
#include <vector>

#include "velmarin_desktop/catalogue_gen/src/source.h"

namespace catalogue_gen {

struct EmitOptions {
    std::string header_include;      // the accessors' header, as included:
                                     // "generated/velmarin_desktop/ui/ui_texts.h"
    std::string runtime_include;     // the header declaring the lookup and the tables function
    std::string texts_namespace;     // where the accessors go: "velmarin::texts"
    std::string translate_function;  // the producer lookup: "velmarin::translate"
    std::string tables_function;     // the tables' function: "velmarin::ui_catalogue_tables"
};

struct Emitted {
    std::string header;
    std::string accessors;
    std::string tables;
};

// The three sources for a catalogue that check_catalogue found no fault in. The accessors come
// from the reference locale: one function per key, in namespaces after the key's segments, taking
// a struct with one member per distinct placeholder in order of first occurrence (so callers name
// every value: common::save_failed({.file = path, .err = error})). The tables hold every locale in
// ascending order of the codes, each with its rows in key order.
Emitted emit_catalogue(const std::vector<SourceFile>& files, const EmitOptions& options);

// `text` as a C++ string literal: printable ASCII as it is (", \ and ? escaped), everything
// else as octal escapes.
std::string cpp_string_literal(std::string_view text);

}  // namespace catalogue_gen
