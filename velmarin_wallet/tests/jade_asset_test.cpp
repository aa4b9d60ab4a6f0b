// The firmware gate and the asset descriptions the device gets with a transaction: contracts of
// the registry, converted and hashed as the device hashes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/codec/src/cbor/value.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/issuance.h"
#include "velmarin_wallet/src/jade/sign.h"

namespace velmarin_wallet::jade::sign {
namespace {

namespace cbor = ::codec::cbor;

// Numbers are compared from the left, so 1.1.0 meets a minimum of 1.0.36: the second number, 1
// over 0, decides before 0 and 36 are looked at. Text that does not give exactly three numbers is
// refused whatever the minimum is, and the empty string fails even against 0.0.0.
TEST(JadeFirmware, ComparesThreeNumbersAfterCuttingTheSuffix) {
    struct Case {
        const char* version;
        std::array<std::uint32_t, 3> minimum;
        bool expected;
    };
    // The long numbers sit on the 32-bit edge: 4294967295 still fits and passes, while 4294967296
    // is refused instead of wrapping to 0. Leading zeros are allowed, so 01.000.036 counts as
    // 1.0.36. A suffix is cut after a dash, but a fourth number after a dot is not a suffix.
    const Case cases[] = {
        {"1.0.34", {1, 0, 34}, true},        {"1.0.33", {1, 0, 34}, false},
        {"1.1.0", {1, 0, 36}, true},         {"1.0.36-beta", {1, 0, 36}, true},
        {"1.0.35-rc1", {1, 0, 36}, false},   {"2.0.0", {1, 9, 99}, true},
        {"1.0", {1, 0, 0}, false},           {"1.0.34.1", {1, 0, 34}, false},
        {"v1.0.36", {1, 0, 36}, false},      {"", {0, 0, 0}, false},
        {"1..36", {1, 0, 0}, false},         {"1.0.4294967296", {1, 0, 0}, false},
        {"1.0.4294967295", {1, 0, 0}, true}, {"01.000.036", {1, 0, 36}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firmware_at_least(c.version, c.minimum), c.expected) << c.version;
    }
}

TEST(JadeContract, ConvertsToSortedCborAndWritesItWithoutEscaping) {
    // The two long numbers are the largest unsigned and the smallest signed 64-bit values, so both
    // ends of the integer range must survive the round trip.
    const auto contract = nlohmann::json::parse(
        R"({"b":[1,-2,true,null,"x\"y"],"ab":{"z":18446744073709551615,"a":-9223372036854775808},"a":"é"})");
    const auto converted = contract_cbor(contract);
    ASSERT_TRUE(converted);
    std::string text;
    ASSERT_TRUE(jade_json(*converted, text));
    // A prefix sorts first; the quote inside the text goes out as it is.
    EXPECT_EQ(
        text,
        R"({"a":"é","ab":{"a":-9223372036854775808,"z":18446744073709551615},"b":[1,-2,true,null,"x"y"]})");

    // The JSON parser keeps 0.0 as a floating-point number although it has no fraction. The second
    // case puts it two arrays deep, so a refusal inside must reach the top.
    EXPECT_FALSE(contract_cbor(nlohmann::json::parse(R"({"precision":1.5})")));
    EXPECT_FALSE(contract_cbor(nlohmann::json::parse(R"([1,[2,0.0]])")));
    // Beyond 64 bits a number is no integer.
    EXPECT_FALSE(contract_cbor(nlohmann::json::parse(R"({"n":18446744073709551616})")));

    struct Refused {
        const char* name;
        cbor::Value value;
    };
    // These values have no place in the device's JSON text. The nested case starts with a valid
    // element, so an error after some output was written must still fail the whole call.
    const Refused refused[] = {
        {"bytes", cbor::bytes({1})},
        {"float", cbor::Float{1.0}},
        {"tag", cbor::Tag(1, cbor::Unsigned{1})},
        {"integer key", cbor::Map{{cbor::Unsigned{1}, cbor::Unsigned{2}}}},
        {"nested", cbor::Array{cbor::Unsigned{1}, cbor::Simple{cbor::kUndefined}}},
    };
    for (const auto& r : refused) {
        std::string out;
        EXPECT_FALSE(jade_json(r.value, out)) << r.name;
    }
    std::string negative;
    // A CBOR negative holding n means -1 - n, so the largest n gives -2^64. That is below the
    // signed 64-bit range, and the text has to come out without overflow.
    ASSERT_TRUE(jade_json(cbor::Negative{UINT64_MAX}, negative));
    EXPECT_EQ(negative, "-18446744073709551616");
}

// A registry record: its contract, issuance prevout and asset id.
struct Record {
    // The file name with its extension, which the tests expect to be the asset id followed by
    // ".json".
    std::string file;
    nlohmann::json contract;
    elements::OutPoint prevout;
    elements::AssetId asset;
};

std::vector<Record> registry_records() {
    std::vector<Record> out;
    const std::filesystem::path dir =
        std::filesystem::path(VELMARIN_VECTORS_DIR) / "asset_registry_db";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        // Records count only when they lie in a directory with a two-character name; other files
        // in the tree are passed over before any parsing.
        if (!entry.is_regular_file() ||
            entry.path().parent_path().filename().string().size() != 2) {
            continue;
        }
        std::ifstream in(entry.path());
        const auto record = nlohmann::json::parse(in);
        out.push_back(
            {entry.path().filename().string(),
             record.at("contract"),
             {elements::Txid::parse(record.at("issuance_prevout").at("txid").get<std::string>())
                  .value(),
              record.at("issuance_prevout").at("vout").get<std::uint32_t>()},
             elements::AssetId::parse(record.at("asset_id").get<std::string>()).value()});
    }
    // Directory iteration has no fixed order. Sorting makes front() and back() the same records in
    // each run.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.file < b.file; });
    return out;
}

// The asset id that `contract`'s compact text gives with `prevout`, computed here from the text.
elements::AssetId id_of(const std::string& text, const elements::OutPoint& prevout) {
    // Works without asset_info, so a test can build the matching id for a contract that must be
    // refused. The refusal then cannot come from a wrong id.
    const auto hash = crypto::sha256(
        base::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    elements::ContractHash contract_hash;
    std::copy(hash.begin(), hash.end(), contract_hash.bytes.begin());
    return elements::issued_asset_id(elements::asset_entropy(prevout, contract_hash));
}

TEST(JadeAssetInfo, DescribesEveryRegistryRecordUnderItsOwnId) {
    const auto records = registry_records();
    // Without a lower bound an empty directory would let the loop pass with nothing checked. The
    // wrong-id check below also needs two different records.
    ASSERT_GE(records.size(), 20u);
    std::set<std::string> ids;
    for (const auto& r : records) {
        const auto info = asset_info(r.asset, r.contract, r.prevout);
        ASSERT_TRUE(info) << r.file;
        EXPECT_EQ(info->asset_id, r.asset.to_string());
        EXPECT_EQ(info->asset_id + ".json", r.file);
        EXPECT_EQ(info->issuance_prevout.txid, r.prevout.txid.to_string());
        EXPECT_EQ(info->issuance_prevout.vout, r.prevout.vout);
        EXPECT_EQ(info->contract, contract_cbor(r.contract));
        ids.insert(info->asset_id);
        // Under another record's id, or another prevout, the same contract is refused.
        EXPECT_FALSE(asset_info(
            records.front().asset == r.asset ? records.back().asset : records.front().asset,
            r.contract, r.prevout))
            << r.file;
        auto other = r.prevout;
        // Flipping the lowest bit turns 0 into 1 and 1 into 0, so the index differs each time and
        // cannot overflow.
        other.vout ^= 1;
        EXPECT_FALSE(asset_info(r.asset, r.contract, other)) << r.file;
    }
    EXPECT_EQ(ids.size(), records.size());
}

TEST(JadeAssetInfo, RefusesContractsTheDeviceWouldNotHashTheSameWay) {
    const auto records = registry_records();
    const auto& r = records.front();
    // Keys out of order are hashed sorted: the record's contract written in reverse order.
    nlohmann::ordered_json reversed;
    // ordered_json keeps the order of insertion, so dump() writes the keys backwards.
    for (auto it = r.contract.rbegin(); it != r.contract.rend(); ++it) reversed[it.key()] = *it;
    EXPECT_EQ(asset_info(r.asset, nlohmann::json::parse(reversed.dump()), r.prevout),
              asset_info(r.asset, r.contract, r.prevout));

    // A fractional number, or not an object, gives nothing even under the id the text hashes to.
    auto fractional = r.contract;
    // A double of 8.0 is dumped as "8.0", not "8", so the number stays fractional in kind although
    // its value is whole.
    fractional["precision"] = 8.0;
    EXPECT_FALSE(asset_info(id_of(fractional.dump(), r.prevout), fractional, r.prevout));
    const auto list = nlohmann::json::array({r.contract});
    EXPECT_FALSE(asset_info(id_of(list.dump(), r.prevout), list, r.prevout));

    // 760 bytes of compact text pass, 761 do not.
    for (const std::size_t size : {760u, 761u}) {
        auto padded = r.contract;
        padded["name"] = "";
        // Measured with an empty name, so each added 'n' makes the text exactly one byte longer.
        // With a base of 300 bytes, 460 letters give 760. The base must not exceed the target, or
        // the unsigned subtraction wraps.
        const auto base = padded.dump().size();
        padded["name"] = std::string(size - base, 'n');
        const auto text = padded.dump();
        ASSERT_EQ(text.size(), size);
        // The id is computed again for the padded text, which leaves the length as the only reason
        // for a refusal.
        EXPECT_EQ(asset_info(id_of(text, r.prevout), padded, r.prevout).has_value(), size == 760)
            << size;
    }
}

}  // namespace
}  // namespace velmarin_wallet::jade::sign
