/*
 * Turns a creation request into a blinded PSET, then either hands it back unsigned or signs it and
 * passes it to finish_tx. create_tx gathers inputs through Coins and change outputs through
 * ChangeAddresses, constructs the PSET, takes the payjoin service's signatures, adds key details
 * and lastly runs the request's signer. Both helpers serve a single request and hold references to
 * the account map or the request, which must outlive them. The blinding secrets travel beside the
 * PSET in the order of its inputs and outputs, because the later steps need them.
 */
#include "velmarin_wallet/src/zorv_mng/create_tx.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "platform/descriptor/src/pset_update.h"
#include "velmarin_common/src/pset_blind.h"
#include "velmarin_common/src/send_tx/pset.h"
#include "velmarin_wallet/src/http.h"
#include "velmarin_wallet/src/payjoin.h"
#include "velmarin_wallet/src/zorv_mng/finish.h"
#include "zorv_common/src/outpoint_text.h"

namespace velmarin_wallet::zorv_mng {

namespace {

namespace send = velmarin_common::send_tx::pset;
using zorv_purse::descriptor::Chain;

Error generic(std::string text) {
    return Error(zorv_purse::error::Generic{std::move(text)});
}

// What one request reads of each account it spends from, fetched once.
class Coins {
public:
    explicit Coins(const AccountMap& accounts) : accounts_(accounts) {}

    // The first call for an account fetches and indexes its coins; later calls for it only look
    // up. The pointer returned stays valid as long as this object, since std::map does not move
    // its nodes when others are added.
    std::expected<const zorv_purse::model::WalletTxOut*, Error> find(AccountId id,
                                                                     const OutPoint& outpoint) {
        auto listed = by_account_.find(id);
        if (listed == by_account_.end()) {
            const Purse* wallet = VM_TRY(account(accounts_, id));
            Listed coins{VM_TRY(wallet->utxos()), {}};
            // Pointers are taken only now that the list is complete; adding a coin afterwards
            // could reallocate it and leave the index dangling.
            for (const auto& coin : coins.utxos) coins.index.emplace(coin.outpoint, &coin);
            listed = by_account_.emplace(id, std::move(coins)).first;
            // The index points into the list, which the move into the map did not reallocate.
        }
        const auto found = listed->second.index.find(outpoint);
        // The list holds unspent outputs, so a coin spent since the request was put together ends
        // here, as does one that was not the account's.
        if (found == listed->second.index.end()) {
            return std::unexpected(
                generic(fmt::format("the UTXO {} is gone", zorv_common::outpoint_text(outpoint))));
        }
        return found->second;
    }

private:
    // Has to be moved, not copied: the index of a copy would still point into the list of the
    // original.
    struct Listed {
        std::vector<zorv_purse::model::WalletTxOut> utxos;
        std::map<OutPoint, const zorv_purse::model::WalletTxOut*> index;
    };
    const AccountMap& accounts_;
    std::map<AccountId, Listed> by_account_;
};

// Joins two sources: the secrets come from the wallet's unblinded coin, while script, asset and
// value are taken from the previous output itself, in the form in which the transaction carries
// them.
std::expected<send::PsetInput, Error> wallet_input(const AccountMap& accounts, Coins& coins,
                                                   const TxInput& input) {
    const auto* coin = VM_TRY(coins.find(input.account_id, input.outpoint));
    const Purse* wallet = VM_TRY(account(accounts, input.account_id));
    const auto tx = VM_TRY(wallet->transaction(input.outpoint.txid));
    const auto missing = [&] {
        return generic(
            fmt::format("missing output {}", zorv_common::outpoint_text(input.outpoint)));
    };
    // Checked before indexing: vout 2 of a transaction with two outputs is refused, as is a
    // transaction the wallet does not have.
    if (!tx || input.outpoint.vout >= tx->tx.outputs.size()) return std::unexpected(missing());
    const auto& previous = tx->tx.outputs[input.outpoint.vout];
    return send::PsetInput{.txid = input.outpoint.txid,
                           .vout = input.outpoint.vout,
                           .script_pub_key = previous.script_pubkey,
                           .asset_commitment = previous.asset,
                           .value_commitment = previous.value,
                           .secrets = coin->unblinded};
}

// Chooses the change addresses: AMP0 accounts from the service's pointers, others from their
// change chain, consecutive indexes for several changes of one account. Nothing is remembered
// past the request.
class ChangeAddresses {
public:
    ChangeAddresses(const AccountMap& accounts, const std::optional<Amp0Params>& amp0)
        : accounts_(accounts), amp0_(amp0) {}

    // Each successful call uses up one address, so it must be called once for each change output.
    std::expected<elements::Address, Error> next(AccountId id) {
        const Purse* wallet = VM_TRY(account(accounts_, id));
        const auto descriptor = wallet->purse_descriptor();
        if (descriptor.confidential() == nullptr) {
            return std::unexpected(Error(zorv_purse::error::UnsupportedWithoutDescriptor{}));
        }
        if (!has_change_chain(descriptor)) {
            // Without a change chain the only source is the service's pointers, and they belong to
            // a single account. Any other account, or one change more than there are pointers, is
            // an error.
            if (!amp0_ || amp0_->account_id != id || next_pointer_ >= amp0_->pointers.size()) {
                return std::unexpected(generic("no address from the AMP0 backend for the change"));
            }
            // Advances with every use, so two changes do not share a pointer.
            const std::uint32_t pointer = amp0_->pointers[next_pointer_++];
            if (pointer == 0) {
                return std::unexpected(generic("the AMP0 backend never issues the address 0"));
            }
            return VM_TRY(wallet->address(pointer)).first;
        }
        auto recorded = next_index_.find(id);
        std::uint32_t index = 0;
        if (recorded == next_index_.end()) {
            // The first change of an account starts at the index the wallet itself picks. If that
            // is 7, three changes of the account get 7, 8 and 9, while another account counts from
            // its own start.
            index = VM_TRY(wallet->change(std::nullopt)).second;
            recorded = next_index_.emplace(id, index).first;
        } else {
            index = recorded->second;
        }
        auto address = VM_TRY(wallet->change(index)).first;
        // Moved on only after the address was made; the entry starts at the index about to be
        // used, not the one after it.
        recorded->second = index + 1;
        return address;
    }

private:
    const AccountMap& accounts_;
    const std::optional<Amp0Params>& amp0_;
    std::size_t next_pointer_ = 0;
    std::map<AccountId, std::uint32_t> next_index_;
};

elements::TxOutSecrets output_secrets(const velmarin_common::pset_blind::BlindedOutput& out) {
    return elements::TxOutSecrets{.asset = out.asset_id,
                                  .asset_blinder = out.asset_bf,
                                  .value = out.value,
                                  .value_blinder = out.value_bf};
}

// Adds the AMP0 account's key origins to the outputs that pay its change addresses, which its
// wallet cannot recognise as its own (the service issued them).
std::expected<void, Error> add_amp0_change_details(const Purse& wallet,
                                                   const std::vector<std::uint32_t>& pointers,
                                                   elements::Pset& pset) {
    const auto descriptor = wallet.purse_descriptor();
    // Goes through all pointers the service gave, used or not. One that no change took simply
    // matches no output.
    for (const std::uint32_t pointer : pointers) {
        const auto definite = VM_TRY(descriptor.definite_descriptor(Chain::External, pointer));
        const auto script = definite.script_pubkey();
        if (!script) return std::unexpected(generic(script.error().what()));
        // The script is what ties an output to a pointer. The search does not stop at the first
        // match, so every output paying the same script gets its details.
        for (std::size_t i = 0; i < pset.outputs.size(); ++i) {
            if (pset.outputs[i].script != *script) continue;
            const auto updated = ::descriptor::update_output(pset, i, definite);
            if (!updated) {
                return std::unexpected(
                    generic(fmt::format("output {}: {}", i, updated.error().what())));
            }
        }
    }
    return {};
}

// Has the payjoin service sign the inputs of its coins: one POST of the sign request, its answer
// checked against the client's own transaction before its witnesses are taken.
std::expected<void, Error> payjoin_sign(const PayjoinParams& payjoin, elements::Pset& pset) {
    const auto refused = [](std::string why) {
        return generic(fmt::format("the Velmarin server did not sign: {}", why));
    };
    http::HttpRequest request;
    request.url = payjoin.url;
    request.method = http::HttpMethod::Post;
    request.json = velmarin_wallet::payjoin::sign_request(payjoin.order_id, pset);
    request.timeout = velmarin_wallet::payjoin::kTimeout;
    request.proxy = payjoin.proxy;
    // A failed call gives the HTTP error's text, an answer that is not JSON "unexpected
    // response" and its debug text.
    auto answer = http::json_result(http::execute(request));
    if (!answer) return std::unexpected(refused(answer.error()));
    // Tells signed_pset which inputs belong to the service; the rest are the client's own.
    std::set<OutPoint> server_outpoints;
    for (const auto& utxo : payjoin.server_utxos) server_outpoints.insert({utxo.txid, utxo.vout});
    auto taken = velmarin_wallet::payjoin::signed_pset(pset, server_outpoints, *answer);
    if (!taken) return std::unexpected(refused(taken.error().what()));
    return {};
}

}  // namespace

// Recipients are left out, as they name no account. The set merges repeats: inputs from accounts
// 1, 1 and 2 with a change to 1 give {1, 2}.
std::set<AccountId> tx_accounts(const CreateTxRequest& request) {
    std::set<AccountId> ids;
    for (const auto& input : request.inputs) ids.insert(input.account_id);
    for (const auto& change : request.changes) ids.insert(change.account_id);
    return ids;
}

std::expected<CreatedTx, Error> create_tx(const AccountMap& accounts, CreateTxRequest request,
                                          const zorv_purse::amp2::Agent& agent) {
    // Comes first because the next line reads the front input, which an empty list does not have.
    if (request.inputs.empty()) return std::unexpected(generic("the transaction has no inputs"));
    const Purse* first = VM_TRY(account(accounts, request.inputs.front().account_id));
    // The network of the first input's account supplies the policy asset for the whole
    // transaction.
    const elements::AssetId policy_asset = first->network().policy_asset();

    const auto spends_from = [&](AccountId id) {
        return std::any_of(request.inputs.begin(), request.inputs.end(),
                           [&](const TxInput& input) { return input.account_id == id; });
    };
    // Service parameters are dropped when no input comes from their account. From here on, a set
    // amp0 or amp2 means that at least one input belongs to it, and later steps rely on that to
    // decide whether the service takes part.
    if (request.amp0 && !spends_from(request.amp0->account_id)) request.amp0.reset();
    if (request.amp2 && !spends_from(request.amp2->account_id)) request.amp2.reset();

    send::ConstructPsetArgs args;
    args.policy_asset = policy_asset;
    args.network_fee = request.fee;
    Coins coins(accounts);
    for (const auto& input : request.inputs) {
        args.inputs.push_back(VM_TRY(wallet_input(accounts, coins, input)));
    }
    // The service's coins follow the wallets' own in the same list, so their secrets also enter
    // the map below.
    if (request.payjoin) {
        for (const auto& utxo : request.payjoin->server_utxos) {
            args.inputs.push_back(velmarin_wallet::payjoin::pset_input(utxo));
        }
    }
    for (const auto& recipient : request.recipients) {
        args.outputs.push_back(send::PsetOutput{.address = recipient.address,
                                                .asset_id = recipient.asset_id,
                                                .amount = recipient.amount});
    }
    // Created after request.amp0 may have been reset, since it keeps a reference to it.
    ChangeAddresses change_addresses(accounts, request.amp0);
    for (const auto& change : request.changes) {
        args.outputs.push_back(
            send::PsetOutput{.address = VM_TRY(change_addresses.next(change.account_id)),
                             .asset_id = change.asset_id,
                             .amount = change.amount});
    }

    // Collected before args is moved into construct_pset. Keyed by outpoint, so that the secrets
    // can be matched without relying on the order of the inputs in the built PSET.
    std::map<OutPoint, elements::TxOutSecrets> input_secrets;
    for (const auto& input : args.inputs) {
        input_secrets.emplace(OutPoint{input.txid, input.vout}, input.secrets);
    }
    auto built = send::construct_pset(std::move(args));
    if (!built) {
        return std::unexpected(
            generic(fmt::format("can't build the transaction: {}", built.error().what())));
    }
    elements::Pset pset = std::move(built->pset);
    const auto blinding_nonces =
        velmarin_common::pset_blind::get_blinding_nonces(built->blinded_outputs);

    PsetSecrets secrets;
    // Adds exactly one entry for each PSET input, empty when no secrets are known, so that entry i
    // belongs to input i.
    for (const auto& input : pset.inputs) {
        std::optional<elements::TxOutSecrets> entry;
        if (input.previous_txid && input.output_index) {
            const auto found =
                input_secrets.find(OutPoint{*input.previous_txid, *input.output_index});
            if (found != input_secrets.end()) entry = found->second;
        }
        secrets.inputs.push_back(std::move(entry));
    }
    // An output that was not blinded keeps an empty entry for the same reason; finish_tx leaves
    // these out when it lists the secrets.
    for (const auto& blinded : built->blinded_outputs) {
        secrets.outputs.push_back(blinded ? std::optional(output_secrets(*blinded)) : std::nullopt);
    }

    // Sent before the key details are added below, so the request to the service does not carry
    // them.
    if (request.payjoin) VM_TRY_VOID(payjoin_sign(*request.payjoin, pset));
    if (request.amp0 && !request.amp0->pointers.empty()) {
        const Purse* amp0_wallet = VM_TRY(account(accounts, request.amp0->account_id));
        VM_TRY_VOID(add_amp0_change_details(*amp0_wallet, request.amp0->pointers, pset));
    }
    std::vector<const Purse*> detailed;
    // Accounts that only receive change are included, so that their wallets can add details to
    // their outputs too.
    for (const AccountId id : tx_accounts(request))
        detailed.push_back(VM_TRY(account(accounts, id)));
    VM_TRY_VOID(add_details(detailed, pset));

    // Stays empty without an AMP0 account. finish_tx takes a non-empty set as the sign that the
    // AMP0 service still has to sign.
    std::set<OutPoint> amp0_inputs;
    if (request.amp0) {
        for (const auto& input : request.inputs) {
            if (input.account_id == request.amp0->account_id) amp0_inputs.insert(input.outpoint);
        }
    }
    // pset is moved from here on; the steps below work on unsigned_tx.pset.
    UnsignedTx unsigned_tx{
        .pset = std::move(pset),
        .amp0_inputs = std::move(amp0_inputs),
        .amp2 = request.amp2 ? std::optional(request.amp2->server) : std::nullopt,
        .blinding_nonces = blinding_nonces,
        .secrets = std::move(secrets)};
    // Without a signer the caller gets the PSET together with everything finish_tx needs, so
    // signing can happen later and finishing can go on from there.
    if (!request.signer) {
        return created_tx::Unsigned{std::make_unique<UnsignedTx>(std::move(unsigned_tx))};
    }
    VM_TRY_VOID(software_sign(*request.signer, unsigned_tx.pset));
    return finish_tx(std::move(unsigned_tx), agent);
}

}  // namespace velmarin_wallet::zorv_mng
