/*
 * Turns the account managers' address lists and the wallet's coins into the two tables of the
 * addresses page. Opening puts a fresh page into the model and reloads it, which sends one request
 * per started account and rebuilds at once; each answer is then stored in the page and leads to
 * another rebuild. The page in the model is the state these steps share. Callbacks carry only the
 * wallet id and the account kind and look the page up again, so an answer that arrives after the
 * page has closed or moved to another wallet is dropped.
 */
#include "velmarin_desktop/src/model/addresses.h"

#include <algorithm>
#include <expected>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/base/src/saturating.h"
#include "platform/bitcoin/src/address.h"
#include "velmarin_desktop/src/model/model.h"

namespace velmarin_desktop::model::addresses {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model::addresses";
namespace zorv = velmarin_wallet::zorv_mng;
namespace bdk = velmarin_wallet::bdk_mng;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;

// The page, when it shows the wallet.
Page* page_of(Model& model, WalletId wallet) {
    return model.addresses && model.addresses->wallet_id == wallet ? &*model.addresses : nullptr;
}

// Each asset's ticker and precision, looked up once per rebuild.
class AssetTexts {
public:
    AssetTexts(const Model& model, velmarin_wallet::network::Network network)
        : model_(model), network_(network) {}

    // The reference stays valid while further assets are looked up, because a std::map does not
    // move its entries; the coin rows rely on this when they keep pointers to tickers. An asset
    // without a record is stored as unknown, so it is not looked up again either.
    const wallet::KnownAsset& of(const elements::AssetId& asset) {
        auto found = known_.find(asset);
        if (found == known_.end()) {
            auto record = wallet::known_asset(model_, network_, asset);
            found = known_
                        .emplace(asset,
                                 record ? std::move(*record) : wallet::KnownAsset::unknown(asset))
                        .first;
        }
        return found->second;
    }
    std::string amount(const elements::AssetId& asset, std::uint64_t value) {
        const wallet::KnownAsset& known = of(asset);
        return send_tx::amount_text(value, known.precision) + " " + known.ticker;
    }

private:
    // Held by reference, so the object must not outlive the model; it is made for a single call of
    // rows.
    const Model& model_;
    velmarin_wallet::network::Network network_;
    std::map<elements::AssetId, wallet::KnownAsset> known_;
};

// Adds to a per-address sum; the first sum of a rebuild that passes the largest amount is
// logged. Coins come from the chain, where anyone may pay one address outputs that together
// pass 64 bits.
void add(std::uint64_t& total, std::uint64_t value, bool& warned) {
    // add_saturating returns false when it had to cap the sum. The flag belongs to the whole call
    // of rows and covers both chains, so later overflows are capped without another log line.
    if (!base::add_saturating(total, value) && !warned) {
        VM_LOG_TO(kTarget, base::log::Level::Warn,
                  "the coins of an address add up past the largest amount, shown as the largest");
        warned = true;
    }
}

// A coin row with what it is sorted by.
struct Sorted {
    ui::UtxoRow row;
    const std::string* ticker;  // of the asset's texts; Bitcoin rows have none
    std::uint64_t value;
};

// One coin's share of its address's holdings.
struct Held {
    zorv_purse::descriptor::Chain chain;
    std::uint32_t index;
    // Points into the account's coins, which stay unchanged while the tables are built.
    const elements::AssetId* asset;
    std::uint64_t value;
};

// Makes each account's coin rows first, then its address rows. Two sorted sequences save a full
// search per row: by_key leads from a coin to its listed address, held from a listed address to
// its coins. A coin whose address is not listed still gets its own row, but counts towards no
// address row.
void liquid_rows(const wallet::Wallet& wallet, const Page& page, AssetTexts& texts, Rows& out,
                 bool& warned) {
    using zorv_purse::descriptor::Chain;
    // Stands in for a list that has not arrived, so that listed can be a reference in both cases;
    // such an account gives coin rows and no address rows.
    static const std::vector<zorv::AddressInfo> kNone;
    for (const auto& [kind, account] : wallet.accounts) {
        const std::string label = account_label(kind);
        const auto found = page.liquid_addresses.find(kind);
        const auto& listed = found == page.liquid_addresses.end() ? kNone : found->second;
        // The listed addresses by chain and index, and their texts, each encoded once: a coin on
        // a listed address shares its row's text.
        const auto chain_of = [](const zorv::AddressInfo& info) {
            return info.internal ? Chain::Internal : Chain::External;
        };
        // Sorts positions instead of the list itself, because the address rows keep the order in
        // which the list was received. External addresses with indexes 5, 3, 4 give by_key 1, 2,
        // 0.
        std::vector<std::size_t> by_key(listed.size());
        for (std::size_t i = 0; i < by_key.size(); ++i) by_key[i] = i;
        std::ranges::sort(by_key, [&](std::size_t a, std::size_t b) {
            return std::pair(chain_of(listed[a]), listed[a].index) <
                   std::pair(chain_of(listed[b]), listed[b].index);
        });
        std::vector<std::string> listed_texts(listed.size());
        const auto listed_text = [&](std::size_t i) -> const std::string& {
            // An empty text means not encoded yet; the first caller pays for the encoding and
            // later ones reuse it.
            if (listed_texts[i].empty()) listed_texts[i] = listed[i].address.to_string();
            return listed_texts[i];
        };
        const auto listed_at = [&](Chain chain, std::uint32_t index) -> std::optional<std::size_t> {
            // lower_bound finds the first key that is not smaller, which need not be the one asked
            // for. With indexes 3, 4, 5 on a chain, asking for 2 lands on 3, so chain and index
            // are compared again before the position is returned.
            const auto at = std::ranges::lower_bound(
                by_key, std::pair(chain, index), {},
                [&](std::size_t i) { return std::pair(chain_of(listed[i]), listed[i].index); });
            if (at == by_key.end() || chain_of(listed[*at]) != chain ||
                listed[*at].index != index) {
                return std::nullopt;
            }
            return *at;
        };

        std::vector<Held> held;
        held.reserve(account.utxos.size());
        std::vector<Sorted> coins;
        coins.reserve(account.utxos.size());
        for (const auto& coin : account.utxos) {
            const auto& asset = coin.unblinded.asset;
            held.push_back({coin.ext_int, coin.wildcard_index, &asset, coin.unblinded.value});
            ui::UtxoRow row;
            row.account = label;
            row.txid = coin.outpoint.txid.to_string();
            row.vout = coin.outpoint.vout;
            row.amount = texts.amount(asset, coin.unblinded.value);
            const auto at = listed_at(coin.ext_int, coin.wildcard_index);
            // The same chain and index are not enough to share the text: the addresses must be
            // equal too, otherwise the coin's own address is encoded.
            row.address = at && listed[*at].address == coin.address ? listed_text(*at)
                                                                    : coin.address.to_string();
            row.confirmed = coin.height.has_value();
            row.index = coin.wildcard_index;
            row.is_change = coin.ext_int == Chain::Internal;
            coins.push_back({std::move(row), &texts.of(asset).ticker, coin.unblinded.value});
        }
        // By ticker in byte order (upper case before lower case), then the largest first.
        std::ranges::stable_sort(coins, [](const auto& a, const auto& b) {
            if (*a.ticker != *b.ticker) return *a.ticker < *b.ticker;
            return a.value > b.value;
        });
        // Rows are appended account by account, so the order by ticker and value holds within one
        // account and not across the whole table.
        for (auto& coin : coins) out.utxos.push_back(std::move(coin.row));

        // Each address's holdings in one sorted run: by chain, index, then the assets' stored
        // bytes, the order the texts are listed in.
        std::ranges::sort(held, [](const Held& a, const Held& b) {
            if (a.chain != b.chain) return a.chain < b.chain;
            if (a.index != b.index) return a.index < b.index;
            return *a.asset < *b.asset;
        });
        for (const zorv::AddressInfo& info : listed) {
            ui::AddressRow row;
            row.account = label;
            row.index = info.index;
            row.outputs = info.outputs;
            row.is_change = info.internal;
            const Chain chain = chain_of(info);
            // Jumps to the first coin of this address. If it has none, the iterator stands at the
            // end or on another key, the loop below does not run and the row's holds stay empty.
            auto it =
                std::ranges::lower_bound(held, std::pair(chain, info.index), {},
                                         [](const Held& h) { return std::pair(h.chain, h.index); });
            while (it != held.end() && it->chain == chain && it->index == info.index) {
                const elements::AssetId& asset = *it->asset;
                std::uint64_t total = 0;
                // Sums one asset and moves the shared iterator past it, so the outer loop goes on
                // with the next asset. Coins of 5 and 7 in one asset and 1 in another give the
                // sums 12 and 1, thus two entries in holds.
                for (; it != held.end() && it->chain == chain && it->index == info.index &&
                       *it->asset == asset;
                     ++it) {
                    add(total, it->value, warned);
                }
                row.holds.push_back(texts.amount(asset, total));
            }
            out.addresses.push_back(std::move(row));
        }
        // The texts last, as each is encoded at most once.
        for (std::size_t i = 0; i < listed.size(); ++i) {
            // This account's rows are the last listed.size() ones in the table. With 10 rows from
            // earlier accounts and 4 listed here, the size is 14 and the positions run from 10 to
            // 13.
            out.addresses[out.addresses.size() - listed.size() + i].address = listed_text(i);
        }
    }
}

// Simpler than the Liquid tables: there is one asset, so a single sum per keychain and index is
// enough, gathered in the same pass that makes the coin rows.
void bitcoin_rows(const wallet::Wallet& wallet, const Page& page, Rows& out, bool& warned) {
    using Key = std::pair<btc_wallet::Keychain, std::uint32_t>;
    const auto network = velmarin_wallet::network::btc_network(wallet.network);
    const std::string ticker(tx_list::bitcoin_ticker(wallet.network));
    const auto amount = [&ticker](std::uint64_t value) {
        // Bitcoin amounts have eight decimals: a value of 100000000 is one whole coin.
        return send_tx::amount_text(value, 8) + " " + ticker;
    };
    for (const auto& [kind, account] : wallet.btc_accounts) {
        const std::string label = account_label(kind);
        std::map<Key, std::uint64_t> holdings;
        std::vector<Sorted> coins;
        coins.reserve(account.utxos.size());
        for (const auto& coin : account.utxos) {
            // The first coin of an address creates its sum at zero.
            add(holdings[{coin.keychain, coin.derivation_index}], coin.txout.value, warned);
            ui::UtxoRow row;
            row.account = label;
            row.txid = coin.outpoint.txid.to_string();
            row.vout = coin.outpoint.vout;
            row.amount = amount(coin.txout.value);
            // Not every script has an address form; for one without, the row's address stays
            // empty.
            if (auto address = bitcoin::Address::from_script(coin.txout.script_pubkey, network)) {
                row.address = address->to_string();
            }
            row.confirmed = coin.chain_position.is_confirmed();
            row.index = coin.derivation_index;
            row.is_bitcoin = true;
            row.is_change = coin.keychain == btc_wallet::Keychain::Internal;
            // There is no ticker to point to, and the sort below compares values only.
            coins.push_back({std::move(row), nullptr, coin.txout.value});
        }
        std::ranges::stable_sort(coins,
                                 [](const auto& a, const auto& b) { return a.value > b.value; });
        for (auto& coin : coins) out.utxos.push_back(std::move(coin.row));

        const auto listed = page.bitcoin_addresses.find(kind);
        // The coin rows are already in the table at this point, so an account whose list is still
        // awaited or failed shows its coins without addresses.
        if (listed == page.bitcoin_addresses.end()) continue;
        for (const bdk::AddressInfo& info : listed->second) {
            ui::AddressRow row;
            row.account = label;
            row.address = info.address.to_string();
            row.index = info.index;
            row.outputs = info.outputs;
            row.is_bitcoin = true;
            row.is_change = info.internal;
            const auto keychain =
                info.internal ? btc_wallet::Keychain::Internal : btc_wallet::Keychain::External;
            if (const auto held = holdings.find({keychain, info.index}); held != holdings.end()) {
                row.holds.push_back(amount(held->second));
            }
            out.addresses.push_back(std::move(row));
        }
    }
}

// The answer of one account's address list.
template <class Kind, class Info>
void answered(Model& model, WalletId wallet, Kind kind,
              std::expected<std::vector<Info>, std::string> result,
              std::map<Kind, std::vector<Info>> Page::*lists) {
    // Both chains' callbacks end here, and lists names the map of the page that takes the answer.
    // The page is looked up anew, as it may have been closed or replaced since the request.
    Page* page = page_of(model, wallet);
    if (page == nullptr) return;
    // The check keeps the unsigned count from wrapping below zero to a huge value, which would
    // leave the page loading.
    if (page->pending > 0) --page->pending;
    if (result) {
        (page->*lists)[kind] = std::move(*result);
    } else {
        VM_LOG_TO(kTarget, base::log::Level::Warn, "listing the addresses failed: {}",
                  result.error());
        // The list received earlier, if there is one, stays in place, so its rows remain visible
        // beside the error.
        page->error = std::move(result.error());
    }
    rebuild(model, wallet);
}

}  // namespace

std::string_view account_name(Account account) {
    // Without a default label a compiler that checks switches can point out a kind added later.
    // The last kind breaks out to the final return, so every path returns a name.
    switch (account) {
        case Account::P2wpkh:
            return "P2WPKH";
        case Account::P2shWpkh:
            return "P2SH-P2WPKH";
        case Account::Amp0:
            return "AMP0";
        case Account::Amp2:
            break;
    }
    return "AMP2";
}

std::string_view account_name(BtcAccount account) {
    switch (account) {
        case BtcAccount::P2wpkh:
            return "P2WPKH";
        case BtcAccount::P2shWpkh:
            return "P2SH-P2WPKH";
        case BtcAccount::P2tr:
            break;
    }
    return "P2TR";
}

std::string account_label(Account account) {
    return "Liquid " + std::string(account_name(account));
}

std::string account_label(BtcAccount account) {
    return "Bitcoin " + std::string(account_name(account));
}

void open(Model& model, WalletId wallet, Effects& effects) {
    if (!model.wallets.contains(wallet)) return;
    // Must come before the reload, which does nothing unless the model's page shows this wallet.
    model.addresses = Page{.wallet_id = wallet};
    reload(model, wallet, effects);
}

void reload(Model& model, WalletId wallet_id, Effects& effects) {
    Page* page = page_of(model, wallet_id);
    const auto found = model.wallets.find(wallet_id);
    if (page == nullptr || found == model.wallets.end()) return;
    const wallet::Wallet& wallet = found->second;
    std::vector<std::pair<Account, zorv::AccountId>> liquid;
    for (const auto& [kind, account] : wallet.accounts) {
        // An account that has not started has no id to ask with; its coins still appear through
        // the rebuild.
        if (account.account_id) liquid.emplace_back(kind, *account.account_id);
    }
    std::vector<std::pair<BtcAccount, bdk::AccountId>> bitcoin;
    for (const auto& [kind, account] : wallet.btc_accounts) {
        if (account.account_id) bitcoin.emplace_back(kind, *account.account_id);
    }
    // Both lists are gathered first so that the full count is known before a request goes out. It
    // is added and not assigned, because answers to an earlier reload may still be due: two
    // reloads of three accounts make 6, and the page shows as loading until all six have come.
    page->pending += static_cast<std::uint32_t>(liquid.size() + bitcoin.size());
    page->error.reset();
    for (const auto& [kind, id] : liquid) {
        model.send_zorv_request(
            zorv::request::ListAddresses{id},
            [wallet_id, kind](Model& m, Effects&, zorv::Result result) {
                // Only a starting value, as std::expected needs one; both branches below replace
                // it.
                std::expected<std::vector<zorv::AddressInfo>, std::string> list =
                    std::unexpected(std::string());
                if (!result) {
                    list = std::unexpected(result.error().what());
                } else {
                    auto* answer = std::get_if<zorv::response::ListAddresses>(&*result);
                    // A successful answer to this request has to be of this type; another one is a
                    // programming error, not a failure to show to the user.
                    VM_ASSERT(answer != nullptr, "unexpected response");
                    list = std::move(answer->addresses);
                }
                answered(m, wallet_id, kind, std::move(list), &Page::liquid_addresses);
            },
            effects);
    }
    for (const auto& [kind, id] : bitcoin) {
        model.send_bdk_request(
            bdk::request::ListAddresses{id},
            [wallet_id, kind](Model& m, Effects&, bdk::Result result) {
                std::expected<std::vector<bdk::AddressInfo>, std::string> list =
                    std::unexpected(std::string());
                if (!result) {
                    list = std::unexpected(result.error().what());
                } else {
                    auto* answer = std::get_if<bdk::response::ListAddresses>(&*result);
                    VM_ASSERT(answer != nullptr, "unexpected response");
                    list = std::move(answer->addresses);
                }
                answered(m, wallet_id, kind, std::move(list), &Page::bitcoin_addresses);
            },
            effects);
    }
    rebuild(model, wallet_id);
}

void rebuild(Model& model, WalletId wallet) {
    Page* page = page_of(model, wallet);
    const auto found = model.wallets.find(wallet);
    if (page == nullptr || found == model.wallets.end()) return;
    // Both tables are made in full from the page's lists before either of the shown ones is
    // replaced.
    Rows made = rows(model, found->second, *page);
    page->address_rows = ui::SharedList<ui::AddressRow>(std::move(made.addresses));
    page->utxo_rows = ui::SharedList<ui::UtxoRow>(std::move(made.utxos));
}

Rows rows(const Model& model, const wallet::Wallet& wallet, const Page& page) {
    Rows out;
    AssetTexts texts(model, wallet.network);
    // Passed through both functions, so an overflow on Liquid also silences the warning for
    // Bitcoin within this call.
    bool warned = false;
    liquid_rows(wallet, page, texts, out, warned);
    bitcoin_rows(wallet, page, out, warned);
    return out;
}

ui::page::Addresses view(const Page& page) {
    return ui::page::Addresses{page.error, page.address_rows, page.utxo_rows, page.pending > 0};
}

}  // namespace velmarin_desktop::model::addresses
