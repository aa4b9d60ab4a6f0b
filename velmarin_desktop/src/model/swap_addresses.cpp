// The application model's side of the instant swap's addresses: which request gives each one,
// the waiters that share a request in flight, the kept receive indexes in memory and in the
// wallet file, and the check of the addresses that the server resolves for AMP assets.
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/instant_swap/addresses.h"
#include "velmarin_desktop/src/model/instant_swap/order.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace velmarin_desktop::model {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model";
constexpr std::string_view kNoAmp0 = "the wallet has no AMP0 account";
using base::log::Level;
using velmarin_wallet::account::Account;
namespace swap = instant_swap;
namespace zorv = velmarin_wallet::zorv_mng;
namespace amp0 = velmarin_wallet::amp0;
namespace server = velmarin_wallet::server;
namespace kv = velmarin_wallet::kv_man;

// Gives a pointer into the map, or null once the wallet is gone. Callbacks keep the WalletId and
// call this again when they run, because the wallet may have closed while the request was in
// flight.
wallet::Wallet* find(Wallets& wallets, WalletId id) {
    const auto found = wallets.find(id);
    return found == wallets.end() ? nullptr : &found->second;
}

std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

// The instance of `which` while it is the one of `wallet`.
swap::Model* instance_for(Model& model, swap::Which which, WalletId wallet) {
    swap::Model* found = model.swap_model(which);
    // An order that now belongs to another wallet counts as absent, so a late answer for the
    // wallet it was asked for does not reach it.
    return found && found->wallet_id == wallet ? found : nullptr;
}

// The resolve_gaid answer for `asset`, checked against the wallet's AMP0 account.
SwapAddressResult resolved(Model& model, WalletId id, const elements::AssetId& asset,
                           server::Result result) {
    wallet::Wallet* wallet = find(model.wallets, id);
    // The wallet may have closed between the request and its answer, and the check below needs its
    // AMP0 scripts.
    if (wallet == nullptr) return fail(texts::common::wallet_closed());
    if (auto* error = std::get_if<server::Error>(&result)) {
        const auto* refused = std::get_if<server::error::Server>(error);
        // This one refusal gets a text that names the asset and the wallet; the other errors pass
        // on their own wording.
        if (refused && refused->error.code == velmarin_api::ErrorCode::UnregisteredGaid) {
            return fail(swap::order::unregistered_amp_id(*wallet, asset));
        }
        return fail(error->what());
    }
    auto& response = std::get<velmarin_api::Response>(result);
    auto* market = std::get_if<velmarin_api::mkt::Response>(&response);
    // The answer is nested in two variants, a market response inside a general one. A mismatch at
    // either level leaves a null pointer and ends as an error instead of an exception.
    auto* answer = market ? std::get_if<velmarin_api::mkt::ResolveGaidResponse>(market) : nullptr;
    if (answer == nullptr) return fail("unexpected server response");
    const elements::Address& address = answer->address.address();
    // The server's address is accepted only when an index for it is found in this wallet. The test
    // stands before the insert below, so an address that fails it is neither returned nor
    // remembered for the next swap.
    auto pointer = swap::amp0_address_index(*wallet, address, &wallet->amp0_scripts);
    if (!pointer) return fail(std::move(pointer.error()));
    VM_LOG_TO(kTarget, Level::Debug, "the issuer of {} has the AMP address {} for the wallet",
              asset.to_string(), *pointer);
    // An address resolved over a link that has dropped since serves this swap, but the next
    // session may resolve another.
    if (wallet->server_connected) wallet->asset_swap_addresses.insert_or_assign(asset, address);
    return address;
}

}  // namespace

// Null means that the order does not exist at present. The pointer leads into model state that can
// go away between events, so callbacks fetch it anew through instance_for. A value other than
// Popup selects the order form of the markets page.
swap::Model* Model::swap_model(swap::Which which) {
    if (which == swap::Which::Popup) return instant_swap ? &*instant_swap : nullptr;
    return markets ? &markets->order : nullptr;
}

// Gets the two addresses one after the other: the receive address first, and the change address
// from inside the continuation of the first. When both are there they go to addresses_ready, and
// the outcomes to process_instant_swap. A failure at either step ends the chain through `failed`.
void Model::instant_swap_addresses(swap::Which which, swap::AddressSources sources,
                                   Effects& effects) {
    const swap::Model* target = swap_model(which);
    if (target == nullptr) return;
    // The id is copied because `target` may dangle by the time an answer comes; the callbacks
    // compare it with the order that exists then.
    const WalletId wallet = target->wallet_id;
    // Shared by both steps and therefore copied into both continuations. It hands back the sources
    // the request was made with, so that the order can tell which request failed.
    const auto failed = [which, wallet](Model& m, const swap::AddressSources& sources,
                                        std::string error, Effects& e) {
        swap::Model* swap = instance_for(m, which, wallet);
        if (swap == nullptr) return;
        swap->addresses_failed(sources, std::move(error));
        m.process_instant_swap(which, {}, e);
    };
    // Both sources are copied before `sources` moves into the continuation. swap_address takes its
    // source by reference, so passing sources.receive itself would let it read a moved-from
    // object.
    const swap::AddressSource receive_source = sources.receive;
    auto change_source = sources.change;
    swap_address(
        which, receive_source, false,
        [which, wallet, sources = std::move(sources), change_source = std::move(change_source),
         failed](Model& m, Effects& e, SwapAddressResult receive) mutable {
            if (!receive) return failed(m, sources, std::move(receive.error()), e);
            // With the order gone there is nobody to use a change address, so none is requested.
            if (instance_for(m, which, wallet) == nullptr) return;
            // change_source is a separate copy held by this running continuation, so moving
            // `sources` into the inner one leaves it intact for the length of the call.
            m.swap_address(
                which, change_source, true,
                [which, wallet, sources = std::move(sources), receive = std::move(*receive),
                 failed](Model& m, Effects& e, SwapAddressResult change) {
                    if (!change) return failed(m, sources, std::move(change.error()), e);
                    swap::Model* swap = instance_for(m, which, wallet);
                    if (swap == nullptr) return;
                    auto outcomes = swap->addresses_ready(
                        sources, swap::Addresses{receive, std::move(*change)});
                    m.process_instant_swap(which, std::move(outcomes), e);
                },
                e);
        },
        effects);
}

// Hands `then` one address from the given source. `then` can run before this method returns, as
// with a kept address or an error found at once, or later from a request's answer. Callers must be
// ready for both.
void Model::swap_address(swap::Which which, const swap::AddressSource& source, bool is_change,
                         Continuation<SwapAddressResult> then, Effects& effects) {
    const swap::Model* target = swap_model(which);
    // Without an order `then` is dropped without being called.
    if (target == nullptr) return;
    const WalletId id = target->wallet_id;
    wallet::Wallet* wallet = find(wallets, id);

    // A kept address is handed out again unless a coin has reached it; such an entry is
    // dropped, so that the address stays used once that coin is spent.
    const auto reuse = [&](Account account) -> bool {
        // Dereferences `wallet`, so each branch must rule out a closed wallet before calling this.
        // After a true result `then` has already been run and must not be used again.
        auto kept = swap::address_cache::kept(*wallet, account, is_change);
        if (kept) {
            then(*this, effects, std::move(*kept));
            return true;
        }
        // Other refusals leave the entry as it is; a coin on the address is the one reason here to
        // erase it, in memory and in the file.
        if (kept.error() == swap::address_cache::Refused::HasCoin) {
            keep_swap_address(id, account, is_change, std::nullopt, effects);
        }
        return false;
    };

    std::visit(
        base::Overloaded{
            [&](const swap::address_source::Account& source) {
                if (is_change) {
                    // Change addresses of these accounts are neither kept nor shared.
                    send_zorv_request(
                        zorv::request::ChangeAddress{source.id},
                        [then = std::move(then)](Model& m, Effects& e,
                                                 zorv::Result result) mutable {
                            if (!result) {
                                return then(m, e,
                                            fail(texts::model::error::address_request(
                                                {.err = result.error().what()})));
                            }
                            auto* answer = std::get_if<zorv::response::ChangeAddress>(&*result);
                            VM_ASSERT(answer != nullptr, "unexpected response");
                            then(m, e, std::move(answer->address));
                        },
                        effects);
                    return;
                }
                // The source names an account by id, while kept indexes and waiters are keyed by
                // the kind of account, so the id is translated first.
                std::optional<Account> kind;
                if (wallet != nullptr) {
                    for (const auto& [k, account] : wallet->accounts) {
                        if (account.account_id == source.id) kind = k;
                    }
                }
                // A closed wallet ends here too, since the loop was skipped and `kind` is still
                // empty. That also guards the dereference in `reuse`.
                if (!kind) return then(*this, effects, fail(texts::common::account_not_ready()));
                if (reuse(*kind)) return;
                // From here on `then` belongs to the waiters. If a request for this key is already
                // in flight, its answer will serve this caller as well and no second one is sent.
                if (!wait_swap_address(id, *kind, false, std::move(then))) return;
                send_zorv_request(
                    zorv::request::Address{source.id},
                    [id, account = *kind](Model& m, Effects& e, zorv::Result result) {
                        if (!result) {
                            return m.swap_address_arrived(id, account, false,
                                                          fail(texts::model::error::address_request(
                                                              {.err = result.error().what()})),
                                                          e);
                        }
                        auto* answer = std::get_if<zorv::response::Address>(&*result);
                        VM_ASSERT(answer != nullptr, "unexpected response");
                        // The index travels with the address because the index is what gets kept;
                        // the waiters receive the address alone.
                        m.swap_address_arrived(id, account, false,
                                               std::pair{std::move(answer->address), answer->index},
                                               e);
                    },
                    effects);
            },
            [&](const swap::address_source::Amp0&) {
                if (wallet == nullptr || !wallet->accounts.contains(Account::Amp0)) {
                    return then(*this, effects, fail(std::string(kNoAmp0)));
                }
                if (reuse(Account::Amp0)) return;
                // is_change is part of the key, so a receive and a change address of this account
                // are two requests with separate waiters, even when both are wanted at once.
                if (!wait_swap_address(id, Account::Amp0, is_change, std::move(then))) return;
                auto error = send_amp0_address_request(
                    id,
                    [id, is_change](Model& m, Effects& e, amp0::Event event) {
                        auto* answer = std::get_if<amp0::event::Address>(&event);
                        // Starts as the error for an event of another kind, so the waiters get an
                        // answer whichever event arrives.
                        ArrivedSwapAddress result = fail("unexpected answer of the AMP backend");
                        if (answer != nullptr && !answer->result) {
                            result = fail(texts::model::error::amp_address_request(
                                {.err = answer->result.error().what()}));
                        } else if (answer != nullptr) {
                            result = std::pair{std::move(answer->result->address),
                                               answer->result->pointer};
                        }
                        m.swap_address_arrived(id, Account::Amp0, is_change, std::move(result), e);
                    },
                    effects);
                // `then` already sits among the waiters, so the error has to go through them. An
                // entry left behind would make wait_swap_address return false for each later
                // caller, and no request would be sent for that key again.
                if (error) {
                    VM_LOG_TO(kTarget, Level::Warn, "AMP address request failed: {}", *error);
                    // Nothing will answer: the waiters hear it now, and the next start asks
                    // again.
                    swap_address_arrived(id, Account::Amp0, is_change, fail(std::move(*error)),
                                         effects);
                }
            },
            [&](const swap::address_source::AmpAsset& source) {
                if (wallet == nullptr) return then(*this, effects, fail(std::string(kNoAmp0)));
                // Looked up by asset alone: is_change plays no part, so once an address is
                // remembered for an asset both sides of a swap get that same one.
                const auto known = wallet->asset_swap_addresses.find(source.asset);
                if (known != wallet->asset_swap_addresses.end()) {
                    return then(*this, effects, known->second);
                }
                // The request carries the wallet's amp_id, so the AMP0 state must be there as well
                // as the account.
                if (!wallet->accounts.contains(Account::Amp0) || !wallet->amp0) {
                    return then(*this, effects, fail(std::string(kNoAmp0)));
                }
                // These requests are not shared through the waiters: `then` moves into the
                // callback, and two callers before the first answer send two requests.
                send_server_request(
                    id,
                    velmarin_api::Request::make<velmarin_api::Method::Market>(
                        velmarin_api::mkt::Request{velmarin_api::mkt::ResolveGaidRequest{
                            source.asset, wallet->amp0->amp_id}}),
                    [id, asset = source.asset, then = std::move(then)](
                        Model& m, Effects& e, server::Result result) mutable {
                        auto address = resolved(m, id, asset, std::move(result));
                        then(m, e, std::move(address));
                    },
                    effects);
            },
        },
        source);
}

// Queues `then` and tells the caller whether it must send the request. The first caller for a key
// finds one entry and gets true; a second, before the answer, makes it two and gets false. A
// caller that gets true must see to it that swap_address_arrived follows.
bool Model::wait_swap_address(WalletId wallet, Account account, bool is_change,
                              Continuation<SwapAddressResult> then) {
    auto& waiting = swap_address_waiters[{wallet, account, is_change}];
    waiting.push_back(std::move(then));
    return waiting.size() == 1;
}

void Model::swap_address_arrived(WalletId wallet, Account account, bool is_change,
                                 ArrivedSwapAddress result, Effects& effects) {
    // Kept before the waiters run, so a waiter that asks for the same address again can already
    // find the index.
    if (result) keep_swap_address(wallet, account, is_change, result->second, effects);
    // The list leaves the map before any waiter is called. A waiter may ask for an address with
    // the same key, which then starts a new list instead of growing the vector being walked.
    auto node = swap_address_waiters.extract({wallet, account, is_change});
    if (node.empty()) return;
    const SwapAddressResult each = result ? SwapAddressResult(result->first)
                                          : SwapAddressResult(std::unexpect, result.error());
    // Each waiter gets its own copy of the same result, so two orders that waited together share
    // one address or one error.
    for (auto& waiter : node.mapped()) waiter(*this, effects, each);
}

// Sets or, with no index, clears the single index kept for an account and side, first in memory
// and then in the wallet file. A closed wallet changes neither.
void Model::keep_swap_address(WalletId id, Account account, bool is_change,
                              std::optional<std::uint32_t> index, Effects& effects) {
    wallet::Wallet* wallet = find(wallets, id);
    if (wallet == nullptr) return;
    VM_LOG_TO(kTarget, Level::Debug, "the swap address of {} (change: {}): {}",
              velmarin_wallet::account::to_string(account), is_change,
              index ? std::to_string(*index) : std::string("none"));
    if (index) {
        wallet->swap_addresses.insert_or_assign({account, is_change}, *index);
    } else {
        wallet->swap_addresses.erase({account, is_change});
    }
    // Without an index too: the record then says that nothing is kept.
    auto row = velmarin_wallet::wallet_file::swap_address_entry(account, is_change, index);
    send_kv_request(
        kv::Update{id, std::move(row.key), std::move(row.value)},
        [](Model&, Effects&, kv::Result written) {
            // A failed write is logged and nothing is rolled back: the index in memory stays in
            // use for this session.
            if (!written) {
                VM_LOG_TO(kTarget, Level::Error, "can't save the swap address: {}",
                          written.error().what());
            }
        },
        effects);
}

// Clears the kept index of each account and side that address_cache::used reports for these
// addresses, so that the next swap asks for a new one.
void Model::swap_addresses_used(WalletId id, const swap::Addresses& addresses, Effects& effects) {
    if (const wallet::Wallet* wallet = find(wallets, id)) {
        for (const auto& [account, is_change] : swap::address_cache::used(*wallet, addresses)) {
            keep_swap_address(id, account, is_change, std::nullopt, effects);
        }
    }
    // Both orders are told, because a kept or shared address may have been handed to the popup and
    // the order form alike. This runs even if the wallet is no longer found.
    for (const auto which : {swap::Which::Popup, swap::Which::OrderForm}) {
        if (swap::Model* swap = instance_for(*this, which, id)) swap->forget_addresses(addresses);
    }
}

}  // namespace velmarin_desktop::model
