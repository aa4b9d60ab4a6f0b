/*
 * Opens a wallet from its stored rows, adds it to the model and answers questions about its state.
 * The path runs in two stages: open turns the rows into a Wallet holding its accounts and its not
 * yet started clients, then add_wallet moves that into the model and starts accounts and clients,
 * passing on the effects they produce. From then on the wallet is reached by its id through the
 * model. The Wallet methods derive names, status, spendable outputs and phrase checks from the
 * account maps, and the asset lookups at the end supply names, tickers and precisions.
 */
#include "velmarin_desktop/src/model/wallet.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/overloaded.h"
#include "platform/codec/src/utf8.h"
#include "velmarin_desktop/src/model/build_tx.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_wallet/src/payjoin.h"

namespace velmarin_desktop::model::wallet {

namespace {

namespace wallet_file = velmarin_wallet::wallet_file;
namespace amp0 = velmarin_wallet::amp0;
namespace server = velmarin_wallet::server;

Wallet* find(Model& model, WalletId id) {
    const auto found = model.wallets.find(id);
    return found == model.wallets.end() ? nullptr : &found->second;
}

}  // namespace

// std::filesystem::path::filename is not the rule: it gives "" for "/w/dir/" and "." or ".." as
// names. The name is the last component that is neither empty, "." nor ".." once the path is
// split at "/"; a path whose last such component is ".." ("/w/..") or that has none ("/", ".")
// is named by its whole text.
std::string Wallet::name() const {
    // For "/w/dir/" the first pass finds an empty component and leaves "/w/dir", and the second
    // returns "dir".
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto slash = rest.find_last_of('/');
        const std::string_view last =
            slash == std::string_view::npos ? rest : rest.substr(slash + 1);
        // The rest is shortened before the tests below, because their continue would otherwise
        // meet the same component again and never end.
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(0, slash);
        if (last.empty() || last == ".") continue;
        if (last == "..") break;
        return codec::to_utf8_lossy(last);
    }
    return codec::to_utf8_lossy(path);
}

// "/w/main.dat" gives "main". A path ending in a slash has an empty filename, and it falls back to
// "wallet" just as "." and ".." do, so the result is never empty.
std::string Wallet::file_stem() const {
    const std::string stem =
        codec::to_utf8_lossy(std::filesystem::path(path).filename().stem().native());
    return stem.empty() || stem == "." || stem == ".." ? std::string("wallet") : stem;
}

// The reference points into this wallet, either at signer or at unlocked, so it must not be kept
// after the wallet is moved or the phrase is cleared. A locked seed yields its phrase only while
// unlocked is set; Jade and watch-only wallets each give their own error.
std::expected<std::reference_wrapper<const bitcoin::Mnemonic>, std::string> Wallet::mnemonic()
    const {
    using Result = std::expected<std::reference_wrapper<const bitcoin::Mnemonic>, std::string>;
    return std::visit(
        base::Overloaded{
            [](const bitcoin::Mnemonic& phrase) -> Result { return std::cref(phrase); },
            [this](const wallet_file::LockedSeed&) -> Result {
                if (unlocked) return std::cref(*unlocked);
                return std::unexpected(texts::wallet::error::locked());
            },
            [](const wallet_file::JadeValue&) -> Result {
                return std::unexpected(texts::wallet::error::keys_on_jade());
            },
            [](const wallet_file::WatchOnly&) -> Result {
                return std::unexpected(texts::wallet::error::watch_only());
            },
        },
        signer);
}

// Derives the descriptors again from the phrase, for just the account kinds this wallet holds, and
// compares them with the stored ones. False means that a descriptor differs; an error means that
// the question could not be answered.
std::expected<bool, std::string> Wallet::is_from_mnemonic(const bitcoin::Mnemonic& phrase) const {
    namespace account = velmarin_wallet::account;
    // Only the single-signature accounts derive from the phrase alone: the AMP0 and AMP2 keys
    // are shared with their co-signers.
    const account::AccountSelection selection{
        .p2wpkh = accounts.contains(Account::P2wpkh),
        .p2sh_wpkh = accounts.contains(Account::P2shWpkh),
        .btc_p2wpkh = btc_accounts.contains(BtcAccount::P2wpkh),
        .btc_p2sh_wpkh = btc_accounts.contains(BtcAccount::P2shWpkh),
        .btc_p2tr = btc_accounts.contains(BtcAccount::P2tr),
    };
    const auto signer = account::sw_signer(network, phrase);
    if (!signer) return std::unexpected(signer.error().full_text());
    const auto liquid = account::build_descriptors(*signer, network, selection);
    if (!liquid) return std::unexpected(liquid.error().full_text());
    const auto bitcoin = account::build_btc_descriptors(*signer, network, selection);
    if (!bitcoin) return std::unexpected(bitcoin.error().full_text());
    // With nothing to compare, both loops below would be skipped and any phrase would be reported
    // as a match.
    if (liquid->empty() && bitcoin->empty()) {
        return std::unexpected(texts::wallet::error::no_account_to_check());
    }
    // A Liquid descriptor compares as a descriptor, a Bitcoin one as the stored text.
    for (const auto& [kind, built] : *liquid) {
        // The lookup with at relies on the selection above: only kinds present in the wallet's
        // maps were asked for.
        if (!(accounts.at(kind).descriptor == built)) return false;
    }
    for (const auto& [kind, built] : *bitcoin) {
        if (btc_accounts.at(kind).descriptor != built) return false;
    }
    return true;
}

// A phrase that does not parse is an error, not a false result, so callers can tell a malformed
// phrase from one belonging to another wallet.
std::expected<bool, std::string> Wallet::is_from_mnemonic(std::string_view phrase) const {
    const auto parsed = bitcoin::Mnemonic::parse(phrase);
    if (!parsed) return std::unexpected(parsed.error().what());
    return is_from_mnemonic(*parsed);
}

// Gathers the outputs of every account that can spend at present. An account that is unavailable
// adds an error text and is left out, while the others are still returned, so a result can hold
// both outputs and errors.
SpendableUtxos Wallet::spendable_utxos() const {
    SpendableUtxos out;
    std::size_t total = 0;
    // The total includes accounts that are skipped below, so it is an upper bound for the
    // reservation.
    for (const auto& [kind, account] : accounts) total += account.utxos.size();
    out.utxos.reserve(total);
    for (const auto& [kind, account] : accounts) {
        // An account without an id has not been started; it is passed over without an error.
        if (!account.account_id) continue;
        if (kind == Account::Amp0 && !(amp0 && amp0->connected)) {
            out.errors.push_back(texts::wallet::error::amp0_not_connected());
            continue;
        }
        // AMP2 needs the server, the wallet record and the id inside that record; the first two
        // alone are not enough.
        if (kind == Account::Amp2 &&
            !(amp2_server && amp2_wallet_id && amp2_wallet_id->wallet_id)) {
            out.errors.push_back(texts::common::amp2_not_registered());
            continue;
        }
        // The id is recorded even when the account has no outputs, so account_ids can list kinds
        // that do not occur in utxos.
        out.account_ids.emplace(kind, *account.account_id);
        const auto type = build_tx::wallet_type(kind);
        for (const auto& utxo : account.utxos) {
            out.utxos.push_back(velmarin_common::utxo_select::Utxo{
                .wallet = type,
                .asset_id = utxo.unblinded.asset,
                .value = utxo.unblinded.value,
                .txid = utxo.outpoint.txid,
                .vout = utxo.outpoint.vout,
            });
        }
    }
    return out;
}

// Merges the Bitcoin accounts into one status: updating if at least one is, the first error in map
// order, and the lowest synced height. Heights 100 and 98 give 98, the height that both have
// reached. A wallet without Bitcoin accounts has no status at all.
std::optional<ui::page::BtcStatus> Wallet::btc_status() const {
    if (btc_accounts.empty()) return std::nullopt;
    ui::page::BtcStatus status;
    bool every_synced = true;
    for (const auto& [kind, account] : btc_accounts) {
        status.updating = status.updating || account.updating;
        if (!status.error && account.error) status.error = account.error;
        if (!account.synced_height) {
            every_synced = false;
        } else if (!status.height || *account.synced_height < *status.height) {
            status.height = account.synced_height;
        }
    }
    // One account that has never synced withdraws the height altogether, since the minimum of the
    // others would claim too much.
    if (!every_synced) status.height.reset();
    return status;
}

// Only the first error in map order is reported, even if several accounts have failed.
std::optional<std::string> Wallet::liquid_error() const {
    for (const auto& [kind, account] : accounts) {
        if (account.error) return account.error;
    }
    return std::nullopt;
}

// The pointers lead into btc_accounts, so the list is for immediate use and must not outlive the
// wallet or a removal from that map.
std::vector<std::pair<BtcAccount, const BtcAccountData*>> Wallet::started_btc_accounts() const {
    std::vector<std::pair<BtcAccount, const BtcAccountData*>> started;
    for (const auto& [kind, account] : btc_accounts) {
        if (account.account_id) started.emplace_back(kind, &account);
    }
    // P2wpkh moves to the front and the others keep their map order. btc_electrum_id depends on
    // this, as it takes the first id it meets.
    std::ranges::stable_partition(
        started, [](const auto& entry) { return entry.first == BtcAccount::P2wpkh; });
    return started;
}

std::optional<velmarin_wallet::bdk_mng::ElectrumId> Wallet::btc_electrum_id() const {
    for (const auto& [kind, account] : started_btc_accounts()) {
        if (account->electrum_id) return account->electrum_id;
    }
    return std::nullopt;
}

// Builds the wallet without starting anything; add_wallet does that. Each failure returns before a
// wallet is handed out, so the caller gets either a complete wallet or an error text.
std::expected<Wallet, std::string> open(
    std::string path, WalletId id, const velmarin_wallet::kv_man::Rows& rows,
    const velmarin_wallet::server_urls::ServerUrls& urls,
    const std::optional<velmarin_types::proxy_address::ProxyAddress>& proxy) {
    // The load wipes the copy; the caller wipes its own rows.
    auto loaded = wallet_file::load(velmarin_wallet::kv_man::Rows(rows));
    if (!loaded) return std::unexpected(loaded.error().what());

    Wallet wallet;
    if (loaded->amp0) {
        // The AMP0 login needs the descriptor of its account, and it has to be read here, before
        // the account loop further down moves the descriptors out of loaded.
        const auto descriptor = loaded->accounts.find(Account::Amp0);
        if (descriptor == loaded->accounts.end()) {
            return std::unexpected(std::string("the AMP0 account descriptor is missing"));
        }
        // Creating a session cannot fail: it only keeps its settings until it is started.
        const wallet_file::Amp0Account& login = *loaded->amp0;
        amp0::Params params{
            .login = amp0::login::WatchOnly{descriptor->second,
                                            amp0::Credentials{login.watch_only_user,
                                                              login.watch_only_password.clone()},
                                            login.subaccount},
            .proxy = proxy,
            .network = loaded->network,
        };
        wallet.amp0.emplace(Amp0State{amp0::Amp0(std::move(params)), false, login.amp_id});
        wallet.amp0_login = login.clone();
    }
    if (loaded->amp2) {
        wallet.amp2_server = velmarin_wallet::amp2::Server::for_network(loaded->network);
        // A network without an AMP2 server fails the whole opening; the wallet is not opened with
        // that account left out.
        if (!wallet.amp2_server) {
            return std::unexpected(
                fmt::format("there is no AMP2 server for {}",
                            velmarin_wallet::network::to_string(loaded->network)));
        }
        wallet.amp2_wallet_id = std::move(loaded->amp2);
    }

    for (auto& [kind, descriptor] : loaded->accounts) {
        auto& account =
            wallet.accounts.emplace(kind, AccountData(std::move(descriptor))).first->second;
        // An account with no stored receive index keeps the default one of its new entry.
        if (const auto index = loaded->receive_indexes.find(kind);
            index != loaded->receive_indexes.end()) {
            account.receive_index = index->second;
        }
    }
    for (auto& [kind, descriptor] : loaded->btc_accounts) {
        auto& account = wallet.btc_accounts[kind];
        account.descriptor = std::move(descriptor);
        if (const auto index = loaded->btc_receive_indexes.find(kind);
            index != loaded->btc_receive_indexes.end()) {
            account.receive_index = index->second;
        }
    }

    // The same base URL serves the server connection and, once converted to its HTTP form, the
    // payjoin address.
    const std::string& base_url = urls.url(loaded->network);
    server::Config config;
    config.url = base_url;
    config.user_agent = std::string(kClientName);
    config.version = std::string(kClientVersion);
    config.api_key = base::Secret<std::string>(std::string(server::kClientApiKey));
    config.proxy = proxy;
    wallet.server = server::Server(std::move(config));
    wallet.payjoin_url =
        velmarin_wallet::payjoin::url(velmarin_wallet::server_urls::http_url(base_url));

    wallet.id = id;
    wallet.path = std::move(path);
    wallet.network = loaded->network;
    wallet.signer = std::move(loaded->signer);
    wallet.pegs = std::move(loaded->pegs);
    wallet.pipes = std::move(loaded->pipes);
    wallet.tx_secrets = std::move(loaded->tx_secrets);
    wallet.tx_memos = std::move(loaded->tx_memos);
    wallet.swap_addresses = std::move(loaded->swap_addresses);
    return wallet;
}

// Takes ownership of an opened wallet and brings it to life. The order matters: the wallet must be
// in the model before anything starts, because each start call finds it there by id, and the
// selection is settled last, when the positions are final.
void add_wallet(Model& model, Wallet wallet, bool make_active, Effects& effects) {
    const WalletId id = wallet.id;
    // A new mainnet wallet copies ostrelle_info from the first wallet that has it. This runs
    // before the insertion, so the loop sees only other wallets.
    if (wallet.network == Network::Mainnet) {
        for (const auto& [other_id, other] : model.wallets) {
            if (other.ostrelle_info) {
                wallet.ostrelle_info = *other.ostrelle_info;
                break;
            }
        }
    }
    // The selection is stored as a position, which the insertion can shift, so the id behind it is
    // noted beforehand.
    const auto active_before = model.selected_wallet ? model.active_wallet_id() : std::nullopt;
    // The account kinds are copied out now because the wallet is moved into the model below, after
    // which the local one must not be read.
    std::vector<Account> liquid;
    for (const auto& [kind, account] : wallet.accounts) {
        // The AMP0 account starts once its login reports the descriptor.
        if (kind != Account::Amp0) liquid.push_back(kind);
    }
    std::vector<BtcAccount> bitcoin;
    for (const auto& [kind, account] : wallet.btc_accounts) bitcoin.push_back(kind);

    const bool inserted = model.wallets.emplace(id, std::move(wallet)).second;
    // emplace leaves an existing entry untouched, so with a duplicate id the calls below would act
    // on the older wallet.
    VM_ASSERT(inserted, "a wallet id was given out twice");

    update_balances(model, id, effects);
    for (const Account kind : liquid) start_zorv_account(model, id, kind, effects);
    for (const BtcAccount kind : bitcoin) start_btc_account(model, id, kind, effects);
    // The wallet is looked up again before each client starts, since the calls in between receive
    // the whole model and a pointer held across them might no longer be valid.
    if (Wallet* added = find(model, id); added != nullptr && added->amp0) {
        amp0::Effects started;
        // The client writes its effects to a local list, and the model then handles them for this
        // wallet id and adds to the caller's effects.
        added->amp0->client.start(started);
        model.process_amp0_effects(id, std::move(started), effects);
    }
    if (Wallet* added = find(model, id); added != nullptr) {
        server::Effects started;
        added->server.start(started);
        model.process_server_effects(id, std::move(started), effects);
    }
    register_amp2(model, id, effects);
    model.write_open_wallets(effects);

    // If the wallet has left the model during the start, the selection is not touched.
    if (!model.wallets.contains(id)) return;
    // Positions shift when a wallet of a lower id comes in: the active one stays the one active.
    const WalletId active = make_active || !active_before ? id : *active_before;
    model.selected_wallet =
        static_cast<std::size_t>(std::distance(model.wallets.begin(), model.wallets.find(active)));
}

// Precision 0 means that an amount of an unknown asset is counted in its smallest units, as no
// decimal places are known.
KnownAsset KnownAsset::unknown(const elements::AssetId& asset_id) {
    return KnownAsset{texts::wallet::label::unknown_asset(), short_asset_id(asset_id), 0};
}

// The network's policy asset is answered first and needs no registry. For other assets nullopt
// covers three cases: the network has no registry, the registry does not list the asset, or its
// entry carries a flag.
std::optional<KnownAsset> known_asset(const Model& model, Network network,
                                      const elements::AssetId& asset_id) {
    if (asset_id == velmarin_wallet::network::parameters(network).policy_asset) {
        switch (network) {
            case Network::Mainnet:
                // With precision 8, an amount of 150000000 units stands for 1.5 LBTC.
                return KnownAsset{"Liquid Bitcoin", "LBTC", 8};
            case Network::Testnet:
                return KnownAsset{"Testnet Liquid Bitcoin", "tLBTC", 8};
            case Network::Regtest:
                return KnownAsset{"Regtest Liquid Bitcoin", "rLBTC", 8};
        }
    }
    const auto registry = model.registries.networks.find(network);
    if (registry == model.registries.networks.end()) return std::nullopt;
    const auto* meta = registry->second.registry.get(asset_id);
    if (meta == nullptr || meta->flags.any()) return std::nullopt;
    // An entry without a ticker shows the shortened asset id in its place.
    return KnownAsset{meta->name, meta->ticker.value_or(short_asset_id(asset_id)),
                      meta->precision.value()};
}

// Eight characters serve as a label only; two assets can share them, so comparisons need the full
// id.
std::string short_asset_id(const elements::AssetId& asset_id) {
    return asset_id.to_string().substr(0, 8);
}

}  // namespace velmarin_desktop::model::wallet
