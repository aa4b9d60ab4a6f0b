// A Bitcoin descriptor wallet: two keychains (receive and change) from one two-path descriptor,
// the transactions that touch their scripts, the local chain that confirms them, and the
// changes staged since the last save.
//
// Script index: the scripts of every revealed index plus kLookahead more on each chain, mapped
// to their chain and index. An output is the wallet's when its script is in the index.
//
// Canonical view (what the wallet lists): a transaction is canonical when it is confirmed (it
// has an anchor whose block is in the local chain), or when it is unconfirmed, has been seen
// (last-seen is set), is not evicted (no eviction time at or after its last-seen time), and
// conflicts with no canonical transaction (spends none of the outputs that one spends). Between
// unconfirmed conflicts the later last-seen wins, then the higher txid; a transaction brings its
// unconfirmed ancestors with it, and loses with any of them. An unconfirmed transaction whose
// ancestor is not canonical is not canonical either.
//
// Not safe for use from several threads at once: callers serialise (the account's lock).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/bitcoin/src/address.h"
#include "platform/bitcoin/src/block_header.h"
#include "platform/bitcoin/src/network.h"
#include "platform/bitcoin/src/psbt.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/btc_wallet/src/chain.h"
#include "platform/btc_wallet/src/change_set.h"
#include "platform/btc_wallet/src/error.h"
#include "platform/btc_wallet/src/hashing.h"
#include "platform/btc_wallet/src/keychain.h"
#include "platform/btc_wallet/src/update.h"

namespace btc_wallet {

// Scripts past the last revealed index that the wallet still recognises as its own: more than
// a full scan's stop gap of 20, so that everything such a scan finds is the wallet's.
inline constexpr std::uint32_t kLookahead = 25;

// Where a transaction stands: confirmed in a block, or unconfirmed and seen at these times.
struct ChainPosition {
    std::optional<Anchor> anchor;
    std::optional<std::uint64_t> first_seen;
    std::optional<std::uint64_t> last_seen;
    bool is_confirmed() const { return anchor.has_value(); }
    friend bool operator==(const ChainPosition&, const ChainPosition&) = default;
};

// What a transaction takes from the wallet (the wallet's outputs it spends) and gives to it
// (its outputs that pay the wallet).
struct SentAndReceived {
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    friend bool operator==(const SentAndReceived&, const SentAndReceived&) = default;
};

// A transaction of the canonical view, with its amounts and its fee as sent_and_received and
// calculate_fee give them. `tx` belongs to the wallet and stays valid until the wallet next
// changes.
struct CanonicalTx {
    bitcoin::Txid txid;
    const bitcoin::Transaction* tx = nullptr;
    ChainPosition position;
    SentAndReceived amounts;
    std::optional<std::uint64_t> fee;
};

// An output of the wallet in the canonical view, with the chain and index of its script and
// whether a canonical transaction spends it.
struct LocalOutput {
    bitcoin::OutPoint outpoint;
    bitcoin::TxOut txout;
    Keychain keychain = Keychain::External;
    std::uint32_t derivation_index = 0;
    bool is_spent = false;
    ChainPosition chain_position;
    friend bool operator==(const LocalOutput&, const LocalOutput&) = default;
};

struct AddressInfo {
    Keychain keychain;
    std::uint32_t index;
    bitcoin::Address address;
    friend bool operator==(const AddressInfo&, const AddressInfo&) = default;
};

// A coin of this wallet as another wallet's transaction spends it: its PSBT input (spent output,
// previous transaction, key origins and scripts, no sighash type) and the weight of satisfying
// it.
struct ForeignInput {
    bitcoin::PsbtInput psbt_input;
    std::size_t satisfaction_weight = 0;
};

class TxBuilder;

class Wallet {
public:
    // A new wallet of `descriptor` (see parse_wallet_descriptor) on `network`, whose chain
    // starts at `genesis` (the network's genesis block unless given). Its first change set
    // (descriptors, network, genesis block) is staged.
    static std::expected<Wallet, Error> create(
        std::string_view descriptor, bitcoin::Network network,
        std::optional<bitcoin::BlockHash> genesis = std::nullopt);
    // The wallet that `stored` (every saved change set merged) holds, required to be of
    // `descriptor`, `network` and `genesis`. Unreadable when the changes hold no wallet or
    // contradict each other; OtherDescriptor or OtherNetwork when they are another wallet's.
    // Nothing is staged.
    static std::expected<Wallet, Error> load(
        const ChangeSet& stored, std::string_view descriptor, bitcoin::Network network,
        std::optional<bitcoin::BlockHash> genesis = std::nullopt);

    Wallet(Wallet&&) noexcept;
    Wallet& operator=(Wallet&&) noexcept;
    ~Wallet();

    bitcoin::Network network() const { return network_; }
    const KeychainDescriptor& keychain(Keychain keychain) const {
        return keychains_[static_cast<std::size_t>(keychain)];
    }

    // Addresses. InvalidIndex for an index of 2^31 or more, or a script without address form.
    std::expected<AddressInfo, Error> peek_address(Keychain keychain, std::uint32_t index) const;
    // Reveals every index up to `index` (staged) and gives the address there.
    std::expected<AddressInfo, Error> reveal_addresses_to(Keychain keychain, std::uint32_t index);
    // The lowest revealed index whose script no output pays, revealing one more when every
    // revealed one is used.
    std::expected<AddressInfo, Error> next_unused_address(Keychain keychain);
    // The lowest revealed unused address, else the address at the next unrevealed index; it
    // reveals and stages nothing. A script without address form there is a broken invariant.
    AddressInfo first_unused_or_next_unrevealed(Keychain keychain) const;
    std::optional<std::uint32_t> last_revealed_index(Keychain keychain) const;
    // The highest index whose script an output pays, over every output ever seen (canonical
    // or not); none when no output pays the chain.
    std::optional<std::uint32_t> highest_index_with_output(Keychain keychain) const;
    // The chain and index of a script in the script index.
    std::optional<std::pair<Keychain, std::uint32_t>> derivation_of(
        const bitcoin::Script& script) const;

    // The canonical transactions: confirmed ones by ascending height (then txid), then
    // unconfirmed ones by ascending last-seen time (then txid).
    std::vector<CanonicalTx> transactions() const;
    std::optional<CanonicalTx> get_tx(const bitcoin::Txid& txid) const;
    // The wallet's outputs of canonical transactions, spent or not, in the order of
    // transactions() and then by output index; and those of them no canonical transaction
    // spends.
    std::vector<LocalOutput> list_outputs() const;
    std::vector<LocalOutput> list_unspent() const;
    // One unspent output of the canonical view, if it is one.
    std::optional<LocalOutput> get_utxo(const bitcoin::OutPoint& outpoint) const;
    SentAndReceived sent_and_received(const bitcoin::Transaction& tx) const;
    // The inputs' values minus the outputs' values, when every spent output is known and the
    // difference is not negative; none for a coinbase.
    std::optional<std::uint64_t> calculate_fee(const bitcoin::Transaction& tx) const;
    BlockId tip() const { return chain_.tip(); }
    const LocalChain& local_chain() const { return chain_; }

    // Scans and their results.
    FullScanRequest start_full_scan() const;
    SyncRequest start_sync_with_revealed_spks() const;
    // Applies `update` at `now` (seconds since 1970), all or nothing: the chain changes (a
    // ChainUpdate error when they do not connect), new transactions, outputs and anchors,
    // last-seen (and first-seen when unset) of the unconfirmed transactions it lists, the
    // eviction at `now` of those it says left the mempool, and the revealed indices of a full
    // scan. What is already known is not staged again.
    std::expected<void, Error> apply_update(const Update& update, std::uint64_t now);

    // Transactions: see TxBuilder.
    TxBuilder build_tx() const;
    // One of this wallet's unspent coins prepared for another wallet's builder; UnknownUtxo
    // when it is none.
    std::expected<ForeignInput, Error> foreign_input(const bitcoin::OutPoint& outpoint) const;
    // Finalises the inputs that spend this wallet's scripts and are signed: P2WPKH with the
    // witness [signature, key]; P2SH-P2WPKH with the redeem script's push as script sig and the
    // same witness; taproot key path with the witness [signature]. Each signature is checked
    // first (Psbt, naming the input, when it does not hold); the other fields of a finalised
    // input are cleared as BIP-174 says, keeping its spent outputs and unknown entries. Final
    // inputs are left alone. True when every input of the PSBT is final.
    std::expected<bool, Error> finalize_psbt(bitcoin::Psbt& psbt) const;
    // Fills PSBT input `index`, which spends `output` of this wallet, from its descriptor; with
    // the previous transaction for segwit v0, or always when `previous_tx` is set.
    std::expected<void, Error> fill_input(bitcoin::Psbt& psbt, std::size_t index,
                                          const LocalOutput& output, bool previous_tx) const;
    // Fills PSBT output `index` from its descriptor when it pays this wallet.
    std::expected<void, Error> fill_output(bitcoin::Psbt& psbt, std::size_t index) const;

    // The changes since the last take.
    const ChangeSet& staged() const { return staged_; }
    ChangeSet take_staged();

private:
    struct View;
    struct Used;
    struct TxEntry {
        std::optional<bitcoin::Transaction> tx;
        std::vector<Anchor> anchors;  // ascending, each once
        std::optional<std::uint64_t> first_seen;
        std::optional<std::uint64_t> last_seen;
        std::optional<std::uint64_t> evicted_at;
    };

    Wallet(std::array<KeychainDescriptor, 2> keychains, bitcoin::Network network,
           const bitcoin::BlockHash& genesis);

    // A transaction's amounts and fee, each spent output and each output's derivation looked
    // up once; the outputs that pay the wallet go to `own` when it is given.
    struct Tally {
        SentAndReceived amounts;
        std::optional<std::uint64_t> fee;
    };
    struct OwnOutput {
        std::uint32_t vout;
        Keychain keychain;
        std::uint32_t index;
    };
    Tally tally(const bitcoin::Transaction& tx, std::vector<OwnOutput>* own) const;

    void absorb(const ChangeSet& changes);
    void stage(ChangeSet changes);
    void index_scripts(Keychain keychain, std::uint32_t up_to);
    const View& view() const;
    const Used& used() const;
    const bitcoin::TxOut* find_output(const bitcoin::OutPoint& outpoint) const;
    void fill_scan_base(ScanBase& base) const;

    std::array<KeychainDescriptor, 2> keychains_;
    bitcoin::Network network_;
    LocalChain chain_;
    std::unordered_map<bitcoin::Txid, TxEntry, TxidHash> txs_;
    std::unordered_map<bitcoin::OutPoint, bitcoin::TxOut, OutPointHash> txouts_;
    std::array<std::optional<std::uint32_t>, 2> last_revealed_{};
    std::array<std::uint32_t, 2> indexed_{};  // scripts below this index are in the index
    std::unordered_map<std::string, std::pair<Keychain, std::uint32_t>, ScriptKeyHash,
                       std::equal_to<>>
        script_index_;
    ChangeSet staged_;
    mutable std::shared_ptr<const View> view_;
    mutable std::shared_ptr<const Used> used_;
};

}  // namespace btc_wallet
