/*
 * Turns wallet state into key-value rows, and stored output secrets back into their in-memory
 * form. Each `*_entry` helper pairs a key variant with its value record and lets `entry` encode
 * both; nothing here touches a database, so storing the rows is left to the caller. `save` first
 * checks that the accounts fit together, then builds the whole row list from the same helpers. The
 * extended public key codec at the top is what lets a Jade record be encoded like the others.
 */
#include "velmarin_wallet/src/wallet_file.h"

#include "platform/secp/src/scalar.h"

void codec::compact::Codec<bitcoin::Xpub>::write(base::Bytes& out, const bitcoin::Xpub& xpub) {
    write_value(out, xpub.to_string());
}

std::expected<bitcoin::Xpub, codec::compact::Error> codec::compact::Codec<bitcoin::Xpub>::read(
    Reader& r) {
    const std::string text = VM_TRY(read_value<std::string>(r));
    auto xpub = bitcoin::Xpub::parse(text);
    // The parser's own error is dropped here; callers see only this codec error.
    if (!xpub) return std::unexpected(Error::invalid_value("invalid extended public key"));
    return std::move(*xpub);
}

namespace velmarin_wallet::wallet_file {

namespace {

Error failure(std::string message) {
    return Error{std::move(message), std::nullopt};
}

}  // namespace

std::optional<kvdb::Row> seed_entry(const Signer& signer) {
    if (const auto* mnemonic = std::get_if<bitcoin::Mnemonic>(&signer)) {
        return entry(key::Seed{}, SeedValue(SeedEntropy{mnemonic->entropy()}));
    }
    // The signer is const and keeps its lock, so the row is built from an explicit clone,
    // wrong-PIN count included.
    if (const auto* locked = std::get_if<LockedSeed>(&signer)) {
        return entry(key::Seed{}, SeedValue(locked->clone()));
    }
    return std::nullopt;
}

kvdb::Row receive_index_entry(account::Account kind, std::uint32_t index) {
    return entry(key::ReceiveIndex{kind}, ReceiveIndexValue{index});
}

kvdb::Row btc_receive_index_entry(account::BtcAccount kind, std::uint32_t index) {
    return entry(key::BtcReceiveIndex{kind}, ReceiveIndexValue{index});
}

// `is_change` is part of the key, so one account kind can have two independent rows.
kvdb::Row swap_address_entry(account::Account kind, bool is_change,
                             std::optional<std::uint32_t> index) {
    return entry(key::SwapAddress{kind, is_change}, SwapAddressValue{index});
}

kvdb::Row tx_memo_entry(const bitcoin::Txid& txid, const std::string& memo) {
    return entry(key::TxMemo{txid}, TxMemoValue{memo});
}

kvdb::Row tx_secrets_entry(const bitcoin::Txid& txid,
                           std::span<const elements::TxOutSecrets> outputs) {
    TxSecretsValue value;
    value.outputs.reserve(outputs.size());
    for (const auto& output : outputs) {
        // Blinder bytes are copied in their stored order, which `tx_secrets` parses back
        // unchanged.
        value.outputs.push_back(
            OutputSecretsValue{output.asset, base::ByteArray<32>(output.asset_blinder.bytes),
                               output.value, base::ByteArray<32>(output.value_blinder.bytes)});
    }
    return entry(key::TxSecrets{txid}, value);
}

kvdb::Row peg_entry(const Peg& peg) {
    return entry(key::Peg{peg.order_id.to_string()}, peg.order);
}

kvdb::Row pipe_entry(const ostrelle::Pipe& pipe) {
    return entry(
        key::Pipe{std::string(ostrelle::wire_name(pipe.deposit_chain)), pipe.deposit_address},
        ostrelle::PipeValue{std::string(ostrelle::wire_name(pipe.destination_chain)),
                            pipe.destination_address});
}

kvdb::Row amp2_entry(const std::optional<std::string>& wallet_id) {
    return entry(key::Amp2{}, Amp2Value{wallet_id});
}

std::expected<kvdb::Rows, Error> save(const NewWallet& wallet) {
    if (wallet.accounts.empty() && wallet.btc_accounts.empty() && !wallet.amp0) {
        return std::unexpected(failure("select at least one account"));
    }
    // Both sides must agree. A wallet with only an AMP0 login passes the check above but stops
    // here, because its descriptor is missing from `accounts`.
    if (wallet.accounts.contains(account::Account::Amp0) != wallet.amp0.has_value()) {
        return std::unexpected(failure("the AMP0 account needs its descriptor and its login data"));
    }

    // For example, two Liquid accounts, one of them AMP2, plus one Bitcoin account and a recovery
    // phrase give six rows: two accounts, the AMP2 record, the Bitcoin account, the network and
    // the seed.
    kvdb::Rows rows;
    // The maps iterate in ascending kind order.
    for (const auto& [kind, descriptor] : wallet.accounts) {
        rows.push_back(entry(key::Account{kind}, AccuntValue{descriptor.to_string()}));
        // Registered later, once the co-signer knows the account.
        if (kind == account::Account::Amp2) rows.push_back(amp2_entry(std::nullopt));
    }
    for (const auto& [kind, descriptor] : wallet.btc_accounts) {
        rows.push_back(entry(key::BtcAccount{kind}, BtcAccountValue{descriptor}));
    }
    if (wallet.amp0) rows.push_back(entry(key::Amp0{}, *wallet.amp0));
    rows.push_back(entry(key::Network{}, NetworkValue{wallet.network}));
    // Exactly one signer row is written. `seed_entry` yields nothing for a Jade or a watch-only
    // signer, so once the Jade is ruled out only watch-only remains.
    if (auto seed = seed_entry(wallet.signer)) {
        rows.push_back(std::move(*seed));
    } else if (const auto* jade = std::get_if<JadeValue>(&wallet.signer)) {
        rows.push_back(entry(key::Jade{}, *jade));
    } else {
        // Built without `entry` because this row has no value record to encode.
        rows.push_back(kvdb::Row{codec::compact::encode(Key(key::WatchOnly{})), {}});
    }
    return rows;
}

// All or nothing: one invalid blinder discards the whole record, so a returned list always matches
// the stored outputs in number and order.
std::optional<std::vector<elements::TxOutSecrets>> tx_secrets(const TxSecretsValue& value) {
    std::vector<elements::TxOutSecrets> outputs;
    outputs.reserve(value.outputs.size());
    for (const auto& output : value.outputs) {
        auto asset_blinder = secp::parse_scalar(output.asset_blinder.span());
        auto value_blinder = secp::parse_scalar(output.value_blinder.span());
        if (!asset_blinder || !value_blinder) return std::nullopt;
        outputs.push_back(
            elements::TxOutSecrets{output.asset, *asset_blinder, output.value, *value_blinder});
    }
    return outputs;
}

}  // namespace velmarin_wallet::wallet_file
