// Reading a wallet file's rows back into the wallet, with the checks of the whole set.
#include <fmt/format.h>

#include "platform/base/src/log.h"
#include "velmarin_wallet/src/kv_value.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace velmarin_wallet::wallet_file {

namespace {

constexpr std::string_view kLogTarget = "velmarin_wallet::wallet_file";

using account::Account;
using account::BtcAccount;
using zorv_purse::descriptor::PurseDescriptor;

using Step = std::expected<void, Error>;

std::unexpected<Error> fail(std::string message, std::optional<std::string> cause = {}) {
    return std::unexpected(Error{std::move(message), std::move(cause)});
}

// A value that must be complete in the stored bytes; `message` names it when it is not.
template <class T>
std::expected<T, Error> read_strict(base::ByteSpan value, std::string_view message) {
    auto decoded = codec::compact::decode<T>(value);
    if (!decoded) return fail(std::string(message), decoded.error().what());
    return std::move(*decoded);
}

// What the rows said, before the whole set is checked.
struct Gathered {
    std::optional<network::Network> network;
    std::optional<SeedValue> seed;
    std::optional<JadeValue> jade;
    bool watch_only = false;
    std::optional<Amp0Account> amp0;
    std::optional<Amp2Value> amp2;
    std::map<Account, PurseDescriptor> accounts;
    std::map<BtcAccount, std::string> btc_accounts;
    std::vector<Peg> pegs;
    std::vector<ostrelle::Pipe> pipes;
    std::map<bitcoin::Txid, std::vector<elements::TxOutSecrets>> tx_secrets;
    std::map<Account, std::uint32_t> receive_indexes;
    std::map<BtcAccount, std::uint32_t> btc_receive_indexes;
    std::map<std::pair<Account, bool>, std::uint32_t> swap_addresses;
    std::map<std::string, std::string> tx_memos;
};

// One row of each kind of key into `Gathered`. A record that defines the wallet fails the load
// when it is bad; a record that only remembers something is logged and left out, so that the
// wallet still opens.
class RowReader {
public:
    RowReader(Gathered& into, base::ByteSpan value) : into_(into), value_(value) {}

    Step operator()(const key::Network&) {
        into_.network = VM_TRY(read_strict<NetworkValue>(value_, "invalid NetworkValue")).network;
        return {};
    }
    Step operator()(const key::Seed&) {
        into_.seed = VM_TRY(read_strict<SeedValue>(value_, "invalid SeedValue"));
        return {};
    }
    Step operator()(const key::Jade&) {
        into_.jade = VM_TRY(read_strict<JadeValue>(value_, "invalid JadeValue"));
        return {};
    }
    Step operator()(const key::Account& key) {
        auto text = VM_TRY(read_strict<AccuntValue>(value_, "invalid AccuntValue")).descriptor;
        auto descriptor = PurseDescriptor::from_str(text);
        if (!descriptor) return fail("invalid descriptor", descriptor.error().what());
        if (!into_.accounts.emplace(key.kind, std::move(*descriptor)).second) {
            return fail(fmt::format("duplicate account {}", account::to_string(key.kind)));
        }
        return {};
    }
    Step operator()(const key::BtcAccount& key) {
        auto text = VM_TRY(read_strict<BtcAccountValue>(value_, "invalid BtcAccountValue"));
        if (!into_.btc_accounts.emplace(key.kind, std::move(text.descriptor)).second) {
            return fail(fmt::format("duplicate bitcoin account {}", account::to_string(key.kind)));
        }
        return {};
    }
    Step operator()(const key::Amp0&) {
        into_.amp0 = VM_TRY(read_strict<Amp0Value>(value_, "invalid Amp0Value"));
        return {};
    }
    Step operator()(const key::Amp2&) {
        into_.amp2 = VM_TRY(read_strict<Amp2Value>(value_, "invalid Amp2Value"));
        return {};
    }
    Step operator()(const key::Peg& key) {
        auto order_id = velmarin_api::HashN<32>::from_hex(key.order_id);
        auto order = kv_value::decode_extendable<PegValue>(value_);
        if (!order_id || !order) return skip(fmt::format("invalid peg record {}", key.order_id));
        into_.pegs.push_back(Peg{*order_id, std::move(*order)});
        return {};
    }
    Step operator()(const key::Pipe& key) {
        auto value = kv_value::decode_extendable<ostrelle::PipeValue>(value_);
        // The padding completes a value cut inside its texts with zero bytes; no chain name or
        // address holds U+0000, so such a value is a damaged one.
        const bool whole = value && value->chain.find('\0') == std::string::npos &&
                           value->address.find('\0') == std::string::npos;
        auto deposit_chain = ostrelle::chain_from_wire_name(key.chain);
        auto destination_chain =
            whole ? ostrelle::chain_from_wire_name(value->chain) : std::nullopt;
        if (!deposit_chain || !destination_chain) {
            return skip(fmt::format("invalid pipe record {}/{}", key.chain, key.address));
        }
        into_.pipes.push_back(ostrelle::Pipe{*deposit_chain, key.address, *destination_chain,
                                             std::move(value->address)});
        return {};
    }
    Step operator()(const key::TxSecrets& key) {
        auto value = kv_value::decode_extendable<TxSecretsValue>(value_);
        auto secrets = value ? tx_secrets(*value) : std::nullopt;
        if (!secrets) {
            return skip(fmt::format("invalid blinding factors record {}", key.txid.to_string()));
        }
        into_.tx_secrets.insert_or_assign(key.txid, std::move(*secrets));
        return {};
    }
    Step operator()(const key::ReceiveIndex& key) {
        auto value = codec::compact::decode<ReceiveIndexValue>(value_);
        if (!value) {
            return skip(
                fmt::format("invalid receive index record {}", account::to_string(key.kind)));
        }
        into_.receive_indexes.insert_or_assign(key.kind, value->index);
        return {};
    }
    Step operator()(const key::BtcReceiveIndex& key) {
        auto value = codec::compact::decode<ReceiveIndexValue>(value_);
        if (!value) {
            return skip(fmt::format("invalid bitcoin receive index record {}",
                                    account::to_string(key.kind)));
        }
        into_.btc_receive_indexes.insert_or_assign(key.kind, value->index);
        return {};
    }
    Step operator()(const key::TxMemo& key) {
        auto value = kv_value::decode_extendable<TxMemoValue>(value_);
        std::string txid = key.txid.to_string();
        if (!value) return skip(fmt::format("invalid transaction note record {}", txid));
        // An empty note is how a note is removed.
        if (value->memo.empty()) {
            into_.tx_memos.erase(txid);
        } else {
            into_.tx_memos.insert_or_assign(std::move(txid), std::move(value->memo));
        }
        return {};
    }
    Step operator()(const key::WatchOnly&) {
        into_.watch_only = true;
        return {};
    }
    Step operator()(const key::SwapAddress& key) {
        auto value = codec::compact::decode<SwapAddressValue>(value_);
        if (!value) {
            return skip(
                fmt::format("invalid swap address record {}", account::to_string(key.kind)));
        }
        // An absent index is how a kept index is removed.
        const std::pair slot(key.kind, key.is_change);
        if (value->index) {
            into_.swap_addresses.insert_or_assign(slot, *value->index);
        } else {
            into_.swap_addresses.erase(slot);
        }
        return {};
    }

private:
    static Step skip(const std::string& message) {
        VM_ERROR("{}", message);
        return {};
    }

    Gathered& into_;
    base::ByteSpan value_;
};

// The signer that the seed, Jade and watch-only records make together.
std::expected<Signer, Error> signer_of(Gathered& gathered) {
    if (!gathered.seed) {
        if (!gathered.jade) {
            if (gathered.watch_only) return WatchOnly{};
            return fail("no seed and no Jade");
        }
        if (gathered.watch_only) return fail("a watch-only wallet with keys");
        return std::move(*gathered.jade);
    }
    if (gathered.jade) return fail("both a seed and a Jade are stored");
    if (gathered.watch_only) return fail("a watch-only wallet with keys");
    if (auto* locked = std::get_if<LockedSeed>(&*gathered.seed)) return std::move(*locked);
    const auto& entropy = std::get<SeedEntropy>(*gathered.seed).entropy;
    auto mnemonic = bitcoin::Mnemonic::from_entropy(entropy.expose());
    if (!mnemonic) return fail("invalid entropy", mnemonic.error().what());
    return std::move(*mnemonic);
}

// Rows may hold a seed: they are wiped however the load ends.
struct WipeOnExit {
    kvdb::Rows& rows;
    ~WipeOnExit() { kvdb::wipe(rows); }
};

}  // namespace

std::expected<LoadedWallet, Error> load(kvdb::Rows rows) {
    const WipeOnExit wipe{rows};
    Gathered gathered;
    for (const auto& row : rows) {
        // A key of a kind this version does not know belongs to a newer one.
        auto key = codec::compact::decode<Key>(row.key);
        if (!key) continue;
        VM_TRY_VOID(std::visit(RowReader(gathered, row.value), *key));
    }

    if (!gathered.network) return fail("no network");
    Signer signer = VM_TRY(signer_of(gathered));
    const bool has_amp0_account = gathered.accounts.contains(Account::Amp0);
    if (!gathered.amp0 && has_amp0_account) return fail("the AMP0 account state is missing");
    if (gathered.amp0 && !has_amp0_account) return fail("the AMP0 account descriptor is missing");
    const bool has_amp2_account = gathered.accounts.contains(Account::Amp2);
    if (!gathered.amp2 && has_amp2_account) return fail("the AMP2 account state is missing");
    if (gathered.amp2 && !has_amp2_account) return fail("the AMP2 account descriptor is missing");
    if (gathered.accounts.empty() && gathered.btc_accounts.empty()) {
        return fail("no accounts found");
    }

    return LoadedWallet{
        .network = *gathered.network,
        .signer = std::move(signer),
        .accounts = std::move(gathered.accounts),
        .btc_accounts = std::move(gathered.btc_accounts),
        .amp0 = std::move(gathered.amp0),
        .amp2 = std::move(gathered.amp2),
        .pegs = std::move(gathered.pegs),
        .pipes = std::move(gathered.pipes),
        .tx_secrets = std::move(gathered.tx_secrets),
        .receive_indexes = std::move(gathered.receive_indexes),
        .btc_receive_indexes = std::move(gathered.btc_receive_indexes),
        .swap_addresses = std::move(gathered.swap_addresses),
        .tx_memos = std::move(gathered.tx_memos),
    };
}

}  // namespace velmarin_wallet::wallet_file
