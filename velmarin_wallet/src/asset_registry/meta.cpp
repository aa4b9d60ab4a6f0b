/*
 * Turns a registry snapshot into JSON text and back through hooks that the codec looks up by type.
 * Plain structs have json_record tables, hashes and outpoints have read_json and write_json pairs
 * for their text forms, and times have a Codec specialisation. That specialisation must stand in
 * the global namespace ahead of the code that reads or writes a time, so the registry namespace is
 * closed and opened again around it. write_snapshot checks the times first, because the codec's
 * write functions have no way to report a failure.
 */
#include "velmarin_wallet/src/asset_registry/meta.h"

#include <charconv>
#include <limits>

#include "platform/base/src/hex.h"
#include "platform/codec/src/json/codec.h"
#include "platform/crypto/src/hash.h"
#include "velmarin_api/src/chain_values.h"

namespace velmarin_wallet::asset_registry {

namespace {

// Written in front of each prevout, but optional when one is read.
constexpr std::string_view kPrevoutPrefix = "[elements]";
constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

// The seconds and nanoseconds since 1970 of a time; none before 1970.
std::optional<std::pair<std::uint64_t, std::uint32_t>> since_epoch(Time time) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
    if (ns.count() < 0) return std::nullopt;
    const auto count = static_cast<std::uint64_t>(ns.count());
    // 1.5 s after the epoch is 1,500,000,000 ns and gives {1, 500000000}. The epoch itself gives
    // {0, 0}, which is a valid time and not the empty result.
    return std::pair{count / kNanosPerSecond, static_cast<std::uint32_t>(count % kNanosPerSecond)};
}

}  // namespace

IconHash IconHash::of(base::ByteSpan bytes) {
    return IconHash(crypto::sha256(bytes).bytes);
}

// The reason for a failure is dropped here; callers supply their own text or treat the hash as
// absent.
std::optional<IconHash> IconHash::from_hex(std::string_view text) {
    auto hash = base::from_hex_fixed<IconHash>(text);
    if (!hash) return std::nullopt;
    return *hash;
}

std::string IconHash::to_string() const {
    return base::to_hex(span());
}

}  // namespace velmarin_wallet::asset_registry

// The time object of the file; only the snapshot's reader and writer use it.
template <>
struct codec::json::Codec<velmarin_wallet::asset_registry::Time> {
    using Time = velmarin_wallet::asset_registry::Time;
    // Reads into a local struct first, so `time` changes only once both numbers have passed the
    // checks.
    static bool read(Reader& r, Time& time) {
        struct Parts {
            std::uint64_t secs = 0;
            std::uint32_t nanos = 0;
        } parts;
        constexpr auto table = record<Parts>("SystemTime", field("secs_since_epoch", &Parts::secs),
                                             field("nanos_since_epoch", &Parts::nanos));
        if (!detail::read_record(r, parts, table, {"struct", {}, "SystemTime"})) return false;
        // The largest 64-bit nanosecond count is 9223372036854775807, which is 9223372036 whole
        // seconds and a part of one. Taking one off gives 9223372035, so that even with
        // 999,999,999 ns added the sum below cannot overflow.
        constexpr auto kMaxSecs =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1'000'000'000) -
            1;
        // Nanoseconds must stay below one second, so that a time has a single form: {1,
        // 1000000000} is refused, not read as 2 s.
        if (parts.nanos >= 1'000'000'000 || parts.secs > kMaxSecs) {
            return r.fail_value("the time cannot be represented");
        }
        // The sum is in nanoseconds. A system clock with a coarser tick loses the digits below
        // that tick, so a time may come back slightly earlier than the text says.
        time = Time(std::chrono::duration_cast<Time::duration>(
            std::chrono::seconds(parts.secs) + std::chrono::nanoseconds(parts.nanos)));
        return true;
    }
    static void write(Writer& w, const Time& time) {
        // write_snapshot refuses times before 1970 before it writes anything.
        const auto parts =
            velmarin_wallet::asset_registry::since_epoch(time).value_or(std::pair{0, 0});
        w.begin_object();
        w.key("secs_since_epoch");
        w.unsigned_number(parts.first);
        w.key("nanos_since_epoch");
        w.unsigned_number(parts.second);
        w.end_object();
    }
    static void debug(DebugWriter& d, const Time& time) {
        // Whole seconds only: two times within the same second look alike in debug output.
        d.signed_number(
            std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
    }
};

namespace velmarin_wallet::asset_registry {

// Upper-case digits are accepted, but write_json gives lower case, so such a hash changes its
// spelling when it is saved again.
bool read_json(codec::json::Reader& r, IconHash& hash) {
    std::string_view text;
    if (!r.read_string_view(text, "an icon hash")) return false;
    auto parsed = IconHash::from_hex(text);
    if (!parsed) return r.fail_value("an icon hash is 32 bytes in hex");
    hash = *parsed;
    return true;
}

void write_json(codec::json::Writer& w, const IconHash& hash) {
    w.string(hash.to_string());
}

// A type of its own lets overload resolution choose the text form, without giving
// bitcoin::OutPoint itself a hook.
struct PrevoutText {
    bitcoin::OutPoint outpoint;
};

bool read_json(codec::json::Reader& r, PrevoutText& value) {
    std::string_view text;
    if (!r.read_string_view(text, "an outpoint")) return false;
    if (text.starts_with(kPrevoutPrefix)) text.remove_prefix(kPrevoutPrefix.size());
    // The search starts after the prefix is gone. With a second colon, as in "txid:1:2", the index
    // text is "1:2" and the number check below refuses it.
    const auto colon = text.find(':');
    constexpr std::string_view kBad = "an outpoint is a txid, \":\" and an output index";
    if (colon == std::string_view::npos) return r.fail_value(kBad);
    auto txid = bitcoin::Txid::parse(text.substr(0, colon));
    if (!txid) return r.fail_value(kBad);
    const std::string_view index = text.substr(colon + 1);
    std::uint32_t vout = 0;
    const auto [end, ec] = std::from_chars(index.data(), index.data() + index.size(), vout);
    // from_chars takes no sign and no leading space for an unsigned number, reports 4294967296 as
    // out of range, and stops at the first non-digit. Comparing `end` with the end of the text is
    // what refuses "1x".
    if (index.empty() || ec != std::errc{} || end != index.data() + index.size()) {
        return r.fail_value(kBad);
    }
    value.outpoint = {*txid, vout};
    return true;
}

void write_json(codec::json::Writer& w, const PrevoutText& value) {
    w.string(std::string(kPrevoutPrefix) + value.outpoint.txid.to_string() + ":" +
             std::to_string(value.outpoint.vout));
}

// The pointer only selects the overload and is not read. The strings are the keys in the stored
// text, so a C++ member can be renamed freely but its string cannot.
constexpr auto json_record(const Flags*) {
    using codec::json::field;
    return codec::json::record<Flags>("Flags", field("malicious", &Flags::malicious),
                                      field("delisted", &Flags::delisted),
                                      field("deregistered", &Flags::deregistered));
}

// The prevout is held in its text form, "[elements]<txid>:<vout>".
bool read_json(codec::json::Reader& r, Issuance& issuance) {
    // Both members are read into this form before `issuance` is assigned, so a failure leaves the
    // caller's value as it was.
    struct Form {
        Json contract;
        PrevoutText prevout;
    } form;
    constexpr auto table =
        codec::json::record<Form>("Issuance", codec::json::field("contract", &Form::contract),
                                  codec::json::field("prevout", &Form::prevout));
    if (!codec::json::detail::read_record(r, form, table, {"struct", {}, "Issuance"})) return false;
    issuance = {std::move(form.contract), form.prevout.outpoint};
    return true;
}

// The keys are spelled out here and again in the reader's table; the two lists must be changed
// together.
void write_json(codec::json::Writer& w, const Issuance& issuance) {
    w.begin_object();
    w.key("contract");
    codec::json::write_value(w, issuance.contract);
    w.key("prevout");
    write_json(w, PrevoutText{issuance.prevout});
    w.end_object();
}

constexpr auto json_record(const AssetMeta*) {
    using codec::json::field;
    // New fields belong in this one table, which serves reading and writing alike. Another Time
    // field also needs a check in write_snapshot.
    return codec::json::record<AssetMeta>(
        "AssetMeta", field("asset_id", &AssetMeta::asset_id), field("name", &AssetMeta::name),
        field("ticker", &AssetMeta::ticker), field("precision", &AssetMeta::precision),
        field("domain", &AssetMeta::domain), field("icon", &AssetMeta::icon),
        field("flags", &AssetMeta::flags), field("fetched_at", &AssetMeta::fetched_at),
        field("last_modified", &AssetMeta::last_modified), field("issuance", &AssetMeta::issuance));
}

constexpr auto json_record(const Snapshot*) {
    using codec::json::field;
    return codec::json::record<Snapshot>("Snapshot", field("assets", &Snapshot::assets),
                                         field("missing", &Snapshot::missing));
}

std::expected<std::string, std::string> write_snapshot(const Snapshot& snapshot) {
    // These two loops cover the times a snapshot holds. Without them, the fallback in the time
    // writer would store a time before 1970 as 0 and the loss would go unnoticed.
    for (const auto& [id, meta] : snapshot.assets) {
        if (!since_epoch(meta.fetched_at)) {
            return std::unexpected("the fetch time of " + id.to_string() + " is before 1970");
        }
    }
    for (const auto& [id, time] : snapshot.missing) {
        if (!since_epoch(time)) {
            return std::unexpected("the missing time of " + id.to_string() + " is before 1970");
        }
    }
    std::string out;
    out.reserve(128);
    codec::json::Writer w(out);
    codec::json::write_value(w, snapshot);
    return out;
}

std::expected<Snapshot, std::string> read_snapshot(std::string_view text) {
    auto snapshot = codec::json::read<Snapshot>(text);
    if (!snapshot) return std::unexpected(snapshot.error().what());
    return std::move(*snapshot);
}

}  // namespace velmarin_wallet::asset_registry
