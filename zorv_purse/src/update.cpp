/*
 * Converts a wallet update to and from its versioned binary blob, and prepares updates for
 * storage. Reading and writing walk the same fields in the same order, with later versions adding
 * fields at fixed places, so a change on one side needs its match on the other. BlobReader moves a
 * single cursor through the blob and turns each decoder's error into an EncodeError, and the first
 * failure ends the read. Separate helpers strip proofs from transactions and fill in missing
 * blinding public keys.
 */
#include "zorv_purse/src/update.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/base/src/expected.h"
#include "platform/bitcoin/src/byte_stream.h"
#include "platform/secp/src/scalar.h"

namespace zorv_purse::update {

namespace {

// A stored height that means "unconfirmed".
constexpr std::uint32_t kUnconfirmed = 0xFFFFFFFF;
// Room reserved for a list before its entries are read, whatever count the blob states.
constexpr std::uint64_t kMaxReserve = 1024;
constexpr std::size_t kPublicKeySize = 33;

EncodeError io_error() {
    return {EncodeError::Kind::Io, "I/O error: failed to fill whole buffer"};
}

EncodeError parse_failed(std::string_view what) {
    return {EncodeError::Kind::Parse, fmt::format("parse failed: {}", what)};
}

// Any reader failure other than a non-minimal count is reported as the blob ending too early.
EncodeError from_reader(const bitcoin::Error& error) {
    if (error.kind == bitcoin::Error::Kind::NonMinimalCompactSize) {
        return {EncodeError::Kind::NonMinimalVarint, "non-minimal varint"};
    }
    return io_error();
}

// A transaction or header cut short by the end of the blob is a field cut short like any
// other; the decoder's other refusals keep their own text.
EncodeError from_decoder(const elements::Error& error) {
    // Recognised by its text, so the transaction decoder must word a premature end exactly as the
    // byte reader does; otherwise a truncated blob would be reported as Elements.
    if (error.what() == bitcoin::unexpected_end().what()) return io_error();
    return {EncodeError::Kind::Elements, error.what()};
}

EncodeError from_secp(const secp::Error& error) {
    return {EncodeError::Kind::Secp256k1, error.what()};
}

// Every method consumes bytes from the shared cursor, so calls have to follow the layout of the
// blob. After a failure the cursor is not rewound, and the reader should not be used further.
class BlobReader {
public:
    explicit BlobReader(base::ByteSpan blob) : in_(blob) {}

    std::expected<std::uint8_t, EncodeError> u8() { return VM_TRY_MAP(in_.u8(), from_reader); }
    std::expected<std::uint32_t, EncodeError> u32() { return VM_TRY_MAP(in_.u32(), from_reader); }
    std::expected<std::uint64_t, EncodeError> u64() { return VM_TRY_MAP(in_.u64(), from_reader); }
    std::expected<std::uint64_t, EncodeError> count() {
        return VM_TRY_MAP(in_.compact_size(), from_reader);
    }
    template <class T>
    std::expected<T, EncodeError> array() {
        return VM_TRY_MAP(in_.array<T>(), from_reader);
    }
    std::expected<secp::Scalar, EncodeError> scalar() {
        const auto bytes = VM_TRY(array<base::ByteArray<32>>());
        return VM_TRY_MAP(secp::parse_scalar(bytes.span()), from_secp);
    }
    std::expected<OutPoint, EncodeError> outpoint() {
        return VM_TRY_MAP(bitcoin::read_outpoint(in_), from_reader);
    }
    std::expected<bitcoin::Script, EncodeError> script() {
        const std::uint64_t length = VM_TRY(count());
        // Tested before the bytes are fetched, so that an absurd length gets its own error kind
        // and not the one for a short blob. A length of exactly 4,000,000 still passes.
        if (length > kMaxScriptLength) {
            return std::unexpected(
                EncodeError{EncodeError::Kind::OversizedAllocation,
                            fmt::format("oversized vector allocation: requested {}, maximum {}",
                                        length, kMaxScriptLength)});
        }
        const base::ByteSpan bytes = VM_TRY_MAP(in_.bytes(length), from_reader);
        // The bytes are copied out, so the script does not depend on the blob staying alive.
        return bitcoin::Script(base::Bytes(bytes.begin(), bytes.end()));
    }
    std::expected<elements::Transaction, EncodeError> transaction() {
        return VM_TRY_MAP(elements::read_transaction(in_), from_decoder);
    }
    std::expected<elements::BlockHeader, EncodeError> header() {
        return VM_TRY_MAP(elements::read_block_header(in_), from_decoder);
    }

    // A count, then that many entries read by `entry`.
    template <class T, class ReadEntry>
    std::expected<std::vector<T>, EncodeError> list(ReadEntry read_entry) {
        const std::uint64_t n = VM_TRY(count());
        std::vector<T> out;
        // The count comes from the blob and may be false. A stated count of 5,000,000 reserves
        // room for 1024 entries; beyond that the vector grows only as entries are really read, and
        // the first missing one ends the loop with an error.
        out.reserve(static_cast<std::size_t>(std::min(n, kMaxReserve)));
        for (std::uint64_t i = 0; i < n; ++i) out.push_back(VM_TRY(read_entry()));
        return out;
    }

private:
    bitcoin::ByteReader in_;
};

// Reads one entry in the order script, chain, child and, from version 2, blinding key. The version
// is passed in because an entry carries no mark of its own layout.
std::expected<DerivedScript, EncodeError> read_derived_script(BlobReader& in,
                                                              std::uint8_t version) {
    DerivedScript entry;
    entry.script_pubkey = VM_TRY(in.script());
    const std::uint8_t chain = VM_TRY(in.u8());
    // Checked before the cast, which would otherwise accept any byte and produce a Chain with no
    // named value.
    if (chain > 1) return std::unexpected(parse_failed("Invalid chain"));
    entry.chain = static_cast<Chain>(chain);
    entry.child = bitcoin::ChildNumber::from_u32(VM_TRY(in.u32()));
    if (version >= 2) {
        const auto key = VM_TRY(in.array<base::ByteArray<kPublicKeySize>>());
        // An absent key is stored as a field of zeros, as serialize writes it, so it must be
        // caught before parsing.
        if (!key.is_zero()) {
            // 33 bytes parse only in the compressed form.
            entry.blinding_pubkey = VM_TRY_MAP(secp::PublicKey::parse(key.span()), from_secp);
        }
    }
    return entry;
}

// Writes the count and then the entries, the form that BlobReader::list reads back.
template <class T, class WriteEntry>
void write_list(bitcoin::ByteWriter& out, const std::vector<T>& list, WriteEntry write_entry) {
    out.compact_size(list.size());
    for (const auto& entry : list) write_entry(entry);
}

}  // namespace

// The timestamps are not tested, because they also hold the time of the tip itself.
bool Update::is_tip_only() const {
    return downloaded.txs.empty() && downloaded.unblinded.empty() && new_heights.empty() &&
           deleted_txids.empty() && derived_scripts.empty() && unspent.empty();
}

// Fields that the chosen version lacks are left out without an error: an update of version 2 with
// unspent outputs loses them when written. The steps below must keep the order in which
// deserialize reads.
std::expected<base::Bytes, EncodeError> Update::serialize() const {
    if (version > kMaxVersion) return std::unexpected(parse_failed("Unsupported version"));
    bitcoin::ByteWriter out;
    out.u32(kMagic);
    out.u8(version);
    if (version >= 1) out.u64(purse_status);
    // Only the transaction is written, not the txid beside it; the reader computes that again.
    write_list(out, downloaded.txs,
               [&](const auto& entry) { elements::write_transaction(out, entry.second); });
    write_list(out, downloaded.unblinded, [&](const auto& entry) {
        const auto& [outpoint, secrets] = entry;
        bitcoin::write_outpoint(out, outpoint);
        out.bytes(secrets.asset.span());
        out.bytes(secrets.asset_blinder.span());
        out.u64(secrets.value);
        out.bytes(secrets.value_blinder.span());
    });
    write_list(out, new_heights, [&](const auto& entry) {
        out.bytes(entry.first.span());
        out.u32(entry.second.value_or(kUnconfirmed));
    });
    write_list(out, deleted_txids, [&](const Txid& txid) { out.bytes(txid.span()); });
    write_list(out, timestamps, [&](const auto& entry) {
        out.u32(entry.first);
        out.u32(entry.second);
    });
    write_list(out, derived_scripts, [&](const DerivedScript& entry) {
        out.var_bytes(entry.script_pubkey.span());
        out.u8(static_cast<std::uint8_t>(entry.chain));
        out.u32(entry.child.to_u32());
        if (version >= 2) {
            // The field keeps its 33 bytes even without a key, since nothing else in the entry
            // tells the reader whether one follows.
            out.bytes(entry.blinding_pubkey ? entry.blinding_pubkey->serialize()
                                            : base::ByteArray<kPublicKeySize>{});
        }
    });
    elements::write_block_header(out, tip);
    if (version >= 3) {
        write_list(out, unspent, [&](const auto& entry) {
            bitcoin::write_outpoint(out, entry.first);
            // Versions 3 and 4 store the outpoint alone, and its script then reads back empty.
            if (version >= 5) out.var_bytes(entry.second.span());
        });
    }
    if (version >= 4) {
        out.u32(last_unused_external);
        out.u32(last_unused_internal);
    }
    return out.take();
}

bool drop_proofs(elements::Transaction& tx) {
    bool dropped = false;
    // Assigned an empty vector rather than cleared, which would keep the buffer.
    const auto drop = [&](base::Bytes& proof) {
        // Skips proofs that hold neither bytes nor a buffer. One that is empty but still has a
        // buffer is replaced below without being counted as dropped.
        if (proof.empty() && proof.capacity() == 0) return;
        dropped = dropped || !proof.empty();
        proof = base::Bytes();
    };
    for (auto& in : tx.inputs) {
        drop(in.witness.issuance_amount_range_proof);
        drop(in.witness.inflation_keys_range_proof);
    }
    for (auto& out : tx.outputs) {
        drop(out.witness.surjection_proof);
        drop(out.witness.range_proof);
    }
    return dropped;
}

bool drop_proofs(Update& update) {
    bool dropped = false;
    // The call stands to the left of the ||, because on the right it would be skipped for every
    // transaction after the first one that had proofs.
    for (auto& entry : update.downloaded.txs) dropped = drop_proofs(entry.second) || dropped;
    return dropped;
}

std::expected<Update, EncodeError> Update::deserialize(base::ByteSpan blob, Proofs proofs,
                                                       bool* dropped, const TxSink& sink) {
    // Set before anything can fail, so the caller's flag has a defined value even when an error is
    // returned.
    if (dropped) *dropped = false;
    BlobReader in(blob);
    if (VM_TRY(in.u32()) != kMagic) return std::unexpected(parse_failed("Invalid magic bytes"));
    Update update;
    update.version = VM_TRY(in.u8());
    // Refused before any further field is read, because the layout of a newer version is not known
    // here.
    if (update.version > kMaxVersion) return std::unexpected(parse_failed("Unsupported version"));
    const std::uint8_t version = update.version;
    update.purse_status = version >= 1 ? VM_TRY(in.u64()) : 0;

    const auto read_tx =
        [&]() -> std::expected<std::pair<Txid, elements::Transaction>, EncodeError> {
        auto tx = VM_TRY(in.transaction());
        // The order of the conditions matters: proofs are dropped whether or not the caller passed
        // a flag, and the flag, once true, is not reset by a later transaction without proofs.
        if (proofs == Proofs::Drop && drop_proofs(tx) && dropped) *dropped = true;
        // Computed while tx is still whole, as the next line moves it away.
        const Txid id = elements::txid(tx);
        return std::pair{id, std::move(tx)};
    };
    if (sink) {
        const std::uint64_t count = VM_TRY(in.count());
        // The sink gets its transactions before the rest of the blob has been read. If a later
        // field fails, deserialize returns an error although the sink was already called, so the
        // caller has to be ready to discard what it took.
        for (std::uint64_t i = 0; i < count; ++i) {
            // These live for one pass of the loop, so a sink that wants to keep a transaction must
            // copy it.
            const auto [txid, tx] = VM_TRY(read_tx());
            sink(txid, tx);
        }
    } else {
        update.downloaded.txs = VM_TRY((in.list<std::pair<Txid, elements::Transaction>>(read_tx)));
    }
    update.downloaded.unblinded = VM_TRY((in.list<std::pair<OutPoint, elements::TxOutSecrets>>(
        [&]() -> std::expected<std::pair<OutPoint, elements::TxOutSecrets>, EncodeError> {
            const OutPoint outpoint = VM_TRY(in.outpoint());
            elements::TxOutSecrets secrets;
            secrets.asset = VM_TRY(in.array<elements::AssetId>());
            // Both blinders go through the scalar parser, so 32 bytes that it refuses end the read
            // with a Secp256k1 error.
            secrets.asset_blinder = VM_TRY(in.scalar());
            secrets.value = VM_TRY(in.u64());
            secrets.value_blinder = VM_TRY(in.scalar());
            return std::pair{outpoint, secrets};
        })));
    update.new_heights = VM_TRY((in.list<std::pair<Txid, std::optional<std::uint32_t>>>(
        [&]() -> std::expected<std::pair<Txid, std::optional<std::uint32_t>>, EncodeError> {
            const Txid txid = VM_TRY(in.array<Txid>());
            const std::uint32_t height = VM_TRY(in.u32());
            // The reverse of value_or in serialize: 0xFFFFFFFF becomes an absent height, and any
            // other number, 0 included, is kept as a height.
            return std::pair{
                txid, height == kUnconfirmed ? std::nullopt : std::optional<std::uint32_t>(height)};
        })));
    update.deleted_txids = VM_TRY(in.list<Txid>([&] { return in.array<Txid>(); }));
    update.timestamps = VM_TRY((in.list<std::pair<std::uint32_t, std::uint32_t>>(
        [&]() -> std::expected<std::pair<std::uint32_t, std::uint32_t>, EncodeError> {
            const std::uint32_t height = VM_TRY(in.u32());
            const std::uint32_t time = VM_TRY(in.u32());
            return std::pair{height, time};
        })));
    // Each entry's length depends on the blob's version, so reading with the wrong one would shift
    // every field after it.
    update.derived_scripts =
        VM_TRY(in.list<DerivedScript>([&] { return read_derived_script(in, version); }));
    update.tip = VM_TRY(in.header());
    if (version >= 3) {
        update.unspent = VM_TRY((in.list<std::pair<OutPoint, bitcoin::Script>>(
            [&]() -> std::expected<std::pair<OutPoint, bitcoin::Script>, EncodeError> {
                const OutPoint outpoint = VM_TRY(in.outpoint());
                bitcoin::Script script;
                // Before version 5 no script bytes follow the outpoint; trying to read them would
                // eat into the next entry.
                if (version >= 5) script = VM_TRY(in.script());
                return std::pair{outpoint, std::move(script)};
            })));
    }
    if (version >= 4) {
        update.last_unused_external = VM_TRY(in.u32());
        update.last_unused_internal = VM_TRY(in.u32());
    }
    return update;
}

// Works on its own copy of the list and returns it in the same order and length. On an error the
// partly filled copy is lost, and a list the caller copied in is unchanged.
std::expected<std::vector<DerivedScript>, error::Error> compute_blinding_pubkey_if_missing(
    std::vector<DerivedScript> scripts, const descriptor::PurseDescriptor& descriptor) {
    for (DerivedScript& entry : scripts) {
        // A key that is already there is kept as it is and not compared with the descriptor's.
        if (entry.blinding_pubkey) continue;
        auto definite = descriptor.ct_definite_descriptor(entry.chain, entry.child.to_u32());
        if (!definite) {
            // This one error only means that the key cannot be derived here, so the entry stays
            // without it and the loop goes on.
            if (std::holds_alternative<error::UnsupportedWithoutDescriptor>(
                    definite.error().kind)) {
                continue;
            }
            return std::unexpected(std::move(definite).error());
        }
        // The blinding key of an address is the same on every network.
        const auto address = VM_TRY(definite->address(elements::Network::Liquid));
        // Takes whatever the address holds.
        entry.blinding_pubkey = address.blinding_key();
    }
    return scripts;
}

}  // namespace zorv_purse::update
