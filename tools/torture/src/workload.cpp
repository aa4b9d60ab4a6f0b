/*
 * Derives the data of every kind of write from one operation number, so that a value read back can
 * be rebuilt from the number it carries and compared. The byte pattern helpers feed the wallet
 * rows, the file-store value and the scripts of the scan updates. Nothing here depends on a clock
 * or a random source, so a writer and a separate checker agree without sharing anything but the
 * number.
 */
#include "tools/torture/src/workload.h"

#include "zorv_common/src/file_store.h"

namespace torture {

namespace {

// A wallet of the project's own test descriptors: both chains, SLIP-77 blinding.
constexpr std::string_view kDescriptor =
    "ct(slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04),elwpkh([73c5da0a/"
    "84h/1776h/0h]xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvR"
    "gbubRhqSKXnGGb1aoaqLrpMBDrVxga8/<0;1>/*))";

constexpr std::size_t kFileValueSize = 384 * 1024;
// With kFillerSize this adds 8 * 8 KiB = 64 KiB to each whole save.
constexpr std::size_t kFillerRows = 8;
constexpr std::size_t kFillerSize = 8 * 1024;
// Outputs to others in each scanned transaction, with long scripts: a stored update of a few
// kilobytes, so that merged ones grow to megabytes within an epoch.
constexpr std::size_t kForeignOutputs = 64;
// 64 scripts of 200 bytes make 12,800 bytes of script in one transaction.
constexpr std::size_t kForeignScriptSize = 200;

// The sum is cut to its low 8 bits: n = 1, salt = 0 gives 138, and n = 2 gives 269 - 256 = 13.
// Both multipliers are odd, so neighbouring numbers or salts never share a byte; numbers 256 apart
// do.
std::uint8_t pattern_of(std::uint64_t n, std::size_t salt) {
    return static_cast<std::uint8_t>(n * 131 + salt * 17 + 7);
}

base::Bytes patterned(std::uint64_t n, std::size_t salt, std::size_t size) {
    return base::Bytes(size, pattern_of(n, salt));
}

// Parsed on the first call and copied on each one. The result is dereferenced unchecked, so
// kDescriptor must stay parseable.
zorv_purse::descriptor::PurseDescriptor descriptor() {
    static const auto parsed = zorv_purse::descriptor::PurseDescriptor::from_str(kDescriptor);
    return *parsed;
}

elements::BlockHeader header(std::uint32_t height) {
    elements::BlockHeader h;
    h.version = 0x20000000;
    // The height's four bytes, lowest first, repeat through the hash: 1001 gives e9 03 00 00. The
    // i % 4 keeps the shift within 24 bits, since shifting a 32-bit value by 32 or more is
    // undefined.
    for (std::size_t i = 0; i < elements::BlockHash::kSize; ++i) {
        h.prev_block_hash[i] = static_cast<std::uint8_t>(height >> (8 * (i % 4)));
    }
    h.merkle_root[0] = 0x21;
    h.time = 1'700'000'000 + 60 * height;
    h.height = height;
    h.extension = elements::LegacyProof{bitcoin::Script(base::Bytes{0x51}), bitcoin::Script()};
    return h;
}

}  // namespace

Paths paths_under(const std::filesystem::path& root) {
    Paths p;
    p.wallet_dir = root / "wallets";
    p.wallet = p.wallet_dir / "wallet.vmk";
    p.files = root / "files";
    p.account = root / "account";
    p.settings_dir = root / "data";
    p.settings = p.settings_dir / "settings.db";
    return p;
}

std::string_view to_string(Kind kind) {
    switch (kind) {
        case Kind::Save:
            return "wallet save";
        case Kind::Update:
            return "in-place update";
        case Kind::File:
            return "file-store write";
        case Kind::Scan:
            return "scan persist";
        case Kind::Settings:
            return "settings write";
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new kind is not handled.
    return "?";
}

bool is_save(std::uint64_t op) {
    return op % 4 == 0;
}

// A save counts as its own last save: 7 gives 4, but 8 gives 8.
std::uint64_t last_save_before(std::uint64_t op) {
    return op - op % 4;
}

base::Bytes number_bytes(std::uint64_t n) {
    base::Bytes out(8);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(n >> (8 * i));
    return out;
}

// Longer input is accepted and its tail ignored, which file_number needs in order to read the
// number at the head of a large value.
std::optional<std::uint64_t> number_of(const base::Bytes& bytes) {
    if (bytes.size() < 8) return std::nullopt;
    std::uint64_t n = 0;
    for (int i = 0; i < 8; ++i) n |= std::uint64_t{bytes[i]} << (8 * i);
    return n;
}

velmarin_wallet::kvdb::Rows wallet_rows(std::uint64_t op) {
    using velmarin_wallet::kvdb::Row;
    velmarin_wallet::kvdb::Rows rows;
    rows.push_back(Row{base::to_bytes(kCounterKey), number_bytes(op)});
    // In-place updates leave this row alone, so it must equal last_save_before(counter): after
    // operation 6 the counter is 6 and this is 4.
    rows.push_back(Row{base::to_bytes("save"), number_bytes(op)});
    // Salt 99 lies outside the filler rows' salts 0 to 7, so the seed's byte differs from theirs.
    rows.push_back(Row{base::to_bytes("seed"), patterned(op, 99, 32)});
    for (std::size_t i = 0; i < kFillerRows; ++i) {
        rows.push_back(
            Row{base::to_bytes("filler-" + std::to_string(i)), patterned(op, i, kFillerSize)});
    }
    return rows;
}

base::Bytes file_value(std::uint64_t n) {
    base::Bytes value = number_bytes(n);
    value.resize(kFileValueSize, pattern_of(n, 0));
    return value;
}

// Takes the number the value claims, rebuilds the whole value and compares size and bytes. A head
// of 5 (pattern 150) with a tail of 6 (pattern 25) therefore gives nothing.
std::optional<std::uint64_t> file_number(const base::Bytes& value) {
    const auto n = number_of(value);
    if (!n || value != file_value(*n)) return std::nullopt;
    return n;
}

zorv_purse::purse::PurseBuilder account_builder(const Paths& paths) {
    zorv_purse::purse::PurseBuilder b(zorv_common::network::Network::default_regtest(),
                                      descriptor());
    auto store = zorv_common::store::FileStore::create(paths.account);
    if (store) b.with_store(std::move(*store));
    b.encrypt_updates_store = true;
    b.merge_threshold = kMergeThreshold;
    b.include_explicit_outputs = true;
    return b;
}

zorv_purse::purse::PurseBuilder reference_builder() {
    zorv_purse::purse::PurseBuilder b(zorv_common::network::Network::default_regtest(),
                                      descriptor());
    // Must match account_builder: scan_update writes plain assets and values, and the two wallets
    // can agree only if they treat such outputs alike.
    b.include_explicit_outputs = true;
    return b;
}

zorv_purse::update::Update scan_update(const zorv_purse::purse::Purse& purse, std::uint64_t k) {
    using zorv_purse::descriptor::Chain;
    zorv_purse::update::Update u;
    // The status ties the update to the state of this purse, so build it just before applying it;
    // the rest follows from k.
    u.purse_status = purse.purse_status();
    const auto height = static_cast<std::uint32_t>(kTipBase + k);
    u.tip = header(height);
    u.timestamps = {{height, u.tip.time}};
    if (k % 3 == 0) return u;

    // The index is k itself, so each transaction pays a script no earlier update used; multiples
    // of 3 are skipped.
    const auto index = static_cast<std::uint32_t>(k);
    const bitcoin::Script own = *descriptor().script_pubkey(Chain::External, index);
    u.derived_scripts = {
        {Chain::External, *bitcoin::ChildNumber::normal(index), own, std::nullopt}};
    elements::AssetId asset;
    asset[0] = 0x6d;
    elements::Transaction tx;
    tx.lock_time = height;
    elements::TxOut mine;
    mine.asset = asset;
    mine.value = std::uint64_t{1000 + k};
    mine.script_pubkey = own;
    tx.outputs.push_back(mine);
    for (std::size_t i = 0; i < kForeignOutputs; ++i) {
        elements::TxOut other = mine;
        other.script_pubkey = bitcoin::Script(patterned(k, i, kForeignScriptSize));
        tx.outputs.push_back(other);
    }
    // Taken only after the last output is added, as any later change to the transaction would
    // change its id and break the three entries below.
    const elements::Txid txid = elements::txid(tx);
    elements::TxOutSecrets secrets;
    secrets.asset = asset;
    secrets.value = 1000 + k;
    u.downloaded.txs = {{txid, tx}};
    // Output 0 is `mine`, the first one pushed, and the secrets repeat its plain asset and value.
    u.downloaded.unblinded = {{elements::OutPoint{txid, 0}, secrets}};
    u.new_heights = {{txid, height}};
    u.last_unused_external = index + 1;
    return u;
}

std::uint64_t scan_number(const zorv_purse::purse::Purse& purse) {
    const std::uint32_t height = std::get<0>(purse.tip());
    // A tip below the base would wrap around in unsigned subtraction, so it counts as 0; 1005
    // gives 5.
    return height >= kTipBase ? height - kTipBase : 0;
}

base::Bytes settings_key() {
    return base::Bytes{0x01};
}

}  // namespace torture
