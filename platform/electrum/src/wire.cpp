/*
 * Turns typed values into the JSON arrays that requests carry, and turns the JSON of answers and
 * notifications back into typed values. The readers first parse the JSON into strings, numbers or
 * small records, then check counts and convert the hex texts; the first failure ends the reading
 * and is returned as text. Headers in answers and in notifications meet in from_wire, and script
 * statuses in status_from, so both sources are judged by the same rules. No state is kept between
 * calls.
 */
#include "platform/electrum/src/wire.h"

#include <fmt/format.h>

#include "platform/base/src/hex.h"
#include "platform/codec/src/json/codec.h"

namespace electrum::wire {
namespace {

struct HeaderWire {
    std::uint32_t height = 0;
    std::string hex;
};
// The pointer carries just the type that selects this overload; its value is not used.
constexpr auto json_record(const HeaderWire*) {
    using codec::json::field;
    return codec::json::record<HeaderWire>("Header", field("height", &HeaderWire::height),
                                           field("hex", &HeaderWire::hex));
}

struct HistoryWire {
    std::string tx_hash;
    // Signed, unlike a header's height, because history() accepts -1 and 0 besides the heights of
    // mined blocks.
    std::int32_t height = 0;
    std::optional<std::uint64_t> fee;
};
constexpr auto json_record(const HistoryWire*) {
    using codec::json::field;
    return codec::json::record<HistoryWire>("HistoryEntry", field("tx_hash", &HistoryWire::tx_hash),
                                            field("height", &HistoryWire::height),
                                            field("fee", &HistoryWire::fee));
}

template <class T>
Read<T> read_json(std::string_view json) {
    auto value = codec::json::read<T>(json);
    if (!value) return std::unexpected(value.error().what());
    return std::move(*value);
}

// Reads ids that are shown with their bytes in reverse order, the usual form of a txid. `what`
// opens the error text, so a bad id reads like: invalid txid "zz": followed by the decoder's
// reason.
template <class T>
Read<T> from_display_hex(std::string_view text, std::string_view what) {
    auto value = base::from_hex_fixed<T>(text, /*reversed=*/true);
    if (!value)
        return std::unexpected(fmt::format("{} \"{}\": {}", what, text, value.error().what()));
    return *value;
}

Read<base::Bytes> decode_hex(std::string_view text) {
    auto bytes = base::from_hex(text);
    if (!bytes) return std::unexpected(fmt::format("invalid hex: {}", bytes.error().what()));
    return std::move(*bytes);
}

Read<HeaderNotification> from_wire(HeaderWire wire) {
    auto bytes = decode_hex(wire.hex);
    if (!bytes) return std::unexpected(bytes.error());
    return HeaderNotification{wire.height, std::move(*bytes)};
}

// A missing text is a valid answer, so it gives a success holding no status; the error side is
// kept for text that is not a status. The bytes are taken in the order written, unlike those of
// txids and script hashes.
Read<std::optional<ScriptStatus>> status_from(const std::optional<std::string>& text) {
    if (!text) return std::optional<ScriptStatus>{};
    auto value = base::from_hex_fixed<ScriptStatus>(*text);
    if (!value)
        return std::unexpected(
            fmt::format("invalid status \"{}\": {}", *text, value.error().what()));
    return std::optional<ScriptStatus>(*value);
}

// Writes the values in argument order, since a fold over the comma operator runs from left to
// right. For example, height_params(7) gives [7].
std::string array_of(const auto&... values) {
    std::string out;
    codec::json::Writer w(out);
    w.begin_array();
    (codec::json::write_value(w, values), ...);
    w.end_array();
    return out;
}

}  // namespace

std::string no_params() {
    return "[]";
}
std::string height_params(std::uint32_t height) {
    return array_of(height);
}
std::string txid_params(const bitcoin::Txid& txid) {
    return array_of(txid.to_string());
}
std::string script_hash_params(const ScriptHash& script_hash) {
    return array_of(script_hash.to_string());
}
std::string hex_params(base::ByteSpan bytes) {
    return array_of(base::to_hex(bytes));
}
std::string blocks_params(std::uint32_t blocks) {
    return array_of(blocks);
}
std::string version_params(std::string_view client_name, std::string_view protocol_version) {
    return array_of(std::string(client_name), std::string(protocol_version));
}

Read<ServerVersion> server_version(std::string_view json) {
    auto parts = read_json<std::vector<std::string>>(json);
    if (!parts) return std::unexpected(parts.error());
    // The vector accepts an array of any length, so the count must be checked before the two
    // elements are taken.
    if (parts->size() != 2) {
        return std::unexpected(fmt::format("expected [software, protocol], got {}", json));
    }
    return ServerVersion{std::move((*parts)[0]), std::move((*parts)[1])};
}

Read<HeaderNotification> header(std::string_view json) {
    auto wire = read_json<HeaderWire>(json);
    if (!wire) return std::unexpected(wire.error());
    return from_wire(std::move(*wire));
}

Read<base::Bytes> hex_bytes(std::string_view json) {
    // A string of nothing but hex digits needs no JSON reading, and is what servers send:
    // raw transactions of many kilobytes each.
    if (json.size() >= 2 && json.front() == '"' && json.back() == '"') {
        // A failure here is not final: a string with JSON escapes, or one that is not hex, goes on
        // to the full reading below, which also words the error. The size check above keeps a lone
        // quote, which is both front and back, from making size() - 2 wrap around.
        if (auto bytes = base::from_hex(json.substr(1, json.size() - 2))) return std::move(*bytes);
    }
    auto text = read_json<std::string>(json);
    if (!text) return std::unexpected(text.error());
    return decode_hex(*text);
}

Read<bitcoin::Txid> txid(std::string_view json) {
    auto text = read_json<std::string>(json);
    if (!text) return std::unexpected(text.error());
    return from_display_hex<bitcoin::Txid>(*text, "invalid txid");
}

Read<std::vector<HistoryEntry>> history(std::string_view json) {
    auto wire = read_json<std::vector<HistoryWire>>(json);
    if (!wire) return std::unexpected(wire.error());
    std::vector<HistoryEntry> out;
    out.reserve(wire->size());
    // One bad entry fails the whole history, so a caller never gets a list with gaps. The server's
    // order is kept.
    for (const HistoryWire& entry : *wire) {
        auto id = from_display_hex<bitcoin::Txid>(entry.tx_hash, "invalid txid");
        if (!id) return std::unexpected(id.error());
        // Below -1 no height means anything; taking one would file the transaction nowhere.
        if (entry.height < -1)
            return std::unexpected(
                fmt::format("invalid height {} of transaction {}", entry.height, entry.tx_hash));
        out.push_back({*id, entry.height, entry.fee});
    }
    return out;
}

Read<std::optional<ScriptStatus>> status(std::string_view json) {
    auto text = read_json<std::optional<std::string>>(json);
    if (!text) return std::unexpected(text.error());
    return status_from(*text);
}

Read<double> fee_rate(std::string_view json) {
    // Negative numbers pass, so a caller has to expect the -1 a server gives when it has no
    // estimate.
    return read_json<double>(json);
}

Read<HeaderNotification> header_notification(std::string_view params) {
    auto wire = read_json<std::vector<HeaderWire>>(params);
    if (!wire) return std::unexpected(wire.error());
    if (wire->size() != 1) return std::unexpected(fmt::format("expected [header], got {}", params));
    return from_wire(std::move(wire->front()));
}

Read<ScriptHashNotification> script_hash_notification(std::string_view params) {
    // The elements are optional so that the status may be null. That lets a null script hash
    // through the JSON reading as well, which is why the first element is checked below, after the
    // size that makes looking at it valid.
    auto parts = read_json<std::vector<std::optional<std::string>>>(params);
    if (!parts) return std::unexpected(parts.error());
    if (parts->size() != 2 || !(*parts)[0]) {
        return std::unexpected(fmt::format("expected [script hash, status], got {}", params));
    }
    auto hash = from_display_hex<ScriptHash>(*(*parts)[0], "invalid script hash");
    if (!hash) return std::unexpected(hash.error());
    auto state = status_from((*parts)[1]);
    if (!state) return std::unexpected(state.error());
    return ScriptHashNotification{*hash, *state};
}

}  // namespace electrum::wire
