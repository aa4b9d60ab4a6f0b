// The registry's data: the snapshot file, issuance verification and the service's records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/codec/src/json/codec.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/issuance.h"
#include "velmarin_wallet/src/asset_registry/meta.h"
#include "velmarin_wallet/src/asset_registry/records.h"
#include "velmarin_wallet/src/asset_registry/verify.h"

namespace velmarin_wallet::asset_registry {
namespace {

namespace fs = std::filesystem;

// The records lie in folders named after the first two hex digits of the asset id, as in
// "ce/ce09….json". The folder "_map" beside them holds no records of this kind.
const fs::path kDb = fs::path(VELMARIN_VECTORS_DIR) / "asset_registry_db";

// Reads the bytes unchanged. A file that can't be opened gives an empty string, which then fails
// in the test as a bad record.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A text that does not parse marks the test as failed, but the test goes on with an empty value.
Json json(std::string_view text) {
    auto value = codec::json::read<Json>(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(Json{});
}

AssetId id_of(std::string_view hex) {
    return AssetId::parse(hex).value();
}

// An asset id that the contract and prevout derive: a record made here that verifies.
AssetId derive(const Json& contract, const bitcoin::OutPoint& prevout) {
    // The same chain that verification follows: the contract's hash and the prevout give the
    // entropy, and the entropy gives the id. A change to either input gives another id, which is
    // what the tests below rely on.
    return elements::issued_asset_id(elements::asset_entropy(prevout, contract_hash(contract)));
}

// The output that the made-up issuances spend. Its index is 1, so the texts below write it as ":1"
// or as "vout":1.
const bitcoin::OutPoint kPrevout{
    bitcoin::Txid::parse("104d7e80058e4a1830825ae825ec50366354b599e3dc70b3401c9043fbe53010")
        .value(),
    1};

// Counts from the Unix epoch, so a negative number is a time before 1970.
Time at(std::int64_t secs) {
    return Time(std::chrono::seconds(secs));
}

// A record with each optional field unset and all flags false. It carries no issuance, so tests
// that need one to match must set the name and domain to those of their contract.
AssetMeta plain_meta(std::string_view id_hex) {
    return AssetMeta{.asset_id = id_of(id_hex),
                     .name = "Name",
                     .ticker = std::nullopt,
                     .precision = AssetPrecision::try_from(2).value(),
                     .domain = "example.com",
                     .icon = std::nullopt,
                     .flags = {},
                     .fetched_at = at(1794305113),
                     .last_modified = std::nullopt,
                     .issuance = std::nullopt};
}

// --- Snapshot file ---------------------------------------------------------------------------

constexpr std::string_view kIdA =
    "0000000000000000000000000000000000000000000000000000000000000802";
constexpr std::string_view kIdB =
    "0000000000000000000000000000000000000000000000000000000000010109";

// Both members are written even when empty, and without spaces. The reader needs both too: a text
// without "missing" is refused further down.
TEST(AssetSnapshot, EmptyIsTwentySixBytes) {
    const auto text = write_snapshot({});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, R"({"assets":{},"missing":{}})");
    EXPECT_EQ(text->size(), 26u);
    EXPECT_EQ(read_snapshot(*text).value(), Snapshot{});
}

TEST(AssetSnapshot, WritesNullsAndOrdersIdsByTheirLastBytes) {
    Snapshot snapshot;
    // B goes in before A, so A coming first in the text is the result of sorting and not of
    // insertion.
    snapshot.assets.emplace(id_of(kIdB), plain_meta(kIdB));
    snapshot.assets.emplace(id_of(kIdA), plain_meta(kIdA));
    snapshot.missing.emplace(id_of(kIdA), at(5));
    const std::string text = write_snapshot(snapshot).value();
    // The members have a fixed order, and unset fields are written as null, not left out. The time
    // is split into whole seconds and nanoseconds.
    const std::string record_b =
        std::string(R"({"asset_id":")") + std::string(kIdB) +
        R"(","name":"Name","ticker":null,"precision":2,"domain":"example.com","icon":null,)"
        R"("flags":{"malicious":false,"delisted":false,"deregistered":false},)"
        R"("fetched_at":{"secs_since_epoch":1794305113,"nanos_since_epoch":0},)"
        R"("last_modified":null,"issuance":null})";
    // "...0802" ends in the smaller byte pair, so it comes first; "...0109" second.
    EXPECT_LT(text.find(std::string(kIdA)), text.find(std::string(kIdB)));
    // The search for the ids above finds A's asset record and not its entry in "missing", because
    // "assets" is written first.
    EXPECT_NE(text.find(record_b), std::string::npos) << text;
    EXPECT_EQ(read_snapshot(text).value(), snapshot);
}

TEST(AssetSnapshot, KeepsIssuanceAndAddsThePrefixOnRewrite) {
    const std::string id(kIdA);
    // A text the reader takes although the writer would not produce it: "missing" comes first,
    // there are unknown members at several levels, "ticker" and "last_modified" are absent, the
    // icon is in upper case and the prevout has no "[elements]" prefix.
    const std::string text =
        R"({"missing":{},"assets":{")" + id + R"(":{"asset_id":")" + id +
        R"(","name":"N","precision":8,"domain":"d","flags":{"malicious":true,"delisted":false,)"
        R"("deregistered":false,"x":1},"fetched_at":{"secs_since_epoch":1,"nanos_since_epoch":5},)"
        R"("icon":"AB00000000000000000000000000000000000000000000000000000000000000",)"
        R"("issuance":{"contract":{"z":8.0,"a":[1]},"prevout":")" +
        kPrevout.txid.to_string() + R"(:1","extra":null},"unknown":[1,{}]}},"more":true})";
    const auto snapshot = read_snapshot(text);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    const AssetMeta& meta = snapshot->assets.at(id_of(kIdA));
    EXPECT_EQ(meta.ticker, std::nullopt);
    EXPECT_TRUE(meta.flags.malicious);
    // Both parts of the time count: 1 second and 5 nanoseconds.
    EXPECT_EQ(meta.fetched_at, at(1) + std::chrono::nanoseconds(5));
    EXPECT_EQ(meta.icon->to_string(), "ab" + std::string(62, '0'));
    EXPECT_EQ(meta.issuance->prevout, kPrevout);
    const std::string rewritten = write_snapshot(*snapshot).value();
    // The contract comes back as it was read, with "z" still before "a" and 8.0 not turned into 8,
    // since its hash depends on how numbers are written. The unknown "extra" is gone, as the
    // closing brace right after the prevout shows.
    EXPECT_NE(rewritten.find(R"("issuance":{"contract":{"z":8.0,"a":[1]},"prevout":"[elements])" +
                             kPrevout.txid.to_string() + R"(:1"})"),
              std::string::npos)
        << rewritten;
    EXPECT_EQ(read_snapshot(rewritten).value(), *snapshot);
}

TEST(AssetSnapshot, RefusesTheWholeTextOnAnyFault) {
    const std::string id(kIdA);
    // Places the given text straight after the asset id, so it has to start with a comma. The
    // result has a single record and an empty "missing".
    auto with_record = [&](std::string_view members) {
        return R"({"assets":{")" + id + R"(":{"asset_id":")" + id + "\"" + std::string(members) +
               R"(}},"missing":{}})";
    };
    constexpr std::string_view kFlags =
        R"(,"flags":{"malicious":false,"delisted":false,"deregistered":false})";
    constexpr std::string_view kTime =
        R"(,"fetched_at":{"secs_since_epoch":1,"nanos_since_epoch":0})";
    // The members of a complete record. The precision is pasted in as raw text, so a case can use
    // a value such as 1.5 that no typed field could hold.
    auto rest = [&](std::string_view precision) {
        return std::string(R"(,"name":"N","precision":)") + std::string(precision) +
               R"(,"domain":"d")" + std::string(kFlags) + std::string(kTime);
    };
    struct Case {
        std::string text;
        std::string_view error;  // a part of the reader's error
    };
    // Each case breaks one thing. The limits are tested one step past their end: precision 9 where
    // 8 is the largest, and 1000000000 nanoseconds, which is already a full second. The absent
    // ticker and icon are no fault, whereas an absent domain or flag is.
    const Case cases[] = {
        {with_record(rest("8")) + " x", "trailing characters"},
        {with_record(R"(,"name":"N","precision":1)" + std::string(kFlags) + std::string(kTime)),
         "missing field `domain`"},
        {with_record(R"(,"name":"N","precision":1,"domain":"d","flags":{"malicious":false,)"
                     R"("delisted":false})" +
                     std::string(kTime)),
         "missing field `deregistered`"},
        {with_record(rest("9")), "asset precision value is out of range: 9, can't be more than 8"},
        {with_record(rest("1.5")), "floating point"},
        {with_record(rest("1") + R"(,"icon":"abcd")"), "an icon hash is 32 bytes in hex"},
        {with_record(rest("1") + R"(,"name":"again")"), "duplicate field `name`"},
        {with_record(R"(,"name":"N","precision":1,"domain":"d")" + std::string(kFlags) +
                     R"(,"fetched_at":{"secs_since_epoch":1,"nanos_since_epoch":1000000000})"),
         "the time cannot be represented"},
        {with_record(rest("1") + R"(,"issuance":{"contract":{},"prevout":"[elements]00:1"})"),
         "an outpoint"},
        {R"({"assets":{}})", "missing field `missing`"},
        {R"({"assets":{"zz":1},"missing":{}})", ""},
    };
    for (const auto& c : cases) {
        const auto read = read_snapshot(c.text);
        ASSERT_FALSE(read.has_value()) << c.text;
        // An empty expected text is found at position 0, so for the id "zz" any error will do.
        EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
    }
    // The good base text reads, so each case fails for its own fault.
    EXPECT_TRUE(read_snapshot(with_record(rest("8"))).has_value());
}

// One time that the format can't express fails the whole write, even in "missing", so no partial
// text comes out.
TEST(AssetSnapshot, RefusesToWriteATimeBefore1970) {
    Snapshot snapshot;
    snapshot.missing.emplace(id_of(kIdA), at(-1));
    EXPECT_FALSE(write_snapshot(snapshot).has_value());
}

// --- Issuance verification -------------------------------------------------------------------

struct VectorRecord {
    // The file's name without its extension. It is the id that the record inside must derive.
    std::string file_id;
    std::string text;
};

// Collects the records of all folders in whatever order the file system gives them. A base folder
// that does not exist throws, so the test can't pass by finding nothing.
std::vector<VectorRecord> vector_records() {
    std::vector<VectorRecord> records;
    for (const auto& dir : fs::directory_iterator(kDb)) {
        if (!dir.is_directory() || dir.path().filename() == "_map") continue;
        for (const auto& file : fs::directory_iterator(dir.path())) {
            records.push_back({file.path().stem().string(), read_file(file.path())});
        }
    }
    return records;
}

TEST(IssuanceVerification, EveryVectorRecordVerifies) {
    const auto records = vector_records();
    // 19 registered assets and the look-alike of one; the policy asset has no record.
    ASSERT_EQ(records.size(), 20u);
    for (const auto& record : records) {
        const AssetId id = id_of(record.file_id);
        // The id comes from the file name and not from the record, so acceptance means that the
        // content derives the name it is stored under.
        const auto meta = accept_record(id, record.text, "Mon, 01 Jan 2024 00:00:00 GMT", at(7));
        ASSERT_TRUE(meta.has_value()) << record.file_id << ": " << meta.error();
        EXPECT_EQ(meta->asset_id, id);
        // What was accepted must also pass the check for stored records, or the wallet would
        // refuse its own snapshot later.
        EXPECT_TRUE(verify_stored(id, *meta, *meta->issuance).has_value());
    }
}

TEST(IssuanceVerification, TheLookAlikeKeepsItsOwnIdAndDomain) {
    constexpr std::string_view kReal =
        "ce091c998b83c78bb71a632313ba3760f1763d9cfcffae02258ffa9865a37bd2";
    constexpr std::string_view kLookAlike =
        "a6027bba1721182eb6c422b028ec805ad113ffcd1288b680d7a5882d0736a002";
    // Both records are accepted, each under its own id. Verification ties a record to its id and
    // does not judge whether a name or ticker is already taken by another asset.
    const auto real = accept_record(
        id_of(kReal), read_file(kDb / "ce" / (std::string(kReal) + ".json")), std::nullopt, at(0));
    const auto fake = accept_record(id_of(kLookAlike),
                                    read_file(kDb / "a6" / (std::string(kLookAlike) + ".json")),
                                    std::nullopt, at(0));
    ASSERT_TRUE(real.has_value() && fake.has_value());
    EXPECT_EQ(real->ticker, fake->ticker);
    EXPECT_EQ(real->name, fake->name);
    EXPECT_EQ(real->domain, "tether.to");
    EXPECT_EQ(fake->domain, "tether.rip");
    // The look-alike's contract does not pass for the real asset.
    const auto swapped =
        verify_issuance(id_of(kReal), fake->issuance->contract, fake->issuance->prevout);
    ASSERT_FALSE(swapped.has_value());
    // The contract and prevout of the look-alike do derive an id, namely its own. The message
    // gives that id first and the one asked for second.
    EXPECT_EQ(swapped.error(), "the contract and the issuance prevout derive " +
                                   std::string(kLookAlike) + ", not " + std::string(kReal));
}

TEST(IssuanceVerification, HashesTheSortedTextAsReceived) {
    // The first two texts hold the same members in another order, at the top level and inside
    // "entity", so sorting has to reach nested objects for their hashes to agree. The third
    // differs only in 8.0 for 8, and that is enough for another hash.
    const Json a = json(
        R"({"name":"Coin","precision":8,"entity":{"domain":"x.io","b":1,"a":2},"ticker":"C"})");
    const Json b = json(
        R"({"ticker":"C","entity":{"a":2,"domain":"x.io","b":1},"precision":8,"name":"Coin"})");
    const Json c = json(
        R"({"name":"Coin","precision":8.0,"entity":{"domain":"x.io","b":1,"a":2},"ticker":"C"})");
    EXPECT_EQ(contract_hash(a), contract_hash(b));
    EXPECT_NE(contract_hash(a), contract_hash(c));
    const AssetId id = derive(a, kPrevout);
    // The id was derived from the first text and is checked with the second, so the order in which
    // a contract arrives does not matter.
    EXPECT_TRUE(verify_issuance(id, b, kPrevout).has_value());
    // "8.0" is no integer precision, but the id check comes first and already fails.
    EXPECT_NE(verify_issuance(id, c, kPrevout).error().find("derive"), std::string::npos);

    // Non-ASCII text is hashed as its raw UTF-8 bytes, not as \u escapes.
    const Json accented = json(R"({"name":"Caf\u00e9","precision":0,"entity":{"domain":"d"}})");
    const std::string raw =
        "{\"entity\":{\"domain\":\"d\"},\"name\":\"Caf\xc3\xa9\",\"precision\":0}";
    EXPECT_EQ(contract_hash(accented).bytes, crypto::sha256(base::to_bytes(raw)).bytes);
}

TEST(IssuanceVerification, ChecksTheFieldsAfterTheId) {
    struct Case {
        std::string contract;
        std::string error;
    };
    // The second name is the single character U+2003, an em space, so blank means any Unicode
    // space and not just the ASCII one. Precision 9 is read and then refused by the range check,
    // which names the value, while 256 already fails when the fields are read and so gets the
    // other text.
    const Case cases[] = {
        {R"({"name":"   ","precision":2,"entity":{"domain":"d"}})", "empty name"},
        {"{\"name\":\"\xe2\x80\x83\",\"precision\":2,\"entity\":{\"domain\":\"d\"}}", "empty name"},
        {R"({"name":"N","precision":9,"entity":{"domain":"d"}})", "bad precision 9"},
        {R"({"name":"N","precision":256,"entity":{"domain":"d"}})", "bad contract fields: "},
        {R"({"name":"N","precision":2})", "bad contract fields: missing field `entity`"},
        {R"({"name":7,"precision":2,"entity":{"domain":"d"}})",
         "bad contract fields: invalid type"},
    };
    for (const auto& c : cases) {
        const Json contract = json(c.contract);
        // The id is derived from each faulty contract itself. Without that, the id check would
        // fail first and the fields would never be looked at.
        const auto result = verify_issuance(derive(contract, kPrevout), contract, kPrevout);
        ASSERT_FALSE(result.has_value()) << c.contract;
        EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
    }
    const Json array = json(R"([{"name":"N"}])");
    // The test for an object comes even before the id check: the id is wrong here too, but the
    // error speaks of the object.
    EXPECT_EQ(verify_issuance(AssetId{}, array, kPrevout).error(), "the contract is not an object");
    // Malformed fields under a foreign id fail on the id, before any field is read.
    EXPECT_NE(
        verify_issuance(AssetId{}, json(R"({"name":"   "})"), kPrevout).error().find("derive"),
        std::string::npos);
}

TEST(IssuanceVerification, GivesTheContractsFields) {
    // An empty ticker counts as no ticker, a name with outer spaces is kept as it is, and the
    // unknown "v" stays in the contract, because the hash covers it.
    const Json contract =
        json(R"({"ticker":"","name":" Spaced ","precision":3,"entity":{"domain":"d.io"},"v":1})");
    const AssetId id = derive(contract, kPrevout);
    const auto issued = verify_issuance(id, contract, kPrevout);
    ASSERT_TRUE(issued.has_value()) << issued.error();
    EXPECT_EQ(issued->name, " Spaced ");
    EXPECT_EQ(issued->ticker, std::nullopt);
    EXPECT_EQ(issued->domain, "d.io");
    EXPECT_EQ(issued->precision, 3);
    EXPECT_EQ(issued->prevout, kPrevout);
    // The contract handed back is the sorted form, whatever order came in.
    EXPECT_EQ(codec::json::write(issued->contract),
              R"({"entity":{"domain":"d.io"},"name":" Spaced ","precision":3,"ticker":"","v":1})");
}

TEST(IssuanceVerification, StoredRecordsMustMatchTheirContract) {
    const Json contract =
        json(R"({"name":"Coin","precision":2,"entity":{"domain":"d.io"},"ticker":""})");
    const AssetId id = derive(contract, kPrevout);
    const Issuance issuance{contract, kPrevout};
    // The precision 2 and the unset ticker of the plain record already agree with the contract,
    // whose ticker "" is read as none. Only the name and domain have to be set.
    AssetMeta good = plain_meta(id.to_string());
    good.name = "Coin";
    good.domain = "d.io";
    struct Case {
        std::string_view what;
        // A plain function pointer is enough, since the changes below capture nothing.
        void (*change)(AssetMeta&);
        std::string error;  // empty: passes
    };
    const Case cases[] = {
        {"as stored", [](AssetMeta&) {}, ""},
        {"icon and flags are not tested",
         [](AssetMeta& m) {
             // These two come from the service and not from the contract, so there is nothing to
             // compare them with.
             m.flags.malicious = true;
             m.icon = IconHash{};
         },
         ""},
        {"empty ticker", [](AssetMeta& m) { m.ticker = ""; },
         "the ticker of the record is not the one of its contract"},
        {"name and domain",
         [](AssetMeta& m) {
             // Two fields differ, and the error lists both, so the check does not stop at the
             // first difference.
             m.name = "Other";
             m.domain = "other.io";
         },
         "the name, domain of the record is not the one of its contract"},
        {"precision", [](AssetMeta& m) { m.precision = AssetPrecision::try_from(8).value(); },
         "the precision of the record is not the one of its contract"},
        {"another asset", [](AssetMeta& m) { m.asset_id = AssetId{}; },
         "the record is about another asset " + AssetId{}.to_string()},
    };
    for (const auto& c : cases) {
        // Each case changes a fresh copy, so the changes do not add up from one case to the next.
        AssetMeta meta = good;
        c.change(meta);
        const auto result = verify_stored(id, meta, issuance);
        EXPECT_EQ(result.has_value() ? std::string() : result.error(), c.error) << c.what;
    }
    // An unsorted stored contract passes: it is sorted again.
    const Json reordered =
        json(R"({"ticker":"","entity":{"domain":"d.io"},"precision":2,"name":"Coin"})");
    EXPECT_TRUE(verify_stored(id, good, {reordered, kPrevout}).has_value());
    // The output index is part of what is hashed, so 2 in place of 1 derives another id and the
    // record fails.
    EXPECT_FALSE(verify_stored(id, good, {contract, {kPrevout.txid, 2}}).has_value());
}

// --- Service records -------------------------------------------------------------------------

struct Served {
    // The contract and the id it derives together with kPrevout. Tests break the pair on purpose
    // by changing one and keeping the other.
    Json contract;
    AssetId id;
};

Served served_asset() {
    Json contract =
        json(R"({"name":"Coin","precision":2,"entity":{"domain":"d.io"},"ticker":"CN"})");
    // The id has to be derived before the contract is moved into the result on the next line.
    const AssetId id = derive(contract, kPrevout);
    return {std::move(contract), id};
}

// Writes a record as the service sends it. The extra text goes in raw before the last brace and so
// starts with a comma. Without the prevout, a caller can test its absence or add its own
// "issuance_prevout" without making a duplicate.
std::string body(const Served& s, std::string_view extra, bool with_prevout = true) {
    std::string text =
        R"({"asset_id":")" + s.id.to_string() + R"(","contract":)" + codec::json::write(s.contract);
    if (with_prevout) {
        // The service gives the prevout as an object with two members, unlike the snapshot, which
        // joins them into one "txid:vout" string.
        text += R"(,"issuance_prevout":{"txid":")" + kPrevout.txid.to_string() + R"(","vout":1})";
    }
    return text + std::string(extra) + "}";
}

TEST(RegistryRecord, AcceptsAVerifiedRecord) {
    const Served s = served_asset();
    // An unknown member does not stop a record. The last two arguments are not taken from the
    // body: the caller supplies the modification text, stored unparsed, and the time of the fetch.
    const auto meta = accept_record(s.id, body(s, R"(,"extra":[1,2])"), "LM", at(42));
    ASSERT_TRUE(meta.has_value()) << meta.error();
    EXPECT_EQ(meta->name, "Coin");
    EXPECT_EQ(meta->ticker, "CN");
    EXPECT_EQ(meta->precision.value(), 2);
    EXPECT_EQ(meta->domain, "d.io");
    EXPECT_EQ(meta->icon, std::nullopt);
    EXPECT_EQ(meta->flags, Flags{});
    EXPECT_EQ(meta->fetched_at, at(42));
    EXPECT_EQ(meta->last_modified, "LM");
    EXPECT_EQ(meta->issuance->prevout, kPrevout);
    // The contract is stored in its sorted form, not in the order in which it was served.
    EXPECT_EQ(meta->issuance->contract, asset_registry::sorted(s.contract));
}

TEST(RegistryRecord, ReadsFlagsAndStatus) {
    const Served s = served_asset();
    struct Case {
        std::string_view extra;
        Flags flags;
    };
    // The flags are listed as malicious, delisted, deregistered. The status is compared exactly,
    // so a capital D sets nothing. "admin" may be an object or an array; in an array the first
    // place is malicious and the second delisted, and places left out count as false.
    const Case cases[] = {
        {R"(,"status":"deregistered")", {false, false, true}},
        {R"(,"status":"Deregistered")", {}},
        {R"(,"status":null,"admin":null)", {}},
        {R"(,"admin":{"malicious":true})", {true, false, false}},
        {R"(,"admin":{"delisted":true,"malicious":false})", {false, true, false}},
        {R"(,"admin":[true])", {true, false, false}},
        {R"(,"admin":[false,true])", {false, true, false}},
        {R"(,"admin":[])", {}},
    };
    for (const auto& c : cases) {
        // A flagged record is still accepted. The flags are passed on with it, and it is for the
        // caller to act on them.
        const auto meta = accept_record(s.id, body(s, c.extra), std::nullopt, at(0));
        ASSERT_TRUE(meta.has_value()) << c.extra << ": " << meta.error();
        EXPECT_EQ(meta->flags, c.flags) << c.extra;
    }
}

TEST(RegistryRecord, RefusesBadRecords) {
    const Served s = served_asset();
    const Served other{json(R"({"name":"Other","precision":2,"entity":{"domain":"d.io"}})"), {}};
    // This record is consistent in itself, with an id that its own contract derives. It is refused
    // only because another asset was asked for.
    const Served other_id{other.contract, derive(other.contract, kPrevout)};
    struct Case {
        std::string text;
        std::string error;
    };
    // A null "admin" is fine, but a null inside it is refused. For the prevout, null and absent
    // give the same error, because without it the id can't be derived at all.
    const Case cases[] = {
        {"not json", "bad record: "},
        {R"({"asset_id":")" + s.id.to_string() + "\"}", "bad record: missing field `contract`"},
        {body(s, R"(,"admin":{"malicious":null})"), "bad record: invalid type: null"},
        {body(s, R"(,"icon":{"url":"x"})"), "bad record: missing field `href`"},
        {body(other_id, ""), "record is about another asset " + other_id.id.to_string()},
        {body(s, "", false), "no issuance prevout, the asset id cannot be verified"},
        {body(s, R"(,"issuance_prevout":null)", false),
         "no issuance prevout, the asset id cannot be verified"},
    };
    for (const auto& c : cases) {
        const auto meta = accept_record(s.id, c.text, std::nullopt, at(0));
        ASSERT_FALSE(meta.has_value()) << c.text;
        EXPECT_TRUE(meta.error().starts_with(c.error)) << meta.error();
    }
    // A changed contract no longer derives the id.
    Served changed = s;
    // The first member is the name, as parsing keeps the order of the text. The id stays that of
    // the old contract, so "Coin2" no longer fits it.
    std::get<Json::Object>(changed.contract.value)[0].value = Json{std::string("Coin2")};
    EXPECT_NE(accept_record(s.id, body(changed, ""), std::nullopt, at(0)).error().find("derive"),
              std::string::npos);
}

TEST(RegistryRecord, TakesTheIconHashOnlyFromItsOwnPath) {
    const Served s = served_asset();
    const std::string hash(64, 'a');
    // The one path an icon may have for this asset: it names the asset's own id and is followed by
    // the hash and ".png".
    const std::string base = "/v2/assets/" + s.id.to_string() + "/icon/";
    struct Case {
        std::string href;
        bool icon;
    };
    // The good path comes first, and each other case departs from it in one point. The hash must
    // be 64 lower-case hex digits, so 63 and 66 digits fail. A host in front, another asset's id
    // or an extension in upper case fails as well.
    const Case cases[] = {
        {base + hash + ".png", true},
        {base + std::string(64, 'A') + ".png", false},
        {"https://registry.example" + base + hash + ".png", false},
        {base + hash.substr(1) + ".png", false},
        {base + hash + "aa.png", false},
        {base + hash + ".PNG", false},
        {base + hash, false},
        {base + ".png", false},
        {"/v2/assets/" + AssetId{}.to_string() + "/icon/" + hash + ".png", false},
        {base + std::string(63, 'a') + "g.png", false},
    };
    for (const auto& c : cases) {
        const auto meta = accept_record(s.id, body(s, R"(,"icon":{"href":")" + c.href + "\"}"),
                                        std::nullopt, at(0));
        // An unusable icon path does not refuse the record, which is accepted without an icon.
        ASSERT_TRUE(meta.has_value()) << meta.error();
        EXPECT_EQ(meta->icon.has_value(), c.icon) << c.href;
    }
    EXPECT_EQ(icon_from_href(base + hash + ".png", s.id)->to_string(), hash);
}

TEST(IconHashText, DecodesOnlyThirtyTwoBytes) {
    // Upper-case digits are fine here, so the lower-case rule for paths belongs to icon_from_href
    // and not to the decoding.
    EXPECT_TRUE(IconHash::from_hex(std::string(64, 'F')).has_value());
    EXPECT_FALSE(IconHash::from_hex(std::string(63, 'f')).has_value());
    // 66 digits are valid hex for 33 bytes, so the length is checked exactly and not just as a
    // minimum.
    EXPECT_FALSE(IconHash::from_hex(std::string(66, 'f')).has_value());
    EXPECT_FALSE(IconHash::from_hex(std::string(63, 'f') + "g").has_value());
    const base::Bytes png{1, 2, 3};
    // The SHA-256 of the three bytes 1, 2, 3: an icon's hash is taken over the bytes of its file
    // as they are, and these need not even form an image.
    EXPECT_EQ(IconHash::of(png).to_string(),
              "039058c6f2c0cb492c533b0a4d14ef77cc0f78abccced5287d84a1a2011cfb81");
}

}  // namespace
}  // namespace velmarin_wallet::asset_registry
