// What the peg dialog tests share: open wallets built field by field, the server's peg values,
// and selectors that fix the network fee and count their calls.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/bitcoin/src/address.h"
#include "platform/elements/src/address.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/src/model/peg/arithmetic.h"
#include "velmarin_desktop/src/model/peg/model.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_desktop/tests/model_fixture.h"

namespace velmarin_desktop::model::testing {

namespace peg_test {

namespace build = testing_model_harness::build;
namespace sv = velmarin_api::subscribed_value;
using velmarin_api::SubscribedValueType;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;
namespace utxo_select = velmarin_common::utxo_select;
namespace btc_select = velmarin_common::btc_select;

inline const elements::AssetId& lbtc(Network network = Network::Testnet) {
    return velmarin_wallet::network::parameters(network).policy_asset;
}

// An open wallet built up field by field; its accounts are started unless said otherwise.
class WalletBuilder {
public:
    explicit WalletBuilder(std::uint64_t id, std::string path = "/w/savings.vmk",
                           Network network = Network::Testnet)
        : next_account_(id * 100 + 1) {
        wallet_.id = DbId{id};
        wallet_.path = std::move(path);
        wallet_.network = network;
        wallet_.signer = build::phrase();
        wallet_.server_connected = true;
    }

    WalletBuilder& watch_only() {
        wallet_.signer = velmarin_wallet::wallet_file::WatchOnly{};
        return *this;
    }
    WalletBuilder& disconnected() {
        wallet_.server_connected = false;
        return *this;
    }
    WalletBuilder& liquid(Account kind, bool started = true) {
        auto& account = wallet_.accounts.emplace(kind, test_account()).first->second;
        if (started) account.account_id = velmarin_wallet::zorv_mng::AccountId{next_account_++};
        return *this;
    }
    // Every Liquid account gets an Electrum client of its own.
    WalletBuilder& liquid_electrum() {
        for (auto& [kind, account] : wallet_.accounts) {
            account.electrum_id = velmarin_wallet::zorv_mng::ElectrumId{60 + next_account_++};
        }
        return *this;
    }
    WalletBuilder& bitcoin(BtcAccount kind, bool started = true) {
        auto& account = wallet_.btc_accounts[kind];
        if (started) account.account_id = velmarin_wallet::bdk_mng::AccountId{next_account_++};
        account.electrum_id = velmarin_wallet::bdk_mng::ElectrumId{40 + next_account_};
        return *this;
    }
    // A coin of the first Liquid account (of `kind` when given), of L-BTC unless said otherwise.
    WalletBuilder& lbtc_coin(std::uint64_t value, std::optional<Account> kind = std::nullopt,
                             std::optional<elements::AssetId> asset = std::nullopt) {
        auto& account = kind ? wallet_.accounts.at(*kind) : wallet_.accounts.begin()->second;
        account.utxos.push_back(build::liquid_coin(build::txid(++next_coin_), 0,
                                                   asset.value_or(lbtc(wallet_.network)), value, 0,
                                                   wallet_.network));
        return *this;
    }
    WalletBuilder& btc_coin(std::uint64_t value, std::optional<BtcAccount> kind = std::nullopt) {
        auto& account =
            kind ? wallet_.btc_accounts.at(*kind) : wallet_.btc_accounts.begin()->second;
        account.utxos.push_back(build::btc_coin(build::txid(++next_coin_), 1, value));
        return *this;
    }
    WalletBuilder& value(velmarin_api::SubscribedValue value) {
        wallet_.subscribed_values.insert_or_assign(velmarin_api::type_of(value), std::move(value));
        return *this;
    }
    // The peg-in values: fixed fee F, fee share p and minimum.
    WalletBuilder& peg_in(std::uint64_t fixed_fee, double share, std::uint64_t min_amount = 0) {
        return value(sv::PegInFixedFee{fixed_fee})
            .value(sv::PegInFeeRate{share})
            .value(sv::PegInMinAmount{min_amount});
    }
    // The peg-out values: the payout's virtual size, fee share p and minimum.
    WalletBuilder& peg_out(std::uint64_t vsize, double share, std::uint64_t min_amount = 0) {
        return value(sv::PegOutFixedFeeVsize{vsize})
            .value(sv::PegOutFeeRate{share})
            .value(sv::PegOutMinAmount{min_amount});
    }
    // The server's payout rates as (blocks, sat/vB).
    WalletBuilder& rates(std::initializer_list<std::pair<std::int32_t, double>> rates) {
        velmarin_api::ServerStatus status;
        for (const auto& [blocks, value] : rates) {
            status.bitcoin_fee_rates.push_back({blocks, {value}});
        }
        wallet_.server_status = std::move(status);
        return *this;
    }

    wallet::Wallet& wallet() { return wallet_; }
    wallet::Wallet take() { return std::move(wallet_); }

private:
    wallet::Wallet wallet_;
    // Account and Electrum ids are the managers' own, so they differ between wallets too: an
    // answer finds its wallet by them.
    std::uint64_t next_account_;
    std::uint8_t next_coin_ = 0;
};

template <class... Built>
Wallets wallets_of(Built&&... built) {
    Wallets wallets;
    [[maybe_unused]] const auto add = [&wallets](wallet::Wallet wallet) {
        const auto id = wallet.id;
        wallets.emplace(id, std::move(wallet));
    };
    (add(std::forward<Built>(built)), ...);
    return wallets;
}

// Addresses of every kind the peg checks meet, made by the address primitives from key hashes
// and keys of `fill`.
enum class AddressKind { P2pkh, P2sh, P2wpkh, P2tr };

inline elements::Network liquid_network(Network network) {
    return velmarin_wallet::network::zorv_network(network).elements_network();
}

inline bitcoin::Script script_of(AddressKind kind, std::uint8_t fill) {
    crypto::Hash20 hash;
    hash.bytes.fill(fill);
    const auto key = secp::SecretKey::parse(base::Bytes(32, fill))->public_key();
    switch (kind) {
        case AddressKind::P2pkh:
            return bitcoin::p2pkh_script(hash);
        case AddressKind::P2sh:
            return bitcoin::p2sh_script(hash);
        case AddressKind::P2wpkh:
            return bitcoin::p2wpkh_script(hash);
        case AddressKind::P2tr:
            break;
    }
    return bitcoin::p2tr_script(secp::XOnlyPublicKey::from_public_key(key).key);
}

inline std::string btc_address(AddressKind kind, Network network, std::uint8_t fill = 7) {
    return bitcoin::Address::from_script(script_of(kind, fill),
                                         velmarin_wallet::network::btc_network(network))
        ->to_string();
}

inline std::string liquid_address(AddressKind kind, Network network, bool confidential = true,
                                  std::uint8_t fill = 7) {
    std::optional<secp::PublicKey> blinding;
    if (confidential) blinding = secp::SecretKey::parse(base::Bytes(32, fill))->public_key();
    return elements::Address::from_script(script_of(kind, fill), blinding, liquid_network(network))
        ->to_string();
}

// Wallet 1 "savings" pays: both chains, one coin each, the server's peg values and payout rates.
// Wallet 2 "spending" receives on either chain. Every account is started, with an Electrum
// client of its own, and the server's link is up.
inline WalletBuilder savings() {
    constexpr std::uint64_t kCoin = 100'000'000;
    return std::move(WalletBuilder(1, "/w/savings.vmk")
                         .liquid(Account::P2wpkh)
                         .liquid_electrum()
                         .bitcoin(BtcAccount::P2wpkh)
                         .lbtc_coin(kCoin)
                         .btc_coin(kCoin)
                         .peg_in(1'000, 0.001, 10'000)
                         .peg_out(200, 0.001, 10'000)
                         .rates({{1, 2.5}, {6, 1.0}}));
}
inline WalletBuilder spending() {
    return std::move(WalletBuilder(2, "/w/spending.vmk")
                         .liquid(Account::P2wpkh)
                         .liquid_electrum()
                         .bitcoin(BtcAccount::P2tr));
}

inline ui::PegChoiceId side(std::uint64_t wallet, ui::Chain chain) {
    return ui::peg_choice::Wallet{DbId{wallet}, chain};
}

// Selectors that take the coins in their order until they cover the target, charge a fixed
// network fee (taken out of recipient 0 when asked to), and count their calls. A recipient that
// cannot carry the fee is refused as the real ones refuse it.
struct FixedFeeSelectors {
    std::uint64_t fee = 141;
    std::shared_ptr<int> calls = std::make_shared<int>(0);

    template <class Res, class Args, class Error>
    std::expected<Res, Error> select(const Args& args, std::uint64_t available_of_args) const {
        ++*calls;
        Res res;
        res.updated_recipients = args.recipients;
        res.network_fee = fee;
        auto& amount = res.updated_recipients.front().amount;
        if (args.deduct_fee) {
            if (amount <= fee) {
                return std::unexpected(Error{typename Error::InvalidArgs{
                    "can't deduct fee because the recipient amount is too small"}});
            }
            amount -= fee;
        }
        const std::uint64_t target = args.recipients.front().amount;
        const std::uint64_t needed = args.deduct_fee ? target : peg::sat_add(target, fee);
        if (available_of_args < needed) {
            return std::unexpected(Error{typename Error::InsufficientFunds{}});
        }
        return res;
    }

    peg::Selectors selectors() const {
        peg::Selectors out;
        const FixedFeeSelectors self = *this;
        out.liquid = [self](utxo_select::Args args) {
            std::uint64_t sum = 0;
            for (const auto& coin : args.utxos) {
                if (coin.asset_id == args.policy_asset) sum = peg::sat_add(sum, coin.value);
            }
            return self.select<utxo_select::Res, utxo_select::Args, utxo_select::Error>(args, sum);
        };
        out.bitcoin = [self](btc_select::Args args) {
            std::uint64_t sum = 0;
            for (const auto& coin : args.utxos) sum = peg::sat_add(sum, coin.value);
            return self.select<btc_select::Res, btc_select::Args, btc_select::Error>(args, sum);
        };
        return out;
    }
};

// A dialog whose selectors are `selectors`, with `amount` typed on the given side.
inline peg::Model dialog(const FixedFeeSelectors& selectors, std::string amount = "",
                         bool is_recv = false) {
    peg::Model model;
    model.selectors = selectors.selectors();
    model.amount = std::move(amount);
    model.amount_is_recv = is_recv;
    return model;
}

}  // namespace peg_test

}  // namespace velmarin_desktop::model::testing
