// The result of one scan of a wallet, as the wallet applies it and as its account cache stores
// it: a versioned binary blob that every later run reads back and applies again in order.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/derivation_path.h"
#include "platform/elements/src/block_header.h"
#include "platform/elements/src/transaction.h"
#include "platform/elements/src/unblind.h"
#include "platform/secp/src/keys.h"
#include "zorv_purse/src/descriptor.h"
#include "zorv_purse/src/error.h"

namespace zorv_purse::update {

using descriptor::Chain;
using elements::OutPoint;
using elements::Txid;

// The blob's first four bytes: the 32-bit value 0xC8B86189, little-endian.
inline constexpr std::uint32_t kMagic = 0xC8B86189;
// The newest version this build reads and writes.
inline constexpr std::uint8_t kMaxVersion = 5;
// The version a scan creates.
inline constexpr std::uint8_t kScanVersion = 4;
// Longest script a blob may hold.
inline constexpr std::uint64_t kMaxScriptLength = 4'000'000;

// Why a blob could not be read (or an update not written). Its text is what callers show.
struct EncodeError {
    enum class Kind {
        Io,                // the blob ends inside a field: "I/O error: failed to fill whole buffer"
        Parse,             // "parse failed: Invalid magic bytes", "... Unsupported version", ...
        Secp256k1,         // a blinding key or blinding factor the curve refuses
        NonMinimalVarint,  // "non-minimal varint"
        OversizedAllocation,  // a script longer than kMaxScriptLength
        Elements,             // a transaction or header the Liquid decoder refuses
    };
    Kind kind;
    std::string text;

    const std::string& what() const { return text; }
    friend bool operator==(const EncodeError&, const EncodeError&) = default;
};

// The new transactions of a scan and the wallet's outputs unblinded from them.
struct DownloadTxResult {
    std::vector<std::pair<Txid, elements::Transaction>> txs;
    std::vector<std::pair<OutPoint, elements::TxOutSecrets>> unblinded;
    friend bool operator==(const DownloadTxResult&, const DownloadTxResult&) = default;
};

// A derivation a scan used: the script at (chain, child) and its blinding public key.
struct DerivedScript {
    Chain chain = Chain::External;
    bitcoin::ChildNumber child = bitcoin::ChildNumber::from_u32(0);
    bitcoin::Script script_pubkey;
    std::optional<secp::PublicKey> blinding_pubkey;
    friend bool operator==(const DerivedScript&, const DerivedScript&) = default;
};

// Whether a reader keeps the proofs of the transactions it reads.
enum class Proofs { Keep, Drop };

struct Update;
// Takes each transaction of a blob as it is read, in place of the update's own list.
using TxSink = std::function<void(const Txid&, const elements::Transaction&)>;

struct Update {
    // Format version, 0 to 5. Fields that a version does not carry read back empty or 0.
    std::uint8_t version = kScanVersion;
    // The status of the wallet state the update was computed on; 0 means none was recorded.
    std::uint64_t purse_status = 0;
    DownloadTxResult downloaded;
    // The wallet's transactions with their height, absent for unconfirmed. A height of
    // 0xFFFFFFFF is written as unconfirmed, so it reads back absent.
    std::vector<std::pair<Txid, std::optional<std::uint32_t>>> new_heights;
    // Transactions no longer in the wallet's history.
    std::vector<Txid> deleted_txids;
    // (height, block time) of blocks that confirm the wallet's transactions, and of the tip.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> timestamps;
    std::vector<DerivedScript> derived_scripts;
    // The chain tip the scan saw; the empty header means no tip.
    elements::BlockHeader tip;
    // Unspent outputs as a snapshot (from version 3); an empty script was not recorded (the
    // scripts are carried from version 5).
    std::vector<std::pair<OutPoint, bitcoin::Script>> unspent;
    // First unused index of each chain (from version 4).
    std::uint32_t last_unused_external = 0;
    std::uint32_t last_unused_internal = 0;

    // True when only the tip, times, status and counters can differ from an empty update: no
    // transactions, unblinded outputs, heights, deletions, scripts or unspent outputs.
    bool is_tip_only() const;

    // The blob in the layout of `version`. A version above kMaxVersion is refused ("parse
    // failed: Unsupported version"), since no reader could take it back.
    std::expected<base::Bytes, EncodeError> serialize() const;
    // Reads a blob of any version 0 to 5; bytes after the version's last field are ignored.
    // Lists are read entry by entry, so a false count cannot make the reader allocate more
    // than the blob can fill.
    // With Proofs::Drop each transaction loses its proofs as soon as it is read (see
    // drop_proofs), so that a blob of a long history is never held decoded with all of them;
    // `dropped`, when given, tells whether there were any. With a `sink`, each transaction goes
    // to it as it is read and the update's list stays empty.
    static std::expected<Update, EncodeError> deserialize(base::ByteSpan blob,
                                                          Proofs proofs = Proofs::Keep,
                                                          bool* dropped = nullptr,
                                                          const TxSink& sink = {});

    friend bool operator==(const Update&, const Update&) = default;
};

// Drops the range and surjection proofs of the outputs and the issuance proofs of the inputs,
// and returns whether there were any. They make up most of a confidential transaction's bytes
// and serve only to unblind its outputs once, whose secrets an update carries beside it; no
// query, PSET or signature reads them afterwards, and the txid does not cover them.
bool drop_proofs(elements::Transaction& tx);
bool drop_proofs(Update& update);

// `scripts` with every missing blinding public key filled in from `descriptor`: the key of the
// confidential address at (chain, child). A wallet that is a plain list of scripts leaves them
// without. Any other failure of the descriptor ends the whole operation with its error.
std::expected<std::vector<DerivedScript>, error::Error> compute_blinding_pubkey_if_missing(
    std::vector<DerivedScript> scripts, const descriptor::PurseDescriptor& descriptor);

}  // namespace zorv_purse::update
