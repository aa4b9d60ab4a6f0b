/*
 * Pins down the binary form of an Update: the bytes serialize writes, what deserialize gives back
 * for each version from 0 to kMaxVersion, and the error text and kind for malformed blobs. The
 * round-trip tests fill every field with full_update and compare the result with
 * as_read_in_version, which predicts what a version keeps. Blobs written by hand as spaced hex
 * catch a mistake that writer and reader share and a round trip would miss. The last test covers
 * is_tip_only, in which the blob format plays no part.
 */
#include "zorv_purse/src/update.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "platform/base/src/hex.h"
#include "platform/secp/src/error.h"
#include "zorv_purse/tests/fixture.h"

namespace zorv_purse::update {
namespace {

using bitcoin::ChildNumber;

secp::PublicKey key_of(std::uint8_t n) {
    return secp::SecretKey::parse(base::Bytes(32, n))->public_key();
}

// Hex with spaces between the fields, for blobs written out by hand. A mistyped blob throws:
// reading the bytes of a failed decoding would hand the reader whatever the stack held, which
// passes or crashes depending on the tests run before.
base::Bytes hex(std::string_view spaced) {
    std::string text(spaced);
    std::erase(text, ' ');
    auto bytes = base::from_hex(text);
    if (!bytes) throw std::invalid_argument("not hex: " + text);
    return *std::move(bytes);
}

// An update with every field filled, of the newest version.
Update full_update() {
    const auto published = fixture::published(0);
    const OutPoint received{published.txid, published.vout};
    // The local transaction spends the published output, so the update holds a confirmed
    // transaction and an unconfirmed child of it. Its id goes into outpoints, heights and the
    // unspent list below.
    const auto local = fixture::tx({received}, {fixture::script(1), fixture::script(2)}, 7);
    const Txid local_id = elements::txid(local);

    Update u;
    u.version = kMaxVersion;
    u.purse_status = 0x0123456789abcdef;
    u.downloaded.txs = {{published.txid, published.tx}, {local_id, local}};
    u.downloaded.unblinded = {{received, published.secrets}, {{local_id, 1}, fixture::secrets(3)}};
    u.new_heights = {{published.txid, 120}, {local_id, std::nullopt}};
    u.deleted_txids = {fixture::filled<Txid>(0x40)};
    u.timestamps = {{120, 1'700'000'000}, {121, 1'700'000'060}};
    // One entry has a normal child and a blinding key, the other a hardened child and none, so
    // both forms of each field go through the blob.
    u.derived_scripts = {
        {Chain::External, *ChildNumber::normal(0), fixture::script(1), key_of(1)},
        {Chain::Internal, *ChildNumber::hardened(3), fixture::script(2), std::nullopt},
    };
    u.tip = fixture::header(121, 1'700'000'060);
    u.unspent = {{{local_id, 1}, fixture::script(2)},
                 {received, published.tx.outputs[published.vout].script_pubkey}};
    u.last_unused_external = 7;
    u.last_unused_internal = 3;
    return u;
}

// `u` as a blob of `version` reads back: what that version does not carry comes back empty or 0.
Update as_read_in_version(Update u, std::uint8_t version) {
    // Fields missing from version 0 come in step by step: the status in 1, blinding keys of
    // scripts in 2, the unspent list in 3, the last-unused counters in 4 and the scripts inside
    // the unspent list in 5. A version-4 blob therefore gives back both outpoints of full_update
    // with empty scripts. Below 3 the list is already cleared when the loop over it runs. A new
    // version that adds a field needs its own step here.
    u.version = version;
    if (version < 1) u.purse_status = 0;
    if (version < 2) {
        for (auto& entry : u.derived_scripts) entry.blinding_pubkey.reset();
    }
    if (version < 3) u.unspent.clear();
    if (version < 5) {
        for (auto& entry : u.unspent) entry.second = bitcoin::Script();
    }
    if (version < 4) u.last_unused_external = u.last_unused_internal = 0;
    return u;
}

TEST(UpdateBlob, RoundTripsEveryVersion) {
    const Update full = full_update();
    for (std::uint8_t version = 0; version <= kMaxVersion; ++version) {
        Update u = full;
        u.version = version;
        const auto blob = u.serialize();
        ASSERT_TRUE(blob) << int(version);
        EXPECT_EQ(base::to_hex(base::ByteSpan(*blob).first(5)),
                  "8961b8c8" + base::to_hex(base::Bytes{version}));
        const auto read = Update::deserialize(*blob);
        ASSERT_TRUE(read) << int(version) << ": " << read.error().what();
        EXPECT_EQ(*read, as_read_in_version(full, version)) << int(version);
        EXPECT_EQ(read->serialize(), *blob) << "version " << int(version) << " rewrites the same";
    }
}

// The layout written out by hand for a small update of the newest version.
TEST(UpdateBlob, WritesTheLayoutFieldByField) {
    Update u;
    u.version = 5;
    // Integers are little-endian in the blob, so this value comes out as the bytes 01 to 08 in
    // rising order, and 0x5f5e1000 below as 00105e5f.
    u.purse_status = 0x0807060504030201;
    const Txid txid = fixture::filled<Txid>(0x00);
    // The same txid twice: the list is written as it stands, with no merging of duplicates.
    u.new_heights = {{txid, 0x64}, {txid, std::nullopt}};
    u.timestamps = {{0x64, 0x5f5e1000}};
    // A hardened child 5 is the number 0x80000005, written as 05000080. The script takes 0x16 = 22
    // bytes: 00, 14 and twenty bytes aa. A missing key is written as 33 zero bytes, which are 66
    // digits.
    u.derived_scripts = {
        {Chain::Internal, *ChildNumber::hardened(5), fixture::script(0xaa), std::nullopt}};
    u.unspent = {{{txid, 2}, bitcoin::Script(base::Bytes{0x51})}};
    u.last_unused_external = 9;
    u.last_unused_internal = 0x0100;

    const std::string txid_hex = base::to_hex(txid.span());
    // clang-format off
    const std::string expected =
        "8961b8c8 05 0102030405060708"            // magic, version, status
        " 00 00"                                  // no transactions, no unblinded outputs
        " 02" + txid_hex + "64000000"             // heights: confirmed at 100,
        + txid_hex + "ffffffff"                   //   and unconfirmed
        " 00"                                     // no deleted txids
        " 01 64000000 00105e5f"                   // one timestamp
        " 01 16 0014" + std::string(40, 'a')      // one derived script,
        + " 01 05000080" + std::string(66, '0')   //   chain, hardened child, no key
        + " 00000080" + std::string(128, '0')     // empty header: version with the dynafed bit,
        + " 00000000 00000000 00 00 00"           //   time, height, null params, no witness
        " 01" + txid_hex + "02000000 01 51"       // one unspent output with its script
        " 09000000 00010000";                     // last unused external, internal
    // clang-format on
    EXPECT_EQ(*u.serialize(), hex(expected));
}

TEST(UpdateBlob, IgnoresBytesAfterTheLastFieldOfTheVersion) {
    for (std::uint8_t version = 0; version <= kMaxVersion; ++version) {
        Update u = full_update();
        u.version = version;
        base::Bytes blob = *u.serialize();
        // For versions before 4 these bytes are where the counters of later versions would be.
        base::append(blob, base::Bytes{0x07, 0, 0, 0, 0x03, 0, 0, 0, 0xff});
        // The appended 7 and 3 equal the counters of full_update. A reader that took them in a
        // version below 4 would return 7 and 3 where 0 is expected.
        const auto read = Update::deserialize(blob);
        ASSERT_TRUE(read) << int(version);
        EXPECT_EQ(*read, as_read_in_version(full_update(), version)) << int(version);
    }
}

TEST(UpdateBlob, HeightOfAllOnesReadsAsUnconfirmed) {
    Update u;
    // An unconfirmed height is written as ffffffff, so a height of that value cannot be told from
    // it once in a blob.
    u.new_heights = {{fixture::filled<Txid>(1), 0xFFFFFFFF}};
    const auto read = Update::deserialize(*u.serialize());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->new_heights.at(0).second, std::nullopt);
}

TEST(UpdateBlob, RefusesToWriteAVersionItCannotRead) {
    Update u;
    u.version = kMaxVersion + 1;
    const auto blob = u.serialize();
    ASSERT_FALSE(blob);
    EXPECT_EQ(blob.error().what(), "parse failed: Unsupported version");
}

TEST(UpdateBlob, ReportsEachDecodingFailureWithItsText) {
    const std::string io = "I/O error: failed to fill whole buffer";
    const std::string not_scalar = secp::Error{secp::Error::Kind::InvalidScalar}.what();
    const std::string zeros_32 = std::string(64, '0');
    // A version-2 blob up to its derived scripts: status 0, and five empty lists.
    const std::string v2_to_scripts = "8961b8c8 02 0000000000000000 00 00 00 00 00 ";
    const std::string one_script = "01 01 51 ";  // one entry, its script OP_1
    const std::string empty_header =
        "00000080 " + zeros_32 + zeros_32 + " 00000000 00000000 00 00 00";
    const std::string no_key = std::string(66, '0');
    // A version-0 blob with one unblinded output: outpoint and asset id, then the factors.
    const std::string v0_to_factors = "8961b8c8 00 00 01 " + std::string(72, '0') + zeros_32 + " ";

    Update with_tx;
    with_tx.version = 0;
    // The empty txid does not matter, since the blob holds no txid for a transaction: the
    // transaction itself comes right after the count.
    with_tx.downloaded.txs = {{Txid{}, fixture::tx({}, {fixture::script(1)}, 1)}};
    const std::string tx_blob = base::to_hex(*with_tx.serialize());
    const std::string tx_prefix = tx_blob.substr(0, 12);  // magic, version, count

    using Kind = EncodeError::Kind;
    struct Case {
        std::string name;
        std::string blob;
        std::string text;
        Kind kind;
    };
    // The blobs are sound up to the field named, so the reader gets there before it fails. fd0100
    // spells 1 in three bytes where one would do. The count of all ones must end in a failed read,
    // not in room set aside for 2^64 - 1 entries. fe01093d00 is the length 4000001, one over the
    // limit, while fe00093d00 is exactly 4000000, passes the limit and then runs out of bytes. 32
    // bytes of ff exceed the order of the curve, so they are no scalar, and its field prime, so
    // they are no x coordinate.
    const Case cases[] = {
        {"empty", "", io, Kind::Io},
        {"three bytes", "8961b8", io, Kind::Io},
        {"only the magic", "8961b8c8", io, Kind::Io},
        {"other magic", "8961b8c9 00", "parse failed: Invalid magic bytes", Kind::Parse},
        {"version 6", "8961b8c8 06", "parse failed: Unsupported version", Kind::Parse},
        {"version 255", "8961b8c8 ff", "parse failed: Unsupported version", Kind::Parse},
        {"status cut", "8961b8c8 01 00000000000000", io, Kind::Io},
        {"non-minimal count", "8961b8c8 00 fd0100", "non-minimal varint", Kind::NonMinimalVarint},
        {"count with nothing behind it", "8961b8c8 00 00 00 ffffffffffffffffff", io, Kind::Io},
        {"asset blinder not a scalar",
         v0_to_factors + std::string(64, 'f') + " 0000000000000000 " + zeros_32, not_scalar,
         Kind::Secp256k1},
        {"value blinder not a scalar",
         v0_to_factors + zeros_32 + " 0000000000000000 " + std::string(64, 'f'), not_scalar,
         Kind::Secp256k1},
        {"chain 2", v2_to_scripts + one_script + "02 00000000 " + no_key,
         "parse failed: Invalid chain", Kind::Parse},
        {"key not on the curve",
         v2_to_scripts + one_script + "00 00000000 02" + std::string(64, 'f'),
         "malformed public key", Kind::Secp256k1},
        {"uncompressed key prefix",
         v2_to_scripts + one_script + "00 00000000 04" +
             base::to_hex(key_of(1).serialize().span()).substr(2),
         "malformed public key", Kind::Secp256k1},
        {"script too long", v2_to_scripts + "01 fe01093d00",
         "oversized vector allocation: requested 4000001, maximum 4000000",
         Kind::OversizedAllocation},
        {"longest script cut short", v2_to_scripts + "01 fe00093d00 51", io, Kind::Io},
        {"key cut short", v2_to_scripts + one_script + "00 00000000 02", io, Kind::Io},
        {"header cut short", v2_to_scripts + "00 " + empty_header.substr(0, 21), io, Kind::Io},
        {"unspent list missing in version 3",
         "8961b8c8 03 0000000000000000 00 00 00 00 00 00 " + empty_header, io, Kind::Io},
        {"counters missing in version 4",
         "8961b8c8 04 0000000000000000 00 00 00 00 00 00 " + empty_header + " 00", io, Kind::Io},
        {"transaction cut short", tx_blob.substr(0, tx_blob.size() - 40), io, Kind::Io},
        {"transaction with an unknown flag", tx_prefix + "02000000 02",
         "unknown transaction optional data", Kind::Elements},
    };
    for (const auto& c : cases) {
        // hex throws on half a byte, so a blob cut short must still end on a whole one: the 21
        // characters kept of the header hold one space and 20 digits, ten bytes.
        const auto read = Update::deserialize(hex(c.blob));
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().what(), c.text) << c.name;
        EXPECT_EQ(read.error().kind, c.kind) << c.name;
    }
}

TEST(UpdateBlob, TellsTipOnlyUpdates) {
    Update tip_only;
    tip_only.tip = fixture::header(5, 6);
    tip_only.timestamps = {{5, 6}};
    tip_only.purse_status = 9;
    tip_only.last_unused_external = 4;
    EXPECT_TRUE(tip_only.is_tip_only());

    const Update full = full_update();
    const std::vector<std::function<void(Update&)>> adds = {
        [&](Update& u) { u.downloaded.txs = full.downloaded.txs; },
        [&](Update& u) { u.downloaded.unblinded = full.downloaded.unblinded; },
        [&](Update& u) { u.new_heights = full.new_heights; },
        [&](Update& u) { u.deleted_txids = full.deleted_txids; },
        [&](Update& u) { u.derived_scripts = full.derived_scripts; },
        [&](Update& u) { u.unspent = full.unspent; },
    };
    for (std::size_t i = 0; i < adds.size(); ++i) {
        // Starts afresh from the tip-only update each time, so each field alone must be enough to
        // end that.
        Update u = tip_only;
        adds[i](u);
        EXPECT_FALSE(u.is_tip_only()) << i;
    }
}

}  // namespace
}  // namespace zorv_purse::update
