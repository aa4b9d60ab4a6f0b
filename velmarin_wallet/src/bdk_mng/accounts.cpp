#include "velmarin_wallet/src/bdk_mng/accounts.h"

#include <fmt/format.h>

#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "platform/base/src/bytes.h"
#include "platform/base/src/expected.h"
#include "platform/base/src/log.h"
#include "platform/bitcoin/src/block_header.h"
#include "platform/codec/src/display.h"
#include "platform/electrum/src/client.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"

namespace velmarin_wallet::bdk_mng {

namespace {

constexpr std::string_view kTarget = "velmarin_wallet::bdk_mng";

std::string path_debug(const std::filesystem::path& path) {
    return codec::quoted(path.string());
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    return a > std::numeric_limits<std::uint32_t>::max() - b
               ? std::numeric_limits<std::uint32_t>::max()
               : a + b;
}

std::unexpected<Error> other(const btc_wallet::Error& error) {
    return std::unexpected(Error::other(error.what()));
}

std::expected<std::shared_ptr<electrum::Client>, Error> connect(const ElectrumParams& params) {
    electrum::Options options;
    options.timeout = params.timeout;
    if (params.proxy)
        options.proxy = net::socks5::Proxy{params.proxy->ip.to_string(), params.proxy->port};
    auto client = electrum::Client::connect(params.url, std::move(options));
    if (!client) return std::unexpected(Error{Error::Electrum{std::move(client.error())}});
    return std::make_shared<electrum::Client>(std::move(*client));
}

// The time the transaction shows: its block's, else when it was first (or last) seen.
std::optional<std::uint64_t> timestamp_of(const btc_wallet::ChainPosition& position) {
    if (position.anchor) return position.anchor->confirmation_time;
    return position.first_seen ? position.first_seen : position.last_seen;
}

}  // namespace

std::expected<void, Error> Account::persist() {
    if (wallet.staged().is_empty()) return {};
    if (auto appended = store.append(wallet.staged()); !appended) {
        return std::unexpected(
            Error::other(fmt::format("can't save the wallet cache: {}", appended.error().what())));
    }
    wallet.take_staged();
    return {};
}

std::expected<Account*, Error> account_of(const AccountMap& accounts, AccountId id) {
    const auto found = accounts.find(id);
    if (found == accounts.end()) {
        return std::unexpected(Error::other(fmt::format("unknown account {}", debug_text(id))));
    }
    return found->second;
}

std::expected<Account, Error> open_account(const std::filesystem::path& path,
                                           std::string_view descriptor, bitcoin::Network network,
                                           std::optional<std::uint32_t> last_receive_index) {
    auto store = btc_wallet::Store::open_or_create(path, base::to_bytes(kStoreMagic));
    if (!store) return other(store.error());
    auto stored = store->load();
    if (!stored) return other(stored.error());
    std::optional<btc_wallet::Wallet> wallet;
    if (*stored) {
        auto loaded = btc_wallet::Wallet::load(**stored, descriptor, network);
        if (!loaded) return other(loaded.error());
        wallet.emplace(std::move(*loaded));
    } else {
        auto created = btc_wallet::Wallet::create(descriptor, network);
        if (!created) return other(created.error());
        wallet.emplace(std::move(*created));
    }
    Account account{.wallet = std::move(*wallet),
                    .store = std::move(*store),
                    .last_receive_index = last_receive_index,
                    .full_scan_done = false};
    if (auto saved = account.persist(); !saved) return std::unexpected(std::move(saved.error()));
    return account;
}

std::expected<AccountHandle, Error> start_account(const StartAccountRequest& request,
                                                  PathGuard& guard, manager_jobs::PathWait wait) {
    const auto lock = manager_jobs::lock_free_path(guard, request.path, wait, [&] {
        base::log::write(base::log::Level::Debug, kTarget,
                         fmt::format("the bitcoin wallet cache {} is still in use, waiting for it",
                                     path_debug(request.path)));
    });
    if (!lock.owns_lock()) {
        return std::unexpected(Error::other(fmt::format(
            "the bitcoin wallet cache {} is in use by another account", path_debug(request.path))));
    }
    // From here to the end the guard stays locked, so accounts are opened one at a time.
    if (request.path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(request.path.parent_path(), ec);
        if (ec) return std::unexpected(Error{Error::Io{ec}});
    }
    auto opened =
        open_account(request.path, request.descriptor, request.network, request.last_receive_index);
    if (!opened) {
        base::log::write(base::log::Level::Warn, kTarget,
                         fmt::format("can't load the bitcoin wallet cache {}, rebuilding it: {}",
                                     path_debug(request.path), opened.error().what()));
        std::error_code ec;
        std::filesystem::remove(request.path, ec);
        if (ec) return std::unexpected(Error{Error::Io{ec}});
        opened = open_account(request.path, request.descriptor, request.network,
                              request.last_receive_index);
        if (!opened) return std::unexpected(std::move(opened.error()));
    }
    auto account = std::make_shared<SharedAccount>(std::move(*opened));
    guard.paths.insert_or_assign(request.path, account);
    return account;
}

std::expected<ElectrumHandle, Error> start_electrum(const ElectrumParams& params) {
    auto client = VM_TRY(connect(params));
    return std::make_shared<btc_wallet::ElectrumSync>(std::move(client));
}

std::expected<response::CheckElectrum, Error> check_electrum(const ElectrumParams& params) {
    const auto client = VM_TRY(connect(params));
    const auto electrum_error = [](electrum::Error e) {
        return std::unexpected(Error{Error::Electrum{std::move(e)}});
    };
    auto tip = client->subscribe_headers();
    if (!tip) return electrum_error(std::move(tip.error()));
    const std::uint32_t zero = 0;
    auto headers = client->block_headers(std::span(&zero, 1));
    if (!headers) return electrum_error(std::move(headers.error()));
    std::optional<bitcoin::BlockHeader> header;
    if (headers->size() == 1) {
        if (auto parsed = bitcoin::parse_block_header(headers->front())) header = *parsed;
    }
    if (!header) {
        return electrum_error(electrum::Error::of(electrum::Error::Kind::Protocol,
                                                  client->endpoint().server(),
                                                  "it sent no valid header of block 0"));
    }
    return response::CheckElectrum{.genesis = bitcoin::block_hash(*header), .height = tip->height};
}

std::expected<response::UpdateAccount, Error> update_account(SharedAccount& shared,
                                                             const btc_wallet::ElectrumSync& client,
                                                             std::uint64_t now) {
    bool full_scan_done = false;
    {
        std::lock_guard lock(shared.mutex);
        full_scan_done = shared.account.full_scan_done;
    }
    std::expected<btc_wallet::Update, electrum::Error> scanned;
    if (!full_scan_done) {
        std::optional<btc_wallet::FullScanRequest> request;
        {
            std::lock_guard lock(shared.mutex);
            request.emplace(shared.account.wallet.start_full_scan());
        }
        scanned = client.full_scan(*request, btc_wallet::kStopGap, btc_wallet::kBatchSize);
    } else {
        std::optional<btc_wallet::SyncRequest> request;
        {
            std::lock_guard lock(shared.mutex);
            request.emplace(shared.account.wallet.start_sync_with_revealed_spks());
        }
        scanned = client.sync(*request, btc_wallet::kBatchSize, /*fetch_prev_txouts=*/true);
    }
    if (!scanned) return std::unexpected(Error{Error::Electrum{std::move(scanned.error())}});

    std::lock_guard lock(shared.mutex);
    Account& account = shared.account;
    if (auto applied = account.wallet.apply_update(*scanned, now); !applied) {
        return std::unexpected(
            Error::other(fmt::format("can't apply the chain update: {}", applied.error().what())));
    }
    account.full_scan_done = true;
    response::UpdateAccount answer;
    const auto& staged = account.wallet.staged();
    if (!staged.is_empty()) {
        const auto tip = account.wallet.tip();
        answer.update_opt = Update{.new_txids = staged.txids(),
                                   .txs_changed = staged.has_transaction_changes(),
                                   .tip_hash = tip.hash,
                                   .height = tip.height};
    }
    VM_TRY_VOID(account.persist());
    return answer;
}

std::expected<response::Address, Error> receive_address(Account& account) {
    const auto highest = account.wallet.highest_index_with_output(btc_wallet::Keychain::External);
    const std::uint32_t base = highest ? saturating_add(*highest, 1) : 0;
    std::uint32_t index = base;
    if (const auto last = account.last_receive_index;
        last && *last >= base && saturating_add(*last, 1) < saturating_add(base, kReceiveWindow)) {
        index = *last + 1;
    }
    auto revealed = account.wallet.reveal_addresses_to(btc_wallet::Keychain::External, index);
    if (!revealed) return other(revealed.error());
    VM_TRY_VOID(account.persist());
    account.last_receive_index = index;
    return response::Address{.address = std::move(revealed->address), .index = index};
}

std::expected<response::ChangeAddress, Error> change_address(Account& account) {
    auto next = account.wallet.next_unused_address(btc_wallet::Keychain::Internal);
    if (!next) return other(next.error());
    VM_TRY_VOID(account.persist());
    return response::ChangeAddress{std::move(next->address)};
}

response::ListUtxos list_utxos(const Account& account) {
    return response::ListUtxos{account.wallet.list_unspent()};
}

response::ListTxs list_txs(const Account& account, const std::optional<ListTxsFilter>& filter) {
    const std::uint32_t tip_height = account.wallet.tip().height;
    std::set<bitcoin::Txid> wanted;
    if (filter) wanted.insert(filter->txids.begin(), filter->txids.end());
    response::ListTxs out{.txs = {}, .tip_height = tip_height};
    for (const auto& tx : account.wallet.transactions()) {
        const std::optional<std::uint32_t> height =
            tx.position.anchor ? std::optional(tx.position.anchor->block.height) : std::nullopt;
        if (filter && zorv_mng::confirmations(height, tip_height) >= filter->confirmations &&
            !wanted.contains(tx.txid)) {
            continue;
        }
        out.txs.push_back(TxInfo{.txid = tx.txid,
                                 .height = height,
                                 .timestamp = timestamp_of(tx.position),
                                 .sent = tx.amounts.sent,
                                 .received = tx.amounts.received,
                                 .fee = tx.fee});
    }
    return out;
}

response::ListAddresses list_addresses(const Account& account) {
    const auto& wallet = account.wallet;
    std::map<std::pair<bool, std::uint32_t>, AddressInfo> entries;
    for (const auto& output : wallet.list_outputs()) {
        auto address = bitcoin::Address::from_script(output.txout.script_pubkey, wallet.network());
        if (!address) continue;
        const bool internal = output.keychain == btc_wallet::Keychain::Internal;
        auto [entry, added] = entries.try_emplace({internal, output.derivation_index},
                                                  AddressInfo{.address = std::move(*address),
                                                              .index = output.derivation_index,
                                                              .internal = internal,
                                                              .outputs = 0});
        ++entry->second.outputs;
    }
    auto next = wallet.first_unused_or_next_unrevealed(btc_wallet::Keychain::External);
    entries.try_emplace({false, next.index}, AddressInfo{.address = std::move(next.address),
                                                         .index = next.index,
                                                         .internal = false,
                                                         .outputs = 0});
    response::ListAddresses out;
    out.addresses.reserve(entries.size());
    for (auto& [key, info] : entries) out.addresses.push_back(std::move(info));
    return out;
}

std::expected<response::TxAccounts, Error> touched_accounts(
    SharedAccount& holder, const bitcoin::Txid& txid,
    const std::vector<std::pair<AccountId, AccountHandle>>& accounts) {
    std::optional<bitcoin::Transaction> tx;
    {
        std::lock_guard lock(holder.mutex);
        if (const auto found = holder.account.wallet.get_tx(txid)) tx = *found->tx;
    }
    if (!tx) {
        return std::unexpected(
            Error::other(fmt::format("unknown transaction {}", txid.to_string())));
    }
    response::TxAccounts out;
    for (const auto& [id, account] : accounts) {
        std::lock_guard lock(account->mutex);
        const auto amounts = account->account.wallet.sent_and_received(*tx);
        if (amounts.sent != 0 || amounts.received != 0) out.touched.push_back(id);
    }
    return out;
}

std::expected<response::Broadcast, Error> broadcast(const btc_wallet::ElectrumSync& client,
                                                    const bitcoin::Transaction& tx) {
    auto reported = client.client().broadcast(bitcoin::serialize(tx));
    if (!reported) return std::unexpected(Error{Error::Electrum{std::move(reported.error())}});
    const bitcoin::Txid own = bitcoin::txid(tx);
    if (*reported != own) {
        return std::unexpected(Error::other(
            fmt::format("the Electrum server answered the broadcast of transaction {} with txid "
                        "{}; the transaction may still have been broadcast",
                        own.to_string(), reported->to_string())));
    }
    return response::Broadcast{own};
}

}  // namespace velmarin_wallet::bdk_mng
