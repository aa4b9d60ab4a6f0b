// What a wallet file's rows are: the record key, the value record of each kind of key, the
// helpers that turn one piece of wallet state into one row, and the conversion of a new wallet
// into the rows of its file (`save`) and of a file's rows back into the wallet (`load`).
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/mnemonic.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/codec/src/compact/codec.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/unblind.h"
#include "velmarin_api/src/hash_n.h"
#include "velmarin_wallet/src/account.h"
#include "velmarin_wallet/src/kvdb.h"
#include "velmarin_wallet/src/network.h"
#include "velmarin_wallet/src/ostrelle.h"
#include "zorv_purse/src/descriptor.h"

// An extended public key stands as its base58check text; a text that is no valid key is refused.
template <>
struct codec::compact::Codec<bitcoin::Xpub> {
    static constexpr bool kTakesBytes = true;
    static void write(base::Bytes& out, const bitcoin::Xpub& xpub);
    static std::expected<bitcoin::Xpub, Error> read(Reader& r);
};

namespace velmarin_wallet::wallet_file {

// ---- Keys ---------------------------------------------------------------------------------

// The variants of `Key`, in the order of their index (the key's first byte).
namespace key {

struct Network {
    friend bool operator==(const Network&, const Network&) = default;
};
struct Seed {
    friend bool operator==(const Seed&, const Seed&) = default;
};
struct Jade {
    friend bool operator==(const Jade&, const Jade&) = default;
};
struct Account {
    account::Account kind = account::Account::P2wpkh;
    friend bool operator==(const Account&, const Account&) = default;
};
struct BtcAccount {
    account::BtcAccount kind = account::BtcAccount::P2wpkh;
    friend bool operator==(const BtcAccount&, const BtcAccount&) = default;
};
struct Amp0 {
    friend bool operator==(const Amp0&, const Amp0&) = default;
};
struct Amp2 {
    friend bool operator==(const Amp2&, const Amp2&) = default;
};
// A peg order, by the text form of its order id (kept as stored, whatever its case).
struct Peg {
    std::string order_id;
    friend bool operator==(const Peg&, const Peg&) = default;
};
// A pipe, by its deposit side: the chain's wire name and the address.
struct Pipe {
    std::string chain;
    std::string address;
    friend bool operator==(const Pipe&, const Pipe&) = default;
};
// Transaction ids in keys are in their internal byte order, the reverse of their usual text.
struct TxSecrets {
    bitcoin::Txid txid;
    friend bool operator==(const TxSecrets&, const TxSecrets&) = default;
};
struct ReceiveIndex {
    account::Account kind = account::Account::P2wpkh;
    friend bool operator==(const ReceiveIndex&, const ReceiveIndex&) = default;
};
struct BtcReceiveIndex {
    account::BtcAccount kind = account::BtcAccount::P2wpkh;
    friend bool operator==(const BtcReceiveIndex&, const BtcReceiveIndex&) = default;
};
struct TxMemo {
    bitcoin::Txid txid;
    friend bool operator==(const TxMemo&, const TxMemo&) = default;
};
// Its presence marks a watch-only wallet; its value is empty.
struct WatchOnly {
    friend bool operator==(const WatchOnly&, const WatchOnly&) = default;
};
struct SwapAddress {
    account::Account kind = account::Account::P2wpkh;
    bool is_change = false;
    friend bool operator==(const SwapAddress&, const SwapAddress&) = default;
};

constexpr auto compact_record(const Network*) {
    return codec::compact::record<Network>();
}
constexpr auto compact_record(const Seed*) {
    return codec::compact::record<Seed>();
}
constexpr auto compact_record(const Jade*) {
    return codec::compact::record<Jade>();
}
constexpr auto compact_record(const Account*) {
    return codec::compact::record(&Account::kind);
}
constexpr auto compact_record(const BtcAccount*) {
    return codec::compact::record(&BtcAccount::kind);
}
constexpr auto compact_record(const Amp0*) {
    return codec::compact::record<Amp0>();
}
constexpr auto compact_record(const Amp2*) {
    return codec::compact::record<Amp2>();
}
constexpr auto compact_record(const Peg*) {
    return codec::compact::record(&Peg::order_id);
}
constexpr auto compact_record(const Pipe*) {
    return codec::compact::record(&Pipe::chain, &Pipe::address);
}
constexpr auto compact_record(const TxSecrets*) {
    return codec::compact::record(&TxSecrets::txid);
}
constexpr auto compact_record(const ReceiveIndex*) {
    return codec::compact::record(&ReceiveIndex::kind);
}
constexpr auto compact_record(const BtcReceiveIndex*) {
    return codec::compact::record(&BtcReceiveIndex::kind);
}
constexpr auto compact_record(const TxMemo*) {
    return codec::compact::record(&TxMemo::txid);
}
constexpr auto compact_record(const WatchOnly*) {
    return codec::compact::record<WatchOnly>();
}
constexpr auto compact_record(const SwapAddress*) {
    return codec::compact::record(&SwapAddress::kind, &SwapAddress::is_change);
}

}  // namespace key

// The key of a row: its index (0 to 14) as the first byte, then the variant's fields. Bytes
// after a complete key are ignored when it is read.
using Key =
    std::variant<key::Network, key::Seed, key::Jade, key::Account, key::BtcAccount, key::Amp0,
                 key::Amp2, key::Peg, key::Pipe, key::TxSecrets, key::ReceiveIndex,
                 key::BtcReceiveIndex, key::TxMemo, key::WatchOnly, key::SwapAddress>;

// ---- Value records ------------------------------------------------------------------------
// "Strict" values are read from the stored bytes alone; "growable" ones with
// kv_value::decode_extendable, so that fields appended later read as zero from older files.

// Strict: the network's position, one byte as written.
struct NetworkValue {
    network::Network network = network::Network::Mainnet;
    friend bool operator==(const NetworkValue&, const NetworkValue&) = default;
};
constexpr auto compact_record(const NetworkValue*) {
    return codec::compact::record(&NetworkValue::network);
}

// The BIP-39 entropy of a recovery phrase (English word list).
struct SeedEntropy {
    base::Secret<base::Bytes> entropy;
    friend bool operator==(const SeedEntropy&, const SeedEntropy&) = default;
};
constexpr auto compact_record(const SeedEntropy*) {
    return codec::compact::record(&SeedEntropy::entropy);
}

// A PIN-locked seed: the stored form of its PIN data, and how many wrong PINs were entered in a
// row since the last right one.
struct LockedSeed {
    base::Secret<base::Bytes> pin_data;
    std::uint32_t wrong_pins = 0;
    LockedSeed clone() const { return LockedSeed{pin_data.clone(), wrong_pins}; }
    friend bool operator==(const LockedSeed&, const LockedSeed&) = default;
};
constexpr auto compact_record(const LockedSeed*) {
    return codec::compact::record(&LockedSeed::pin_data, &LockedSeed::wrong_pins);
}

// Strict: 0 the phrase's entropy, 1 its PIN lock.
using SeedValue = std::variant<SeedEntropy, LockedSeed>;

// Strict: a Jade by its device id, with an extended public key of the wallet on it (read from
// its base58check text, which must be a valid key).
struct JadeValue {
    std::string device_id;
    bitcoin::Xpub xpub;
    friend bool operator==(const JadeValue&, const JadeValue&) = default;
};
constexpr auto compact_record(const JadeValue*) {
    return codec::compact::record(&JadeValue::device_id, &JadeValue::xpub);
}

// Strict: a Liquid account's descriptor text. (The name keeps the spelling files were written
// with.)
struct AccuntValue {
    std::string descriptor;
    friend bool operator==(const AccuntValue&, const AccuntValue&) = default;
};
constexpr auto compact_record(const AccuntValue*) {
    return codec::compact::record(&AccuntValue::descriptor);
}

// Strict: a Bitcoin account's descriptor text.
struct BtcAccountValue {
    std::string descriptor;
    friend bool operator==(const BtcAccountValue&, const BtcAccountValue&) = default;
};
constexpr auto compact_record(const BtcAccountValue*) {
    return codec::compact::record(&BtcAccountValue::descriptor);
}

// Strict: the AMP0 account's login data. Its descriptor is stored apart, as the Amp0 account.
struct Amp0Value {
    std::string amp_id;
    std::string watch_only_user;
    base::Secret<std::string> watch_only_password;
    std::uint32_t subaccount = 0;
    Amp0Value clone() const {
        return Amp0Value{amp_id, watch_only_user, watch_only_password.clone(), subaccount};
    }
    friend bool operator==(const Amp0Value&, const Amp0Value&) = default;
};
constexpr auto compact_record(const Amp0Value*) {
    return codec::compact::record(&Amp0Value::amp_id, &Amp0Value::watch_only_user,
                                  &Amp0Value::watch_only_password, &Amp0Value::subaccount);
}
// The AMP0 login of a wallet: the same four fields.
using Amp0Account = Amp0Value;

// Strict: the AMP2 wallet id, absent until the account is registered.
struct Amp2Value {
    std::optional<std::string> wallet_id;
    friend bool operator==(const Amp2Value&, const Amp2Value&) = default;
};
constexpr auto compact_record(const Amp2Value*) {
    return codec::compact::record(&Amp2Value::wallet_id);
}

// Growable: a stored peg order.
struct PegValue {
    bool peg_in = false;
    bool sender = false;    // this wallet pays the deposit
    bool receiver = false;  // this wallet receives the payout
    std::string peg_address;
    std::string receive_address;
    std::uint64_t created_at = 0;             // milliseconds since the Unix epoch
    std::optional<std::string> funding_txid;  // present once this wallet sent the deposit
    friend bool operator==(const PegValue&, const PegValue&) = default;
};
constexpr auto compact_record(const PegValue*) {
    return codec::compact::record(&PegValue::peg_in, &PegValue::sender, &PegValue::receiver,
                                  &PegValue::peg_address, &PegValue::receive_address,
                                  &PegValue::created_at, &PegValue::funding_txid);
}

// A peg order as the history lists it: the order id of its key and its stored value.
struct Peg {
    velmarin_api::HashN<32> order_id;
    PegValue order;
    friend bool operator==(const Peg&, const Peg&) = default;
};

// One output's secrets, every 32-byte value in the byte order of the blinding-factor
// constructor (the reverse of its usual text).
struct OutputSecretsValue {
    elements::AssetId asset;
    base::ByteArray<32> asset_blinder;
    std::uint64_t value = 0;
    base::ByteArray<32> value_blinder;
    friend bool operator==(const OutputSecretsValue&, const OutputSecretsValue&) = default;
};
constexpr auto compact_record(const OutputSecretsValue*) {
    return codec::compact::record(&OutputSecretsValue::asset, &OutputSecretsValue::asset_blinder,
                                  &OutputSecretsValue::value, &OutputSecretsValue::value_blinder);
}

// Growable: the output secrets of one of the wallet's transactions.
struct TxSecretsValue {
    std::vector<OutputSecretsValue> outputs;
    friend bool operator==(const TxSecretsValue&, const TxSecretsValue&) = default;
};
constexpr auto compact_record(const TxSecretsValue*) {
    return codec::compact::record(&TxSecretsValue::outputs);
}

// Strict: the receive-address index kept for a Liquid or a Bitcoin account.
struct ReceiveIndexValue {
    std::uint32_t index = 0;
    friend bool operator==(const ReceiveIndexValue&, const ReceiveIndexValue&) = default;
};
constexpr auto compact_record(const ReceiveIndexValue*) {
    return codec::compact::record(&ReceiveIndexValue::index);
}

// Growable: the user's note on a transaction; empty means no note.
struct TxMemoValue {
    std::string memo;
    friend bool operator==(const TxMemoValue&, const TxMemoValue&) = default;
};
constexpr auto compact_record(const TxMemoValue*) {
    return codec::compact::record(&TxMemoValue::memo);
}

// Strict: the address index kept for instant swaps; absent means none is kept.
struct SwapAddressValue {
    std::optional<std::uint32_t> index;
    friend bool operator==(const SwapAddressValue&, const SwapAddressValue&) = default;
};
constexpr auto compact_record(const SwapAddressValue*) {
    return codec::compact::record(&SwapAddressValue::index);
}

// ---- Wallets ------------------------------------------------------------------------------

// A wallet without keys.
struct WatchOnly {
    friend bool operator==(const WatchOnly&, const WatchOnly&) = default;
};

// What holds the wallet's keys: a recovery phrase in memory, a PIN-locked seed, a Jade, or
// nothing.
using Signer = std::variant<bitcoin::Mnemonic, LockedSeed, JadeValue, WatchOnly>;

// A new wallet as the add-wallet flow assembled it.
struct NewWallet {
    std::optional<Amp0Account> amp0;
    Signer signer;
    std::map<account::Account, zorv_purse::descriptor::PurseDescriptor> accounts;
    std::map<account::BtcAccount, std::string> btc_accounts;
    network::Network network = network::Network::Mainnet;
};

// Everything a wallet file holds.
struct LoadedWallet {
    network::Network network = network::Network::Mainnet;
    Signer signer;
    std::map<account::Account, zorv_purse::descriptor::PurseDescriptor> accounts;
    std::map<account::BtcAccount, std::string> btc_accounts;
    std::optional<Amp0Account> amp0;
    // No record; a record without a wallet id (registration pending); or one with it.
    std::optional<Amp2Value> amp2;
    std::vector<Peg> pegs;              // in row order
    std::vector<ostrelle::Pipe> pipes;  // in row order
    std::map<bitcoin::Txid, std::vector<elements::TxOutSecrets>> tx_secrets;
    std::map<account::Account, std::uint32_t> receive_indexes;
    std::map<account::BtcAccount, std::uint32_t> btc_receive_indexes;
    std::map<std::pair<account::Account, bool>, std::uint32_t> swap_addresses;  // (kind, is_change)
    std::map<std::string, std::string> tx_memos;  // by the transaction id's usual text
};

// Why a wallet could not be saved or loaded. `message` is the fixed text shown to the user
// ("invalid SeedValue", "no network"); `cause` the text of the failure beneath it (a decoding
// error, the descriptor parser's or the phrase builder's), when there is one.
struct Error {
    std::string message;
    std::optional<std::string> cause;

    const std::string& what() const { return message; }
    friend bool operator==(const Error&, const Error&) = default;
};

// ---- Rows ---------------------------------------------------------------------------------

// The row of `key` holding `value`. Encoding cannot fail.
template <class V>
kvdb::Row entry(const Key& key, const V& value) {
    return kvdb::Row{codec::compact::encode(key), codec::compact::encode(value)};
}

// The seed row of a wallet with a recovery phrase (its entropy) or a PIN-locked seed (a copy of
// the lock); nothing for a Jade or a watch-only wallet.
std::optional<kvdb::Row> seed_entry(const Signer& signer);
kvdb::Row receive_index_entry(account::Account kind, std::uint32_t index);
kvdb::Row btc_receive_index_entry(account::BtcAccount kind, std::uint32_t index);
// An absent index takes the place of deleting the row.
kvdb::Row swap_address_entry(account::Account kind, bool is_change,
                             std::optional<std::uint32_t> index);
// An empty note takes the place of deleting the row.
kvdb::Row tx_memo_entry(const bitcoin::Txid& txid, const std::string& memo);
kvdb::Row tx_secrets_entry(const bitcoin::Txid& txid,
                           std::span<const elements::TxOutSecrets> outputs);
kvdb::Row peg_entry(const Peg& peg);
// Keyed by the deposit side, so storing a pipe again replaces the earlier destination.
kvdb::Row pipe_entry(const ostrelle::Pipe& pipe);
kvdb::Row amp2_entry(const std::optional<std::string>& wallet_id);

// ---- Whole wallets ------------------------------------------------------------------------

// Every row of a new wallet's file: the Liquid accounts (with the AMP2 record, unregistered,
// right after the AMP2 account), the Bitcoin accounts, the AMP0 login, the network, and the
// seed, the Jade or the watch-only mark. Fails with "select at least one account" for a wallet
// without accounts and AMP0 login, and with "the AMP0 account needs its descriptor and its login
// data" when only one of the two is there.
std::expected<kvdb::Rows, Error> save(const NewWallet& wallet);

// The wallet that `rows` hold; the rows are wiped afterwards. Rows whose key cannot be read are
// left out silently (records of newer kinds). A bad record that defines the wallet (network,
// signer, accounts, AMP0 and AMP2 state) or an inconsistent set of them fails the load; a bad
// record that only remembers something (orders, pipes, secrets, indexes, notes, swap addresses)
// is logged and left out.
std::expected<LoadedWallet, Error> load(kvdb::Rows rows);

// The output secrets of a stored record, or nothing when a blinding factor is not a valid scalar
// (zero is valid: explicit outputs have zero blinders).
std::optional<std::vector<elements::TxOutSecrets>> tx_secrets(const TxSecretsValue& value);

}  // namespace velmarin_wallet::wallet_file
