#include "velmarin_desktop/catalogue_gen/src/emit.h"

#include <fmt/format.h>

#include <algorithm>

#include "velmarin_desktop/catalogue_gen/src/check.h"
#include "velmarin_desktop/catalogue_gen/src/identifiers.h"

namespace catalogue_gen {

namespace {

constexpr std::string_view kBanner =
    "// Generated at build time from the catalogue's data files; edit those, not this.\n";

struct Accessor {
    std::string key;
    std::string scope;                 // "common::fee_preset"
    std::string function;              // "fast"
    std::string type;                  // "FastArgs", empty without placeholders
    std::vector<std::string> members;  // distinct placeholder names, first occurrence first
    std::vector<std::string> names;    // the same, as they stand in the text
};

std::vector<Accessor> accessors_of(const SourceFile& reference) {
    std::vector<Accessor> out;
    for (const SourceRow& row : reference.rows) {
        Accessor a;
        a.key = row.key;
        std::string_view rest = row.key;
        std::size_t dot;
        while ((dot = rest.find('.')) != std::string_view::npos) {
            if (!a.scope.empty()) a.scope += "::";
            a.scope += cpp_identifier(rest.substr(0, dot));
            rest.remove_prefix(dot + 1);
        }
        a.function = cpp_identifier(rest);
        std::vector<std::string> names = placeholder_names(row.text).value();
        for (const std::string& name : names) {
            if (std::find(a.names.begin(), a.names.end(), name) == a.names.end()) {
                a.names.push_back(name);
                a.members.push_back(cpp_identifier(name));
            }
        }
        if (!a.names.empty()) a.type = args_type_name(rest);
        out.push_back(std::move(a));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Accessor& x, const Accessor& y) { return x.scope < y.scope; });
    return out;
}

// Writes `body(accessor)` for every accessor, grouped in namespace blocks by scope.
template <class Body>
void for_each_in_scopes(std::string& out, const std::vector<Accessor>& accessors, Body body) {
    std::string open;
    for (const Accessor& a : accessors) {
        if (a.scope != open) {
            if (!open.empty()) out += fmt::format("}}  // namespace {}\n\n", open);
            open = a.scope;
            out += fmt::format("namespace {} {{\n\n", open);
        }
        body(a);
    }
    if (!open.empty()) out += fmt::format("}}  // namespace {}\n", open);
}

std::string emit_header(const std::vector<Accessor>& accessors, const EmitOptions& options) {
    std::string out(kBanner);
    out +=
        "// One accessor per text key: the key's text in the current language, placeholders "
        "filled.\n";
    out +=
        "#pragma once\n\n#include <string>\n\n#include \"velmarin_desktop/src/placeholders.h\"\n\n";
    out += fmt::format("namespace {} {{\n\n", options.texts_namespace);
    for_each_in_scopes(out, accessors, [&](const Accessor& a) {
        if (a.type.empty()) {
            out += fmt::format("std::string {}();\n\n", a.function);
            return;
        }
        out += fmt::format("struct {} {{\n", a.type);
        for (const std::string& member : a.members) {
            out += fmt::format("    ::velmarin_desktop::TextArg {};\n", member);
        }
        out += fmt::format("}};\nstd::string {}(const {}& args);\n\n", a.function, a.type);
    });
    out += fmt::format("\n}}  // namespace {}\n", options.texts_namespace);
    return out;
}

std::string emit_accessors(const std::vector<Accessor>& accessors, const EmitOptions& options) {
    std::string out(kBanner);
    out += fmt::format("#include \"{}\"\n\n#include \"{}\"\n\n", options.header_include,
                       options.runtime_include);
    out += fmt::format("namespace {} {{\n\n", options.texts_namespace);
    for_each_in_scopes(out, accessors, [&](const Accessor& a) {
        std::string key = cpp_string_literal(a.key);
        if (a.type.empty()) {
            out += fmt::format("std::string {}() {{ return ::{}({}); }}\n\n", a.function,
                               options.translate_function, key);
            return;
        }
        out += fmt::format("std::string {}(const {}& args) {{\n", a.function, a.type);
        out += "    const ::velmarin_desktop::Placeholder values[] = {\n";
        for (std::size_t i = 0; i < a.names.size(); ++i) {
            out += fmt::format("        {{{}, args.{}.view()}},\n", cpp_string_literal(a.names[i]),
                               a.members[i]);
        }
        out += fmt::format("    }};\n    return ::{}({}, values);\n}}\n\n",
                           options.translate_function, key);
    });
    out += fmt::format("\n}}  // namespace {}\n", options.texts_namespace);
    return out;
}

std::string emit_tables(std::vector<const SourceFile*> files, const EmitOptions& options) {
    std::sort(files.begin(), files.end(),
              [](const SourceFile* x, const SourceFile* y) { return x->locale < y->locale; });
    std::string out(kBanner);
    out += fmt::format("#include \"{}\"\n\nnamespace {{\n\n", options.runtime_include);
    for (std::size_t i = 0; i < files.size(); ++i) {
        out += fmt::format("// {}\nconstexpr ::velmarin_desktop::CatalogueEntry kLocale{}[] = {{\n",
                           files[i]->locale, i);
        for (const SourceRow& row : files[i]->rows) {
            out += fmt::format("    {{{}, {}}},\n", cpp_string_literal(row.key),
                               cpp_string_literal(row.text));
        }
        out += "};\n\n";
    }
    out += "constexpr ::velmarin_desktop::CatalogueLocale kLocales[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out += fmt::format("    {{{}, kLocale{}}},\n", cpp_string_literal(files[i]->locale), i);
    }
    out += "};\n\n}  // namespace\n\n";
    out += fmt::format(
        "std::span<const ::velmarin_desktop::CatalogueLocale> {}() {{ return kLocales; }}\n",
        options.tables_function);
    return out;
}

}  // namespace

std::string cpp_string_literal(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // "?" is escaped as well: "??=" would otherwise read as a trigraph and warn.
        if (c == '"' || c == '\\' || c == '?') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out += fmt::format("\\{:03o}", byte);
        }
    }
    return out + "\"";
}

Emitted emit_catalogue(const std::vector<SourceFile>& files, const EmitOptions& options) {
    const SourceFile* reference = nullptr;
    std::vector<const SourceFile*> all;
    for (const SourceFile& file : files) {
        if (file.locale == kReferenceLocale) reference = &file;
        all.push_back(&file);
    }
    std::vector<Accessor> accessors = accessors_of(*reference);
    return {emit_header(accessors, options), emit_accessors(accessors, options),
            emit_tables(std::move(all), options)};
}

}  // namespace catalogue_gen
