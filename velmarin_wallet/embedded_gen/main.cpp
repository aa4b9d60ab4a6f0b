// Generates the built-in asset data from a directory of registry records ("<xx>/<asset id>.json",
// the service's record format) and "icons.json" (asset id to base64 PNG). Every record must verify
// against its issuance, else the build stops naming the file. The fetch time and Last-Modified are
// fixed, so the output is the same on every build.
//
//   velmarin_embedded_assets_tool --db DIR --out FILE [--exclude ASSET_ID]...
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codec/src/base64.h"
#include "platform/codec/src/json/codec.h"
#include "velmarin_wallet/src/asset_registry/meta.h"
#include "velmarin_wallet/src/asset_registry/records.h"

namespace {

namespace fs = std::filesystem;
namespace ar = velmarin_wallet::asset_registry;

// 2026-12-01 00:00:00 UTC.
constexpr std::int64_t kFetchedAt = 1796083200;
constexpr std::string_view kLastModified = "Tue, 01 Dec 2026 00:00:00 GMT";

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int fail(const std::string& text) {
    std::fprintf(stderr, "embedded assets: %s\n", text.c_str());
    return 1;
}

// A C++ string literal of any bytes, in lines of 32 bytes; octal escapes never run into the
// next character.
void literal(std::string& out, std::string_view bytes) {
    out += "\n    \"";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0 && i % 32 == 0) out += "\"\n    \"";
        const auto c = static_cast<unsigned char>(bytes[i]);
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\%03o", c);
        out += escape;
    }
    out += "\"";
}

}  // namespace

int main(int argc, char** argv) {
    fs::path db, out_path;
    std::set<std::string> excluded;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--db") {
            db = argv[i + 1];
        } else if (flag == "--out") {
            out_path = argv[i + 1];
        } else if (flag == "--exclude") {
            excluded.insert(argv[i + 1]);
        } else {
            return fail("unknown argument " + std::string(flag));
        }
    }
    if (db.empty() || out_path.empty()) return fail("--db and --out are needed");

    const fs::path icons_path = db / "icons.json";
    const auto icons_text = read_file(icons_path);
    if (!icons_text) return fail("can't read " + icons_path.string());
    const auto icons_b64 = codec::json::read<std::map<std::string, std::string>>(*icons_text);
    if (!icons_b64) return fail(icons_path.string() + ": " + icons_b64.error().what());

    std::vector<fs::path> files;
    for (const auto& dir : fs::directory_iterator(db)) {
        if (!dir.is_directory() || dir.path().filename().string().starts_with("_")) continue;
        for (const auto& file : fs::directory_iterator(dir.path())) {
            if (file.path().extension() == ".json") files.push_back(file.path());
        }
    }
    std::sort(files.begin(), files.end());

    ar::Snapshot mainnet;
    std::map<ar::IconHash, std::string> icons;
    for (const auto& file : files) {
        const std::string stem = file.stem().string();
        if (excluded.contains(stem)) continue;
        const auto id = ar::AssetId::parse(stem);
        if (!id) return fail(file.string() + ": the file is not named by an asset id");
        const auto text = read_file(file);
        if (!text) return fail("can't read " + file.string());
        auto meta = ar::accept_record(
            *id, codec::json::write(codec::json::read<ar::Json>(*text).value_or(ar::Json{})),
            std::string(kLastModified), ar::Time(std::chrono::seconds(kFetchedAt)));
        if (!meta) return fail(file.string() + ": " + meta.error());
        if (const auto icon = icons_b64->find(stem); icon != icons_b64->end()) {
            auto png = codec::base64_decode(icon->second);
            if (!png) return fail(icons_path.string() + ": the icon of " + stem + " is not base64");
            const auto hash = ar::IconHash::of(*png);
            meta->icon = hash;
            icons.emplace(hash, std::string(png->begin(), png->end()));
        }
        mainnet.assets.emplace(*id, std::move(*meta));
    }
    const auto mainnet_text = ar::write_snapshot(mainnet);
    const auto testnet_text = ar::write_snapshot({});
    if (!mainnet_text || !testnet_text) return fail("the snapshot can't be written");

    std::string out =
        "// Generated from the registry records by velmarin_embedded_assets_tool; do not edit.\n"
        "#include \"velmarin_wallet/src/embedded_assets_data.h\"\n\n"
        "namespace velmarin_wallet::embedded_assets::data {\n\n";
    auto text_constant = [&](std::string_view name, std::string_view text) {
        out += "extern const char " + std::string(name) + "[] =";
        literal(out, text);
        out += ";\nextern const std::size_t " + std::string(name) +
               "Size = " + std::to_string(text.size()) + ";\n\n";
    };
    text_constant("kMainnetSnapshot", *mainnet_text);
    text_constant("kTestnetSnapshot", *testnet_text);
    std::size_t index = 0;
    for (const auto& [hash, png] : icons) {
        out += "static const char kIcon" + std::to_string(index++) + "[] =";
        literal(out, png);
        out += ";\n";
    }
    out += "\nextern const Icon kIcons[] = {\n";
    index = 0;
    for (const auto& [hash, png] : icons) {
        out += "    {\"" + hash.to_string() + "\", kIcon" + std::to_string(index++) + ", " +
               std::to_string(png.size()) + "},\n";
    }
    if (icons.empty()) out += "    {\"\", nullptr, 0},\n";
    out += "};\nextern const std::size_t kIconCount = " + std::to_string(icons.size()) +
           ";\n\n}  // namespace velmarin_wallet::embedded_assets::data\n";

    // Rewritten only when it changes, so that an unchanged output compiles nothing again.
    if (read_file(out_path) == out) return 0;
    fs::create_directories(out_path.parent_path());
    std::ofstream file(out_path, std::ios::binary | std::ios::trunc);
    file << out;
    if (!file) return fail("can't write " + out_path.string());
    return 0;
}
